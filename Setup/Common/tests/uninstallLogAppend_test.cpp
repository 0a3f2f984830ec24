// What the patcher appends to an uninstall log.

#include "Setup/Common/uninstallLogAppend.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Kind = UninstallEntryKind;

struct FinalCase
{
  const char* _text;
  Kind _kind;
  const char* _final;
};

void PrintTo(const FinalCase& c, std::ostream* os)
{
  *os << '"' << c._text << '"' << (c._kind == Kind::TemporaryTarget ? " temporary" : "");
}

const FinalCase finalCases[] = {
  {"F:C:\\G\\x.dat.tmp", Kind::TemporaryTarget, "F:C:\\G\\x.dat"},
  {"F:C:\\G\\x.dat.TMP", Kind::TemporaryTarget, "F:C:\\G\\x.dat"},
  {"D:C:\\G\\cache.tmp", Kind::TemporaryTarget, "D:C:\\G\\cache"},
  {"F:x.tmp", Kind::TemporaryTarget, "F:x"},                           // after the letter's "F:"
  {"F:C:\\G\\x.tmpl", Kind::TemporaryTarget, "F:C:\\G\\x.tmpl"},       // another extension
  {"F:C:\\G.tmp\\x", Kind::TemporaryTarget, "F:C:\\G.tmp\\x"},         // a folder's extension
  {"F:C:\\G\\x.dat.tmp", Kind::Plain, "F:C:\\G\\x.dat.tmp"},           // a file that is called so
  {"D:C:\\G\\cache.tmp", Kind::Plain, "D:C:\\G\\cache.tmp"},
};

class FinalEntryTextTable : public testing::TestWithParam<FinalCase>
{
};

TEST_P(FinalEntryTextTable, CutsTmpOnlyFromTemporaryTargets)
{
  const FinalCase& c = GetParam();
  EXPECT_STREQ(FinalEntryText({RString(c._text), c._kind}), c._final);
}

INSTANTIATE_TEST_SUITE_P(Entries, FinalEntryTextTable, testing::ValuesIn(finalCases));

UninstallEntryList Entries(std::vector<UninstallEntry> entries)
{
  UninstallEntryList list;
  for (const UninstallEntry& entry : entries) list.Add(entry);
  return list;
}

UninstallEntry Plain(const char* text)
{
  return {RString(text), Kind::Plain};
}

// The appended text; log null: no log yet.
std::string Plan(const UninstallEntryList& entries, const std::string* log, const char* displayName = "Vosk 2",
                 size_t* keep = nullptr)
{
  UninstallLogAppend append = PlanUninstallLogAppend(entries, log ? log->data() : nullptr, log ? log->size() : 0,
                                                     displayName);
  if (keep) *keep = append.keep;
  EXPECT_EQ(append.skipped.Size(), 0);
  return std::string(append.text.CStr());
}

std::string ReadPlan(const UninstallEntryList& entries, const std::string& log, size_t* keep = nullptr)
{
  return Plan(entries, &log, "Vosk 2", keep);
}

std::string NewLogPlan(const UninstallEntryList& entries, const char* displayName = "Vosk 2")
{
  return Plan(entries, nullptr, displayName);
}

TEST(PlanUninstallLogAppend, AppendsEntriesInOrderWithCrLf)
{
  size_t keep = 0;
  EXPECT_EQ(ReadPlan(Entries({Plain("D:C:\\G\\A"), Plain("F:C:\\G\\A\\x.dat")}), "Vosk 2\r\n", &keep),
            "D:C:\\G\\A\r\nF:C:\\G\\A\\x.dat\r\n");
  EXPECT_EQ(keep, 8u);
}

TEST(PlanUninstallLogAppend, WritesTwoEntriesThatDifferInCaseOnce)
{
  EXPECT_EQ(ReadPlan(Entries({Plain("D:C:\\G\\A"), Plain("d:c:\\g\\a")}), "Vosk 2\r\n"), "D:C:\\G\\A\r\n");
}

TEST(PlanUninstallLogAppend, LeavesOutWhatTheLogHoldsInAnyCase)
{
  const std::string log = "Vosk 2\r\nd:c:\\g\r\nF:C:\\G\\OLD.DAT\n";
  EXPECT_EQ(ReadPlan(Entries({Plain("D:C:\\G"), Plain("F:C:\\G\\old.dat"), Plain("F:C:\\G\\new.dat")}), log),
            "F:C:\\G\\new.dat\r\n");
}

TEST(PlanUninstallLogAppend, WritesNothingWhenTheLogHoldsEveryEntry)
{
  EXPECT_EQ(ReadPlan(Entries({Plain("D:C:\\G")}), "Vosk 2\r\nD:C:\\G\r\n\x1A"), "");
  EXPECT_EQ(ReadPlan(UninstallEntryList(), "Vosk 2\r\n"), "");
}

TEST(PlanUninstallLogAppend, EndsALastLineThatHasNoLineEndFirst)
{
  EXPECT_EQ(ReadPlan(Entries({Plain("F:C:\\G\\x.dat")}), "Vosk 2\r\nD:C:\\G"), "\r\nF:C:\\G\\x.dat\r\n");
  EXPECT_EQ(ReadPlan(Entries({Plain("F:C:\\G\\x.dat")}), "Vosk 2\nD:C:\\G\n"), "F:C:\\G\\x.dat\r\n");
}

TEST(PlanUninstallLogAppend, StartsANewLogWithTheDisplayName)
{
  // A missing log is not checked, so its duplicates stay.
  EXPECT_EQ(NewLogPlan(Entries({Plain("D:C:\\G"), Plain("d:c:\\g")})), "Vosk 2\r\nD:C:\\G\r\nd:c:\\g\r\n");
  // An empty file has no name line either; its mark is kept.
  size_t keep = 9;
  EXPECT_EQ(ReadPlan(Entries({Plain("D:C:\\G")}), "", &keep), "Vosk 2\r\nD:C:\\G\r\n");
  EXPECT_EQ(keep, 0u);
  EXPECT_EQ(ReadPlan(Entries({Plain("D:C:\\G")}), "\xEF\xBB\xBF", &keep), "Vosk 2\r\nD:C:\\G\r\n");
  EXPECT_EQ(keep, 3u);
}

TEST(PlanUninstallLogAppend, CutsALongDisplayNameToTheReadersLimit)
{
  std::string name(300, 'n');
  std::string plan = NewLogPlan(Entries({Plain("D:C:\\G")}), name.c_str());
  std::string expected(255, 'n');
  expected += "\r\nD:C:\\G\r\n";
  EXPECT_EQ(plan, expected);
}

TEST(PlanUninstallLogAppend, ConvertsTheAnsiCodePageToUtf8)
{
  // Code page 1252, the ANSI code page of the POSIX side and of the test prefix.
  EXPECT_EQ(NewLogPlan(Entries({Plain("F:C:\\Spiele\\M\xFCll")}), "Vosk M\xFC"),
            "Vosk M\xC3\xBC\r\nF:C:\\Spiele\\M\xC3\xBCll\r\n");
  // Compared with the log's lines as the reader reads them.
  EXPECT_EQ(ReadPlan(Entries({Plain("F:C:\\Spiele\\M\xFCll")}), "Vosk\r\nF:C:\\Spiele\\M\xC3\xBCll\r\n"), "");
}

TEST(PlanUninstallLogAppend, StripsTmpOnlyFromTemporaryTargets)
{
  UninstallEntryList entries = Entries({{RString("F:C:\\G\\x.dat.tmp"), Kind::TemporaryTarget},
                                        Plain("F:C:\\G\\y.tmp"), Plain("F:C:\\G\\x.dat")});
  // The stripped name is what the log and the later entry are compared with.
  EXPECT_EQ(ReadPlan(entries, "Vosk 2\r\n"), "F:C:\\G\\x.dat\r\nF:C:\\G\\y.tmp\r\n");
}

TEST(PlanUninstallLogAppend, ChecksOnlyTheTextTheReaderSees)
{
  // The mark is not part of the first line.
  EXPECT_EQ(ReadPlan(Entries({Plain("F:C:\\G\\a")}), "\xEF\xBB\xBF" "F:C:\\G\\a\r\n"), "");
  // What follows a 0x1A is never read: the entry is written, and the new log
  // keeps only what comes before, so that the reader gets to it.
  size_t keep = 0;
  EXPECT_EQ(ReadPlan(Entries({Plain("F:C:\\G\\a")}), "Vosk 2\r\n\x1A" "F:C:\\G\\a\r\n", &keep), "F:C:\\G\\a\r\n");
  EXPECT_EQ(keep, 8u);
  EXPECT_EQ(ReadPlan(Entries({Plain("F:C:\\G\\a")}), "Vosk 2\x1A", &keep), "\r\nF:C:\\G\\a\r\n");
  EXPECT_EQ(keep, 6u);
}

TEST(PlanUninstallLogAppend, LeavesOutEmptyEntries)
{
  EXPECT_EQ(ReadPlan(Entries({Plain(""), Plain("D:C:\\G")}), "Vosk 2\r\n"), "D:C:\\G\r\n");
}

// The reader's limits: 1023 bytes and 255 UTF-16 units a line; a line end
// splits a line and a 0x1A ends the text. Code page 1252: 0xFC is one unit
// and two bytes of UTF-8.
struct LineCase
{
  const char* _name;
  std::string _text;
  Kind _kind;
  UninstallLineProblem _problem;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c._name; }

const std::string Folder = "F:C:\\";

const LineCase lineCases[] = {
  {"UnitLimit", Folder + std::string(250, 'x'), Kind::Plain, UninstallLineProblem::None},
  {"PastTheUnitLimit", Folder + std::string(251, 'x'), Kind::Plain, UninstallLineProblem::TooLong},
  {"UnitLimitInTwoByteCharacters", Folder + std::string(250, '\xFC'), Kind::Plain, UninstallLineProblem::None},
  {"PastTheUnitLimitInTwoByteCharacters", Folder + std::string(251, '\xFC'), Kind::Plain,
   UninstallLineProblem::TooLong},
  {"FinalNameWithinTheLimit", Folder + std::string(250, 'x') + ".tmp", Kind::TemporaryTarget,
   UninstallLineProblem::None},
  {"LineFeed", "F:C:\\G\\a\nF:C:\\Windows", Kind::Plain, UninstallLineProblem::LineBreak},
  {"CarriageReturn", "F:C:\\G\\a\r", Kind::Plain, UninstallLineProblem::LineBreak},
  {"EndOfText", "F:C:\\G\\a\x1A" "b", Kind::Plain, UninstallLineProblem::LineBreak},
  {"TooShort", "F:", Kind::Plain, UninstallLineProblem::NotAnEntry},
  {"NoColonSecond", "FF:C:\\G", Kind::Plain, UninstallLineProblem::NotAnEntry},
  {"NothingLeftOfATemporaryName", "F:.tmp", Kind::TemporaryTarget, UninstallLineProblem::NotAnEntry},
};

class UninstallLineOfTable : public testing::TestWithParam<LineCase>
{
};

TEST_P(UninstallLineOfTable, SaysWhatTheReaderWouldSkip)
{
  const LineCase& c = GetParam();
  RString line("unchanged");
  EXPECT_EQ(UninstallLineOf({RString(c._text.c_str()), c._kind}, &line), c._problem);
  if (c._problem != UninstallLineProblem::None)
  {
    EXPECT_STREQ(line, "");
    return;
  }
  RString utf8;
  ASSERT_TRUE(AnsiToUtf8(FinalEntryText({RString(c._text.c_str()), c._kind}), &utf8));
  EXPECT_STREQ(line, utf8);
}

INSTANTIATE_TEST_SUITE_P(Entries, UninstallLineOfTable, testing::ValuesIn(lineCases),
                         [](const testing::TestParamInfo<LineCase>& info) { return info.param._name; });

// Lines the reader would skip are not written; the rest are. Each such
// entry is named once, as the patcher knows it.
TEST(PlanUninstallLogAppend, LeavesOutAndNamesEntriesTheReaderWouldSkip)
{
  std::string longFolder = "D:C:\\" + std::string(251, 'x');
  UninstallEntryList entries =
    Entries({Plain(longFolder.c_str()), Plain("F:C:\\G\\a"), Plain("F:C:\\G\\b\nF:C:\\Windows"),
             Plain(("d:c:\\" + std::string(251, 'X')).c_str()),
             {RString("F:C:\\G\\c\r.tmp"), Kind::TemporaryTarget}, Plain("F:C:\\G\\d")});
  UninstallLogAppend append = PlanUninstallLogAppend(entries, nullptr, 0, "Vosk 2");
  EXPECT_EQ(std::string(append.text), "Vosk 2\r\nF:C:\\G\\a\r\nF:C:\\G\\d\r\n");
  ASSERT_EQ(append.skipped.Size(), 3);
  EXPECT_EQ(std::string(append.skipped[0].text), longFolder);
  EXPECT_EQ(append.skipped[0].problem, UninstallLineProblem::TooLong);
  EXPECT_EQ(std::string(append.skipped[1].text), "F:C:\\G\\b\nF:C:\\Windows");
  EXPECT_EQ(append.skipped[1].problem, UninstallLineProblem::LineBreak);
  EXPECT_EQ(std::string(append.skipped[2].text), "F:C:\\G\\c\r");
  EXPECT_EQ(append.skipped[2].problem, UninstallLineProblem::LineBreak);

  // A log that holds every line the reader can read stays as it is.
  std::string log = "Vosk 2\r\nF:C:\\G\\a\r\n";
  append = PlanUninstallLogAppend(Entries({Plain("F:C:\\G\\a"), Plain(longFolder.c_str())}), log.data(),
                                  log.size(), "Vosk 2");
  EXPECT_STREQ(append.text, "");
  EXPECT_EQ(append.skipped.Size(), 1);
}
} // namespace
