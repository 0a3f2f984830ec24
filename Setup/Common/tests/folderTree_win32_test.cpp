// Deleting folder trees on the file system.

#include "Setup/Common/folderTree.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

namespace
{
std::wstring Wide(const std::string& text)
{
  return std::wstring(text.begin(), text.end());
}

bool Exists(const std::wstring& path)
{
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Exists(const std::string& path)
{
  return Exists(Wide(path));
}

void MakeFile(const std::wstring& path, bool readOnly = false)
{
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, "data", 4, &written, nullptr);
  CloseHandle(file);
  if (readOnly)
  {
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  }
}

void MakeFile(const std::string& path, bool readOnly = false)
{
  MakeFile(Wide(path), readOnly);
}

void MakeFolder(const std::wstring& path, bool readOnly = false)
{
  ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
  if (readOnly)
  {
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  }
}

void MakeFolder(const std::string& path, bool readOnly = false)
{
  MakeFolder(Wide(path), readOnly);
}

class DeleteFolderTreeTest : public testing::Test
{
protected:
  ~DeleteFolderTreeTest() override
  {
    for (const std::string& link : _fileLinks) RemoveFileLink(link);
    for (const std::string& link : _links) RemoveFolderLink(link);
    ClearReadOnly(_dir.Path().string());
  }

  bool Link(const std::string& path, const std::string& target)
  {
    _links.push_back(path);
    return MakeFolderLink(path, target);
  }

  // tree\a.dat (read-only), tree\sub (read-only)\b.dat (read-only), tree\sub\deeper\c.dat
  std::string MakeTree(const std::string& name = "tree")
  {
    std::string tree = _dir.File(name);
    MakeFolder(tree);
    MakeFile(tree + "\\a.dat", true);
    MakeFolder(tree + "\\sub");
    MakeFolder(tree + "\\sub\\deeper");
    MakeFile(tree + "\\sub\\deeper\\c.dat");
    MakeFile(tree + "\\sub\\b.dat", true);
    SetFileAttributesA((tree + "\\sub").c_str(), FILE_ATTRIBUTE_READONLY);
    return tree;
  }

  // What MakeTree made, bar its folders, is gone.
  static void ExpectTreeFilesGone(const std::string& tree)
  {
    EXPECT_FALSE(Exists(tree + "\\a.dat"));
    EXPECT_FALSE(Exists(tree + "\\sub\\b.dat"));
    EXPECT_FALSE(Exists(tree + "\\sub\\deeper\\c.dat"));
  }

  TempDir _dir;
  std::vector<std::string> _links;
  std::vector<std::string> _fileLinks;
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
  DeleteFolderTree(static_cast<const char*>(nullptr), true);
  DeleteFolderTree(static_cast<const wchar_t*>(nullptr), true);
  DeleteFolderTree("", true);
  DeleteFolderTree(L"", true);
  DeleteFolderTree(_dir.File("missing").c_str(), true);
  EXPECT_TRUE(Exists(_dir.Path().string()));
}

// Listed in the ANSI code page these names read "..\\victim" or "../victim"
// and lead to the folder beside the tree.
TEST_F(DeleteFolderTreeTest, NamesThatReadAsSeparatorsInAnsiStayInsideTheTree)
{
  const wchar_t* const starts[] = {L"..\uFF3C", L"..\u2216", L"..\uFF0F", L"..\u2215", L"\uFF0E\uFF0E\uFF3C"};
  int row = 0;
  for (const wchar_t* start : starts)
  {
    SCOPED_TRACE(testing::Message() << "row " << row);
    std::string victim = "victim" + std::to_string(row);
    std::string tree = _dir.File("tree" + std::to_string(row++));
    MakeFolder(_dir.File(victim));
    MakeFile(_dir.File(victim + "\\keep.dat"));
    MakeFolder(tree);
    std::wstring odd = Wide(tree) + L"\\" + start + Wide(victim);
    MakeFolder(odd);
    MakeFile(odd + L"\\inside.dat");

    DeleteFolderTree(tree.c_str(), true);

    EXPECT_TRUE(Exists(_dir.File(victim + "\\keep.dat")));
    EXPECT_FALSE(Exists(tree));
  }
}

// Names outside the ANSI code page list as '?' there and could not be deleted.
TEST_F(DeleteFolderTreeTest, DeletesNamesOutsideTheAnsiCodePage)
{
  std::string tree = MakeTree();
  std::wstring wideTree = Wide(tree);
  MakeFolder(wideTree + L"\\\u6e38\u620f");
  MakeFile(wideTree + L"\\\u6e38\u620f\\\u5b58\u6863.dat", true);
  MakeFile(wideTree + L"\\\u0160achy.dat");

  DeleteFolderTree(tree.c_str(), true);
  EXPECT_FALSE(Exists(tree));

  std::wstring other = Wide(_dir.File("")) + L"\u6e38\u620f";
  MakeFolder(other);
  MakeFile(other + L"\\x.dat", true);
  DeleteFolderTree(other.c_str(), true);
  EXPECT_FALSE(Exists(other));
}

// Wine deletes a host link's target where Windows deletes the link: a link
// stays in place, and so does the folder it is in.
TEST_F(DeleteFolderTreeTest, LeavesALinkInsideTheTreeAndItsTarget)
{
  std::string full = _dir.File("full");
  MakeFolder(full);
  MakeFile(full + "\\keep.dat");
  std::string empty = _dir.File("empty");
  MakeFolder(empty);
  std::string tree = MakeTree();
  if (!Link(tree + "\\full", full) || !Link(tree + "\\sub\\deeper\\empty", empty))
    GTEST_SKIP() << "no folder link can be made here";

  DeleteFolderTree(tree.c_str(), true);

  EXPECT_TRUE(Exists(full + "\\keep.dat"));
  EXPECT_TRUE(Exists(empty));
  EXPECT_TRUE(Exists(tree + "\\full"));
  EXPECT_TRUE(Exists(tree + "\\sub\\deeper\\empty"));
  ExpectTreeFilesGone(tree);
}

// Under Wine a link to a file shows only on a handle, by its final path, and
// deleting it by its name deletes its target: it stays, with its target.
TEST_F(DeleteFolderTreeTest, LeavesALinkToAFileAndItsTarget)
{
  std::string outside = _dir.File("outside");
  MakeFolder(outside);
  MakeFile(outside + "\\readme.txt", true);
  MakeFile(outside + "\\notes.txt");
  std::string tree = MakeTree();
  _fileLinks = {tree + "\\readme.txt", tree + "\\sub\\deeper\\notes.txt"};
  if (!MakeFileLink(_fileLinks[0], outside + "\\readme.txt") ||
      !MakeFileLink(_fileLinks[1], outside + "\\notes.txt"))
    GTEST_SKIP() << "no link to a file can be made here";

  DeleteFolderTree(tree.c_str(), true);

  EXPECT_TRUE(Exists(outside + "\\readme.txt"));
  EXPECT_TRUE(Exists(outside + "\\notes.txt"));
  EXPECT_EQ(GetFileAttributesA((outside + "\\readme.txt").c_str()) & FILE_ATTRIBUTE_READONLY,
            DWORD(FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(Exists(_fileLinks[0]));
  EXPECT_TRUE(Exists(_fileLinks[1]));
  ExpectTreeFilesGone(tree);
}

// A hard link shares its attributes with the file's other names: a
// read-only one stays as it is, with its folder, and the file outside keeps
// its read-only attribute; one that is not read-only loses only its name
// in the tree.
TEST_F(DeleteFolderTreeTest, LeavesTheFileOutsideAHardLinkAsItWas)
{
  std::string outside = _dir.File("outside");
  MakeFolder(outside);
  MakeFile(outside + "\\readonly.txt", true);
  MakeFile(outside + "\\plain.txt");
  std::string tree = MakeTree();
  ASSERT_TRUE(CreateHardLinkA((tree + "\\sub\\deeper\\readonly.txt").c_str(), (outside + "\\readonly.txt").c_str(),
                              nullptr));
  ASSERT_TRUE(CreateHardLinkA((tree + "\\plain.txt").c_str(), (outside + "\\plain.txt").c_str(), nullptr));

  DeleteFolderTree(tree.c_str(), true);

  EXPECT_EQ(GetFileAttributesA((outside + "\\readonly.txt").c_str()) & FILE_ATTRIBUTE_READONLY,
            DWORD(FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA((outside + "\\plain.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_TRUE(Exists(outside + "\\plain.txt"));
  EXPECT_TRUE(Exists(tree + "\\sub\\deeper\\readonly.txt"));
  EXPECT_FALSE(Exists(tree + "\\plain.txt"));
  ExpectTreeFilesGone(tree);
}

// The way to the tree is the caller's: a link above it leads where it leads.
TEST_F(DeleteFolderTreeTest, DeletesATreeReachedThroughALink)
{
  std::string real = _dir.File("real");
  MakeFolder(real);
  if (!Link(_dir.File("via"), real)) GTEST_SKIP() << "no folder link can be made here";
  MakeTree("real\\tree");
  DeleteFolderTree(_dir.File("via\\tree").c_str(), true);
  EXPECT_FALSE(Exists(real + "\\tree"));
}

TEST_F(DeleteFolderTreeTest, DoesNothingToATreeThatIsALink)
{
  std::string full = _dir.File("full");
  MakeFolder(full);
  MakeFile(full + "\\keep.dat");
  std::string empty = _dir.File("empty");
  MakeFolder(empty);
  std::string fullLink = _dir.File("fullLink");
  std::string emptyLink = _dir.File("emptyLink");
  if (!Link(fullLink, full) || !Link(emptyLink, empty)) GTEST_SKIP() << "no folder link can be made here";

  DeleteFolderTree(fullLink.c_str(), false);
  DeleteFolderTree(fullLink.c_str(), true);
  DeleteFolderTree(Wide(emptyLink).c_str(), true);

  EXPECT_TRUE(Exists(full + "\\keep.dat"));
  EXPECT_TRUE(Exists(empty));
  EXPECT_TRUE(Exists(fullLink));
  EXPECT_TRUE(Exists(emptyLink));
}

} // namespace
