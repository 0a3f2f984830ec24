#pragma once
// Processes that a test did not start itself but knows by where their program
// lies, such as the copy that the uninstaller's first phase starts of itself
// in the temporary folder: left running, such a copy holds its files and
// shows its box to whatever looks for the next one. One thread.

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

// The ids of the running processes (never our own) whose program lies below
// folder (any case; with or without a trailing backslash).
std::vector<DWORD> ProcessesBelow(const std::string& folder);

// Ends every process below folder with that exit code, again for any that
// one of them started meanwhile, and waits until none is left, at most waitMs.
// True when none is left.
bool EndProcessesBelow(const std::string& folder, uint32_t exitCode, uint32_t waitMs = 30000);

// Ends every process below each of the folders when it goes, however the
// scope is left (a failed assertion, an exception), and says on standard
// error when one stays.
class ProgramsBelow
{
public:
  explicit ProgramsBelow(std::vector<std::string> folders) : _folders(std::move(folders)) {}
  ~ProgramsBelow();
  ProgramsBelow(const ProgramsBelow&) = delete;
  ProgramsBelow& operator=(const ProgramsBelow&) = delete;

  // Ends them now. True when none is left, below any of the folders.
  bool End();

private:
  std::vector<std::string> _folders;
};
