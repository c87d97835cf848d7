#!/usr/bin/env bash
# The Debian package as a user meets it: `make package` builds it, lintian finds no error,
# `dpkg -i` installs it, the README's first program builds against it through find_package and
# through pkg-config and runs, the installed krel-admin answers --version, its manual page
# renders and its completion completes, and `dpkg -r` leaves none of its files behind.
#
# Usage: deb-test.sh <source dir> <c++ compiler>. Installing needs root: skipped (77) without.
set -euo pipefail
source_dir=$1 cxx=$2

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing a Debian package needs root"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/krel-deb-XXXXXX")
installed=""
cleanup() {
  if [ -n "$installed" ]; then dpkg -r krelstd >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

make -C "$source_dir" package PACKAGE_BUILD="$work/build" >"$work/make.log" 2>&1 ||
  { tail -n 40 "$work/make.log" >&2; echo "FAILED: make package" >&2; exit 1; }
deb=$(ls "$work"/build/krelstd_*_amd64.deb)
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "krelstd_${version}_amd64.deb" ] || fail "package named $(basename "$deb")"
dpkg-deb -f "$deb" Depends | grep -q 'libxerces-c3.2' || fail "dependencies not computed"

lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian reports errors"; }

dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; echo "FAILED: dpkg -i" >&2; exit 1; }
installed=yes
mapfile -t files < <(dpkg -L krelstd | while read -r f; do [ -d "$f" ] || echo "$f"; done)

[ "$(/usr/bin/krel-admin --version)" = "krel-admin (KrelStd) $version" ] ||
  fail "the installed krel-admin gives another version: $(/usr/bin/krel-admin --version)"
readelf -d /usr/bin/krel-admin | grep -qE '\((RPATH|RUNPATH)\)' && fail "krel-admin carries a search path"

# The README's program, as the README gives it, built both ways and run beside its config.
export KREL_REGISTRY_DIR=$work/registry HOME=$work/home
mkdir -p "$KREL_REGISTRY_DIR" "$HOME" "$work/app/bin" "$work/app/config" "$work/cmake-app"
sed -n '/^\/\/ myapp.cpp/,/^```/p' "$source_dir/README.md" | sed '$d' >"$work/myapp.cpp"
sed -n '/^# \.\.\/config\/MyApp.cfg/,/^```/p' "$source_dir/README.md" | sed '$d' >"$work/app/config/MyApp.cfg"
[ -s "$work/myapp.cpp" ] && [ -s "$work/app/config/MyApp.cfg" ] || fail "the README's program was not found"
# shellcheck disable=SC2046
"$cxx" -std=c++17 -o "$work/app/bin/myapp" "$work/myapp.cpp" $(pkg-config --cflags --libs KrelStd) \
  2>"$work/pkg.log" || { cat "$work/pkg.log" >&2; fail "the program does not build with pkg-config"; }
(cd "$work/app/bin" && ./myapp) | grep -q "run number 1" || fail "the pkg-config build does not run"
grep -q "finished" "$work/app/log/MyApp0001.log" || fail "the program's log holds no line"
cat >"$work/cmake-app/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(MyApp LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(KrelStd REQUIRED)
add_executable(myapp $work/myapp.cpp)
target_link_libraries(myapp PRIVATE KrelStd::KrelStd)
CMAKE
cmake -S "$work/cmake-app" -B "$work/cmake-app/build" -DCMAKE_CXX_COMPILER="$cxx" >"$work/cmake.log" 2>&1 &&
  cmake --build "$work/cmake-app/build" >>"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log" >&2; fail "the program does not build with find_package(KrelStd)"; }
cp "$work/cmake-app/build/myapp" "$work/app/bin/myapp-cmake" 2>/dev/null &&
  (cd "$work/app/bin" && ./myapp-cmake) | grep -q "run number 2" || fail "the CMake build does not run"

MANPAGER=cat MANWIDTH=80 man krel-admin 2>"$work/man.log" | grep -q "query-service" ||
  { cat "$work/man.log" >&2; fail "man krel-admin does not render"; }

/usr/bin/krel-admin create-service CompletedService /bin/true >/dev/null
# The words as bash hands them to a completion function for the line typed so far.
completion=$(bash -c '
  source /usr/share/bash-completion/bash_completion
  _completion_loader krel-admin
  complete_line() {
    COMP_LINE=$1; COMP_POINT=${#1}; read -ra COMP_WORDS <<<"$1"; COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=(); _krel_admin; echo "${COMPREPLY[*]}"
  }
  complete_line "krel-admin que"
  complete_line "krel-admin start-service Comp"')
grep -qx "query-service" <<<"$(sed -n 1p <<<"$completion")" || fail "no command completion: $completion"
grep -qx "CompletedService" <<<"$(sed -n 2p <<<"$completion")" || fail "no service completion: $completion"

dpkg -r krelstd >"$work/dpkg.log" 2>&1 || fail "dpkg -r: $(cat "$work/dpkg.log")"
installed=""
for f in "${files[@]}"; do
  [ ! -e "$f" ] && [ ! -L "$f" ] || fail "left behind: $f"
done

[ "$failures" -eq 0 ] || exit 1
echo "Debian package test passed"
