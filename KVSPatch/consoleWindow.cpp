/*
 * Runs a modeless progress dialog for two threads: the thread that calls Create owns the windows
 * and serves their messages in PumpMessages or WaitForOk, while the other thread changes the
 * controls through sent messages. Create has to come first, because WM_INITDIALOG fills in the
 * control handles that the setters use. GetDialog gives a locked snapshot of the handle, and null
 * means that no dialog is open or that the user has ended it. A thread that writes to the window
 * must not hold Lock meanwhile: the serving thread needs the same lock before it can answer, so
 * both would wait forever.
 */
#include "KVSPatch/consoleWindow.hpp"

#include "KVSPatch/patchMessages.hpp"
#include "KVSPatch/resource.hpp"

#include <commctrl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

ConsoleWindow::ConsoleWindow() : _total(0), _done(0), _instance(nullptr), _dialog(nullptr), _finished(false)
{
}

ConsoleWindow::~ConsoleWindow()
{
  // A dialog still open would hand its next message to a deleted object.
  if (_dialog) Detach(_dialog);
}

void ConsoleWindow::Detach(HWND hwnd)
{
  // Cleared only while the window still points here, so a binding to another object is left alone.
  // Afterwards DialogProc finds null and answers 0.
  if (GetWindowLongPtrA(hwnd, GWLP_USERDATA) == (LONG_PTR)this) SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
}

INT_PTR CALLBACK ConsoleWindow::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  ConsoleWindow* window;
  if (message == WM_INITDIALOG)
  {
    window = reinterpret_cast<ConsoleWindow*>(lParam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, lParam);
  }
  else
  {
    window = reinterpret_cast<ConsoleWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  }
  // Windows sends messages such as WM_SETFONT before WM_INITDIALOG, when no object is bound yet; 0
  // leaves them to the default dialog handling.
  if (!window) return 0;
  return window->HandleMessage(hwnd, message, wParam, lParam);
}

int ConsoleWindow::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM /*lParam*/)
{
  switch (message)
  {
  case WM_INITDIALOG:
    _logEdit = GetDlgItem(hwnd, IDC_LOG);
    _statusText = GetDlgItem(hwnd, IDC_STATUS);
    _percentText = GetDlgItem(hwnd, IDC_PERCENT);
    _progressBar = GetDlgItem(hwnd, IDC_PROGRESS);
    // Step computes 3 to 100, so -1 matches none of them and the first step is drawn.
    _shownPercent = -1;
    _okButton = GetDlgItem(hwnd, IDOK);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return 1;
  case WM_COMMAND:
    // The default dialog handling turns WM_CLOSE into IDCANCEL, so Close and the title bar's
    // button end here too.
    if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
    {
      EndDialog(hwnd, LOWORD(wParam));
      _lock.Enter();
      // Clearing the handle ends the loop of WaitForOk and tells the worker that the user closed
      // the window; the checksum check, for one, stops on it.
      _dialog = nullptr;
      _lock.Leave();
      // The ended dialog is only hidden; it may outlive this object.
      Detach(hwnd);
      return 1;
    }
    break;
  }
  return 0;
}

int ConsoleWindowProgress::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  int result = ConsoleWindow::HandleMessage(hwnd, message, wParam, lParam);
  if (message == WM_INITDIALOG)
  {
    SendDlgItemMessageA(hwnd, IDC_ANIMATION, ACM_OPENA, 0, reinterpret_cast<LPARAM>(MAKEINTRESOURCEA(IDR_PROGRESS_CLIP)));
  }
  return result;
}

void ConsoleWindow::Create(HINSTANCE instance, bool show)
{
  _instance = instance;
  // WM_INITDIALOG is handled inside this call, so the control handles are set before _dialog is
  // published to the other thread.
  HWND dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, DialogProc,
                                   reinterpret_cast<LPARAM>(this));
  _lock.Enter();
  _dialog = dialog;
  _lock.Leave();
  if (!dialog) return;
  SetWindowTextA(_statusText, "");
  ShowWindow(dialog, show ? SW_SHOW : SW_HIDE);
  UpdateWindow(dialog);
}

void ConsoleWindow::WaitForOk(bool enable)
{
  if (enable) EnableOk(true);
  for (;;)
  {
    // Read again before each wait, so the loop does not block for another message once a handler
    // has ended the dialog.
    if (!GetDialog()) break;
    MSG msg;
    if (GetMessageA(&msg, nullptr, 0, 0) > 0)
    {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

void ConsoleWindow::PumpMessages()
{
  if (!GetDialog()) return;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
  {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void ConsoleWindow::SetTotal(int64_t total)
{
  _total = total;
  _done = 0;
  _shownPercent = -1;
  SendMessageA(_progressBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
}

void ConsoleWindow::Step(int amount)
{
  _done += amount;
  // The bar starts at 3 so that it shows something at once. With a total of 200, 4 done is 2
  // percent and shows 3, 50 done shows 25, and 199 done is 99.5 and shows 99. Without a total it
  // stays at 3.
  int percent = 3;
  if (_total != 0)
  {
    // Clamped before the conversion: a huge ratio does not fit an int.
    double ratio = (double)_done / (double)_total * 100.0;
    if (ratio > 100.0) ratio = 100.0;
    if (ratio < 3.0) ratio = 3.0;
    percent = (int)ratio;
  }
  // Shown already: each message waits for the other thread.
  if (percent == _shownPercent) return;
  _shownPercent = percent;
  SendMessageA(_progressBar, PBM_SETPOS, percent, 0);
  char text[32];
  snprintf(text, sizeof text, "%d %%", percent);
  SetWindowTextA(_percentText, text);
}

void ConsoleWindow::SetStatusText(const char* format, ...)
{
  char text[512];
  va_list arg;
  va_start(arg, format);
  // Text beyond 511 characters is cut; a negative result is a formatting failure and shows as
  // empty text.
  if (vsnprintf(text, sizeof text, format, arg) < 0) text[0] = 0;
  va_end(arg);
  SetWindowTextA(_statusText, text);
}

// The format comes from a string resource, so the compiler cannot check the arguments: their types
// and order must match the message text.
void ConsoleWindow::SetStatus(int messageId, ...)
{
  char format[512];
  LoadLocalizedFormat(_instance, messageId, format, sizeof format);
  char text[512];
  va_list arg;
  va_start(arg, messageId);
  if (vsnprintf(text, sizeof text, format, arg) < 0) text[0] = 0;
  va_end(arg);
  SetWindowTextA(_statusText, text);
}

void ConsoleWindow::SetTitle(int messageId, ...)
{
  char format[512];
  LoadLocalizedFormat(_instance, messageId, format, sizeof format);
  char text[512];
  va_list arg;
  va_start(arg, messageId);
  if (vsnprintf(text, sizeof text, format, arg) < 0) text[0] = 0;
  va_end(arg);
  HWND dialog = GetDialog();
  if (dialog) SetWindowTextA(dialog, text);
}

void ConsoleWindow::Log(int messageId, ...)
{
  char format[1024];
  LoadLocalizedFormat(_instance, messageId, format, sizeof format);
  va_list arg;
  va_start(arg, messageId);
  AppendLogLine(format, arg);
  va_end(arg);
}

void ConsoleWindow::LogText(const char* format, ...)
{
  va_list arg;
  va_start(arg, format);
  AppendLogLine(format, arg);
  va_end(arg);
}

void ConsoleWindow::AppendLogLine(const char* format, va_list arg)
{
  // Text, CR LF and the terminator fit 4096 bytes.
  char line[4096];
  int length = vsnprintf(line, sizeof line - 2, format, arg);
  if (length < 0) length = 0;
  // vsnprintf returns the length the whole text would have had. Given 4094 bytes it stores at most
  // 4093 characters, so the length is cut to that; CR and LF make 4095 and the zero takes the last
  // byte.
  if (length > (int)sizeof line - 3) length = (int)sizeof line - 3;
  line[length++] = '\r';
  line[length++] = '\n';
  line[length] = 0;

  int current = GetWindowTextLengthA(_logEdit);
  if (current < 0) current = 0;
  std::unique_ptr<char[]> text(new (std::nothrow) char[current + length + 1]);
  // Without memory the new line is lost and the log stays as it was.
  if (!text) return;
  int got = current > 0 ? GetWindowTextA(_logEdit, text.get(), current + 1) : 0;
  if (got < 0) got = 0;
  if (got > current) got = current;

  // Oldest whole lines leave first.
  int start = 0;
  // Trimming happens before the new line is added, so the control can hold LogLimit characters
  // plus that line. When no line end is left to cut at, the whole old text goes.
  while (got - start > LogLimit)
  {
    const char* lf = static_cast<const char*>(memchr(text.get() + start, '\n', got - start));
    if (!lf)
    {
      start = got;
      break;
    }
    start = (int)(lf - text.get()) + 1;
  }
  memmove(text.get(), text.get() + start, got - start);
  got -= start;
  memcpy(text.get() + got, line, length + 1);
  SetWindowTextA(_logEdit, text.get());
  int end = got + length;
  // Posted, not sent, so the caller does not wait for the scrolling. Equal start and end put the
  // caret behind the last character without selecting anything.
  PostMessageA(_logEdit, EM_SETSEL, end, end);
  PostMessageA(_logEdit, EM_SCROLLCARET, 0, 0);
}

void ConsoleWindow::EnableOk(bool enable)
{
  EnableWindow(_okButton, enable ? TRUE : FALSE);
}

void ConsoleWindow::SetFinished()
{
  _lock.Enter();
  _finished = true;
  _lock.Leave();
}

bool ConsoleWindow::IsFinished()
{
  _lock.Enter();
  bool finished = _finished;
  _lock.Leave();
  return finished;
}

HWND ConsoleWindow::GetDialog()
{
  _lock.Enter();
  HWND dialog = _dialog;
  _lock.Leave();
  return dialog;
}

void ConsoleWindow::Show(bool visible)
{
  HWND dialog = GetDialog();
  if (dialog) ShowWindow(dialog, visible ? SW_SHOW : SW_HIDE);
}

void ConsoleWindow::Close()
{
  HWND dialog = GetDialog();
  if (dialog) PostMessageA(dialog, WM_CLOSE, 0, 0);
}

void ConsoleWindow::Destroy()
{
  HWND dialog = GetDialog();
  // Windows lets only the thread that created a window destroy it, so this belongs on the
  // user-interface thread.
  if (dialog) DestroyWindow(dialog);
  _lock.Enter();
  _dialog = nullptr;
  _lock.Leave();
}

void ConsoleWindow::StopAnimation()
{
  HWND dialog = GetDialog();
  // Opening with a null name closes the clip that WM_INITDIALOG opened.
  if (dialog) SendDlgItemMessageA(dialog, IDC_ANIMATION, ACM_OPENA, 0, 0);
}

void ReportPatchError(ConsoleWindowProgress* window, const char* fileName, int phase)
{
  if (!window) return;
  window->Log(9, fileName, phase);
  // Set after the log line, so whoever sees the run finished finds the error already in the log.
  window->SetFinished();
}
