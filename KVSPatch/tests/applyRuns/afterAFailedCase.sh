#!/usr/bin/env bash
# Cases of the apply runs that fail on purpose while their patcher run
# stalls (by an exception, by a failed assertion), then one in the same
# prefix that runs the patcher and must pass: passes only when the first two
# failed as meant and the last passed.
#   afterAFailedCase.sh RUN_WINE WINE_ROOT PROGRAM
set -uo pipefail
run_wine=$1 root=$2 program=$3
suite=StalledRuns
output=$("$run_wine" "$root" "$program" --gtest_also_run_disabled_tests \
  "--gtest_filter=$suite.DISABLED_FailsByAnExceptionWhileItsRunStalls:$suite.DISABLED_FailsAnAssertionWhileItsRunStalls:$suite.DISABLED_ARunAfterTheFailedCasesCompletes" 2>&1)
printf '%s\n' "$output"
failures=0
fail() { echo "afterAFailedCase: $*"; failures=$((failures + 1)); }
has() { grep -qF -- "$1" <<<"$output"; }
has "[  FAILED  ] $suite.DISABLED_FailsByAnExceptionWhileItsRunStalls (" &&
  has 'C++ exception with description "stoul" thrown in the test body' ||
  fail "the case that throws did not fail by its exception"
has "[  FAILED  ] $suite.DISABLED_FailsAnAssertionWhileItsRunStalls (" &&
  has "failing on purpose while the run stalls" ||
  fail "the case that asserts did not fail by its assertion"
has "[       OK ] $suite.DISABLED_ARunAfterTheFailedCasesCompletes (" ||
  fail "the case after them did not pass"
[ "$failures" -eq 0 ] && echo "afterAFailedCase: passed"
exit $((failures > 0))
