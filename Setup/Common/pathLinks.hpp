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
//   file shows nothing at all.
// So every check below asks the attributes and, where it holds a handle, the
// handle too; under Wine only the attributes find anything.
//
// Paths are absolute local paths as IsSafeAbsolutePath (pathRules.hpp) takes
// them; components count from 1 at the drive's first folder (the root itself
// is not checked). The char forms take the ANSI code page, converted to UTF-16
// exactly; a text that does not convert is refused.

#include "Es/Containers/array.hpp"
#include "Setup/Common/winHandles.hpp"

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
// FILE_READ_ATTRIBUTES. Never Missing.
EntryKind GetHandleKind(HANDLE handle);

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

// Opens the existing folder at path itself to hold it: for listing and
// attributes, sharing read and write but not delete, so that while the
// handle is open nobody can rename, delete or replace the folder (Windows
// and Wine). Folder when the handle is a folder and then its attributes by
// name are too; held then owns the handle. Otherwise held is empty and the
// result says what path is (Missing, File, Link or Failed).
EntryKind HoldFolder(const wchar_t* path, UniqueHandle& held);

// Every folder of a path held open (HoldFolder), from the top down, until
// the chain is released or destroyed: none of them can be renamed, deleted
// or replaced by a link meanwhile, so names below the last one lead where
// they were checked to lead. On Windows each folder is checked by name and
// by handle before the next one is opened below it; under Wine by name only.
// Not copyable; one thread.
class HeldFolderChain
{
public:
  HeldFolderChain() = default;
  HeldFolderChain(const HeldFolderChain&) = delete;
  HeldFolderChain& operator=(const HeldFolderChain&) = delete;

  // Releases what is held, then holds each folder of folder from the drive's
  // first folder down to its last part. End: all held. Otherwise the walk
  // stopped at _component (not held), and the folders above it stay held:
  // after Missing a caller may create that folder and hold again.
  PathWalk Hold(const wchar_t* folder);
  PathWalk Hold(const char* folder);
  // The same from a base folder down: base (an absolute path) is component
  // 0, then each part of relative (plain parts as IsSafeAbsolutePath takes
  // them, '\' or '/' between them; empty: base alone) is components 1 and
  // on. The folders above base are neither checked nor held: the names stay
  // where they lead only while the caller holds base's own chain as well.
  // Refused when base + '\' + relative is no path IsSafeAbsolutePath takes.
  PathWalk Hold(const wchar_t* base, const wchar_t* relative);
  PathWalk Hold(const char* base, const char* relative);

  // Folders held.
  int Size() const { return _held.Size(); }
  void Release() { _held.Clear(); }

private:
  // Holds path's prefixes ends[first] and on, numbered from component.
  PathWalk HoldFrom(const wchar_t* path, const AutoArray<int>& ends, int first, int component);

  AutoArray<UniqueHandle> _held;
};
