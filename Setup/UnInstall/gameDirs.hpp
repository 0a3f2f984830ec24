#pragma once
// The game's user data folders on the system: the shell's Local Application
// Data and My Documents folders, the registry fall-back for the game folder,
// and the process-wide user-folder information that the log's P lines fill.
// Folder paths are UTF-16 from the shell on, so that no name of the disk or
// the system passes through a lossy ANSI form; the names below them come in
// the ANSI code page and are converted once (userFiles.hpp). The
// uninstaller's one thread.

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"
#include "Es/Strings/rWString.hpp"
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
// the application data folder name; empty when that name is empty or not a
// safe name, or the shell cannot give the folder (reported).
RWString GetLocalAppDataUserFolder();
// The My Documents folder ending with a backslash; empty when the shell
// cannot give it (reported).
RWString GetMyDocumentsFolder();
// My Documents and each folder name of GUserFilesInfo, in order; names that
// are empty or not one safe name below it are left out (*refused counts
// those that are not empty, when refused is not null).
AutoArray<RWString> GetDocumentUserFolders(int* refused = nullptr);

struct UserFolderList
{
  AutoArray<RWString> folders; // Local Application Data's first
  // Folders named but not acted on: a name that is no safe folder name, or
  // a link on the way to the folder or the folder itself a link.
  int refused = 0;
};
// The user folders that exist as folders, with no link anywhere on their
// paths below the drive.
UserFolderList FindUserFolders();

// A line feed and the path of each user folder that exists, and a final line
// feed when there is any; empty when none exists. UTF-8.
RString ListUserFolders();
// Each of folders, as FindUserFolders found them before the question, with
// its content, each while the folders above it are held (pathLinks.hpp);
// links inside stay where they are, with their targets
// (Setup/Common/folderTree.hpp). The folders are not looked for again: what
// goes is what was offered, whatever the shell or the registry names by now.
// Those of them still there afterwards (what they hold that is a link keeps
// them, and so does anything that could not be deleted), in order.
AutoArray<RWString> DeleteUserFolders(const AutoArray<RWString>& folders);
// The same for the user folders that exist now.
void DeleteUserFolders();
