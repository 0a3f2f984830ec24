// The names and paths a delta, step or whole-file member works with, the
// deltas a chain looks for, where a chain ends, when a step member is done
// already, and what a run may leave beside a target.

#include "KVSPatch/payloadApplyRules.hpp"
#include "KVSPatch/tests/portableTestSupport.hpp"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace
{
// Lets the tables use braced lists of literals where the functions take an AutoArray of RString.
AutoArray<RString> Names(const std::vector<std::string>& names)
{
  AutoArray<RString> array;
  for (const std::string& name : names) array.Add(RString(name.c_str()));
  return array;
}

// One archive member and the names read from it, which lose their suffixes step by step.
// "DFF\X\Y.DAT.!0000ABCD.#STEAM" gives the part "X\Y.DAT.!0000ABCD.#STEAM", then the path and the
// file "X\Y.DAT". In step mode the path keeps the action: "Y.DAT.UPD" is the path, "Y.DAT" the
// file.
struct MemberCase
{
  const char* _label;
  const char* _member;
  // A chain's prefix is the folder name without its backslash, which the member must then have. A
  // step's prefix ends after the "-", just before the target version.
  const char* _prefix;
  DeltaSetMode _mode;
  // False does not mean that the names are empty: a member that leaves the folder still has them
  // filled in.
  bool _usable;
  const char* _relativePart;
  // The part without the distribution suffix; a chain's delta suffix is gone too, a step's action
  // suffix is not.
  const char* _relativePath;
  const char* _file;
  // The version a step leads to, read as two whole numbers: "1.09-1.10" gives 1 and 10. Both are 0
  // for a chain.
  int32_t _major;
  int32_t _minor;
};

void PrintTo(const MemberCase& c, std::ostream* os) { *os << c._label; }

// Members are refused for three reasons: no folder or version after the prefix, a path that climbs
// out, or a drive letter. "A\..\..\X.UPD" goes down one folder and up two, so it ends outside
// although it does not begin with "..".
const MemberCase memberCases[] = {
  {"ChainDelta", "DFF\\X\\Y.DAT.!0000ABCD", "DFF", DeltaSetMode::Chain, true, "X\\Y.DAT.!0000ABCD", "X\\Y.DAT",
   "X\\Y.DAT", 0, 0},
  // A distribution's delta: both suffixes go.
  {"ChainVariant", "DFF\\X\\Y.DAT.!0000ABCD.#STEAM", "DFF", DeltaSetMode::Chain, true,
   "X\\Y.DAT.!0000ABCD.#STEAM", "X\\Y.DAT", "X\\Y.DAT", 0, 0},
  {"ChainFile", "DFF\\X\\Y.DAT", "DFF", DeltaSetMode::Chain, true, "X\\Y.DAT", "X\\Y.DAT", "X\\Y.DAT", 0, 0},
  {"Step", "1.01-1.02\\X\\Y.DAT.UPD", "1.01-", DeltaSetMode::Step, true, "X\\Y.DAT.UPD", "X\\Y.DAT.UPD", "X\\Y.DAT",
   1, 2},
  {"StepVariant", "1.01-1.02\\X\\Y.DAT.NEW.#STEAM", "1.01-", DeltaSetMode::Step, true, "X\\Y.DAT.NEW.#STEAM",
   "X\\Y.DAT.NEW", "X\\Y.DAT", 1, 2},
  {"StepToAnotherMinor", "1.09-1.10\\A.UPD", "1.09-", DeltaSetMode::Step, true, "A.UPD", "A.UPD", "A", 1, 10},
  {"StepWithoutVersion", "1.01-X\\Y.UPD", "1.01-", DeltaSetMode::Step, false, "", "", "", 0, 0},
  {"ChainWithoutBackslash", "DFFX.DAT.!1", "DFF", DeltaSetMode::Chain, false, "", "", "", 0, 0},
  {"ChainLeavingTheFolder", "DFF\\..\\X.DAT.!1", "DFF", DeltaSetMode::Chain, false, "..\\X.DAT.!1", "..\\X.DAT",
   "..\\X.DAT", 0, 0},
  {"StepLeavingTheFolder", "1.01-1.02\\A\\..\\..\\X.UPD", "1.01-", DeltaSetMode::Step, false,
   "A\\..\\..\\X.UPD", "A\\..\\..\\X.UPD", "A\\..\\..\\X", 1, 2},
  {"StepWithADrive", "1.01-1.02\\C:\\X.UPD", "1.01-", DeltaSetMode::Step, false, "C:\\X.UPD", "C:\\X.UPD", "C:\\X",
   1, 2},
};

class DeltaMembers : public testing::TestWithParam<MemberCase>
{
};

TEST_P(DeltaMembers, ReadTheirNames)
{
  const MemberCase& c = GetParam();
  DeltaMemberNames names = ReadDeltaMember(c._member, c._prefix, c._mode);
  EXPECT_EQ(names._usable, c._usable);
  EXPECT_STREQ(names._relativePart, c._relativePart);
  EXPECT_STREQ(names._relativePath, c._relativePath);
  EXPECT_STREQ(names._file, c._file);
  EXPECT_EQ(names._targetMajor, c._major);
  EXPECT_EQ(names._targetMinor, c._minor);
}

INSTANTIATE_TEST_SUITE_P(Table, DeltaMembers, testing::ValuesIn(memberCases),
                         [](const testing::TestParamInfo<MemberCase>& info) { return info.param._label; });

TEST(DeltaMembers, AStepMemberWithoutVersionIsPassedOver)
{
  // Both members are unusable, and this flag tells them apart: the first has no target version at
  // all, the second has one but a path that leaves the folder.
  EXPECT_TRUE(ReadDeltaMember("1.01-X\\Y.UPD", "1.01-", DeltaSetMode::Step)._noStepVersion);
  EXPECT_FALSE(ReadDeltaMember("1.01-1.02\\..\\Y.UPD", "1.01-", DeltaSetMode::Step)._noStepVersion);
}

// The paths planned for one member below the game folder "C:\G\". The plan depends on whether the
// file at the probe path exists, which is given as a flag, so the table needs no files on disk.
struct PathCase
{
  const char* _label;
  const char* _member;
  DeltaSetMode _mode;
  // A folder below the game folder, or empty; it counts in step mode only and may end with a
  // backslash or not.
  const char* _targetDirectory;
  bool _exists; // of the probe path
  // The path to look at before planning, as the answer decides the source and the spelling of the
  // others.
  const char* _probe;
  const char* _patchFile;
  // The file the delta is applied to. It can lie in the game folder while the destination lies in
  // the target directory.
  const char* _source;
  const char* _temporary;
  const char* _destination;
  // Filled only for a step with a target directory, and in lower case even when the destination
  // keeps the member's spelling.
  const char* _finalPath;
  // True when the source and the destination are the same file.
  bool _replacesSource;
  // Relative to the game folder, without suffixes and without the target directory.
  const char* _shownName;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c._label; }

// A file that exists keeps the member's spelling, a new one is written in lower case: "X\Y.DAT"
// gives the temporary "X\Y.DAT.tmp" or "x\y.dat.tmp". The patch file follows the same rule in the
// game folder but is in lower case in the target directory either way.
const PathCase pathCases[] = {
  {"ChainExisting", "DFF\\X\\Y.DAT.!0000ABCD", DeltaSetMode::Chain, "", true, "C:\\G\\X\\Y.DAT",
   "C:\\G\\X\\Y.DAT.!0000ABCD", "C:\\G\\X\\Y.DAT", "C:\\G\\X\\Y.DAT.tmp", "C:\\G\\X\\Y.DAT", "", true, "X\\Y.DAT"},
  {"ChainNewFile", "DFF\\X\\Y.DAT.!00000000", DeltaSetMode::Chain, "", false, "C:\\G\\X\\Y.DAT",
   "C:\\G\\x\\y.dat.!00000000", "C:\\G\\X\\Y.DAT", "C:\\G\\x\\y.dat.tmp", "C:\\G\\x\\y.dat", "", false, "X\\Y.DAT"},
  // A chain patches the game folder's file where it is.
  {"ChainIgnoresTheTargetDirectory", "DFF\\X\\Y.DAT.!0000ABCD", DeltaSetMode::Chain, "Exp", true, "C:\\G\\X\\Y.DAT",
   "C:\\G\\X\\Y.DAT.!0000ABCD", "C:\\G\\X\\Y.DAT", "C:\\G\\X\\Y.DAT.tmp", "C:\\G\\X\\Y.DAT", "", true, "X\\Y.DAT"},
  {"StepExisting", "1.01-1.02\\X\\Y.DAT.UPD", DeltaSetMode::Step, "", true, "C:\\G\\X\\Y.DAT",
   "C:\\G\\X\\Y.DAT.UPD", "C:\\G\\X\\Y.DAT", "C:\\G\\X\\Y.DAT.tmp", "C:\\G\\X\\Y.DAT", "", true, "X\\Y.DAT"},
  {"StepNewFile", "1.01-1.02\\NEW\\SUB\\Y.DAT.NEW", DeltaSetMode::Step, "", false, "C:\\G\\NEW\\SUB\\Y.DAT",
   "C:\\G\\new\\sub\\y.dat.new", "C:\\G\\NEW\\SUB\\Y.DAT", "C:\\G\\new\\sub\\y.dat.tmp", "C:\\G\\new\\sub\\y.dat", "",
   false, "NEW\\SUB\\Y.DAT"},
  {"StepVariant", "1.01-1.02\\X\\Y.DAT.UPD.#STEAM", DeltaSetMode::Step, "", true, "C:\\G\\X\\Y.DAT",
   "C:\\G\\X\\Y.DAT.UPD.#STEAM", "C:\\G\\X\\Y.DAT", "C:\\G\\X\\Y.DAT.tmp", "C:\\G\\X\\Y.DAT", "", true, "X\\Y.DAT"},
  {"StepWithoutExtension", "1.01-1.02\\X\\Y", DeltaSetMode::Step, "", true, "C:\\G\\X\\Y", "C:\\G\\X\\Y",
   "C:\\G\\X\\Y", "C:\\G\\X\\Y.tmp", "C:\\G\\X\\Y", "", true, "X\\Y"},
  // In the target directory: patched there when it is there...
  {"TargetDirectoryExisting", "1.01-1.02\\X\\Y.DAT.UPD", DeltaSetMode::Step, "Exp", true, "C:\\G\\Exp\\x\\y.dat",
   "C:\\G\\Exp\\x\\y.dat.upd", "C:\\G\\Exp\\X\\Y.DAT", "C:\\G\\Exp\\X\\Y.DAT.tmp", "C:\\G\\Exp\\X\\Y.DAT",
   "C:\\G\\Exp\\x\\y.dat", true, "X\\Y.DAT"},
  // ...else made there from the game folder's file, which stays.
  {"TargetDirectoryNew", "1.01-1.02\\X\\Y.DAT.UPD", DeltaSetMode::Step, "Exp\\", false, "C:\\G\\Exp\\x\\y.dat",
   "C:\\G\\Exp\\x\\y.dat.upd", "C:\\G\\X\\Y.DAT", "C:\\G\\Exp\\x\\y.dat.tmp", "C:\\G\\Exp\\x\\y.dat",
   "C:\\G\\Exp\\x\\y.dat", false, "X\\Y.DAT"},
};

class DeltaPaths : public testing::TestWithParam<PathCase>
{
};

TEST_P(DeltaPaths, FollowTheTable)
{
  const PathCase& c = GetParam();
  const char* prefix = c._mode == DeltaSetMode::Chain ? "DFF" : "1.01-";
  DeltaMemberNames names = ReadDeltaMember(c._member, prefix, c._mode);
  ASSERT_TRUE(names._usable);
  // The order the functions are meant for: read the names, get the probe path, find out whether
  // that file exists, and plan with the answer.
  EXPECT_STREQ(DeltaProbePath(names, "C:\\G\\", c._targetDirectory, c._mode), c._probe);
  DeltaMemberPaths paths = PlanDeltaMemberPaths(names, "C:\\G\\", c._targetDirectory, c._mode, c._exists);
  ASSERT_TRUE(paths._usable);
  EXPECT_STREQ(paths._patchFile, c._patchFile);
  EXPECT_STREQ(paths._source, c._source);
  EXPECT_STREQ(paths._temporary, c._temporary);
  EXPECT_STREQ(paths._destination, c._destination);
  EXPECT_STREQ(paths._finalPath, c._finalPath);
  EXPECT_EQ(paths._replacesSource, c._replacesSource);
  EXPECT_STREQ(paths._shownName, c._shownName);
}

INSTANTIATE_TEST_SUITE_P(Table, DeltaPaths, testing::ValuesIn(pathCases),
                         [](const testing::TestParamInfo<PathCase>& info) { return info.param._label; });

TEST(DeltaPaths, APathPastTheLimitNamesNoFile)
{
  // The part after the version is 1015 + 4 = 1019 characters, which the names still take. With the
  // five of "C:\G\" the patch file comes to 1024, which the plan refuses.
  std::string member = "1.01-1.02\\" + std::string(1015, 'A') + ".UPD";
  DeltaMemberNames names = ReadDeltaMember(member.c_str(), "1.01-", DeltaSetMode::Step);
  ASSERT_TRUE(names._usable);
  // The patch file, root and member name together, would be longer.
  EXPECT_FALSE(PlanDeltaMemberPaths(names, "C:\\G\\", "", DeltaSetMode::Step, true)._usable);
  // Here the part alone has 1030 characters, so it is refused before any root is added.
  EXPECT_FALSE(ReadDeltaMember(("DFF\\" + std::string(1030, 'A')).c_str(), "DFF", DeltaSetMode::Chain)._usable);
}

TEST(DeltaPaths, AnUnusableMemberHasNone)
{
  DeltaMemberNames names = ReadDeltaMember("DFF\\..\\X.!1", "DFF", DeltaSetMode::Chain);
  EXPECT_FALSE(PlanDeltaMemberPaths(names, "C:\\G\\", "", DeltaSetMode::Chain, true)._usable);
  // An empty path, so there is nothing to probe for a refused member.
  EXPECT_STREQ(DeltaProbePath(names, "C:\\G\\", "", DeltaSetMode::Chain), "");
}

TEST(ChainMembers, AreTheFilesOnce)
{
  AutoArray<RString> names = Names({"DFF\\A\\B.DAT.!0000ABCD", "DFF\\A\\B.DAT.!12345678.#STEAM", "DFF\\C.DAT.!1",
                                    "DFF\\A\\B.DAT.!0000ABCD.#DEFAULT"});
  // Changes the list in place. Three of the four members are deltas or variants for the same
  // B.DAT, so two names remain, with the "DFF" folder still in front.
  ChainMemberFiles(names);
  EXPECT_EQ(Strings(names), (std::vector<std::string>{"DFF\\A\\B.DAT", "DFF\\C.DAT"}));
}

TEST(ChainMembers, TakeTheChosenDistributionsDeltaFirstThenThePlainOne)
{
  AutoArray<RString> distributions = Names({"Steam", "Default"});
  // The order of the distributions is the order of preference, and the delta without a suffix
  // comes last. The checksum is written as eight hexadecimal digits, 0xABCD as "0000ABCD", and the
  // distribution in upper case, as in the member names.
  EXPECT_EQ(Strings(ChainDeltaCandidates("DFF\\A\\B.DAT", 0xABCDu, distributions)),
            (std::vector<std::string>{"DFF\\A\\B.DAT.!0000ABCD.#STEAM", "DFF\\A\\B.DAT.!0000ABCD.#DEFAULT",
                                      "DFF\\A\\B.DAT.!0000ABCD"}));
  // With no distributions only the plain delta is left.
  EXPECT_EQ(Strings(ChainDeltaCandidates("DFF\\A\\B.DAT", 0xFFFFFFFFu, AutoArray<RString>())),
            (std::vector<std::string>{"DFF\\A\\B.DAT.!FFFFFFFF"}));
}

// Deltas as a table: checksum -> checksum after the delta; the failures as
// their own entries.
class TableChain : public IDeltaChainSteps
{
public:
  // The failing and ignored checksums may be None, which works because no table uses 0 as a
  // checksum.
  TableChain(std::map<uint32_t, uint32_t> deltas, uint32_t failing, uint32_t ignored)
    : _deltas(std::move(deltas)), _failing(failing), _ignored(ignored)
  {
  }
  Result Apply(uint32_t crc, uint32_t& newCrc) override
  {
    // A chain that never ends fails here rather than hang the test.
    if (_asked.size() >= 50) return Result::Failed;
    // Noted before the outcome is known, so a checksum that fails, is ignored or has no delta is
    // in the list too.
    _asked.push_back(crc);
    if (crc == _failing) return Result::Failed;
    if (crc == _ignored) return Result::Ignored;
    auto found = _deltas.find(crc);
    if (found == _deltas.end()) return Result::NoDelta;
    // Set only when a delta was applied; the other results leave the caller's value as it was.
    newCrc = found->second;
    return Result::Applied;
  }
  // The checksums asked for, in order, for the test to compare.
  std::vector<uint32_t> _asked;

private:
  std::map<uint32_t, uint32_t> _deltas;
  uint32_t _failing;
  uint32_t _ignored;
};

struct ChainCase
{
  const char* _label;
  std::map<uint32_t, uint32_t> _deltas;
  uint32_t _failing;
  uint32_t _ignored;
  // Ends with the checksum at which the chain stopped. After a cycle that is the last one before
  // the repeat, since the repeated one is not asked again.
  std::vector<uint32_t> _asked;
  DeltaChainEnd _end;
  // Counts the delta that closes a cycle as well, because it was applied before the repeat could
  // be seen.
  int _applied;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c._label; }

constexpr uint32_t A = 0xA, B = 0xB, C = 0xC, None = 0;

// In "Cycle" A leads to B and B back to A: two deltas are applied, and A is known already.
// "LongerCycle" comes back to B and not to the start, so comparing with the first checksum alone
// would not end it. "FailsOnTheWay" keeps its count of 1 for the delta that worked before B
// failed.
const ChainCase chainCases[] = {
  {"AToBToC", {{A, B}, {B, C}}, None, None, {A, B, C}, DeltaChainEnd::Done, 2},
  {"NoDelta", {{B, C}}, None, None, {A}, DeltaChainEnd::Done, 0},
  {"Cycle", {{A, B}, {B, A}}, None, None, {A, B}, DeltaChainEnd::Cycle, 2},
  {"LongerCycle", {{A, B}, {B, C}, {C, B}}, None, None, {A, B, C}, DeltaChainEnd::Cycle, 3},
  {"DeltaToItself", {{A, A}}, None, None, {A}, DeltaChainEnd::Cycle, 1},
  {"FailsOnTheWay", {{A, B}, {B, C}}, B, None, {A, B}, DeltaChainEnd::Failed, 1},
  {"Ignored", {{A, B}}, None, A, {A}, DeltaChainEnd::Ignored, 0},
};

class DeltaChains : public testing::TestWithParam<ChainCase>
{
};

TEST_P(DeltaChains, FollowUntilNoDeltaFitsOrTheyGoRound)
{
  const ChainCase& c = GetParam();
  TableChain steps(c._deltas, c._failing, c._ignored);
  // Every table starts from A.
  DeltaChainOutcome outcome = FollowDeltaChain(A, steps);
  EXPECT_EQ(outcome._end, c._end);
  EXPECT_EQ(outcome._applied, c._applied);
  EXPECT_EQ(steps._asked, c._asked);
}

INSTANTIATE_TEST_SUITE_P(Table, DeltaChains, testing::ValuesIn(chainCases),
                         [](const testing::TestParamInfo<ChainCase>& info) { return info.param._label; });

// A member copied as a whole file: the prefix is taken off whatever its case, and the rest goes
// below the root.
struct WholeFileCase
{
  const char* _label;
  const char* _member;
  const char* _prefix;
  // Ends with a backslash, as the relative name is put directly behind it.
  const char* _root;
  bool _usable;
  // Still with the distribution suffix, which the next name has lost. Both keep the member's own
  // spelling.
  const char* _relativePart;
  const char* _relative;
  // Only the part below the root is in lower case; the root stays as given.
  const char* _destination;
};

void PrintTo(const WholeFileCase& c, std::ostream* os) { *os << c._label; }

// "ALL\\X.TXT" written with two backslashes leaves "\X.TXT" after the prefix, a path from the root
// of the drive, so it is refused like "..". A refused member has all its names empty, unlike a
// refused delta member.
const WholeFileCase wholeFileCases[] = {
  {"All", "ALL\\DOCS\\README.TXT", "All\\", "C:\\G\\", true, "DOCS\\README.TXT", "DOCS\\README.TXT",
   "C:\\G\\docs\\readme.txt"},
  {"Variant", "1.03\\A.DAT.#STEAM", "1.03\\", "C:\\G\\", true, "A.DAT.#STEAM", "A.DAT", "C:\\G\\a.dat"},
  {"WorkingFolder", "TMP\\Setup.EXE", "Tmp\\", "C:\\T\\KVPatch\\", true, "Setup.EXE", "Setup.EXE",
   "C:\\T\\KVPatch\\setup.exe"},
  {"LeavesTheFolder", "ALL\\..\\X.TXT", "All\\", "C:\\G\\", false, "", "", ""},
  {"Root", "ALL\\\\X.TXT", "All\\", "C:\\G\\", false, "", "", ""},
  {"NothingAfterThePrefix", "ALL\\", "All\\", "C:\\G\\", false, "", "", ""},
};

class WholeFiles : public testing::TestWithParam<WholeFileCase>
{
};

TEST_P(WholeFiles, GoBelowTheRootInLowerCase)
{
  const WholeFileCase& c = GetParam();
  WholeFileMember file = ReadWholeFileMember(c._member, c._prefix, c._root);
  EXPECT_EQ(file._usable, c._usable);
  EXPECT_STREQ(file._relativePart, c._relativePart);
  EXPECT_STREQ(file._relative, c._relative);
  EXPECT_STREQ(file._destination, c._destination);
}

INSTANTIATE_TEST_SUITE_P(Table, WholeFiles, testing::ValuesIn(wholeFileCases),
                         [](const testing::TestParamInfo<WholeFileCase>& info) { return info.param._label; });

TEST(DeltaProgress, CountsAMarkerAsOneAndOtherwiseBothFiles)
{
  // A first size of 1 is taken for a marker, so the 5000 does not count.
  EXPECT_EQ(DeltaProgressStep(1, 5000), 1);
  EXPECT_EQ(DeltaProgressStep(10, 20), 30);
  EXPECT_EQ(DeltaProgressStep(0, 0), 0);
  // The sum is capped at the largest 32-bit value, 2147483647, where a plain conversion would not
  // fit.
  EXPECT_EQ(DeltaProgressStep(3000000000ull, 0), INT32_MAX);
}

// Lists of 1.02 and 1.03 as a patch carries them: a.txt changed in both,
// b.dat only in 1.03 (listed with two values), a variant line for c.dat.
const char list102[] = "data\\a.txt 1111\nDATA\\B.DAT 2222\nc.dat.#Steam 3333\n";
// One file a line: the name, then one or more checksums in hexadecimal.
const char list103[] = "data\\a.txt 4444\ndata\\b.dat 5555 6666\n";

TEST(DoneChecksums, HoldThePlainValuesOfEveryListGiven)
{
  DoneChecksums done;
  // One less than the array, to leave out the literal's terminating zero.
  ASSERT_TRUE(done.AddList(list102, sizeof list102 - 1));
  ASSERT_TRUE(done.AddList(list103, sizeof list103 - 1));
  struct
  {
    const char* _name;
    uint32_t _crc;
    bool _holds;
  } const cases[] = {
    {"data\\a.txt", 0x1111, true}, {"DATA\\A.TXT", 0x4444, true}, {"data\\a.txt", 0x2222, false},
    {"data\\b.dat", 0x2222, true}, {"data\\b.dat", 0x6666, true}, {"data\\b.dat", 0x1111, false},
    // A variant line is no plain one: the check after a step does not take it.
    {"c.dat", 0x3333, false},        {"data\\z.dat", 0x1111, false},
  };
  // The lists add up, so a.txt is done with the value of 1.02 as well as that of 1.03. Values
  // belong to their name: 2222 is b.dat's and does not hold for a.txt. Names compare without
  // regard to case.
  for (const auto& c : cases) EXPECT_EQ(done.Holds(c._name, c._crc), c._holds) << c._name << " " << c._crc;
}

TEST(DoneChecksums, ACorruptedListAddsNothing)
{
  DoneChecksums done;
  const char corrupted[] = "data\\a.txt 1111\n..\\outside.dat 2222\n";
  // The first line is good by itself, but the second leaves the folder, and the list is taken
  // whole or not at all.
  EXPECT_FALSE(done.AddList(corrupted, sizeof corrupted - 1));
  EXPECT_FALSE(done.Holds("data\\a.txt", 0x1111));
  DoneChecksums none;
  // With no list nothing holds, not even a checksum of 0.
  EXPECT_FALSE(none.Holds("data\\a.txt", 0));
}

// A step member by what its file is like now (exists, listed as done,
// holds a ".new"'s bytes).
TEST(StepMembersDone, ByTheirFilesState)
{
  struct
  {
    const char* _patchFile;
    // In the order exists, listed, holds the member's bytes, recorded; a row with three values has
    // the last one false.
    StepTargetState _target;
    bool _done;
  } const cases[] = {
    {"C:\\g\\x.dat.upd", {true, true, false}, true},
    {"C:\\g\\x.dat.upd", {true, false, false}, false},
    {"C:\\g\\x.dat.upd", {false, true, false}, false},
    {"C:\\g\\x.dat.UPD.#STEAM", {true, true, false}, true},
    {"C:\\g\\x.dat.new", {true, false, true}, true},
    {"C:\\g\\x.dat.new", {true, true, false}, true},
    {"C:\\g\\x.dat.new", {true, false, false}, false},
    {"C:\\g\\x.dat.new", {false, false, false}, false},
    {"C:\\g\\x.dat.del", {false, false, false}, true},
    {"C:\\g\\x.dat.del", {true, true, false}, false},
    // Nothing to do anyway, or harmless to repeat.
    {"C:\\g\\x.dat.equ", {true, true, false}, false},
    {"C:\\g\\x.dat.del-silent", {false, false, false}, false},
    // The rerun record tells what no list can: also a file a later step
    // removed, or put back.
    {"C:\\g\\x.dat.upd", {true, false, false, true}, true},
    {"C:\\g\\x.dat.upd", {false, false, false, true}, true},
    {"C:\\g\\x.dat.new", {true, false, false, true}, true},
    {"C:\\g\\x.dat.del", {true, false, false, true}, true},
    {"C:\\g\\x.dat.equ", {true, false, false, true}, false},
  };
  // An ".upd" is done when its file exists and is listed, a ".new" also when the file holds its
  // bytes, a ".del" when the file is gone. A record settles all three whatever the file is like,
  // but not an ".equ". The action is read without regard to case and with a distribution suffix
  // behind it.
  for (const auto& c : cases)
    EXPECT_EQ(IsStepMemberDone(c._patchFile, c._target), c._done)
      << c._patchFile << " exists " << c._target._exists << " listed " << c._target._listed << " holds "
      << c._target._holdsMember << " recorded " << c._target._recorded;
}

// Only what the member's action writes: an ".equ" makes no temporary, so a
// user's same.txt.tmp beside its target is none of ours.
TEST(DeltaMemberLeftovers, ArePatchFilesAndTheTemporariesOfWritingActions)
{
  const char* root = "C:\\g\\";
  struct
  {
    const char* _member;
    DeltaSetMode _mode;
    // The patch file first, then the temporary if the action makes one.
    std::vector<std::string> _leftovers;
  } const cases[] = {
    {"1.01-1.02\\DATA\\A.TXT.UPD", DeltaSetMode::Step, {"C:\\g\\DATA\\A.TXT.UPD", "C:\\g\\DATA\\A.TXT.tmp"}},
    {"1.01-1.02\\NEW\\B.TXT.NEW.#STEAM", DeltaSetMode::Step,
     {"C:\\g\\NEW\\B.TXT.NEW.#STEAM", "C:\\g\\NEW\\B.TXT.tmp"}},
    {"1.01-1.02\\DATA\\SAME.TXT.EQU", DeltaSetMode::Step, {"C:\\g\\DATA\\SAME.TXT.EQU"}},
    {"1.01-1.02\\DATA\\GONE.TXT.DEL", DeltaSetMode::Step, {"C:\\g\\DATA\\GONE.TXT.DEL"}},
    {"DFF\\DATA\\W.DAT.!0000ABCD", DeltaSetMode::Chain, {"C:\\g\\DATA\\W.DAT.!0000ABCD", "C:\\g\\DATA\\W.DAT.tmp"}},
  };
  for (const auto& c : cases)
  {
    const char* prefix = c._mode == DeltaSetMode::Chain ? "DFF" : "1.01-";
    DeltaMemberNames names = ReadDeltaMember(c._member, prefix, c._mode);
    AutoArray<RString> leftovers;
    // Planned as if the target exists, so the names keep the member's upper case.
    AddDeltaMemberLeftovers(PlanDeltaMemberPaths(names, root, "", c._mode, true), leftovers);
    EXPECT_EQ(Strings(leftovers), c._leftovers) << c._member;
  }
  AutoArray<RString> none;
  // Paths that were not planned add nothing, so a refused member names no file as a leftover.
  AddDeltaMemberLeftovers(DeltaMemberPaths(), none);
  EXPECT_EQ(none.Size(), 0);
}

TEST(HeldFiles, WaitBesideThemselves)
{
  AutoArray<RString> held = Names({"C:\\Games\\X\\game.exe", "C:\\Games\\X\\Exp\\game.exe"});
  // The whole path is compared, without regard to case. The same file name in another folder is
  // not held, and a null path is not either.
  EXPECT_TRUE(IsHeldFile(held, "c:\\games\\x\\GAME.EXE"));
  EXPECT_TRUE(IsHeldFile(held, "C:\\Games\\X\\Exp\\game.exe"));
  EXPECT_FALSE(IsHeldFile(held, "C:\\Games\\X\\data\\game.exe"));
  EXPECT_FALSE(IsHeldFile(held, nullptr));
  // The suffix goes behind the full name, so the waiting file is in the same folder as the one it
  // stands for.
  EXPECT_STREQ(PendingPathOf("C:\\Games\\X\\game.exe"), "C:\\Games\\X\\game.exe.pending");
  // Keeps the last backslash, so a file name can be added directly; a name without a folder gives
  // an empty text.
  EXPECT_STREQ(FolderOfPath("C:\\Games\\X\\game.exe"), "C:\\Games\\X\\");
  EXPECT_STREQ(FolderOfPath("game.exe"), "");
}
} // namespace
