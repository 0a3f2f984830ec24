#pragma once
// The progress window: a modeless dialog with an animation, a status line, a
// progress bar with its percent, a log and an OK button. The user-interface
// thread creates it and serves its messages; the worker writes to it through
// sent messages, which block until the user-interface thread serves them.

#include "Es/Memory/refCount.hpp"
#include "Es/Threads/multiSync.hpp"
#include "Es/common.hpp"

#include <cstdarg>
#include <cstdint>

#include <windows.h>

class ConsoleWindow
{
public:
  ConsoleWindow();
  // Leaves the dialog alone, but no message reaches this object afterwards.
  virtual ~ConsoleWindow();
  ConsoleWindow(const ConsoleWindow&) = delete;
  ConsoleWindow& operator=(const ConsoleWindow&) = delete;

  virtual int HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // User-interface thread.
  void Create(HINSTANCE instance, bool show);
  // Enables OK when asked, then serves messages until the dialog has ended.
  void WaitForOk(bool enable);
  void PumpMessages();

  // Any thread.
  void SetTotal(int64_t total);
  void Step(int amount);
  // A total was set: steps move the bar by their amounts.
  bool CountsSteps() const { return _total != 0; }
  void SetStatusText(const char* format, ...) KV_PRINTF(2, 3);
  void SetStatus(int messageId, ...);
  void SetTitle(int messageId, ...);
  void Log(int messageId, ...);
  void LogText(const char* format, ...) KV_PRINTF(2, 3);
  void EnableOk(bool enable);
  void SetFinished();
  bool IsFinished();
  HWND GetDialog();
  void Lock() { _lock.Enter(); }
  void Unlock() { _lock.Leave(); }
  void Show(bool visible);
  void Close();
  void Destroy();
  void StopAnimation();

  // The log never holds more than this many characters before a new line.
  static constexpr int LogLimit = 30720;

protected:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void AppendLogLine(const char* format, va_list arg);
  // The dialog's handle no longer leads to this object.
  void Detach(HWND hwnd);

  int64_t _total;
  int64_t _done;
  int _shownPercent = -1; // what the bar shows; -1: not known
  HINSTANCE _instance;
  HWND _dialog;
  HWND _logEdit = nullptr;
  HWND _statusText = nullptr;
  HWND _percentText = nullptr;
  HWND _progressBar = nullptr;
  HWND _okButton = nullptr;
  CriticalSectionLock _lock;
  bool _finished;
};

// The window the two patcher threads share; the last reference deletes it.
class ConsoleWindowProgress : public ConsoleWindow, public RefCount
{
public:
  int HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
};

// Logs message 9 with the file name and the phase, and marks the run finished.
void ReportPatchError(ConsoleWindowProgress* window, const char* fileName, int phase);
