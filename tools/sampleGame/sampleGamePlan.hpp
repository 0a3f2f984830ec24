#pragma once
// The sample game: an installation of a few hundred files in three versions
// (1.01, 1.02, 1.03), its patch description and its installer's uninstall
// log, all made from a seed. Decisions and contents only; sampleGameMaker.hpp
// writes them. Pure functions over plain data: any thread.

#include <cstdint>
#include <string>
#include <vector>

// Version numbers as the patcher counts them (major * 100 + minor).
constexpr int32_t SampleFirstVersion = 101;
constexpr int32_t SampleMiddleVersion = 102;
constexpr int32_t SampleLastVersion = 103;

// "1.03" for 103.
std::string SampleVersionText(int32_t version);

enum class SampleContent
{
  Text,
  Binary,
  Program // the game executable: the build's copy for the version, not generated
};

// How a patch brings the file from 1.01 or 1.02 to 1.03.
enum class SampleTransport
{
  None,         // equal in every version: nothing in the patch
  VersionStep,  // deltas, new files and deletions of the steps 1.01-1.02 and 1.02-1.03
  DeltaChain,   // deltas named by the installed file's checksum, applied until none fits
  InstalledSet, // the whole 1.03 file in the set of each installed version ("1.01\", "1.02\")
  AllSet        // the whole 1.03 file in the "All\" set
};

struct SampleFile
{
  std::string _path; // relative, '\' between parts, lower case (as the patcher names new files)
  SampleContent _content = SampleContent::Binary;
  SampleTransport _transport = SampleTransport::None;
  uint32_t _size = 0;         // bytes in its first version; changes may add some
  int32_t _firstVersion = SampleFirstVersion; // the version that brings it
  int32_t _lastVersion = SampleLastVersion;   // the last version that has it
  bool _changesIn102 = false; // its 1.02 content differs from its 1.01 content
  bool _changesIn103 = false; // its 1.03 content differs from its 1.02 content

  bool ExistsIn(int32_t version) const { return version >= _firstVersion && version <= _lastVersion; }
};

// The game's registry key and texts, shared by the description, the
// installation and the check.
struct SampleNames
{
  const char* _configApp = "SOFTWARE\\KVS\\Sample Game"; // below HKEY_LOCAL_MACHINE, 32-bit view
  const char* _userKey = "Software\\KVS\\Sample Game";   // below HKEY_CURRENT_USER
  const char* _displayName = "KVS Sample Game";
  const char* _executable = "game.exe";
  const char* _uninstallLog = "UnInstall.log";
  const char* _commandProgram = "samplecommand.exe"; // of the "Tmp\" set
  const char* _commandTrace = "commandTrace.txt";    // what the command leaves in the game folder
  const char* _shortcutGroup = "KVS Sample Game";    // below the common Start-menu programs
  const char* _shortcutName = "Play KVS Sample Game";
  const char* _shortcutArguments = "-window";
  const char* _shortcutDescription = "Play the KVS sample game";
  // The document type the patch registers (below HKEY_CLASSES_ROOT).
  const char* _associationExtension = ".kvssave";
  const char* _associationClass = "KvsSample.Save";
  const char* _associationProduct = "KvsSample";
  // The game's folder below Local Application Data, named in the installer's log.
  const char* _userDataFolder = "KVS Sample Game";
};
inline constexpr SampleNames SampleGameNames{};

struct SampleGamePlan
{
  uint32_t _seed = 0;
  std::vector<SampleFile> _files; // sorted by path
};

// The same seed gives the same plan and the same bytes; sizes and contents
// follow the seed, names and roles do not.
SampleGamePlan MakeSampleGamePlan(uint32_t seed);

// The file's bytes in a version that has it (empty for a program, and for a
// version that lacks the file).
std::string SampleFileBytes(const SampleGamePlan& plan, const SampleFile& file, int32_t version);

// Whether the file's bytes in version differ from those in version - 1;
// false when either version lacks it.
bool SampleFileChangesIn(const SampleFile& file, int32_t version);

// The text patch description (configuration syntax) of the patch to 1.03:
// keys, the file association, the command of the "Tmp\" set, the shortcut
// and the registry values.
std::string SamplePatchDescription();

// The registry values the patch writes: HKLM (32-bit view) or HKCU, key,
// name, value; and one value it must leave unwritten (for another
// distribution).
struct SampleRegistryValue
{
  bool _user = false;
  std::string _path;
  std::string _name;
  std::string _value;
};
std::vector<SampleRegistryValue> SampleWrittenRegistryValues();
SampleRegistryValue SampleSkippedRegistryValue();

// The uninstall log an installer of the version writes for gameFolder
// (without trailing backslash): the display name, the user folder below Local
// Application Data, the registry key and its "MAIN" value, every folder
// before what it holds, every file. Lines end with "\r\n".
std::string SampleInstallerLog(const SampleGamePlan& plan, int32_t version, const std::string& gameFolder);

// The folders (relative, '\' between parts) holding the version's files, each
// after its parent.
std::vector<std::string> SampleFolders(const SampleGamePlan& plan, int32_t version);
