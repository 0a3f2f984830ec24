#pragma once
// Undoing the uninstall log's entries on the system, from the last line to
// the second, user-folder lines first. Nothing is shown or logged: a failure
// leaves the thing in place and the replay goes on. The uninstaller's one
// thread; it runs with an administrator's rights, so every line is decided
// on first (logAction.hpp) and only what that allows is done.

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"
#include "Setup/UnInstall/logAction.hpp"
#include "Setup/UnInstall/uninstallLogText.hpp"

#include <cstddef>

#include <windows.h>

// One entry line (UTF-8, without its line end): decided on, then done. P
// lines go to the user-folder information (gameDirs.hpp).
void ProcessLogLine(const char* line, size_t length);
void ApplyLogAction(const LogAction& action);

// The value of the key below root (key paths open in the 32-bit view); a key
// that does not open or a missing value change nothing.
void DeleteRegistryValue(HKEY root, const wchar_t* keyPath, const wchar_t* valueName);
// The key with its values when it has no subkeys; a key with subkeys, a
// missing key and a failed query change nothing.
void DeleteRegistryKeyIfEmpty(HKEY root, const wchar_t* keyPath);
// Only an empty folder goes. The process's current folder moves to the
// system folder first, so that it is never the folder itself.
void RemoveEmptyFolder(const wchar_t* path);
// Deleted when it exists; a file that cannot go (read-only) stays.
void DeleteLoggedFile(const wchar_t* path);
// Loads the provider library (an absolute path), calls its exports
// RemoveFromGameExplorer and then RemoveTasks, each that it has, with a
// pointer to the GUID, and frees it; COM is initialised on the thread for
// the calls.
void RemoveGameExplorerEntry(const char* library, const GameExplorerGuid& guid);

// The log's bytes from its file into *content; false when it cannot be
// opened or read.
bool ReadUninstallLogFile(const wchar_t* path, UninstallLogContent* content);
// Every line of the log in the replay's order (ReplayOrder).
void ReplayUninstallLog(const UninstallLogContent& content);
