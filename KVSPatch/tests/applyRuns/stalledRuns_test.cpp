// The harness of the stopped runs: a stall is taken once its signal is whole
// and names a process of its run, and a case that leaves in any way, a failed
// one too, ends every process of its run, so that a later run in the same
// prefix finds nothing of it.

#include "KVSPatch/tests/applyRuns/applyRunEndToEnd.hpp"
#include "KVSPatch/tests/applyRuns/stalledRuns.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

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

// What may lie at the signal's name when a run starts (as a slow machine
// shows a signal between its making and its writing, or as an earlier run
// left it), and whether the test's poll has it open while the stand-in
// renames its own into place: none of it is taken for the stall.
struct SignalCase
{
  const char* _name;
  std::string (*_before)();
  bool _held;
};

const SignalCase signalCases[] = {
  {"EmptyFile", [] { return std::string(); }, false},
  {"IdWithoutItsLineEnd", [] { return std::to_string(GetCurrentProcessId()); }, false},
  {"WholeIdOfAProcessOutsideTheRun", [] { return std::to_string(GetCurrentProcessId()) + "\n"; }, false},
  {"EmptyFileOpenWhileItIsReplaced", [] { return std::string(); }, true},
};

TEST_F(StalledRuns, ASignalIsTakenOnlyOnceItIsWholeAndOfTheRun)
{
  // The faults patch, asking nothing; its first xdelta3 run stalls before it does anything.
  std::string commandLine = ApplyPatchFile("faults") + " -silent";
  for (const SignalCase& c : signalCases)
  {
    SCOPED_TRACE(c._name);
    ApplyGame game("SOFTWARE\\KvsApplyRuns\\Faults", {"install/1.01"});
    SetStall(_environment, _scratch, "1", "before");
    WriteFileBytes(Signal(), c._before());
    // Open as a reader has it, with no sharing of deletion, until a while
    // after the stand-in made its signal.
    UniqueHandle held;
    std::thread release;
    if (c._held)
    {
      held.Reset(CreateFileA(Signal().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             0, nullptr));
      ASSERT_TRUE(held);
      release = std::thread([this, &held] {
        for (int waited = 0; waited < 60000 && !Exists(Signal() + ".part"); waited += 10) Sleep(10);
        Sleep(500);
        held.Reset();
      });
    }
    EXPECT_TRUE(StopWhereItStalls(commandLine, _scratch));
    if (release.joinable()) release.join();
    DWORD standIn = StalledProcessId(Signal());
    EXPECT_NE(standIn, 0u);
    EXPECT_NE(standIn, GetCurrentProcessId());
    EXPECT_FALSE(Runs(standIn));
    ASSERT_TRUE(StartWithoutWorkingFolder());
  }
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Faults", {"install/1.01"});
  ExpectARunCompletes(commandLine);
}

// A run whose scope ends while it stalls takes the patcher and its xdelta3
// along, and the working folder they held is free for the next case's run.
TEST_F(StalledRuns, ARunWhoseScopeEndsWhileItStallsLeavesNothingRunning)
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

// Cases that fail on purpose while their run stalls, by an exception (as a
// signal read too early once made std::stoul throw) and by a failed
// assertion, then a case that must pass in the same prefix. Run together,
// in this order, by afterAFailedCase.sh, which passes only when the first
// two failed as meant and the last passed; disabled otherwise.
TEST_F(StalledRuns, DISABLED_FailsByAnExceptionWhileItsRunStalls)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Faults", {"install/1.01"});
  SetStall(_environment, _scratch, "1", "before");
  StalledRun run(_scratch);
  ASSERT_TRUE(run.StartAndWait(ApplyPatchFile("faults") + " -silent"));
  (void)std::stoul(std::string());
}

TEST_F(StalledRuns, DISABLED_FailsAnAssertionWhileItsRunStalls)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Faults", {"install/1.01"});
  SetStall(_environment, _scratch, "1", "before");
  StalledRun run(_scratch);
  ASSERT_TRUE(run.StartAndWait(ApplyPatchFile("faults") + " -silent"));
  ASSERT_TRUE(false) << "failing on purpose while the run stalls";
}

TEST_F(StalledRuns, DISABLED_ARunAfterTheFailedCasesCompletes)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Faults", {"install/1.01"});
  ExpectARunCompletes(ApplyPatchFile("faults") + " -silent");
}
} // namespace
