#pragma once
// Windows builds only. Links on the way to a path. A program with an
// administrator's rights that acts inside folders an ordinary user controls
// must not be led elsewhere by a junction or symbolic link planted on the way.
//
// What each check sees:
// - Windows: a link shows FILE_ATTRIBUTE_REPARSE_POINT in its attributes and
//   on a handle opened on the link itself (FILE_FLAG_OPEN_REPARSE_POINT).
// - Wine 8: a host link to a folder shows the attribute, but a handle opened
//   on it is its target's (no reparse attribute, tag 0); a host link to a
//   file shows no attribute at all. A handle opened on either reports its
//   target's path in GetFinalPathNameByHandleW.
// So every check below asks the attributes and, where it holds a handle, the
// handle too, by its attributes and by its final path: that the handle is on
// the path meant itself and not on something a link leads to. Under Wine the
// final path is what finds a link to a file.
//
// A final path is compared below a base whose own final path is taken as it
// is: the drive's root unless a caller names a folder (FinalPathBase). Wine
// names a file by the deepest drive whose root holds it (C:\x\mapped\a reads
// M:\a while drive M: leads to C:\x\mapped), so there a folder that is also
// another drive's root reads as a link, as a volume mounted in a folder does
// on Windows.
//
// Paths are absolute local paths as IsSafeAbsolutePath (pathRules.hpp) takes
// them; components count from 1 at the drive's first folder (the root itself
// is not checked). The char forms take the ANSI code page, converted to UTF-16
// exactly; a text that does not convert is refused.

#include "Es/Containers/array.hpp"
#include "Setup/Common/widePath.hpp"
#include "Setup/Common/winHandles.hpp"

#include <functional>

#include <windows.h>

// What a path or a handle names, the link itself for a link.
enum class EntryKind
{
  Missing, // not found (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND)
  File,
  Folder,
  Link,   // a reparse point: junction, symbolic link, or any other
  Failed, // could not be read (access denied, a name the system refuses...)
};

// By GetFileAttributesW, which reports a link itself.
EntryKind GetPathKind(const wchar_t* path);
EntryKind GetPathKind(const char* path);
// By GetFileInformationByHandleEx(FileAttributeTagInfo); the handle needs
// FILE_READ_ATTRIBUTES. Never Missing. Attributes only: under Wine a handle
// opened on a link is its target's, which only the form with a path tells.
EntryKind GetHandleKind(HANDLE handle);

// A folder below which handles are checked by their final paths, its own
// final path taken as it is: a link at it or above it leads where it leads.
class FinalPathBase
{
public:
  // folder (an absolute path), through opened, a handle on what it leads to.
  bool Take(const wchar_t* folder, HANDLE opened);
  // The root of the drive of path as the system reads it (GetFullPathNameW):
  // what a drive letter leads to (a substituted folder, a share) is the
  // machine owner's. False for a path on no drive letter.
  bool TakeDriveOf(const wchar_t* path);

  const wchar_t* Path() const { return _path.CStr(); }   // long form
  const wchar_t* Final() const { return _final.CStr(); } // empty until taken

private:
  WidePath _path;
  WidePath _final;
};

// GetHandleKind of a handle opened on path, and Link as well when the handle
// is not on path itself: its final path (GetFinalPathNameByHandleW) is not
// base's followed by path's names below base, made long (GetLongPathNameW)
// and compared as Windows compares names (IsFinalPathOf, pathRules.hpp).
// Base null: path's drive root. Failed when a final or long path cannot be
// read: whoever acts through the handle then leaves it alone.
EntryKind GetHandleKind(HANDLE handle, const wchar_t* path, const FinalPathBase* base = nullptr);

// Where a walk down a path stopped.
struct PathWalk
{
  enum Stop
  {
    End,     // every component was walked
    Missing, // component _component does not exist (so nothing below it does)
    Link,    // component _component is a link
    Failed,  // component _component could not be checked (for a held chain
             // also: could not be opened, or is no folder)
    Refused, // the path is not one IsSafeAbsolutePath takes
  };
  Stop _stop = End;
  int _component = 0; // 0 with End and Refused

  // No component that exists is a link, and every one was checked.
  bool IsLinkFree() const { return _stop == End || _stop == Missing; }
};

// Checks every component from the drive's first folder down by its
// attributes, the last one included when it exists; the first missing one
// ends the walk. A check of names only: on Windows a component can change
// right after it was checked, so whoever acts inside holds the folders
// (HeldFolderChain).
PathWalk FindLinkOnPath(const wchar_t* path);
PathWalk FindLinkOnPath(const char* path);

// CreateFileW on path itself, with FILE_FLAG_OPEN_REPARSE_POINT added to
// flags: when path's last component is a link, the link is opened, never its
// target (on Windows; Wine opens a host link's target), so GetHandleKind
// tells. Links above the last component are followed: hold those folders
// first (HeldFolderChain). Add FILE_FLAG_BACKUP_SEMANTICS for a folder.
// Invalid on failure, GetLastError telling why.
UniqueHandle OpenItself(const wchar_t* path, DWORD access, DWORD share, DWORD creation, DWORD flags);
UniqueHandle OpenItself(const char* path, DWORD access, DWORD share, DWORD creation, DWORD flags);

// Deletes what handle (opened with DELETE access) is on, through the handle:
// what goes is what was checked, whatever its name leads to by now.
bool DeleteByHandle(HANDLE handle);

// Opens the existing folder at path itself to hold it: for listing and
// attributes, sharing read and write but not delete, so that while the
// handle is open nobody can rename, delete or replace the folder (Windows
// and Wine). Folder when the handle is a folder, on path itself below base
// (GetHandleKind; path's drive root when none is given), and its attributes
// by name are a folder's too; held then owns the handle. Otherwise held is
// empty and the result says what path is (Missing, File, Link or Failed).
EntryKind HoldFolder(const wchar_t* path, UniqueHandle& held);
EntryKind HoldFolder(const wchar_t* path, UniqueHandle& held, const FinalPathBase& below);
// HoldFolder without the check of the final path, which is taken as it is
// into base: the caller vouches for the way to path.
EntryKind HoldBaseFolder(const wchar_t* path, UniqueHandle& held, FinalPathBase& base);

// Every folder of a path held open (HoldFolder), from the top down, until
// the chain is released or destroyed: none of them can be renamed, deleted
// or replaced by a link meanwhile, so names below the last one lead where
// they were checked to lead. Each folder is checked by name and by handle
// (its attributes, which show a link on Windows, and its final path, which
// shows one under Wine too) before the next one is opened below it.
//
// A chain kept from one path to the next keeps the folders the two share:
// a Hold keeps those of the folders held that begin the new path's way,
// spelled exactly as before (and, from a base, below the same base), and
// neither opens nor checks them again; held, none of them can have changed.
// The rest is released before the new way is held. So a caller acting on
// many files, in the order they lie in their folders, holds each folder once.
// What lies below the last folder (a file opened there, a folder a user
// could make a link of while it is empty) is the caller's to check, by its
// own handle's final path (GetHandleKind with Base()).
// Not copyable; one thread.
class HeldFolderChain
{
public:
  HeldFolderChain() = default;
  HeldFolderChain(const HeldFolderChain&) = delete;
  HeldFolderChain& operator=(const HeldFolderChain&) = delete;

  // Holds each folder of folder from the drive's first folder down to its
  // last part. End: all held. Otherwise the walk stopped at _component (not
  // held), and the folders above it stay held: after Missing a caller may
  // create that folder and hold again.
  PathWalk Hold(const wchar_t* folder);
  PathWalk Hold(const char* folder);
  // The same from a base folder down: base (an absolute path) is component
  // 0, then each part of relative (plain parts as IsSafeAbsolutePath takes
  // them, '\' or '/' between them; empty: base alone) is components 1 and
  // on. The folders above base are neither checked nor held, and base's own
  // final path is taken as it is (HoldBaseFolder): the names stay where they
  // lead only while the caller holds base's own chain as well.
  // Refused when base + '\' + relative is no path IsSafeAbsolutePath takes.
  PathWalk Hold(const wchar_t* base, const wchar_t* relative);
  PathWalk Hold(const char* base, const char* relative);

  // The same below a base the caller holds and has taken (FinalPathBase):
  // folder's parts from part baseParts + 1 on (its first baseParts parts
  // name base, as the caller spelled it) are components 1 and on, each held
  // and checked below base; base itself is neither opened nor checked. Kept
  // from one call to the next as the forms above are, while base is the
  // same. Refused when folder is no path IsSafeAbsolutePath takes or has
  // fewer than baseParts parts; with none below base nothing is held (End).
  PathWalk HoldBelow(const FinalPathBase& base, const wchar_t* folder, int baseParts);

  // How the disk spells name (one part) inside the held folder above, whose
  // way is aboveWay; name itself when that is not known.
  using Spelling = std::function<const wchar_t*(HANDLE above, const wchar_t* aboveWay, const wchar_t* name)>;
  // Hold(folder), but each folder below the first one is opened through the
  // handle on the folder above it, by the name spell gives: no look-up walks
  // the names above again. Each is checked as Hold checks it: its handle's
  // kind and final path below the drive, and its attributes by its name,
  // looked up below the final path of the held folder above.
  PathWalk HoldThrough(const wchar_t* folder, const Spelling& spell);

  // Folders held.
  int Size() const { return _held.Size(); }
  // The handle on the last folder held; null when none is.
  HANDLE Last() const { return _held.Size() > 0 ? _held[_held.Size() - 1].Get() : nullptr; }
  // The handle on folder index (0 the top one, below Size()); still owned here.
  HANDLE At(int index) const { return _held[index].Get(); }
  // What the folders held were checked below: the drive's root, or the base
  // folder; null when nothing is held.
  const FinalPathBase* Base() const { return _held.Size() > 0 ? &_base : nullptr; }
  void Release();

private:
  enum class Form
  {
    None,
    Drive, // from the drive down
    Base,  // from a base folder down
    Below, // below a base the caller holds
  };

  // Holds path's prefixes ends[first] and on, numbered from component, each
  // on itself below _base.
  PathWalk HoldFrom(const wchar_t* path, const AutoArray<int>& ends, int first, int component);
  // The start of a walk from the drive down: folder's ends, how many held
  // folders it shares with the way before (the rest released), the drive
  // taken when none; false with stopped set when the walk ends there.
  bool BeginAtDrive(const wchar_t* folder, AutoArray<int>& ends, int& kept, PathWalk& stopped);
  // HoldFrom through the folder held above each one, by spell's names.
  PathWalk HoldFromThrough(const wchar_t* path, const AutoArray<int>& ends, int first, const Spelling& spell);
  // Of the folders held, those that begin the way of path in form (ends
  // its parts' ends, the first folder held at ends[first]): the rest
  // released, their count.
  int Keep(Form form, const wchar_t* path, const AutoArray<int>& ends, int first);
  // Path as the way now held in form, its ends from ends[first].
  bool Remember(Form form, const wchar_t* path, const AutoArray<int>& ends, int first);

  AutoArray<UniqueHandle> _held;
  Form _form = Form::None;
  FinalPathBase _base;
  WidePath _way;           // the path whose folders are held
  AutoArray<int> _wayEnds; // the lengths of its prefixes, _held[i] at _wayEnds[i]
};
