#pragma once
// Patcher runs stopped at a chosen point: the patch's xdelta3 (the stalling
// stand-in, stallingXdelta3.cpp) is told through the environment where to
// stall; the test then kills it and the patcher, leaving what a run stopped
// there leaves.

#include "KVSPatch/tests/applyRuns/applyRunSupport.hpp"

#include "Setup/Common/winHandles.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include <windows.h>

namespace applyRuns
{

class StalledProcess
{
public:
  StalledProcess() = default;
  ~StalledProcess() { Kill(); }
  StalledProcess(const StalledProcess&) = delete;
  StalledProcess& operator=(const StalledProcess&) = delete;

  bool Start(const std::string& commandLine, const std::string& folder)
  {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &started))
      return false;
    CloseHandle(started.hThread);
    _process.Reset(started.hProcess);
    return true;
  }
  bool Running() const { return _process && WaitForSingleObject(_process.Get(), 0) == WAIT_TIMEOUT; }
  void Adopt(DWORD id) { _other.Reset(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)); }
  void Kill()
  {
    for (UniqueHandle* process : {&_process, &_other})
    {
      if (!*process) continue;
      TerminateProcess(process->Get(), 9);
      WaitForSingleObject(process->Get(), 30000);
      process->Reset();
    }
  }

private:
  UniqueHandle _process;
  UniqueHandle _other;
};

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

// Starts commandLine (which asks nothing) in scratch, waits until the
// stand-in stalls as SetStall told it, and kills it and the patcher. False
// (a test failure added) when it never stalled.
inline bool StopWhereItStalls(const std::string& commandLine, const TempDir& scratch)
{
  std::string signal = scratch.File("stalled.txt");
  StalledProcess patcher;
  if (!patcher.Start(commandLine, scratch.Path().string()))
  {
    ADD_FAILURE() << "cannot start " << commandLine << ": " << GetLastError();
    return false;
  }
  for (int waited = 0; waited < 60000 && !Exists(signal) && patcher.Running(); waited += 20) Sleep(20);
  if (!Exists(signal))
  {
    ADD_FAILURE() << "xdelta3 never stalled";
    return false;
  }
  patcher.Adopt(DWORD(std::stoul(ReadFileBytes(signal))));
  patcher.Kill();
  return true;
}
} // namespace applyRuns
