#!/usr/bin/env bash
# The soak's self-test: runs krel-soak once per fault that its roles put in on purpose
# (KREL_SOAK_FAULT), all at once, each in a directory of its own, and checks that each run failed
# and named the miss that the fault must cause. The service's death must also be one miss only,
# after which the soak started the service again and went on.
#
#   selftest.sh <krel-soak> <directory> <minutes>
set -uo pipefail
soak=$1
directory=$2
minutes=$3

# fault -> the kinds of miss ("misses by kind:") that catch it, separated by '|'
declare -A caughtBy=(
  [ignored-edits]=settings-not-followed
  [line-lost-at-roll-over]='ring-gap-between-files|ring-scan-gap-between-files'
  [preference-lost]=preference-change-not-heard
  [abort-at-exit]=exit-status
  [instance-not-logged]=instance-not-in-ring
  [service-dies]=service-died
)

rm -rf "$directory"
mkdir -p "$directory"
for fault in "${!caughtBy[@]}"; do
  KREL_SOAK_FAULT=$fault "$soak" --minutes "$minutes" --dir "$directory/$fault" \
    >"$directory/$fault.out" 2>&1 &
done
wait

failed=0
for fault in $(printf '%s\n' "${!caughtBy[@]}" | sort); do
  output=$directory/$fault.out
  kinds=$(sed -n 's/^misses by kind://p' "$output")
  matched=$(tr ' ' '\n' <<<"$kinds" | grep -E "^(${caughtBy[$fault]})=")
  count=$(awk -F= '{ n += $2 } END { if (NR) print n }' <<<"$matched")
  verdict="caught ($(paste -sd' ' <<<"$matched"))"
  if ! grep -q '^soak: FAILED' "$output" || [ -z "$count" ]; then
    verdict="NOT CAUGHT (misses by kind:$kinds)"
  elif [ "$fault" = service-dies ] &&
    { [ "$count" != 1 ] || ! grep -q 'service started again after its death' "$output"; }; then
    verdict="NOT HANDLED: $count deaths counted, or the service was not started again"
  fi
  case $verdict in caught*) ;; *) failed=1 ;; esac
  printf '%-24s %s\n' "$fault" "$verdict"
done
if [ $failed -ne 0 ]; then
  echo "soak self-test: FAILED (outputs in $directory)"
  exit 1
fi
echo "soak self-test: PASSED"
