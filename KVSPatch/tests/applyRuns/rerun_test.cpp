// A patch from 1.01 to 1.03 stopped in each of its phases and then run again:
// the second run asks nothing but the confirmation and leaves the game as a
// run that was never stopped leaves it, every file, the registry values, the
// shortcut and the uninstall log, from which the uninstaller then removes
// everything the patch made. The reruns patch's xdelta3 and its command
// are the stalling stand-in, which stops a run at the point a case names.
// Its step to 1.02 has no checksum list, and data\sound files\voices.txt,
// which both steps change, is in none: only what the stopped run recorded
// tells that they are done.

#include "KVSPatch/payload.hpp"
#include "KVSPatch/rerunRecordRules.hpp"
#include "KVSPatch/resource.hpp"
#include "KVSPatch/tests/applyRuns/applyRunEndToEnd.hpp"
#include "KVSPatch/tests/applyRuns/stalledRuns.hpp"
#include "KVSPatch/tests/applyRuns/uninstallRun.hpp"
#include "KVSPatch/uninstallLogWriter.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace applyRuns;
using testing::HasSubstr;

namespace
{
constexpr const char* ConfigApp = "SOFTWARE\\KvsApplyRuns\\Reruns";
constexpr const char* UserKey = "Software\\KvsApplyRuns\\Reruns";
constexpr const char* LinkName = "Play Apply Game";
// Changed by both steps, in no checksum list.
constexpr const char* Voices = "data\\sound files\\voices.txt";

// Everything a run leaves that a second run must leave the same.
struct GameState
{
  std::map<std::string, uint32_t> _files; // every file below the game folder
  std::vector<std::string> _log;
  std::string _version; // the registry values
  std::string _patched;
  bool _link = false;
};

void ExpectSameState(const GameState& state, const GameState& clean)
{
  EXPECT_EQ(state._files, clean._files);
  EXPECT_EQ(state._log, clean._log);
  EXPECT_EQ(state._version, clean._version);
  EXPECT_EQ(state._patched, clean._patched);
  EXPECT_EQ(state._link, clean._link);
}

std::string Built(const std::string& folder, const std::string& relative)
{
  return ReadFileBytes(GamesFolder(folder) + "\\" + relative);
}

// Where the games of this suite go: the same path every time, so that the
// uninstall logs compare line by line.
const std::string& Root()
{
  static TempDir root;
  static const std::string path = root.Path().string();
  return path;
}

// One installation of 1.01 with two files of the user's beside the game's:
// a temporary of a name no member of the patch makes (same.txt changes in no
// step), and one like the extraction's but not its.
class RerunGame
{
public:
  RerunGame() : _game(ConfigApp, {"install/1.01", "scripts/1.01"}, Root()), _group("KvsApplyRuns\\Reruns")
  {
    RemoveRegistryTree(HKEY_CURRENT_USER, UserKey);
    WriteFileBytes(_game.Path("data\\same.txt.tmp"), "the user's notes");
    WriteFileBytes(_game.Path("data\\kvxnotes.tmp"), "the user's list");
  }
  ~RerunGame() { RemoveRegistryTree(HKEY_CURRENT_USER, UserKey); }
  RerunGame(const RerunGame&) = delete;
  RerunGame& operator=(const RerunGame&) = delete;

  const ApplyGame& Game() const { return _game; }
  std::string Path(const std::string& relative) const { return _game.Path(relative); }

  GameState State() const
  {
    GameState state;
    state._files = ChecksumsBelow(_game.Folder());
    state._log = _game.LogLines();
    state._version = RegistryText(HKEY_LOCAL_MACHINE, ConfigApp, "Version");
    state._patched = RegistryText(HKEY_CURRENT_USER, UserKey, "Patched");
    state._link = Exists(_group.Link(LinkName));
    return state;
  }

private:
  ApplyGame _game;
  ShortcutGroup _group;
};

// The confirmation, then OK once done.
PatcherRun RunToTheEnd()
{
  return RunPatcher(ApplyPatchFile("reruns"), "any press IDYES\n" + PressOkWhenFinished());
}

class Reruns : public testing::Test
{
protected:
  // The clean state is made first: it uses the folder the case's game then takes.
  void SetUp() override
  {
    ASSERT_TRUE(StartWithoutWorkingFolder());
    SetStall(_environment, _scratch, "", "");
    CleanState();
  }

  // The state a run that was never stopped leaves, made once.
  static const GameState& CleanState()
  {
    static const GameState clean = [] {
      RerunGame game;
      PatcherRun run = RunToTheEnd();
      EXPECT_TRUE(run.ended) << run.transcript;
      EXPECT_EQ(run.exitCode, 0u) << run.transcript;
      GameState state = game.State();
      // What a run brings: every file as 1.03 has it, the user's files kept.
      std::map<std::string, uint32_t> expected = ChecksumsBelow(GamesFolder("reruns/full"));
      for (const char* kept : {"data\\same.txt.tmp", "data\\kvxnotes.tmp"})
        expected[kept] = FileCrc(game.Path(kept).c_str());
      std::map<std::string, uint32_t> files = state._files;
      files.erase("uninstall.log");
      EXPECT_EQ(files, expected);
      EXPECT_EQ(state._version, "1.03");
      EXPECT_TRUE(state._link);
      return state;
    }();
    return clean;
  }

  // Stops a silent run where the stand-in stalls.
  void StopAt(const std::string& at, const std::string& mode)
  {
    SetStall(_environment, _scratch, at, mode);
    EXPECT_TRUE(StopWhereItStalls(ApplyPatchFile("reruns") + " -silent", _scratch));
    SetStall(_environment, _scratch, "", "");
  }

  void ExpectASecondRunCompletes(const RerunGame& game)
  {
    PatcherRun second = RunToTheEnd();
    EXPECT_TRUE(second.ended) << second.transcript;
    EXPECT_EQ(second.exitCode, 0u) << second.transcript;
    // Only the confirmation: nothing was found damaged.
    EXPECT_EQ(second.boxes.size(), 1u) << second.transcript;
    ExpectSameState(game.State(), CleanState());
  }

  TempDir _scratch;
  Environment _environment;
};

// xdelta3 runs: 1-3 the chains, 4-9 the step to 1.02 (keep.cfg, a.txt,
// bad.txt, script.txt, voices.txt, game.exe), 10-15 the step to 1.03
// (keep.cfg, a.txt, script.txt, voices.txt, game.exe, added.txt).
// Stopped while game.exe's delta is written: what the step did before is
// done, and the deltas of script.txt and voices.txt would not fit them a
// second time.
TEST_F(Reruns, StoppedWhileAStepsDeltaIsWritten)
{
  RerunGame game;
  StopAt("9", "partial");
  EXPECT_EQ(ReadFileBytes(game.Path("data\\script.txt")), Built("scripts/1.02", "data\\script.txt"));
  EXPECT_EQ(ReadFileBytes(game.Path(Voices)), Built("scripts/1.02", Voices));
  EXPECT_EQ(ReadFileBytes(game.Path("game.exe")), Built("steps/1.01", "game.exe"));
  EXPECT_TRUE(Exists(game.Path("game.exe.tmp")));
  ExpectASecondRunCompletes(game);
}

// The step to 1.02 is done, game.exe's part of it waiting beside it.
TEST_F(Reruns, StoppedBetweenSteps)
{
  RerunGame game;
  StopAt("10", "before");
  EXPECT_EQ(ReadFileBytes(game.Path("data\\script.txt")), Built("scripts/1.02", "data\\script.txt"));
  EXPECT_EQ(ReadFileBytes(game.Path("game.exe")), Built("steps/1.01", "game.exe"));
  EXPECT_EQ(ReadFileBytes(game.Path("game.exe.pending")), Built("steps/1.02", "game.exe"));
  EXPECT_TRUE(Exists(game.Path("config\\keep.cfg.upd")));
  ExpectASecondRunCompletes(game);
}

// In the step to 1.03 after voices.txt: what the step to 1.02 made of it is
// gone, and that step's delta would not fit what is there.
TEST_F(Reruns, StoppedWhileTheSecondStepsDeltaIsWritten)
{
  RerunGame game;
  StopAt("14", "partial");
  EXPECT_EQ(ReadFileBytes(game.Path(Voices)), Built("scripts/1.03", Voices));
  EXPECT_EQ(ReadFileBytes(game.Path("data\\script.txt")), Built("scripts/1.03", "data\\script.txt"));
  EXPECT_EQ(ReadFileBytes(game.Path("game.exe.pending")), Built("steps/1.02", "game.exe"));
  ExpectASecondRunCompletes(game);
}

// At the command of the "Tmp\" set: "All\" is in, "Add\" not yet; the game
// still reads 1.01.
TEST_F(Reruns, StoppedDuringTheWholeFileSets)
{
  RerunGame game;
  StopAt("command", "before");
  EXPECT_TRUE(Exists(game.Path("docs\\extra\\notes.txt")));
  EXPECT_FALSE(Exists(game.Path("addon\\bonus.txt")));
  EXPECT_EQ(ReadFileBytes(game.Path("game.exe")), Built("steps/1.01", "game.exe"));
  EXPECT_EQ(ReadFileBytes(game.Path("game.exe.pending")), Built("steps/1.03", "game.exe"));
  ExpectASecondRunCompletes(game);
}

// The shortcut and the uninstall log are written; the game's executable,
// held open meanwhile, cannot take its new version. The run fails there,
// with no registry value that claims the new version, and a second one, the
// game closed, completes.
TEST_F(Reruns, StoppedAtTheEndWhereTheExecutableTakesItsVersion)
{
  RerunGame game;
  {
    UniqueHandle held(CreateFileA(game.Path("game.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    PatcherRun first = RunToTheEnd();
    EXPECT_TRUE(first.ended) << first.transcript;
    EXPECT_EQ(first.exitCode, 1u) << first.transcript;
    const DriverDialog* window = first.ProgressWindow();
    ASSERT_NE(window, nullptr) << first.transcript;
    EXPECT_THAT(window->Find(IDC_LOG)->_text, HasSubstr(Utf8(Formatted(9, "game.exe", 1))));
  }
  GameState stopped = game.State();
  EXPECT_EQ(stopped._version, "<none>");
  EXPECT_EQ(stopped._patched, "<none>");
  EXPECT_TRUE(stopped._link);
  EXPECT_EQ(stopped._log, CleanState()._log);
  EXPECT_EQ(ReadFileBytes(game.Path("game.exe")), Built("steps/1.01", "game.exe"));
  ExpectASecondRunCompletes(game);
}

// Stopped after the executables took their new content, before the values
// that tell it: the game reads 1.03, the run's record is still there. The
// rerun checks the installation, writes the values and ends the record,
// once the uninstall log takes what it logs.
TEST_F(Reruns, StoppedBeforeTheRegistryValues)
{
  RerunGame game;
  PatcherRun first = RunToTheEnd();
  ASSERT_EQ(first.exitCode, 0u) << first.transcript;
  {
    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, ConfigApp, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &opened), ERROR_SUCCESS);
    UniqueRegKey key(opened);
    ASSERT_EQ(RegDeleteValueA(key.Get(), "Version"), ERROR_SUCCESS);
  }
  RemoveRegistryTree(HKEY_CURRENT_USER, UserKey);
  UniqueModule patch(LoadLibraryExA(ApplyPatchFile("reruns").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(patch);
  WriteFileBytes(game.Path(RerunRecordName), RerunRecordStart(PayloadResourceCrc("version.cfg", patch.Get())).CStr());

  // A rerun whose uninstall log cannot take what it found: it claims
  // nothing, and keeps the record for the next.
  {
    UniqueHandle locked(CreateFileA(game.Game().Log().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(locked);
    PatcherRun refused = RunToTheEnd();
    EXPECT_TRUE(refused.ended) << refused.transcript;
    EXPECT_EQ(refused.exitCode, 1u) << refused.transcript;
    const DriverDialog* window = refused.ProgressWindow();
    ASSERT_NE(window, nullptr) << refused.transcript;
    EXPECT_THAT(window->Find(IDC_LOG)->_text, HasSubstr(Utf8(Formatted(60, game.Game().Log().c_str()))));
    EXPECT_THAT(window->Find(IDC_LOG)->_text, testing::Not(HasSubstr(Utf8(Formatted(6, "1.03")))));
  }
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, ConfigApp, "Version"), "<none>");
  EXPECT_TRUE(Exists(game.Path(RerunRecordName)));

  PatcherRun second = RunToTheEnd();
  EXPECT_TRUE(second.ended) << second.transcript;
  EXPECT_EQ(second.exitCode, 0u) << second.transcript;
  EXPECT_EQ(second.boxes.size(), 1u) << second.transcript;
  const DriverDialog* window = second.ProgressWindow();
  ASSERT_NE(window, nullptr) << second.transcript;
  EXPECT_THAT(window->Find(IDC_LOG)->_text, HasSubstr(Utf8(Formatted(6, "1.03"))));
  EXPECT_FALSE(Exists(game.Path(RerunRecordName)));
  ExpectSameState(game.State(), CleanState());
}

// Killed while the uninstall log is replaced: the new log, in part, waits
// at its temporary name beside the old one, which holds only what came
// before (the run stopped at its command stands for the rest of it). The
// rerun's own log takes that name, leaves nothing of it, and the
// uninstaller after the rerun leaves nothing the patch made.
TEST_F(Reruns, KilledWhileTheUninstallLogIsReplaced)
{
  RerunGame game;
  StopAt("command", "before");
  const std::string log = ReadFileBytes(game.Game().Log());
  WriteFileBytes(UninstallLogTemporaryOf(game.Game().Log().c_str()).CStr(), log + "F:" + game.Path("docs\\ext"));
  ExpectASecondRunCompletes(game);

  ASSERT_NO_FATAL_FAILURE(UninstallGame(game.Game()));
  EXPECT_EQ(FilesBelow(game.Game().Folder()),
            FilesLeftByTheUninstaller({"install/1.01", "scripts/1.01"}, {"data\\gone.txt"},
                                      {"data\\same.txt.tmp", "data\\kvxnotes.tmp"}));
  EXPECT_FALSE(game.State()._link);
  EXPECT_FALSE(Exists(CommonPrograms() + "\\KvsApplyRuns\\Reruns"));
}

// A run stopped while it asks about a delta that failed: its patch log says
// why, and no uninstall log was written to name it. The rerun, the file
// mended, names it.
TEST_F(Reruns, TheRerunNamesThePatchLogOfARunStoppedAtAQuestion)
{
  RerunGame game;
  std::string script = game.Path("data\\script.txt");
  std::string original = ReadFileBytes(script);
  WriteFileBytes(script, "damaged");
  // The question, then a wait for what never comes: the driver kills the run there.
  PatcherRun first =
    RunPatcher(ApplyPatchFile("reruns"), "any press IDYES\nhas 65535\nhas 65535 waittext 65535 \"never\" timeout 1000\n");
  EXPECT_TRUE(first.killed) << first.transcript;
  ASSERT_EQ(first.boxes.size(), 2u) << first.transcript;
  EXPECT_EQ(first.boxes[1].text, Utf8(Formatted(30, "DATA\\SCRIPT.TXT"))) << first.transcript;
  EXPECT_THAT(ReadFileBytes(game.Path("patch.log")), HasSubstr("xdelta3 returned error code"));
  EXPECT_EQ(game.Game().LogLines().size(), 3u);

  WriteFileBytes(script, original);
  PatcherRun second = RunToTheEnd();
  EXPECT_TRUE(second.ended) << second.transcript;
  EXPECT_EQ(second.exitCode, 0u) << second.transcript;
  EXPECT_EQ(second.boxes.size(), 1u) << second.transcript;
  // What a run never stopped leaves, and the patch log with its line.
  GameState state = game.State();
  EXPECT_EQ(state._files.erase("patch.log"), 1u);
  auto line = std::find(state._log.begin(), state._log.end(), "F:" + game.Path("patch.log"));
  ASSERT_NE(line, state._log.end()) << testing::PrintToString(state._log);
  state._log.erase(line);
  GameState clean = CleanState();
  // The logs' lines are compared as lines.
  state._files.erase("uninstall.log");
  clean._files.erase("uninstall.log");
  ExpectSameState(state, clean);
}

// The uninstall log locked while the whole-file sets make "All\"'s new file,
// and the run stopped at the command: the log names nothing. The rerun names
// the file from what the stopped run recorded, as the log would have then.
TEST_F(Reruns, TheRerunNamesTheWholeFilesOfARunThatCouldNotLogThem)
{
  RerunGame game;
  {
    UniqueHandle locked(CreateFileA(game.Game().Log().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(locked);
    StopAt("command", "before");
  }
  EXPECT_EQ(game.Game().LogLines().size(), 3u);
  EXPECT_TRUE(Exists(game.Path("docs\\extra\\notes.txt")));
  ExpectASecondRunCompletes(game);
}
} // namespace
