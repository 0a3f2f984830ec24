// The uninstall log's format: entry lines, the text a reader takes, lines.

#include "Setup/Common/uninstallLog.hpp"

#include <gtest/gtest.h>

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
} // namespace
