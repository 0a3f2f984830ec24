// Deleting folder trees on the file system.

#include "Setup/Common/folderTree.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winTestSupport.hpp"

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
