#pragma once
// Links on the way of the patcher's writes. The patcher runs with an
// administrator's rights in folders an ordinary user may control: the game
// folder and the temporary folder. A link there (a junction, or a symbolic
// link) could send a write, a replacement or a deletion anywhere on the
// machine, and an uninstall log line through it would lead the uninstaller
// there later. So nothing is written, replaced or deleted through a link:
// - the game folder itself, and the folders above it, are taken as they are,
//   links included: the installer chose them, and a link in place of the
//   game folder takes the right to change the folder above it, which is the
//   machine owner's;
// - below the game folder no part of a path may be a link;
// - any other path (the working folder's files) may have no link on it at
//   all, from the drive down.
// Before anything is written, every path the payload names is checked by its
// names, and a file that is there on a handle too (FindLinkedPayloadTarget);
// when a file is written, the folders on its way are held open (WriteScope),
// so they stay what was checked until the file is in place, and the file
// itself is checked before it is replaced or deleted. On Windows a link shows
// in its attributes and on a handle opened on it; under Wine 8 a link to a
// folder by its attributes, and any link by the final path of a handle
// opened on it, compared below the game folder's own (pathLinks.hpp). Worker
// thread only.

#include "KVSPatch/payloadApplyRules.hpp"
#include "KVSPatch/writeGuardRules.hpp"

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"
#include "Setup/Common/pathLinks.hpp"
#include "Setup/Common/winHandles.hpp"

#include <windows.h>

// The run's game folder, below which no link is followed; empty (at first):
// no game folder, so every path is held from the drive down. Process-wide.
void SetGuardedGameFolder(const char* gameFolder);

// The first of the payload's paths (PayloadTargetPaths, with the checksum
// lists of module) that runs through a link below the game folder, or is a
// link to a file (IsLinkFreePath), or that could not be checked; empty when
// none does. The folders are held only while their paths are checked (so
// that each name is looked up as the disk spells it): the write-time holds
// close the time between this check and each write.
RString FindLinkedPayloadTarget(const AutoArray<RString>& names, HMODULE module, const PayloadTargetFacts& facts);

// The folders on the way to files, held open (HoldFolder of pathLinks.hpp)
// from the hold until the scope ends, so that none of them can be renamed,
// deleted or replaced by a link meanwhile. Not copyable; one thread.
class WriteScope
{
public:
  WriteScope() = default;
  ~WriteScope();
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;

  // Holds each folder from the root (above) down to the one file lies in,
  // making the missing ones. False, with GetLastError telling why, when one
  // of them is a link, no folder, or cannot be made or held, or file is no
  // plain absolute path: then nothing may be written there (folders made
  // before the refusal stay).
  bool HoldFolderOf(const char* file);
  // The same down to folder itself.
  bool HoldFolders(const char* folder);
  // HoldFolderOf with gameFolder (null or empty: none) in place of the
  // run's, and the missing folders made only when make is set.
  bool HoldFolderOf(const char* file, const char* gameFolder, bool make);

private:
  // Holds the first parts of path (file: all but its last).
  bool HoldWay(const char* path, bool file, const char* gameFolder, bool make);
  // Holds one folder below the game folder (or the drive root) only when it
  // is no link itself and its handle is on it below base.
  bool Hold(const wchar_t* folder, bool make, const FinalPathBase& base);
  // HoldWay below the game folder while a KeptFolders scope keeps its ways
  // (ends: full's parts, first: the first below the game folder, count: the
  // parts to hold).
  bool HoldKeptWay(const wchar_t* full, const AutoArray<int>& ends, int first, int count, bool make);

  AutoArray<UniqueHandle> _held;
  bool _pinned = false; // relies on the kept way
};

// While one is alive, the run's game folder is held and its own final path
// taken once, and the folders below it that writes (WriteScope) pass through
// stay held from one write to the next until a write needs another way: a
// run that works through files in the order they lie in their folders opens
// and checks each folder once, and each file is still checked by its own
// handle below the game folder's final path. A way a write in progress
// relies on is never let go. All is let go when the last one ends. Scopes
// may nest. Worker thread only.
class KeptFolders
{
public:
  KeptFolders();
  ~KeptFolders();
  KeptFolders(const KeptFolders&) = delete;
  KeptFolders& operator=(const KeptFolders&) = delete;
};

// path is the run's game folder or lies below it.
bool IsInGuardedGameFolder(const char* path);

// The file itself may be written, replaced or deleted: nothing is there
// (not even a link that leads nowhere, which under Wine reads as missing by
// name: an exclusive create tells, and what it makes goes at once), or a
// plain file by its name and by a handle opened on it, which is on path
// itself (its final path continues the game folder's when path lies in it,
// else the drive root's). Hold its folder first.
bool MayReplaceFile(const char* path);

// path as the disk spells the way a KeptFolders scope holds and the file's
// name there, for a program run on it (each open then one look-up); path as
// it is when it lies elsewhere or has no exact ANSI form. Texts keep path.
RString SpelledAsHeld(const char* path);

// No part of path below its root (above) is a link, by names; path itself
// included when it exists, and a file also by a handle opened on it (as
// MayReplaceFile checks it); the first part that reads as missing is
// checked as MayReplaceFile checks a missing file. For what is only read, or checked before a
// write that holds its folders itself.
bool IsLinkFreePath(const char* path);

// Holds the folder of every path a delta or step member writes (its patch
// file, temporary and destination) in scope, making the missing ones, and
// checks those files and the source it reads: false when a link is on the
// way of any of them (a corrupted payload).
bool HoldMemberPaths(WriteScope& scope, const DeltaMemberPaths& paths);

// The names the file of handle has (hard links); 0 when they cannot be read.
DWORD LinkCountOf(HANDLE file);

// Clears the attributes of the file at path (so that a read-only one can be
// replaced or deleted) through a handle opened on path itself, and only when
// path is its one name: attributes belong to the file, so another name of a
// hard link (outside the game, perhaps) keeps them, and a read-only file with
// another name is then not replaced here. Hold its folder first.
void ClearAttributesOfSoleName(const char* path);

// MayReplaceFile, then ClearAttributesOfSoleName, through one handle.
bool MayReplaceFileClearingAttributes(const char* path);

// Deletes the file at path itself through a handle opened on it: only a
// plain file on path (MayReplaceFile's check, made on that handle; a hard
// link loses this one name), read-only too when path is its one name. A link
// stays (under Wine a delete through a link to a file deletes its target),
// and so does anything else. True when path is gone, or nothing was there
// by name. Hold its folder first.
bool DeleteFileItself(const char* path);

// A new empty file at path, opened itself with access and share: a plain
// file there (one a run cut short left) goes first (DeleteFileItself), and
// the new one is made only where nothing is (CREATE_NEW: never at the target
// of a link that leads nowhere, nor over a file made meanwhile). Invalid,
// with GetLastError telling why, when anything else is there or nothing can
// be made. Without FILE_SHARE_DELETE in share nobody can rename, delete or
// replace it while the handle is open, so that what is written to it, through
// the handle or by others through its name, goes to the file made. Hold its
// folder first.
UniqueHandle CreateFreshFile(const char* path, DWORD access, DWORD share);

// A file at path with no other name, opened itself with access and share: a
// plain file there whose one name path is (one a run cut short left, or one
// another holds, letting it be opened so), else a new one made where nothing
// is (CREATE_NEW), after a file with other names there lost this one (a hard
// link: what its other names lead to stays as it was). Invalid, with
// GetLastError telling why, when a link or anything else is there or
// nothing can be opened or made. Hold its folder first.
UniqueHandle OpenSoleFile(const char* path, DWORD access, DWORD share);

// Gives the file of handle (opened with DELETE access, as CreateFreshFile can)
// the name target, in place of whatever is there: a file, another name of a
// hard link, or a link is replaced as a name, never written or followed. The
// handle stays on the file. False, nothing moved, when it cannot.
bool ReplaceByHandle(HANDLE file, const char* target);

// A log of the game's: gameFolder (with or without its backslash) + name,
// name relative to it. The folders on its way are not made. Invalid, with
// nothing created, when a link is on its way below the game folder or the
// log itself is a link (ERROR_CANT_ACCESS_FILE), or, for a write, when the
// log has another name as well (a hard link: ERROR_CANT_ACCESS_FILE too, since
// a write would change what that name holds), or when it cannot be opened
// (GetLastError says why: ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND for a
// log that is not there). A missing log is created only where nothing is
// (CREATE_NEW): never at the target of a link that leads nowhere, which
// under Wine reads as missing by name.
enum class GameLogAccess
{
  Read,   // an existing log, shared for reading and writing
  Write,  // GENERIC_WRITE, created when missing, shared for reading
  Append, // FILE_APPEND_DATA: every write goes to the end; created when missing, shared for reading
};
UniqueHandle OpenGameFolderLog(const char* gameFolder, const char* name, GameLogAccess access);
