// The sample game installed at 1.01, patched to 1.03 by the real patch
// program, then removed by the real uninstaller from the log the patch
// appended to, both driven through their dialogs. The machine afterwards is
// the log's replay over the patched machine, worked out on its own; what no
// log line can name (the patch's HKCU value, the file association, the
// command's trace) stays, and the test says so.

#include "KVSPatch/registryAccess.hpp"
#include "KVSPatch/tests/patchTestSupport.hpp"
#include "KVSPatch/tests/patcherDriving.hpp"
#include "KVSPatch/tests/registryTestSupport.hpp"
#include "KVSPatch/tests/workingFolderSupport.hpp"
#include "tools/dialogDriver/programsBelow.hpp"
#include "tools/sampleGame/programBox.hpp"
#include "tools/sampleGame/sampleUninstall.hpp"

#include "Es/tests/support/winFileSupport.hpp"
#include "Es/tests/support/winTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include <windows.h>

namespace
{
namespace fs = std::filesystem;
using testing::HasSubstr;

const std::string GameFolder = "C:\\Games\\KvsSample";
const std::string Neighbour = "C:\\Games\\Other Game";
const std::string NeighbourKey = "SOFTWARE\\KVS\\Other Game";
const std::string TempFolder = "C:\\uninstallTemp";

std::set<std::string> FilesIn(const std::string& folder)
{
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
    names.insert(SampleLower(fs::relative(entry.path(), folder).string()));
  return names;
}

std::string UserFolder() { return SampleLocalAppData() + "\\" + SampleGameNames._userDataFolder; }

// Whatever an earlier case or run of this prefix left. False, with a test
// failure, when something stays: the next case would find it.
bool CleanUp()
{
  std::vector<std::string> folders = {"C:\\Games", TempFolder, UserFolder()};
  std::string shortcut = SampleShortcutPath();
  if (!shortcut.empty()) folders.push_back(fs::path(shortcut).parent_path().string());
  bool clean = true;
  for (const std::string& folder : folders)
  {
    ClearReadOnly(folder);
    std::error_code ec;
    fs::remove_all(folder, ec);
    EXPECT_FALSE(Exists(folder)) << folder << " stays";
    clean = clean && !Exists(folder);
  }
  const std::pair<HKEY, std::string> keys[] = {{HKEY_LOCAL_MACHINE, "SOFTWARE\\KVS"},
                                               {HKEY_CURRENT_USER, "Software\\KVS"},
                                               {HKEY_CLASSES_ROOT, SampleGameNames._associationExtension},
                                               {HKEY_CLASSES_ROOT, SampleGameNames._associationClass}};
  for (const auto& [root, key] : keys)
  {
    RemoveRegistryTree(root, key);
    EXPECT_FALSE(RegistryKeyExists(root, key)) << key << " stays";
    clean = clean && !RegistryKeyExists(root, key);
  }
  return clean;
}

std::string Failed(const SampleCheckResult& result)
{
  std::string text;
  for (const SampleCheck& check : result._checks)
    if (!check._passed) text += check._text + "\n";
  return text;
}

// The sample game installed at 1.01, the uninstaller beside its log, and a
// player's user folder.
void InstallSample(const SampleGamePlan& plan)
{
  std::string error;
  ASSERT_TRUE(InstallSampleGame(plan, BuildMachinePath(KV_SAMPLE_MADE), SampleFirstVersion, GameFolder, error)) << error;
  std::string uninstaller = BuildMachinePath(KV_UNINSTALL_EXE);
  ASSERT_TRUE(CopyFileA(uninstaller.c_str(), (GameFolder + "\\UnInstall.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA((uninstaller.substr(0, uninstaller.size() - 3) + "csv").c_str(),
                        (GameFolder + "\\UnInstall.csv").c_str(), FALSE));
  WriteFileBytes(UserFolder() + "\\settings.cfg", "volume = 7;\r\n");
}

// Each start of a program under Wine costs, and the machine's Start menu and
// keys are one: few cases, each cleaning up before and after, and starting
// without the patch's working folder. However a case leaves, what it started
// has ended, the uninstaller's copy in the temporary folder too, and the
// temporary folder is the prefix's again.
class PatchThenUninstall : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(CleanUp());
    ASSERT_TRUE(StartWithoutWorkingFolder());
  }
  void TearDown() override
  {
    EXPECT_TRUE(_programs.End()) << "a program of the case stays";
    CleanUp();
  }

  // The temporary folder of every run that follows: the uninstaller's copy
  // (and the patch's working folder) below it.
  void UseTempFolder()
  {
    fs::create_directories(TempFolder);
    _environment.Set("TMP", TempFolder + "\\");
  }

  Environment _environment;
  ProgramsBelow _programs{{TempFolder, GameFolder}};
};

TEST_F(PatchThenUninstall, TheLogOfAPatchRunIsReplayedAndLeavesTheMachineAsBeforeThePatch)
{
  SampleGamePlan plan = MakeSampleGamePlan(1);
  ASSERT_NO_FATAL_FAILURE(InstallSample(plan));
  // A neighbouring game with its key, which no log line names.
  WriteFileBytes(Neighbour + "\\readme.txt", "another game\r\n");
  {
    UniqueRegKey key = CreateRegistryKey(HKEY_LOCAL_MACHINE, NeighbourKey.c_str());
    ASSERT_TRUE(key && WriteRegistryText(key.Get(), "MAIN", Neighbour.c_str()));
  }
  SampleState before = TakeSampleSnapshot(GameFolder);
  ASSERT_TRUE(before._files.count(SampleLower(UserFolder() + "\\settings.cfg")));

  std::string patch = BuildMachinePath(KV_SAMPLE_PATCH);
  PatcherRun patchRun = DriveProgram(patch, TempFolder.substr(0, 3),
                                     "timeout 180000\nsteptimeout 30000\nany press IDYES\nany press IDOK timeout 150000\n");
  ASSERT_TRUE(patchRun.ended) << patchRun.transcript;
  ASSERT_EQ(patchRun.exitCode, 0u) << patchRun.transcript;
  SampleCheckResult patchedCheck = CheckPatchedSampleGame(plan, patch, SampleFirstVersion, GameFolder);
  ASSERT_TRUE(patchedCheck.Passed()) << Failed(patchedCheck);

  SampleState patched = TakeSampleSnapshot(GameFolder);
  std::string log = ReadFileBytes(GameFolder + "\\" + SampleGameNames._uninstallLog);
  std::string association = "A:";
  association.append(SampleGameNames._associationExtension).append(":").append(SampleGameNames._associationProduct);
  ASSERT_THAT(log, HasSubstr(association.append("\r\n")));
  std::string shortcut = SampleShortcutPath();
  std::string shortcutLine = "F:";
  ASSERT_THAT(log, HasSubstr(shortcutLine.append(shortcut).append("\r\n")));

  // Both phases, as a user starts it: the first one's question, then the
  // end message of its copy in the temporary folder, which offers the user
  // folder.
  UseTempFolder();
  PatcherRun first = DriveProgram(GameFolder + "\\UnInstall.exe", GameFolder, "timeout 60000\nletgo\nany press IDYES\n");
  EXPECT_TRUE(first.ended) << first.transcript;
  EXPECT_EQ(first.exitCode, 0u);
  ProgramBox end = AnswerProgramBox(TempFolder + "\\", IDYES, 120000);
  ASSERT_TRUE(end._found) << "no message box of the temporary copy";
  EXPECT_THAT(end._text, HasSubstr(UserFolder()));
  EXPECT_TRUE(end._ended);
  EXPECT_EQ(end._exitCode, 0u);

  std::vector<std::string> report;
  SampleCheckResult uninstalled = CheckUninstalledSampleGame(GameFolder, before, patched, log, true, report);
  EXPECT_TRUE(uninstalled.Passed()) << Failed(uninstalled);

  // The same, seen directly. Gone: everything of the game the log names,
  // the shortcut and its group, the maker's key of the game (values and all),
  // the user folder.
  EXPECT_EQ(FilesIn(GameFolder),
            (std::set<std::string>{"commandtrace.txt", "uninstall.csv", "uninstall.exe", "uninstall.log"}));
  EXPECT_FALSE(Exists(shortcut));
  EXPECT_FALSE(Exists(fs::path(shortcut).parent_path().string()));
  EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, SampleGameNames._configApp));
  EXPECT_FALSE(Exists(UserFolder()));
  // Kept: the neighbour, and the maker's key, which still holds the
  // neighbour's.
  EXPECT_EQ(ReadFileBytes(Neighbour + "\\readme.txt"), "another game\r\n");
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, NeighbourKey, "MAIN"), Neighbour);
  // Kept by design: no log line records a registry value of the patch, and
  // the uninstaller skips the association's "A:" line.
  EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, SampleGameNames._userKey, "Patched"), "1.03");
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, SampleGameNames._associationExtension, nullptr), SampleGameNames._associationClass);
  std::string command = SampleGameNames._associationClass;
  EXPECT_THAT(RegistryText(HKEY_CLASSES_ROOT, command.append("\\shell\\open\\command"), nullptr),
              HasSubstr(GameFolder + "\\" + SampleGameNames._executable));
}

// Removes the game with both phases of the uninstaller from the game folder,
// the user folder too (the end message offers it).
void Uninstall()
{
  PatcherRun first = DriveProgram(GameFolder + "\\UnInstall.exe", GameFolder, "timeout 60000\nletgo\nany press IDYES\n");
  EXPECT_TRUE(first.ended) << first.transcript;
  ProgramBox end = AnswerProgramBox(TempFolder + "\\", IDYES, 120000);
  EXPECT_TRUE(end._found) << "no message box of the temporary copy";
  EXPECT_TRUE(end._ended);
}

// A first run stopped in the step to 1.03 while it asks about a damaged
// file: it made files in both steps, and wrote no uninstall log. A second run
// fails in the step to 1.02 on another damaged file, before it comes to
// them. The uninstaller, on the log the second run wrote, still removes
// everything the patch made.
TEST_F(PatchThenUninstall, AfterAStoppedAndAFailedRunTheUninstallerLeavesNothingThePatchMade)
{
  // Every run's temporary folder, the patch's working folder below it.
  UseTempFolder();
  ASSERT_NO_FATAL_FAILURE(InstallSample(MakeSampleGamePlan(1)));
  std::string patch = BuildMachinePath(KV_SAMPLE_PATCH);

  // Changed in the step to 1.03 only, after the new scripts\events.sqf.
  WriteFileBytes(GameFolder + "\\sounds\\sfx_017.wss", "damaged");
  PatcherRun stopped = DriveProgram(patch, TempFolder.substr(0, 3),
                                    "timeout 240000\nsteptimeout 120000\nany press IDYES\nhas 65535\n"
                                    "has 65535 waittext 65535 \"never\" timeout 1000\n");
  ASSERT_TRUE(stopped.killed) << stopped.transcript;
  ASSERT_TRUE(Exists(GameFolder + "\\scripts\\events.sqf")) << stopped.transcript;
  ASSERT_TRUE(Exists(GameFolder + "\\scripts\\arena.sqf")) << stopped.transcript;

  // Changed in the step to 1.02, before scripts\arena.sqf, which that step adds.
  WriteFileBytes(GameFolder + "\\data\\textures\\tex_005.paa", "damaged");
  PatcherRun failed = DriveProgram(patch, TempFolder.substr(0, 3),
                                   "timeout 240000\nsteptimeout 120000\nany press IDYES\nhas 65535 press IDABORT\n"
                                   "has " + std::to_string(IDC_LOG) + " press IDOK\n");
  ASSERT_TRUE(failed.ended) << failed.transcript;
  ASSERT_EQ(failed.exitCode, 1u) << failed.transcript;

  Uninstall();
  EXPECT_EQ(FilesIn(GameFolder), (std::set<std::string>{"uninstall.csv", "uninstall.exe", "uninstall.log"}));
}
} // namespace
