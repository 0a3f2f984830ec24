#pragma once
// The patcher's entry: the rights check and the worker thread's start.

#include "Es/Containers/smartPtr.hpp"
#include "Es/Platform/platform.hpp"
#include "KVSPatch/consoleWindow.hpp"

#include <cstdint>

#include <windows.h>

// Lives on the entry's stack for the whole run: the entry never returns while
// the worker runs.
struct PatchThreadArgs
{
  HINSTANCE instance;
  HINSTANCE previousInstance;
  const char* commandLine;
  int showCommand;
  RefPtr<ConsoleWindowProgress> window;
};

// The worker's stack: 32 MB.
constexpr int PatchThreadStackSize = 0x2000000;

// Exit codes of the entry besides those of RunPatch. No window: the common
// controls or the progress window could not be made (message 62 says so),
// and the run did not start.
constexpr int ExitNoWindow = 1;
constexpr int ExitNoThread = 3;
constexpr int ExitNoRights = 4;

// True when the user may write to the program-files folder and to
// HKEY_LOCAL_MACHINE\SOFTWARE.
bool CheckInstallRights();

// The worker: RunPatch with the record's arguments.
uint32_t KV_THREAD_CALL PatchThreadProc(void* args);
