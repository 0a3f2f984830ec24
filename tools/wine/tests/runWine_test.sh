#!/usr/bin/env bash
# The Wine runner: a program it starts runs once, whatever its children or it
# say on standard error, and it and the processes it starts run with
# address-space randomisation off.
#   runWine_test.sh RUN_WINE WINE_ROOT PROBE SCRATCH
set -uo pipefail
run_wine=$1 root=$2 probe=$3 scratch=$4
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
winpath() { printf 'Z:%s' "${1//\//\\}"; }
rm -rf "$scratch" && mkdir -p "$scratch"

# Ran once: the message of a process that did not start, from one that did.
count="$scratch/count.txt"
rc=0
"$run_wine" "$root" "$probe" again "$(winpath "$count")" >/dev/null 2>"$scratch/again.err" || rc=$?
[ "$rc" -eq 1 ] || fail "exit code $rc, not the program's 1"
runs=$(grep -c ran "$count" 2>/dev/null || echo 0)
[ "$runs" -eq 1 ] || fail "the program ran $runs times"

# No randomisation, in the program and in its child: the personality
# flag ADDR_NO_RANDOMIZE (0x0040000) on every process of the run.
for mode in hold parent; do
  mark="$scratch/held-$mode-$$"
  "$run_wine" "$root" "$probe" "$mode" "$(winpath "$mark")" >/dev/null 2>&1 &
  runner=$!
  for _ in $(seq 600); do [ -f "$mark" ] && break; sleep 0.1; done
  if [ ! -f "$mark" ]; then
    fail "$mode: the probe never started"
  else
    expected=1
    [ "$mode" = parent ] && expected=2
    seen=0
    for pid in $(pgrep -f -- "runnerProbe.exe.*held-$mode-$$" || true); do
      # The Wine processes, not the shells that started them.
      case $(readlink "/proc/$pid/exe" 2>/dev/null) in */wine64*) ;; *) continue ;; esac
      seen=$((seen + 1))
      flags=$(cat "/proc/$pid/personality" 2>/dev/null || echo 0)
      (( (16#$flags & 16#0040000) != 0 )) || fail "$mode: process $pid runs with randomisation (personality $flags)"
    done
    [ "$seen" -ge "$expected" ] || fail "$mode: $seen of $expected probe processes found"
  fi
  rm -f "$mark"
  wait "$runner" || fail "$mode: the probe ended with an error"
done

[ "$failures" -eq 0 ] && echo "runWine: passed"
exit $((failures > 0))
