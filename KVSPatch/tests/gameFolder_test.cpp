// The game folder, its executables, their version and the running check, on
// the system: registry fixtures in the test prefix, stand-in game programs.

#include "KVSPatch/gameFolder.hpp"
#include "KVSPatch/tests/portableTestSupport.hpp"

#include "KVSPatch/registryAccess.hpp"

#include "El/ParamFile/tests/paramTextSupport.hpp"
#include "Es/tests/support/captureAppFrame.hpp"
#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <windows.h>

namespace
{
// Runs the game folder search, the executable lookup, the version reading and the running check
// against the real registry, file system and process list. A search test reads a description whose
// keys lie below a random registry key, puts in place the folders and values it wants, and calls
// Find, which gives the folder or "<not found>". The record has to be filled before Find, by Load
// or by the test itself, since the search works on it. The version and running tests use small
// programs that lie in the test program's folder.
std::string ProgramPath()
{
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length);
}

// Makes an empty file, emptying one that is already there; the search tests need only its
// existence. A failed assertion leaves just this helper, and the calling test runs on.
void MakeFile(const std::string& path)
{
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  CloseHandle(file);
}

std::string Lower(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return char(tolower(c)); });
  return text;
}

// A key below HKEY_LOCAL_MACHINE\SOFTWARE of this test only, removed afterwards.
class MachineKey
{
public:
  MachineKey()
  {
    // Two random numbers make a clash with another test or a parallel run unlikely. Nothing is
    // created in the registry until a value is set.
    std::random_device rd;
    _path = "SOFTWARE\\KvsTest\\" + std::to_string(rd()) + std::to_string(rd());
  }
  ~MachineKey()
  {
    UniqueRegKey parent = OpenRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\KvsTest", KEY_ALL_ACCESS);
    // Takes the last component as the subkey to delete: for SOFTWARE\KvsTest\123 it is 123,
    // removed with everything below it. The shared KvsTest key stays, as other runs may have keys
    // there.
    if (parent) RegDeleteTreeA(parent.Get(), _path.substr(_path.find_last_of('\\') + 1).c_str());
  }
  MachineKey(const MachineKey&) = delete;
  MachineKey& operator=(const MachineKey&) = delete;

  const std::string& Path() const { return _path; }
  std::string Sub(const char* name) const { return _path + "\\" + name; }

  void SetText(const std::string& key, const char* name, const char* value) const
  {
    UniqueRegKey k = CreateRegistryKey(HKEY_LOCAL_MACHINE, key.c_str());
    ASSERT_TRUE(k);
    ASSERT_TRUE(WriteRegistryText(k.Get(), name, value));
  }
  void SetDword(const std::string& key, const char* name, uint32_t value) const
  {
    UniqueRegKey k = CreateRegistryKey(HKEY_LOCAL_MACHINE, key.c_str());
    ASSERT_TRUE(k);
    ASSERT_TRUE(WriteRegistryDword(k.Get(), name, value));
  }

private:
  std::string _path;
};

// The description of a game at configApp whose Steam copy lies at
// <Steam value>\steamapps\common\X.
std::string Description(const MachineKey& key, const char* appName, const char* targetDirectory = nullptr)
{
  // Only names the keys; neither exists until a test sets a value there. appName and
  // targetDirectory are left out when null, which is how a test gets a description without them.
  std::string text = "configApp = \"" + key.Sub("Game") + "\";\n" + "steamApp = \"" + key.Sub("Steam") +
                     "\";\nsteamRegKey = \"InstallPath\";\nsteamToVoskPath = \"\\steamapps\\common\\X\";\n";
  if (appName) text += std::string("appName = \"") + appName + "\";\n";
  if (targetDirectory) text += std::string("targetDirectory = \"") + targetDirectory + "\";\n";
  return text;
}

class FindGameFolderTest : public testing::Test
{
protected:
  // The record is read here, so that a test's capture sees only the search's reports.
  void Load(const std::string& text)
  {
    ASSERT_EQ(ParamText::ParseString(_description, text), 0);
    CaptureAppFrame quiet;
    _record = ReadPatchDescription(_description);
  }

  // The Steam installation, with the game's executable in its folder when asked.
  std::string SteamGame(bool withExecutable, const char* subFolder = nullptr)
  {
    std::string steam = _dir.File("Steam");
    std::string game = steam + "\\steamapps\\common\\X";
    std::filesystem::create_directories(game);
    if (subFolder) std::filesystem::create_directories(game + "\\" + subFolder);
    // With a subfolder the executable lies only there, as in X\Expansion\game.exe, yet the
    // returned folder is still X\, the one the search is expected to give.
    if (withExecutable) MakeFile(game + (subFolder ? std::string("\\") + subFolder : "") + "\\game.exe");
    _key.SetText(_key.Sub("Steam"), "InstallPath", steam.c_str());
    return game + "\\";
  }

  std::string Find(const PatchOptions& options = PatchOptions())
  {
    // A marker: a search that reports success without setting the folder would return this text
    // and fail the comparison.
    RString folder("unchanged");
    if (!FindGameFolder(_record, _description, options, &folder)) return "<not found>";
    return folder.CStr();
  }

  TempDir _dir;
  MachineKey _key;
  ParamFile _description;
  PatchDescription _record;
  // Declared after _dir and so destroyed before it. Windows does not remove a folder that is a
  // process's current one, so keep this order for the tests that make the temporary folder
  // current.
  CurrentFolder _current;
};

TEST_F(FindGameFolderTest, TakesTheWorkingFolderFirst)
{
  Load(Description(_key, "game.exe"));
  _key.SetText(_key.Sub("Game"), "MAIN", "D:\\Games\\X");
  SteamGame(true);
  ASSERT_TRUE(SetCurrentDirectoryA(_dir.Path().string().c_str()));
  PatchOptions options;
  // All four sources are offered at once, the working folder, the program's folder, the registry
  // and Steam, so the result shows which one wins.
  options.inWorkingFolder = true;
  options.inCurrentFolder = true;
  CaptureAppFrame capture;
  EXPECT_EQ(Find(options), _dir.Path().string() + "\\");
  ASSERT_EQ(capture.Messages().size(), 1u);
  EXPECT_EQ(capture.Messages()[0].text, "Dir: " + _dir.Path().string());
}

TEST_F(FindGameFolderTest, TakesItsOwnFolderSecond)
{
  Load(Description(_key, "game.exe"));
  _key.SetText(_key.Sub("Game"), "MAIN", "D:\\Games\\X");
  ASSERT_TRUE(SetCurrentDirectoryA(_dir.Path().string().c_str()));
  PatchOptions options;
  // Despite its name this option stands for the folder of the test program. The process's current
  // folder is set elsewhere above, so mixing up the two would show.
  options.inCurrentFolder = true;
  CaptureAppFrame capture;
  EXPECT_EQ(Find(options), ProgramFolder() + "\\");
  ASSERT_EQ(capture.Messages().size(), 1u);
  EXPECT_EQ(capture.Messages()[0].text, "Dir: " + ProgramFolder());
}

TEST_F(FindGameFolderTest, TakesTheRegistryBeforeSteam)
{
  Load(Description(_key, "game.exe"));
  SteamGame(true);
  // With or without its last backslash the value gives the same folder. Nothing here creates that
  // folder, so the expected result does not depend on its existence, unlike with Steam.
  for (const char* main : {"D:\\Games\\X", "D:\\Games\\X\\"})
  {
    _key.SetText(_key.Sub("Game"), "MAIN", main);
    EXPECT_EQ(Find(), "D:\\Games\\X\\") << main;
  }
}

TEST_F(FindGameFolderTest, TakesSteamWhenItHoldsAnExecutable)
{
  Load(Description(_key, "game.exe"));
  std::string game = SteamGame(true);
  CaptureAppFrame capture;
  EXPECT_EQ(Find(), game);
  EXPECT_TRUE(capture.Messages().empty()); // every Steam key was there
}

TEST_F(FindGameFolderTest, FindsTheSteamExecutableInTheTargetDirectory)
{
  Load(Description(_key, "game.exe", "Expansion"));
  std::string game = SteamGame(true, "Expansion");
  EXPECT_EQ(Find(), game);
}

TEST_F(FindGameFolderTest, RefusesASteamFolderWithoutTheGame)
{
  Load(Description(_key, "game.exe"));
  SteamGame(false);
  EXPECT_EQ(Find(), "<not found>");
}

TEST_F(FindGameFolderTest, NeverTakesSteamWithoutAppName)
{
  Load(Description(_key, nullptr));
  SteamGame(true);
  EXPECT_EQ(Find(), "<not found>");
}

TEST_F(FindGameFolderTest, ReportsMissingSteamKeysOnlyWhenItNeedsThem)
{
  Load("configApp = \"" + _key.Sub("Game") + "\";\nappName = \"game.exe\";\n");
  _key.SetText(_key.Sub("Game"), "MAIN", "D:\\Games\\X");
  CaptureAppFrame capture;
  EXPECT_EQ(Find(), "D:\\Games\\X\\");
  EXPECT_TRUE(capture.Messages().empty());
  // KEY_SET_VALUE is the right that deleting a value needs. With MAIN gone the second search falls
  // through to Steam and meets the three missing entries; the same capture was still empty after
  // the first.
  UniqueRegKey game = OpenRegistryKey(HKEY_LOCAL_MACHINE, _key.Sub("Game").c_str(), KEY_SET_VALUE);
  ASSERT_TRUE(game);
  RegDeleteValueA(game.Get(), "MAIN");
  EXPECT_EQ(Find(), "<not found>");
  EXPECT_EQ(capture.Messages().size(), 3u); // steamApp, steamRegKey, steamToVoskPath
}

// The record's configApp is the one read: a missing key is reported once,
// when the description is read, not again by the search.
TEST_F(FindGameFolderTest, ReportsAMissingConfigAppOnlyOnce)
{
  ASSERT_EQ(ParamText::ParseString(_description, "displayName = \"X\";\nversion = \"1.03\";\nisPatch = 1;\n"), 0);
  // Started before the description is read, unlike in Load, which would swallow the very report
  // that is counted. The Steam entries are missing as well, so only messages naming configApp are
  // counted.
  CaptureAppFrame capture;
  _record = ReadPatchDescription(_description);
  EXPECT_EQ(Find(), "<not found>");
  int reports = 0;
  for (const std::string& text : capture.Texts())
    if (text.find("configApp") != std::string::npos) reports++;
  EXPECT_EQ(reports, 1) << testing::PrintToString(capture.Texts());
}

// A value that is no path text, or an empty one, names no game folder: the
// search goes on to Steam.
TEST_F(FindGameFolderTest, TakesOnlyATextAsTheRegistryFolder)
{
  Load(Description(_key, "game.exe"));
  // Stored low byte first, the number becomes 44 3A 5C 47. A search that ignored the value's type
  // would read a plausible path from it.
  _key.SetDword(_key.Sub("Game"), "MAIN", 0x475C3A44); // "D:\G" as bytes
  EXPECT_EQ(Find(), "<not found>");
  _key.SetText(_key.Sub("Game"), "MAIN", "");
  EXPECT_EQ(Find(), "<not found>");
  std::string game = SteamGame(true);
  EXPECT_EQ(Find(), game);
}

// A folder the registry names is taken only as an absolute local path: a
// relative one would follow the current folder, which the folder chains move.
// Each case has the folder it would name below the current folder, game and all.
TEST_F(FindGameFolderTest, RefusesARegistryFolderThatIsNoAbsoluteLocalPath)
{
  Load(Description(_key, "game.exe"));
  std::filesystem::create_directories(_dir.File("Game"));
  MakeFile(_dir.File("Game\\game.exe"));
  ASSERT_TRUE(SetCurrentDirectoryA(_dir.Path().string().c_str()));
  for (const char* main : {"Game", "C:Game", "\\\\host\\share\\Game"})
  {
    _key.SetText(_key.Sub("Game"), "MAIN", main);
    EXPECT_EQ(Find(), "<not found>") << main;
  }
  // A relative Steam folder is refused the same way, with the game in it.
  std::filesystem::create_directories(_dir.File("Steam\\steamapps\\common\\X"));
  // With the game in place below the current folder, a mere existence check would succeed; only
  // the demand for an absolute path refuses it.
  MakeFile(_dir.File("Steam\\steamapps\\common\\X\\game.exe"));
  _key.SetText(_key.Sub("Steam"), "InstallPath", "Steam");
  EXPECT_EQ(Find(), "<not found>");
  // As an absolute path the same Steam folder is the game's.
  std::string steam = _dir.File("Steam");
  _key.SetText(_key.Sub("Steam"), "InstallPath", steam.c_str());
  // MAIN still holds the share path from the loop, so a refused registry folder does not keep
  // Steam from being tried.
  EXPECT_EQ(Find(), steam + "\\steamapps\\common\\X\\");
}

TEST_F(FindGameFolderTest, RefusesARegistryFolderTooLongForAPath)
{
  Load(Description(_key, "game.exe"));
  // 3 + 300 = 303 characters, more than the 260 of MAX_PATH.
  std::string longPath = "D:\\" + std::string(300, 'x');
  _key.SetText(_key.Sub("Game"), "MAIN", longPath.c_str());
  EXPECT_EQ(Find(), "<not found>");
}

TEST(FindExecutables, ListsTheTargetDirectoryFirst)
{
  TempDir dir;
  std::string game = dir.Path().string() + "\\";
  std::filesystem::create_directories(game + "Expansion");
  MakeFile(game + "game.exe");
  MakeFile(game + "Expansion\\game.exe");
  MakeFile(game + "Expansion\\server.exe");
  std::filesystem::create_directories(game + "tool.exe"); // a folder is no executable
  ParamFile description;
  ASSERT_EQ(ParamText::ParseString(description,
                                    "targetDirectory = \"Expansion\";\n"
                                    "appName[] = {\"game.exe\", \"tool.exe\", \"server.exe\", \"missing.exe\"};\n"),
            0);
  CaptureAppFrame quiet;
  // The order goes by name first, then by folder. game.exe exists in both places and is listed
  // twice, the target directory first; server.exe exists only there. tool.exe and missing.exe drop
  // out.
  EXPECT_EQ(Strings(FindExecutables(ReadPatchDescription(description), game.c_str())),
            (std::vector<std::string>{game + "Expansion\\game.exe", game + "game.exe", game + "Expansion\\server.exe"}));
}

TEST(FindExecutables, FindsNothingWithoutAppName)
{
  TempDir dir;
  MakeFile(dir.File("game.exe"));
  ParamFile description;
  CaptureAppFrame quiet;
  EXPECT_EQ(FindExecutables(ReadPatchDescription(description), (dir.Path().string() + "\\").c_str()).Size(), 0);
}

TEST(ReadFileVersion, ReadsTheUsEnglishFileVersion)
{
  EXPECT_STREQ(ReadFileVersion((ProgramFolder() + "\\gameDummy.exe").c_str()), "1.03");
}

TEST(ReadFileVersion, KeepsAtMost255Characters)
{
  std::string version = ReadFileVersion((ProgramFolder() + "\\gameDummyLong.exe").c_str()).CStr();
  // 5 + 250 = 255 characters: the text is cut, not rejected.
  EXPECT_EQ(version, "1.03." + std::string(250, '9'));
}

TEST(ReadFileVersion, IsEmptyWithoutThatBlockOrWithoutVersionInformation)
{
  EXPECT_STREQ(ReadFileVersion((ProgramFolder() + "\\gameDummyOther.exe").c_str()), "");
  EXPECT_STREQ(ReadFileVersion(ProgramPath().c_str()), ""); // this program has none
  EXPECT_STREQ(ReadFileVersion((ProgramFolder() + "\\missing.exe").c_str()), "");
}

// A stand-in game, killed when the test ends.
class RunningGame
{
public:
  explicit RunningGame(const std::string& path)
  {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string command = "\"" + path + "\"";
    // If this fails, _process keeps its zeros and Started() is false. The thread handle is not
    // needed and is closed at once; the process handle is kept for Stop.
    if (CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                       &startup, &_process))
      CloseHandle(_process.hThread);
  }
  ~RunningGame() { Stop(); }
  RunningGame(const RunningGame&) = delete;
  RunningGame& operator=(const RunningGame&) = delete;

  bool Started() const { return _process.hProcess != nullptr; }
  uint32_t Id() const { return _process.dwProcessId; }
  void Stop()
  {
    // Makes a second call harmless: the destructor calls Stop again after a test has done so.
    if (!_process.hProcess) return;
    TerminateProcess(_process.hProcess, 0);
    // TerminateProcess returns before the process is gone. Without the wait a check right after
    // Stop could still find the game.
    WaitForSingleObject(_process.hProcess, 10000);
    CloseHandle(_process.hProcess);
    _process.hProcess = nullptr;
  }

private:
  PROCESS_INFORMATION _process{};
};

// The new process lists its modules once its loader has run.
bool WaitUntilLoaded(const std::string& path, uint32_t processId)
{
  for (int i = 0; i < 200; i++)
  {
    if (IsModuleOfProcess(path.c_str(), processId)) return true;
    Sleep(50);
  }
  return false;
}

TEST(FindRunningExecutable, FindsTheRunningGameWithoutCase)
{
  std::string path = ProgramFolder() + "\\gameDummy.exe";
  RunningGame game(path);
  ASSERT_TRUE(game.Started()) << GetLastError();
  ASSERT_TRUE(WaitUntilLoaded(path, game.Id()));

  AutoArray<RString> executables;
  executables.Add(RString((ProgramFolder() + "\\missing.exe").c_str()));
  // Second in the list and in lower case, so the expected 1 shows both that the index is returned
  // and that case is ignored.
  executables.Add(RString(Lower(path).c_str()));
  EXPECT_EQ(FindRunningExecutable(executables), 1);
  EXPECT_FALSE(IsModuleOfProcess((ProgramFolder() + "\\gameDummyOther.exe").c_str(), game.Id()));

  game.Stop();
  EXPECT_EQ(FindRunningExecutable(executables), -1);
}

TEST(FindRunningExecutable, FindsNothingInAnEmptyList)
{
  EXPECT_EQ(FindRunningExecutable(AutoArray<RString>()), -1);
}
} // namespace
