// The real program end to end: patches the builder made at build time,
// started over game installations and driven by the dialog driver; what
// they leave is read back from the folder, the registry, the Start menu and
// the uninstall log.

#include "KVSPatch/crcList.hpp"
#include "KVSPatch/fileUtils.hpp"
#include "KVSPatch/rerunRecordRules.hpp"
#include "KVSPatch/resource.hpp"
#include "KVSPatch/tests/applyRuns/applyRunEndToEnd.hpp"
#include "KVSPatch/tests/applyRuns/stalledRuns.hpp"
#include "KVSPatch/tests/plantedSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

using namespace applyRuns;
using testing::HasSubstr;
using testing::Not;

namespace
{
// The checksums of a folder without the files a run adds beside the game's.
std::map<std::string, uint32_t> GameChecksums(const ApplyGame& game)
{
  std::map<std::string, uint32_t> checksums = ChecksumsBelow(game.Folder());
  for (const char* extra : {"uninstall.log", "commandtrace.txt", "repairtrace.txt"}) checksums.erase(extra);
  return checksums;
}

// The first line of message 9, which calls the patch damaged.
std::string DamagedPatchText()
{
  std::string text = Utf8(LoadMessage(9));
  return text.substr(0, text.find('\r'));
}

// The log lines after the installer's three.
std::vector<std::string> AppendedLines(const ApplyGame& game)
{
  std::vector<std::string> lines = game.LogLines();
  return lines.size() > 3 ? std::vector<std::string>(lines.begin() + 3, lines.end()) : std::vector<std::string>();
}

// Where line stands in lines (letter case ignored), -1 when it is not there.
int LineIndex(const std::vector<std::string>& lines, const std::string& line)
{
  for (size_t i = 0; i < lines.size(); ++i)
    if (_stricmp(lines[i].c_str(), line.c_str()) == 0) return int(i);
  return -1;
}

// path's "F:" line is there, after a "D:" line for every folder of path
// below the game folder's parent.
void ExpectLoggedWithFolders(const std::vector<std::string>& lines, const std::string& path,
                             const std::string& from)
{
  int file = LineIndex(lines, "F:" + path);
  ASSERT_GE(file, 0) << "no F:" << path;
  for (size_t at = path.find('\\', from.size() + 1); at != std::string::npos; at = path.find('\\', at + 1))
  {
    std::string folder = path.substr(0, at);
    int index = LineIndex(lines, "D:" + folder);
    EXPECT_TRUE(index >= 0 && index < file) << "D:" << folder << " not before F:" << path;
  }
}

class ApplyRuns : public testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(StartWithoutWorkingFolder()); }
  ~ApplyRuns() override
  {
    for (const char* key : {"Software\\KvsApplyRuns"}) RemoveRegistryTree(HKEY_CURRENT_USER, key);
  }
};

TEST_F(ApplyRuns, APatchFrom101To103AppliesEverySetInItsOrder)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Steps", {"install/1.01"});
  ShortcutGroup group("KvsApplyRuns\\Steps");
  RemoveRegistryTree(HKEY_CURRENT_USER, "Software\\KvsApplyRuns\\Steps");
  PatcherRun run = RunPatcher(ApplyPatchFile("steps"), "any press IDYES\n" + PressOkWhenFinished());
  EXPECT_TRUE(run.ended) << run.transcript;
  ASSERT_EQ(run.exitCode, 0u) << run.transcript;

  // The progress window's log and title.
  const DriverDialog* window = run.ProgressWindow();
  ASSERT_NE(window, nullptr) << run.transcript;
  EXPECT_EQ(window->_caption, Utf8(Formatted(16, "1.01", "1.03")));
  std::string log = window->Find(IDC_LOG)->_text;
  EXPECT_THAT(log, HasSubstr(Utf8(Formatted(16, "1.01", "1.03"))));
  EXPECT_THAT(log, HasSubstr(Utf8(Formatted(6, "1.03"))));

  // Every file as 1.03 has it: the steps, the chains, the installed
  // version's set, "All\" and "Add\"; the removed file gone.
  EXPECT_EQ(GameChecksums(game), ChecksumsBelow(GamesFolder("full/1.03")));
  EXPECT_FALSE(Exists(game.Path("data\\gone.txt")));
  EXPECT_EQ(SpelledOnDisk(game.Path("config\\keep.cfg")), "Keep.CFG");
  EXPECT_EQ(SpelledOnDisk(game.Path("new")), "new");
  EXPECT_EQ(SpelledOnDisk(game.Path("new\\sub\\added.txt")), "added.txt");
  EXPECT_FALSE(Exists(PatcherWorkingFolder()));

  // The "Tmp\" set's program ran in the game folder.
  EXPECT_EQ(TextLines(ReadFileBytes(game.Path("commandTrace.txt"))), std::vector<std::string>{game.Folder() + "|1.03"});

  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, "SOFTWARE\\KvsApplyRuns\\Steps", "Version"), "1.03");
  EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, "Software\\KvsApplyRuns\\Steps", "Patched"), "yes");
  std::string link = group.Link("Play Apply Game");
  EXPECT_TRUE(Exists(link)) << link;

  // The installer's lines kept; added files, their folders and the link appended once.
  std::vector<std::string> lines = game.LogLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], ApplyDisplayName);
  std::string parent = game.Folder().substr(0, game.Folder().rfind('\\'));
  for (const char* added : {"new\\sub\\added.txt", "docs\\extra\\notes.txt", "addon\\bonus.txt"})
    ExpectLoggedWithFolders(lines, game.Path(added), parent);
  ExpectLoggedWithFolders(lines, link, CommonPrograms());
  std::vector<std::string> appended = AppendedLines(game);
  for (const std::string& line : appended)
  {
    EXPECT_THAT(Lower(line), Not(HasSubstr(".tmp"))) << line;
    EXPECT_THAT(Lower(line), Not(HasSubstr("\\kvpatch"))) << line;
    EXPECT_EQ(LineIndex(lines, line), int(&line - &appended[0]) + 3) << "twice: " << line;
  }
  // The sets in the order they are applied: the version steps' new file,
  // then "All\"'s, then "Add\"'s, then the shortcut written at the end (the
  // progress log tells no set apart, the appended lines do).
  std::vector<int> order;
  for (const std::string& path : {game.Path("new\\sub\\added.txt"), game.Path("docs\\extra\\notes.txt"),
                                  game.Path("addon\\bonus.txt"), link})
    order.push_back(LineIndex(appended, "F:" + path));
  EXPECT_GE(order.front(), 0) << testing::PrintToString(appended);
  for (size_t i = 1; i < order.size(); ++i)
    EXPECT_LT(order[i - 1], order[i]) << testing::PrintToString(appended);
  // Files that were there are the installer's already.
  for (const char* kept : {"data\\a.txt", "docs\\readme.txt", "config\\default.cfg", "data\\world.dat"})
    EXPECT_LT(LineIndex(appended, "F:" + game.Path(kept)), 0) << kept;
}

// data\a.txt is damaged: the delta of each step fails on it, and the user
// goes on past it both times. The run ends failed and its last log line names
// the file; no registry value is written, and the game still reads 1.01, so
// that a second run repeats the patch.
TEST_F(ApplyRuns, ARunThatWentOnPastAnErrorFailsAndNamesTheFile)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Steps", {"install/1.01"});
  ShortcutGroup group("KvsApplyRuns\\Steps");
  RemoveRegistryTree(HKEY_CURRENT_USER, "Software\\KvsApplyRuns\\Steps");
  WriteFileBytes(game.Path("data\\a.txt"), "damaged");
  std::string ignore = "caption \"" + Utf8(Caption()) + "\" press IDIGNORE\n";
  PatcherRun run = RunPatcher(ApplyPatchFile("steps"), "any press IDYES\n" + ignore + ignore + PressOkWhenFinished());
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u) << run.transcript;
  ASSERT_EQ(run.boxes.size(), 3u) << run.transcript;
  EXPECT_EQ(run.boxes[1].text, Utf8(Formatted(30, "DATA\\A.TXT"))) << run.transcript;
  const DriverDialog* window = run.ProgressWindow();
  ASSERT_NE(window, nullptr) << run.transcript;
  std::vector<std::string> log = TextLines(window->Find(IDC_LOG)->_text);
  while (!log.empty() && log.back().empty()) log.pop_back();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), Utf8(Formatted(40, "DATA\\A.TXT")));
  EXPECT_THAT(window->Find(IDC_LOG)->_text, Not(HasSubstr(Utf8(Formatted(6, "1.03")))));

  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, "SOFTWARE\\KvsApplyRuns\\Steps", "Version"), "<none>");
  EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, "Software\\KvsApplyRuns\\Steps", "Patched"), "<none>");
  EXPECT_EQ(ReadFileBytes(game.Path("data\\a.txt")), "damaged");
  EXPECT_EQ(ReadFileBytes(game.Path("game.exe")), ReadFileBytes(GamesFolder("steps/1.01") + "\\game.exe"));
  EXPECT_FALSE(Exists(game.Path("game.exe.pending")));
  // The rest of the patch is in.
  EXPECT_EQ(ReadFileBytes(game.Path("config\\keep.cfg")),
            ReadFileBytes(GamesFolder("steps/1.03") + "\\config\\Keep.CFG"));
  EXPECT_TRUE(Exists(game.Path("addon\\bonus.txt")));
}

// A command that names a program the run may not start (one in the game
// folder, one above it) is known before anything is written: the run says
// so in a box before its question and ends failed with everything as it
// was. Else it stopped at its commands with the files patched and the game
// still at the old version.
struct UnstartableCase
{
  const char* _name;
  const char* _configApp;
  const char* _installed; // the game's folders, as built
  const char* _patch;
  const char* _line;      // the command named in the box
  const char* _planted;   // planted in the game folder, where the line leads; null: none
  const char* _group;     // the Start-menu group its shortcut would go to
};

void PrintTo(const UnstartableCase& c, std::ostream* os)
{
  *os << c._name;
}

const UnstartableCase unstartableCases[] = {
  {"InAPatch", "SOFTWARE\\KvsApplyRuns\\Refused", "install/1.01", "refused", "bin\\setup.exe -quiet",
   "bin\\setup.exe", "KvsApplyRuns\\Refused"},
  {"InARepair", "SOFTWARE\\KvsApplyRuns\\RepairRefused", "full/1.03", "repairRefused", "..\\setup.exe", nullptr,
   "KvsApplyRuns\\RepairRefused"},
};

class UnstartableCommand : public ApplyRuns, public testing::WithParamInterface<UnstartableCase>
{
};

TEST_P(UnstartableCommand, RefusesTheRunBeforeItsQuestionWithNothingChanged)
{
  const UnstartableCase& c = GetParam();
  ApplyGame game(c._configApp, {c._installed});
  ShortcutGroup group(c._group);
  PlantedFiles planted;
  if (c._planted)
  {
    CreateDirectoryA(game.Path("bin").c_str(), nullptr);
    planted.Program(game.Path(c._planted));
  }
  std::map<std::string, uint32_t> before = ChecksumsBelow(game.Folder());
  PatcherRun run = RunPatcher(ApplyPatchFile(c._patch), "any press IDOK\n");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u) << run.transcript;
  ASSERT_EQ(run.boxes.size(), 1u) << run.transcript;
  EXPECT_EQ(run.boxes[0].text, Utf8(Formatted(45, c._line))) << run.transcript;
  EXPECT_EQ(run.ProgressWindow(), nullptr) << run.transcript;

  EXPECT_EQ(planted.Ran(), std::vector<std::string>());
  EXPECT_EQ(ChecksumsBelow(game.Folder()), before);
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, c._configApp, "Version"), "<none>");
  EXPECT_FALSE(Exists(group.Link("Play Apply Game")));
  EXPECT_FALSE(Exists(PatcherWorkingFolder()));
}

INSTANTIATE_TEST_SUITE_P(Commands, UnstartableCommand, testing::ValuesIn(unstartableCases),
                         [](const testing::TestParamInfo<UnstartableCase>& info) { return info.param._name; });

// The repair of 1.03: the damaged file comes again from "All\", the whole
// installation is checked, the commands, shortcuts and uninstall log follow;
// registry values never.
TEST_F(ApplyRuns, ASameVersionRunRepairsADamagedFileFromItsSets)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Repair", {"full/1.03"});
  ShortcutGroup group("KvsApplyRuns\\Repair");
  WriteFileBytes(game.Path("docs\\readme.txt"), "damaged");
  PatcherRun run = RunPatcher(ApplyPatchFile("repair"), "any press IDYES\n" + PressOkWhenFinished());
  EXPECT_TRUE(run.ended) << run.transcript;
  ASSERT_EQ(run.exitCode, 0u) << run.transcript;
  const DriverDialog* window = run.ProgressWindow();
  ASSERT_NE(window, nullptr) << run.transcript;
  EXPECT_EQ(window->_caption, Utf8(Formatted(31, "1.03")));
  std::string log = window->Find(IDC_LOG)->_text;
  EXPECT_THAT(log, HasSubstr(Utf8(Formatted(11, 1, 3))));
  EXPECT_THAT(log, HasSubstr(Utf8(Formatted(6, "1.03"))));

  EXPECT_EQ(GameChecksums(game), ChecksumsBelow(GamesFolder("full/1.03")));
  EXPECT_TRUE(Exists(game.Path("repairTrace.txt")));
  EXPECT_TRUE(Exists(group.Link("Play Apply Game")));
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, "SOFTWARE\\KvsApplyRuns\\Repair", "Repaired"), "<none>");
  EXPECT_GE(LineIndex(game.LogLines(), "F:" + group.Link("Play Apply Game")), 0);
}

// A damage no set mends: the check fails (message 12, answered Abort) and the
// run reports phase 10.
TEST_F(ApplyRuns, ASameVersionRunThatCannotMendTheInstallationFails)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Repair", {"full/1.03"});
  ShortcutGroup group("KvsApplyRuns\\Repair");
  WriteFileBytes(game.Path("data\\a.txt"), "damaged");
  PatcherRun run = RunPatcher(ApplyPatchFile("repair"),
                              "any press IDYES\ncaption \"" + Utf8(Caption()) + "\" press IDABORT\n" +
                                PressOkWhenFinished());
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u) << run.transcript;
  ASSERT_GE(run.boxes.size(), 2u) << run.transcript;
  EXPECT_THAT(run.boxes[1].text, HasSubstr("data\\a.txt")) << run.transcript;
  const DriverDialog* window = run.ProgressWindow();
  ASSERT_NE(window, nullptr) << run.transcript;
  EXPECT_THAT(window->Find(IDC_LOG)->_text, HasSubstr(Utf8(Formatted(9, "1.03", 10))));
  EXPECT_EQ(ReadFileBytes(game.Path("data\\a.txt")), "damaged");
}

TEST_F(ApplyRuns, AnAddonInstallsItsSetsAndItsRegistryValues)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Addon", {"full/1.03"});
  PatcherRun run = RunPatcher(ApplyPatchFile("addon"), "any press IDYES\n" + PressOkWhenFinished());
  EXPECT_TRUE(run.ended) << run.transcript;
  ASSERT_EQ(run.exitCode, 0u) << run.transcript;
  const DriverDialog* window = run.ProgressWindow();
  ASSERT_NE(window, nullptr) << run.transcript;
  EXPECT_EQ(window->_caption, Utf8(Formatted(17, "Bonus Pack")));
  EXPECT_THAT(window->Find(IDC_LOG)->_text, HasSubstr(Utf8(Formatted(8, "Bonus Pack"))));
  for (const char* file : {"addon\\bonus.txt", "addon\\blob.bin"})
    EXPECT_EQ(ReadFileBytes(game.Path(file)), ReadFileBytes(GamesFolder("sets/addonAdd") + "\\" + file)) << file;
  EXPECT_EQ(ReadFileBytes(game.Path("data\\addon103.txt")),
            ReadFileBytes(GamesFolder("sets/addonInstalled/1.03") + "\\data\\addon103.txt"));
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, "SOFTWARE\\KvsApplyRuns\\Addon", "Bonus"), "installed");
  // 1.03 has bonus.txt already: only the new files are logged.
  std::vector<std::string> lines = game.LogLines();
  for (const char* file : {"addon\\blob.bin", "data\\addon103.txt"})
    EXPECT_GE(LineIndex(lines, "F:" + game.Path(file)), 0) << file;
  EXPECT_LT(LineIndex(lines, "F:" + game.Path("addon\\bonus.txt")), 0);
  EXPECT_FALSE(Exists(PatcherWorkingFolder()));
}

// The uninstall log locked and the rerun record's name taken by a folder:
// nothing could name the add-on's new files for the uninstaller, and none
// is made; the run fails.
TEST_F(ApplyRuns, AnAddonWhoseNewFilesNothingCanNameMakesNone)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Addon", {"full/1.03"});
  std::filesystem::create_directories(game.Path(RerunRecordName));
  {
    UniqueHandle locked(
      CreateFileA(game.Log().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(locked);
    PatcherRun run = RunPatcher(ApplyPatchFile("addon"), "any press IDYES\n" + PressOkWhenFinished());
    EXPECT_TRUE(run.ended) << run.transcript;
    EXPECT_EQ(run.exitCode, 1u) << run.transcript;
  }
  for (const char* file : {"addon\\blob.bin", "data\\addon103.txt"}) EXPECT_FALSE(Exists(game.Path(file))) << file;
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, "SOFTWARE\\KvsApplyRuns\\Addon", "Bonus"), "<none>");
}

TEST_F(ApplyRuns, APayloadWithNothingToInstallShowsMessage3)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Empty", {"full/1.03"});
  std::map<std::string, uint32_t> before = ChecksumsBelow(game.Folder());
  // The box comes after the progress window showed.
  PatcherRun run = RunPatcher(ApplyPatchFile("empty"),
                              "any press IDYES\ncaption \"" + Utf8(Caption()) + "\" press IDOK\n");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u) << run.transcript;
  ASSERT_EQ(run.boxes.size(), 2u) << run.transcript;
  EXPECT_EQ(run.boxes[1].text, Utf8(Formatted(3, "1.03", "1.03"))) << run.transcript;
  EXPECT_EQ(ChecksumsBelow(game.Folder()), before);
}

// The sets patch: broken.dat's delta was damaged after it was made. Its file
// stays as it was, the next file's chain still runs, and the run fails.
TEST_F(ApplyRuns, ACorruptedDeltaLeavesItsFileAndFailsTheRun)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Sets", {"install/1.01", "broken/1.01"});
  RemoveRegistryTree(HKEY_CLASSES_ROOT, ".kvsapply");
  RemoveRegistryTree(HKEY_CLASSES_ROOT, "KvsApply.Save");
  PatcherRun run = RunPatcher(ApplyPatchFile("sets"),
                              "any press IDYES\ncaption \"" + Utf8(Caption()) + "\" press IDABORT\n" +
                                PressOkWhenFinished());
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u) << run.transcript;
  ASSERT_EQ(run.boxes.size(), 2u) << run.transcript;
  EXPECT_EQ(run.boxes[1].text, Utf8(Formatted(30, "DATA\\BROKEN.DAT"))) << run.transcript;
  const DriverDialog* window = run.ProgressWindow();
  ASSERT_NE(window, nullptr) << run.transcript;
  std::string log = window->Find(IDC_LOG)->_text;
  EXPECT_THAT(log, HasSubstr("xdelta3 returned error code"));
  EXPECT_THAT(log, HasSubstr(Utf8(Formatted(9, "DATA\\BROKEN.DAT", 1))));
  EXPECT_EQ(ReadFileBytes(game.Path("data\\broken.dat")), ReadFileBytes(GamesFolder("broken/1.01") + "\\data\\broken.dat"));
  EXPECT_EQ(ReadFileBytes(game.Path("data\\world.dat")), ReadFileBytes(GamesFolder("chain/1.03") + "\\data\\world.dat"));
  // The steps never ran.
  EXPECT_EQ(ReadFileBytes(game.Path("data\\a.txt")), ReadFileBytes(GamesFolder("steps/1.01") + "\\data\\a.txt"));
  EXPECT_FALSE(Exists(game.Path("data\\broken.dat.tmp")));
  // The file association was written before the failure: the uninstaller
  // is told of it all the same.
  EXPECT_GE(LineIndex(game.LogLines(), "A:.kvsapply:KvsApply"), 0);
  // The failed action's report is in the game folder's patch log, which
  // the uninstaller is told of too.
  EXPECT_THAT(ReadFileBytes(game.Path("patch.log")), HasSubstr("xdelta3 returned error code"));
  EXPECT_GE(LineIndex(game.LogLines(), "F:" + game.Path("patch.log")), 0);
  RemoveRegistryTree(HKEY_CLASSES_ROOT, ".kvsapply");
  RemoveRegistryTree(HKEY_CLASSES_ROOT, "KvsApply.Save");
}

// A run ended from the task manager while its xdelta3 goes on, which holds
// the working folder: a second run says that the earlier one still works,
// and changes nothing of the game's (the uninstall log, and what the earlier
// run has waiting beside game.exe, included); never that the patch is
// damaged. Once the earlier run's program has ended too, a run completes.
TEST_F(ApplyRuns, ARunWhileAnEarlierOneStillWorksSaysSoAndChangesNothing)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Faults", {"install/1.01"});
  TempDir scratch;
  Environment environment;
  std::string commandLine = ApplyPatchFile("faults") + " -silent";
  // The second step member's xdelta3: the chains done, and the first member,
  // which is in the earlier run's record.
  SetStall(environment, scratch, "5", "before");
  StalledRun earlier(scratch);
  ASSERT_TRUE(earlier.StartAndWait(commandLine));
  earlier.EndPatcher();
  ASSERT_TRUE(Exists(game.Path(RerunRecordName)));
  // As the earlier run has it once its step gave game.exe its new content.
  WriteFileBytes(game.Path("game.exe.pending"), ReadFileBytes(GamesFolder("steps/1.02") + "\\game.exe"));
  std::map<std::string, uint32_t> before = GameChecksums(game);
  const std::string uninstallLog = ReadFileBytes(game.Log());

  environment.Set("KV_STALL_AT", "");
  PatcherRun second = RunPatcher(commandLine, PressOkWhenFinished());
  EXPECT_TRUE(second.ended) << second.transcript;
  EXPECT_EQ(second.exitCode, 1u) << second.transcript;
  const DriverDialog* window = second.ProgressWindow();
  ASSERT_NE(window, nullptr) << second.transcript;
  std::string log = window->Find(IDC_LOG)->_text;
  EXPECT_THAT(log, HasSubstr(Utf8(LoadMessage(44))));
  EXPECT_THAT(log, Not(HasSubstr(DamagedPatchText())));
  EXPECT_EQ(GameChecksums(game), before);
  EXPECT_EQ(ReadFileBytes(game.Log()), uninstallLog);

  ASSERT_TRUE(earlier.EndAll());
  PatcherRun third = RunPatcher(commandLine, PressOkWhenFinished());
  EXPECT_TRUE(third.ended) << third.transcript;
  EXPECT_EQ(third.exitCode, 0u) << third.transcript;
}

// What a program of the user's does to an executable's pending file while
// the run is at its command, the answer to the box that names the file whose
// check then fails at the end (named as itself), and what the run's end says.
struct PendingCase
{
  const char* _label;
  const char* _patch;     // its game's keys and Start-menu group are named alike
  const char* _installed; // the build folder installed over install/1.01
  const char* _versions;  // VERSIONS/M.mm: the build folders of the executable's versions
  const char* _changed;   // the executable whose pending file is changed
  bool _removed;        // else written over with 1.02's
  const char* _answer;
  const char* _failed; // the file the box names
  const char* _found;  // the build folder whose version of the executable that file then is
  int _endMessage;     // 9: the run's error report for the executable; 40: the files not updated
};

const PendingCase pendingCases[] = {
  {"WrittenOver", "reruns", "scripts/1.01", "steps", "game.exe", false, "IDABORT", "game.exe.pending", "steps/1.02", 9},
  // Nothing waits for game.exe then: it is checked where it is.
  {"Removed", "reruns", "scripts/1.01", "steps", "game.exe", true, "IDABORT", "game.exe", "steps/1.01", 9},
  // The second executable is left as it was: so is the first, which tells the version.
  {"TheSecondLeftAsItWas", "twins", "twin/1.01", "twin", "server.exe", false, "IDIGNORE", "server.exe.pending",
   "twin/1.02", 40},
};

void PrintTo(const PendingCase& c, std::ostream* os) { *os << c._label; }

class HeldExecutableAtTheEnd : public ApplyRuns, public testing::WithParamInterface<PendingCase>
{
};

// Every executable keeps what it had, the run fails, and no registry value
// claims the new version.
TEST_P(HeldExecutableAtTheEnd, WithoutItsNewContentTheRunFails)
{
  const PendingCase& c = GetParam();
  std::string name = c._patch;
  name[0] = char(toupper(name[0]));
  const std::string configApp = "SOFTWARE\\KvsApplyRuns\\" + name;
  const std::string userKey = "Software\\KvsApplyRuns\\" + name;
  ApplyGame game(configApp.c_str(), {"install/1.01", c._installed});
  ShortcutGroup group(("KvsApplyRuns\\" + name).c_str());
  RemoveRegistryTree(HKEY_CURRENT_USER, userKey.c_str());
  const std::map<std::string, uint32_t> before = GameChecksums(game);
  TempDir scratch;
  Environment environment;
  SetStall(environment, scratch, "command", "pause");
  std::string pending = game.Path(std::string(c._changed) + ".pending");
  const std::string built = std::string(c._versions) + "/";

  // The driver answers on a thread of its own (it asserts nothing there)
  // while this one does what the user's program does.
  DialogDriver driver;
  ASSERT_TRUE(driver.LoadScript("timeout 150000\nsteptimeout 60000\ncaption \"" + Utf8(Caption()) + "\" press " +
                                c._answer + "\n" + PressOkWhenFinished()))
    << driver.Failure();
  ASSERT_TRUE(driver.Start(ApplyPatchFile(c._patch) + " -silent", scratch.Path().string())) << driver.Failure();
  bool ended = false;
  std::thread driving([&driver, &ended] { ended = driver.Run(); });
  for (int waited = 0; waited < 120000 && StalledProcessId(scratch.File("stalled.txt")) == 0; waited += 50) Sleep(50);
  EXPECT_TRUE(Exists(pending)) << "the run never came to its command";
  if (c._removed) DeleteFileA(pending.c_str());
  else WriteFileBytes(pending, ReadFileBytes(GamesFolder(built + "1.02") + "\\" + c._changed));
  WriteFileBytes(scratch.File("stalled.txt.resume"), "");
  driving.join();

  EXPECT_TRUE(ended) << driver.Failure() << "\n" << driver.Transcript();
  EXPECT_EQ(driver.ExitCode(), 1u) << driver.Transcript();
  std::vector<std::string> boxes;
  std::string log;
  for (const DriverDialog& dialog : driver.Dialogs())
  {
    if (const DriverControl* text = dialog.Find(BoxTextId)) boxes.push_back(text->_text);
    if (const DriverControl* edit = dialog.Find(IDC_LOG)) log = edit->_text;
  }
  uint32_t listed = FileCrc((GamesFolder(built + "1.03") + "\\" + c._changed).c_str());
  uint32_t found = FileCrc((GamesFolder(c._found) + "\\" + c._changed).c_str());
  EXPECT_EQ(boxes, (std::vector<std::string>{Utf8(Formatted(12, c._failed, listed, found))})) << driver.Transcript();
  if (c._endMessage == 9) EXPECT_THAT(log, HasSubstr(Utf8(Formatted(9, c._changed, 1))));
  else EXPECT_THAT(log, HasSubstr(Utf8(Formatted(40, c._changed))));
  for (const char* executable : {"game.exe", "server.exe"})
  {
    if (before.count(executable) == 0) continue;
    EXPECT_EQ(FileCrc(game.Path(executable).c_str()), before.at(executable)) << executable;
    EXPECT_FALSE(Exists(game.Path(std::string(executable) + ".pending"))) << executable;
  }
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, configApp.c_str(), "Version"), "<none>");
  EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, userKey.c_str(), "Patched"), "<none>");
  RemoveRegistryTree(HKEY_CURRENT_USER, userKey.c_str());
}

INSTANTIATE_TEST_SUITE_P(Pending, HeldExecutableAtTheEnd, testing::ValuesIn(pendingCases),
                         [](const testing::TestParamInfo<PendingCase>& info) { return info.param._label; });

// The programs that ship carry no symbols, and neither does a patch the
// builder made of one (its resource update leaves no symbol table to go
// stale): no COFF symbol table, no debug sections.
TEST(ShippingPrograms, CarryNoSymbols)
{
  if (!KV_SHIPPING_STRIPPED) GTEST_SKIP() << "not a Release build";
  for (const std::string& program :
       {BuildMachinePath(KV_PATCHER_EXE), BuildMachinePath(KV_UNINSTALL_EXE), ApplyPatchFile("steps")})
  {
    SCOPED_TRACE(program);
    std::string image = ReadFileBytes(program);
    ASSERT_GT(image.size(), 0x40u);
    uint32_t peAt = 0;
    memcpy(&peAt, image.data() + 0x3C, 4);
    ASSERT_LT(size_t(peAt) + 4 + sizeof(IMAGE_FILE_HEADER), image.size());
    IMAGE_FILE_HEADER header;
    memcpy(&header, image.data() + peAt + 4, sizeof header);
    EXPECT_EQ(header.PointerToSymbolTable, 0u);
    EXPECT_EQ(header.NumberOfSymbols, 0u);
    size_t sections = size_t(peAt) + 4 + sizeof header + header.SizeOfOptionalHeader;
    for (int i = 0; i < header.NumberOfSections; ++i)
    {
      ASSERT_LE(sections + (i + 1) * sizeof(IMAGE_SECTION_HEADER), image.size());
      IMAGE_SECTION_HEADER section;
      memcpy(&section, image.data() + sections + i * sizeof section, sizeof section);
      std::string name(reinterpret_cast<const char*>(section.Name), strnlen(reinterpret_cast<const char*>(section.Name), 8));
      // Long names, such as those of the debug sections, live in the symbols' string table.
      EXPECT_TRUE(name.rfind(".debug", 0) != 0 && name.rfind("/", 0) != 0) << name;
    }
  }
}
} // namespace
