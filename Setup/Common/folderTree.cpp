/*
 * Decides from names, attributes and link counts alone, without touching the disk.
 */
#include "Setup/Common/folderTree.hpp"

FolderTreeStep ClassifyFolderTreeEntry(const WChar16* name, uint32_t attributes)
{
  if (name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0))) return FolderTreeStep::Skip;
  // Tested before the directory attribute: a junction carries both and would otherwise be entered
  // as a tree.
  if (attributes & Platform::FileAttributeReparsePoint) return FolderTreeStep::LeaveAlone;
  return (attributes & Platform::FileAttributeDirectory) ? FolderTreeStep::RemoveTree : FolderTreeStep::RemoveFile;
}

bool MayRemoveTreeFile(uint32_t attributes, uint32_t links)
{
  return !(attributes & Platform::FileAttributeReadOnly) || links <= 1;
}
