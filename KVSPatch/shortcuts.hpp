#pragma once
// The shell shortcuts that the patch description lists, written at the end
// of a patch; each link and every folder on its way become uninstall
// entries. The decisions are shortcutRules.hpp's. Worker thread only; a
// shortcut that cannot be made is skipped without a word.

#include "KVSPatch/patchDescription.hpp"
#include "KVSPatch/shortcutRules.hpp"
#include "KVSPatch/uninstallLogWriter.hpp"

#include <windows.h>

// Creates every shortcut of the description's Shortcuts that applies to
// distribution (the chosen one's name, possibly empty), its paths made
// absolute with gameFolder. owner (the progress window's dialog, may be null)
// owns the shell's folder look-up.
void WriteShortcuts(const PatchDescription& description, HWND owner, const char* gameFolder,
                    UninstallEntryList& entries, const char* distribution);

// Writes the link of one shortcut whose paths are already absolute: in the
// Start-menu group below the common programs folder, or at its source path.
// Records "D:" for each folder on the way (MakePathLogged, which moves the
// current directory) and then "F:" and the link path, even when the link
// could not be written. Nothing when the programs folder is not found. COM
// is initialised on the calling thread for the call.
void CreateShortcut(HWND owner, const Shortcut& shortcut, UninstallEntryList& entries);

// Saves a shell link at linkPath (at most 259 characters in UTF-16) that
// opens target with arguments, starting in workingDirectory cut at its last
// separator. The calling thread must have initialised COM. True when the
// link was saved.
bool CreateShellLink(const char* linkPath, const char* description, const char* workingDirectory,
                     const char* arguments, const char* target);
