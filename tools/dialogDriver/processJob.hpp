#pragma once
// A program of a test run started in a job object of its own, so that every
// process it starts (its xdelta3, its commands, and theirs) belongs to the
// job too: the test can end all of them, and a test process that dies takes
// them along (the job ends them when its last handle closes). One thread.

#include "Setup/Common/winHandles.hpp"

#include <cstdint>
#include <string>

#include <windows.h>

class ProcessJob
{
public:
  ProcessJob() = default;
  // Ends every process of the job (EndAll), unless LetGo was called.
  ~ProcessJob();
  ProcessJob(const ProcessJob&) = delete;
  ProcessJob& operator=(const ProcessJob&) = delete;

  // CreateProcessW with the command line as given, no handles inherited, in
  // folder (empty: ours), put in a new job before it runs. False, with
  // GetLastError telling why, when it could not be started or put in the job
  // (then nothing runs); a program was started already counts as failed too.
  // The ANSI form takes its texts as CreateProcessA would.
  bool Start(const std::string& commandLine, const std::string& folder);
  bool Start(const std::wstring& commandLine, const std::wstring& folder);
  // An ANSI text in UTF-16.
  static std::wstring FromAnsi(const std::string& text);

  // The program's process handle (owned here) and id; null and 0 before Start.
  HANDLE Process() const { return _process.Get(); }
  DWORD ProcessId() const { return _processId; }
  bool Running() const { return _process && WaitForSingleObject(_process.Get(), 0) == WAIT_TIMEOUT; }
  // Whether the process of that id runs in this job now.
  bool Holds(DWORD processId) const;

  // Ends the program alone, as the task manager does, with that exit code,
  // and waits for it; what it started goes on, in the job.
  void EndProgram(uint32_t exitCode);
  // Ends every process of the job with that exit code (a process that ended
  // meanwhile keeps its own) and waits, at most 30 s, until none is left:
  // then their files and folders are free. True when none is left.
  bool EndAll(uint32_t exitCode);
  // The processes still in the job go on after this is gone (the uninstaller's
  // first phase hands over to its copy that way).
  void LetGo();

private:
  UniqueHandle _job;
  UniqueHandle _process;
  DWORD _processId = 0;
};
