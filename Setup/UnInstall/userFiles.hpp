#pragma once
// The user's data folders of the game: one below Local Application Data and
// those below My Documents whose names the game's configuration holds. The P
// lines of the log say where to look; the names are outside input, so a
// folder is only ever one plain name below its base folder. Texts are in the
// ANSI code page. One thread.

#include "Es/Containers/array.hpp"
#include "Es/Platform/platform.hpp"
#include "Es/Strings/rString.hpp"

// Where ReadInstallFolder asks for the game folder: the program reads the
// registry (gameDirs.hpp). Empty: none.
using InstallFolderSource = RString (*)();

class UserFilesInfo
{
public:
  constexpr explicit UserFilesInfo(InstallFolderSource installFolder = nullptr) : _installFolder(installFolder) {}
  UserFilesInfo(const UserFilesInfo&) = delete;
  UserFilesInfo& operator=(const UserFilesInfo&) = delete;

  // The text of a P line after "P:": a sub-letter (any case), a character
  // and a value. A: the folder name below Local Application Data; E: one
  // more configuration entry that names a folder below My Documents; M: the
  // game's main folder; P: the configuration file's path relative to it.
  // Later A, M and P lines replace earlier ones; other sub-letters and
  // values without an exact ANSI form store nothing. After E, M and P the
  // folder names are read again once all three are known.
  void ProcessLine(const WChar16* text);
  // The configuration file below the main folder, else below the folder of
  // ReadInstallFolder, loaded; the folder names become the values of the
  // entries, in order (a missing one, reported by the configuration library,
  // gives an empty name). No file, or one that does not load: the names stay.
  void ReadFolderNames();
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
  RString _appDataFolder;
  RString _configPath;
  RString _mainFolder;
  AutoArray<RString> _entryNames;
  AutoArray<RString> _folderNames;
};

// base, a backslash unless base ends with one, and name: when base is not
// empty, name is one safe folder name (Setup/Common/pathRules.hpp) and the
// result lies below base. Empty otherwise.
RString UserFolderPath(const char* base, const char* name);

// "\n" before each folder and one more at the end when there is any; empty
// for none.
RString UserFolderListText(const AutoArray<RString>& folders);
