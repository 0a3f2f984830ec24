// The uninstall-log writer on the file system.

#include "KVSPatch/uninstallLogWriter.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winFileSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

namespace
{
UninstallEntryList Entries(std::vector<std::string> texts,
                           UninstallEntryKind kind = UninstallEntryKind::Plain)
{
  UninstallEntryList entries;
  for (const std::string& text : texts) entries.Add(UninstallEntry{RString(text.c_str()), kind});
  return entries;
}

class WriteUninstallLogTest : public testing::Test
{
protected:
  std::string Folder() const { return _dir.Path().string(); }
  std::string Log() const { return _dir.File("UnInstall.log"); }

  TempDir _dir;
};

TEST_F(WriteUninstallLogTest, TheProcessListStartsEmpty)
{
  EXPECT_EQ(UninstallEntries.Size(), 0);
}

TEST_F(WriteUninstallLogTest, StartsANewLogWithTheDisplayName)
{
  WriteUninstallLog(Entries({"D:C:\\G\\A", "F:C:\\G\\A\\x.dat"}), Folder().c_str(), "UnInstall.log", "Vosk 2");
  EXPECT_EQ(ReadFileBytes(Log()), "Vosk 2\r\nD:C:\\G\\A\r\nF:C:\\G\\A\\x.dat\r\n");
}

TEST_F(WriteUninstallLogTest, AppendsOnlyWhatTheLogDoesNotHold)
{
  WriteFileBytes(Log(), "Vosk 2\r\nd:c:\\g\\a\r\n");
  WriteUninstallLog(Entries({"D:C:\\G\\A", "D:C:\\G\\B", "d:c:\\g\\b"}), Folder().c_str(), "UnInstall.log", "Other");
  EXPECT_EQ(ReadFileBytes(Log()), "Vosk 2\r\nd:c:\\g\\a\r\nD:C:\\G\\B\r\n");
}

TEST_F(WriteUninstallLogTest, EndsALastLineWithoutLineEndFirst)
{
  WriteFileBytes(Log(), "Vosk 2\r\nD:C:\\G\\A");
  WriteUninstallLog(Entries({"F:C:\\G\\A\\x.dat"}), Folder().c_str(), "UnInstall.log", "Vosk 2");
  EXPECT_EQ(ReadFileBytes(Log()), "Vosk 2\r\nD:C:\\G\\A\r\nF:C:\\G\\A\\x.dat\r\n");
}

TEST_F(WriteUninstallLogTest, FindsTheLogWithOrWithoutTrailingBackslash)
{
  WriteUninstallLog(Entries({"D:C:\\G\\A"}), (Folder() + "\\").c_str(), "UnInstall.log", "Vosk 2");
  WriteUninstallLog(Entries({"D:C:\\G\\A", "D:C:\\G\\B"}), Folder().c_str(), "UnInstall.log", "Vosk 2");
  EXPECT_EQ(ReadFileBytes(Log()), "Vosk 2\r\nD:C:\\G\\A\r\nD:C:\\G\\B\r\n");
}

TEST_F(WriteUninstallLogTest, WritesTheFinalNamesOfTemporaryTargets)
{
  UninstallEntryList entries = Entries({"F:C:\\G\\x.dat.tmp"}, UninstallEntryKind::TemporaryTarget);
  entries.Add(UninstallEntry{RString("F:C:\\G\\cache.tmp"), UninstallEntryKind::Plain});
  WriteUninstallLog(entries, Folder().c_str(), "UnInstall.log", "Vosk 2");
  EXPECT_EQ(ReadFileBytes(Log()), "Vosk 2\r\nF:C:\\G\\x.dat\r\nF:C:\\G\\cache.tmp\r\n");
}

TEST_F(WriteUninstallLogTest, WritesUtf8)
{
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP();
  WriteFileBytes(Log(), "\xEF\xBB\xBFVosk\r\nF:C:\\Spiele\\M\xC3\xBCll\\a.dat\r\n");
  WriteUninstallLog(Entries({"F:C:\\Spiele\\M\xFCll\\a.dat", "F:C:\\Spiele\\M\xFCll\\b.dat"}), Folder().c_str(),
                    "UnInstall.log", "Vosk");
  EXPECT_EQ(ReadFileBytes(Log()), "\xEF\xBB\xBFVosk\r\nF:C:\\Spiele\\M\xC3\xBCll\\a.dat\r\nF:C:\\Spiele\\M\xC3\xBCll\\b.dat\r\n");
}

TEST_F(WriteUninstallLogTest, CutsTheLogAtAnEndOfFileByte)
{
  WriteFileBytes(Log(), "Vosk 2\r\nD:C:\\G\\A\r\n\x1A" "F:C:\\G\\A\\x.dat\r\n");
  WriteUninstallLog(Entries({"F:C:\\G\\A\\x.dat"}), Folder().c_str(), "UnInstall.log", "Vosk 2");
  EXPECT_EQ(ReadFileBytes(Log()), "Vosk 2\r\nD:C:\\G\\A\r\nF:C:\\G\\A\\x.dat\r\n");
}

TEST_F(WriteUninstallLogTest, TakesTheLogNameRelativeToTheGameFolder)
{
  CreateDirectoryA(_dir.File("KDR").c_str(), nullptr);
  WriteUninstallLog(Entries({"D:C:\\G\\A"}), Folder().c_str(), "KDR\\UnInstall.log", "Vosk 2");
  EXPECT_EQ(ReadFileBytes(_dir.File("KDR\\UnInstall.log")), "Vosk 2\r\nD:C:\\G\\A\r\n");
  // A folder that is missing is not created: nothing is written.
  WriteUninstallLog(Entries({"D:C:\\G\\A"}), Folder().c_str(), "Missing\\UnInstall.log", "Vosk 2");
  EXPECT_FALSE(Exists(_dir.File("Missing")));
}

TEST_F(WriteUninstallLogTest, DoesNothingWithoutEntriesOrFolder)
{
  WriteUninstallLog(UninstallEntryList(), Folder().c_str(), "UnInstall.log", "Vosk 2");
  EXPECT_FALSE(Exists(Log()));
  WriteUninstallLog(Entries({"D:C:\\G\\A"}), "", "UnInstall.log", "Vosk 2");
  EXPECT_FALSE(Exists(Log()));
}

TEST_F(WriteUninstallLogTest, LeavesALockedLogAsItWas)
{
  WriteFileBytes(Log(), "Vosk 2\r\n");
  HANDLE locked = CreateFileA(Log().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  WriteUninstallLog(Entries({"D:C:\\G\\A"}), Folder().c_str(), "UnInstall.log", "Vosk 2");
  CloseHandle(locked);
  EXPECT_EQ(ReadFileBytes(Log()), "Vosk 2\r\n");
}
} // namespace
