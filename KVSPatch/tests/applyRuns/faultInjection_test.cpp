// The patcher killed in the middle of a file's replacement. The faults
// patch carries an xdelta3 that runs the real one and, on the run the test
// names, stops half way through writing its temporary or just after writing
// it whole, and waits; the test kills it and the patcher there. Every file
// must then be old or new, never missing or half-written, and a second run
// must complete the patch. (A full disk during an extraction: smallDisk_test.)

#include "KVSPatch/tests/applyRuns/applyRunEndToEnd.hpp"
#include "KVSPatch/tests/applyRuns/stalledRuns.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace applyRuns;

namespace
{
struct KillCase
{
  const char* _label;
  int _run;           // the xdelta3 run that stalls: 1 units.dat, 2 and 3 world.dat, 4 the first step member
  const char* _mode;  // partial or complete
  const char* _file;  // the file being replaced then
  const char* _state; // the build folder whose version of it the file still has
  const char* _temporary;
  const char* _result; // the build folder whose version the delta makes
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c._label; }

const KillCase killCases[] = {
  {"WhileXdelta3WritesAChainTemporary", 2, "partial", "data\\world.dat", "chain/1.01", "data\\world.dat.tmp",
   "chain/1.02"},
  // The chain's first delta is in; the second one's result waits to be renamed.
  {"BetweenAChainTemporaryAndItsRename", 3, "complete", "data\\world.dat", "chain/1.02", "data\\world.dat.tmp",
   "chain/1.03"},
  {"WhileXdelta3WritesAStepTemporary", 4, "partial", "config\\keep.cfg", "steps/1.01", "config\\keep.cfg.tmp",
   "steps/1.02"},
  {"BetweenAStepTemporaryAndItsRename", 4, "complete", "config\\keep.cfg", "steps/1.01", "config\\keep.cfg.tmp",
   "steps/1.02"},
};

// Every version of each game file the faults patch may leave.
std::map<std::string, std::set<uint32_t>> KnownVersions()
{
  std::map<std::string, std::set<uint32_t>> known;
  for (const char* folder : {"install/1.01", "steps/1.02", "chain/1.02", "chain/1.03"})
    for (const auto& [file, crc] : ChecksumsBelow(GamesFolder(folder))) known[file].insert(crc);
  return known;
}

// What the faults patch brings: the steps to 1.02, the chains all the way.
std::map<std::string, uint32_t> PatchedChecksums()
{
  std::map<std::string, uint32_t> patched;
  for (const char* folder : {"install/1.01", "steps/1.02", "chain/1.03"})
    for (const auto& [file, crc] : ChecksumsBelow(GamesFolder(folder))) patched[file] = crc;
  patched.erase("data\\gone.txt");
  return patched;
}

class FaultInjection : public testing::TestWithParam<KillCase>
{
protected:
  void SetUp() override { ASSERT_TRUE(StartWithoutWorkingFolder()); }
};

TEST_P(FaultInjection, LeavesEveryFileOldOrNewAndASecondRunCompletes)
{
  const KillCase& c = GetParam();
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Faults", {"install/1.01"});
  TempDir scratch;
  Environment environment;
  SetStall(environment, scratch, std::to_string(c._run), c._mode);

  // The silent run needs no answer until it is done.
  std::string commandLine = ApplyPatchFile("faults") + " -silent";
  ASSERT_TRUE(StopWhereItStalls(commandLine, scratch));

  // Each game file is one of its versions, the one being replaced still the
  // old; beside them only that member's temporary and patch file.
  std::map<std::string, std::set<uint32_t>> known = KnownVersions();
  std::map<std::string, uint32_t> now = ChecksumsBelow(game.Folder());
  now.erase("uninstall.log");
  for (const auto& [file, crc] : ChecksumsBelow(GamesFolder("install/1.01")))
  {
    if (file == "data\\gone.txt") continue;
    EXPECT_TRUE(now.count(file)) << file << " is missing";
  }
  for (const auto& [file, crc] : now)
  {
    if (known.count(file))
    {
      EXPECT_TRUE(known[file].count(crc)) << file << " is none of its versions";
      continue;
    }
    EXPECT_EQ(file.rfind(std::string(c._file) + ".", 0), 0u) << file << " is left over";
  }
  EXPECT_EQ(now[c._file], FileCrc((GamesFolder(c._state) + "\\" + c._file).c_str())) << c._file;
  ASSERT_TRUE(now.count(c._temporary)) << c._temporary;
  std::string result = GamesFolder(c._result) + "\\" + c._file;
  if (std::string(c._mode) == "complete")
  {
    EXPECT_EQ(now[c._temporary], FileCrc(result.c_str()));
  }
  else
  {
    EXPECT_LT(std::filesystem::file_size(game.Path(c._temporary)), std::filesystem::file_size(result));
  }

  environment.Set("KV_STALL_AT", "");
  PatcherRun second = RunPatcher(commandLine, PressOkWhenFinished());
  EXPECT_TRUE(second.ended) << second.transcript;
  EXPECT_EQ(second.exitCode, 0u) << second.transcript;
  std::map<std::string, uint32_t> patched = ChecksumsBelow(game.Folder());
  patched.erase("uninstall.log");
  EXPECT_EQ(patched, PatchedChecksums());
}

INSTANTIATE_TEST_SUITE_P(Points, FaultInjection, testing::ValuesIn(killCases),
                         [](const testing::TestParamInfo<KillCase>& info) { return info.param._label; });
} // namespace
