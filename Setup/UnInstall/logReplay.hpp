#pragma once
// Undoing the uninstall log's entries on the system, from the last line to
// the second, user-folder lines first. Nothing is shown or logged: a failure
// leaves the thing in place, the replay goes on, and the tally it returns
// tells the end message. The uninstaller's one
// thread; it runs with an administrator's rights, so every line is decided
// on first (logAction.hpp) and only what that allows is done.

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"
#include "Setup/Common/heldFolderIn.hpp"
#include "Setup/Common/pathLinks.hpp"
#include "Setup/Common/widePath.hpp"
#include "Setup/Common/winHandles.hpp"
#include "Setup/UnInstall/gameDirs.hpp"
#include "Setup/UnInstall/logAction.hpp"
#include "Setup/UnInstall/uninstallLogText.hpp"

#include <cstddef>
#include <cstdint>

#include <windows.h>

class ReplayWay;

// One entry line (UTF-8, without its line end): decided on (library lines
// only below ownFolder, ANSI), then done. P lines go to the user-folder
// information info. way: what the lines before left held (null: nothing is
// kept from one line to the next).
LineOutcome ProcessLogLine(const char* line, size_t length, const char* ownFolder, UserFilesInfo& info,
                           ReplayWay* way = nullptr);
LineOutcome ApplyLogAction(const LogAction& action, UserFilesInfo& info, ReplayWay* way = nullptr);

// Each action's outcome: Done when it was carried out or there was nothing
// left to do, Failed when what it names is still there, Refused when a
// junction or symbolic link lies on the way or is what the line names. The
// file, folder and library actions hold every folder above what they act on
// (pathLinks.hpp), check the thing itself by its name and by a handle opened
// on it, and act through that handle: a link met this way stays where it
// is, with its target. (Under Wine a handle shows no link and a host link to
// a file shows nothing at all.)

// The value of the key below root (key paths open in the 32-bit view); a key
// or value that is gone already is Done.
LineOutcome DeleteRegistryValue(HKEY root, const wchar_t* keyPath, const wchar_t* valueName);
// The key with its values when it has no subkeys; a key with subkeys stays
// (Done: it holds something the log does not name), and so does a key that
// is gone already.
LineOutcome DeleteRegistryKeyIfEmpty(HKEY root, const wchar_t* keyPath);
// Only an empty folder goes; one that still holds something stays (Done).
// The process's current folder moves to the system folder first, so that it
// is never the folder itself. A folder that way holds is let go first.
LineOutcome RemoveEmptyFolder(const wchar_t* path, ReplayWay* way = nullptr);
// Deleted when it exists (a missing file is Done); a file that cannot go
// (read-only) stays.
LineOutcome DeleteLoggedFile(const wchar_t* path, ReplayWay* way = nullptr);
// Loads the provider library (an absolute path), held open without write or
// delete sharing meanwhile, calls its exports RemoveFromGameExplorer and then
// RemoveTasks, each that it has, with a pointer to the GUID, and frees it;
// COM is initialised on the thread for the calls. What it loads comes from
// its own folder or the system's. Only a library that nobody but the trusted
// can have put there is loaded: the file and its folder each have a trusted
// owner and grant no right to change them to anyone else (accessList.hpp);
// Refused otherwise, Failed when their security cannot be read. Failed too
// when it is missing, does not load or has neither export.
LineOutcome RemoveGameExplorerEntry(const wchar_t* library, const GameExplorerGuid& guid, ReplayWay* way = nullptr);

// What the replay keeps from one line to the next, as the log lists a
// folder's files together: the folders on the way to the last thing acted
// on, held (HeldFolderChain), so that the next line in the same folder
// neither walks nor checks them again and opens its own name through the
// folder's handle; how the disk spells the names in the folders it held
// last; and the last folder found missing, so that the lines below it cost
// nothing. Each thing acted on is still checked by its own name and handle.
// A line that removes a folder lets it go first. One thread; let go when
// the replay ends.
class ReplayWay
{
public:
  ReplayWay() = default;
  ReplayWay(const ReplayWay&) = delete;
  ReplayWay& operator=(const ReplayWay&) = delete;

  HeldFolderChain& Chain() { return _chain; }
  // name (a part of a path below folder, the first length units of folder,
  // which held holds) as the disk spells it, from one listing of the folder
  // through held while it stays held; name itself when the listing has no
  // such name. Only the spelling of a look-up: what it finds is checked as
  // any other.
  const wchar_t* DiskName(HANDLE held, const wchar_t* folder, int length, const wchar_t* name);
  // Whether the chain holds all of the way to the first length units of
  // path, spelled so, as the last walk through it left it (SetHeld).
  bool HoldsWay(const wchar_t* path, int length) const;
  // What the chain holds after a walk: the way to the first length units of
  // folder, all of it; null after any other end, and after any other change
  // made to the chain.
  void SetHeld(const wchar_t* folder, int length);
  // Whether path lies below the last folder found missing, as spelled then.
  bool BelowMissing(const wchar_t* path) const;
  void SetMissing(const wchar_t* folder, int length);

private:
  struct Listing
  {
    WidePath folder;
    HANDLE held = nullptr;
    DiskNames names;
  };
  HeldFolderChain _chain;
  // The folder of the files and the one above it, in turns.
  Listing _listings[2];
  int _newest = 0;
  WidePath _missing;
  WidePath _held;
};

// The largest log that is read: far more than any installation writes, and
// little enough that what a log of distinct lines keeps fits the 32-bit
// program many times over.
constexpr int64_t UninstallLogMaxBytes = int64_t(64) << 20;

enum class LogFileRead
{
  Read,
  Missing,  // no such file or folder
  NotRead,  // a folder, a file another program holds, or a failed read
  TooLarge, // over UninstallLogMaxBytes
};
// The log opened for reading and held: it shares reading alone, so that
// while *file is open nobody can change, move or delete the log (a program
// that has it open for writing makes it NotRead). Read with *file holding
// it; otherwise *file is empty.
LogFileRead HoldUninstallLogFile(const wchar_t* path, UniqueHandle* file);
// The held log's bytes, from its start, into *content, read piece by piece:
// what is kept follows the entries, not the size of the file.
LogFileRead ReadUninstallLog(HANDLE file, UninstallLogContent* content);
// Both, the hold let go once the log is read.
LogFileRead ReadUninstallLogFile(const wchar_t* path, UninstallLogContent* content);
// Every line of the log in the replay's order (ReplayOrder): the user-folder
// lines, then the configuration read once, then the others. ownFolder as for
// ProcessLogLine. What became of the lines, those the reader left out
// included.
ReplayTally ReplayUninstallLog(const UninstallLogContent& content, const char* ownFolder,
                               UserFilesInfo& info = GUserFilesInfo);
