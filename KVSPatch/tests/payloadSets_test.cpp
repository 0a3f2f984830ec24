// The members of a payload set: deltas reduced to their files, the target
// version of a step, and what a step member counts and needs.

#include "KVSPatch/payloadSets.hpp"
#include "KVSPatch/tests/portableTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
AutoArray<RString> Names(const std::vector<std::string>& names)
{
  AutoArray<RString> array;
  for (const std::string& name : names) array.Add(RString(name.c_str()));
  return array;
}

struct StripCase
{
  const char* _label;
  std::vector<std::string> _names;
  std::vector<std::string> _stripped;
};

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
  int32_t major = -1, minor = -1;
  const char* relative = nullptr;
  ASSERT_EQ(ParseStepMember(c._text, major, minor, relative), c._ok) << c._text;
  if (!c._ok) return;
  EXPECT_EQ(major, c._major);
  EXPECT_EQ(minor, c._minor);
  EXPECT_STREQ(relative, c._relative);
}

INSTANTIATE_TEST_SUITE_P(Table, StepMember, testing::ValuesIn(stepCases));

constexpr uint64_t MB = 1048576;

struct SpaceCase
{
  const char* _label;
  uint32_t _resource;
  bool _exists;
  uint64_t _target;
  uint64_t _total;
  uint64_t _needed;
};

const SpaceCase spaceCases[] = {
  {"MissingTargetCountsTheResourceOnly", 5000, false, 0, 5000, 0},
  {"ExistingTargetOf100MB", 5000, true, 100 * MB, 5000 + 100 * MB, 5000 + 210 * MB},
  {"OneByteMarkerCountsOne", 1, true, 100 * MB, 1, 1 + 210 * MB},
  {"EmptyExistingTarget", 7, true, 0, 7, 7 + 10 * MB},
  // Past 4 GB: nothing wraps.
  {"LargeTarget", 0xFFFFFFFFu, true, 6000 * MB, 0xFFFFFFFFull + 6000 * MB, 0xFFFFFFFFull + 12010 * MB},
};

void PrintTo(const SpaceCase& c, std::ostream* os) { *os << c._label; }

class StepSpace : public testing::TestWithParam<SpaceCase>
{
};

TEST_P(StepSpace, CountsAndNeeds)
{
  const SpaceCase& c = GetParam();
  StepMemberSpace space = CountStepMember(c._resource, c._exists, c._target);
  EXPECT_EQ(space._total, c._total);
  EXPECT_EQ(space._needed, c._needed);
}

INSTANTIATE_TEST_SUITE_P(Table, StepSpace, testing::ValuesIn(spaceCases),
                         [](const testing::TestParamInfo<SpaceCase>& info) { return info.param._label; });
} // namespace
