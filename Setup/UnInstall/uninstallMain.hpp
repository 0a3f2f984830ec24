#pragma once
// The uninstaller's two phases. Run from the game folder with an empty
// command line it asks for confirmation, copies itself and its string table
// to the temporary folder and starts the copy with "#@#" and the log's path;
// the copy replays the log and offers to delete the user's data folders.
// Message boxes only, no window; one thread.

#include "Es/Strings/rString.hpp"
#include "Setup/Common/winHandles.hpp"
#include "Setup/UnInstall/logReplay.hpp"

#include <windows.h>

// The exit codes: a run that did its work, or was told No, ends with 0; one
// that cannot start or go on says why in a box and ends with 1.
constexpr int UninstallExitDone = 0;
constexpr int UninstallExitStopped = 1;

// Every box of the uninstaller goes through the current one: MessageBoxW
// without an owner window, unless a test in process put its own in its
// place. text and caption are UTF-8; the result is the button pressed.
class UninstallMessageBoxes
{
public:
  constexpr UninstallMessageBoxes() = default;
  virtual ~UninstallMessageBoxes() = default;
  virtual int Show(const RString& text, const RString& caption, UINT type);
};
extern UninstallMessageBoxes* CurrentUninstallMessageBoxes;

// The whole program for wWinMain's command line; its exit code.
int UnInstallMain(const wchar_t* commandLine);
// The same for the program at programPath, whose file program holds (opened
// sharing reading alone; invalid when it could not be held).
int RunUninstaller(UniqueHandle program, const wchar_t* programPath, const wchar_t* commandLine);

// What a phase holds from its start, before any work whose length the user
// can set (the table's parse, the log's read): its own file (program, held
// by the caller), its string table (programPath with its extension replaced
// by "csv") and its log, each open for reading and sharing reading alone, so
// that nobody can change, move or delete them meanwhile. One that cannot be
// held stays empty; logHeld says why for the log.
struct UninstallHolds
{
  UniqueHandle program;
  UniqueHandle table;
  UniqueHandle log;
  LogFileRead logHeld = LogFileRead::Missing;
};
UninstallHolds TakeUninstallHolds(UniqueHandle program, const wchar_t* programPath, const wchar_t* logPath);

// Start of both phases: the language from the user's language id and the
// string table beside the program, when holds holds it. The start-up has
// bound the configuration preprocessor hook.
void StartUninstaller(const wchar_t* programPath, const UninstallHolds& holds);

// The phases, for the program path and the log path and what the phase
// holds; each ends the run and gives its exit code. Both judge the log
// before anything else: a box says why one is missing, cannot be read, is
// too large or names nothing to act on, before the first phase asks. A
// first phase that stops after Yes leaves nothing of its own in the
// temporary folder; one that starts the copy lets its holds go first, and
// the copy inherits the holds of its folder and of what was written there.
// The second phase lets the log go once it is read: a line may remove it.
int RunFirstPhase(const wchar_t* programPath, UninstallHolds& holds);
int RunSecondPhase(const wchar_t* programPath, const wchar_t* logPath, UninstallHolds& holds);

// The table's text for the key, or the built-in English one when no table
// holds it (uninstallMessages.hpp).
RString UninstallText(const char* key);
// That text with "%0" replaced by the application name (UTF-8).
RString LoadLocalizedMessage(const char* key, const char* appName);
