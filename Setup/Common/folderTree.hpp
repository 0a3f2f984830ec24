#pragma once
// Deleting a folder tree, shared by the patcher (its working folder), the
// patch builder (its scratch folder) and the uninstaller (user data folders).
// Names are listed and used in UTF-16 only: the ANSI form of a name can hold
// a '\' or "." the real name has not. Nothing that is a link (a junction or
// symbolic link, to a file or a folder) is entered, deleted or changed: Wine
// deletes a host link's target rather than the link, so a link stays where
// it is, with its target.

#include "Es/Platform/platform.hpp"

#include <cstdint>

enum class FolderTreeStep
{
  Skip,       // "." and ".."
  LeaveAlone, // a link: never entered, removed or changed
  RemoveFile, // made writable first
  RemoveTree, // its content first, then the folder, made writable first
};

// What deleting a tree does with one listed name, given its attributes as the
// listing reports them (those of a link itself, not of its target).
FolderTreeStep ClassifyFolderTreeEntry(const WChar16* name, uint32_t attributes);

// Whether a file found in the tree goes, given its attributes and its number
// of names (links) as a handle on it reports them. Read-only is the file's,
// not the name's: with a name elsewhere too (a hard link) making it writable
// would change that file there, so it stays, and with it its folder. Any
// other file goes: deleting one name leaves the file's other names as they
// are.
bool MayRemoveTreeFile(uint32_t attributes, uint32_t links);

// Windows builds only. Deletes everything below path, and path itself when
// removeSelf is set. Null, empty, missing, not a folder, or a link: nothing
// is done. Read-only files and folders are made writable and go; links are
// left in place (their folder then stays too), and so is what lies more than
// 256 folders deep, and a read-only file with another name elsewhere
// (MayRemoveTreeFile); failures leave what could not be deleted.
// Every name is checked by its attributes (FILE_ATTRIBUTE_REPARSE_POINT) as
// listed and again right before it is entered, deleted or made writable.
// Each folder is also opened itself (HoldFolder, pathLinks.hpp) and checked
// by that handle, which stays open without delete sharing while the folder's
// content goes, so that the folder cannot be renamed or replaced meanwhile;
// each file is opened itself, checked by that handle, and made writable and
// deleted through it. A handle counts as on the name only when its final
// path is path's own final path followed by the names below it. Windows sees
// a link by its attributes and on its handle; Wine 8 a link to a folder by
// its attributes, and a link to a file by the final path only. The folders
// above path, and path's own final path, are the caller's to vouch for
// (HeldFolderChain).
void DeleteFolderTree(const wchar_t* path, bool removeSelf);
// The same for a path in the ANSI code page (converted to UTF-16 exactly).
void DeleteFolderTree(const char* path, bool removeSelf);
