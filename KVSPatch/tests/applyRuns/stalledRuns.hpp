#pragma once
// Patcher runs stopped at a chosen point: the patch's xdelta3 (the stalling
// stand-in, stallingXdelta3.cpp) is told through the environment where to
// stall; the test then ends it and the patcher, leaving what a run stopped
// there leaves.

#include "KVSPatch/tests/applyRuns/applyRunSupport.hpp"

#include "tools/dialogDriver/processJob.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <windows.h>

namespace applyRuns
{
// The stand-in's settings for one run: the real xdelta3 behind it, its run
// counter (counting from 0 again) and signal in scratch, and where it stalls
// (at: an xdelta3 run's number or a point's name; empty: nowhere).
inline void SetStall(Environment& environment, const TempDir& scratch, const std::string& at, const std::string& mode)
{
  DeleteFileA(scratch.File("runs.txt").c_str());
  DeleteFileA(scratch.File("stalled.txt").c_str());
  environment.Set("KV_STALL_REAL", BuildMachinePath(KV_XDELTA3_EXE));
  environment.Set("KV_STALL_COUNTER", scratch.File("runs.txt"));
  environment.Set("KV_STALL_AT", at);
  environment.Set("KV_STALL_MODE", mode);
  environment.Set("KV_STALL_SIGNAL", scratch.File("stalled.txt"));
}

// The process id a stand-in's signal holds once it is whole (digits and a
// line end); 0 while it is missing, cannot be read or is still being made.
inline DWORD StalledProcessId(const std::string& signal)
{
  std::string text = ReadFileBytes(signal);
  if (text.size() < 2 || text.back() != '\n') return 0;
  char* end = nullptr;
  unsigned long id = strtoul(text.c_str(), &end, 10);
  return end == text.c_str() + text.size() - 1 ? DWORD(id) : 0;
}

// A patcher run that stalls: the patcher started in a job with everything it
// starts, all of which end with this object, however the case leaves its
// scope.
class StalledRun
{
public:
  explicit StalledRun(const TempDir& scratch) : _signal(scratch.File("stalled.txt")), _folder(scratch.Path().string())
  {
  }

  // Starts commandLine (which asks nothing) and waits until a stand-in of
  // it says it stalled: a whole signal that names a process of this run (not
  // one of a signal being made, nor of another run's). False (a test failure
  // added) when it could not start, or never stalled.
  bool StartAndWait(const std::string& commandLine)
  {
    if (!_job.Start(commandLine, _folder))
    {
      ADD_FAILURE() << "cannot start " << commandLine << ": " << GetLastError();
      return false;
    }
    for (int waited = 0; waited < 60000 && _job.Running(); waited += 20)
    {
      if (Stalled()) return true;
      Sleep(20);
    }
    if (Stalled()) return true;
    ADD_FAILURE() << "xdelta3 never stalled";
    return false;
  }

  // The patcher alone, as the task manager ends it: the stand-in stays.
  void EndPatcher() { _job.EndProgram(9); }
  // Every process of the run; false (a test failure added) when one stays.
  bool EndAll()
  {
    bool ended = _job.EndAll(9);
    EXPECT_TRUE(ended) << "a process of the stopped run stays";
    return ended;
  }

private:
  bool Stalled() const
  {
    DWORD id = StalledProcessId(_signal);
    return id != 0 && _job.Holds(id);
  }

  std::string _signal;
  std::string _folder;
  ProcessJob _job;
};

// Starts commandLine (which asks nothing) in scratch, waits until the
// stand-in stalls as SetStall told it, and ends it, the patcher and all they
// started. False (a test failure added) when it never stalled.
inline bool StopWhereItStalls(const std::string& commandLine, const TempDir& scratch)
{
  StalledRun run(scratch);
  return run.StartAndWait(commandLine) && run.EndAll();
}
} // namespace applyRuns
