#include "Setup/Common/folderTree.hpp"

#include "Es/Platform/platform.hpp"

#include <cstring>

FolderTreeStep ClassifyFolderTreeEntry(const char* name, uint32_t attributes)
{
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return FolderTreeStep::Skip;
  bool folder = (attributes & Platform::FileAttributeDirectory) != 0;
  if (attributes & Platform::FileAttributeReparsePoint)
    return folder ? FolderTreeStep::RemoveFolderLink : FolderTreeStep::RemoveFileLink;
  return folder ? FolderTreeStep::RemoveTree : FolderTreeStep::RemoveFile;
}
