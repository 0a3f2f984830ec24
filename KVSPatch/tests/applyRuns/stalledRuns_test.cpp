// The harness of the stopped runs: a stall is taken once its signal is whole,
// and a case that leaves in any way, a failed one too, ends every process of
// its run, so that a later run in the same prefix finds nothing of it.

#include "KVSPatch/tests/applyRuns/applyRunEndToEnd.hpp"
#include "KVSPatch/tests/applyRuns/stalledRuns.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace applyRuns;

namespace
{
// Whether the process of that id still runs.
bool Runs(DWORD id)
{
  UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, id));
  return process && WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
}

class StalledRuns : public testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(StartWithoutWorkingFolder()); }

  std::string Signal() const { return _scratch.File("stalled.txt"); }

  // A later run of the patch completes.
  void ExpectARunCompletes(const std::string& commandLine)
  {
    SetStall(_environment, _scratch, "", "");
    PatcherRun run = RunPatcher(commandLine, PressOkWhenFinished());
    EXPECT_TRUE(run.ended) << run.transcript;
    EXPECT_EQ(run.exitCode, 0u) << run.transcript;
  }

  TempDir _scratch;
  Environment _environment;
};

// The signal is there, its id not yet: as a slow machine shows a signal
// between its making and its writing.
TEST_F(StalledRuns, ASignalIsTakenOnlyOnceItIsWhole)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Faults", {"install/1.01"});
  // The faults patch, asking nothing; its first xdelta3 run stalls before it does anything.
  std::string commandLine = ApplyPatchFile("faults") + " -silent";
  SetStall(_environment, _scratch, "1", "before");
  WriteFileBytes(Signal(), "");
  EXPECT_TRUE(StopWhereItStalls(commandLine, _scratch));
  DWORD standIn = StalledProcessId(Signal());
  ASSERT_NE(standIn, 0u);
  EXPECT_FALSE(Runs(standIn));
  ExpectARunCompletes(commandLine);
}

// A case that fails while its run stalls leaves its scope at once, as a
// failed assertion does: the patcher and its xdelta3 go with it, and the
// working folder they held is free for the next case's run.
TEST_F(StalledRuns, ACaseThatFailsWhileItsRunStallsLeavesNothingRunning)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Faults", {"install/1.01"});
  // The faults patch, asking nothing; its first xdelta3 run stalls before it does anything.
  std::string commandLine = ApplyPatchFile("faults") + " -silent";
  SetStall(_environment, _scratch, "1", "before");
  DWORD standIn = 0;
  [&] {
    StalledRun run(_scratch);
    ASSERT_TRUE(run.StartAndWait(commandLine));
    standIn = StalledProcessId(Signal());
  }();
  ASSERT_NE(standIn, 0u);
  EXPECT_FALSE(Runs(standIn));
  EXPECT_TRUE(StartWithoutWorkingFolder());
  ExpectARunCompletes(commandLine);
}
} // namespace
