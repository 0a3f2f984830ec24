#include "tools/dialogDriver/dialogDriver.hpp"
#include "tools/dialogDriver/programsBelow.hpp"
#include "tools/dialogDriver/tests/fakeApp.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winTestSupport.hpp"
#include "Setup/Common/winHandles.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

using testing::HasSubstr;
using testing::StartsWith;

namespace
{
std::string FakeApp(const std::string& arguments)
{
  return ProgramFolder() + "\\fakeApp.exe" + (arguments.empty() ? "" : " " + arguments);
}

std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string LastLine(const std::string& text)
{
  auto lines = Lines(text);
  return lines.empty() ? std::string() : lines.back();
}

// Runs the fake program under the script in a folder of its own; the driver keeps the outcome.
bool Drive(DialogDriver& driver, const std::string& script, const std::string& arguments)
{
  TempDir dir;
  EXPECT_TRUE(driver.LoadScript(script)) << driver.Failure();
  EXPECT_TRUE(driver.Start(FakeApp(arguments), dir.Path().string())) << driver.Failure();
  return driver.Run();
}

struct PathCase
{
  const char* _name;
  const char* _arguments;
  const char* _script;
  int _exitCode;
};

const PathCase pathCases[] = {
  // OK only once the progress is done: the driver has to wait for it.
  {"YesThenOkAfterWaiting", "-ready 400",
   "caption \"Fake question\" press IDYES\n"
   "caption \"Fake dialog\" press IDOK\n",
   FakeExitYes + 1},
  {"NoThenCancelByText", "-ready 60000",
   "caption \"Fake question\" presstext No\n"
   "any presstext Cancel\n",
   FakeExitNo},
  // OK is enabled only by the selection's notification.
  {"SelectionEnablesOk", "-ready 60000",
   "any press IDYES\n"
   "has 1001 select 1001 2 press IDOK\n",
   FakeExitYes + 2 + 2},
  {"SelectionByText", "-ready 60000",
   "any press IDYES\n"
   "has 1001 selecttext 1001 Beta press IDOK\n",
   FakeExitYes + 2 + 1},
  {"ModelessWaitsForStatusText", "-modeless -ready 400",
   "any press IDYES\n"
   "has 1002 waittext 1002 Ready press IDOK\n",
   FakeExitYes + 1},
  {"ModelessWaitsForEnabledButton", "-modeless -ready 400",
   "any press IDNO\n"
   "has 1003 waitenabled IDOK press IDOK\n",
   FakeExitNo + 1},
  {"UnwatchedWaitsForStatusText", "-modeless -ready 400",
   "unwatched\n"
   "any press IDYES\n"
   "has 1002 waittext 1002 Ready press IDOK\n",
   FakeExitYes + 1},
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c._name; }

class DriverPath : public testing::TestWithParam<PathCase>
{
};

TEST_P(DriverPath, AnswersAndReturnsExitCode)
{
  const PathCase& c = GetParam();
  DialogDriver driver;
  EXPECT_TRUE(Drive(driver, c._script, c._arguments)) << driver.Failure() << "\n" << driver.Transcript();
  EXPECT_EQ(driver.ExitCode(), (uint32_t)c._exitCode) << driver.Transcript();
  EXPECT_FALSE(driver.Killed());
  ASSERT_EQ(driver.Dialogs().size(), 2u) << driver.Transcript();
  EXPECT_EQ(driver.Dialogs()[0]._caption, "Fake question");
  EXPECT_EQ(driver.Dialogs()[1]._caption, "Fake dialog");
  EXPECT_EQ(LastLine(driver.Transcript()), "exit " + std::to_string(c._exitCode));
}

INSTANTIATE_TEST_SUITE_P(Fake, DriverPath, testing::ValuesIn(pathCases),
                         [](const testing::TestParamInfo<PathCase>& info) { return info.param._name; });

TEST(DialogDriver, RecordsMessageBoxAndDialogAsPressed)
{
  DialogDriver driver;
  ASSERT_TRUE(Drive(driver,
                    "caption \"Fake question\" press IDYES\n"
                    "caption \"Fake dialog\" select 1001 0 press IDOK\n",
                    "-ready 400"))
    << driver.Failure();
  ASSERT_EQ(driver.Dialogs().size(), 2u);

  const DriverDialog& question = driver.Dialogs()[0];
  ASSERT_NE(question.Find(0xFFFF), nullptr) << driver.Transcript();
  EXPECT_EQ(question.Find(0xFFFF)->_text, "Continue?");
  ASSERT_NE(question.Find(IDYES), nullptr);
  EXPECT_THAT(question._events, testing::ElementsAre("step 1", "press 6"));

  const DriverDialog& dialog = driver.Dialogs()[1];
  ASSERT_NE(dialog.Find(FAKE_LIST), nullptr);
  EXPECT_THAT(dialog.Find(FAKE_LIST)->_items, testing::ElementsAre("Alpha", "Beta", "Gamma"));
  EXPECT_THAT(dialog._events, testing::ElementsAre("step 2", "select 1001 0", "press 1"));

  std::string transcript = driver.Transcript();
  auto lines = Lines(transcript);
  EXPECT_EQ(lines.front(), "dialog 1 \"Fake question\"");
  EXPECT_THAT(lines, testing::Contains("control 65535 Static \"Continue?\""));
  EXPECT_THAT(lines, testing::Contains("dialog 2 \"Fake dialog\""));
  EXPECT_THAT(lines, testing::Contains("control 1001 ListBox \"\" items \"Alpha\" \"Beta\" \"Gamma\""));
  EXPECT_THAT(lines, testing::Contains("control 2 Button \"Cancel\""));
  EXPECT_EQ(lines.back(), "exit " + std::to_string(FakeExitYes + 2));
}

// The caller's action runs while its dialog shows, before the press that ends it.
TEST(DialogDriver, CallsTheCallersActionWhileItsDialogShows)
{
  DialogDriver driver;
  int calls = 0;
  bool shown = false;
  driver.SetCall("look", [&] {
    ++calls;
    shown = FindWindowA("#32770", "Fake question") != nullptr;
  });
  ASSERT_TRUE(Drive(driver, "caption \"Fake question\" call look press IDYES\nany press IDOK\n", "-ready 400"))
    << driver.Failure();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(shown);
  ASSERT_FALSE(driver.Dialogs().empty());
  EXPECT_THAT(driver.Dialogs()[0]._events, testing::ElementsAre("step 1", "call look", "press 6"));
}

// A dialog that closes loses its controls before it goes: what it showed stays recorded.
TEST(DialogDriver, KeepsTheControlsOfADialogThatLosesThemWhileClosing)
{
  DialogDriver driver;
  ASSERT_TRUE(Drive(driver, "any press IDYES\n", "-ready 800 -strip")) << driver.Failure();
  EXPECT_EQ(driver.ExitCode(), uint32_t(FakeExitYes + 1)) << driver.Transcript();
  ASSERT_EQ(driver.Dialogs().size(), 2u) << driver.Transcript();
  EXPECT_NE(driver.Dialogs()[1].Find(FAKE_LIST), nullptr) << driver.Transcript();
}

// What the transcript holds is what was there at the press: the finished
// progress, also when the dialog is not read while it shows.
class SnapshotAtPress : public testing::TestWithParam<const char*>
{
};

TEST_P(SnapshotAtPress, ShowsStateAfterWaiting)
{
  DialogDriver driver;
  ASSERT_TRUE(Drive(driver, std::string(GetParam()) + "any press IDYES\nhas 1003 press IDOK\n", "-ready 400"))
    << driver.Failure();
  ASSERT_EQ(driver.Dialogs().size(), 2u);
  const DriverDialog& dialog = driver.Dialogs()[1];
  ASSERT_NE(dialog.Find(FAKE_PROGRESS), nullptr);
  EXPECT_EQ(dialog.Find(FAKE_PROGRESS)->_position, 100);
  EXPECT_EQ(dialog.Find(FAKE_STATUS)->_text, "Ready");
  EXPECT_TRUE(dialog.Find(IDOK)->_enabled);
  EXPECT_THAT(Lines(driver.Transcript()), testing::Contains("control 1002 Static \"Ready\""));
  EXPECT_THAT(Lines(driver.Transcript()), testing::Contains(StartsWith("control 1003 msctls_progress32 \"\" pos 100")));
}

INSTANTIATE_TEST_SUITE_P(Watching, SnapshotAtPress, testing::Values("", "unwatched\n"));

// A button that never becomes enabled is never clicked (a click would end the dialog under Wine).
TEST(DialogDriver, DisabledButtonIsNotPressedAndStepTimesOut)
{
  DialogDriver driver;
  // The short limit only for the step that waits on the dialog already shown: starts are slow under load.
  EXPECT_FALSE(Drive(driver, "any press IDYES\nhas 1001\nhas 1001 press IDOK timeout 500\n", "-ready 60000"));
  EXPECT_TRUE(driver.Killed());
  EXPECT_EQ(driver.ExitCode(), DialogDriver::KilledExitCode);
  EXPECT_THAT(driver.Failure(), HasSubstr("step 3 (line 3)"));
  EXPECT_THAT(driver.Failure(), HasSubstr("timed out after 500 ms waiting for button 1 to be enabled"));
  ASSERT_EQ(driver.Dialogs().size(), 2u);
  EXPECT_FALSE(driver.Dialogs()[1].Find(IDOK)->_enabled);
  EXPECT_EQ(LastLine(driver.Transcript()), "killed");
}

TEST(DialogDriver, StepWithoutMatchingDialogTimesOutAndKills)
{
  DialogDriver driver;
  EXPECT_FALSE(Drive(driver, "caption \"Fake question\"\n# never shown\ncaption \"Other\" press IDOK timeout 300\n", ""));
  EXPECT_TRUE(driver.Killed());
  EXPECT_THAT(driver.Failure(), HasSubstr("step 2 (line 3): timed out after 300 ms waiting for a dialog with caption \"Other\""));
  ASSERT_EQ(driver.Dialogs().size(), 1u);
  EXPECT_EQ(driver.Dialogs()[0]._caption, "Fake question");
  EXPECT_THAT(driver.Dialogs()[0]._events, testing::ElementsAre("step 1"));
  auto lines = Lines(driver.Transcript());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_THAT(lines[lines.size() - 2], StartsWith("failed \"step 2"));
  EXPECT_EQ(lines.back(), "killed");
}

// The dialog stops answering messages: the driver still records it and kills at the time limit.
TEST(DialogDriver, HungProgramIsKilledAtRunTimeLimit)
{
  DialogDriver driver;
  EXPECT_FALSE(Drive(driver, "timeout 6000\nany press IDYES\n", "-hang"));
  EXPECT_TRUE(driver.Killed());
  EXPECT_EQ(driver.ExitCode(), DialogDriver::KilledExitCode);
  EXPECT_THAT(driver.Failure(), HasSubstr("still running after 6000 ms"));
  ASSERT_EQ(driver.Dialogs().size(), 2u) << driver.Transcript();
  EXPECT_EQ(driver.Dialogs()[1]._caption, "Fake dialog");
  ASSERT_NE(driver.Dialogs()[1].Find(IDCANCEL), nullptr);
  EXPECT_EQ(driver.Dialogs()[1].Find(IDCANCEL)->_text, "Cancel");
  EXPECT_EQ(LastLine(driver.Transcript()), "killed");
}

TEST(DialogDriver, ProgramEndingBeforeLastStepFailsButKeepsExitCode)
{
  DialogDriver driver;
  EXPECT_FALSE(Drive(driver, "any press IDNO\nany press IDCANCEL\ncaption More press IDOK\n", "-ready 60000"));
  EXPECT_FALSE(driver.Killed());
  EXPECT_EQ(driver.ExitCode(), (uint32_t)FakeExitNo);
  EXPECT_THAT(driver.Failure(), HasSubstr("step 3 (line 3): the program ended before the step was done"));
  EXPECT_EQ(LastLine(driver.Transcript()), "exit " + std::to_string(FakeExitNo));
}

TEST(DialogDriver, StartsInGivenFolder)
{
  TempDir dir;
  DialogDriver driver;
  ASSERT_TRUE(driver.LoadScript("any press IDNO\nany press IDCANCEL\n"));
  ASSERT_TRUE(driver.Start(FakeApp("-ready 60000"), dir.Path().string())) << driver.Failure();
  EXPECT_TRUE(driver.Run()) << driver.Failure();
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "fakeApp.started"));
}

TEST(DialogDriver, StartOfMissingProgramFails)
{
  DialogDriver driver;
  ASSERT_TRUE(driver.LoadScript(""));
  EXPECT_FALSE(driver.Start(ProgramFolder() + "\\noSuchProgram.exe", ""));
  EXPECT_THAT(driver.Failure(), HasSubstr("cannot start"));
  EXPECT_FALSE(driver.Run());
}

// What the program started: its idle copy, by the id it wrote.
struct ChildCase
{
  const char* _name;
  const char* _script; // null: the driver goes while the program still runs
  bool _killed;
  bool _childRuns;
};

const ChildCase childCases[] = {
  // As a patcher that crashes with its xdelta3 running: nothing of it holds
  // its files for the next run.
  {"EndingByItselfTakesItAlong", "any press IDNO\nany press IDCANCEL\n", false, false},
  // As the uninstaller's first phase hands over to its copy.
  {"EndingByItselfLetGoLeavesItRunning", "letgo\nany press IDNO\nany press IDCANCEL\n", false, true},
  {"KilledTakesItAlong", "any\ncaption Other press IDOK timeout 300\n", true, false},
  {"KilledLetGoTakesItAlong", "letgo\nany\ncaption Other press IDOK timeout 300\n", true, false},
  {"RunningAtTheDriversEndTakesItAlong", nullptr, false, false},
};

void PrintTo(const ChildCase& c, std::ostream* os) { *os << c._name; }

class DialogDriverChild : public testing::TestWithParam<ChildCase>
{
};

TEST_P(DialogDriverChild, EndsWithTheProgramUnlessLetGo)
{
  const ChildCase& c = GetParam();
  TempDir dir;
  std::string mark = dir.File("fakeApp.child");
  DWORD child = 0;
  {
    DialogDriver driver;
    ASSERT_TRUE(driver.LoadScript(c._script ? c._script : "")) << driver.Failure();
    ASSERT_TRUE(driver.Start(FakeApp("-child -ready 60000"), dir.Path().string())) << driver.Failure();
    // The program waits for its question meanwhile. Under Wine the mark can
    // show before it opens for reading: read until the id comes.
    auto readChild = [&] { return bool(std::ifstream(mark) >> child) && child != 0; };
    for (int waited = 0; waited < 30000 && !readChild(); waited += 20) Sleep(20);
    ASSERT_NE(child, 0u) << "the program started no copy";
    if (c._script)
    {
      driver.Run();
      EXPECT_EQ(driver.Killed(), c._killed) << driver.Transcript();
    }
  }
  UniqueHandle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, child));
  EXPECT_EQ(process && WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT, c._childRuns);
  if (process) TerminateProcess(process.Get(), 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, DialogDriverChild, testing::ValuesIn(childCases),
                         [](const testing::TestParamInfo<ChildCase>& info) { return info.param._name; });

// Processes known by where their program lies: an idle copy of the fake
// program in a folder of its own, started outside any job, as the
// uninstaller's first phase leaves its copy in the temporary folder.
struct BelowCase
{
  const char* _name;
  const char* _guarded; // the folder below the test's that the guard names
  bool _fails;          // the scope is left by a failed assertion
  bool _copyRuns;
};

const BelowCase belowCases[] = {
  {"EndedWithItsScope", "copy", false, false},
  {"EndedWhenAFailedAssertionLeavesItsScope", "copy\\", true, false},
  {"AFolderWhoseNameBeginsTheSameLeavesItRunning", "cop", false, true},
};

void PrintTo(const BelowCase& c, std::ostream* os) { *os << c._name; }

class ProgramsBelowCase : public testing::TestWithParam<BelowCase>
{
};

TEST_P(ProgramsBelowCase, EndsWhatRunsBelowItsFolders)
{
  const BelowCase& c = GetParam();
  TempDir dir;
  std::string copy = dir.File("copy");
  ASSERT_TRUE(CreateDirectoryA(copy.c_str(), nullptr));
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\fakeApp.exe").c_str(), (copy + "\\fakeApp.exe").c_str(), FALSE));
  std::string line = "\"" + copy + "\\fakeApp.exe\" -idle";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, copy.c_str(), &startup, &started));
  UniqueHandle process(started.hProcess);
  UniqueHandle thread(started.hThread);
  std::string mark = copy + "\\fakeApp.child";
  for (int waited = 0; waited < 30000 && !std::filesystem::exists(mark); waited += 20) Sleep(20);
  EXPECT_THAT(ProcessesBelow(copy), testing::ElementsAre(started.dwProcessId));

  testing::TestPartResultArray failures;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
      testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    [&] {
      ProgramsBelow guard({dir.File(c._guarded)});
      ASSERT_FALSE(c._fails) << "failing on purpose";
    }();
  }
  EXPECT_EQ(failures.size(), c._fails ? 1 : 0);
  EXPECT_EQ(WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT, c._copyRuns);
  EXPECT_EQ(ProcessesBelow(copy).empty(), !c._copyRuns);
  TerminateProcess(process.Get(), 0);
  WaitForSingleObject(process.Get(), 30000);
}

INSTANTIATE_TEST_SUITE_P(Copies, ProgramsBelowCase, testing::ValuesIn(belowCases),
                         [](const testing::TestParamInfo<BelowCase>& info) { return info.param._name; });

struct ScriptErrorCase
{
  const char* _script;
  const char* _failure;
};

const ScriptErrorCase scriptErrors[] = {
  {"press IDOK\n", "line 1: unknown word \"press\""},
  {"any\ncaption\n", "line 2: caption needs a text"},
  {"has OK\n", "line 1: has needs a control id"},
  {"any press IDOK press IDNO\n", "line 1: \"press\" after the action that ends the step"},
  {"any wait select 1 1\n", "line 1: \"select\" after the action that ends the step"},
  {"any select 1001\n", "line 1: select needs an item"},
  {"any select 1001 x\n", "line 1: select needs an item index"},
  {"caption \"open\n", "line 1: missing closing quote"},
  {"caption \"a\\q\"\n", "line 1: unknown escape \\q"},
  {"timeout -5\n", "line 1: timeout needs a time in ms"},
  {"timeout 5 6\n", "line 1: unexpected \"6\""},
  {"any timeout 5 timeout 6\n", "line 1: a second timeout"},
  {"letgo now\n", "line 1: unexpected \"now\""},
  {"unwatched 1\n", "line 1: unexpected \"1\""},
  {"any call\n", "line 1: call needs a name"},
  {"\r\n\r\nany jump\r\n", "line 3: unknown action \"jump\""},
};

void PrintTo(const ScriptErrorCase& c, std::ostream* os) { *os << testing::PrintToString(std::string(c._script)); }

class ScriptError : public testing::TestWithParam<ScriptErrorCase>
{
};

TEST_P(ScriptError, IsReportedWithLine)
{
  DialogDriver driver;
  EXPECT_FALSE(driver.LoadScript(GetParam()._script));
  EXPECT_EQ(driver.Failure(), GetParam()._failure);
}

INSTANTIATE_TEST_SUITE_P(Parse, ScriptError, testing::ValuesIn(scriptErrors));

TEST(DialogDriverScript, AcceptsCommentsQuotesAndIdForms)
{
  DialogDriver driver;
  EXPECT_TRUE(driver.LoadScript("\xEF\xBB\xBF# comment\n"
                                "timeout 1000\n"
                                "steptimeout 0x200\n"
                                "\n"
                                "caption \"A \\\"b\\\" #c\" # trailing\n"
                                "has 0xFFFF waittext -1 \"x y\" waitenabled IDRETRY presstext \"&Yes\" timeout 5\n"
                                "any selecttext 5 \"\" wait\r\n"))
    << driver.Failure();
  EXPECT_EQ(driver.Failure(), "");
}

// The command-line program writes the same transcript and tells success by its exit code.
TEST(DialogDriverProgram, WritesTranscriptFile)
{
  TempDir dir;
  std::string script = dir.File("s.txt");
  std::string transcript = dir.File("t.txt");
  std::ofstream(script) << "caption \"Fake question\" presstext No\nany press IDCANCEL\n";

  auto run = [&](const std::string& commandLine)
  {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
      return (DWORD)-1;
    CloseHandle(info.hThread);
    WaitForSingleObject(info.hProcess, 120000);
    DWORD code = (DWORD)-1;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    return code;
  };
  std::string driverExe = ProgramFolder() + "\\dialogDriver.exe";
  // Paths of the temporary folder go in quotes; the fake program's own command line has no blanks.
  EXPECT_EQ(run(driverExe + " -dir \"" + dir.Path().string() + "\" \"" + script + "\" \"" + transcript + "\" " +
                FakeApp("") + " -ready 60000"),
            0u);
  std::ifstream in(transcript, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_THAT(Lines(text), testing::Contains("dialog 2 \"Fake dialog\""));
  EXPECT_EQ(LastLine(text), "exit " + std::to_string(FakeExitNo));
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "fakeApp.started"));

  std::ofstream(script) << "bogus\n";
  EXPECT_EQ(run(driverExe + " \"" + script + "\" \"" + transcript + "\" " + FakeApp("")), 2u);
}
} // namespace
