// Programs and libraries that an ordinary user could plant where the
// elevated programs look: beside the patch in the download folder, in the
// game folder, in the current folder, beside the uninstaller. The real
// programs run end to end, Wine made to look for libraries in Windows'
// order; no planted copy may run or load, and the real work still happens.

#include "KVSPatch/tests/applyRuns/applyRunEndToEnd.hpp"
#include "KVSPatch/tests/plantedSupport.hpp"
#include "tools/dialogDriver/programsBelow.hpp"
#include "tools/sampleGame/programBox.hpp"

#include <gtest/gtest.h>

using namespace applyRuns;

namespace
{
// The steps patch and the uninstaller under names of the test's own: Wine's
// search order is set for them.
const char* const PatchName = "plantedSteps.exe";
const char* const UninstallerName = "PlantedUnInstall";

class PlantedRuns : public testing::Test
{
protected:
  PlantedRuns() : _patch(_download.File(PatchName))
  {
    EXPECT_TRUE(CopyFileA(ApplyPatchFile("steps").c_str(), _patch.c_str(), FALSE));
  }
  ~PlantedRuns() override { RemoveRegistryTree(HKEY_CURRENT_USER, "Software\\KvsApplyRuns"); }
  void SetUp() override { ASSERT_TRUE(StartWithoutWorkingFolder()); }

  // The steps patch from the download folder, started in current.
  PatcherRun RunPatch(const std::string& current) const
  {
    return DriveProgram(_patch, current, "timeout 150000\nsteptimeout 60000\nany press IDYES\n" + PressOkWhenFinished());
  }

  TempDir _download;
  TempDir _current;
  std::string _patch;
  PlantedFiles _planted;
  Environment _environment;
};

TEST_F(PlantedRuns, ACmdBesideThePatchInTheGameOrInTheCurrentFolderNeverRuns)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Steps", {"install/1.01"});
  ShortcutGroup group("KvsApplyRuns\\Steps");
  _planted.Program(_download.File("cmd.exe"));
  _planted.Program(game.Path("cmd.exe"));
  _planted.Program(_current.File("cmd.exe"));
  PatcherRun run = RunPatch(_current.Path().string());
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 0u) << run.transcript;
  EXPECT_EQ(_planted.Ran(), std::vector<std::string>());
  // The real command ran: the system's cmd.exe started the "Tmp\" set's program.
  EXPECT_EQ(TextLines(ReadFileBytes(game.Path("commandTrace.txt"))), std::vector<std::string>{game.Folder() + "|1.03"});
}

TEST_F(PlantedRuns, LibrariesBesideThePatchNeverLoad)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Steps", {"install/1.01"});
  ShortcutGroup group("KvsApplyRuns\\Steps");
  _planted.Libraries(_download.Path().string(), PatchName);
  PatcherRun run = RunPatch(_current.Path().string());
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 0u) << run.transcript;
  EXPECT_EQ(_planted.Ran(), std::vector<std::string>());
  EXPECT_EQ(TextLines(ReadFileBytes(game.Path("commandTrace.txt"))), std::vector<std::string>{game.Folder() + "|1.03"});
  EXPECT_TRUE(Exists(group.Link("Play Apply Game")));
}

// Both phases: the first beside the planted libraries, the second in its
// copy's own folder.
TEST_F(PlantedRuns, LibrariesBesideTheUninstallerNeverLoad)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Planted", {"full/1.03"});
  // The program, its table and its log under one name.
  std::string uninstaller = BuildMachinePath(KV_UNINSTALL_EXE);
  std::string program = game.Path(std::string(UninstallerName) + ".exe");
  ASSERT_TRUE(CopyFileA(uninstaller.c_str(), program.c_str(), FALSE));
  ASSERT_TRUE(CopyFileA((uninstaller.substr(0, uninstaller.size() - 3) + "csv").c_str(),
                        game.Path(std::string(UninstallerName) + ".csv").c_str(), FALSE));
  ASSERT_TRUE(MoveFileA(game.Log().c_str(), game.Path(std::string(UninstallerName) + ".log").c_str()));
  TempDir temporary;
  // Its copy ends with the case, however the case leaves, before its folder goes.
  ProgramsBelow copies({temporary.Path().string(), game.Folder()});
  _environment.Set("TMP", temporary.Path().string() + "\\");
  _planted.Libraries(game.Folder(), std::string(UninstallerName) + ".exe");
  PatcherRun first = DriveProgram(program, game.Folder(), "timeout 60000\nletgo\nany press IDYES\n");
  EXPECT_TRUE(first.ended) << first.transcript;
  EXPECT_EQ(first.exitCode, 0u) << first.transcript;
  ProgramBox end = AnswerProgramBox(temporary.Path().string() + "\\", IDOK, 120000);
  EXPECT_TRUE(end._found) << "no message box of the temporary copy";
  EXPECT_TRUE(end._ended);
  EXPECT_EQ(_planted.Ran(), std::vector<std::string>());
  // The log's game.exe went.
  EXPECT_FALSE(Exists(game.Path("game.exe")));
  EXPECT_TRUE(copies.End()) << "a program of the uninstaller stays";
}
} // namespace
