// The patch actions' decisions: the action an extension asks for, the paths
// and command lines they use, and when a made entry is up to date.

#include "KVSPatch/patchActionRules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Pins down the decisions behind the patch actions with tables of plain values; no file is touched
// and no process started. A patch file's name gives an extension, and the extension gives the kind
// of action. ReplaceExtension and the xdelta3 command lines supply the paths and texts such an
// action works with. The remaining tables cover making patches: which entry a pair of files gets,
// whether an existing entry is still current, and when progress is printed.
struct DispatchCase
{
  const char* _patchFile;
  const char* _extension;
  PatchActionKind _kind;
};

// The extension keeps the case it has in the name, and PatchActionFor ignores case. A trailing
// variant such as ".#STEAM" is cut first, so "x.dat.UPD.#STEAM" yields ".UPD". Extensions must
// match as a whole, so ".up" and ".update" are unknown; ".!" is the exception, a prefix that makes
// a delta whatever follows it. A colon ends the folder part as a backslash does.
const DispatchCase dispatchCases[] = {
  {"C:\\G\\Data\\x.dat.upd", ".upd", PatchActionKind::Delta},
  {"C:\\G\\Data\\x.dat.UPD.#STEAM", ".UPD", PatchActionKind::Delta},
  {"C:\\G\\x.dat.!0000ABCD", ".!0000ABCD", PatchActionKind::Delta},
  {"C:\\G\\x.dat.!ffffffff", ".!ffffffff", PatchActionKind::Delta},
  {"C:\\G\\x.dat.!", ".!", PatchActionKind::Delta},
  {"C:\\G\\x.dat.new", ".new", PatchActionKind::Copy},
  {"C:\\G\\x.dat.New.#Retail", ".New", PatchActionKind::Copy},
  {"C:\\G\\x.dat.del", ".del", PatchActionKind::Delete},
  {"C:\\G\\x.dat.DEL-SILENT", ".DEL-SILENT", PatchActionKind::DeleteSilent},
  {"C:\\G\\x.dat.ini", ".ini", PatchActionKind::Nothing},
  {"C:\\G\\x.dat.equ", ".equ", PatchActionKind::Nothing},
  {"C:\\G\\x.dat.EQU.#", ".EQU", PatchActionKind::Nothing},
  {"C:\\G\\x.dat.tmp", ".tmp", PatchActionKind::Unknown},
  {"C:\\G\\x.dat.update", ".update", PatchActionKind::Unknown},
  {"C:\\G\\x.dat.up", ".up", PatchActionKind::Unknown},
  {"C:\\G\\x.dat.del-", ".del-", PatchActionKind::Unknown},
  // Only the file name's extension counts.
  {"C:\\G.upd\\patch", "", PatchActionKind::Unknown},
  {"C:patch", "", PatchActionKind::Unknown},
  {"C:.upd", ".upd", PatchActionKind::Delta},
  // A variant suffix alone leaves what is before it.
  {"C:\\G\\x.#STEAM", "", PatchActionKind::Unknown},
  {"C:\\G\\x.dat.#STEAM", ".dat", PatchActionKind::Unknown},
};

// GoogleTest finds this overload by the argument's type and names the case in its messages;
// without it the struct would be shown as raw bytes.
void PrintTo(const DispatchCase& c, std::ostream* os) { *os << '"' << c._patchFile << '"'; }

class PatchActionDispatch : public testing::TestWithParam<DispatchCase>
{
};

TEST_P(PatchActionDispatch, FollowsTheActionExtension)
{
  RString extension = PatchActionExtension(GetParam()._patchFile);
  EXPECT_STREQ(extension, GetParam()._extension);
  EXPECT_EQ(PatchActionFor(extension), GetParam()._kind);
}

INSTANTIATE_TEST_SUITE_P(Cases, PatchActionDispatch, testing::ValuesIn(dispatchCases));

struct ReplaceCase
{
  const char* _path;
  const char* _extension;
  const char* _result;
};

// Only the last extension goes, and a variant suffix counts as one here, unlike in
// PatchActionExtension: "x.dat.upd.#steam" becomes "x.dat.upd". The point is looked for in the
// file name alone, so "C:\\G.1\\x" keeps its folder and simply gets the new extension appended.
const ReplaceCase replaceCases[] = {
  {"C:\\G\\x.dat.tmp", "", "C:\\G\\x.dat"},
  {"C:\\G\\x.dat.upd", ".equ", "C:\\G\\x.dat.equ"},
  {"C:\\G\\x.dat", ".tmp", "C:\\G\\x.tmp"},
  {"x.upd", ".del", "x.del"},
  {"C:\\G\\x.dat.upd.#steam", "", "C:\\G\\x.dat.upd"},
  // Without a point in the file name nothing is cut, least of all a folder's.
  {"C:\\G.1\\x", "", "C:\\G.1\\x"},
  {"C:\\G.1\\x", ".del", "C:\\G.1\\x.del"},
  {"", ".new", ".new"},
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << '"' << c._path << "\" \"" << c._extension << '"'; }

class ReplaceExtensionCases : public testing::TestWithParam<ReplaceCase>
{
};

TEST_P(ReplaceExtensionCases, ReplaceTheFileNamesExtension)
{
  EXPECT_STREQ(ReplaceExtension(GetParam()._path, GetParam()._extension), GetParam()._result);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceExtensionCases, testing::ValuesIn(replaceCases));

TEST(Xdelta3CommandLines, QuoteEveryPath)
{
  // The order after -s is source, delta, target. Without the quotes, a folder with a space in its
  // name would fall apart into two arguments.
  EXPECT_STREQ(Xdelta3DecodeCommandLine("C:\\Temp\\KVPatch\\xdelta3.exe", "C:\\Game Folder\\x.dat",
                                        "C:\\Game Folder\\x.dat.upd", "C:\\Game Folder\\x.tmp"),
               "\"C:\\Temp\\KVPatch\\xdelta3.exe\" -f -d -s \"C:\\Game Folder\\x.dat\" \"C:\\Game Folder\\x.dat.upd\" "
               "\"C:\\Game Folder\\x.tmp\"");
  // With a null or empty path the bare program name is used, unquoted, which leaves finding it to
  // the system.
  EXPECT_STREQ(Xdelta3EncodeCommandLine(nullptr, "old\\x.dat", "new\\x.dat", "p\\x.dat.upd"),
               "xdelta3.exe -f -I 262144 -W 1048576 -B 268435456 -s \"old\\x.dat\" \"new\\x.dat\" \"p\\x.dat.upd\"");
  EXPECT_STREQ(Xdelta3EncodeCommandLine("", "a", "b", "c"),
               "xdelta3.exe -f -I 262144 -W 1048576 -B 268435456 -s \"a\" \"b\" \"c\"");
  EXPECT_STREQ(Xdelta3EncodeCommandLine("C:\\Tools Dir\\xdelta3.exe", "a", "b", "c"),
               "\"C:\\Tools Dir\\xdelta3.exe\" -f -I 262144 -W 1048576 -B 268435456 -s \"a\" \"b\" \"c\"");
}

// Paths of up to 1023 characters each, where a formatter's limit would cut
// the command line.
TEST(Xdelta3CommandLines, KeepLongPathsWhole)
{
  std::string path(1023, 'p');
  RString line = Xdelta3DecodeCommandLine(path.c_str(), path.c_str(), path.c_str(), path.c_str());
  // Four quoted paths make 4 * 1025 = 4100 characters, the switches add 10 and the two spaces
  // between the last three paths 2, which gives 4112.
  EXPECT_EQ(line.GetLength(), 4 * (1023 + 2) + int(strlen(" -f -d -s ")) + 2);
  EXPECT_EQ(std::string(line.CStr()).substr(line.GetLength() - 3), "pp\"");
}

TEST(PatchMarkers, AreLookedForInOrder)
{
  // Joining the extensions checks their order and their number in one comparison.
  std::string order;
  for (const char* extension : PatchMarkerExtensions) order += extension;
  EXPECT_EQ(order, ".upd.ini.new.equ.del");
}

struct UpToDateCase
{
  const char* _name;
  FileStamp _new;
  FileStamp _old;
  int64_t _entry;
  bool _upToDate;
};

// Write times past 32 bits, as file times are, a second apart.
constexpr int64_t T = 133000000000000000;
// File times count in steps of 100 nanoseconds, so ten million make a second.
constexpr int64_t Second = 10000000;

// An entry is current when the new file exists and neither file was written after it; an equal
// time still counts as current. A missing old file is no obstacle, and its time is ignored:
// OldMissing carries a later one on purpose. In NewerInTheHighWord the low 32 bits equal those of
// T, so comparing them alone would wrongly find the entry current.
const UpToDateCase upToDateCases[] = {
  {"BothOlder", {true, T - Second}, {true, T - 2 * Second}, T, true},
  {"BothAsOld", {true, T}, {true, T}, T, true},
  {"NewNewer", {true, T + 1}, {true, T - Second}, T, false},
  {"OldNewer", {true, T - Second}, {true, T + Second}, T, false},
  {"OldMissing", {true, T - Second}, {false, T + Second}, T, true},
  {"NewMissing", {false, 0}, {true, T - Second}, T, false},
  {"NeitherExists", {false, 0}, {false, 0}, T, false},
  // Times that differ only above the low 32 bits.
  {"NewerInTheHighWord", {true, T + (int64_t(1) << 32)}, {false, 0}, T, false},
};

void PrintTo(const UpToDateCase& c, std::ostream* os) { *os << c._name; }

class PatchEntryUpToDateCases : public testing::TestWithParam<UpToDateCase>
{
};

TEST_P(PatchEntryUpToDateCases, FollowTheWriteTimes)
{
  EXPECT_EQ(PatchEntryUpToDate(GetParam()._new, GetParam()._old, GetParam()._entry), GetParam()._upToDate);
}

INSTANTIATE_TEST_SUITE_P(Cases, PatchEntryUpToDateCases, testing::ValuesIn(upToDateCases));

TEST(PatchEntryFor, ChoosesTheEntryOfEachPair)
{
  struct Case
  {
    bool _old, _new, _equal, _copy;
    PatchEntryKind _kind;
  };
  // The equal flag matters only when both files exist. With just the old one the entry is Removed,
  // whatever that flag says. Without an old file the copy flag alone decides between Added and
  // Ignored, even when the new file is missing too.
  const Case cases[] = {
    {true, true, false, true, PatchEntryKind::Delta},
    {true, true, true, false, PatchEntryKind::Equal},
    {true, false, false, true, PatchEntryKind::Removed},
    {true, false, true, true, PatchEntryKind::Removed},
    {false, true, false, true, PatchEntryKind::Added},
    {false, true, false, false, PatchEntryKind::Ignored},
    {false, false, false, false, PatchEntryKind::Ignored},
    {false, false, false, true, PatchEntryKind::Added}, // the copy then fails
  };
  for (const Case& c : cases)
    EXPECT_EQ(PatchEntryFor(c._old, c._new, c._equal, c._copy), c._kind)
      << c._old << c._new << c._equal << c._copy;
}

TEST(ShouldReportProgress, PrintsOnGrowthOrTime)
{
  struct Case
  {
    int32_t _length, _last;
    uint32_t _now, _lastTick;
    bool _print;
  };
  // A length of zero or less prints at once. Otherwise it takes growth of at least 262144 or at
  // least 1000 ms since the last print: 5000 - 4001 = 999 is too early, 5000 - 4000 = 1000 is
  // enough. Ticks are subtracted unsigned, so a wrap does no harm: 10 - 0xFFFFFF00 gives 266, and
  // 800 gives 1056. Growth needs a signed difference, or the shrunken length would look like a
  // huge gain.
  const Case cases[] = {
    {0, 0, 5, 5, true},
    {-1, 100, 5, 5, true},
    {262143, 0, 5000, 4001, false},
    {262144, 0, 5000, 4001, true},
    {300000, 100000, 5000, 4500, false},
    {300000, 100000, 5000, 4000, true},
    {100, 500000, 5000, 4500, false}, // shrank: only time counts
    {100, 0, 10, 0xFFFFFF00u, false}, // the tick count wrapped 266 ms ago
    {100, 0, 800, 0xFFFFFF00u, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShouldReportProgress(c._length, c._last, c._now, c._lastTick), c._print)
      << c._length << " " << c._last << " " << c._now << " " << c._lastTick;
}
} // namespace
