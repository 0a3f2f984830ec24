// The patcher killed in the middle of a file's replacement. The faults
// patch carries an xdelta3 that runs the real one and, on the run the test
// names, stops half way through writing its temporary or just after writing
// it whole, and waits; the test kills it and the patcher there. Every file
// must then be old or new, never missing or half-written, and a second run
// must complete the patch. (A full disk during an extraction: smallDisk_test.)

#include "KVSPatch/tests/applyRuns/applyRunEndToEnd.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace applyRuns;

namespace
{
// Environment variables of this process, inherited by the patcher and its
// xdelta3, put back (removed) at the end of the scope.
class Environment
{
public:
  Environment() = default;
  ~Environment()
  {
    for (const std::string& name : _set) SetEnvironmentVariableA(name.c_str(), nullptr);
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  void Set(const std::string& name, const std::string& value)
  {
    SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
    _set.insert(name);
  }

private:
  std::set<std::string> _set;
};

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

class StalledProcess
{
public:
  StalledProcess() = default;
  ~StalledProcess() { Kill(); }
  StalledProcess(const StalledProcess&) = delete;
  StalledProcess& operator=(const StalledProcess&) = delete;

  bool Start(const std::string& commandLine, const std::string& folder)
  {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &started))
      return false;
    CloseHandle(started.hThread);
    _process.Reset(started.hProcess);
    return true;
  }
  bool Running() const { return _process && WaitForSingleObject(_process.Get(), 0) == WAIT_TIMEOUT; }
  void Adopt(DWORD id) { _other.Reset(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)); }
  void Kill()
  {
    for (UniqueHandle* process : {&_process, &_other})
    {
      if (!*process) continue;
      TerminateProcess(process->Get(), 9);
      WaitForSingleObject(process->Get(), 30000);
      process->Reset();
    }
  }

private:
  UniqueHandle _process;
  UniqueHandle _other;
};

class FaultInjection : public testing::TestWithParam<KillCase>
{
};

TEST_P(FaultInjection, LeavesEveryFileOldOrNewAndASecondRunCompletes)
{
  const KillCase& c = GetParam();
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Faults", {"install/1.01"});
  TempDir scratch;
  std::string signal = scratch.File("stalled.txt");
  Environment environment;
  environment.Set("KV_STALL_REAL", BuildMachinePath(KV_XDELTA3_EXE));
  environment.Set("KV_STALL_COUNTER", scratch.File("runs.txt"));
  environment.Set("KV_STALL_AT", std::to_string(c._run));
  environment.Set("KV_STALL_MODE", c._mode);
  environment.Set("KV_STALL_SIGNAL", signal);

  // The silent run needs no answer until it is done.
  std::string commandLine = ApplyPatchFile("faults") + " -silent";
  {
    StalledProcess patcher;
    ASSERT_TRUE(patcher.Start(commandLine, scratch.Path().string())) << GetLastError();
    for (int waited = 0; waited < 60000 && !Exists(signal) && patcher.Running(); waited += 20) Sleep(20);
    ASSERT_TRUE(Exists(signal)) << "xdelta3 never stalled";
    patcher.Adopt(DWORD(std::stoul(ReadFileBytes(signal))));
    patcher.Kill();
  }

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
