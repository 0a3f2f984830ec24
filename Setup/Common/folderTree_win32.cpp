#include "Setup/Common/folderTree.hpp"

#include "Setup/Common/pathLinks.hpp"
#include "Setup/Common/widePath.hpp"
#include "Setup/Common/winHandles.hpp"

namespace
{
// Deeper folders are left: the recursion stays within the stack, and a
// Windows path without the "\\?\" form ends long before.
constexpr int MaxDepth = 256;

// The attributes of path right before it is acted on, when it still is a
// file or folder as listed and no link; INVALID_FILE_ATTRIBUTES otherwise.
DWORD AttributesToActOn(const wchar_t* path, bool folder)
{
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return INVALID_FILE_ATTRIBUTES;
  if (((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folder) return INVALID_FILE_ATTRIBUTES;
  return attributes;
}

void MakeWritable(const wchar_t* path, DWORD attributes)
{
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
}

// Through a handle on the file itself, below the tree's root: under Wine a
// link to a file shows only there, and deleting one by its name deletes its
// target.
void RemoveFile(const wchar_t* path, const FinalPathBase& root)
{
  if (AttributesToActOn(path, false) == INVALID_FILE_ATTRIBUTES) return;
  UniqueHandle file = OpenItself(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0);
  if (!file || GetHandleKind(file.Get(), path, &root) != EntryKind::File) return;
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(file.Get(), FileBasicInfo, &basic, sizeof basic)) return;
  BY_HANDLE_FILE_INFORMATION names{};
  if (!GetFileInformationByHandle(file.Get(), &names)) return;
  if (!MayRemoveTreeFile(basic.FileAttributes, names.nNumberOfLinks)) return;
  if (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)
  {
    basic.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(file.Get(), FileBasicInfo, &basic, sizeof basic)) return;
  }
  DeleteByHandle(file.Get());
}

void RemoveTree(const WidePath& folder, int depth, FinalPathBase& root);

// Everything inside folder, which is held meanwhile; false when it is no
// folder that can be held (a link, gone), and nothing was done. The tree's
// own folder (depth 0) is taken as it is into root, and everything below is
// checked below it.
bool DeleteContent(const WidePath& folder, int depth, FinalPathBase& root)
{
  UniqueHandle held;
  EntryKind kind = depth == 0 ? HoldBaseFolder(folder.CStr(), held, root) : HoldFolder(folder.CStr(), held, root);
  if (kind != EntryKind::Folder) return false;
  WidePath pattern;
  if (!pattern.Append(folder.CStr()) || !pattern.Append(L"\\*")) return true;
  WIN32_FIND_DATAW found;
  UniqueFindHandle find(FindFirstFileW(pattern.CStr(), &found));
  if (!find) return true;
  do
  {
    FolderTreeStep step = ClassifyFolderTreeEntry(reinterpret_cast<const WChar16*>(found.cFileName), found.dwFileAttributes);
    if (step != FolderTreeStep::RemoveFile && step != FolderTreeStep::RemoveTree) continue;
    WidePath path;
    if (!path.Append(folder.CStr()) || !path.Append(L"\\") || !path.Append(found.cFileName)) continue;
    if (step == FolderTreeStep::RemoveFile)
      RemoveFile(path.CStr(), root);
    else if (depth < MaxDepth)
      RemoveTree(path, depth + 1, root);
  } while (FindNextFileW(find.Get(), &found));
  return true;
}

// The folder's content, then the folder (its handle is closed by then).
void RemoveTree(const WidePath& folder, int depth, FinalPathBase& root)
{
  if (!DeleteContent(folder, depth, root)) return;
  DWORD attributes = AttributesToActOn(folder.CStr(), true);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  MakeWritable(folder.CStr(), attributes);
  RemoveDirectoryW(folder.CStr());
}
} // namespace

void DeleteFolderTree(const wchar_t* path, bool removeSelf)
{
  if (!path || !*path) return;
  WidePath root;
  if (!root.Append(path)) return;
  // "C:\Data\" lists as "C:\Data"; a drive root keeps its separator.
  while (root.Length() > 1)
  {
    wchar_t last = root.CStr()[root.Length() - 1];
    wchar_t before = root.CStr()[root.Length() - 2];
    if ((last != L'\\' && last != L'/') || before == L':') break;
    root.Cut(root.Length() - 1);
  }
  FinalPathBase base;
  if (removeSelf)
    RemoveTree(root, 0, base);
  else
    DeleteContent(root, 0, base);
}

void DeleteFolderTree(const char* path, bool removeSelf)
{
  if (!path || !*path) return;
  WidePath wide;
  if (wide.AssignAnsi(path)) DeleteFolderTree(wide.CStr(), removeSelf);
}
