#!/usr/bin/env bash
# Runs the rights test program in a Wine prefix of its own, made for the run
# and removed afterwards: the test locks part of that prefix.
#   rightsTest.sh RUN_WINE ROOT PROGRAM [ARGS...]
set -uo pipefail
runWine=$1
root=$2
program=$3
shift 3

"$runWine" "$root" --stop
rm -rf "$root"
status=0
KV_THROWAWAY_PREFIX=1 "$runWine" "$root" "$program" "$@" || status=$?
"$runWine" "$root" --stop
rm -rf "$root"
exit $status
