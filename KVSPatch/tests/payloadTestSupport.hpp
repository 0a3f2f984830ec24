#pragma once
// Helpers of the payload tests: the payload module (a resource-only DLL next
// to the test program, loaded as a data file), files in a test folder and a
// hidden progress window on the test's thread.

#include "KVSPatch/consoleWindow.hpp"
#include "KVSPatch/tests/patchTestSupport.hpp"

#include "Es/Containers/smartPtr.hpp"
#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winFileSupport.hpp"
#include "Es/tests/support/winTestSupport.hpp"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <filesystem>
#include <string>

inline std::string PayloadModulePath()
{
  return ProgramFolder() + "\\KVSPatchTestPayload.dll";
}

// Loaded once, as the patcher loads a module named on its command line; it
// stays loaded until the process ends.
inline HMODULE PayloadModule()
{
  static HMODULE module = LoadLibraryExA(PayloadModulePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  return module;
}

// A folder path with its trailing backslash, as the payload operations take it.
inline std::string FolderWithBackslash(const TempDir& dir)
{
  return dir.Path().string() + "\\";
}

inline std::string ControlText(HWND control)
{
  int length = GetWindowTextLengthA(control);
  std::string text(length + 1, '\0');
  int got = GetWindowTextA(control, text.data(), length + 1);
  text.resize(got > 0 ? got : 0);
  return text;
}

// Message id formatted with its arguments, as the window shows it.
template <class... Args>
std::string Formatted(int id, Args... args)
{
  char text[4096];
  snprintf(text, sizeof text, LoadFormat(id).c_str(), args...);
  return text;
}

// A progress window created hidden on this thread, as the entry creates it.
class ProgressWindowTest : public testing::Test
{
protected:
  void SetUp() override
  {
    InitCommonControls(); // as the entry does before it makes the window
    _window = new ConsoleWindowProgress;
    _window->Create(PatchModule(), false);
    _dialog = _window->GetDialog();
    ASSERT_NE(_dialog, nullptr);
  }
  void TearDown() override
  {
    if (_window->GetDialog()) _window->Destroy();
    else if (IsWindow(_dialog)) DestroyWindow(_dialog);
  }

  std::string Text(int id) { return ControlText(GetDlgItem(_dialog, id)); }

  RefPtr<ConsoleWindowProgress> _window;
  HWND _dialog = nullptr;
};
