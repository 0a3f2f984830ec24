#pragma once
// The uninstaller's two phases. Run from the game folder with an empty
// command line it asks for confirmation, copies itself and its string table
// to the temporary folder and starts the copy with "#@#" and the log's path;
// the copy replays the log and offers to delete the user's data folders.
// Message boxes only, no window; one thread.

#include "Es/Strings/rString.hpp"

#include <windows.h>

// The whole program for wWinMain's command line; the exit code, 0 in every
// case.
int UnInstallMain(const wchar_t* commandLine);

// Start of both phases: the language from the user's language id and the
// string table beside the program (programPath with its extension replaced
// by "csv"). The start-up has bound the configuration preprocessor hook.
void StartUninstaller(const wchar_t* programPath);

// The phases, for the program path and the log path; each ends the run.
void RunFirstPhase(const wchar_t* programPath);
void RunSecondPhase(const wchar_t* logPath);

// The table's text for the key with "%0" replaced by the application name
// (UTF-8): "!!! MISSING STRING" when no table holds it.
RString LoadLocalizedMessage(const char* key, const char* appName);
