// The checks of a patch run in process: the patches the build made, loaded as
// payload modules through the command line, with the boxes answered from a
// script and the run state read back.

#include "KVSPatch/payloadView.hpp"
#include "KVSPatch/preflightChecks.hpp"
#include "KVSPatch/tests/runPatch/runPatchSupport.hpp"
#include "KVSPatch/uninstallLogWriter.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> EntryTexts()
{
  std::vector<std::string> texts;
  for (int i = 0; i < UninstallEntries.Size(); i++) texts.emplace_back(UninstallEntries[i].text.CStr());
  return texts;
}

class PatchChecks : public testing::Test
{
protected:
  PatchChecks() { UninstallEntries.Clear(); }
  ~PatchChecks() override { UninstallEntries.Clear(); }

  int Check(PatchRun& run, const std::string& commandLine)
  {
    return RunPreflightChecks(run, PatchModule(), commandLine.c_str(), nullptr);
  }

  MacroValuesGuard _macros;
  AssociationCleanup _associations;
};

TEST_F(PatchChecks, AConfirmedPatchGoesOnWithItsRun)
{
  GameInstallation game(BasicGameKey);
  ScriptedMessageBoxes boxes({IDYES});
  PatchRun run;
  ASSERT_EQ(Check(run, PatchFixture("basic")), PreflightPassed);

  EXPECT_NE(run.PayloadModule(), nullptr);
  EXPECT_FALSE(run._options.silent);
  EXPECT_EQ(std::string(run._gameFolder.CStr()), game.Folder());
  EXPECT_EQ(Strings(run._executables), std::vector<std::string>{game.Executable()});
  EXPECT_STREQ(run._installedVersionText, "1.03");
  EXPECT_EQ(run._installedVersion, 103);
  EXPECT_STREQ(run._patchVersionText, "1.04");
  EXPECT_EQ(run._patchVersion, 104);
  EXPECT_TRUE(run._isPatch);
  EXPECT_FALSE(run._sameVersion);
  EXPECT_STREQ(run._addonName, "");
  EXPECT_STREQ(run._uninstallLogName, "UnInstall.log");
  EXPECT_EQ(run._candidates.Size(), 0);
  EXPECT_EQ(run._chosenDistributions.Size(), 0);
  EXPECT_STREQ(AppNameValue(), TestDisplayName);
  EXPECT_STREQ(VersionValue(), "1.04");

  // The associations were written before the question, their entries kept.
  EXPECT_EQ(EntryTexts(), std::vector<std::string>{"A:.kvsrun:KvsRun"});
  EXPECT_TRUE(RegistryKeyExists(HKEY_CLASSES_ROOT, AssociationExtension));

  ASSERT_EQ(boxes.Boxes().size(), 1u);
  const ScriptedMessageBoxes::Box& question = boxes.Boxes()[0];
  EXPECT_EQ(question.owner, nullptr);
  EXPECT_EQ(question.text, PatchMessage(25, "1.04") + "\n" + PatchMessage(26, "1.04"));
  EXPECT_EQ(question.caption, PatchMessage(1, "1.04"));
  EXPECT_EQ(question.type, UINT(MB_YESNO | MB_ICONQUESTION));
}

// No, and a box that could not be shown, decline; the associations stay.
TEST_F(PatchChecks, OnlyYesConfirms)
{
  GameInstallation game(BasicGameKey);
  for (int answer : {IDNO, 0, -1})
  {
    ScriptedMessageBoxes boxes({answer});
    PatchRun run;
    EXPECT_EQ(Check(run, PatchFixture("basic")), 10) << answer;
    EXPECT_EQ(boxes.Boxes().size(), 1u) << answer;
    EXPECT_TRUE(RegistryKeyExists(HKEY_CLASSES_ROOT, AssociationExtension)) << answer;
  }
}

TEST_F(PatchChecks, ThePatchOfTheInstalledVersionGoesOnAsASameVersionRun)
{
  GameInstallation game(SameGameKey);
  ScriptedMessageBoxes boxes({IDYES});
  PatchRun run;
  ASSERT_EQ(Check(run, PatchFixture("same")), PreflightPassed);
  EXPECT_TRUE(run._sameVersion);
  EXPECT_STREQ(run._installedVersionText, "1.03");
  EXPECT_STREQ(run._uninstallLogName, "Test\\UnInstall.log");
}

// "-silent" inside the module's path: the payload comes from that module,
// and the run asks nothing.
TEST_F(PatchChecks, SilentInTheModulePathAsksNothing)
{
  TempDir dir;
  std::string folder = dir.File("-silent");
  std::filesystem::create_directories(folder);
  std::string patch = folder + "\\basic.exe";
  ASSERT_TRUE(CopyFileA(PatchFixture("basic").c_str(), patch.c_str(), FALSE)) << GetLastError();
  {
    ScriptedMessageBoxes boxes;
    PatchRun run;
    EXPECT_EQ(Check(run, patch), 1); // not installed: message 2 is not shown
    EXPECT_TRUE(run._options.silent);
    EXPECT_TRUE(boxes.Boxes().empty());
  }
  GameInstallation game(BasicGameKey);
  ScriptedMessageBoxes boxes;
  PatchRun run;
  EXPECT_EQ(Check(run, patch), PreflightPassed);
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_STREQ(run._patchVersionText, "1.04");
}

// The module the command line names stays what was loaded while the run
// lasts: nobody writes, moves or deletes its file (Wine's loader keeps no
// handle on it of its own).
TEST_F(PatchChecks, ThePayloadModuleIsHeldWhileTheRunLasts)
{
  TempDir dir;
  std::string patch = dir.File("basic.exe");
  std::string moved = dir.File("moved.exe");
  ASSERT_TRUE(CopyFileA(PatchFixture("basic").c_str(), patch.c_str(), FALSE)) << GetLastError();
  GameInstallation game(BasicGameKey);
  ScriptedMessageBoxes boxes({IDYES});
  {
    PatchRun run;
    ASSERT_EQ(Check(run, patch), PreflightPassed);
    EXPECT_FALSE(MoveFileA(patch.c_str(), moved.c_str()));
    constexpr DWORD anyShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    UniqueHandle written(CreateFileA(patch.c_str(), GENERIC_WRITE, anyShare, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(written);
    EXPECT_FALSE(DeleteFileA(patch.c_str()));
  }
  EXPECT_TRUE(MoveFileA(patch.c_str(), moved.c_str())) << "still held after the run";
}

// Without a module the payload is the program's own, read only from its
// file held since its start: a program that does not hold it refuses as a
// corrupted patch, and one that does reads its own (this one has none).
TEST_F(PatchChecks, WithoutAModuleThePayloadIsTheProgramsOwnHeldFile)
{
  GameInstallation game(BasicGameKey);
  ASSERT_FALSE(IsProgramPayloadHeld());
  for (const char* text : {"Patch file is corrupted, error 8.", "Patch file is corrupted, error 1."})
  {
    ScriptedMessageBoxes boxes({IDYES});
    PatchRun run;
    EXPECT_EQ(Check(run, "-silent"), 1);
    EXPECT_EQ(run.PayloadModule(), nullptr);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, text);
    EXPECT_TRUE(UninstallEntries.Size() == 0);
    ASSERT_TRUE(HoldProgramPayload());
  }
}

// A command the run could not start (it goes through the command processor,
// and the temporary folder's name holds a character that one acts on and has
// no plain short form) refuses the run before anything is written or asked:
// no file association, no entry, message 45 with the command.
TEST_F(PatchChecks, ACommandThatCouldNotStartRefusesTheRunBeforeAnythingIsWritten)
{
  GameInstallation game(BasicGameKey);
  TempDir dir;
  std::string temporary = dir.File("a&b");
  ASSERT_TRUE(CreateDirectoryA(temporary.c_str(), nullptr));
  Environment environment;
  environment.Set("TMP", temporary + "\\");
  environment.Set("TEMP", temporary + "\\");
  ScriptedMessageBoxes boxes({IDOK});
  PatchRun run;
  EXPECT_EQ(Check(run, PatchFixture("basic")), 1);
  std::string expected = PatchFormat(45, "1.04");
  size_t at = expected.find("%s");
  ASSERT_NE(at, std::string::npos) << expected;
  expected.replace(at, 2, "cmd.exe /c exit 0");
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, expected);
  EXPECT_EQ(boxes.Boxes()[0].caption, PatchMessage(1, "1.04"));
  EXPECT_TRUE(UninstallEntries.Size() == 0);
  EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, AssociationExtension));
}

struct NotInstalledCase
{
  const char* _name;
  const char* _program; // the game.exe installed
};

void PrintTo(const NotInstalledCase& c, std::ostream* os) { *os << c._name; }

const NotInstalledCase notInstalledCases[] = {
  {"NoExecutable", nullptr},
  {"NoVersionText", KV_GAME_DUMMY_OTHER}, // a version block of another language only
};

class PatchChecksNotInstalled : public PatchChecks, public testing::WithParamInterface<NotInstalledCase>
{
};

TEST_P(PatchChecksNotInstalled, ShowsMessage2BeforeWritingAnything)
{
  GameInstallation game(BasicGameKey, GetParam()._program);
  ScriptedMessageBoxes boxes;
  PatchRun run;
  EXPECT_EQ(Check(run, PatchFixture("basic")), 1);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, PatchMessage(2, "1.04"));
  EXPECT_EQ(boxes.Boxes()[0].caption, PatchMessage(1, "1.04"));
  EXPECT_EQ(boxes.Boxes()[0].type, UINT(MB_ICONERROR));
  EXPECT_TRUE(UninstallEntries.Size() == 0);
  EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, AssociationExtension));
}

INSTANTIATE_TEST_SUITE_P(Games, PatchChecksNotInstalled, testing::ValuesIn(notInstalledCases),
                         [](const testing::TestParamInfo<NotInstalledCase>& info) { return info.param._name; });

// The product name goes into messages that are formats: a '%' in it stays
// one, and the version texts take the places meant for them.
TEST_F(PatchChecks, APercentInTheProductNameStaysInTheMessage)
{
  GameInstallation game(PercentGameKey);
  ScriptedMessageBoxes boxes;
  PatchRun run;
  EXPECT_EQ(Check(run, PatchFixture("percent")), 1);
  std::string expected;
  {
    MacroValuesGuard guard;
    SetAppNameValue("100% Game");
    expected = LoadMessage(5);
  }
  for (const char* value : {"1.03", "1.02"})
  {
    size_t at = expected.find("%s");
    ASSERT_NE(at, std::string::npos) << expected;
    expected.replace(at, 2, value);
  }
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, expected);
}

// A member that would leave its folder refuses the payload before the
// description is believed: no product name, no association, no entry.
TEST_F(PatchChecks, AHostileMemberRefusesThePayloadFirst)
{
  GameInstallation game(BasicGameKey);
  ScriptedMessageBoxes boxes({IDYES});
  PatchRun run;
  EXPECT_EQ(Check(run, PatchFixture("hostile")), 1);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Patch file is corrupted, error 8.");
  EXPECT_EQ(boxes.Boxes()[0].caption, LoadMessage(1));
  EXPECT_STREQ(AppNameValue(), "Korvane");
  EXPECT_TRUE(UninstallEntries.Size() == 0);
  EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, AssociationExtension));
}
} // namespace
