#pragma once
// The path decisions of the game-folder search: plain texts in, plain texts
// out. Paths are Windows paths in the ANSI code page.

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

// The text with a backslash appended when it is not empty and its last
// character is neither '\' nor '/'.
RString AddTrailingBackslash(const char* source);

// The text with a backslash appended unless it already ends with one (the
// game folder's form).
RString EndWithBackslash(const char* source);

// Where a Steam installation keeps the game: the Steam folder with a backslash
// ensured, then steamToVoskPath without one leading backslash, again with a
// backslash ensured. C:\Steam and \steamapps\common\X give
// C:\Steam\steamapps\common\X\.
RString SteamGameFolderCandidate(const char* steamFolder, const char* steamToVoskPath);

// Whether a folder that the registry names (the value "MAIN", or the Steam
// candidate) can be the game folder: an absolute path on a local drive as
// IsSafeAbsolutePath (Setup/Common/pathRules.hpp) takes it. A relative path
// would resolve against the current folder, which the folder chains move,
// and a network path is no installation of this machine.
bool IsGameFolderPath(const char* folder);

// The paths at which the game's executables may lie, in the order they are
// tried: for each name, folder + targetDirectory + "\" + name when
// targetDirectory is not empty, then folder + name. folder ends with a
// backslash.
AutoArray<RString> ExecutableCandidates(const char* folder, const char* targetDirectory,
                                        const AutoArray<RString>& names);

// True when a module's full path begins with the executable's path, ASCII
// letters compared without case (a running C:\Games\X\game.exe matches
// c:\games\x\game.exe).
bool ModulePathMatches(const char* modulePath, const char* executablePath);

