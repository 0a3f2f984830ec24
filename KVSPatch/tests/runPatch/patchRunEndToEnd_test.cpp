// The real program end to end: the patches the patch builder made of
// KVSPatch.exe at build time, started over a game installation and driven by
// the dialog driver. Every refusal shows its box and ends with its code.

#include "KVSPatch/resource.hpp"
#include "KVSPatch/tests/runPatch/runPatchSupport.hpp"

#include "KVSPatch/tests/patcherDriving.hpp"
#include "KVSPatch/tests/workingFolderSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace
{
// A box as the driver reports it: texts in UTF-8.
PatcherBox Expected(const std::string& caption, const std::string& text)
{
  return {AnsiToUtf8(caption), AnsiToUtf8(text)};
}

// Runs commandLine in a folder of its own, one step a line of script; every
// dialog is a box here, so boxes and dialogs go by the same index.
PatcherRun RunPatcher(const std::string& commandLine, const std::string& script)
{
  return DrivePatcher(commandLine, script, {60000, 30000, true});
}

std::string Caption() { return PatchMessage(1, "1.04"); }

std::string Formatted(const std::string& format, const char* a, const char* b)
{
  char text[4096];
  snprintf(text, sizeof text, format.c_str(), a, b);
  return text;
}

std::string Formatted(const std::string& format, int a, int b, int c, int d)
{
  char text[4096];
  snprintf(text, sizeof text, format.c_str(), a, b, c, d);
  return text;
}

class PatchRunEndToEnd : public testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(StartWithoutWorkingFolder()); }

  AssociationCleanup _associations;
};

TEST_F(PatchRunEndToEnd, NotInstalledShowsMessage2)
{
  PatcherRun run = RunPatcher(PatchFixture("basic"), "any press IDOK\n");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.boxes, (std::vector<PatcherBox>{Expected(Caption(), PatchMessage(2, "1.04"))})) << run.transcript;
}

TEST_F(PatchRunEndToEnd, NotInstalledIsQuietWhenSilent)
{
  PatcherRun run = RunPatcher(PatchFixture("basic") + " -silent", "");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_TRUE(run.boxes.empty()) << run.transcript;
}

TEST_F(PatchRunEndToEnd, ANewerInstalledVersionShowsMessage5)
{
  GameInstallation game(OlderGameKey);
  PatcherRun run = RunPatcher(PatchFixture("older"), "any press IDOK\n");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.boxes, (std::vector<PatcherBox>{Expected(PatchMessage(1, "1.02"),
                                                  Formatted(PatchFormat(5, "1.02"), "1.03", "1.02"))}))
    << run.transcript;
}

TEST_F(PatchRunEndToEnd, AVersionBelowTheRequiredOneShowsMessage19)
{
  GameInstallation game(RequiredGameKey);
  PatcherRun run = RunPatcher(PatchFixture("required"), "any press IDOK\n");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.boxes,
            (std::vector<PatcherBox>{Expected(PatchMessage(1, "1.05"), Formatted(PatchFormat(19, "1.05"), 1, 4, 1, 3))}))
    << run.transcript;
}

TEST_F(PatchRunEndToEnd, ARunningGameIsRefused)
{
  GameInstallation game(BasicGameKey);
  RunningGame running(game.Executable());
  ASSERT_TRUE(running.Loaded());
  PatcherRun run = RunPatcher(PatchFixture("basic"), "any press IDOK\n");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.boxes, (std::vector<PatcherBox>{Expected(Caption(), "Couldn't apply patch, because " + game.Executable() +
                                                                 " is running.")}))
    << run.transcript;
}

TEST_F(PatchRunEndToEnd, ASteamInstallationIsRefused)
{
  GameInstallation game(SteamGameKey);
  FILE* manifest = fopen((game.Folder() + "appmanifest.vdf").c_str(), "wb");
  ASSERT_NE(manifest, nullptr);
  fclose(manifest);
  PatcherRun run = RunPatcher(PatchFixture("steam"), "any press IDOK\n");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.boxes,
            (std::vector<PatcherBox>{Expected("Patch error", "This patch will not work with Steam version of the game.")}))
    << run.transcript;
}

std::string ClassesText(const std::string& key, const char* name)
{
  return RegistryText(HKEY_CLASSES_ROOT, key, name);
}

// No ends the run with 10; the associations were written before the question.
TEST_F(PatchRunEndToEnd, NoAtTheConfirmationDeclinesAfterTheAssociations)
{
  GameInstallation game(BasicGameKey);
  PatcherRun run = RunPatcher(PatchFixture("basic"), "any press IDNO\n");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 10u);
  EXPECT_EQ(run.boxes, (std::vector<PatcherBox>{Expected(Caption(), PatchMessage(25, "1.04") + "\n" +
                                                                 PatchMessage(26, "1.04"))}))
    << run.transcript;

  EXPECT_EQ(ClassesText(AssociationExtension, nullptr), AssociationClass);
  EXPECT_EQ(ClassesText(std::string(AssociationExtension) + "\\AppsTable\\KvsRun", nullptr), game.Executable());
  EXPECT_EQ(ClassesText(std::string(AssociationClass) + "\\shell\\open\\command", nullptr),
            "\"" + game.Executable() + "\" \"%1\"");
  UniqueRegKey extension = OpenRegistryKey(HKEY_CLASSES_ROOT, AssociationExtension);
  uint32_t version = 0;
  EXPECT_TRUE(extension && ReadRegistryDword(extension.Get(), "fileVersion", &version));
  EXPECT_EQ(version, 1u);
}

// The basic patch brings 1.04 but has no version step from 1.03: applied, it
// would leave the installation at 1.03, so a confirmed run refuses with
// message 3 before anything is written.
std::string NotSupported()
{
  return Formatted(PatchFormat(3, "1.04"), "1.03", "1.04");
}

TEST_F(PatchRunEndToEnd, APatchWithoutAStepFromTheInstalledVersionShowsMessage3)
{
  GameInstallation game(BasicGameKey);
  PatcherRun run = RunPatcher(PatchFixture("basic"), "any press IDYES\nany press IDOK\n");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u);
  ASSERT_EQ(run.boxes.size(), 2u) << run.transcript;
  EXPECT_EQ(run.boxes[1], Expected(Caption(), NotSupported())) << run.transcript;
  // Its "All\" file was not installed.
  EXPECT_FALSE(std::filesystem::exists(game.Folder() + "readme.txt"));
}

TEST_F(PatchRunEndToEnd, SilentAnswersTheConfirmationWithYes)
{
  GameInstallation game(BasicGameKey);
  PatcherRun run = RunPatcher(PatchFixture("basic") + " -silent", "any press IDOK\n");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.boxes, (std::vector<PatcherBox>{Expected(Caption(), NotSupported())})) << run.transcript;
  EXPECT_TRUE(RegistryKeyExists(HKEY_CLASSES_ROOT, AssociationExtension));
}

// The patch of the installed version without forceInstallAllFolder only
// checks the installation (its payload has no checksum list: a note) and
// says the patch is applied already.
TEST_F(PatchRunEndToEnd, ASameVersionRunChecksAndSaysItIsApplied)
{
  GameInstallation game(SameGameKey);
  PatcherRun run = RunPatcher(PatchFixture("same"), "any press IDYES\nhas 1003 press IDOK\n");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 0u) << run.transcript;
  ASSERT_EQ(run.dialogs.size(), 2u) << run.transcript;
  const DriverControl* log = run.dialogs[1].Find(IDC_LOG);
  ASSERT_NE(log, nullptr) << run.transcript;
  char note[512];
  snprintf(note, sizeof note, PatchFormat(13, "1.03").c_str(), 1, 3);
  EXPECT_NE(log->_text.find(AnsiToUtf8(note)), std::string::npos) << log->_text;
  char applied[512];
  snprintf(applied, sizeof applied, PatchFormat(4, "1.03").c_str(), "1.03");
  EXPECT_NE(log->_text.find(AnsiToUtf8(applied)), std::string::npos) << log->_text;
}

// Boxes before the description is read carry the default product name.
struct CorruptedCase
{
  const char* _name;
  const char* _patch; // null: the program as built, which carries no payload
  std::string _text;
};

void PrintTo(const CorruptedCase& c, std::ostream* os) { *os << c._name; }

const CorruptedCase corruptedCases[] = {
  {"NoDescription", nullptr, "Patch file is corrupted, error 1."},
  {"NoSignature", "unsigned", "Patch file is corrupted, error 2."},
  // One byte flipped after signing; the system's reason as a signed number.
  {"Tampered", "tampered", "Patch file is corrupted, error 7/" + std::to_string(int(NTE_BAD_SIGNATURE)) + "."},
};

class PatchRunCorrupted : public PatchRunEndToEnd, public testing::WithParamInterface<CorruptedCase>
{
};

TEST_P(PatchRunCorrupted, ShowsItsErrorBeforeTheGameIsLookedFor)
{
  GameInstallation game(BasicGameKey);
  std::string program = GetParam()._patch ? PatchFixture(GetParam()._patch) : BuildMachinePath(KV_PATCHER_EXE);
  PatcherRun run = RunPatcher(program, "any press IDOK\n");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.boxes, (std::vector<PatcherBox>{Expected(LoadMessage(1), GetParam()._text)})) << run.transcript;
  EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, AssociationExtension));
}

INSTANTIATE_TEST_SUITE_P(Payloads, PatchRunCorrupted, testing::ValuesIn(corruptedCases),
                         [](const testing::TestParamInfo<CorruptedCase>& info) { return info.param._name; });

// The basic patch with the member ALL\..\..\ESCAPED.TXT added after signing:
// refused as a whole, nothing written inside or outside the game folder.
TEST_F(PatchRunEndToEnd, AHostileMemberNameRefusesThePayload)
{
  GameInstallation game(BasicGameKey);
  PatcherRun run = RunPatcher(PatchFixture("hostile"), "any press IDOK\n");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.boxes, (std::vector<PatcherBox>{Expected(LoadMessage(1), "Patch file is corrupted, error 8.")}))
    << run.transcript;
  EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, AssociationExtension));
  // Where the member leads: two folders above the game folder.
  std::filesystem::path escaped = std::filesystem::path(game.Folder()).parent_path().parent_path().parent_path();
  EXPECT_FALSE(std::filesystem::exists(escaped / "ESCAPED.TXT")) << escaped;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(game.Folder()))
    files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"game.exe"});
}

// Two distributions that no marker file tells apart: dialog 126 lists them
// by name, sorted, after the confirmation.
TEST_F(PatchRunEndToEnd, TheChosenDistributionGoesOn)
{
  GameInstallation game(DistributionsGameKey);
  PatcherRun run = RunPatcher(PatchFixture("distributions"), "any press IDYES\n"
                                                          "caption \"Select the distribution\" "
                                                          "selecttext 1007 \"Online store\" press IDOK\n"
                                                          "any press IDOK\n");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u);
  ASSERT_EQ(run.dialogs.size(), 3u) << run.transcript;
  EXPECT_EQ(run.dialogs[1]._caption, "Select the distribution");
  ASSERT_NE(run.dialogs[1].Find(IDC_DISTRIBUTION_LIST), nullptr) << run.transcript;
  EXPECT_EQ(run.dialogs[1].Find(IDC_DISTRIBUTION_LIST)->_items,
            (std::vector<std::string>{"Online store", "Retail box"}));
  EXPECT_EQ(run.boxes[2], Expected(Caption(), NotSupported())) << run.transcript;
}

TEST_F(PatchRunEndToEnd, ACancelledDistributionChoiceEndsTheRun)
{
  GameInstallation game(DistributionsGameKey);
  PatcherRun run = RunPatcher(PatchFixture("distributions"), "any press IDYES\n"
                                                          "caption \"Select the distribution\" press IDCANCEL\n");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.dialogs.size(), 2u) << run.transcript;
}
} // namespace
