// The game folders of the apply runs: one below a given root starts fresh
// whatever an earlier case left there, and one that cannot start fresh fails
// the case rather than give the run an installation it did not ask for.

#include "KVSPatch/tests/applyRuns/applyRunSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace applyRuns;

namespace
{
const char* const HarnessKey = "SOFTWARE\\KvsApplyRuns\\Harness";

struct LeftoverCase
{
  const char* _name;
  bool _readOnly; // the leftover file is read-only
  bool _held;     // and open, without sharing, while the case starts
};

const LeftoverCase leftoverCases[] = {
  {"ReadOnlyFileIsRemoved", true, false},
  {"HeldFileFailsTheCase", false, true},
};

void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c._name; }

class ApplyGameLeftover : public testing::TestWithParam<LeftoverCase>
{
};

TEST_P(ApplyGameLeftover, StartsFreshOrFailsTheCase)
{
  const LeftoverCase& c = GetParam();
  TempDir root;
  std::string leftover = root.File("game\\data\\left.txt");
  WriteFileBytes(leftover, "left by an earlier case");
  if (c._readOnly)
  {
    ASSERT_TRUE(SetFileAttributesA(leftover.c_str(), FILE_ATTRIBUTE_READONLY));
  }
  UniqueHandle held;
  if (c._held)
  {
    held.Reset(CreateFileA(leftover.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
  }

  testing::TestPartResultArray failures;
  std::vector<std::string> files;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
      testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    ApplyGame game(HarnessKey, {"install/1.01"}, root.Path().string());
    files = FilesBelow(game.Folder());
    held.Reset();
  }

  std::vector<std::string> reported;
  for (int i = 0; i < failures.size(); ++i) reported.push_back(failures.GetTestPartResult(i).message());
  if (c._held)
  {
    ASSERT_EQ(reported.size(), 1u) << testing::PrintToString(reported);
    EXPECT_THAT(reported[0], testing::HasSubstr("stays from an earlier case"));
  }
  else
  {
    EXPECT_EQ(reported, std::vector<std::string>());
    std::vector<std::string> expected = FilesBelow(GamesFolder("install/1.01"));
    expected.push_back("uninstall.log");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
  }
  // And it goes with the object.
  EXPECT_FALSE(Exists(root.File("game")));
}

INSTANTIATE_TEST_SUITE_P(Leftovers, ApplyGameLeftover, testing::ValuesIn(leftoverCases),
                         [](const testing::TestParamInfo<LeftoverCase>& info) { return info.param._name; });
} // namespace
