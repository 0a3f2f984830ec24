#pragma once
// The sample game's machine before its patch, after it and after the
// uninstaller replayed the log: what to watch, how to read it, and the check
// that the uninstaller did what the log asks and nothing else. One thread;
// paths are Windows paths.

#include "tools/sampleGame/sampleGameMaker.hpp"
#include "tools/sampleGame/sampleReplay.hpp"

#include <string>
#include <vector>

// Local Application Data, without a trailing backslash; empty when the shell
// does not know it.
std::string SampleLocalAppData();

// The watched part of the machine: the folder the game folder (a full path)
// lies in, the Start-menu and desktop folders of all users and of the user,
// the game's user folder below Local Application Data; the keys of the maker
// below HKLM (32-bit view) and HKCU, and the file association's keys below
// HKCR. Files are read for their size and checksum.
SampleState TakeSampleSnapshot(const std::string& gameFolder);

// Checks the machine now against the replay of log (the bytes the
// uninstaller read) over patched, the state just before it ran, with the
// user folders deleted when deletedUserFolders: nothing the log names is
// left, nothing else changed, and what the patch made beyond beforePatch
// and the log cannot name (the HKCU values of the patch, the association's
// keys, the command's trace) is all that stays of the patch. report gets
// what was removed and what stayed, one line each.
SampleCheckResult CheckUninstalledSampleGame(const std::string& gameFolder, const SampleState& beforePatch,
                                             const SampleState& patched, const std::string& log,
                                             bool deletedUserFolders, std::vector<std::string>& report);
