// Checksum lists: the line format, and the entries a list gives for a check.

#include "KVSPatch/crcList.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Copies the values into a standard vector, which GoogleTest can compare and print as a whole.
std::vector<uint32_t> Values(const AutoArray<uint32_t>& crcs)
{
  std::vector<uint32_t> out;
  for (int i = 0; i < crcs.Size(); ++i) out.push_back(crcs[i]);
  return out;
}

struct LineCase
{
  const char* _label;
  // A std::string and not a char pointer, because one case has a zero byte inside its path and the
  // parser is given an explicit length.
  std::string _line;
  CrcLineKind _kind;
  bool _warnOnly;
  // Null in an Entry case leaves the name unchecked, as for the longest line. Refused and ignored
  // lines are compared by kind alone.
  const char* _name;
  const char* _variant; // null: no variant suffix
  std::vector<uint32_t> _crcs;
};

// Values are hexadecimal, so "22" is 0x22. Nine digits overflow 32 bits and lose the first:
// 123456789 becomes 0x23456789. On length, 1018 letters and " 1234" make 1023 characters and are
// read, while one letter more makes 1024 and the line is ignored. A line with a space but no value
// is still an entry, with an empty list. In ZeroInThePath the explicit 12 keeps the bytes behind
// the zero, which the plain string constructor would drop.
const LineCase lineCases[] = {
  {"Plain", "Data\\A.pbo 1234abcd", CrcLineKind::Entry, false, "Data\\A.pbo", nullptr, {0x1234abcd}},
  {"UpperCaseDigits", "A.pbo 648CBB73", CrcLineKind::Entry, false, "A.pbo", nullptr, {0x648cbb73}},
  {"WarnOnly", "+Addons\\Extra.dat 1234abcd", CrcLineKind::Entry, true, "Addons\\Extra.dat", nullptr, {0x1234abcd}},
  {"Variant", "A.dat.#Steam 1111", CrcLineKind::Entry, false, "A.dat", "Steam", {0x1111}},
  {"WarnOnlyVariant", "+A.dat.#Retail 2222", CrcLineKind::Entry, true, "A.dat", "Retail", {0x2222}},
  {"SeveralValues", "A.dat 1 22 333", CrcLineKind::Entry, false, "A.dat", nullptr, {1, 0x22, 0x333}},
  {"TabsBetweenValues", "A.dat 1\t\t22", CrcLineKind::Entry, false, "A.dat", nullptr, {1, 0x22}},
  {"WhiteSpaceBeforeTheFirst", "A.dat   5", CrcLineKind::Entry, false, "A.dat", nullptr, {5}},
  // Anything but white space and a digit ends the line.
  {"TextAfterTheValues", "A.dat 1 22 ; old 333", CrcLineKind::Entry, false, "A.dat", nullptr, {1, 0x22}},
  {"ValueRunsIntoText", "A.dat 12xyz 34", CrcLineKind::Entry, false, "A.dat", nullptr, {0x12}},
  {"NoValue", "A.dat ", CrcLineKind::Entry, false, "A.dat", nullptr, {}},
  {"NoHexAfterTheSpace", "A.dat zz", CrcLineKind::Entry, false, "A.dat", nullptr, {}},
  {"ValueWrapsAtThirtyTwoBits", "A.dat 123456789", CrcLineKind::Entry, false, "A.dat", nullptr, {0x23456789}},
  {"NoSpace", "A.dat", CrcLineKind::Ignored, false, nullptr, nullptr, {}},
  {"Empty", "", CrcLineKind::Ignored, false, nullptr, nullptr, {}},
  {"TooLong", std::string(1019, 'a') + " 1234", CrcLineKind::Ignored, false, nullptr, nullptr, {}},
  {"LongestLine", std::string(1018, 'a') + " 1234", CrcLineKind::Entry, false, nullptr, nullptr, {0x1234}},
  // Hostile paths: the list is corrupted.
  {"ParentFolder", "..\\..\\Windows\\win.ini 1", CrcLineKind::Refused, false, nullptr, nullptr, {}},
  {"ParentInside", "Data\\..\\..\\x.dll 1", CrcLineKind::Refused, false, nullptr, nullptr, {}},
  {"Rooted", "\\Windows\\win.ini 1", CrcLineKind::Refused, false, nullptr, nullptr, {}},
  {"RootedSlash", "/etc/passwd 1", CrcLineKind::Refused, false, nullptr, nullptr, {}},
  {"Drive", "C:\\Windows\\win.ini 1", CrcLineKind::Refused, false, nullptr, nullptr, {}},
  {"Stream", "A.dat:x 1", CrcLineKind::Refused, false, nullptr, nullptr, {}},
  {"Wildcard", "Data\\*.pbo 1", CrcLineKind::Refused, false, nullptr, nullptr, {}},
  {"Device", "Data\\NUL 1", CrcLineKind::Refused, false, nullptr, nullptr, {}},
  {"TrailingPoints", "...\\x 1", CrcLineKind::Refused, false, nullptr, nullptr, {}},
  {"WarnOnlyParent", "+..\\x 1", CrcLineKind::Refused, false, nullptr, nullptr, {}},
  {"ParentBehindAVariant", "..\\x.#Steam 1", CrcLineKind::Refused, false, nullptr, nullptr, {}},
  {"EmptyPath", " 1234", CrcLineKind::Refused, false, nullptr, nullptr, {}},
  {"ZeroInThePath", std::string("A\0\\..\\..\\x 1", 12), CrcLineKind::Refused, false, nullptr, nullptr, {}},
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c._label; }

class CrcLine : public testing::TestWithParam<LineCase>
{
};

TEST_P(CrcLine, Parses)
{
  const LineCase& c = GetParam();
  CrcListLine line = ParseCrcListLine(c._line.data(), c._line.size());
  ASSERT_EQ(line._kind, c._kind);
  // The other fields are compared for entries alone; for the other kinds the table holds just
  // placeholders.
  if (c._kind != CrcLineKind::Entry) return;
  EXPECT_EQ(line._warnOnly, c._warnOnly);
  if (c._name)
  {
    EXPECT_STREQ(line._name, c._name);
  }
  EXPECT_EQ(line._hasVariant, c._variant != nullptr);
  if (c._variant)
  {
    EXPECT_STREQ(line._variant, c._variant);
  }
  EXPECT_EQ(Values(line._crcs), c._crcs);
}

INSTANTIATE_TEST_SUITE_P(Table, CrcLine, testing::ValuesIn(lineCases),
                         [](const testing::TestParamInfo<LineCase>& info) { return info.param._label; });

// The listed path loses the leading plus but keeps the suffix, while the name loses both. Checks
// of a single file depend on this difference.
TEST(CrcLine, ListedPathKeepsTheVariant)
{
  std::string text = "+X\\Y.DAT.#Steam 1";
  CrcListLine line = ParseCrcListLine(text.data(), text.size());
  EXPECT_STREQ(line._listed, "X\\Y.DAT.#Steam");
  EXPECT_STREQ(line._name, "X\\Y.DAT");
}

// The results of one ReadCrcList call in standard types, so a test can look at them after the
// call's own arrays have gone.
struct ListRun
{
  bool _ok = false;
  std::vector<CrcListEntry> _entries;
  std::string _refused;
};

// Runs ReadCrcList on a text in memory. The root ends in a backslash because the entry paths are
// the root with the listed name directly behind it.
ListRun Read(const std::string& text, const std::vector<std::string>* distributions = nullptr,
             const char* onlyFile = nullptr, const char* root = "C:\\Game\\")
{
  AutoArray<RString> list;
  if (distributions)
    for (const std::string& d : *distributions) list.Add(RString(d.c_str()));
  AutoArray<CrcListEntry> entries;
  RString refused;
  ListRun run;
  // No list and an empty list mean different things: with null a variant line of whatever
  // distribution is taken, with an empty list every variant line is dropped.
  run._ok = ReadCrcList(text.data(), text.size(), root, distributions ? &list : nullptr, onlyFile, entries, refused);
  for (int i = 0; i < entries.Size(); ++i) run._entries.push_back(entries[i]);
  run._refused = refused.CStr();
  return run;
}

TEST(CrcList, EntriesInOrderWithTheirPaths)
{
  // Mixes CR LF and bare LF on purpose: both end a line, and the CR must not get into the values.
  ListRun run = Read("Data\\A.pbo 1\r\n+Extra.dat 2 3\nB.pbo 4\n");
  ASSERT_TRUE(run._ok);
  ASSERT_EQ(run._entries.size(), 3u);
  EXPECT_STREQ(run._entries[0]._name, "Data\\A.pbo");
  EXPECT_STREQ(run._entries[0]._path, "C:\\Game\\Data\\A.pbo");
  // A line without a variant suffix carries this fixed priority; a variant's priority is its
  // distribution's index in the list.
  EXPECT_EQ(run._entries[0]._priority, CrcPlainPriority);
  EXPECT_FALSE(run._entries[0]._warnOnly);
  EXPECT_STREQ(run._entries[1]._name, "Extra.dat");
  EXPECT_TRUE(run._entries[1]._warnOnly);
  EXPECT_EQ(Values(run._entries[1]._crcs), (std::vector<uint32_t>{2, 3}));
  EXPECT_STREQ(run._entries[2]._path, "C:\\Game\\B.pbo");
}

TEST(CrcList, LastLineWithoutLineEndIsNotRead)
{
  // B.pbo has no line end behind it, so it gives no entry although the line is otherwise complete.
  ListRun run = Read("A.pbo 1\nB.pbo 2");
  ASSERT_EQ(run._entries.size(), 1u);
  EXPECT_STREQ(run._entries[0]._name, "A.pbo");
}

TEST(CrcList, LineWithoutSpaceIsSkipped)
{
  ListRun run = Read("A.pbo\nB.pbo 2\n");
  ASSERT_EQ(run._entries.size(), 1u);
  EXPECT_STREQ(run._entries[0]._name, "B.pbo");
}

TEST(CrcList, VariantOfAListedDistributionWins)
{
  std::vector<std::string> list = {"Retail", "Steam"};
  // Retail is at index 0 and Steam at index 1. The Steam line comes first in the text, but the
  // lower index wins and replaces it, leaving one entry with priority 0.
  ListRun run = Read("A.dat.#Steam 1111\nA.dat.#Retail 2222\n", &list);
  ASSERT_EQ(run._entries.size(), 1u);
  EXPECT_STREQ(run._entries[0]._name, "A.dat");
  EXPECT_EQ(Values(run._entries[0]._crcs), (std::vector<uint32_t>{0x2222}));
  EXPECT_EQ(run._entries[0]._priority, 0);
}

TEST(CrcList, WithoutAListTheFirstLineWins)
{
  // The same text as above without a list: nothing ranks the variants, so the Steam line stays
  // because it was read first.
  ListRun run = Read("A.dat.#Steam 1111\nA.dat.#Retail 2222\n");
  ASSERT_EQ(run._entries.size(), 1u);
  EXPECT_EQ(Values(run._entries[0]._crcs), (std::vector<uint32_t>{0x1111}));
}

TEST(CrcList, VariantBeatsThePlainLineWhereverItStands)
{
  std::vector<std::string> list = {"steam"};
  // Both orders are tried: for a.dat the variant comes after the plain line and replaces it, for
  // B.dat it comes first and the plain line cannot displace it. File and distribution names match
  // without regard to case.
  ListRun run = Read("a.dat 1\nA.DAT.#STEAM 2\nB.dat.#Steam 3\nb.dat 4\n", &list);
  ASSERT_EQ(run._entries.size(), 2u);
  // The replacement brings its own spelling of the name but keeps the place of the line it
  // replaced.
  EXPECT_STREQ(run._entries[0]._name, "A.DAT");
  EXPECT_EQ(Values(run._entries[0]._crcs), (std::vector<uint32_t>{2}));
  EXPECT_EQ(Values(run._entries[1]._crcs), (std::vector<uint32_t>{3}));
}

TEST(CrcList, VariantOfAnUnlistedDistributionIsDropped)
{
  // Given as an empty list, not as null: no distribution is accepted, so the Steam line goes and
  // the plain line stays.
  std::vector<std::string> empty;
  ListRun run = Read("A.dat.#Steam 1\nB.dat 2\n", &empty);
  ASSERT_EQ(run._entries.size(), 1u);
  EXPECT_STREQ(run._entries[0]._name, "B.dat");
}

TEST(CrcList, OnlyFileComparesTheListedPathWithItsVariant)
{
  // The request has no suffix, so the Steam line counts as another path even though it names the
  // same file. Case does not matter.
  ListRun plain = Read("x\\y.dat 1\nX\\Y.DAT.#Steam 2\nZ.dat 3\n", nullptr, "X\\Y.DAT");
  ASSERT_EQ(plain._entries.size(), 1u);
  EXPECT_EQ(Values(plain._entries[0]._crcs), (std::vector<uint32_t>{1}));

  // Naming the suffix in the request selects the variant line, without a distribution list.
  ListRun variant = Read("x\\y.dat 1\nX\\Y.DAT.#Steam 2\n", nullptr, "x\\y.dat.#STEAM");
  ASSERT_EQ(variant._entries.size(), 1u);
  EXPECT_EQ(Values(variant._entries[0]._crcs), (std::vector<uint32_t>{2}));
}

// A hostile line anywhere makes the whole list corrupted, also for a check
// of another file.
TEST(CrcList, HostilePathRefusesTheList)
{
  ListRun run = Read("A.pbo 1\n..\\..\\Windows\\system.ini 2\nB.pbo 3\n");
  EXPECT_FALSE(run._ok);
  // The good line before the hostile one leaves no entry behind either, so a caller cannot act on
  // half a list.
  EXPECT_TRUE(run._entries.empty());
  // The path is reported as it stands in the list, without its value, so that a message can name
  // it.
  EXPECT_EQ(run._refused, "..\\..\\Windows\\system.ini");
  // The request for A.pbo does not hide the bad line: paths are checked on lines the request would
  // leave out, and a leading plus does not excuse them.
  EXPECT_FALSE(Read("A.pbo 1\n+C:\\boot.ini 2\n", nullptr, "A.pbo")._ok);
}

TEST(CrcList, ManyFilesKeepTheirOrderAndReplacements)
{
  std::string text;
  // The decimal number is written as the value but read back as hexadecimal, so file 10 gets 0x10,
  // which is 16.
  for (int i = 0; i < 5000; ++i) text += "Data\\F" + std::to_string(i) + ".pbo " + std::to_string(i) + "\n";
  // Every seventh file, 715 in all, gets a later variant line in another spelling, far from its
  // plain line, so each match has to be found among thousands of entries.
  for (int i = 0; i < 5000; i += 7) text += "data\\f" + std::to_string(i) + ".PBO.#Steam ffff\n";
  std::vector<std::string> list = {"Steam"};
  ListRun run = Read(text, &list);
  // The 715 variant lines replace entries and add none.
  ASSERT_EQ(run._entries.size(), 5000u);
  for (int i = 0; i < 5000; ++i)
  {
    // Position i must still hold file i. The multiples of 7 show the spelling of the variant line,
    // which proves the replacement was made in place.
    ASSERT_EQ(std::string(run._entries[i]._name.CStr()), (i % 7 ? "Data\\F" : "data\\f") + std::to_string(i) +
                                                                 (i % 7 ? ".pbo" : ".PBO"));
    // Repeats the hexadecimal reading for untouched files, so 10 expects 16, while a replaced file
    // such as 7 expects 0xffff.
    uint32_t expected = i % 7 ? uint32_t(std::stoul(std::to_string(i), nullptr, 16)) : 0xffffu;
    ASSERT_EQ(Values(run._entries[i]._crcs), std::vector<uint32_t>{expected}) << i;
  }
}
} // namespace
