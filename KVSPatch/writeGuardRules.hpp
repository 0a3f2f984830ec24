#pragma once
// The link policy's decisions over plain texts: which paths below the game
// folder a run's payload acts on, known from the member names and checksum
// lists before any set starts, and where a path's parts begin to lie below a
// folder. writeGuard.hpp carries them out. Any thread.

#include "Es/Containers/array.hpp"
#include "Es/Platform/platform.hpp"
#include "Es/Strings/rString.hpp"

#include <cstdint>

// What a run knows of itself once the game and its version are found.
struct PayloadTargetFacts
{
  RString _gameFolder; // ends with a backslash
  RString _targetDirectory;
  RString _installedVersionText; // names the installed version's whole-file set
  int32_t _installedVersion = 0; // major * 100 + minor
  int32_t _patchVersion = 0;
};

// Every path that a run of the payload may read, write, replace or delete
// below the game folder, as the sets build them (payloadApplyRules.hpp): for
// the "DFF" chains and the version steps from the installed version to the
// patch's, each member's patch file, source, temporary and destination (for
// both cases a target directory knows: the file there already, or not yet);
// for the installed version's set, "All\" and "Add\", each member's
// destination; and each path that the payload's checksum lists (texts of
// "crc\..." members) name below gameFolder + targetDirectory. Which of the
// sets a run applies depends on how the versions compare: all of them are
// taken. Members that are no safe member path are left to the set that
// refuses them; "Tmp\" goes to the working folder.
AutoArray<RString> PayloadTargetPaths(const AutoArray<RString>& names, const AutoArray<RString>& checksumLists,
                                      const PayloadTargetFacts& facts);

// For two absolute paths that IsSafeAbsolutePath takes (pathRules.hpp): the
// number of folder's parts when path is folder itself or lies below it
// (folder's parts begin path's parts, ASCII letters without case), so that
// path's parts from that index on (AbsolutePathPartEnds) are the ones below
// folder; -1 otherwise.
int LeadingFolderParts(const WChar16* folder, const WChar16* path);
