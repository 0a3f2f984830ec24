#pragma once
// Where the game is, which executables belong to it, which version is
// installed and whether it runs. Worker thread; nothing here shows anything:
// the caller turns a failed search into its message.

#include "KVSPatch/patchDescription.hpp"
#include "KVSPatch/patchOptions.hpp"

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

#include <cstdint>

class ParamEntry;

// The game folder, ending with a backslash, by the first rule that applies:
// the working folder (inWorkingFolder), the patcher's own folder
// (inCurrentFolder), the text value "MAIN" of HKEY_LOCAL_MACHINE\configApp,
// or the Steam folder that the steamApp, steamRegKey and steamToVoskPath of
// root (the description's tree) name when one of the appName executables is
// there. The Steam keys are read (and reported when missing) only when the
// registry names no folder. The first two rules are written to the debug log
// as "Dir: %s". False when no rule finds it. A registry folder that is not
// an absolute local path (IsGameFolderPath) names no folder, as an empty
// "MAIN" value does.
bool FindGameFolder(const PatchDescription& description, ParamEntry& root, const PatchOptions& options,
                    RString* gameFolder);

// The executables of the description's appName that can be opened, as full
// paths in the order of ExecutableCandidates (gamePaths.hpp): one name gives
// up to two, the one inside targetDirectory first.
AutoArray<RString> FindExecutables(const PatchDescription& description, const char* gameFolder);

// The "FileVersion" text of the executable's version resource (language and
// code page 040904b0), at most 255 characters; empty when there is none.
RString ReadFileVersion(const char* path);

// Index of the first executable that a running process has loaded (module
// path beginning with it, without case); -1 when none runs.
int FindRunningExecutable(AutoArray<RString> executables);
// Whether a module of the process begins with path; false when its modules
// cannot be listed (system processes, other users' processes).
bool IsModuleOfProcess(const char* path, uint32_t processId);
