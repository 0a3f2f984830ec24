#pragma once
// The uninstaller end to end: a copy of UnInstall.exe and its string table in
// a game folder of the test's own, driven by the dialog driver, the texts it
// is expected to show, and the message box of its second phase's copy, which
// the program starts itself (so the test answers it).

#include "El/Stringtable/stringtable.hpp"
#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winTestSupport.hpp"
#include "Setup/UnInstall/tests/uninstallTestSupport.hpp"
#include "Setup/UnInstall/uninstallMessages.hpp"
#include "tools/dialogDriver/dialogDriver.hpp"
#include "tools/dialogDriver/programsBelow.hpp"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// The language the program is expected to speak: KV_EXPECT_LANGUAGE, else
// English.
inline std::string ExpectedLanguage()
{
  const char* language = getenv("KV_EXPECT_LANGUAGE");
  return language && *language ? language : "English";
}

// The table's text as the program composes it (UTF-8, as the driver reports).
inline std::string Message(const char* key, const std::string& appName, const char* argument = nullptr,
                    const std::string& language = ExpectedLanguage())
{
  GLanguage = language.c_str();
  LoadStringtable("global", (ProgramFolder() + "\\UnInstall.csv").c_str(), 0, true);
  // As the program takes it: a key the table lacks has its built-in English text.
  RString table;
  RString found = FindLocalizedString(key, table);
  const char* raw = table.IsEmpty() ? BuiltInEnglishText(key) : found.CStr();
  RString text = argument ? ComposeFormattedMessage(raw, appName.c_str(), argument)
                          : ComposeMessage(raw, appName.c_str());
  ClearStringtables();
  GLanguage = RString();
  return text.CStr();
}

inline const char* BoxText(const DriverDialog& dialog)
{
  const DriverControl* text = dialog.Find(0xFFFF);
  return text ? text->_text.c_str() : "";
}

// A message box of a process whose program lies in folder, answered with
// button; its caption and text. The process is waited for; one that shows no
// box or does not end stays until its folder's ProgramsBelow ends it.
struct OtherBox
{
  bool found = false;
  std::string caption;
  std::string text;
  DWORD exitCode = 0xDEAD;
};

struct BoxSearch
{
  std::wstring folder;
  HWND box = nullptr;
  DWORD processId = 0;
};

inline BOOL CALLBACK FindBox(HWND window, LPARAM parameter)
{
  auto* search = reinterpret_cast<BoxSearch*>(parameter);
  wchar_t className[64];
  if (!IsWindowVisible(window) || !GetClassNameW(window, className, 64) || wcscmp(className, L"#32770") != 0)
    return TRUE;
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (!process) return TRUE;
  wchar_t image[MAX_PATH];
  DWORD size = MAX_PATH;
  bool ours = QueryFullProcessImageNameW(process, 0, image, &size) &&
              _wcsnicmp(image, search->folder.c_str(), search->folder.size()) == 0;
  CloseHandle(process);
  if (!ours) return TRUE;
  search->box = window;
  search->processId = id;
  return FALSE;
}

// Up to a minute for a box of a program in folder; its box stays unanswered.
inline BoxSearch WaitForBoxOfProgramIn(const std::string& folder)
{
  BoxSearch search;
  search.folder = Widen(folder, CP_ACP);
  for (int i = 0; i < 600 && !search.box; ++i)
  {
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    if (!search.box) Sleep(100);
  }
  return search;
}

inline OtherBox AnswerBoxOfProgramIn(const std::string& folder, int button)
{
  OtherBox result;
  BoxSearch search = WaitForBoxOfProgramIn(folder);
  if (!search.box) return result;
  result.found = true;
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, search.processId);
  wchar_t text[4096] = {};
  GetWindowTextW(search.box, text, 4096);
  result.caption = Narrow(text);
  text[0] = 0;
  GetWindowTextW(GetDlgItem(search.box, 0xFFFF), text, 4096);
  result.text = Narrow(text);
  PostMessageW(search.box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), LPARAM(GetDlgItem(search.box, button)));
  if (process)
  {
    if (WaitForSingleObject(process, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process, &result.exitCode);
    CloseHandle(process);
  }
  return result;
}

class UninstallRun : public testing::Test
{
protected:
  UninstallRun()
  {
    _game = _dir.File("game");
    MakeFolder(_game);
    _program = _game + "\\UnInstall.exe";
    _log = _game + "\\UnInstall.log";
    EXPECT_TRUE(CopyFileA((ProgramFolder() + "\\UnInstall.exe").c_str(), _program.c_str(), FALSE));
    EXPECT_TRUE(CopyFileA((ProgramFolder() + "\\UnInstall.csv").c_str(), (_game + "\\UnInstall.csv").c_str(), FALSE));
    // A temporary folder of the run's own, with blanks in its path.
    _temp = _dir.File("temp with blanks");
    MakeFolder(_temp);
    char previous[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableA("TMP", previous, MAX_PATH);
    _previousTemp = length > 0 && length < MAX_PATH ? previous : "";
    SetEnvironmentVariableA("TMP", (_temp + "\\").c_str());
    _name = UniqueName("KvVosk ");
  }
  ~UninstallRun() override
  {
    EXPECT_TRUE(_programs.End()) << "a program below " << _dir.Path().string() << " stays";
    SetEnvironmentVariableA("TMP", _previousTemp.empty() ? nullptr : _previousTemp.c_str());
    ClearReadOnly(_dir.Path().string());
    if (!_local.empty())
    {
      std::error_code ec;
      std::filesystem::remove_all(_local, ec);
    }
  }

  void WriteLog(const std::string& name, const std::vector<std::string>& lines)
  {
    std::string text = name + "\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    MakeFile(_log, text);
  }

  // The game's files and the log that names them.
  void InstallGame(const std::string& name, const std::vector<std::string>& more = {})
  {
    MakeFolder(_game + "\\data");
    MakeFile(_game + "\\data\\a.pak");
    std::vector<std::string> lines = {"D:" + _game + "\\data", "F:" + _game + "\\data\\a.pak"};
    lines.insert(lines.end(), more.begin(), more.end());
    WriteLog(name, lines);
  }

  // A folder below Local Application Data that the log names.
  std::string LocalFolder()
  {
    char path[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path);
    _local = std::string(path) + "\\" + _name;
    MakeFolder(_local);
    MakeFile(_local + "\\settings.cfg");
    return _local;
  }

  // A first phase (no arguments) hands over to its copy, which goes on
  // after it.
  bool Drive(DialogDriver& driver, const std::string& arguments, const std::string& script)
  {
    EXPECT_TRUE(driver.LoadScript((arguments.empty() ? "letgo\n" : "") + script)) << driver.Failure();
    std::string commandLine = _program + (arguments.empty() ? "" : " " + arguments);
    bool started = driver.Start(commandLine, _game);
    EXPECT_TRUE(started) << driver.Failure();
    return started && driver.Run();
  }

  TempDir _dir;
  // The copies the program starts of itself below the test's folder end with
  // the case, before the folder goes.
  ProgramsBelow _programs{{_dir.Path().string()}};
  std::string _game;
  std::string _program;
  std::string _log;
  std::string _temp;
  std::string _previousTemp;
  std::string _name;
  std::string _local;
};
