// The rerun record: which record is a patch's, what its lines say, and which
// version-step members it shows done for a file as it is now.

#include "KVSPatch/rerunRecordRules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
constexpr uint32_t Patch = 0x1A2B3C4D;

std::string Start() { return RerunRecordStart(Patch).CStr(); }

RerunRecord Read(const std::string& text)
{
  RerunRecord record;
  EXPECT_TRUE(record.Read(text.data(), text.size(), Patch)) << text;
  return record;
}

TEST(RerunRecordLines, AreWrittenAsTheyAreRead)
{
  EXPECT_EQ(Start(), "KVS rerun record 1A2B3C4D\n");
  EXPECT_STREQ(RerunRecordDoneLine("1.01-1.02\\SOUND FILES\\A.DAT.UPD", 0xABC),
               "= 00000ABC 1.01-1.02\\SOUND FILES\\A.DAT.UPD\n");
  EXPECT_STREQ(RerunRecordRemovedLine("1.02-1.03\\B.DAT.DEL"), "- 1.02-1.03\\B.DAT.DEL\n");
  EXPECT_STREQ(RerunRecordMadeLine("ALL\\DOCS\\X.TXT"), "+ ALL\\DOCS\\X.TXT\n");
}

TEST(RerunRecordLines, StepPrefixesAreTheVersionAndItsDash)
{
  struct
  {
    const char* _member;
    size_t _length;
  } const cases[] = {
    {"1.01-1.02\\A.UPD", 5}, {"10.123-10.124\\A.UPD", 7}, {"1.01\\A.TXT", 0}, {"ALL\\A.TXT", 0},
    {"1.-1.02\\A.UPD", 0},   {".01-1.02\\A.UPD", 0},      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(StepMemberPrefixLength(c._member), c._length) << c._member;
  EXPECT_EQ(StepMemberPrefixLength(nullptr), 0u);
}

// Only a record of this patch counts; any other text is no record at all.
TEST(RerunRecordRead, TakesOnlyARecordOfThePatch)
{
  const std::string line = RerunRecordDoneLine("1.01-1.02\\A.DAT.UPD", 0x11).CStr();
  struct
  {
    const char* _label;
    std::string _text;
    bool _ours;
  } const cases[] = {
    {"this patch's", Start() + line, true},
    {"only its first line", Start(), true},
    {"another patch's", std::string(RerunRecordStart(Patch ^ 1).CStr()) + line, false},
    {"its first line cut", Start().substr(0, 20), false},
    {"its first line without its end", Start().substr(0, Start().size() - 1), false},
    {"empty", "", false},
    {"a line first", line + Start(), false},
  };
  for (const auto& c : cases)
  {
    RerunRecord record;
    EXPECT_EQ(record.Read(c._text.data(), c._text.size(), Patch), c._ours) << c._label;
    EXPECT_EQ(record.ShowsDone("1.01-1.02\\A.DAT.UPD"), c._ours && c._text.size() > Start().size()) << c._label;
  }
}

// Lines that are not whole, or not of the record's forms, say nothing; a run
// goes on writing after the last whole line.
TEST(RerunRecordRead, PassesOverWhatIsNoWholeLine)
{
  const std::string good = RerunRecordDoneLine("1.01-1.02\\GOOD.DAT.UPD", 0x22).CStr();
  const std::string text = Start() + "= 0000001 1.01-1.02\\SHORT.DAT.UPD\n" + "= 0000001G 1.01-1.02\\HEX.DAT.UPD\n" +
                           "=00000011 1.01-1.02\\GLUED.DAT.UPD\n" + "= 00000011 ALL\\NOSTEP.DAT\n" +
                           "* 1.01-1.02\\MARK.DAT.UPD\n" + "= 00000011 1.01-1.02\\..\\OUT.DAT.UPD\n" + good +
                           "= 00000033 1.01-1.02\\CUT.DAT.UPD";
  RerunRecord record = Read(text);
  for (const char* member : {"1.01-1.02\\SHORT.DAT.UPD", "1.01-1.02\\HEX.DAT.UPD", "1.01-1.02\\GLUED.DAT.UPD",
                             "1.01-1.02\\MARK.DAT.UPD", "1.01-1.02\\CUT.DAT.UPD"})
    EXPECT_FALSE(record.ShowsDone(member)) << member;
  EXPECT_TRUE(record.ShowsDone("1.01-1.02\\GOOD.DAT.UPD"));
  EXPECT_TRUE(record.ShowsStepDone("1.01-1.02\\GOOD.DAT.UPD", true, 0x22));
  EXPECT_FALSE(record.ShowsStepDone("1.01-1.02\\CUT.DAT.UPD", true, 0x33));
  EXPECT_EQ(record.WholeLength(), text.rfind('\n') + 1);
}

// A file changed by both steps and one removed by the second: the record of
// a run stopped in the second step after both were done. What a later step
// left shows the earlier steps done too; what an earlier step left shows
// nothing of a later one; a step's other variant is another file.
TEST(RerunRecordShowsStepDone, ByWhatTheMemberOrALaterStepLeft)
{
  RerunRecord record =
    Read(Start() + RerunRecordDoneLine("1.01-1.02\\SOUND FILES\\A.DAT.UPD", 0x102).CStr() +
         RerunRecordDoneLine("1.02-1.03\\Sound Files\\a.dat.upd", 0x103).CStr() +
         RerunRecordDoneLine("1.01-1.02\\B.DAT.UPD", 0xB2).CStr() + RerunRecordRemovedLine("1.02-1.03\\B.DAT.DEL").CStr() +
         RerunRecordDoneLine("1.01-1.02\\C.DAT.UPD.#STEAM", 0xC2).CStr());
  struct
  {
    const char* _label;
    const char* _member;
    bool _exists;
    uint32_t _crc;
    bool _done;
  } const cases[] = {
    {"its own result", "1.01-1.02\\SOUND FILES\\A.DAT.UPD", true, 0x102, true},
    {"a later step's result", "1.01-1.02\\SOUND FILES\\A.DAT.UPD", true, 0x103, true},
    {"a later step's own", "1.02-1.03\\SOUND FILES\\A.DAT.UPD", true, 0x103, true},
    {"an earlier step's result", "1.02-1.03\\SOUND FILES\\A.DAT.UPD", true, 0x102, false},
    {"neither", "1.01-1.02\\SOUND FILES\\A.DAT.UPD", true, 0x101, false},
    {"missing", "1.01-1.02\\SOUND FILES\\A.DAT.UPD", false, 0, false},
    {"removed by a later step", "1.01-1.02\\B.DAT.UPD", false, 0, true},
    {"removed and there again", "1.02-1.03\\B.DAT.DEL", true, 0xB2, false},
    {"its removal", "1.02-1.03\\B.DAT.DEL", false, 0, true},
    {"another variant of the step", "1.01-1.02\\C.DAT.UPD", true, 0xC2, false},
    {"the variant itself", "1.01-1.02\\C.DAT.UPD.#STEAM", true, 0xC2, true},
    {"a file it does not name", "1.01-1.02\\D.DAT.UPD", true, 0x102, false},
    {"no step member", "ALL\\SOUND FILES\\A.DAT", true, 0x102, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(record.ShowsStepDone(c._member, c._exists, c._crc), c._done) << c._label;

  EXPECT_TRUE(record.KnowsFile("1.01-1.02\\sound files\\a.dat.upd"));
  EXPECT_TRUE(record.KnowsFile("1.02-1.03\\SOUND FILES\\A.DAT.UPD"));
  EXPECT_FALSE(record.KnowsFile("1.03-1.04\\SOUND FILES\\A.DAT.UPD"));
  EXPECT_FALSE(record.KnowsFile("1.01-1.02\\D.DAT.UPD"));
  EXPECT_FALSE(record.ShowsDone("1.01-1.02\\C.DAT.UPD"));
}

TEST(RerunRecordShowsMade, TheWholeFilesNamedSo)
{
  RerunRecord record = Read(Start() + RerunRecordMadeLine("ALL\\DOCS\\EXTRA\\NOTES.TXT").CStr() +
                            RerunRecordDoneLine("1.01-1.02\\DOCS\\README.TXT.UPD", 1).CStr());
  EXPECT_TRUE(record.ShowsMade("All\\docs\\extra\\notes.txt"));
  EXPECT_FALSE(record.ShowsMade("ALL\\DOCS\\README.TXT"));
  EXPECT_FALSE(record.ShowsMade("1.01-1.02\\DOCS\\README.TXT.UPD"));
  EXPECT_FALSE(RerunRecord().ShowsMade("ALL\\DOCS\\EXTRA\\NOTES.TXT"));
}
// A record line that its step's checksum list contradicts was written by no
// run (each result is checked against the list first): the list decides.
TEST(RerunRecordDropContradicted, ForgetsWhatTheStepsListHoldsOtherwise)
{
  std::string text = "Data\\A.dat 102 1020\n+Data\\Extra.dat 2\nData\\Gone.dat 7\nData\\Any.dat\n";
  AutoArray<CrcListEntry> entries;
  RString refused;
  ASSERT_TRUE(ReadCrcList(text.data(), text.size(), "", nullptr, nullptr, entries, refused));
  struct
  {
    const char* _label;
    std::string _line;
    bool _kept;
  } const cases[] = {
    {"the list's checksum", RerunRecordDoneLine("1.01-1.02\\DATA\\A.DAT.UPD", 0x102).CStr(), true},
    {"its other checksum", RerunRecordDoneLine("1.01-1.02\\data\\a.dat.upd", 0x1020).CStr(), true},
    {"another checksum", RerunRecordDoneLine("1.01-1.02\\DATA\\A.DAT.UPD", 0x101).CStr(), false},
    {"removed though listed", RerunRecordRemovedLine("1.01-1.02\\DATA\\GONE.DAT.DEL").CStr(), false},
    {"a file listed to warn only", RerunRecordDoneLine("1.01-1.02\\DATA\\EXTRA.DAT.UPD", 0x99).CStr(), true},
    {"a file listed without checksums", RerunRecordDoneLine("1.01-1.02\\DATA\\ANY.DAT.UPD", 0x99).CStr(), true},
    {"a file the list does not name", RerunRecordDoneLine("1.01-1.02\\SOUND FILES\\V.TXT.UPD", 0x99).CStr(), true},
    {"another step", RerunRecordDoneLine("1.02-1.03\\DATA\\A.DAT.UPD", 0x101).CStr(), true},
  };
  for (const auto& c : cases)
  {
    RerunRecord record = Read(Start() + c._line);
    std::string member = c._line.substr(c._line[0] == '=' ? 11 : 2);
    member.pop_back();
    ASSERT_TRUE(record.ShowsDone(member.c_str())) << c._label;
    record.DropContradicted(1, 2, entries);
    EXPECT_EQ(record.ShowsDone(member.c_str()), c._kept) << c._label;
    EXPECT_EQ(record.KnowsFile(member.c_str()), c._kept) << c._label;
  }
}

// Only lines of the members a run's steps hold count: one of a step the
// payload lacks (though its file and version fit), or of a variant it does
// not hold, would make a run pass over a member it has.
TEST(RerunRecordKeepMembers, ForgetsWhatNoMemberOfTheRunsStepsWrote)
{
  AutoArray<RString> members;
  for (const char* member : {"1.01-1.02\\DATA\\A.DAT.UPD", "1.02-1.03\\DATA\\A.DAT.UPD", "1.01-1.02\\DATA\\B.DAT.DEL"})
    members.Add(RString(member));
  const char* first = "1.01-1.02\\DATA\\A.DAT.UPD";
  struct
  {
    const char* _label;
    std::string _line;
    const char* _member; // the run's first member of the line's file, found as the line says
    bool _kept;
  } const cases[] = {
    {"a member of a step", RerunRecordDoneLine("1.02-1.03\\DATA\\A.DAT.UPD", 0x101).CStr(), first, true},
    {"the same in other letters", RerunRecordDoneLine("1.02-1.03\\data\\a.dat.upd", 0x101).CStr(), first, true},
    {"a removal", RerunRecordRemovedLine("1.01-1.02\\DATA\\B.DAT.DEL").CStr(), "1.01-1.02\\DATA\\B.DAT.DEL", true},
    {"a step the payload lacks", RerunRecordDoneLine("1.01-9.99\\DATA\\A.DAT.UPD", 0x101).CStr(), first, false},
    {"a later step it lacks", RerunRecordDoneLine("1.03-1.04\\DATA\\A.DAT.UPD", 0x101).CStr(), first, false},
    {"a variant it lacks", RerunRecordDoneLine("1.02-1.03\\DATA\\A.DAT.UPD.#STEAM", 0x101).CStr(), first, false},
    {"an action it lacks", RerunRecordRemovedLine("1.02-1.03\\DATA\\A.DAT.DEL").CStr(), first, false},
  };
  for (const auto& c : cases)
  {
    RerunRecord record = Read(Start() + c._line);
    std::string member = c._line.substr(c._line[0] == '=' ? 11 : 2);
    member.pop_back();
    bool exists = c._line[0] == '=';
    ASSERT_TRUE(record.ShowsDone(member.c_str())) << c._label;
    ASSERT_TRUE(record.ShowsStepDone(c._member, exists, 0x101)) << c._label;
    record.KeepMembers(members);
    EXPECT_EQ(record.ShowsDone(member.c_str()), c._kept) << c._label;
    EXPECT_EQ(record.ShowsStepDone(c._member, exists, 0x101), c._kept) << c._label;
    EXPECT_EQ(record.KnowsFile(c._member), c._kept) << c._label;
  }
}
} // namespace
