#pragma once
// The user's data folders of the game: one below Local Application Data and
// those below My Documents whose names the game's configuration holds. The P
// lines of the log say where to look; the names are outside input, so a
// folder is only ever one plain name below its base folder. Texts are in the
// ANSI code page. One thread.

#include "Es/Containers/array.hpp"
#include "Es/Containers/mapStringToClass.hpp"
#include "Es/Platform/platform.hpp"
#include "Es/Strings/rString.hpp"
#include "Es/Strings/rStringB.hpp"
#include "Es/Strings/rWString.hpp"

// Where ReadInstallFolder asks for the game folder: the program reads the
// registry (gameDirs.hpp). Empty: none.
using InstallFolderSource = RString (*)();

enum class ConfigurationRead
{
  Missing,   // no file at the path
  NotLoaded, // a file that does not load
  Read,
};
// Reads the configuration file at path and gives the value of each entry of
// the file's root as text, in order (a missing entry, reported by the
// configuration library, gives an empty text); *values is only changed when
// it was Read. ReadConfigurationValues is the configuration library's.
using ConfigurationReader = ConfigurationRead (*)(const char* path, const AutoArray<RString>& entries,
                                                  AutoArray<RString>* values);
ConfigurationRead ReadConfigurationValues(const char* path, const AutoArray<RString>& entries,
                                          AutoArray<RString>* values);

// Texts without regard to ASCII case, each once.
using NoCaseTextSet = MapStringToClass<RString, AutoArray<RString>, RStringBankTraitsNoCase>;

// What a P line's text did.
enum class UserLineResult
{
  Stored,  // kept (a value or an empty one that clears it)
  Refused, // a value that is not safe to act on: nothing stored
  Ignored, // a sub-letter without a meaning: nothing stored
};

// Whether the text of a P line after "P:" has a sub-letter that means
// something (A, E, M or P, any case): the others store nothing.
bool IsUserFolderLineOfMeaning(const WChar16* text);

class UserFilesInfo
{
public:
  constexpr explicit UserFilesInfo(InstallFolderSource installFolder = nullptr,
                                   ConfigurationReader reader = ReadConfigurationValues)
    : _installFolder(installFolder), _reader(reader)
  {
  }
  UserFilesInfo(const UserFilesInfo&) = delete;
  UserFilesInfo& operator=(const UserFilesInfo&) = delete;

  // The text of a P line after "P:": a sub-letter (any case), a character
  // and a value. A: the folder name below Local Application Data (one safe
  // folder name); E: one more configuration entry that names a folder below
  // My Documents (each name once, without regard to case); M: the game's
  // main folder (a safe absolute path); P: the configuration file's path
  // relative to it (plain names only, so it stays below it). Later A, M and P
  // lines replace earlier ones; a value without an exact ANSI form, or not of
  // its kind, is refused and stores nothing. Nothing is read here: the
  // replay reads the configuration once all P lines are known.
  UserLineResult ProcessLine(const WChar16* text);
  // When there is an entry name, a configuration path and a main folder: the
  // configuration file below the main folder, else below the folder of
  // ReadInstallFolder, read through the reader; the folder names become the
  // entries' values, in order, each name once without regard to case. No
  // file, or one that does not load: the names stay. False only for a file
  // that is there and does not load: its folders cannot be offered.
  bool ReadFolderNames();
  // The game folder from the fall-back, ending with a backslash; empty when
  // there is none or it is empty.
  RString ReadInstallFolder() const;

  const RString& AppDataFolderName() const { return _appDataFolder; }
  const RString& ConfigPath() const { return _configPath; }
  const RString& MainFolder() const { return _mainFolder; }
  const AutoArray<RString>& EntryNames() const { return _entryNames; }
  const AutoArray<RString>& FolderNames() const { return _folderNames; }
  // Forgets everything the lines told.
  void Clear();

private:
  InstallFolderSource _installFolder;
  ConfigurationReader _reader;
  RString _appDataFolder;
  RString _configPath;
  RString _mainFolder;
  AutoArray<RString> _entryNames;
  NoCaseTextSet _entrySet;
  AutoArray<RString> _folderNames;
};

// base, a backslash unless base ends with one, and name, in UTF-16: when
// base is a safe absolute path, name one safe folder name (pathRules.hpp)
// and its UTF-16 form converts back to it exactly. Empty otherwise. name is
// in the ANSI code page, as the log and the configuration give it: this is
// where it becomes UTF-16, once.
RWString UserFolderPath(const WChar16* base, const char* name);

// "\n" before each folder and one more at the end when there is any, in
// UTF-8 for the message; empty for none.
RString UserFolderListText(const AutoArray<RWString>& folders);
