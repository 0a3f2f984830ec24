#pragma once
// Starting xdelta3 as a separate process, and the process-wide path of the
// xdelta3 that the patch extracted. Worker thread only.

#include "Es/Strings/rString.hpp"

#include <windows.h>

// The xdelta3 the patch actions run: the patch sets it when it extracts the
// tool into its working folder. Empty until set.
void SetXdelta3Path(const char* path);
RString Xdelta3Path();

struct ProgramRun
{
  bool _started = false;
  DWORD _error = 0; // the Win32 error of a start that failed
  bool _exitCodeRead = false;
  DWORD _exitCode = 0;
};

// Runs commandLine (copied: it may be constant) with the creation flags, no
// inherited handles, this process's environment and current folder, and
// waits for it without a time limit. A program path, when given, is the
// program started (its file name with its extension; the command line's
// first word is then only what the program reads as its name), held open
// for reading with read-only sharing from before the start until the
// process ended, so that nothing can replace or remove it in between; a
// program that cannot be held is not started (its open error is the start's).
// Without one, the command line's first word is looked for as Windows does.
ProgramRun RunProgram(const char* program, const char* commandLine, DWORD creationFlags);

// The system's text for a Win32 error in the neutral language, without the
// line end it comes with; empty when there is none.
RString SystemErrorText(DWORD error);
