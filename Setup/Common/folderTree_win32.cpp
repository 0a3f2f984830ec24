#include "Setup/Common/folderTree.hpp"

#include "Setup/Common/winHandles.hpp"

#include "Es/Strings/rString.hpp"

namespace
{
void MakeWritable(const char* path, DWORD attributes)
{
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesA(path, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
}

// Paths are built without a length limit: a cut path could name something
// else. One that is too long for the system simply fails.
void DeleteContent(const RString& folder)
{
  WIN32_FIND_DATAA found;
  UniqueFindHandle find(FindFirstFileA(folder + "\\*.*", &found));
  if (!find) return;
  do
  {
    RString path = folder + "\\" + found.cFileName;
    switch (ClassifyFolderTreeEntry(found.cFileName, found.dwFileAttributes))
    {
    case FolderTreeStep::Skip:
      break;
    case FolderTreeStep::RemoveFile:
      MakeWritable(path, found.dwFileAttributes);
      DeleteFileA(path);
      break;
    case FolderTreeStep::RemoveTree:
      DeleteContent(path);
      MakeWritable(path, found.dwFileAttributes);
      RemoveDirectoryA(path);
      break;
    // Removing a link takes the link only; its target stays as it is.
    case FolderTreeStep::RemoveFolderLink:
      RemoveDirectoryA(path);
      break;
    case FolderTreeStep::RemoveFileLink:
      DeleteFileA(path);
      break;
    }
  } while (FindNextFileA(find.Get(), &found));
}
} // namespace

void DeleteFolderTree(const char* path, bool removeSelf)
{
  if (!path || !*path) return;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
  {
    if (removeSelf) RemoveDirectoryA(path);
    return;
  }
  DeleteContent(RString(path));
  if (!removeSelf) return;
  MakeWritable(path, attributes);
  RemoveDirectoryA(path);
}
