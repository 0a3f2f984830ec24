// The program end to end, in the test prefix: its two phases, the texts it
// shows, the folders it offers and the copy it starts.

#include "Setup/Common/tests/accessListSupport.hpp"
#include "Setup/UnInstall/tests/uninstallRunSupport.hpp"
#include "Setup/UnInstall/uninstallMain.hpp"
#include "tools/swapWatcher/swapWatcherRun.hpp"

#include <aclapi.h>

namespace
{
TEST_F(UninstallRun, FirstPhaseWithoutTheLogTellsSoAndEnds)
{
  DialogDriver driver;
  EXPECT_TRUE(Drive(driver, "", "timeout 60000\nany press IDOK\n")) << driver.Failure() << driver.Transcript();
  EXPECT_EQ(driver.ExitCode(), DWORD(UninstallExitStopped));
  ASSERT_EQ(driver.Dialogs().size(), 1u) << driver.Transcript();
  EXPECT_EQ(driver.Dialogs()[0]._caption, Message(MessageAppName, DefaultAppName));
  EXPECT_EQ(BoxText(driver.Dialogs()[0]), Message(MessageLogNotFound, DefaultAppName, Narrow(Widen(_log, CP_ACP)).c_str()));
  EXPECT_TRUE(Snapshot(_temp).empty());
}

TEST_F(UninstallRun, FirstPhaseAnsweredNoChangesNothing)
{
  InstallGame("Vosk");
  DialogDriver driver;
  EXPECT_TRUE(Drive(driver, "", "timeout 60000\nany press IDNO\n")) << driver.Failure() << driver.Transcript();
  EXPECT_EQ(driver.ExitCode(), 0u);
  ASSERT_EQ(driver.Dialogs().size(), 1u) << driver.Transcript();
  EXPECT_EQ(driver.Dialogs()[0]._caption, Message(MessageAppName, "Vosk"));
  EXPECT_EQ(BoxText(driver.Dialogs()[0]), Message(MessageQuestion, "Vosk"));
  EXPECT_TRUE(Snapshot(_temp).empty());
  EXPECT_TRUE(Exists(_game + "\\data\\a.pak"));
}

// An ordinary user can write to the temporary folder: a library put there
// under a name the program's own libraries load by name (shlwapi forwards to
// shcore) would run with an administrator's rights beside a copy there.
TEST_F(UninstallRun, FirstPhaseAnsweredYesStartsTheCopyInAFolderOfItsOwn)
{
  InstallGame("Vosk", {"D:" + _game});
  std::string record = _dir.File("planted.txt");
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\GameExplorerProvider.dll").c_str(), (_temp + "\\shcore.dll").c_str(),
                        FALSE));
  SetEnvironmentVariableA("KV_PROVIDER_RECORD", record.c_str());
  DialogDriver driver;
  EXPECT_TRUE(Drive(driver, "", "timeout 60000\nany press IDYES\n")) << driver.Failure() << driver.Transcript();
  EXPECT_EQ(driver.ExitCode(), 0u);

  // The copy ends with its own message: nothing is left to offer.
  OtherBox end = AnswerBoxOfProgramIn(_temp, IDOK);
  SetEnvironmentVariableA("KV_PROVIDER_RECORD", nullptr);
  ASSERT_TRUE(end.found) << "no message box of the temporary copy";
  EXPECT_EQ(end.caption, Message(MessageAppName, "Vosk"));
  EXPECT_EQ(end.text, Message(MessageEndOk, "Vosk"));
  EXPECT_EQ(end.exitCode, 0u);
  EXPECT_FALSE(Exists(_game + "\\data"));
  EXPECT_EQ(ReadWholeFile(record), "") << "the planted library was loaded";
  // The copy and its table stay, in a new folder of their own.
  std::set<std::string> copies = Snapshot(_temp);
  copies.erase("shcore.dll");
  ASSERT_EQ(copies.size(), 3u);
  std::string folder = *copies.begin();
  EXPECT_EQ(folder.substr(0, 3), "STP");
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_EQ(copies, (std::set<std::string>{folder, folder + "UnInstall.csv", folder + "UnInstall.exe"}));
  // No ordinary user can change it. (Wine keeps no list of the folder's own:
  // it reads one back from the host's mode bits.)
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR security = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoA((_temp + "\\" + folder).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &dacl, nullptr, &security),
            DWORD(ERROR_SUCCESS));
  UniqueLocalMemory freeSecurity(security);
  ASSERT_TRUE(dacl);
  for (WELL_KNOWN_SID_TYPE type : {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid, WinInteractiveSid})
    EXPECT_EQ(AllowedAccess(dacl, type) & AnyWrite, 0u) << "well-known SID " << type;
  if (IsWine()) return;
  EXPECT_EQ(AllowedAccess(dacl, WinBuiltinAdministratorsSid), DWORD(FILE_ALL_ACCESS));
  EXPECT_EQ(AllowedAccess(dacl, WinLocalSystemSid), DWORD(FILE_ALL_ACCESS));
}

// While the question is shown, a user who can write to the game folder tries
// to put another program at the uninstaller's name: the copy that runs with
// an administrator's rights is still made of the program that asked.
TEST_F(UninstallRun, FirstPhaseCopiesTheProgramThatAskedNotOneThatTookItsName)
{
  InstallGame("Vosk");
  const std::string planted = "not the uninstaller";
  DialogDriver driver;
  ASSERT_TRUE(driver.LoadScript("letgo\ntimeout 60000\nany press IDYES\n")) << driver.Failure();
  ASSERT_TRUE(driver.Start(_program, _game)) << driver.Failure();
  ASSERT_TRUE(WaitForBoxOfProgramIn(_game).box) << "no question";
  if (MoveFileA(_program.c_str(), (_program + ".old").c_str()))
  {
    ADD_FAILURE() << "the program could be moved away while it asked";
    MakeFile(_program, planted);
  }
  UniqueHandle write(CreateFileA(_program.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(write) << "the program could be written while it asked";
  write = UniqueHandle();
  EXPECT_TRUE(driver.Run()) << driver.Failure() << driver.Transcript();
  EXPECT_EQ(driver.ExitCode(), 0u);
  OtherBox end = AnswerBoxOfProgramIn(_temp, IDOK);
  ASSERT_TRUE(end.found) << "no message box of the temporary copy";
  EXPECT_EQ(end.text, Message(MessageEndOk, "Vosk"));
  EXPECT_FALSE(Exists(_game + "\\data"));
  std::set<std::string> copies = Snapshot(_temp);
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_EQ(ReadWholeFile(_temp + "\\" + *copies.begin() + "UnInstall.exe"),
            ReadWholeFile(ProgramFolder() + "\\UnInstall.exe"));
}

// A program of the user's watches the temporary folder: it renames each new
// folder away as soon as it appears, makes its own at that name, and puts
// its own program and table in place of each file it finds. The copy's
// folder is made and held in one step, and the folders above it and the
// files written into it stay held while the copy runs, though the first
// phase has ended: the watcher swaps nothing, receives no copy and never
// gets its program started.
TEST_F(UninstallRun, AWatcherOfTheTemporaryFolderGetsNothingOfTheCopy)
{
  InstallGame("Vosk");
  std::string planted = _dir.File("planted");
  MakeFolder(planted);
  ASSERT_TRUE(CopyFileA(BuildMachinePath(KV_SWAP_WATCHER_EXE).c_str(), (planted + "\\UnInstall.exe").c_str(), FALSE));
  MakeFile(planted + "\\UnInstall.csv", "LANGUAGE,English\r\nUNINSTALL_END_OK,\"planted\"\r\n");
  std::string started = _dir.File("started.txt");
  SetEnvironmentVariableA("KV_PLANTED_RECORD", started.c_str());
  SwapWatcherRun watcher(BuildMachinePath(KV_SWAP_WATCHER_EXE), _temp, "STP", planted, _dir.File("watcher.txt"));
  ASSERT_TRUE(watcher.Start()) << "the watcher did not start";

  DialogDriver driver;
  EXPECT_TRUE(Drive(driver, "", "timeout 60000\nany press IDYES\n")) << driver.Failure() << driver.Transcript();
  EXPECT_EQ(driver.ExitCode(), 0u);
  BoxSearch box = WaitForBoxOfProgramIn(_temp);
  SetEnvironmentVariableA("KV_PLANTED_RECORD", nullptr);
  std::set<std::string> made = Snapshot(_temp);
  std::string name = made.empty() ? std::string() : made.begin()->substr(0, made.begin()->find('\\'));
  if (box.box)
  {
    // The first phase is gone; what it handed over is still held.
    std::string folder = _temp + "\\" + name;
    EXPECT_FALSE(MoveFileA(_temp.c_str(), (_temp + " away").c_str())) << "the temporary folder could be moved";
    EXPECT_FALSE(MoveFileA(folder.c_str(), (_temp + "\\away").c_str())) << "the copy's folder could be moved";
    for (const char* file : {"\\UnInstall.exe", "\\UnInstall.csv"})
    {
      UniqueHandle write(CreateFileA((folder + file).c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     0, nullptr));
      EXPECT_FALSE(write) << file << " of the copy could be written while it ran";
    }
  }
  std::vector<std::string> record = watcher.Stop();
  std::string said;
  for (const std::string& line : record) said += line + "\n";
  EXPECT_EQ(ReadWholeFile(started), "") << "the planted program was started; the watcher:\n" << said;
  for (const char* what : {"swapped", "received", "replaced"})
    EXPECT_EQ(SwapWatcherRun::Lines(record, what), std::vector<std::string>{}) << said;
  EXPECT_EQ(SwapWatcherRun::Lines(record, "held"), std::vector<std::string>{"held " + name})
    << "the watcher did not see the copy's folder, or saw others:\n" << said;
  ASSERT_TRUE(box.box) << "no message box of the temporary copy";
  OtherBox end = AnswerBoxOfProgramIn(_temp, IDOK);
  ASSERT_TRUE(end.found);
  EXPECT_EQ(end.text, Message(MessageEndOk, "Vosk"));
  EXPECT_FALSE(Exists(_game + "\\data"));
  EXPECT_EQ(made, (std::set<std::string>{name + "\\", name + "\\UnInstall.csv", name + "\\UnInstall.exe"}));
}

struct EndCase
{
  const char* _name;
  int _button;
  bool _deleted;
};

void PrintTo(const EndCase& c, std::ostream* os)
{
  *os << c._name;
}

class UninstallEnd : public UninstallRun, public testing::WithParamInterface<EndCase>
{
};

TEST_P(UninstallEnd, OffersTheUserFoldersLeft)
{
  std::string local = LocalFolder();
  InstallGame("Vosk", {"P:A:" + _name});
  DialogDriver driver;
  std::string script = std::string("timeout 60000\nany press ") + (GetParam()._button == IDYES ? "IDYES" : "IDNO") + "\n";
  EXPECT_TRUE(Drive(driver, "#@#" + _log, script)) << driver.Failure() << driver.Transcript();
  EXPECT_EQ(driver.ExitCode(), 0u);
  ASSERT_EQ(driver.Dialogs().size(), 1u) << driver.Transcript();
  EXPECT_EQ(driver.Dialogs()[0]._caption, Message(MessageAppName, "Vosk"));
  std::string list = "\n" + Narrow(Widen(local, CP_ACP)) + "\n";
  EXPECT_EQ(BoxText(driver.Dialogs()[0]), Message(MessageEnd, "Vosk", list.c_str()));
  EXPECT_FALSE(Exists(_game + "\\data"));
  EXPECT_EQ(Exists(local), !GetParam()._deleted);
}

const EndCase endCases[] = {{"YesDeletesThem", IDYES, true}, {"NoKeepsThem", IDNO, false}};

INSTANTIATE_TEST_SUITE_P(Answers, UninstallEnd, testing::ValuesIn(endCases),
                         [](const testing::TestParamInfo<EndCase>& info) { return info.param._name; });

TEST_F(UninstallRun, TheApplicationNameIsNeverAFormat)
{
  const std::string name = "Vosk %s %d %n %0 %% Game";
  InstallGame(name);
  DialogDriver driver;
  EXPECT_TRUE(Drive(driver, "#@#" + _log, "timeout 60000\nany press IDOK\n")) << driver.Failure() << driver.Transcript();
  ASSERT_EQ(driver.Dialogs().size(), 1u) << driver.Transcript();
  EXPECT_EQ(driver.Dialogs()[0]._caption, Message(MessageAppName, name));
  EXPECT_NE(driver.Dialogs()[0]._caption.find(name), std::string::npos);
  EXPECT_EQ(BoxText(driver.Dialogs()[0]), Message(MessageEndOk, name));
  EXPECT_EQ(driver.ExitCode(), 0u);
}

// Run by ctest once per language with the user's locale set.
TEST(UninstallLanguage, AsksInTheUsersLanguage)
{
  if (!getenv("KV_EXPECT_LANGUAGE")) GTEST_SKIP() << "run with KV_EXPECT_LANGUAGE and the locale set";
  TempDir dir;
  std::string game = dir.File("game");
  MakeFolder(game);
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\UnInstall.exe").c_str(), (game + "\\UnInstall.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\UnInstall.csv").c_str(), (game + "\\UnInstall.csv").c_str(), FALSE));
  MakeFile(game + "\\UnInstall.log", "Vosk\r\nF:" + game + "\\a.pak\r\n");
  DialogDriver driver;
  ASSERT_TRUE(driver.LoadScript("timeout 60000\nany press IDNO\n"));
  ASSERT_TRUE(driver.Start(game + "\\UnInstall.exe", game)) << driver.Failure();
  EXPECT_TRUE(driver.Run()) << driver.Failure() << driver.Transcript();
  ASSERT_EQ(driver.Dialogs().size(), 1u) << driver.Transcript();
  EXPECT_EQ(BoxText(driver.Dialogs()[0]), Message(MessageQuestion, "Vosk"));
  if (ExpectedLanguage() != "English")
  {
    EXPECT_NE(BoxText(driver.Dialogs()[0]), Message(MessageQuestion, "Vosk", nullptr, "English"));
  }
}
} // namespace
