// What the uninstall-log writer tells the user in the progress window.

#include "KVSPatch/resource.hpp"
#include "KVSPatch/tests/patchTestSupport.hpp"
#include "KVSPatch/tests/payloadTestSupport.hpp"
#include "KVSPatch/uninstallLogWriter.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winFileSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using testing::HasSubstr;

namespace
{
// Runs WriteUninstallLog with a progress window and compares the window's log text with the
// message the case expects. Formatted builds that text from the format LoadFormat returns, so a
// message can be reworded here without a change as long as it keeps its %s. Message 61 names an
// entry left out and message 60 a log that could not be written; both go with a finished run,
// while a complete write leaves the window untouched.
std::string Formatted(int id, const std::string& text)
{
  std::string format = LoadFormat(id);
  EXPECT_THAT(format, HasSubstr("%s")) << "message " << id;
  char line[4096];
  snprintf(line, sizeof line, format.c_str(), text.c_str());
  return line;
}

class UninstallLogReport : public ProgressWindowTest
{
protected:
  UninstallEntryList Entries(std::initializer_list<std::string> texts)
  {
    UninstallEntryList entries;
    for (const std::string& text : texts) entries.Add(UninstallEntry{RString(text.c_str())});
    return entries;
  }
  TempDir _dir;
};

TEST_F(UninstallLogReport, NamesEachEntryLeftOutAndFinishesTheRun)
{
  // The prefix has 5 characters, so the entry has 256 and is too long. The third entry is short
  // and is refused for the carriage return inside it.
  std::string tooLong = "F:C:\\" + std::string(251, 'x');
  WriteUninstallLog(Entries({"D:C:\\G", tooLong, "F:C:\\G\\a\rb"}), _dir.Path().string().c_str(), "UnInstall.log",
                    "Vosk 2", _window.GetRef());
  EXPECT_EQ(ReadFileBytes(_dir.File("UnInstall.log")), "Vosk 2\r\nD:C:\\G\r\n");
  EXPECT_EQ(Text(IDC_LOG), Formatted(61, tooLong) + "\r\n" + Formatted(61, "F:C:\\G\\a\rb") + "\r\n");
  EXPECT_TRUE(_window->IsFinished());
}

TEST_F(UninstallLogReport, SaysALogItCouldNotWrite)
{
  std::string log = _dir.File("UnInstall.log");
  WriteFileBytes(log, "Vosk 2\r\n");
  // Share mode 0 denies any other open while this handle lives, so the writer fails; it is closed
  // before the bytes are read back.
  HANDLE locked = CreateFileA(log.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  WriteUninstallLog(Entries({"D:C:\\G"}), _dir.Path().string().c_str(), "UnInstall.log", "Vosk 2", _window.GetRef());
  CloseHandle(locked);
  EXPECT_EQ(ReadFileBytes(log), "Vosk 2\r\n");
  EXPECT_EQ(Text(IDC_LOG), Formatted(60, log) + "\r\n");
  EXPECT_TRUE(_window->IsFinished());
}

TEST_F(UninstallLogReport, SaysNothingWhenAllIsWritten)
{
  WriteUninstallLog(Entries({"D:C:\\G"}), _dir.Path().string().c_str(), "UnInstall.log", "Vosk 2", _window.GetRef());
  EXPECT_EQ(Text(IDC_LOG), "");
  EXPECT_FALSE(_window->IsFinished());
}
} // namespace
