// A small GUI program for the dialog driver's tests: a Yes/No question, then a dialog with a list,
// a status text, a progress bar and OK / Cancel, OK disabled until the progress is done or an item
// is selected. The exit code tells what was answered (fakeApp.hpp).
//   fakeApp.exe [-ready MS] [-modeless] [-hang]
//     -ready MS   time until OK is enabled by itself (default 1000)
//     -modeless   the dialog runs modeless under our own message loop
//     -hang       the dialog stops answering messages once shown
//     -strip      once ready, the dialog destroys its controls and closes a little later
//     -child      first starts a copy of itself with -idle, which writes its process id to
//                 "fakeApp.child" in the current folder and then waits until it is killed
// It also creates "fakeApp.started" in its current folder.

#include "tools/dialogDriver/tests/fakeApp.hpp"

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace
{
constexpr UINT_PTR TimerId = 1;
constexpr UINT_PTR StripTimerId = 2;
constexpr UINT HangMessage = WM_APP + 1;

struct State
{
  UINT _readyMs = 1000;
  bool _modeless = false;
  bool _hang = false;
  bool _strip = false;
  bool _child = false;
  bool _idle = false;
  int _base = 0;
  int _progress = 0;
  int _result = -1;
};

void Finish(HWND dialog, State& state, int code)
{
  state._result = code;
  if (state._modeless) DestroyWindow(dialog);
  else EndDialog(dialog, code);
}

BOOL CALLBACK DestroyChild(HWND child, LPARAM)
{
  DestroyWindow(child);
  return TRUE;
}

void SetReady(HWND dialog, const State& state)
{
  SetDlgItemTextA(dialog, FAKE_STATUS, "Ready");
  EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  if (!state._strip) return;
  // As a window that is being destroyed: visible, without its children.
  EnumChildWindows(dialog, DestroyChild, 0);
  SetTimer(dialog, StripTimerId, 500, nullptr);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
  State* state = reinterpret_cast<State*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message)
  {
  case WM_INITDIALOG:
    state = reinterpret_cast<State*>(lParam);
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    for (const char* item : {"Alpha", "Beta", "Gamma"})
      SendDlgItemMessageA(dialog, FAKE_LIST, LB_ADDSTRING, 0, (LPARAM)item);
    SendDlgItemMessageA(dialog, FAKE_PROGRESS, PBM_SETRANGE32, 0, 100);
    if (state->_readyMs == 0)
    {
      SendDlgItemMessageA(dialog, FAKE_PROGRESS, PBM_SETPOS, 100, 0);
      SetReady(dialog, *state);
    }
    else
      SetTimer(dialog, TimerId, state->_readyMs / 10 > 0 ? state->_readyMs / 10 : 1, nullptr);
    if (state->_hang) PostMessageA(dialog, HangMessage, 0, 0);
    return TRUE;

  case WM_TIMER:
    if (wParam == StripTimerId && state)
    {
      KillTimer(dialog, StripTimerId);
      Finish(dialog, *state, state->_base + 1);
      return TRUE;
    }
    if (wParam != TimerId || !state) return FALSE;
    state->_progress += 10;
    SendDlgItemMessageA(dialog, FAKE_PROGRESS, PBM_SETPOS, state->_progress, 0);
    if (state->_progress >= 100)
    {
      KillTimer(dialog, TimerId);
      SetReady(dialog, *state);
    }
    else
    {
      char text[32];
      snprintf(text, sizeof text, "Working %d%%", state->_progress);
      SetDlgItemTextA(dialog, FAKE_STATUS, text);
    }
    return TRUE;

  case HangMessage:
    for (;;) Sleep(1000);

  case WM_COMMAND:
    if (!state) return FALSE;
    switch (LOWORD(wParam))
    {
    case FAKE_LIST:
      if (HIWORD(wParam) == LBN_SELCHANGE && SendDlgItemMessageA(dialog, FAKE_LIST, LB_GETCURSEL, 0, 0) >= 0)
        EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
      return TRUE;
    case IDOK:
    {
      if (!IsWindowEnabled(GetDlgItem(dialog, IDOK)))
      {
        Finish(dialog, *state, FakeExitDisabledOk);
        return TRUE;
      }
      LRESULT selected = SendDlgItemMessageA(dialog, FAKE_LIST, LB_GETCURSEL, 0, 0);
      Finish(dialog, *state, state->_base + (selected < 0 ? 1 : 2 + (int)selected));
      return TRUE;
    }
    case IDCANCEL:
      Finish(dialog, *state, state->_base);
      return TRUE;
    }
    return FALSE;

  case WM_DESTROY:
    if (state && state->_modeless) PostQuitMessage(0);
    return FALSE;
  }
  return FALSE;
}

// -idle: the id, whole once the file has its name, then nothing more.
[[noreturn]] void Idle()
{
  if (FILE* file = fopen("fakeApp.child.part", "wb"))
  {
    fprintf(file, "%lu", static_cast<unsigned long>(GetCurrentProcessId()));
    fclose(file);
    MoveFileExA("fakeApp.child.part", "fakeApp.child", MOVEFILE_REPLACE_EXISTING);
  }
  for (;;) Sleep(1000);
}

bool StartIdleCopy()
{
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  char line[MAX_PATH + 16];
  snprintf(line, sizeof line, "\"%s\" -idle", self);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) return false;
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

bool ParseArguments(State& state)
{
  for (int i = 1; i < __argc; ++i)
  {
    const char* arg = __argv[i];
    if (strcmp(arg, "-ready") == 0 && i + 1 < __argc) state._readyMs = (UINT)strtoul(__argv[++i], nullptr, 10);
    else if (strcmp(arg, "-modeless") == 0) state._modeless = true;
    else if (strcmp(arg, "-hang") == 0) state._hang = true;
    else if (strcmp(arg, "-strip") == 0) state._strip = true;
    else if (strcmp(arg, "-child") == 0) state._child = true;
    else if (strcmp(arg, "-idle") == 0) state._idle = true;
    else return false;
  }
  return true;
}
} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
  State state;
  if (!ParseArguments(state)) return FakeExitBadArguments;
  if (state._idle) Idle();
  if (state._child && !StartIdleCopy()) return FakeExitNoChild;

  HANDLE mark = CreateFileA("fakeApp.started", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);

  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  int answer = MessageBoxA(nullptr, "Continue?", "Fake question", MB_YESNO | MB_ICONQUESTION);
  if (answer != IDYES && answer != IDNO) return FakeExitQuestionFailed;
  state._base = answer == IDYES ? FakeExitYes : FakeExitNo;

  if (!state._modeless)
    return (int)DialogBoxParamA(instance, MAKEINTRESOURCEA(FAKE_DIALOG), nullptr, DialogProc, (LPARAM)&state);

  HWND dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(FAKE_DIALOG), nullptr, DialogProc, (LPARAM)&state);
  if (!dialog) return FakeExitNoDialog;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0)
  {
    if (!IsDialogMessageA(dialog, &message))
    {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  return state._result;
}
