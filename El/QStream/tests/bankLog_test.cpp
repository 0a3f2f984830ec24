#include "El/QStream/bankLog.hpp"

#include "El/QStream/bankWriter.hpp"
#include "El/QStream/qbstream.hpp"
#include "El/QStream/tests/bankTestFiles.hpp"
#include "Es/tests/support/captureAppFrame.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
// Binary mode keeps line ends as they are on disk, so the expected texts also fix a bare newline.
// A file that can't be opened reads as empty text.
std::string ReadText(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(BankLog, PrefixNamesTheFileAndItsFolders)
{
  InTempFolder folder;
  {
    // The inner block destroys the log before the file is read, so that lines still held in memory
    // have been written.
    QFBankLog log;
    log.Open("maps\\island\\");
    EXPECT_TRUE(log.IsOpen());
    log.LogFile("Data\\Trees.p3d");
    log.LogFile("sky.paa");
    log.LogFile("Data\\Trees.p3d");
    // Names compare exactly.
    log.LogFile("data\\trees.p3d");
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "FilesUsed" / "maps"));
  EXPECT_EQ(ReadText(folder.Path() / "FilesUsed" / "maps" / "island.log"),
            "Data\\Trees.p3d\nsky.paa\ndata\\trees.p3d\n");
}

TEST(BankLog, NoRepeatedLinesAcrossRuns)
{
  InTempFolder folder;
  // The second run must know the names already in the file and add to them: a.txt is skipped,
  // c.txt follows b.txt. Flush comes just before the destructor, which must not write the same
  // lines again.
  for (int run = 0; run < 2; ++run)
  {
    QFBankLog log;
    log.Open("maps\\island\\");
    log.LogFile("a.txt");
    log.LogFile(run == 0 ? "b.txt" : "c.txt");
    log.Flush();
  }
  EXPECT_EQ(ReadText(folder.Path() / "FilesUsed" / "maps" / "island.log"), "a.txt\nb.txt\nc.txt\n");
}

TEST(BankLog, ReopeningMovesToTheNewFile)
{
  InTempFolder folder;
  {
    QFBankLog log;
    log.Open("first\\");
    log.LogFile("one");
    // No flush comes before this, so Open itself has to write the pending line to first.log before
    // it moves on.
    log.Open("second\\");
    log.LogFile("two");
  }
  EXPECT_EQ(ReadText(folder.Path() / "FilesUsed" / "first.log"), "one\n");
  EXPECT_EQ(ReadText(folder.Path() / "FilesUsed" / "second.log"), "two\n");
}

TEST(BankLog, UnopenableFileLeavesTheLogQuiet)
{
  InTempFolder folder;
  // A folder where the log file would be.
  std::filesystem::create_directories(folder.Path() / "FilesUsed" / "busy.log");
  QFBankLog log;
  log.Open("busy\\");
  EXPECT_FALSE(log.IsOpen());
  // Logging and flushing must stay harmless after a failed Open, because callers don't have to ask
  // IsOpen.
  log.LogFile("x");
  log.Flush();
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "FilesUsed" / "busy.log"));
}

TEST(BankLog, BankLogsEveryRequestedNameOnce)
{
  BankSwitches switches;
  InTempFolder folder;
  BankWriter writer;
  writer.AddStored("a.txt", "a", 1);
  // The switch must be on before SetPrefix, which is where the bank creates its log; until then
  // there is no name for the file.
  GLogUsedFiles = true;
  RefPtr<QFBank> bank(new QFBank());
  FileBufferRef buffer = MemoryBuffer(WrittenBank(writer));
  ASSERT_TRUE(bank->OpenOver(buffer.GetRef()));
  EXPECT_EQ(bank->GetLog(), nullptr);
  ASSERT_TRUE(bank->SetPrefix("maps\\island\\"));
  ASSERT_NE(bank->GetLog(), nullptr);
  // The name is logged as it was asked for, A.txt, although the entry is a.txt. A request that
  // finds nothing is logged as well.
  EXPECT_EQ(EntryBytes(*bank, "A.txt"), "a");
  EXPECT_EQ(EntryBytes(*bank, "A.txt"), "a");
  EXPECT_EQ(bank->ReadEntry("missing.txt").GetRef(), nullptr);
  // Releases the only reference, which destroys the bank and its log and so completes the file.
  bank.Free();
  EXPECT_EQ(ReadText(folder.Path() / "FilesUsed" / "maps" / "island.log"), "A.txt\nmissing.txt\n");
}

TEST(BankLog, NoLogWhileTheSwitchIsOff)
{
  BankSwitches switches;
  InTempFolder folder;
  GLogUsedFiles = false;
  QFBank bank;
  ASSERT_TRUE(bank.SetPrefix("maps\\"));
  EXPECT_EQ(bank.GetLog(), nullptr);
  // With the switch off not even the folder is created.
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "FilesUsed"));
}

TEST(CreateFolderPath, EveryFolderButTheLastComponent)
{
  InTempFolder folder;
  // One folder exists beforehand, so the helper has to carry on past it and create the rest.
  std::filesystem::create_directories(folder.Path() / "a");
  CreateFolderPath("a\\b\\c\\file.txt");
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "a" / "b" / "c"));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "a" / "b" / "c" / "file.txt"));
  // The last component counts as a file name even without an extension, so only x is made.
  CreateFolderPath("x\\y");
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "x"));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "x" / "y"));
#ifdef _WIN32
  std::string absolute = (folder.Path() / "d" / "e").string() + "\\f";
  CreateFolderPath(absolute.c_str());
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "d" / "e"));
#endif
}

TEST(QFBankFunctions, DefaultAnswers)
{
  ASSERT_NE(GQFBankFunctions, nullptr);
  EXPECT_TRUE(GQFBankFunctions->QueryAccess(0));
  FileBufferRef buffer = MemoryBuffer("x");
  EXPECT_FALSE(GQFBankFunctions->QueryBufferAccess(0, buffer.GetRef()));
}
} // namespace
