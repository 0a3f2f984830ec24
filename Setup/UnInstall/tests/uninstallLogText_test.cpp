// Reading the log: the application name, the lines in reverse and the order
// of the two passes.

#include "Setup/UnInstall/uninstallLogText.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace
{
std::vector<std::string> Lines(const AutoArray<RString>& lines)
{
  std::vector<std::string> out;
  for (int i = 0; i < lines.Size(); ++i) out.push_back(lines[i].CStr());
  return out;
}

struct TextCase
{
  const char* _name;
  std::string _log;
  bool _hasAppName;
  std::string _appName;
  std::vector<std::string> _lines; // last first
};

void PrintTo(const TextCase& c, std::ostream* os)
{
  *os << c._name;
}

const TextCase textCases[] = {
  {"LineFeeds", "Vosk\nF:a\nD:b\n", true, "Vosk", {"D:b", "F:a"}},
  {"CrLf", "Vosk\r\nF:a\r\nD:b\r\n", true, "Vosk", {"D:b", "F:a"}},
  {"NoFinalLineFeed", "Vosk\nF:a\nD:b", true, "Vosk", {"D:b", "F:a"}},
  {"Utf8Mark", "\xEF\xBB\xBFVosk\nF:a\n", true, "Vosk", {"F:a"}},
  {"Utf16LittleEndianMark", "\xFF\xFEVosk\nF:a\n", true, "Vosk", {"F:a"}},
  {"Utf16BigEndianMark", "\xFE\xFFVosk\nF:a\n", true, "Vosk", {"F:a"}},
  {"MarkAloneIsNoName", "\xEF\xBB\xBF", false, "", {}},
  {"OneLineWithoutLineFeedIsReplayed", "F:C:\\G\\a.dat", false, "", {"F:C:\\G\\a.dat"}},
  {"OnlyTheName", "Vosk\n", true, "Vosk", {}},
  {"EmptyLinesStay", "Vosk\n\nF:a\n\n", true, "Vosk", {"", "F:a", ""}},
  {"EndOfFileByte", "Vosk\nF:a\n\x1A" "F:b\n", true, "Vosk", {"F:a"}},
  {"Empty", "", false, "", {}},
  {"NameOfUtf8", "Vosk \xC5\xA0" "achy\nF:a\n", true, "Vosk \xC5\xA0" "achy", {"F:a"}},
  {"LineWithAZeroByteIsLeftOut", "Vosk\nF:C:\\G\\keep.dat\0.bak\nF:b\n"s, true, "Vosk", {"F:b"}},
};

class ReadLogTable : public testing::TestWithParam<TextCase>
{
};

TEST_P(ReadLogTable, NameAndLinesLastFirst)
{
  const TextCase& c = GetParam();
  UninstallLogContent content = ReadUninstallLogContent(c._log.data(), c._log.size());
  EXPECT_EQ(content.hasAppName, c._hasAppName);
  EXPECT_EQ(std::string(content.appName.CStr()), c._appName);
  EXPECT_EQ(Lines(content.lines), c._lines);
}

INSTANTIATE_TEST_SUITE_P(Logs, ReadLogTable, testing::ValuesIn(textCases),
                         [](const testing::TestParamInfo<TextCase>& info) { return info.param._name; });

TEST(ReadLog, CutsTheNameToWholeCharactersWithinItsLimit)
{
  // 254 bytes, then a two-byte character that would end at byte 256.
  std::string name(254, 'n');
  std::string log = name + "\xC5\xA0tail\nF:a\n";
  UninstallLogContent content = ReadUninstallLogContent(log.data(), log.size());
  EXPECT_EQ(std::string(content.appName.CStr()), name);
}

TEST(ReadLog, LeavesOutALineOverItsLimitRatherThanCutIt)
{
  std::string fits = "F:" + std::string(1021, 'x');
  std::string over = "F:C:\\G\\keep.dat" + std::string(1024, 'x');
  std::string log = "Vosk\n" + fits + "\n" + over + "\nD:b\n";
  UninstallLogContent content = ReadUninstallLogContent(log.data(), log.size());
  EXPECT_EQ(Lines(content.lines), (std::vector<std::string>{"D:b", fits}));
  EXPECT_EQ(content.refusedLines, 1);
}

TEST(ReadLog, CountsTheEntriesItLeavesOut)
{
  // Entries of replayed letters count; lines that are no entry, and letters
  // skipped by design, do not.
  std::string log = "Vosk\nF:C:\\G\\keep.dat\0.bak\n"s + std::string(1100, 'x') + "\nA:" + std::string(1100, 'a') +
                    "\n\0F\0:\0C\0\np:E:"s + std::string(1100, 'e') + "\nD:b\n";
  UninstallLogContent content = ReadUninstallLogContent(log.data(), log.size());
  EXPECT_EQ(Lines(content.lines), (std::vector<std::string>{"D:b"}));
  EXPECT_EQ(content.refusedLines, 2);
}

TEST(ReadLog, NullDataReadsAsAnEmptyLog)
{
  UninstallLogContent content = ReadUninstallLogContent(nullptr, 10);
  EXPECT_FALSE(content.hasAppName);
  EXPECT_EQ(content.lines.Size(), 0);
}

TEST(ReplayOrder, UserFolderLinesFirstThenTheRestEachLastLineFirst)
{
  std::string log = "Vosk\nF:a\nP:A:x\nD:b\np:E:y\n";
  UninstallLogContent content = ReadUninstallLogContent(log.data(), log.size());
  EXPECT_EQ(Lines(ReplayOrder(content.lines)), (std::vector<std::string>{"p:E:y", "P:A:x", "D:b", "F:a"}));
}

TEST(ReplayOrder, KeepsLinesTheDispatcherSkips)
{
  AutoArray<RString> lines;
  lines.Add(RString());
  lines.Add(RString("A:.kdr:Vosk"));
  lines.Add(RString("P"));
  EXPECT_EQ(Lines(ReplayOrder(lines)), (std::vector<std::string>{"P", "", "A:.kdr:Vosk"}));
}
} // namespace
