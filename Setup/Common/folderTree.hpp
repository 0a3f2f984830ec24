#pragma once
// Deleting a folder tree, shared by the patcher (its working folder) and the
// uninstaller (user data folders). A junction or symbolic link inside the tree
// is removed itself and never entered, so nothing outside the tree is touched.

#include <cstdint>

enum class FolderTreeStep
{
  Skip,         // "." and ".."
  RemoveFile,   // made writable first
  RemoveTree,   // its content first, then the folder
  RemoveFolderLink,
  RemoveFileLink,
};

// What deleting a tree does with one listed name, given its attributes as the
// listing reports them (those of a link itself, not of its target).
FolderTreeStep ClassifyFolderTreeEntry(const char* name, uint32_t attributes);

// Windows builds only. Deletes everything below path, and path itself when
// removeSelf is set; a path that is itself a link is never entered (with
// removeSelf the link goes). Read-only files and folders go too. Null or empty:
// nothing. Failures leave what could not be deleted in place.
void DeleteFolderTree(const char* path, bool removeSelf);
