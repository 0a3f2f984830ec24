#pragma once
// The replaceable output hook: every log, warning and error of the libraries
// leaves through CurrentAppFrameFunctions.

#include "Es/common.hpp"

#include <cstdarg>
#include <cstdint>

// Pointer-sized handle object returned by QueryHandle.
struct AppFrameHandle
{
  void* _ptr = nullptr;
};

class AppFrameFunctions
{
public:
  constexpr AppFrameFunctions() = default;
  virtual ~AppFrameFunctions() = default;

  virtual void LogV(const char* format, va_list arg);
  virtual void WarningV(const char* format, va_list arg);
  virtual void MessageAV(const char* format, va_list arg);
  virtual void FailureV(const char* format, va_list arg);
  virtual void MessageBV(const char* format, va_list arg);
  virtual void ErrorV(const char* format, va_list arg);
  virtual void ErrorLevelV(int level, const char* format, va_list arg);
  virtual void FileErrorV(const char* format, va_list arg);

  // Finished text, never a format.
  virtual void PrintText(int a, const char* text);
  virtual void PrintTextAt(int a, int b, int c, const char* text);

  virtual int GetFrameMark();
  virtual AppFrameHandle QueryHandle();
  virtual int QueryPair(int32_t a, int32_t b);
  virtual int QueryInt();

  virtual bool IsMainThread();
  virtual bool IsMainThreadId(uint32_t id);
  virtual bool CheckOwnerThread(int& owner);
  virtual void SetMainThread();
  virtual uint32_t GetMainThreadId();
};

// Valid from load: constant-initialised, no constructor has to run.
extern AppFrameFunctions* CurrentAppFrameFunctions;
// The default object, CurrentAppFrameFunctions' first value. The first call
// puts its destructor on the exit list (the programs' start-up does so first).
AppFrameFunctions& DefaultAppFrameFunctions();

// Formats as the default LogV does: at most 511 characters, "\n" appended when
// it still fits. Returns the length.
int FormatDebugLine(char (&buffer)[512], const char* format, va_list arg);

void LogMessage(const char* format, ...) KV_PRINTF(1, 2);
void LogMessageV(const char* format, va_list arg);
void ReportWarning(const char* format, ...) KV_PRINTF(1, 2);
void ReportWarningV(const char* format, va_list arg);
void ReportFailure(const char* format, ...) KV_PRINTF(1, 2);
void ReportFailureV(const char* format, va_list arg);
void ReportMessageB(const char* format, ...) KV_PRINTF(1, 2);
void ReportError(const char* format, ...) KV_PRINTF(1, 2);
void ReportErrorLevel(int level, const char* format, ...) KV_PRINTF(2, 3);
void ReportFileError(const char* format, ...) KV_PRINTF(1, 2);
void PrintText(int a, const char* format, ...) KV_PRINTF(2, 3);
void PrintTextAt(int a, int b, int c, const char* format, ...) KV_PRINTF(4, 5);
void PrintWrapped(int a, const char* text, int first, int maxLines);
int GetFrameMark();
bool IsMainThread();
bool IsMainThreadId(uint32_t id);
bool CheckOwnerThread(int& owner);

// The two forms of every internal check: "%s(%d) : %s" and
// "%s(%d) : Assertion failed '%s'".
void ReportInternalFault(const char* sourcePath, int line, const char* message);
void ReportAssertFailed(const char* sourcePath, int line, const char* expression);
