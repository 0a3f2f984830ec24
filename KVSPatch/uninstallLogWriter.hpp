#pragma once
// The patcher's uninstall entries and their one write to the game's
// uninstall log at the end of a run (the format: Setup/Common/uninstallLog.hpp).

#include "KVSPatch/consoleWindow.hpp"

#include "Setup/Common/uninstallLogAppend.hpp"

#include <cstdint>

#include <windows.h>

// Every operation that adds something to the installation appends its entry
// here during a run: folders before the files inside them. Lives for the
// whole process, empty from load. Worker thread only; not locked.
extern UninstallEntryList& UninstallEntries;
// Start-up: clearing the entries joins the exit list now; never otherwise.
void InitUninstallEntries();

// A file of the patcher's own in the game folder (a full path): a "D:" entry
// for each folder on its way, then its "F:" entry, unless entries hold that
// already.
void RecordPatcherFile(UninstallEntryList& entries, const char* path);

// A file of the game folder's read whole (opened by OpenGameFolderLog, so
// never through a link): Missing when it is not there, Unreadable when it
// cannot be opened or read, or is over maxBytes.
enum class GameFileRead
{
  Missing,
  Unreadable,
  Read,
};
GameFileRead ReadGameFolderFile(const char* gameFolder, const char* name, uint64_t maxBytes, AutoArray<char>& bytes);

// Writes every byte at the handle's position; false when a write fails.
bool WriteWhole(HANDLE file, const char* data, size_t size);

struct UninstallLogUpdate
{
  // The log: gameFolder \ logName.
  RString path;
  // It could not be read or replaced, and is as it was.
  bool failed = false;
  // Its new content found no room on the disk.
  bool diskFull = false;
  // Entries the uninstaller would not read whole, left out.
  AutoArray<SkippedUninstallEntry> skipped;
};

// The new log's name (beside log) until it takes log's place; a run cut
// short there leaves it, for the next update to replace.
RString UninstallLogTemporaryOf(const char* log);

// Adds to gameFolder (with or without a trailing backslash) \ logName the
// entries the log does not hold yet, in UTF-8, as PlanUninstallLogAppend
// decides; a new log starts with displayName (ANSI). The new log is written
// to its temporary (UninstallLogTemporaryOf, in place of a plain file an
// earlier run left there; anything else there fails the update), which then
// takes the log's name, so the old one stays whole until the new one is
// complete and another name of a hard link at the log keeps what it held.
// Nothing when entries or gameFolder is empty. Shows nothing.
UninstallLogUpdate UpdateUninstallLog(const UninstallEntryList& entries, const char* gameFolder, const char* logName,
                                      const char* displayName);

// UpdateUninstallLog, then window's log names each entry left out (message
// 61) and a log that could not be written (message 60); either marks the run
// finished, so that the window stays for the user to read. window null: not
// reported. The update's result.
UninstallLogUpdate WriteUninstallLog(const UninstallEntryList& entries, const char* gameFolder, const char* logName,
                       const char* displayName, ConsoleWindowProgress* window);
