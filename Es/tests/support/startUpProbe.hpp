#pragma once
// The shared half of the programs' start-up test copies (one source file per
// copy includes this): an output hook that appends every message as a line
// to the file KV_STARTUP_RECORD names, the words of KV_STARTUP_RUN that say
// what a run leaves behind at exit, a holder registered for release on
// demand that records at its end whether it was still linked, and what the
// trace sees of each step: the calls of atexit (the copy links with
// -Wl,--wrap=atexit) and the state the steps without an exit action leave.

#include "Es/Framework/appFrame.hpp"
#include "Es/Framework/exitList.hpp"
#include "Es/Memory/freeOnDemand.hpp"
#include "Es/Profiling/memoryStats.hpp"
#include "Es/Profiling/perfLog.hpp"
#include "Es/Profiling/timer.hpp"

#include <cstdio>
#include <cstring>

#include <windows.h>

namespace StartUpProbe
{
inline char recordPath[MAX_PATH] = "";

// Opens, appends and closes per line: it still works at the very end.
class RecordingHook : public AppFrameFunctions
{
public:
  constexpr RecordingHook() = default;
  void LogV(const char* format, va_list arg) override
  {
    char line[1024];
    int n = vsnprintf(line, sizeof line - 1, format, arg);
    if (n < 0) return;
    size_t length = strnlen(line, sizeof line - 2);
    line[length++] = '\n';
    HANDLE file = CreateFileA(recordPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, DWORD(length), &written, nullptr);
    CloseHandle(file);
  }
};

// Never destroyed: it outlives every exit action.
inline constinit LoadTimeObject<RecordingHook> Hook;

class Holder : public IMemoryFreeOnDemand
{
public:
  ~Holder() override
  {
    if (_registered) LogMessage("holder ends %s", IsLinked() ? "linked" : "unlinked");
  }
  uint32_t Free(uint32_t) override { return 0; }
  uint32_t FreeAll() override { return 0; }
  float Priority() override { return 1; }
  RString GetDebugName() override { return RString("probe"); }
  uint32_t MemoryControlled() override { return 0; }

  bool _registered = false;
};

// Built by Begin, before the first step: it ends after every exit action.
inline Holder& ProbeHolder()
{
  static Holder holder;
  return holder;
}

inline bool RunHas(const char* word)
{
  char run[256] = "";
  DWORD length = GetEnvironmentVariableA("KV_STARTUP_RUN", run, sizeof run);
  return length < sizeof run && strstr(run, word) != nullptr;
}

inline constinit int exitActions = 0;
inline constinit int calibrations = 0;

// Calibrates as the library would, counted.
inline int CountedCalibration()
{
  ++calibrations;
  return CalibrateTimer();
}

// The test copy's first step: the recording hook in place, the holder built,
// the timer's calibration counted.
inline void Begin()
{
  DWORD length = GetEnvironmentVariableA("KV_STARTUP_RECORD", recordPath, sizeof recordPath);
  if (length >= sizeof recordPath) recordPath[0] = 0;
  CurrentAppFrameFunctions = &Hook.object;
  ProbeHolder();
  ResetPerfTickScale(CountedCalibration);
}

// What the steps both programs have leave behind them; null for the others.
inline const char* SeenOfCommonStep(const char* name)
{
  if (strcmp(name, "GetProcessMemoryInfo") == 0)
    return GetWorkingSetSize() > 0 ? "memory figures read" : "no memory figures";
  if (strcmp(name, "timer calibration") == 0)
    return calibrations == 1 ? "calibrated once" : calibrations == 0 ? "not calibrated" : "calibrated again";
  if (strcmp(name, "profiling main thread") == 0)
    return GetPerfMainThreadId() == GetCurrentThreadId() ? "this thread" : "not this thread";
  return nullptr;
}

// What the library search step leaves: whether a library that lies beside
// the program (a file name), asked for by its name, still loads.
inline const char* SeenOfLibrarySearch(const wchar_t* besideTheProgram)
{
  HMODULE beside = LoadLibraryW(besideTheProgram);
  if (!beside) return "not from the program's folder";
  FreeLibrary(beside);
  return "from the program's folder";
}

// "holder": registers the holder and leaves it registered.
inline void LeaveHolderRegistered()
{
  ProbeHolder()._registered = true;
  RegisterFreeOnDemand(&ProbeHolder());
}
} // namespace StartUpProbe

int StartUpTraceExitActions()
{
  return StartUpProbe::exitActions;
}

// Every call of atexit in the test copy, the compiler's for static objects
// included.
extern "C" int __real_atexit(void (*action)());
extern "C" int __wrap_atexit(void (*action)())
{
  ++StartUpProbe::exitActions;
  return __real_atexit(action);
}
