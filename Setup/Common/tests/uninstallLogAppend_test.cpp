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

std::string Plan(const UninstallEntryList& entries, UninstallLogStatus status, const std::string& log,
                 const char* displayName = "Vosk 2", int64_t* cutAt = nullptr)
{
  UninstallLogAppend append = PlanUninstallLogAppend(entries, status, log.data(), log.size(), displayName);
  if (cutAt) *cutAt = append.cutAt;
  return std::string(append.text.CStr());
}

std::string ReadPlan(const UninstallEntryList& entries, const std::string& log, int64_t* cutAt = nullptr)
{
  return Plan(entries, UninstallLogStatus::Read, log, "Vosk 2", cutAt);
}

TEST(PlanUninstallLogAppend, AppendsEntriesInOrderWithCrLf)
{
  int64_t cutAt = 0;
  EXPECT_EQ(ReadPlan(Entries({Plain("D:C:\\G\\A"), Plain("F:C:\\G\\A\\x.dat")}), "Vosk 2\r\n", &cutAt),
            "D:C:\\G\\A\r\nF:C:\\G\\A\\x.dat\r\n");
  EXPECT_EQ(cutAt, -1);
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
  int64_t cutAt = 0;
  EXPECT_EQ(ReadPlan(Entries({Plain("D:C:\\G")}), "Vosk 2\r\nD:C:\\G\r\n\x1A", &cutAt), "");
  EXPECT_EQ(cutAt, -1);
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
  EXPECT_EQ(Plan(Entries({Plain("D:C:\\G"), Plain("d:c:\\g")}), UninstallLogStatus::Missing, ""),
            "Vosk 2\r\nD:C:\\G\r\nd:c:\\g\r\n");
  // An empty file has no name line either.
  EXPECT_EQ(Plan(Entries({Plain("D:C:\\G")}), UninstallLogStatus::Read, ""), "Vosk 2\r\nD:C:\\G\r\n");
  EXPECT_EQ(Plan(Entries({Plain("D:C:\\G")}), UninstallLogStatus::Read, "\xEF\xBB\xBF"), "Vosk 2\r\nD:C:\\G\r\n");
}

TEST(PlanUninstallLogAppend, CutsALongDisplayNameToTheReadersLimit)
{
  std::string name(300, 'n');
  std::string plan = Plan(Entries({Plain("D:C:\\G")}), UninstallLogStatus::Missing, "", name.c_str());
  std::string expected(255, 'n');
  expected += "\r\nD:C:\\G\r\n";
  EXPECT_EQ(plan, expected);
}

TEST(PlanUninstallLogAppend, WritesEveryEntryToALogItCouldNotRead)
{
  EXPECT_EQ(Plan(Entries({Plain("D:C:\\G"), Plain("d:c:\\g")}), UninstallLogStatus::Unreadable, ""),
            "\r\nD:C:\\G\r\nd:c:\\g\r\n");
}

TEST(PlanUninstallLogAppend, ConvertsTheAnsiCodePageToUtf8)
{
  // Code page 1252, the ANSI code page of the POSIX side and of the test prefix.
  EXPECT_EQ(Plan(Entries({Plain("F:C:\\Spiele\\M\xFCll")}), UninstallLogStatus::Missing, "", "Vosk M\xFC"),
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
  // What follows a 0x1A is never read: the entry is written, and the log cut
  // there so that the reader gets to it.
  int64_t cutAt = -1;
  EXPECT_EQ(ReadPlan(Entries({Plain("F:C:\\G\\a")}), "Vosk 2\r\n\x1A" "F:C:\\G\\a\r\n", &cutAt), "F:C:\\G\\a\r\n");
  EXPECT_EQ(cutAt, 8);
  EXPECT_EQ(ReadPlan(Entries({Plain("F:C:\\G\\a")}), "Vosk 2\x1A", &cutAt), "\r\nF:C:\\G\\a\r\n");
  EXPECT_EQ(cutAt, 6);
}

TEST(PlanUninstallLogAppend, LeavesOutEmptyEntries)
{
  EXPECT_EQ(ReadPlan(Entries({Plain(""), Plain("D:C:\\G")}), "Vosk 2\r\n"), "D:C:\\G\r\n");
}
} // namespace
