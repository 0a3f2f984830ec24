// The uninstall log's format: entry lines, the text a reader takes, lines.

#include "Setup/Common/uninstallLog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct LineCase
{
  const char* _line;
  bool _entry;
  char _letter;
  const char* _argument;
};

void PrintTo(const LineCase& c, std::ostream* os)
{
  *os << '"' << c._line << '"';
}

const LineCase lineCases[] = {
  {"F:C:\\G\\game.exe", true, 'F', "C:\\G\\game.exe"},
  {"f:C:\\G\\game.exe", true, 'F', "C:\\G\\game.exe"}, // either case
  {"D:C:\\G", true, 'D', "C:\\G"},
  {"A:.kdr:Vosk Demo", true, 'A', ".kdr:Vosk Demo"},
  {"K:Software\\X:Value", true, 'K', "Software\\X:Value"},
  {"p:M:Vosk", true, 'P', "M:Vosk"},
  {"Z:whatever", true, 'Z', "whatever"}, // a letter the reader skips is still an entry
  {"F:x", true, 'F', "x"},               // three characters is enough
  {"F:", false, 0, nullptr},
  {"F", false, 0, nullptr},
  {"", false, 0, nullptr},
  {"FF:C:\\x", false, 0, nullptr},
  {"Vosk 2", false, 0, nullptr},
};

class ParseUninstallLineTable : public testing::TestWithParam<LineCase>
{
};

TEST_P(ParseUninstallLineTable, TakesALetterAColonAndAnArgument)
{
  const LineCase& c = GetParam();
  UninstallLine entry{};
  ASSERT_EQ(ParseUninstallLine(c._line, strlen(c._line), &entry), c._entry);
  if (!c._entry) return;
  EXPECT_EQ(entry.letter, c._letter);
  EXPECT_EQ(std::string(entry.argument, entry.argumentLength), c._argument);
  EXPECT_EQ(entry.argument, c._line + 2); // in place
}

INSTANTIATE_TEST_SUITE_P(Lines, ParseUninstallLineTable, testing::ValuesIn(lineCases));

TEST(ParseUninstallLine, KnowsTheLettersOfTheFormat)
{
  UninstallLine entry{};
  ASSERT_TRUE(ParseUninstallLine("a:.kdr:Vosk", 11, &entry));
  EXPECT_TRUE(IsLetter(entry, UninstallLetter::Association));
  EXPECT_FALSE(IsLetter(entry, UninstallLetter::File));
}

struct TextCase
{
  const char* _name;
  std::string _bytes;
  size_t _begin;
  size_t _end;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
  *os << c._name;
}

const TextCase textCases[] = {
  {"Plain", "Vosk\nF:x\n", 0, 9},
  {"Utf8Mark", "\xEF\xBB\xBFVosk\n", 3, 8},
  {"Utf16LittleEndianMark", "\xFF\xFEVosk", 2, 6},
  {"Utf16BigEndianMark", "\xFE\xFFVosk", 2, 6},
  {"MarkOnlyAtTheStart", "Vosk\xEF\xBB\xBF", 0, 7},
  {"ShortMarkIsText", "\xEF\xBB", 0, 2},
  {"EndOfFileByte", "Vosk\r\nF:x\r\n\x1A", 0, 11},
  {"EndOfFileByteInTheMiddle", "Vosk\n\x1A" "F:y\n", 0, 5},
  {"EndOfFileByteRightAfterTheMark", "\xEF\xBB\xBF\x1A" "F:y\n", 3, 3},
  {"Empty", "", 0, 0},
};

class FindUninstallLogTextTable : public testing::TestWithParam<TextCase>
{
};

TEST_P(FindUninstallLogTextTable, SkipsTheMarkAndStopsAtTheEndOfFileByte)
{
  const TextCase& c = GetParam();
  UninstallLogText text = FindUninstallLogText(c._bytes.data(), c._bytes.size());
  EXPECT_EQ(text.begin, c._begin);
  EXPECT_EQ(text.end, c._end);
}

INSTANTIATE_TEST_SUITE_P(Logs, FindUninstallLogTextTable, testing::ValuesIn(textCases));

std::vector<std::string> Lines(const std::string& bytes)
{
  std::vector<std::string> lines;
  size_t position = 0;
  const char* line;
  size_t length;
  while (NextUninstallLogLine(bytes.data(), bytes.size(), &position, &line, &length))
    lines.emplace_back(line, length);
  return lines;
}

TEST(NextUninstallLogLine, EndsLinesAtLineFeedsWithOrWithoutCarriageReturns)
{
  using V = std::vector<std::string>;
  EXPECT_EQ(Lines("Vosk\r\nF:a\nF:b"), (V{"Vosk", "F:a", "F:b"}));
  EXPECT_EQ(Lines("Vosk\r\n"), (V{"Vosk"}));
  EXPECT_EQ(Lines("\n\r\n"), (V{"", ""}));
  EXPECT_EQ(Lines("F:a\r\r\n"), (V{"F:a"}));
  EXPECT_EQ(Lines(""), V{});
}

// The piecewise reader's lines: in full where they fit its limit, else their
// length; "first" and "ended" as marks.
std::vector<std::string> PieceLines(const std::string& bytes, size_t piece)
{
  std::vector<std::string> lines;
  UninstallLogReader reader;
  UninstallLogLine line;
  auto take = [&lines, &line] {
    std::string text = line.length <= uint64_t(UninstallLineMaxBytes) ? std::string(line.bytes, line.kept)
                                                                        : "long " + std::to_string(line.length);
    if (line.first) text = "first " + text;
    if (!line.ended) text += " unended";
    if (line.holdsMark) text += " marked";
    lines.push_back(text);
  };
  for (size_t at = 0; at < bytes.size(); at += piece)
  {
    const char* data = bytes.data() + at;
    size_t size = std::min(piece, bytes.size() - at);
    while (reader.Next(&data, &size, &line)) take();
    EXPECT_EQ(size, 0u);
  }
  if (reader.Last(&line)) take();
  return lines;
}

// The same from the whole text.
std::vector<std::string> WholeLines(const std::string& bytes)
{
  std::vector<std::string> lines;
  UninstallLogText text = FindUninstallLogText(bytes.data(), bytes.size());
  size_t position = text.begin;
  const char* line;
  size_t length;
  while (NextUninstallLogLine(bytes.data(), text.end, &position, &line, &length))
  {
    std::string kept = length <= size_t(UninstallLineMaxBytes) ? std::string(line, length)
                                                               : "long " + std::to_string(length);
    if (lines.empty()) kept = "first " + kept;
    if (position > text.end || bytes[position - 1] != '\n') kept += " unended";
    lines.push_back(kept);
  }
  return lines;
}

const std::string pieceCases[] = {
  "Vosk\r\nF:a\nF:b",
  "\xEF\xBB\xBFVosk\r\nF:a\r\r\n",
  "\xFF\xFEVosk\nF:a\n",
  "\xFE\xFF\r\n",
  "\xEF\xBB",
  "\xEF\xBB\xBF",
  "\xEF\xBB\xBF\r",
  "\xEF\xBB\xBF\x1A" "F:y\n",
  "Vosk\n\x1A" "F:y\n",
  "Vosk\nF:a\x1A\nF:b\n",
  "Vosk\rF:a\rD:b\r",
  "\n\r\n\n",
  "Vosk\nF:" + std::string(1021, 'x') + "\r\nF:" + std::string(1022, 'y') + "\nF:" + std::string(5000, 'z'),
  "\xEF\xBB\xBF" + std::string(1023, 'n') + "\r\r\n" + std::string(1021, 'x') + std::string(40, '\r'),
  "",
};

TEST(UninstallLogReader, GivesTheLinesOfTheWholeTextHoweverItsBytesCome)
{
  for (const std::string& bytes : pieceCases)
  {
    SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 40)));
    std::vector<std::string> whole = WholeLines(bytes);
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(1000), bytes.size() + 1})
      EXPECT_EQ(PieceLines(bytes, piece), whole) << "pieces of " << piece;
  }
}

TEST(UninstallLogReader, TellsALineThatHoldsAMarkAnywhereButAtTheVeryStart)
{
  using V = std::vector<std::string>;
  for (size_t piece : {size_t(1), size_t(2), size_t(64)})
  {
    EXPECT_EQ(PieceLines("\xEF\xBB\xBFVosk\nF:a\n", piece), (V{"first Vosk", "F:a"}));
    EXPECT_EQ(PieceLines("\xFF\xFE\xFFVosk\n", piece), (V{"first \xFFVosk"}));
    EXPECT_EQ(PieceLines("\xEF\xBB\xBF\xEF\xBB\xBFVosk\n", piece), (V{"first \xEF\xBB\xBFVosk marked"}));
    EXPECT_EQ(PieceLines("Vosk\n\xEF\xBB\xBF" "F:b\nF:c\n", piece), (V{"first Vosk", "\xEF\xBB\xBF" "F:b marked", "F:c"}));
    EXPECT_EQ(PieceLines("Vosk\nF:b\xFE\xFF\n", piece), (V{"first Vosk", "F:b\xFE\xFF marked"}));
    EXPECT_EQ(PieceLines("Vosk\nF:b\xFF\xFE", piece), (V{"first Vosk", "F:b\xFF\xFE unended marked"}));
    // Split by a line end, a mark is none.
    EXPECT_EQ(PieceLines("Vosk\xEF\xBB\n\xBF\n", piece), (V{"first Vosk\xEF\xBB", "\xBF"}));
    // Past the bytes a line keeps, still seen.
    EXPECT_EQ(PieceLines("Vosk\n" + std::string(2000, 'x') + "\xEF\xBB\xBF\n", piece),
              (V{"first Vosk", "long 2003 marked"}));
  }
}

TEST(UninstallLogReader, KeepsNoMoreOfALineThanTheLimitAndOne)
{
  std::string bytes = "Vosk\nF:" + std::string(1 << 20, 'x') + "\n";
  UninstallLogReader reader;
  UninstallLogLine line;
  const char* data = bytes.data();
  size_t size = bytes.size();
  ASSERT_TRUE(reader.Next(&data, &size, &line));
  ASSERT_TRUE(reader.Next(&data, &size, &line));
  EXPECT_EQ(line.length, uint64_t(2 + (1 << 20)));
  EXPECT_EQ(line.kept, size_t(UninstallLineMaxBytes) + 1);
  EXPECT_EQ(std::string(line.bytes, 3), "F:x");
}

TEST(Utf8PrefixLength, CutsNoCharacterInTwo)
{
  const char* text = "ab\xC3\xBC" "c"; // a b u-umlaut c
  EXPECT_EQ(Utf8PrefixLength(text, 5, 255), 5u);
  EXPECT_EQ(Utf8PrefixLength(text, 5, 4), 4u);
  EXPECT_EQ(Utf8PrefixLength(text, 5, 3), 2u); // not into the umlaut
  EXPECT_EQ(Utf8PrefixLength(text, 5, 2), 2u);
  const char* euro = "\xE2\x82\xAC\xE2\x82\xAC";
  EXPECT_EQ(Utf8PrefixLength(euro, 6, 5), 3u);
  EXPECT_EQ(Utf8PrefixLength(euro, 6, 2), 0u);
}
TEST(IsUtf8Text, TakesOnlyWellFormedSequences)
{
  struct
  {
    std::string text;
    bool well;
  } const cases[] = {
    {"", true},
    {"C:\\Hry\\\xC5\xA0" "achy", true},
    {"\xEF\xBF\xBF", true},         // U+FFFF
    {"\xF0\x90\x80\x80", true},     // U+10000
    {"\xF4\x8F\xBF\xBF", true},     // U+10FFFF, the last
    {"caf\xE9", false},              // the ANSI code page's
    {"\xC3", false},                 // cut at the end
    {"\xE2\x82", false},
    {"\xE2\x82" "a", false},
    {"\x80", false},                 // a continuation alone
    {"\xC0\xAF", false},             // over-long forms
    {"\xC1\xBF", false},
    {"\xE0\x80\xAF", false},
    {"\xF0\x80\x80\xAF", false},
    {"\xED\xA0\x80", false},         // a surrogate
    {"\xF4\x90\x80\x80", false},     // past U+10FFFF
    {"\xF5\x80\x80\x80", false},
    {"\xFF\xFE", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUtf8Text(c.text.data(), c.text.size()), c.well) << c.text;
}
} // namespace
