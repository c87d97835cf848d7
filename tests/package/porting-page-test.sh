#!/usr/bin/env bash
# Runs every command of the porting page (docs/porting.md) as the page gives it, against this
# build installed below a temporary DESTDIR, with the page's two places (/opt/ticker and the
# machine hive /var/lib/krelstd/registry) moved into a directory of the test's own. The page
# marks its blocks: "<!-- file: NAME -->" before a file the commands use (or, for the unit file,
# the output they must print), "<!-- run: shell -->" before commands run in order,
# "<!-- run: foreground -->" before a program stopped with Ctrl-C (SIGINT to its process group)
# once its log shows it runs, "<!-- run: systemd -->" before commands run only where systemd
# runs.
#
# Usage: porting-page-test.sh <build dir> <page> <prefix> <libdir>
set -euo pipefail
build=$1 page=$2 prefix=$3 libdir=$4
patience=20

work=$(mktemp -d "${TMPDIR:-/tmp}/krel-porting-XXXXXX")
root=$work/stage$prefix
export APP=$work/app KREL_REGISTRY_DIR=$work/registry
export PATH=$root/bin:$PATH PKG_CONFIG_PATH=$root/$libdir/pkgconfig
cleanup() {
  krel-admin control-service Ticker stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

localize() {
  sed -e "s|/opt/ticker|$APP|g" -e "s|/var/lib/krelstd/registry|$KREL_REGISTRY_DIR|g" "$1"
}

# Whether the command's output comes to hold the text within the patience.
becomes() {
  local text=$1 deadline=$((SECONDS + patience))
  shift
  until "$@" 2>/dev/null | grep -qF -- "$text"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

DESTDIR=$work/stage cmake --install "$build" >/dev/null
mkdir -p "$work/blocks" "$work/run" "$work/expected" "$KREL_REGISTRY_DIR"
awk -v dir="$work/blocks" '
  /^<!-- (file|run): [^ ]+ -->$/ { kind = $2; sub(":", "", kind); name = $3; next }
  /^```/ {
    if (fence) { fence = 0; if (out != "") close(out); out = "" }
    else { fence = 1; if (kind != "") { n++; out = sprintf("%s/%02d-%s-%s", dir, n, kind, name) } kind = "" }
    next
  }
  fence && out != "" { print > out }
' "$page"

# Checks that follow a block, by what it did.
after_block() {
  if grep -q "control-service Ticker stop" "$1"; then
    becomes "state: 1 STOPPED" krel-admin query-service Ticker || fail "the service did not stop"
    # Only the instance the manager started logs its stop: it found ../config from bin/.
    grep -qs "SL4011" "$APP"/log/Ticker*.log || fail "the started service did not log in $APP/log"
  fi
  if grep -q "systemd-unit Ticker >" "$1" && [ "$(id -u)" -eq 0 ] &&
    ! diff -u "$work/expected/Ticker.service" "$work/run/Ticker.service"; then
    fail "the unit file on the page is not what krel-admin prints"
  fi
}

run_foreground() {
  (cd "$work/run" && exec setsid bash -e -c "$(localize "$1")") &
  local pid=$! status=0
  becomes "running with 4 workers" cat "$APP/log/Ticker0001.log" ||
    fail "the foreground program does not run: $(cat "$1")"
  kill -INT -- -"$pid" 2>/dev/null || true
  local deadline=$((SECONDS + patience))
  while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL -- -"$pid"
    fail "Ctrl-C did not stop the foreground program"
  fi
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "the foreground program ended with status $status"
}

# The files first (the unit file follows the command that prints it), then the commands in order.
for block in "$work"/blocks/*-file-*; do
  name=$(basename "$block" | cut -d- -f3-)
  case $name in
  *.service) localize "$block" >"$work/expected/$name" ;;
  *) localize "$block" >"$work/run/$name" ;;
  esac
done
for block in "$work"/blocks/*-run-*; do
  kind=$(basename "$block" | cut -d- -f2)
  name=$(basename "$block" | cut -d- -f3-)
  case $kind-$name in
  run-shell)
    (cd "$work/run" && bash -e -o pipefail -c "$(localize "$block")") >"$work/output.txt" 2>&1 ||
      fail "these commands failed: $(cat "$block")
$(cat "$work/output.txt")"
    after_block "$block"
    ;;
  run-foreground) run_foreground "$block" ;;
  run-systemd)
    if [ "$(cat /proc/1/comm)" = systemd ]; then
      (cd "$work/run" && bash -e -o pipefail -c "$(localize "$block")") || fail "$(cat "$block")"
    else
      echo "skipped, systemd does not run here: $(tr '\n' ';' <"$block")"
    fi
    ;;
  *) fail "unknown block $name on the page" ;;
  esac
done
[ "$(find "$work/blocks" -type f | wc -l)" -ge 8 ] || fail "the page's blocks were not all found"

[ "$failures" -eq 0 ] || exit 1
echo "every command of the porting page ran"
