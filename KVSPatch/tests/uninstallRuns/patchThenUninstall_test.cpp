// The sample game installed at 1.01, patched to 1.03 by the real patch
// program, then removed by the real uninstaller from the log the patch
// appended to, both driven through their dialogs. The machine afterwards is
// the log's replay over the patched machine, worked out on its own; what no
// log line can name (the patch's HKCU value, the file association, the
// command's trace) stays, and the test says so.

#include "KVSPatch/registryAccess.hpp"
#include "tools/dialogDriver/dialogDriver.hpp"
#include "tools/sampleGame/programBox.hpp"
#include "tools/sampleGame/sampleUninstall.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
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

// A path of the build machine as the Windows programs see it.
std::string WindowsPath(const char* path)
{
  std::string windows = std::string("Z:") + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

std::string ReadBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void RemoveRegistryTree(HKEY root, const std::string& path)
{
  {
    UniqueRegKey key = OpenRegistryKey(root, path.c_str(), KEY_ALL_ACCESS);
    if (!key) return;
    RegDeleteTreeA(key.Get(), nullptr);
  }
  RegDeleteKeyExA(root, path.c_str(), KEY_WOW64_32KEY, 0);
}

bool KeyExists(HKEY root, const std::string& path) { return OpenRegistryKey(root, path.c_str()).IsValid(); }

std::string Text(HKEY root, const std::string& path, const char* name)
{
  RString text;
  UniqueRegKey key = OpenRegistryKey(root, path.c_str());
  return key && ReadRegistryText(key.Get(), name, 1024, &text) ? std::string(text.CStr()) : std::string("(none)");
}

std::set<std::string> FilesIn(const std::string& folder)
{
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
    names.insert(SampleLower(fs::relative(entry.path(), folder).string()));
  return names;
}

std::string UserFolder() { return SampleLocalAppData() + "\\" + SampleGameNames._userDataFolder; }

// Whatever an earlier run of this prefix left.
void CleanUp()
{
  std::error_code ec;
  for (const std::string& folder : {std::string("C:\\Games"), TempFolder, UserFolder()}) fs::remove_all(folder, ec);
  std::string shortcut = SampleShortcutPath();
  if (!shortcut.empty()) fs::remove_all(fs::path(shortcut).parent_path(), ec);
  RemoveRegistryTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\KVS");
  RemoveRegistryTree(HKEY_CURRENT_USER, "Software\\KVS");
  RemoveRegistryTree(HKEY_CLASSES_ROOT, SampleGameNames._associationExtension);
  RemoveRegistryTree(HKEY_CLASSES_ROOT, SampleGameNames._associationClass);
}

std::string Failed(const SampleCheckResult& result)
{
  std::string text;
  for (const SampleCheck& check : result._checks)
    if (!check._passed) text += check._text + "\n";
  return text;
}

struct ProgramRun
{
  bool ended = false;
  uint32_t exitCode = 0;
  std::string transcript;
};

ProgramRun Drive(const std::string& commandLine, const std::string& folder, const std::string& script)
{
  ProgramRun run;
  DialogDriver driver;
  EXPECT_TRUE(driver.LoadScript(script)) << driver.Failure();
  if (!driver.Start(commandLine, folder))
  {
    ADD_FAILURE() << driver.Failure();
    return run;
  }
  run.ended = driver.Run();
  run.exitCode = driver.ExitCode();
  run.transcript = driver.Failure() + "\n" + driver.Transcript();
  return run;
}

// One case: each start of a program under Wine costs, and the machine's
// Start menu and keys are one.
TEST(PatchThenUninstall, TheLogOfAPatchRunIsReplayedAndLeavesTheMachineAsBeforeThePatch)
{
  CleanUp();
  SampleGamePlan plan = MakeSampleGamePlan(1);
  std::string error;
  ASSERT_TRUE(InstallSampleGame(plan, WindowsPath(KV_SAMPLE_MADE), SampleFirstVersion, GameFolder, error)) << error;
  // The uninstaller beside its log, a player's user folder, and a neighbouring
  // game with its key, which no log line names.
  std::string uninstaller = WindowsPath(KV_UNINSTALL_EXE);
  ASSERT_TRUE(CopyFileA(uninstaller.c_str(), (GameFolder + "\\UnInstall.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA((uninstaller.substr(0, uninstaller.size() - 3) + "csv").c_str(),
                        (GameFolder + "\\UnInstall.csv").c_str(), FALSE));
  WriteBytes(UserFolder() + "\\settings.cfg", "volume = 7;\r\n");
  WriteBytes(Neighbour + "\\readme.txt", "another game\r\n");
  {
    UniqueRegKey key = CreateRegistryKey(HKEY_LOCAL_MACHINE, NeighbourKey.c_str());
    ASSERT_TRUE(key && WriteRegistryText(key.Get(), "MAIN", Neighbour.c_str()));
  }
  SampleState before = TakeSampleSnapshot(GameFolder);
  ASSERT_TRUE(before._files.count(SampleLower(UserFolder() + "\\settings.cfg")));

  std::string patch = WindowsPath(KV_SAMPLE_PATCH);
  ProgramRun patchRun = Drive(patch, TempFolder.substr(0, 3),
                       "timeout 180000\nsteptimeout 30000\nany press IDYES\nany press IDOK timeout 150000\n");
  ASSERT_TRUE(patchRun.ended) << patchRun.transcript;
  ASSERT_EQ(patchRun.exitCode, 0u) << patchRun.transcript;
  SampleCheckResult patchedCheck = CheckPatchedSampleGame(plan, patch, SampleFirstVersion, GameFolder);
  ASSERT_TRUE(patchedCheck.Passed()) << Failed(patchedCheck);

  SampleState patched = TakeSampleSnapshot(GameFolder);
  std::string log = ReadBytes(GameFolder + "\\" + SampleGameNames._uninstallLog);
  std::string association = "A:";
  association.append(SampleGameNames._associationExtension).append(":").append(SampleGameNames._associationProduct);
  ASSERT_THAT(log, HasSubstr(association.append("\r\n")));
  std::string shortcut = SampleShortcutPath();
  std::string shortcutLine = "F:";
  ASSERT_THAT(log, HasSubstr(shortcutLine.append(shortcut).append("\r\n")));

  // Both phases, as a user starts it: the first one's question, then the
  // end message of its copy in the temporary folder, which offers the user
  // folder.
  fs::create_directories(TempFolder);
  SetEnvironmentVariableA("TMP", (TempFolder + "\\").c_str());
  ProgramRun first = Drive(GameFolder + "\\UnInstall.exe", GameFolder, "timeout 60000\nany press IDYES\n");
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
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, SampleGameNames._configApp));
  EXPECT_FALSE(Exists(UserFolder()));
  // Kept: the neighbour, and the maker's key, which still holds the
  // neighbour's.
  EXPECT_EQ(ReadBytes(Neighbour + "\\readme.txt"), "another game\r\n");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, NeighbourKey, "MAIN"), Neighbour);
  // Kept by design: no log line records a registry value of the patch, and
  // the uninstaller skips the association's "A:" line.
  EXPECT_EQ(Text(HKEY_CURRENT_USER, SampleGameNames._userKey, "Patched"), "1.03");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, SampleGameNames._associationExtension, nullptr), SampleGameNames._associationClass);
  std::string command = SampleGameNames._associationClass;
  EXPECT_THAT(Text(HKEY_CLASSES_ROOT, command.append("\\shell\\open\\command"), nullptr),
              HasSubstr(GameFolder + "\\" + SampleGameNames._executable));
  CleanUp();
}
} // namespace
