// The uninstall-log writer on the file system.

#include "KVSPatch/uninstallLogWriter.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winFileSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

namespace
{
// Runs UpdateUninstallLog on real files in a temporary folder and compares the log's bytes
// afterwards. Together the cases fix how entries are merged: the lines already in the log stay,
// entries it lacks are appended, and the display name is written only when the log is new. What
// went wrong comes back in the UninstallLogUpdate: a failed write with the log's path, or the
// entries left out. Entries turns strings into the writer's list, giving all of them the same
// kind.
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
  // The names in the folder besides the log: no temporary stays behind.
  std::vector<std::string> Others() const
  {
    std::vector<std::string> names;
    // The comparison is exact, so a log written under another casing would be listed here as a
    // stray file.
    for (const auto& entry : std::filesystem::directory_iterator(_dir.Path()))
      if (entry.path().filename() != "UnInstall.log") names.push_back(entry.path().filename().string());
    return names;
  }

  TempDir _dir;
};

TEST_F(WriteUninstallLogTest, TheProcessListStartsEmpty)
{
  // Holds only while nothing that ran earlier in this process has added to the global list; the
  // other cases pass lists of their own.
  EXPECT_EQ(UninstallEntries.Size(), 0);
}

TEST_F(WriteUninstallLogTest, StartsANewLogWithTheDisplayName)
{
  UpdateUninstallLog(Entries({"D:C:\\G\\A", "F:C:\\G\\A\\x.dat"}), Folder().c_str(), "UnInstall.log", "Vosk 2");
  EXPECT_EQ(ReadFileBytes(Log()), "Vosk 2\r\nD:C:\\G\\A\r\nF:C:\\G\\A\\x.dat\r\n");
}

TEST_F(WriteUninstallLogTest, AppendsOnlyWhatTheLogDoesNotHold)
{
  WriteFileBytes(Log(), "Vosk 2\r\nd:c:\\g\\a\r\n");
  // Entries are compared without regard to case, both with the log and with each other: the first
  // is already there as d:c:\g\a, and the third repeats the second, whose spelling is the one
  // written. "Other" is not used, as the log already has its first line.
  UpdateUninstallLog(Entries({"D:C:\\G\\A", "D:C:\\G\\B", "d:c:\\g\\b"}), Folder().c_str(), "UnInstall.log", "Other");
  EXPECT_EQ(ReadFileBytes(Log()), "Vosk 2\r\nd:c:\\g\\a\r\nD:C:\\G\\B\r\n");
}

TEST_F(WriteUninstallLogTest, EndsALastLineWithoutLineEndFirst)
{
  WriteFileBytes(Log(), "Vosk 2\r\nD:C:\\G\\A");
  // Appended directly, the entry would join the last line as D:C:\G\AF:C:\G\A\x.dat, and both
  // would be lost.
  UpdateUninstallLog(Entries({"F:C:\\G\\A\\x.dat"}), Folder().c_str(), "UnInstall.log", "Vosk 2");
  EXPECT_EQ(ReadFileBytes(Log()), "Vosk 2\r\nD:C:\\G\\A\r\nF:C:\\G\\A\\x.dat\r\n");
}

TEST_F(WriteUninstallLogTest, FindsTheLogWithOrWithoutTrailingBackslash)
{
  UpdateUninstallLog(Entries({"D:C:\\G\\A"}), (Folder() + "\\").c_str(), "UnInstall.log", "Vosk 2");
  // Only B is new, which shows that this call read the log the first call wrote through the path
  // with the backslash.
  UpdateUninstallLog(Entries({"D:C:\\G\\A", "D:C:\\G\\B"}), Folder().c_str(), "UnInstall.log", "Vosk 2");
  EXPECT_EQ(ReadFileBytes(Log()), "Vosk 2\r\nD:C:\\G\\A\r\nD:C:\\G\\B\r\n");
}

TEST_F(WriteUninstallLogTest, WritesTheFinalNamesOfTemporaryTargets)
{
  // The kind decides, not the name: x.dat.tmp loses its ending as a temporary target, while the
  // plain cache.tmp keeps it.
  UninstallEntryList entries = Entries({"F:C:\\G\\x.dat.tmp"}, UninstallEntryKind::TemporaryTarget);
  entries.Add(UninstallEntry{RString("F:C:\\G\\cache.tmp"), UninstallEntryKind::Plain});
  UpdateUninstallLog(entries, Folder().c_str(), "UnInstall.log", "Vosk 2");
  EXPECT_EQ(ReadFileBytes(Log()), "Vosk 2\r\nF:C:\\G\\x.dat\r\nF:C:\\G\\cache.tmp\r\n");
}

TEST_F(WriteUninstallLogTest, WritesUtf8)
{
  // The byte 0xFC in the entries is the letter ü only in code page 1252; under another one the
  // expected UTF-8 bytes would differ.
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP();
  WriteFileBytes(Log(), "\xEF\xBB\xBFVosk\r\nF:C:\\Spiele\\M\xC3\xBCll\\a.dat\r\n");
  // The a.dat entry matches its line only once 0xFC has become C3 BC, so b.dat alone is added. The
  // byte order mark stays at the start.
  UpdateUninstallLog(Entries({"F:C:\\Spiele\\M\xFCll\\a.dat", "F:C:\\Spiele\\M\xFCll\\b.dat"}), Folder().c_str(),
                    "UnInstall.log", "Vosk");
  EXPECT_EQ(ReadFileBytes(Log()), "\xEF\xBB\xBFVosk\r\nF:C:\\Spiele\\M\xC3\xBCll\\a.dat\r\nF:C:\\Spiele\\M\xC3\xBCll\\b.dat\r\n");
}

TEST_F(WriteUninstallLogTest, CutsTheLogAtAnEndOfFileByte)
{
  // The literal is split because F is a hex digit and would otherwise be read as part of the \x1A
  // escape. The x.dat line after that byte does not count as present, so the entry is written
  // again in its place.
  WriteFileBytes(Log(), "Vosk 2\r\nD:C:\\G\\A\r\n\x1A" "F:C:\\G\\A\\x.dat\r\n");
  UpdateUninstallLog(Entries({"F:C:\\G\\A\\x.dat"}), Folder().c_str(), "UnInstall.log", "Vosk 2");
  EXPECT_EQ(ReadFileBytes(Log()), "Vosk 2\r\nD:C:\\G\\A\r\nF:C:\\G\\A\\x.dat\r\n");
}

TEST_F(WriteUninstallLogTest, TakesTheLogNameRelativeToTheGameFolder)
{
  CreateDirectoryA(_dir.File("KDR").c_str(), nullptr);
  UpdateUninstallLog(Entries({"D:C:\\G\\A"}), Folder().c_str(), "KDR\\UnInstall.log", "Vosk 2");
  EXPECT_EQ(ReadFileBytes(_dir.File("KDR\\UnInstall.log")), "Vosk 2\r\nD:C:\\G\\A\r\n");
  // A folder that is missing is not created: nothing is written, and that fails.
  EXPECT_TRUE(
    UpdateUninstallLog(Entries({"D:C:\\G\\A"}), Folder().c_str(), "Missing\\UnInstall.log", "Vosk 2").failed);
  EXPECT_FALSE(Exists(_dir.File("Missing")));
}

TEST_F(WriteUninstallLogTest, DoesNothingWithoutEntriesOrFolder)
{
  // No entries means no file at all, not a log with just the display name.
  UpdateUninstallLog(UninstallEntryList(), Folder().c_str(), "UnInstall.log", "Vosk 2");
  EXPECT_FALSE(Exists(Log()));
  UpdateUninstallLog(Entries({"D:C:\\G\\A"}), "", "UnInstall.log", "Vosk 2");
  EXPECT_FALSE(Exists(Log()));
}

TEST_F(WriteUninstallLogTest, LeavesALockedLogAsItWas)
{
  WriteFileBytes(Log(), "Vosk 2\r\n");
  // With nothing shared, the writer cannot even open the log to read it.
  HANDLE locked = CreateFileA(Log().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  UninstallLogUpdate update = UpdateUninstallLog(Entries({"D:C:\\G\\A"}), Folder().c_str(), "UnInstall.log", "Vosk 2");
  CloseHandle(locked);
  EXPECT_TRUE(update.failed);
  // The full path comes back, so that the caller can name the log in its message.
  EXPECT_EQ(std::string(update.path), Log());
  EXPECT_EQ(ReadFileBytes(Log()), "Vosk 2\r\n");
}

// The new log replaces the old one only once it is whole: a log that cannot
// be replaced (a reader holds it open, sharing reading and writing but not
// its removal) keeps every byte it had, also those after a 0x1A.
TEST_F(WriteUninstallLogTest, KeepsTheOldLogWholeWhenItCannotBeReplaced)
{
  // The bytes after 0x1A would be dropped from a new log, so finding them here shows that the old
  // file was never cut in place.
  const std::string old = "Vosk 2\r\nD:C:\\G\\A\r\n\x1A" "F:C:\\G\\A\\x.dat\r\n";
  WriteFileBytes(Log(), old);
  HANDLE reader = CreateFileA(Log().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  UninstallLogUpdate update =
    UpdateUninstallLog(Entries({"F:C:\\G\\A\\y.dat"}), Folder().c_str(), "UnInstall.log", "Vosk 2");
  CloseHandle(reader);
  EXPECT_TRUE(update.failed);
  EXPECT_EQ(ReadFileBytes(Log()), old);
  // The log can be read here and only its replacement fails, so this is the case in which a
  // temporary could be left.
  EXPECT_EQ(Others(), std::vector<std::string>{});
}

TEST_F(WriteUninstallLogTest, ReplacesTheLogAndLeavesNoTemporary)
{
  WriteFileBytes(Log(), "Vosk 2\r\nD:C:\\G\\A\r\n");
  UninstallLogUpdate update =
    UpdateUninstallLog(Entries({"F:C:\\G\\A\\y.dat"}), Folder().c_str(), "UnInstall.log", "Vosk 2");
  EXPECT_FALSE(update.failed);
  EXPECT_EQ(ReadFileBytes(Log()), "Vosk 2\r\nD:C:\\G\\A\r\nF:C:\\G\\A\\y.dat\r\n");
  EXPECT_EQ(Others(), std::vector<std::string>{});
}

// Lines the uninstaller would skip are not written, and the caller learns which.
TEST_F(WriteUninstallLogTest, LeavesOutAndNamesLinesTheUninstallerWouldSkip)
{
  std::string tooLong = "F:C:\\" + std::string(251, 'x');
  // Written as it is, the third entry would become two lines, the second of them F:C:\Windows, an
  // entry of its own that nobody added.
  UninstallLogUpdate update = UpdateUninstallLog(Entries({"D:C:\\G", tooLong, "F:C:\\G\\a\nF:C:\\Windows"}),
                                                 Folder().c_str(), "UnInstall.log", "Vosk 2");
  // An entry left out is no failure: the rest of the log is written, and the caller has to look at
  // skipped as well.
  EXPECT_FALSE(update.failed);
  EXPECT_EQ(ReadFileBytes(Log()), "Vosk 2\r\nD:C:\\G\r\n");
  ASSERT_EQ(update.skipped.Size(), 2);
  EXPECT_EQ(std::string(update.skipped[0].text), tooLong);
  EXPECT_EQ(update.skipped[0].problem, UninstallLineProblem::TooLong);
  EXPECT_EQ(std::string(update.skipped[1].text), "F:C:\\G\\a\nF:C:\\Windows");
}
} // namespace
