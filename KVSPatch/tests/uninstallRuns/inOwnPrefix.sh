#!/usr/bin/env bash
# Runs a Windows program in a Wine prefix of its own below ROOT (made on first
# use, its user folders real folders under a scratch HOME), then stops that
# prefix's server.
#   inOwnPrefix.sh RUN_WINE ROOT PROGRAM [ARGUMENTS...]
set -uo pipefail
run_wine=$1 root=$2
shift 2
"$run_wine" "$root" "$@"
status=$?
"$run_wine" "$root" --stop
exit $status
