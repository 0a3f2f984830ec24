#pragma once
// The real uninstaller on a game of the apply tests, from the log the game
// began with and the patch runs appended to: both phases, the second in the
// copy it makes of itself in a temporary folder of its own.

#include "KVSPatch/tests/applyRuns/applyRunSupport.hpp"
#include "KVSPatch/tests/patcherDriving.hpp"
#include "tools/dialogDriver/programsBelow.hpp"
#include "tools/sampleGame/programBox.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <windows.h>

namespace applyRuns
{
// Puts the uninstaller and its table beside the game's log, then removes
// the game with it: Yes to its question, OK to its end. However it ends, no
// program of it stays.
inline void UninstallGame(const ApplyGame& game)
{
  std::string uninstaller = BuildMachinePath(KV_UNINSTALL_EXE);
  ASSERT_TRUE(CopyFileA(uninstaller.c_str(), game.Path("UnInstall.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA((uninstaller.substr(0, uninstaller.size() - 3) + "csv").c_str(),
                        game.Path("UnInstall.csv").c_str(), FALSE));
  TempDir temporary;
  ProgramsBelow copies({temporary.Path().string(), game.Folder()});
  Environment environment;
  environment.Set("TMP", temporary.Path().string() + "\\");
  PatcherRun first = DriveProgram(game.Path("UnInstall.exe"), game.Folder(), "timeout 60000\nletgo\nany press IDYES\n");
  EXPECT_TRUE(first.ended) << first.transcript;
  EXPECT_EQ(first.exitCode, 0u) << first.transcript;
  ProgramBox end = AnswerProgramBox(temporary.Path().string() + "\\", IDOK, 120000);
  EXPECT_TRUE(end._found) << "no message box of the uninstaller's copy";
  EXPECT_TRUE(end._ended);
  EXPECT_TRUE(copies.End()) << "a program of the uninstaller stays";
}

// What an uninstallation leaves of a game installed from the build folders
// installed and patched: their files, but for game.exe (the log's own) and
// those the patch removed, with the uninstaller's and the user's (kept).
inline std::vector<std::string> FilesLeftByTheUninstaller(const std::vector<std::string>& installed,
                                                          const std::vector<std::string>& removed,
                                                          const std::vector<std::string>& kept)
{
  std::set<std::string> files = {"uninstall.csv", "uninstall.exe", "uninstall.log"};
  for (const std::string& folder : installed)
    for (const std::string& file : FilesBelow(GamesFolder(folder))) files.insert(file);
  files.erase("game.exe");
  for (const std::string& file : removed) files.erase(file);
  files.insert(kept.begin(), kept.end());
  return std::vector<std::string>(files.begin(), files.end());
}
} // namespace applyRuns
