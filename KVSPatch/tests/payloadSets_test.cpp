// The members of a payload set: deltas reduced to their files, the target
// version of a step, what a step member counts, and the space a run needs.

#include "KVSPatch/payloadSets.hpp"
#include "KVSPatch/tests/portableTestSupport.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include <string>
#include <vector>

namespace
{
// Checks the reckoning behind a payload set: cutting checksums off delta names, reading a step's
// target version, counting progress, and summing the disk space a run needs. Most cases are table
// rows with expected values worked out by hand, so a change to a formula has to be made here as
// well. The space of single writes is tested first, then how a run adds them up. The last tests
// cover disk-full codes and the names of temporary files.
AutoArray<RString> Names(const std::vector<std::string>& names)
{
  AutoArray<RString> array;
  for (const std::string& name : names) array.Add(RString(name.c_str()));
  return array;
}

struct StripCase
{
  // Also becomes the test's name, so it may hold only letters and digits and must be unique in its
  // table.
  const char* _label;
  std::vector<std::string> _names;
  std::vector<std::string> _stripped;
};

// The names B.!1, A.!1, B.!2 are cut to B, A, B, and the second B is dropped, which leaves B, A.
// In A.!1.DAT the last point starts .DAT, so nothing is cut.
const StripCase stripCases[] = {
  {"TwoDeltasOfOneFile", {"DFF\\A\\B.DAT.!0000ABCD", "DFF\\A\\B.DAT.!12345678"}, {"DFF\\A\\B.DAT"}},
  {"VariantSuffixStays",
   {"DFF\\A\\B.DAT.#STEAM", "DFF\\A\\B.DAT.!0000ABCD"},
   {"DFF\\A\\B.DAT.#STEAM", "DFF\\A\\B.DAT"}},
  {"FirstOccurrenceKeepsItsPlace", {"DFF\\B.!1", "DFF\\A.!1", "DFF\\B.!2"}, {"DFF\\B", "DFF\\A"}},
  // Compared with case: two spellings stay two members.
  {"CaseCounts", {"DFF\\A.!1", "DFF\\a.!2"}, {"DFF\\A", "DFF\\a"}},
  {"OnlyTheLastPointCounts", {"DFF\\A.!1.DAT"}, {"DFF\\A.!1.DAT"}},
  {"PlainNamesDuplicated", {"DFF\\A.DAT", "DFF\\A.DAT"}, {"DFF\\A.DAT"}},
  {"Empty", {}, {}},
};

void PrintTo(const StripCase& c, std::ostream* os) { *os << c._label; }

class StripDelta : public testing::TestWithParam<StripCase>
{
};

TEST_P(StripDelta, CutsTheChecksumAndKeepsEachFileOnce)
{
  AutoArray<RString> names = Names(GetParam()._names);
  StripDeltaSuffixes(names);
  EXPECT_EQ(Strings(names), GetParam()._stripped);
}

INSTANTIATE_TEST_SUITE_P(Table, StripDelta, testing::ValuesIn(stripCases),
                         [](const testing::TestParamInfo<StripCase>& info) { return info.param._label; });

struct StepCase
{
  const char* _text;
  bool _ok;
  int32_t _major;
  int32_t _minor;
  const char* _relative;
};

// Both numbers are decimal, so 02 reads as 2 and 100 as 100. A backslash must follow the digits
// directly; nothing has to follow the backslash, and the relative part is then empty, not null.
const StepCase stepCases[] = {
  {"1.02\\X\\Y.DAT.UPD", true, 1, 2, "X\\Y.DAT.UPD"},
  {"10.100\\A", true, 10, 100, "A"},
  {"1.02\\", true, 1, 2, ""},
  {"1.02X\\Y", false, 0, 0, nullptr},
  {"1\\X", false, 0, 0, nullptr},
  {".02\\X", false, 0, 0, nullptr},
  {"1.\\X", false, 0, 0, nullptr},
  {"1.02/X", false, 0, 0, nullptr},
  {"X\\Y.DAT", false, 0, 0, nullptr},
  {"", false, 0, 0, nullptr},
};

class StepMember : public testing::TestWithParam<StepCase>
{
};

TEST_P(StepMember, ReadsTheTargetVersion)
{
  const StepCase& c = GetParam();
  // Starting values that no accepted row expects, so an output left unset shows up.
  int32_t major = -1, minor = -1;
  const char* relative = nullptr;
  ASSERT_EQ(ParseStepMember(c._text, major, minor, relative), c._ok) << c._text;
  if (!c._ok) return;
  EXPECT_EQ(major, c._major);
  EXPECT_EQ(minor, c._minor);
  EXPECT_STREQ(relative, c._relative);
}

INSTANTIATE_TEST_SUITE_P(Table, StepMember, testing::ValuesIn(stepCases));

// 64 bits wide, so that products such as 6000 * MB do not wrap.
constexpr uint64_t MB = 1048576;

struct ProgressCase
{
  const char* _label;
  uint32_t _resource;
  bool _exists;
  uint64_t _target;
  uint64_t _total;
};

// A resource of one byte is a marker: it counts 1 even where the target has 100 MB.
const ProgressCase progressCases[] = {
  {"MissingTargetCountsTheResourceOnly", 5000, false, 0, 5000},
  {"ExistingTargetOf100MB", 5000, true, 100 * MB, 5000 + 100 * MB},
  {"OneByteMarkerCountsOne", 1, true, 100 * MB, 1},
  {"EmptyExistingTarget", 7, true, 0, 7},
  // Past 4 GB: nothing wraps.
  {"LargeTarget", 0xFFFFFFFFu, true, 6000 * MB, 0xFFFFFFFFull + 6000 * MB},
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c._label; }

class StepProgress : public testing::TestWithParam<ProgressCase>
{
};

TEST_P(StepProgress, CountsTheResourceAndTheTarget)
{
  const ProgressCase& c = GetParam();
  EXPECT_EQ(StepMemberProgress(c._resource, c._exists, c._target), c._total);
}

INSTANTIATE_TEST_SUITE_P(Table, StepProgress, testing::ValuesIn(progressCases),
                         [](const testing::TestParamInfo<ProgressCase>& info) { return info.param._label; });

// One file's writes, each reckoned independently of the run's code: a delta
// needs its patch file and twice its target while it is decoded; a new or
// whole file keeps what it adds.
TEST(FileWrites, KeepAndNeedWhileWritten)
{
  struct
  {
    const char* _label;
    // The three functions share one signature, so one table can drive them all. A new file of 4 MB
    // over one of 1 MB keeps 3 MB and needs 8 MB while written; over one of 9 MB it keeps 0, not a
    // negative amount that would wrap.
    WriteSpace (*_space)(uint64_t, bool, uint64_t);
    uint64_t _size;
    bool _exists;
    uint64_t _target;
    uint64_t _kept;
    uint64_t _whileWritten;
  } const cases[] = {
    {"DeltaOfAnExistingFile", DeltaWriteSpace, 5000, true, 100 * MB, 0, 5000 + 200 * MB},
    {"DeltaWithoutItsFile", DeltaWriteSpace, 5000, false, 0, 0, 5000},
    {"NewFileWhereNoneWas", NewFileWriteSpace, 4 * MB, false, 0, 4 * MB, 8 * MB},
    {"NewFileOverASmallerOne", NewFileWriteSpace, 4 * MB, true, 1 * MB, 3 * MB, 8 * MB},
    {"NewFileOverALargerOne", NewFileWriteSpace, 4 * MB, true, 9 * MB, 0, 8 * MB},
    {"WholeFileWhereNoneWas", WholeFileWriteSpace, 2 * MB, false, 0, 2 * MB, 2 * MB},
    {"WholeFileOverTheSameSize", WholeFileWriteSpace, 2 * MB, true, 2 * MB, 0, 2 * MB},
    {"HugeDeltaSaturates", DeltaWriteSpace, UINT64_MAX - 1, true, UINT64_MAX / 2, 0, UINT64_MAX},
  };
  for (const auto& c : cases)
  {
    WriteSpace space = c._space(c._size, c._exists, c._target);
    EXPECT_EQ(space._kept, c._kept) << c._label;
    EXPECT_EQ(space._whileWritten, c._whileWritten) << c._label;
  }
}

// A run's peak: everything kept, plus the largest single write, plus the reserve.
TEST(RunSpace, NeedsWhatIsKeptAndTheLargestWriteAtOnce)
{
  RunSpace space;
  EXPECT_EQ(space.Needed(), RunSpace::Reserve);
  // Two small deltas, a large new file, a whole file and a held result.
  space.Add(DeltaWriteSpace(10000, true, 1 * MB));
  space.Add(NewFileWriteSpace(6 * MB, false, 0));
  space.Add(DeltaWriteSpace(20000, true, 2 * MB));
  space.Add(WholeFileWriteSpace(3 * MB, true, 1 * MB));
  space.Keep(DeltaResultEstimate(512 * 1024));
  // Kept: 6 MB for the new file, 3 - 1 = 2 MB for the whole file and 1 MB for the held result,
  // estimated at twice 512 KB. The 12 MB is the new file's write, twice its size; the larger delta
  // needs only 20000 bytes and 4 MB. Deltas keep nothing.
  EXPECT_EQ(space.Needed(), 6 * MB + 2 * MB + 1 * MB + 12 * MB + RunSpace::Reserve);
  space.Keep(UINT64_MAX);
  EXPECT_EQ(space.Needed(), UINT64_MAX);
}

TEST(DeltaWriteBound, OneWindowOfTheResultAtMost)
{
  // The estimate applies below 8 MB; from there on the bound stays at 16 MB, even for UINT64_MAX,
  // where doubling would wrap.
  const struct
  {
    uint64_t source, bound;
  } rows[] = {
    {0, 0},
    {1000, DeltaResultEstimate(1000)},
    {8 * MB - 1, DeltaResultEstimate(8 * MB - 1)},
    {8 * MB, 16 * MB},
    {2048 * MB, 16 * MB},
    {UINT64_MAX, 16 * MB},
  };
  for (const auto& row : rows) EXPECT_EQ(DeltaWriteBound(row.source), row.bound) << row.source;
}

TEST(IsDiskFullError, TheLibrarysAndTheSystemsCodes)
{
  // The first argument is the C library's errno, the second the system's code. Either is enough:
  // 39 counts although errno is EINVAL.
  EXPECT_TRUE(IsDiskFullError(ENOSPC, 0));
  EXPECT_TRUE(IsDiskFullError(0, 112));
  EXPECT_TRUE(IsDiskFullError(EINVAL, 39));
  EXPECT_FALSE(IsDiskFullError(EACCES, 5));
  EXPECT_FALSE(IsDiskFullError(0, 0));
}

TEST(IsExtractionTemporaryName, KvxHexDigitsTmp)
{
  // One to four hex digits are taken, in either case; none or five are refused, as is anything
  // before or after the pattern.
  for (const char* name : {"kvx1.tmp", "kvxA3F0.tmp", "KVX12.TMP", "kvxbeef.Tmp"})
    EXPECT_TRUE(IsExtractionTemporaryName(name)) << name;
  for (const char* name :
       {"kvx.tmp", "kvx12345.tmp", "kvxg1.tmp", "kvx12.tmp.bak", "xkvx1.tmp", "kvx1.dat", "", "a.tmp"})
    EXPECT_FALSE(IsExtractionTemporaryName(name)) << name;
  EXPECT_FALSE(IsExtractionTemporaryName(nullptr));
}
} // namespace
