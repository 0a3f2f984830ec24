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
  int _refused = 0;
  int _damaged = 0;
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
  // What the replay would pass over costs nothing kept.
  {"EmptyLinesAreNotKept", "Vosk\n\nF:a\n\n", true, "Vosk", {"F:a"}},
  {"LinesThatAreNoEntryAreNotKept", "Vosk\nF:a\nnotes\nF:\nA:.kdr:Vosk\nZ:C:\\x\nD:b\n", true, "Vosk", {"D:b", "F:a"}},
  // A mark is read only at the very start; anywhere else its line is one
  // the replay could not carry out.
  {"MarkBeforeALine", "Vosk\nF:a\n\xEF\xBB\xBF" "F:b\n", true, "Vosk", {"F:a"}, 1},
  {"MarkInsideALine", "Vosk\nF:C:\\G\\\xEF\xBB\xBF" "b.txt\nF:a\n", true, "Vosk", {"F:a"}, 1},
  {"Utf16MarkInsideALine", "Vosk\nF:a\n\xFF\xFE" "F\0:\0b\0\n"s, true, "Vosk", {"F:a"}, 1},
  {"SecondMarkAtTheStart", "\xEF\xBB\xBF\xEF\xBB\xBF" "F:a", false, "", {}, 1},
  {"MarkAtTheStartOfALogWithoutName", "\xEF\xBB\xBF" "F:a", false, "", {"F:a"}},
  {"EndOfFileByte", "Vosk\nF:a\n\x1A" "F:b\n", true, "Vosk", {"F:a"}},
  {"Empty", "", false, "", {}},
  {"NameOfUtf8", "Vosk \xC5\xA0" "achy\nF:a\n", true, "Vosk \xC5\xA0" "achy", {"F:a"}},
  {"LineWithAZeroByteIsLeftOut", "Vosk\nF:C:\\G\\keep.dat\0.bak\nF:b\n"s, true, "Vosk", {"F:b"}, 1},
  // A block a crash left zero, then what a later run wrote after it: the
  // entry it hides, or one the zeros took, was not carried out.
  {"ZeroBlockBeforeAnEntry", "Vosk\nF:a\n\0\0\0\0F:C:\\G\\keep.dat\n"s, true, "Vosk", {"F:a"}, 0, 1},
  {"ZeroBlockOnItsOwn", "Vosk\nF:a\n\0\0\0\0\nF:b\n"s, true, "Vosk", {"F:b", "F:a"}, 0, 1},
  {"ZeroBlockBeforeALineSkipped", "Vosk\nF:a\n\0\0A:.kdr:Vosk\n"s, true, "Vosk", {"F:a"}, 0, 1},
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
  EXPECT_EQ(content.refusedLines, c._refused);
  EXPECT_EQ(content.damagedLines, c._damaged);
}

// As a file gives it out: in pieces, here one byte each.
TEST_P(ReadLogTable, ReadsTheSameInPieces)
{
  const TextCase& c = GetParam();
  UninstallLogContentReader reader;
  for (char byte : c._log) reader.Read(&byte, 1);
  UninstallLogContent content;
  reader.Finish(&content);
  EXPECT_EQ(content.hasAppName, c._hasAppName);
  EXPECT_EQ(std::string(content.appName.CStr()), c._appName);
  EXPECT_EQ(Lines(content.lines), c._lines);
  EXPECT_EQ(content.refusedLines, c._refused);
  EXPECT_EQ(content.damagedLines, c._damaged);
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
  EXPECT_EQ(content.damagedLines, 1);
}

TEST(ReadLog, KeepsWhatFollowsTheEntriesNotTheBytes)
{
  // Megabytes of lines the replay passes over, and one entry written
  // thousands of times: two lines are kept.
  std::string piece;
  for (int i = 0; i < 1000; ++i) piece += "\n\r\nA:.kdr:Vosk\nnotes\nF:C:\\G\\a.dat\r\n";
  UninstallLogContentReader reader;
  std::string start = "Vosk\nD:C:\\G\n";
  reader.Read(start.data(), start.size());
  for (int i = 0; i < 100; ++i) reader.Read(piece.data(), piece.size());
  UninstallLogContent content;
  reader.Finish(&content);
  EXPECT_EQ(Lines(content.lines), (std::vector<std::string>{"F:C:\\G\\a.dat", "D:C:\\G"}));
}

// Repeated lines, after the name "Vosk": one of each is kept, at the place
// where the replay acts on it.
struct RepeatCase
{
  const char* _name;
  std::vector<std::string> _log;
  std::vector<std::string> _lines; // last first
};

void PrintTo(const RepeatCase& c, std::ostream* os)
{
  *os << c._name;
}

const RepeatCase repeatCases[] = {
  // Deleted where the log has it last: before the folders that wait for it.
  {"FileWhereLoggedLast", {"F:a", "D:d", "F:a", "F:a"}, {"F:a", "D:d"}},
  {"ValueWhereLoggedLast", {"U:k:v", "D:d", "U:k:v"}, {"U:k:v", "D:d"}},
  {"LibraryOnce", {"G:{g}:C:\\p.dll", "F:a", "G:{g}:C:\\p.dll"}, {"G:{g}:C:\\p.dll", "F:a"}},
  // Removed when empty where the log has it first: after all it holds.
  {"FolderLoggedAgainBeforeMoreFiles", {"D:g", "F:g\\a", "D:g", "F:g\\b"}, {"F:g\\b", "F:g\\a", "D:g"}},
  {"KeyLoggedAgainBeforeItsSubkey", {"U:k", "U:k", "U:k\\s"}, {"U:k\\s", "U:k"}},
  // A value that a later-replayed line replaces: the first written still wins.
  {"UserFolderNameWhereLoggedFirst", {"P:A:x", "P:A:y", "P:A:x"}, {"P:A:y", "P:A:x"}},
  {"MainFolderWhereLoggedFirst", {"P:M:C:\\x", "P:M:C:\\y", "P:M:C:\\x"}, {"P:M:C:\\y", "P:M:C:\\x"}},
  // Entries keep the order in which the replay meets them first.
  {"EntryWhereLoggedLast", {"P:E:a", "P:E:b", "P:E:a"}, {"P:E:a", "P:E:b"}},
  // Byte for byte after the line end: a letter's case or a blank makes
  // another line, a carriage return does not.
  {"LetterCaseMakesAnother", {"F:a", "f:a"}, {"f:a", "F:a"}},
  {"BlankMakesAnother", {"F:a", "F:a "}, {"F:a ", "F:a"}},
  {"CarriageReturnMakesNoOther", {"F:a", "F:a\r"}, {"F:a"}},
};

class RepeatedLines : public testing::TestWithParam<RepeatCase>
{
};

TEST_P(RepeatedLines, KeepsEachOnceWhereTheReplayActsOnIt)
{
  std::string log = "Vosk\n";
  for (const std::string& line : GetParam()._log) log += line + "\n";
  UninstallLogContent content = ReadUninstallLogContent(log.data(), log.size());
  EXPECT_EQ(Lines(content.lines), GetParam()._lines);
}

INSTANTIATE_TEST_SUITE_P(Logs, RepeatedLines, testing::ValuesIn(repeatCases),
                         [](const testing::TestParamInfo<RepeatCase>& info) { return info.param._name; });

struct ActCase
{
  const char* _name;
  std::string _log;
  bool _hasLine;
};

void PrintTo(const ActCase& c, std::ostream* os)
{
  *os << c._name;
}

const ActCase actCases[] = {
  {"OnlyTheName", "Vosk\n", false},
  {"OnlyLinesThatAreSkipped", "Vosk\nA:.kdr:Vosk\nZ:C:\\a\nnotes\n", false},
  {"UserFolderLineWithoutMeaning", "Vosk\nP:X:Vosk\n", false},
  {"Utf16", "\xFF\xFEV\0o\0s\0k\0\r\0\n\0F\0:\0C\0:\0\\\0a\0\r\0\n\0"s, false},
  {"OnlyAZeroBlock", "Vosk\n\0\0\0\0\n"s, false},
  {"AnEntry", "Vosk\nF:C:\\a\n", true},
  // Refused, and so counted: the end says something stayed.
  {"AnUnsafeEntry", "Vosk\nF:a\n", true},
  {"AnEntryOverTheLimit", "Vosk\nF:" + std::string(1100, 'x') + "\n", true},
  {"AMarkedLine", "Vosk\n\xEF\xBB\xBF" "F:C:\\a\n", true},
  {"AUserFolderLine", "Vosk\np:a:Vosk\n", true},
};

class LineToActOn : public testing::TestWithParam<ActCase>
{
};

TEST_P(LineToActOn, IsWhatTheEndCounts)
{
  const ActCase& c = GetParam();
  EXPECT_EQ(HasLineToActOn(ReadUninstallLogContent(c._log.data(), c._log.size())), c._hasLine);
}

INSTANTIATE_TEST_SUITE_P(Logs, LineToActOn, testing::ValuesIn(actCases),
                         [](const testing::TestParamInfo<ActCase>& info) { return info.param._name; });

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
