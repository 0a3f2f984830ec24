// The real program and its working folder: the links patch's xdelta3 and
// its "Tmp\" program are the pausing program, which waits on its first run
// while the test, as an ordinary user would, tries to swap the program or
// the folder it runs from; then the run goes on to its end. And a link
// planted under the working folder's name is never used.

#include "KVSPatch/resource.hpp"
#include "KVSPatch/tests/linkRuns/linkRunSupport.hpp"
#include "KVSPatch/tests/patcherDriving.hpp"
#include "KVSPatch/tests/workingFolderSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>

using namespace linkRuns;
using testing::HasSubstr;

namespace
{
// The step that ends a run the patcher finished: OK in its progress window.
std::string PressOkWhenFinished()
{
  return "has 1003 press IDOK timeout 120000\n";
}

PatcherRun RunPatcher(const std::string& commandLine)
{
  return DrivePatcher(commandLine, PressOkWhenFinished(), {150000, 60000, false});
}

// Message id with its values, as the links patch shows it.
template <class... Args>
std::string Formatted(int id, Args... args)
{
  MacroValuesGuard guard;
  SetAppNameValue(LinkDisplayName);
  char text[4096];
  snprintf(text, sizeof text, LoadFormat(id).c_str(), args...);
  return AnsiToUtf8(text);
}

TEST(LinkRuns, AStalledRunHoldsItsWorkingFolderAndItsPrograms)
{
  ASSERT_TRUE(StartWithoutWorkingFolder());
  LinkGame game;
  std::string working = PatcherWorkingFolder();
  // An earlier run's folder, left when it was stopped: never the run's.
  WriteFileBytes(working + "\\leftover.txt", "left");
  TempDir pauses;
  Environment environment;
  environment.Set("KV_PAUSE_DIR", pauses.Path().string());
  environment.Set("KV_PAUSE_AT", "xdelta3.exe;pause.exe");
  environment.Set("KV_PAUSE_REAL", BuildMachinePath(KV_XDELTA3_EXE));

  // The driver answers the patcher on a thread of its own (it asserts
  // nothing there), while this one does what an ordinary user would.
  TempDir folder;
  DialogDriver driver;
  ASSERT_TRUE(driver.LoadScript("timeout 150000\nsteptimeout 60000\n" + PressOkWhenFinished())) << driver.Failure();
  ASSERT_TRUE(driver.Start(LinkPatchFile() + " -silent", folder.Path().string())) << driver.Failure();
  bool ended = false;
  std::thread driving([&driver, &ended] { ended = driver.Run(); });
  // The first delta's xdelta3, then the command's program of "Tmp\".
  for (std::string program : {"xdelta3.exe", "pause.exe"})
  {
    SCOPED_TRACE(program);
    std::string paused = pauses.File(program + ".paused");
    for (int waited = 0; waited < 120000 && !Exists(paused); waited += 50) Sleep(50);
    EXPECT_TRUE(Exists(paused)) << "it never ran";
    if (Exists(paused))
    {
      EXPECT_FALSE(Exists(working + "\\leftover.txt"));
      ExpectOnlyAdministratorsChange(working);
      ExpectCannotSwap(working + "\\" + program);
    }
    WriteFileBytes(pauses.File(program + ".resume"), "");
  }
  driving.join();

  EXPECT_TRUE(ended) << driver.Failure() << "\n" << driver.Transcript();
  EXPECT_EQ(driver.ExitCode(), 0u) << driver.Transcript();
  EXPECT_FALSE(Exists(working));
  std::map<std::string, uint32_t> patched = ContentBelow(game.Folder());
  patched.erase("uninstall.log");
  patched.erase("removed\\");
  EXPECT_EQ(patched, ContentBelow(LinkGamesFolder("full")));
}

// The link below is held by HostLinks: it goes however the case leaves,
// since StartWithoutWorkingFolder leaves links and every later run would
// meet it.
TEST(LinkRuns, ALinkPlantedAsTheWorkingFolderIsNeverUsed)
{
  LinkGame game;
  std::map<std::string, uint32_t> before = ContentBelow(game.Folder());
  ASSERT_TRUE(StartWithoutWorkingFolder());
  std::string working = PatcherWorkingFolder();
  TempDir target;
  HostLinks links;
  if (!links.Make(working, target.Path().string())) GTEST_SKIP() << "no folder link can be made here";

  PatcherRun run = RunPatcher(LinkPatchFile() + " -silent");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u) << run.transcript;
  const DriverDialog* window = run.ProgressWindow();
  ASSERT_NE(window, nullptr) << run.transcript;
  EXPECT_THAT(window->Find(IDC_LOG)->_text, HasSubstr(Formatted(9, "Temporary directory", 5)));
  EXPECT_EQ(ContentBelow(target.Path().string()), (std::map<std::string, uint32_t>{}));
  EXPECT_NE(GetFileAttributesA(working.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(ContentBelow(game.Folder()), before);
}
// A case that fails with its link planted as the working folder leaves no
// link there.
TEST(LinkRuns, ALinkPlantedAsTheWorkingFolderGoesWithAFailedCase)
{
  ASSERT_TRUE(StartWithoutWorkingFolder());
  std::string working = PatcherWorkingFolder();
  TempDir target;
  bool made = false;
  testing::TestPartResultArray failures;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
      testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    [&] {
      HostLinks links;
      made = links.Make(working, target.Path().string());
      ASSERT_FALSE(made) << "failing on purpose with the link planted";
    }();
  }
  if (!made) GTEST_SKIP() << "no folder link can be made here";
  ASSERT_EQ(failures.size(), 1);
  EXPECT_THAT(failures.GetTestPartResult(0).message(), HasSubstr("failing on purpose"));
  EXPECT_FALSE(Exists(working));
  EXPECT_TRUE(Exists(target.Path().string()));
}
} // namespace
