// Distributions: the records of a description, recognition by marker files,
// the chosen one's parents, and the variant of each payload member.

#include "KVSPatch/distributions.hpp"
#include "KVSPatch/tests/portableTestSupport.hpp"

#include "El/ParamFile/paramFile.hpp"
#include "El/QStream/crc32.hpp"
#include "Es/tests/support/captureAppFrame.hpp"
#include "Es/tests/support/tempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
// Converts a brace list of text into the array type the tested functions take. They edit that
// array in place, so a test keeps it in a variable and turns it back with Strings to compare.
AutoArray<RString> Names(const std::vector<std::string>& names)
{
  AutoArray<RString> array;
  for (const std::string& name : names) array.Add(RString(name.c_str()));
  return array;
}

// A description parsed from its text form.
class Description
{
public:
  // Parsing happens here, but its return value is only stored. A test that depends on a good parse
  // checks Result() for 0 itself.
  explicit Description(const std::string& text)
  {
    QIStrStream in(text.data(), text.size());
    _file.SetName(RStringB("version.cfg"));
    _result = _file.ParseStream(in);
  }
  ParamFile& File() { return _file; }
  int Result() const { return _result; }

private:
  ParamFile _file;
  int _result;
};

// Shared by the reading test and the parent table. The records get the indexes Default 0, Steam 1,
// Base 2, Later 3 and Beyond 4; "version" is a value, not a class, and takes no index. Inserting
// or reordering a class shifts the _parent numbers expected below. Later and Beyond name each
// other, but only Beyond gets a parent.
const char* const editions = R"(
class Distributions
{
  class Default { scope = 1; name = "Boxed edition"; parent = ""; };
  class Steam { scope = 1; name = "Online edition"; parent = "default"; };
  version = 3;
  class Base { scope = 0; name = "Never read"; parent = "Steam"; };
  class Later { scope = 2; name = "Later"; parent = "Beyond"; };
  class Beyond { scope = 1; name = "Beyond"; parent = "Later"; };
};
)";

TEST(ReadDistributions, RecordsOfClassesAndCandidatesWithScope)
{
  CaptureAppFrame capture;
  Description description(editions);
  ASSERT_EQ(description.Result(), 0);
  AutoArray<DistributionRecord> records;
  AutoArray<RString> candidates;
  // The expected candidates lack this entry, which shows that the list is emptied before it is
  // filled.
  candidates.Add(RString("stale"));
  ReadDistributions(description.File(), records, candidates);

  // A class with scope 0 still gets a record. It has to, because _parent is an index into this
  // array and Base sits between Steam and Later.
  ASSERT_EQ(records.Size(), 5);
  EXPECT_EQ(Strings(candidates), (std::vector<std::string>{"Default", "Steam", "Later", "Beyond"}));
  EXPECT_STREQ(records[0]._id, "Default");
  EXPECT_STREQ(records[0]._displayName, "Boxed edition");
  EXPECT_EQ(records[0]._parent, -1);
  EXPECT_STREQ(records[1]._id, "Steam");
  EXPECT_EQ(records[1]._parent, 0); // named ignoring case
  EXPECT_STREQ(records[2]._id, "Base");
  EXPECT_EQ(records[2]._scope, 0);
  EXPECT_STREQ(records[2]._displayName, ""); // not a candidate: not read
  EXPECT_EQ(records[2]._parent, 1);
  EXPECT_EQ(records[3]._parent, -1); // a parent declared later is none
  // Later already had its record at index 3 when Beyond was read, so this direction of the pair
  // resolves and the records form no cycle.
  EXPECT_EQ(records[4]._parent, 3);
}

// Without a Distributions class both outputs stay empty and nothing is treated as an error.
TEST(ReadDistributions, MissingClassGivesNothing)
{
  Description description("version = \"1.03\";\n");
  AutoArray<DistributionRecord> records;
  AutoArray<RString> candidates;
  ReadDistributions(description.File(), records, candidates);
  EXPECT_EQ(records.Size(), 0);
  EXPECT_EQ(candidates.Size(), 0);
}

// A member without "scope" reads 0, and the member look-up says so.
TEST(ReadDistributions, MissingScopeIsReportedAndReadsZero)
{
  CaptureAppFrame capture;
  Description description("class Distributions { class Odd { name = \"x\"; parent = \"\"; }; };\n");
  AutoArray<DistributionRecord> records;
  AutoArray<RString> candidates;
  ReadDistributions(description.File(), records, candidates);
  ASSERT_EQ(records.Size(), 1);
  EXPECT_EQ(records[0]._scope, 0);
  EXPECT_EQ(candidates.Size(), 0);
  // The exact wording of the message is left open; it is enough that one captured text mentions
  // the missing member.
  bool reported = false;
  for (const std::string& text : capture.Texts()) reported = reported || text.find("scope") != std::string::npos;
  EXPECT_TRUE(reported);
}

// One row: _list goes in, _expanded is what the same array must hold after the call, and _shown is
// the display name the call returns.
struct ParentCase
{
  const char* _label;
  std::vector<std::string> _list;
  std::vector<std::string> _expanded;
  const char* _shown;
};

// A name already in the list keeps its spelling, as STEAM does, while an added parent takes the
// spelling of its record. Base walks the indexes 2, 1, 0 and stops at -1, giving Base, Steam,
// Default; its shown name is empty because the name of a scope 0 class is not read. A name without
// a record stays in the list alone, and an empty list stays empty.
const ParentCase parentCases[] = {
  {"SteamGetsDefault", {"Steam"}, {"Steam", "Default"}, "Online edition"},
  {"IgnoringCase", {"STEAM"}, {"STEAM", "Default"}, "Online edition"},
  {"NoParent", {"Default"}, {"Default"}, "Boxed edition"},
  {"TwoLevels", {"Base"}, {"Base", "Steam", "Default"}, ""},
  {"UnknownName", {"Forced"}, {"Forced"}, ""},
  {"EmptyList", {}, {}, ""},
};

// GoogleTest finds this overload by argument type and prints the label for a failing row instead
// of the raw bytes of the struct.
void PrintTo(const ParentCase& c, std::ostream* os) { *os << c._label; }

class ParentDistributions : public testing::TestWithParam<ParentCase>
{
};

TEST_P(ParentDistributions, ChosenFirstThenItsParents)
{
  CaptureAppFrame capture;
  Description description(editions);
  AutoArray<DistributionRecord> records;
  AutoArray<RString> candidates;
  ReadDistributions(description.File(), records, candidates);
  AutoArray<RString> list = Names(GetParam()._list);
  RString shown = AddParentDistributions(records, list);
  EXPECT_EQ(Strings(list), GetParam()._expanded);
  EXPECT_STREQ(shown, GetParam()._shown);
}

// The label becomes part of the test name, so labels must be unique within the table and made of
// letters, digits or underscores only.
INSTANTIATE_TEST_SUITE_P(Table, ParentDistributions, testing::ValuesIn(parentCases),
                         [](const testing::TestParamInfo<ParentCase>& info) { return info.param._label; });

// Records made by hand may point anywhere: the walk still ends.
TEST(ParentDistributions, CyclicRecordsEnd)
{
  AutoArray<DistributionRecord> records;
  DistributionRecord a;
  a._id = "A";
  a._parent = 1;
  DistributionRecord b;
  b._id = "B";
  b._parent = 0;
  records.Add(a);
  records.Add(b);
  AutoArray<RString> list = Names({"A"});
  AddParentDistributions(records, list);
  // Two records give three entries: the chosen A and two added parents. One name therefore appears
  // twice, and what counts is that the walk is bounded, not that it filters duplicates.
  EXPECT_EQ(list.Size(), 3);
}

// The marker files of the distributions, in a game folder.
class MarkerFiles : public testing::Test
{
protected:
  // The path ends in a separator, the form in which the tests hand the game folder to
  // RecogniseDistribution.
  std::string Folder() const
  {
    return _dir.Path().string() + std::string(1, std::filesystem::path::preferred_separator);
  }

  // Returns the checksum of the bytes in memory, so a marker can be built to match the file.
  // Binary mode keeps the file identical to those bytes, and the temporary stream closes at the
  // end of its statement, so the file is complete before anyone reads it.
  uint32_t Write(const std::string& name, const std::string& bytes)
  {
    std::ofstream(_dir.File(name), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    CrcCalculator calculator;
    calculator.Reset();
    calculator.Add(bytes.data(), ptrdiff_t(bytes.size()));
    return calculator.Result();
  }

  // The checksum is written as a signed number, so one with the top bit set turns negative:
  // 0xFFFFFFFF becomes -1. The distributions text is pasted between the braces as it is, so the
  // caller supplies the quotes and commas.
  static std::string Marker(const char* label, const std::string& file, uint32_t crc, const char* distributions)
  {
    return std::string("  class ") + label + " { file = \"" + file + "\"; crc = " + std::to_string(int32_t(crc)) +
           "; distributions[] = {" + distributions + "}; };\n";
  }

  // Wraps the markers in their class, runs the recognition on the test's folder and returns the
  // narrowed candidates. The parse is checked with EXPECT because the fatal ASSERT macros work
  // only in functions returning void.
  std::vector<std::string> Recognise(const std::string& markers, std::vector<std::string> candidates)
  {
    Description description("class WhatDistribution\n{\n" + markers + "};\n");
    EXPECT_EQ(description.Result(), 0);
    AutoArray<RString> list = Names(candidates);
    RecogniseDistribution(description.File(), Folder().c_str(), list);
    return Strings(list);
  }

  TempDir _dir;
};

TEST_F(MarkerFiles, MatchingMarkerLeavesItsDistributions)
{
  uint32_t crc = Write("steam_api.dll", "online");
  EXPECT_EQ(Recognise(Marker("M1", "steam_api.dll", crc, "\"Steam\""), {"Default", "Steam"}),
            (std::vector<std::string>{"Steam"}));
}

TEST_F(MarkerFiles, CrcAboveTwoToTheThirtyOneMatches)
{
  // The text is chosen so that its CRC has the top bit set.
  std::string bytes;
  uint32_t crc = 0;
  // Starting from 0 forces a first pass. Each pass overwrites marker.bin, so the file left on disk
  // is the one whose checksum ended the loop. The marker then names "steam" in lower case, and the
  // candidate survives in its own spelling.
  for (int i = 0; !(crc & 0x80000000u); ++i) crc = Write("marker.bin", bytes = "x" + std::to_string(i));
  EXPECT_EQ(Recognise(Marker("M1", "marker.bin", crc, "\"steam\""), {"Default", "Steam"}),
            (std::vector<std::string>{"Steam"}));
}

TEST_F(MarkerFiles, OtherCrcOrMissingFileLeavesTheCandidates)
{
  uint32_t crc = Write("game.exe", "boxed");
  // M1 finds its file but is off by one in the checksum. M2 asks for 0 from a file that does not
  // exist, so a missing file must not pass for an empty one, whose checksum really is 0.
  std::string markers = Marker("M1", "game.exe", crc + 1, "\"Steam\"") + Marker("M2", "absent.dll", 0, "\"Steam\"");
  EXPECT_EQ(Recognise(markers, {"Default", "Steam"}), (std::vector<std::string>{"Default", "Steam"}));
}

// An empty file opens and has the CRC 0.
TEST_F(MarkerFiles, EmptyFileHasCrcZero)
{
  Write("empty.txt", "");
  EXPECT_EQ(Recognise(Marker("M1", "empty.txt", 0, "\"Default\""), {"Default", "Steam"}),
            (std::vector<std::string>{"Default"}));
}

TEST_F(MarkerFiles, MatchesNarrowOneAfterAnother)
{
  uint32_t a = Write("a.dat", "first");
  uint32_t b = Write("b.dat", "second");
  // M1 cuts the four candidates to Default, Steam, Gold, and M2 cuts those to Default, Gold. The
  // result keeps the order and spelling of the candidates, although M2 lists GOLD first.
  std::string markers = Marker("M1", "a.dat", a, "\"Default\", \"Steam\", \"Gold\"") +
                        Marker("M2", "b.dat", b, "\"GOLD\", \"Default\"");
  EXPECT_EQ(Recognise(markers, {"Default", "Steam", "Gold", "Demo"}), (std::vector<std::string>{"Default", "Gold"}));
}

TEST_F(MarkerFiles, MatchThatExcludesAllLeavesNone)
{
  uint32_t a = Write("a.dat", "first");
  uint32_t b = Write("b.dat", "second");
  // Demo is no candidate, so M1 already empties the list. M2 also matches and names Default, but a
  // match may only remove names, never bring one back.
  std::string markers = Marker("M1", "a.dat", a, "\"Demo\"") + Marker("M2", "b.dat", b, "\"Default\"");
  EXPECT_EQ(Recognise(markers, {"Default", "Steam"}), std::vector<std::string>{});
}

TEST_F(MarkerFiles, NoRecognitionWithoutTheClass)
{
  Description description("version = \"1.03\";\n");
  AutoArray<RString> list = Names({"Default", "Steam"});
  RecogniseDistribution(description.File(), Folder().c_str(), list);
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"Default", "Steam"}));
}

// One row: _names is edited into _selected, using the distributions in order of preference and one
// of the two grouping modes.
struct VariantCase
{
  const char* _label;
  std::vector<std::string> _names;
  std::vector<std::string> _distributions;
  int _mode;
  std::vector<std::string> _selected;
};

// The text after ".#" names the distribution of a variant. The first listed distribution that has
// a variant wins, then the plain member; a member with only unlisted variants disappears. With
// VariantsOfSteps the extension is ignored for grouping, so Y.DAT.upd and Y.DAT.new.#STEAM compete
// for one place. Among equals the first stays, as with the two deltas of B.DAT. A chosen variant
// comes out upper-cased, a plain member unchanged.
const VariantCase variantCases[] = {
  {"WholeFileOfTheChosen",
   {"ALL\\X.DAT", "ALL\\X.DAT.#DEFAULT", "ALL\\X.DAT.#STEAM"},
   {"Steam", "Default"},
   VariantsOfWholeFiles,
   {"ALL\\X.DAT.#STEAM"}},
  {"WholeFileOfTheParent",
   {"ALL\\X.DAT", "ALL\\X.DAT.#DEFAULT"},
   {"Steam", "Default"},
   VariantsOfWholeFiles,
   {"ALL\\X.DAT.#DEFAULT"}},
  {"PlainWithoutAList",
   {"ALL\\X.DAT", "ALL\\X.DAT.#DEFAULT", "ALL\\X.DAT.#STEAM"},
   {},
   VariantsOfWholeFiles,
   {"ALL\\X.DAT"}},
  {"OnlyOtherVariantsGo", {"ALL\\Y.DAT.#OTHER", "ALL\\Z.DAT"}, {"Steam"}, VariantsOfWholeFiles, {"ALL\\Z.DAT"}},
  {"TwoRemovedInARow",
   {"ALL\\Y.DAT.#OTHER", "ALL\\W.DAT.#OTHER", "ALL\\Z.DAT"},
   {},
   VariantsOfWholeFiles,
   {"ALL\\Z.DAT"}},
  {"GroupKeepsTheFirstPlace",
   {"ALL\\A.DAT", "ALL\\B.DAT", "ALL\\A.DAT.#STEAM", "ALL\\C.DAT"},
   {"steam"},
   VariantsOfWholeFiles,
   {"ALL\\A.DAT.#STEAM", "ALL\\B.DAT", "ALL\\C.DAT"}},
  // The list's spelling, upper-cased, as resource names are stored.
  {"ChosenNameUpperCased", {"All\\x.dat.#Steam"}, {"sTeAm"}, VariantsOfWholeFiles, {"ALL\\X.DAT.#STEAM"}},
  {"PlainKeepsItsCase", {"All\\x.dat", "ALL\\X.DAT.#OTHER"}, {"Steam"}, VariantsOfWholeFiles, {"All\\x.dat"}},
  {"StepVariantOfTheChosen",
   {"1.01-1.02\\Y.DAT.upd", "1.01-1.02\\Y.DAT.new.#STEAM"},
   {"Steam"},
   VariantsOfSteps,
   {"1.01-1.02\\Y.DAT.NEW.#STEAM"}},
  {"StepPlainWithoutAList",
   {"1.01-1.02\\Y.DAT.upd", "1.01-1.02\\Y.DAT.new.#STEAM"},
   {},
   VariantsOfSteps,
   {"1.01-1.02\\Y.DAT.upd"}},
  // Whole files: another extension is another file.
  {"WholeFilesDoNotGroupByExtension",
   {"ALL\\Y.DAT.upd", "ALL\\Y.DAT.new"},
   {},
   VariantsOfWholeFiles,
   {"ALL\\Y.DAT.upd", "ALL\\Y.DAT.new"}},
  {"DeltasOfOneFileGroup",
   {"DFF\\A\\B.DAT.!0000ABCD", "DFF\\A\\B.DAT.!12345678", "DFF\\A\\C.DAT.!00000001"},
   {},
   VariantsOfSteps,
   {"DFF\\A\\B.DAT.!0000ABCD", "DFF\\A\\C.DAT.!00000001"}},
  // Only the file name's extension is cut, never a folder's.
  {"FolderPointIsNoExtension", {"ALL\\D.X\\F", "ALL\\D.Y\\F"}, {}, VariantsOfSteps, {"ALL\\D.X\\F", "ALL\\D.Y\\F"}},
  {"Empty", {}, {"Steam"}, VariantsOfSteps, {}},
};

void PrintTo(const VariantCase& c, std::ostream* os) { *os << c._label; }

class SelectVariants : public testing::TestWithParam<VariantCase>
{
};

TEST_P(SelectVariants, EachMemberOnceInItsBestVariant)
{
  const VariantCase& c = GetParam();
  // A copy is needed because the selection edits its array in place and the row is const.
  AutoArray<RString> names = Names(c._names);
  SelectDistributionVariants(names, Names(c._distributions), c._mode);
  EXPECT_EQ(Strings(names), c._selected);
}

INSTANTIATE_TEST_SUITE_P(Table, SelectVariants, testing::ValuesIn(variantCases),
                         [](const testing::TestParamInfo<VariantCase>& info) { return info.param._label; });
} // namespace
