// Deleting folder trees on the file system.

#include "Setup/Common/folderTree.hpp"

#include "Es/tests/support/tempDir.hpp"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace
{
bool Exists(const std::string& path)
{
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void MakeFile(const std::string& path, bool readOnly = false)
{
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  WriteFile(file, "data", 4, &written, nullptr);
  CloseHandle(file);
  if (readOnly)
  {
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  }
}

void MakeFolder(const std::string& path, bool readOnly = false)
{
  ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path;
  if (readOnly)
  {
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  }
}

bool IsWine()
{
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

using UnixName = char*(CDECL*)(const WCHAR*);

// Wine's own function, null elsewhere.
UnixName UnixFileName()
{
  FARPROC function = GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
  return reinterpret_cast<UnixName>(reinterpret_cast<void*>(function));
}

std::string HostPath(const std::string& windowsPath)
{
  std::wstring wide(windowsPath.begin(), windowsPath.end());
  char* name = UnixFileName()(wide.c_str());
  std::string result = name ? name : "";
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// Wine starts host programs too.
bool RunHost(std::string command)
{
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// A folder link at path to target. Wine 8 makes no reparse points of its own
// (CreateSymbolicLinkA answers success and writes nothing), but it lists a
// host symbolic link to a folder as one, so ln makes it there. False when no
// link could be made.
bool MakeFolderLink(const std::string& path, const std::string& target)
{
  if (UnixFileName())
  {
    if (!RunHost("Z:\\bin\\ln -s \"" + HostPath(target) + "\" \"" + HostPath(path) + "\"")) return false;
  }
  else if (!CreateSymbolicLinkA(path.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY))
  {
    return false;
  }
  // A host program's process may end before the program itself.
  DWORD attributes = GetFileAttributesA(path.c_str());
  for (int i = 0; i < 100 && attributes == INVALID_FILE_ATTRIBUTES; i++)
  {
    Sleep(50);
    attributes = GetFileAttributesA(path.c_str());
  }
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Under Wine a link can only go from the host side.
void RemoveFolderLink(const std::string& path)
{
  if (!UnixFileName())
  {
    RemoveDirectoryA(path.c_str());
    return;
  }
  RunHost("Z:\\bin\\rm -f \"" + HostPath(path) + "\"");
  for (int i = 0; i < 100 && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; i++) Sleep(50);
}

// Lets a test folder go in the end whatever a test left read-only.
void ClearReadOnly(const std::string& folder)
{
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do
  {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    std::string path = folder + "\\" + name;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      ClearReadOnly(path);
  } while (FindNextFileA(find, &found));
  FindClose(find);
}

class DeleteFolderTreeTest : public testing::Test
{
protected:
  ~DeleteFolderTreeTest() override
  {
    if (!_link.empty()) RemoveFolderLink(_link);
    ClearReadOnly(_dir.Path().string());
  }

  bool Link(const std::string& path, const std::string& target)
  {
    _link = path;
    return MakeFolderLink(path, target);
  }

  // tree\a.dat (read-only), tree\sub (read-only)\b.dat (read-only), tree\sub\deeper\c.dat
  std::string MakeTree()
  {
    std::string tree = _dir.File("tree");
    MakeFolder(tree);
    MakeFile(tree + "\\a.dat", true);
    MakeFolder(tree + "\\sub");
    MakeFolder(tree + "\\sub\\deeper");
    MakeFile(tree + "\\sub\\deeper\\c.dat");
    MakeFile(tree + "\\sub\\b.dat", true);
    SetFileAttributesA((tree + "\\sub").c_str(), FILE_ATTRIBUTE_READONLY);
    return tree;
  }

  TempDir _dir;
  std::string _link;
};

TEST_F(DeleteFolderTreeTest, RemovesReadOnlyFilesAndFoldersAndTheFolderItself)
{
  std::string tree = MakeTree();
  DeleteFolderTree(tree.c_str(), true);
  EXPECT_FALSE(Exists(tree));
}

TEST_F(DeleteFolderTreeTest, KeepsTheFolderWithoutRemoveSelf)
{
  std::string tree = MakeTree();
  DeleteFolderTree(tree.c_str(), false);
  EXPECT_TRUE(Exists(tree));
  EXPECT_FALSE(Exists(tree + "\\a.dat"));
  EXPECT_FALSE(Exists(tree + "\\sub"));
}

TEST_F(DeleteFolderTreeTest, IgnoresAnEmptyOrMissingPath)
{
  DeleteFolderTree(nullptr, true);
  DeleteFolderTree("", true);
  DeleteFolderTree(_dir.File("missing").c_str(), true);
  EXPECT_TRUE(Exists(_dir.Path().string()));
}

TEST_F(DeleteFolderTreeTest, NeverEntersALinkInsideTheTree)
{
  std::string target = _dir.File("target");
  MakeFolder(target);
  MakeFile(target + "\\keep.dat");
  std::string tree = MakeTree();
  if (!Link(tree + "\\link", target)) GTEST_SKIP() << "no folder link can be made here";

  DeleteFolderTree(tree.c_str(), true);

  EXPECT_TRUE(Exists(target + "\\keep.dat"));
  EXPECT_FALSE(Exists(tree + "\\a.dat"));
  EXPECT_FALSE(Exists(tree + "\\sub"));
  // Wine removes a host link's target rather than the link, and a target that
  // is not empty not at all; Windows removes the link and then the tree.
  if (!IsWine())
  {
    EXPECT_FALSE(Exists(tree));
  }
}

TEST_F(DeleteFolderTreeTest, NeverEntersATreeThatIsALink)
{
  std::string target = _dir.File("target");
  MakeFolder(target);
  MakeFile(target + "\\keep.dat");
  std::string link = _dir.File("link");
  if (!Link(link, target)) GTEST_SKIP() << "no folder link can be made here";

  DeleteFolderTree(link.c_str(), false);
  EXPECT_TRUE(Exists(target + "\\keep.dat"));
  DeleteFolderTree(link.c_str(), true);
  EXPECT_TRUE(Exists(target + "\\keep.dat"));
}
} // namespace
