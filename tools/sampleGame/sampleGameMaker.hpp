#pragma once
// Writes a sample game (sampleGamePlan.hpp) to disk the way a maker holds it,
// installs one of its versions as a player's machine has it, and checks an
// installation that a patch brought to 1.03. One thread; paths are Windows
// paths (the tools run under Wine here).

#include "tools/sampleGame/sampleGamePlan.hpp"

#include <cstdint>
#include <string>
#include <vector>

// Below the folder that MakeSampleGame writes:
//   versions\M.mm        the whole game folder of each version
//   steps\M.mm           the files that version steps bring, as each version has them
//   chain\M.mm           the files that the delta chain brings, as each version has them
//   sets\1.01, sets\1.02 whole 1.03 files for an installation of that version
//   sets\all, sets\tmp   whole files for every version; the command's program
//   description.txt      the text patch description
//   patch.manifest       the patch builder's options for all of it (--manifest)
std::string SampleMadeFolder(const std::string& made, const char* kind, int32_t version);

// Appends the paths, relative to folder, of every file below folder\relative
// (links to folders are not followed).
void ListSampleFiles(const std::string& folder, const std::string& relative, std::vector<std::string>& files);

struct SampleVersionFigures
{
  int32_t _version = 0;
  int _files = 0;
  uint64_t _bytes = 0;
  int _changed = 0; // against the version before
  int _added = 0;
  int _deleted = 0;
};

// Writes every version of the plan below made, which must not exist or be
// empty. programFolder holds the build's sampleGameExe-M.mm.exe and
// samplecommand.exe. False with error set; what was written stays.
bool MakeSampleGame(const SampleGamePlan& plan, const std::string& made, const std::string& programFolder,
                    std::vector<SampleVersionFigures>& figures, std::string& error);

// Copies the version's game folder from made into gameFolder (a full path
// without trailing backslash; it must not exist or be empty), writes the
// installer's uninstall log there and the value "MAIN" (the game folder) under
// HKEY_LOCAL_MACHINE\configApp in the 32-bit view.
bool InstallSampleGame(const SampleGamePlan& plan, const std::string& made, int32_t version,
                       const std::string& gameFolder, std::string& error);

struct SampleCheck
{
  bool _passed = false;
  std::string _text; // what was checked, and for a failure what was found
};

struct SampleCheckResult
{
  std::vector<SampleCheck> _checks;
  int _filesChecked = 0; // against the patch's checksum list
  uint64_t _bytesChecked = 0;
  bool Passed() const;
};

// Checks an installation of fromVersion that the patch program (its checksum
// list of 1.03 read from its resources) was applied to: every listed file
// and checksum, the removed file gone, nothing left over, the registry
// values, the shortcut, the command's trace and the uninstall log. COM is
// initialised on the calling thread for the call (the shortcut is read
// through the shell).
SampleCheckResult CheckPatchedSampleGame(const SampleGamePlan& plan, const std::string& patchProgram,
                                         int32_t fromVersion, const std::string& gameFolder);

// The link the patch's shortcut makes below the Start menu of all users;
// empty when the shell does not know that folder.
std::string SampleShortcutPath();

// What a patch program carries, one line a kind of payload: the description,
// the checksum lists, the delta chain, each version step by action, the
// whole-file sets. False with error set when it cannot be read.
bool DescribePatchPayload(const std::string& patchProgram, std::vector<std::string>& lines, std::string& error);
