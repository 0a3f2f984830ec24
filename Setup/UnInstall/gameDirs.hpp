#pragma once
// The game's user data folders on the system: the shell's Local Application
// Data and My Documents folders, the registry fall-back for the game folder,
// and the process-wide user-folder information that the log's P lines fill.
// Paths are in the ANSI code page. The uninstaller's one thread.

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"
#include "Setup/UnInstall/userFiles.hpp"

// Filled by the replay's first pass; lives until the process ends (empty
// from load).
extern UserFilesInfo& GUserFilesInfo;
// Start-up: its destructor joins the exit list now; never otherwise.
void InitUserFilesInfo();

// The value "MAIN" of HKEY_LOCAL_MACHINE\Software\Korvane\Vosk 2 (32-bit
// view): a REG_SZ or REG_EXPAND_SZ text of at most 260 units with an exact
// ANSI form, else empty.
RString ReadInstallFolderFromRegistry();

// The Local Application Data folder (created when missing), a backslash and
// the application data folder name into path; false when that name is empty
// or not a safe name, or the shell cannot give the folder (reported).
bool GetLocalAppDataFolder(RString& path);
// The same as a text, empty on false.
RString GetLocalAppDataUserFolder();
// The My Documents folder ending with a backslash; empty when the shell
// cannot give it (reported).
RString GetMyDocumentsFolder();
// My Documents and each folder name of GUserFilesInfo, in order; names that
// are empty or not one safe name below it are left out.
AutoArray<RString> GetDocumentUserFolders();

// A line feed and the path of each user folder that exists, and a final line
// feed when there is any; empty when none exists.
RString ListUserFolders();
// Every user folder that exists, with its content (links inside are removed,
// never followed: Setup/Common/folderTree.hpp).
void DeleteUserFolders();
