// The patcher's global objects at start-up and exit, seen through the output
// hook of a test copy (KVSPatchStartupProbe.exe) run as a child process: the
// steps in their order, the exit actions in the reverse, and the reports of
// what a run left behind.

#include "Es/tests/support/startUpRecord.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The objects in the order the patcher builds them; true: it has an exit
// action; then what the test copy sees of a step without one.
const StartUpRecord::Step steps[] = {
  {"library search in System32", false, "not from the program's folder"},
  {"default AppFrameFunctions", true},
  {"GetProcessMemoryInfo", false, "memory figures read"},
  {"events counter set", true},
  {"timing counter set and capture slots", true},
  {"timer calibration", false, "calibrated once"},
  {"profiling main thread", false, "this thread"},
  {"case-sensitive RStringBank", true},
  {"shared empty RStringB", true},
  {"case-insensitive RStringBank", true},
  {"shared empty RStringBI", true},
  {"case-insensitive bank's empty item", true},
  {"release list", true},
  {"uninstall entries", true},
  {"bank file table's empty entry", true},
  {"case-sensitive bank's empty item", true},
  {"main thread of AppFrameFunctions", false, "this thread"},
  {"BankList", true},
  {"bank decoder registry", true},
  {"list of loaded file pages", true},
  {"default QFBankFunctions", true},
  {"EventPool", true},
  {"outstanding-request counter", true},
  {"shared string \"access\"", true},
  {"ParamEntryError instance", true},
  {"configuration name index's empty item", true},
  {"default EvaluatorFunctions", true},
  {"default LocalizeStringFunctions", true},
  {"default PreprocessorFunctions", true},
};

using namespace StartUpRecord;

// What a clean run records.
Lines CleanRecord()
{
  return StartUpRecord::CleanRecord(steps);
}

// Runs the test copy in a folder of its own with KV_STARTUP_RUN set.
ProbeRun RunProbe(const std::string& run)
{
  return StartUpRecord::RunProbe("KVSPatchStartupProbe.exe", run, [](const TempDir&) { return std::string(); });
}

const RunCase runCases[] = {
  // Nothing held at exit: no report at all; each step built what it names.
  {"CleanRun", "", CleanRecord},
  // The text goes to the case-sensitive bank, which names it after its own line.
  {"InternedTextNeverReleased", "late",
   [] {
     Lines lines = CleanRecord();
     InsertAfter(lines, "exit: case-sensitive RStringBank", 1, "Error: String probe text late release (2)");
     return lines;
   }},
  {"RequestOutstandingAtExit", "leak",
   [] {
     Lines lines = CleanRecord();
     InsertAfter(lines, "exit: outstanding-request counter", 0, "Leaked 1 in FutureValue<unsigned long>");
     return lines;
   }},
  // Unlinked by the release list's exit action; its own end, after every exit
  // action, leaves the list alone.
  {"HolderStillRegisteredAtExit", "holder",
   [] {
     Lines lines = CleanRecord();
     lines.push_back("holder ends unlinked");
     return lines;
   }},
};

class StartUpRun : public testing::TestWithParam<RunCase>
{
};

// The test copy replaces the hook pointer before the first step: the default
// object's exit action still comes last, after the banks have reported.
TEST_P(StartUpRun, RecordsStepsThenExitActionsInReverse)
{
  ProbeRun run = RunProbe(GetParam()._run);
  EXPECT_EQ(run._exitCode, 6u);
  EXPECT_EQ(run._lines, GetParam()._expected());
}

INSTANTIATE_TEST_SUITE_P(Patcher, StartUpRun, testing::ValuesIn(runCases),
                         [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param._name); });
} // namespace
