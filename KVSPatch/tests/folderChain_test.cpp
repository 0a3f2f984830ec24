// Folder chains on the file system: every folder on the way exists
// afterwards and is recorded, and the current folder moves down the chain.

#include "KVSPatch/folderChain.hpp"

#include "KVSPatch/tests/shellTestSupport.hpp"

#include "Es/tests/support/tempDir.hpp"

#include <gtest/gtest.h>

namespace
{
class MakePathLoggedTest : public testing::Test
{
protected:
  MakePathLoggedTest() : _root(_dir.Path().string()), _above(FolderLines(_dir.Path())) {}

  // The "D:" lines of the test folder itself and of the given folders inside it.
  std::vector<std::string> Lines(std::vector<std::string> inside) const
  {
    std::vector<std::string> lines = _above;
    for (const std::string& folder : inside) lines.push_back("D:" + _root + "\\" + folder);
    return lines;
  }

  TempDir _dir;
  CurrentFolder _current;
  std::string _root;
  std::vector<std::string> _above;
  UninstallEntryList _entries;
};

TEST_F(MakePathLoggedTest, CreatesAndRecordsTheFoldersOfAFile)
{
  ASSERT_TRUE(CreateDirectoryA((_root + "\\Games").c_str(), nullptr));
  ASSERT_TRUE(MakePathLogged((_root + "\\Games\\A\\B\\file.dat").c_str(), true, _entries));
  EXPECT_EQ(EntryTexts(_entries), Lines({"Games", "Games\\A", "Games\\A\\B"}));
  EXPECT_TRUE(IsFolder(_root + "\\Games\\A\\B"));
  EXPECT_FALSE(Exists(_root + "\\Games\\A\\B\\file.dat"));
  // The last folder that could be entered: A and B were created, not entered.
  EXPECT_EQ(CurrentFolderText(), _root + "\\Games");
  for (int i = 0; i < _entries.Size(); i++) EXPECT_EQ(_entries[i].kind, UninstallEntryKind::Plain);
}

TEST_F(MakePathLoggedTest, RecordsExistingFoldersAlike)
{
  std::string file = _root + "\\Games\\A\\B\\file.dat";
  ASSERT_TRUE(MakePathLogged(file.c_str(), true, _entries));
  UninstallEntryList again;
  ASSERT_TRUE(MakePathLogged(file.c_str(), true, again));
  EXPECT_EQ(EntryTexts(again), EntryTexts(_entries));
  EXPECT_EQ(EntryTexts(again), Lines({"Games", "Games\\A", "Games\\A\\B"}));
  EXPECT_EQ(CurrentFolderText(), _root + "\\Games\\A\\B");
}

TEST_F(MakePathLoggedTest, AFolderPathRecordsItsLastComponentToo)
{
  std::string folder = _root + "\\Games\\A\\B";
  ASSERT_TRUE(MakePathLogged(folder.c_str(), false, _entries));
  EXPECT_EQ(EntryTexts(_entries), Lines({"Games", "Games\\A", "Games\\A\\B"}));
  EXPECT_TRUE(IsFolder(folder));

  UninstallEntryList existing;
  ASSERT_TRUE(MakePathLogged((folder + "\\").c_str(), false, existing));
  EXPECT_EQ(EntryTexts(existing), EntryTexts(_entries));
  EXPECT_EQ(CurrentFolderText(), folder);
}

TEST_F(MakePathLoggedTest, ResolvesARelativePathInTheCurrentFolder)
{
  ASSERT_TRUE(SetCurrentDirectoryA(_root.c_str()));
  ASSERT_TRUE(MakePathLogged("Sub/../Other\\x.dat", true, _entries));
  EXPECT_EQ(EntryTexts(_entries), Lines({"Other"}));
  EXPECT_TRUE(IsFolder(_root + "\\Other"));
  EXPECT_FALSE(Exists(_root + "\\Sub"));
}

TEST_F(MakePathLoggedTest, AFileInTheRootRecordsNoFolder)
{
  // Its folder is the drive itself, which is never the uninstaller's to remove.
  ASSERT_TRUE(MakePathLogged("C:\\file.dat", true, _entries));
  EXPECT_EQ(EntryTexts(_entries), std::vector<std::string>());
}

TEST_F(MakePathLoggedTest, StopsWhereAParentIsMissing)
{
  // A file stands where a folder of the chain should be: nothing can be
  // created below it. Its own name fails to be created for another reason,
  // so it is recorded like a folder.
  std::string blocker = _root + "\\Games";
  HANDLE file = CreateFileA(blocker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_FALSE(MakePathLogged((blocker + "\\A\\B\\file.dat").c_str(), true, _entries));
  EXPECT_EQ(EntryTexts(_entries), Lines({"Games"}));
  EXPECT_FALSE(Exists(blocker + "\\A"));
}

TEST_F(MakePathLoggedTest, RefusesAPathBeyondTheLimit)
{
  std::string folder = _root + "\\" + std::string(260, 'a');
  EXPECT_FALSE(MakePathLogged((folder + "\\file.dat").c_str(), true, _entries));
  EXPECT_EQ(_entries.Size(), 0);
}

TEST_F(MakePathLoggedTest, AppendsToTheProcessListByDefault)
{
  int before = UninstallEntries.Size();
  ASSERT_TRUE(MakePathLogged((_root + "\\Games\\f").c_str(), true));
  ASSERT_EQ(UninstallEntries.Size(), before + int(_above.size()) + 1);
  EXPECT_STREQ(UninstallEntries[UninstallEntries.Size() - 1].text, ("D:" + _root + "\\Games").c_str());
}
} // namespace
