#pragma once
// The patcher's work, run on the worker thread. Returns the program's exit
// code: 0 done, 1 refused or failed, 10 the user declined.

#include "Es/Containers/smartPtr.hpp"
#include "KVSPatch/consoleWindow.hpp"

#include <windows.h>

// window may be null (no common controls); the reference is dropped on return.
int RunPatch(HINSTANCE instance, HINSTANCE previousInstance, const char* commandLine, int showCommand,
             RefPtr<ConsoleWindowProgress> window);
