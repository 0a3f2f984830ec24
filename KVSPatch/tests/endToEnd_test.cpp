// The program end to end: the test copy KVSPatchStub.exe (the real entry,
// window and resources, with a RunPatch told by KV_STUB_RUN what to do), driven
// by the dialog driver.

#include "KVSPatch/resource.hpp"
#include "KVSPatch/tests/patchTestSupport.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winTestSupport.hpp"
#include "Setup/Common/winHandles.hpp"
#include "tools/dialogDriver/dialogDriver.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using testing::HasSubstr;
using testing::StartsWith;

namespace
{
std::string Formatted(int id, const char* a, const char* b)
{
  char text[4096];
  snprintf(text, sizeof text, LoadFormat(id).c_str(), a, b);
  return AnsiToUtf8(text);
}

std::string FormattedFileAndPhase(int id, const char* file, int phase)
{
  char text[4096];
  snprintf(text, sizeof text, LoadFormat(id).c_str(), file, phase);
  return AnsiToUtf8(text);
}

// Runs the stub in a folder of its own with KV_STUB_RUN set for it.
bool DriveStub(DialogDriver& driver, const std::string& run, const std::string& script)
{
  TempDir dir;
  EXPECT_TRUE(driver.LoadScript(script)) << driver.Failure();
  SetEnvironmentVariableA("KV_STUB_RUN", run.c_str());
  bool started = driver.Start(ProgramFolder() + "\\KVSPatchStub.exe", dir.Path().string());
  SetEnvironmentVariableA("KV_STUB_RUN", nullptr);
  EXPECT_TRUE(started) << driver.Failure();
  return started && driver.Run();
}

const char* const pressOk = "timeout 60000\n"
                            "has 1009 waittext 1009 \"100 %\" waitenabled IDOK press IDOK\n";

struct RunCase
{
  const char* _name;
  const char* _run;
  bool _window; // the entry waits for OK in the window
  uint32_t _exitCode;
};

const RunCase runCases[] = {
  {"SuccessWaitsForOk", "0", true, 0},
  {"SuccessShownByTheRun", "0 show", true, 0},
  {"ErrorInTheLogWaitsForOk", "1 show finished", true, 1},
  {"DeclinedAfterAnErrorInTheLogWaitsForOk", "10 finished", true, 10},
  {"ErrorInABoxEndsWithoutTheWindow", "1 show", false, 1},
  {"Declined", "10", false, 10},
  {"OtherCodePassesThrough", "6", false, 6},
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c._name; }

class PatcherRun : public testing::TestWithParam<RunCase>
{
};

TEST_P(PatcherRun, WindowAndExitCode)
{
  const RunCase& c = GetParam();
  DialogDriver driver;
  // Without the OK wait the window may flash by: no step waits for it.
  EXPECT_TRUE(DriveStub(driver, c._run, c._window ? pressOk : "timeout 60000\n"))
    << driver.Failure() << "\n" << driver.Transcript();
  EXPECT_FALSE(driver.Killed()) << driver.Transcript();
  EXPECT_EQ(driver.ExitCode(), c._exitCode) << driver.Transcript();
  if (!c._window)
  {
    if (!strstr(c._run, "show"))
    {
      EXPECT_TRUE(driver.Dialogs().empty()) << driver.Transcript();
    }
    return;
  }

  ASSERT_EQ(driver.Dialogs().size(), 1u) << driver.Transcript();
  const DriverDialog& window = driver.Dialogs()[0];
  const bool shown = strstr(c._run, "show") != nullptr;
  EXPECT_EQ(window._caption, shown ? Formatted(16, "1.00", "1.01") : std::string("Updating..."));
  ASSERT_NE(window.Find(IDC_PERCENT), nullptr) << driver.Transcript();
  EXPECT_EQ(window.Find(IDC_PERCENT)->_text, "100 %");
  EXPECT_EQ(window.Find(IDC_PROGRESS)->_position, 100);
  EXPECT_TRUE(window.Find(IDOK)->_enabled);
  const std::string& log = window.Find(IDC_LOG)->_text;
  EXPECT_THAT(log, StartsWith(AnsiToUtf8(LoadMessage(27)) + "\r\n"));
  if (shown)
  {
    EXPECT_THAT(log, HasSubstr("stub: working\r\n"));
  }
  if (strstr(c._run, "finished"))
  {
    EXPECT_THAT(log, HasSubstr(FormattedFileAndPhase(9, "data.pak", 2) + "\r\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, PatcherRun, testing::ValuesIn(runCases),
                         [](const testing::TestParamInfo<RunCase>& info) { return info.param._name; });

// OK is disabled until the run has ended: the driver never gets to press it
// (a click on a disabled button would still end the dialog under Wine).
TEST(PatcherRunning, OkStaysDisabledWhileTheRunGoes)
{
  DialogDriver driver;
  EXPECT_FALSE(DriveStub(driver, "0 show hold",
                         "timeout 60000\n"
                         "has 1009 waittext 1003 \"stub: working\"\n"
                         "has 1009 press IDOK timeout 1500\n"));
  EXPECT_TRUE(driver.Killed()) << driver.Transcript();
  EXPECT_THAT(driver.Failure(), HasSubstr("waiting for button 1 to be enabled")) << driver.Transcript();
  ASSERT_EQ(driver.Dialogs().size(), 1u) << driver.Transcript();
  EXPECT_FALSE(driver.Dialogs()[0].Find(IDOK)->_enabled);
  EXPECT_EQ(driver.Dialogs()[0].Find(IDC_PERCENT)->_text, "50 %");
}

// A dialog template of one control whose window class does not exist: the
// dialog cannot be created.
std::vector<WORD> UncreatableDialog()
{
  std::vector<WORD> words;
  auto dword = [&words](DWORD value) {
    words.push_back(LOWORD(value));
    words.push_back(HIWORD(value));
  };
  auto text = [&words](const wchar_t* value) {
    for (; *value; ++value) words.push_back(WORD(*value));
    words.push_back(0);
  };
  // The dialog: style, extended style, one control, position and size, no
  // menu, the dialog class, a caption.
  dword(WS_POPUP | WS_CAPTION | DS_MODALFRAME);
  dword(0);
  for (WORD value : {1, 0, 0, 100, 50}) words.push_back(value);
  text(L"");
  text(L"");
  text(L"Uncreatable");
  // The control, on a DWORD boundary: style, extended style, position, size
  // and id, its class, its text, no creation data.
  if (words.size() % 2) words.push_back(0);
  dword(WS_CHILD | WS_VISIBLE);
  dword(0);
  for (WORD value : {0, 0, 50, 20, 1000}) words.push_back(value);
  text(L"KvsNoSuchWindowClass");
  text(L"");
  words.push_back(0);
  return words;
}

// A copy of the stub whose progress dialog cannot be created; "" when made,
// else what failed.
std::string CopyWithUncreatableDialog(const std::string& copy)
{
  if (!CopyFileA((ProgramFolder() + "\\KVSPatchStub.exe").c_str(), copy.c_str(), FALSE)) return "copy";
  std::vector<LANGID> languages;
  {
    UniqueModule module(LoadLibraryExA(copy.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module) return "load";
    EnumResourceLanguagesA(module.Get(), RT_DIALOG, MAKEINTRESOURCEA(IDD_PROGRESS), CollectLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
  }
  if (languages.empty()) return "no dialog";
  std::vector<WORD> dialog = UncreatableDialog();
  HANDLE update = BeginUpdateResourceA(copy.c_str(), FALSE);
  if (!update) return "begin " + std::to_string(GetLastError());
  for (LANGID language : languages)
    if (!UpdateResourceA(update, RT_DIALOG, MAKEINTRESOURCEA(IDD_PROGRESS), language, dialog.data(),
                         DWORD(dialog.size() * sizeof(WORD))))
      return "replace " + std::to_string(GetLastError());
  if (!EndUpdateResourceA(update, FALSE)) return "end " + std::to_string(GetLastError());
  return "";
}

// Wine loads no common controls into a program of this name while the
// object lives (a per-program DLL override of the prefix).
class DisabledCommonControls
{
public:
  static constexpr const char* Program = "KvsNoCommonControls.exe";

  DisabledCommonControls()
  {
    UniqueRegKey key;
    LSTATUS made =
      RegCreateKeyExA(HKEY_CURRENT_USER, Key().c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(), nullptr);
    EXPECT_EQ(made, ERROR_SUCCESS) << Key();
    // An empty load order: never loaded.
    if (made == ERROR_SUCCESS)
    {
      EXPECT_EQ(RegSetValueExA(key.Get(), "comctl32", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1), ERROR_SUCCESS);
    }
  }
  ~DisabledCommonControls()
  {
    RegDeleteTreeA(HKEY_CURRENT_USER, (std::string("Software\\Wine\\AppDefaults\\") + Program).c_str());
  }
  DisabledCommonControls(const DisabledCommonControls&) = delete;
  DisabledCommonControls& operator=(const DisabledCommonControls&) = delete;

private:
  static std::string Key() { return std::string("Software\\Wine\\AppDefaults\\") + Program + "\\DllOverrides"; }
};

enum class NoWindowCause
{
  NoCommonControls,
  NoDialog,
};

struct NoWindowCase
{
  const char* _name;
  NoWindowCause _cause;
};

const NoWindowCase noWindowCases[] = {
  {"CommonControlsDoNotLoad", NoWindowCause::NoCommonControls},
  {"DialogCannotBeCreated", NoWindowCause::NoDialog},
};

class PatcherWithoutWindow : public testing::TestWithParam<NoWindowCase>
{
};

// Without its window a run could show nothing of its work: a box says so,
// and the run never starts (it would have asked and changed things unseen).
TEST_P(PatcherWithoutWindow, SaysSoAndEndsBeforeTheRun)
{
  TempDir dir;
  std::string program;
  std::unique_ptr<DisabledCommonControls> disabled;
  if (GetParam()._cause == NoWindowCause::NoDialog)
  {
    program = dir.File("KVSPatchStub.exe");
    ASSERT_EQ(CopyWithUncreatableDialog(program), "");
  }
  else
  {
    program = dir.File(DisabledCommonControls::Program);
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\KVSPatchStub.exe").c_str(), program.c_str(), FALSE));
    disabled = std::make_unique<DisabledCommonControls>();
  }
  DialogDriver driver;
  ASSERT_TRUE(driver.LoadScript("timeout 60000\nany press IDOK\n")) << driver.Failure();
  SetEnvironmentVariableA("KV_STUB_RUN", "0 mark");
  bool started = driver.Start(program, dir.Path().string());
  SetEnvironmentVariableA("KV_STUB_RUN", nullptr);
  ASSERT_TRUE(started) << driver.Failure();
  EXPECT_TRUE(driver.Run()) << driver.Failure() << "\n" << driver.Transcript();
  EXPECT_EQ(driver.ExitCode(), 1u) << driver.Transcript();
  ASSERT_EQ(driver.Dialogs().size(), 1u) << driver.Transcript();
  const DriverDialog& box = driver.Dialogs()[0];
  EXPECT_EQ(box._caption, AnsiToUtf8(LoadMessage(1)));
  ASSERT_NE(box.Find(0xFFFF), nullptr) << driver.Transcript();
  EXPECT_EQ(box.Find(0xFFFF)->_text, AnsiToUtf8(LoadMessage(62)));
  EXPECT_FALSE(LoadMessage(62).empty());
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "ran")) << "the run started without a window";
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, PatcherWithoutWindow, testing::ValuesIn(noWindowCases),
                         [](const testing::TestParamInfo<NoWindowCase>& info) { return info.param._name; });

// A quit message ends the entry at once with 0, the worker still running, and
// no static destructor runs while it does.
TEST(PatcherQuit, QuitMessageEndsWithZeroWithoutWaitingForTheWorker)
{
  TempDir dir;
  DialogDriver driver;
  ASSERT_TRUE(driver.LoadScript("timeout 60000\n")) << driver.Failure();
  SetEnvironmentVariableA("KV_STUB_RUN", "1 quit");
  bool started = driver.Start(ProgramFolder() + "\\KVSPatchStub.exe", dir.Path().string());
  SetEnvironmentVariableA("KV_STUB_RUN", nullptr);
  ASSERT_TRUE(started) << driver.Failure();
  EXPECT_TRUE(driver.Run()) << driver.Failure() << "\n" << driver.Transcript();
  EXPECT_FALSE(driver.Killed()) << driver.Transcript();
  EXPECT_EQ(driver.ExitCode(), 0u) << driver.Transcript();
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "raced")) << "a static destructor ran under the worker";
}
} // namespace
