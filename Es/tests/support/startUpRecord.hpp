#pragma once
// The shared half of the programs' start-up tests: a start-up test copy run
// as a child process with KV_STARTUP_RUN set, the lines its output hook
// recorded, and the record a clean run makes from the program's table of
// steps: each step with what the test copy saw it build, and an exit line for
// each that put an action on the exit list.

#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>

namespace StartUpRecord
{
// An object in the order the program builds it. _exitAction: the step puts
// an action on the exit list; _seen: what the test copy sees of its object
// right after it (null: the test copy has no check of it). Every step is seen
// by one or the other.
struct Step
{
  const char* _name;
  bool _exitAction;
  const char* _seen = nullptr;
};

using Lines = std::vector<std::string>;

// Every step as it is built, then each exit action in the reverse order,
// each bank's own line right after its exit.
template <size_t N>
Lines CleanRecord(const Step (&steps)[N])
{
  Lines lines;
  for (const Step& step : steps)
  {
    EXPECT_TRUE(step._exitAction || step._seen) << step._name << ": nothing shows that it was built";
    lines.push_back(std::string("start-up: ") + step._name + (step._seen ? std::string(" (") + step._seen + ")" : ""));
  }
  for (size_t i = N; i-- > 0;)
  {
    if (!steps[i]._exitAction) continue;
    lines.push_back(std::string("exit: ") + steps[i]._name);
    if (strstr(steps[i]._name, "RStringBank")) lines.push_back("RStringBank destruct");
  }
  return lines;
}

// line, inserted after the line `after` and the skip lines that follow it.
inline void InsertAfter(Lines& lines, const std::string& after, int skip, const std::string& line)
{
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i] == after)
    {
      lines.insert(lines.begin() + long(i) + 1 + skip, line);
      return;
    }
  ADD_FAILURE() << "no line " << after;
}

struct ProbeRun
{
  Lines _lines;
  DWORD _exitCode = 0;
};

struct BoxOfProcess
{
  DWORD _processId;
  HWND _box;
};

inline BOOL CALLBACK FindBoxOfProcess(HWND window, LPARAM parameter)
{
  auto* search = reinterpret_cast<BoxOfProcess*>(parameter);
  char className[16];
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  if (id != search->_processId || !IsWindowVisible(window) || !GetClassNameA(window, className, sizeof className) ||
      strcmp(className, "#32770") != 0)
    return TRUE;
  search->_box = window;
  return FALSE;
}

// Waits up to limitMs for the process to end, answering with OK every message
// box it shows meanwhile (a box is no part of its start-up or exit).
inline bool WaitAnsweringBoxes(const PROCESS_INFORMATION& process, DWORD limitMs)
{
  for (DWORD waited = 0; waited < limitMs; waited += 100)
  {
    if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) return true;
    BoxOfProcess search{process.dwProcessId, nullptr};
    EnumWindows(FindBoxOfProcess, reinterpret_cast<LPARAM>(&search));
    if (search._box) PostMessageA(search._box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }
  return false;
}

// Runs the test copy programName (beside the test) in a folder of its own,
// with the arguments (filled in with that folder's path by arguments(dir)).
template <class Arguments>
ProbeRun RunProbe(const char* programName, const std::string& run, Arguments arguments)
{
  ProbeRun result;
  TempDir dir;
  std::string record = dir.File("record.txt");
  std::string program = ProgramFolder() + "\\" + programName;
  SetEnvironmentVariableA("KV_STARTUP_RECORD", record.c_str());
  SetEnvironmentVariableA("KV_STARTUP_RUN", run.c_str());
  std::string commandLine = "\"" + program + "\"" + arguments(dir);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                dir.Path().string().c_str(), &startup, &process);
  SetEnvironmentVariableA("KV_STARTUP_RECORD", nullptr);
  SetEnvironmentVariableA("KV_STARTUP_RUN", nullptr);
  if (!started)
  {
    ADD_FAILURE() << "the test copy did not start: " << GetLastError();
    return result;
  }
  EXPECT_TRUE(WaitAnsweringBoxes(process, 120000));
  GetExitCodeProcess(process.hProcess, &result._exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::ifstream in(record, std::ios::binary);
  for (std::string line; std::getline(in, line);) result._lines.push_back(line);
  return result;
}

struct RunCase
{
  const char* _name;
  const char* _run;
  Lines (*_expected)();
};

inline void PrintTo(const RunCase& c, std::ostream* os)
{
  *os << c._name;
}
} // namespace StartUpRecord
