/*
 * Sends all log, warning, error and screen text through one replaceable hook object, and keeps the
 * record of which thread is the main one. The free functions at the end turn their variable
 * arguments into a va_list or finished text and call CurrentAppFrameFunctions. The default hook
 * formats into a bounded stack buffer and passes the line to Platform::DebugOutput. Hook and
 * default object are constant-initialised, so output works before other initialisers run.
 */
#include "Es/Framework/appFrame.hpp"

#include "Es/Framework/exitList.hpp"
#include "Es/Platform/platform.hpp"

#include <cstdio>
#include <cstring>

namespace
{
// Destroyed only by the exit action that DefaultAppFrameFunctions registers,
// so output works during every exit action registered after that one.
constinit LoadTimeObject<AppFrameFunctions> DefaultAppFrame;
// 0: no main thread recorded.
constinit volatile int32_t MainThreadId = 0;

// Formats into a 512-byte buffer, at most 511 characters.
void FormatBounded(char (&buffer)[512], const char* format, va_list arg)
{
  int n = vsnprintf(buffer, sizeof(buffer), format, arg);
  // After a formatting error the buffer contents cannot be relied on, so the result becomes an
  // empty string.
  if (n < 0) buffer[0] = 0;
  buffer[sizeof(buffer) - 1] = 0;
}
} // namespace

constinit AppFrameFunctions* CurrentAppFrameFunctions = &DefaultAppFrame.object;

AppFrameFunctions& DefaultAppFrameFunctions()
{
  // Only the first call registers the destruction. The hook already points at the object without
  // it.
  JoinExitList<DefaultAppFrame>();
  return DefaultAppFrame.object;
}

int FormatDebugLine(char (&buffer)[512], const char* format, va_list arg)
{
  FormatBounded(buffer, format, arg);
  int len = int(strlen(buffer));
  // The line feed needs a free place before the terminator: 510 characters become 511 with it,
  // while 511 stay as they are, without one.
  if (len < int(sizeof(buffer)) - 1)
  {
    buffer[len++] = '\n';
    buffer[len] = 0;
  }
  return len;
}

void AppFrameFunctions::LogV(const char* format, va_list arg)
{
  char buffer[512];
  FormatDebugLine(buffer, format, arg);
  Platform::DebugOutput(buffer);
}

// These all end in the virtual LogV, so a derived hook that overrides LogV alone receives every
// severity.
void AppFrameFunctions::WarningV(const char* format, va_list arg) { LogV(format, arg); }
void AppFrameFunctions::MessageAV(const char* format, va_list arg) { LogV(format, arg); }
void AppFrameFunctions::FailureV(const char* format, va_list arg) { LogV(format, arg); }
void AppFrameFunctions::MessageBV(const char* format, va_list arg) { LogV(format, arg); }
void AppFrameFunctions::ErrorV(const char* format, va_list arg) { LogV(format, arg); }
// The level is dropped here; a hook that needs it must override this method.
void AppFrameFunctions::ErrorLevelV(int, const char* format, va_list arg) { LogV(format, arg); }
void AppFrameFunctions::FileErrorV(const char* format, va_list arg) { LogV(format, arg); }
void AppFrameFunctions::PrintText(int, const char*) {}
void AppFrameFunctions::PrintTextAt(int, int, int, const char*) {}
int AppFrameFunctions::GetFrameMark() { return 0; }
AppFrameHandle AppFrameFunctions::QueryHandle() { return {}; }
int AppFrameFunctions::QueryPair(int32_t, int32_t) { return 0; }
int AppFrameFunctions::QueryInt() { return 0; }

bool AppFrameFunctions::IsMainThread()
{
  // While no main thread is recorded, every thread counts as the main one.
  uint32_t main = uint32_t(Platform::AtomicLoad(&MainThreadId));
  return main == 0 || main == Platform::CurrentThreadId();
}

bool AppFrameFunctions::IsMainThreadId(uint32_t id)
{
  // Unlike IsMainThread, this has no exception for an unrecorded main thread: a nonzero id then
  // gives false.
  return id == uint32_t(Platform::AtomicLoad(&MainThreadId));
}

bool AppFrameFunctions::CheckOwnerThread(int& owner)
{
  static_assert(sizeof(int) == sizeof(int32_t));
  int32_t self = int32_t(Platform::CurrentThreadId());
  // Two threads may race for an unowned record: only one may win it.
  int32_t old = Platform::AtomicCompareExchange(reinterpret_cast<volatile int32_t*>(&owner), self, 0);
  // The exchange returns the previous owner. With owner 0, thread 7 stores itself, sees 0 and
  // succeeds; thread 9 then sees 7, changes nothing and fails.
  return old == 0 || old == self;
}

void AppFrameFunctions::SetMainThread()
{
  Platform::AtomicExchange(&MainThreadId, int32_t(Platform::CurrentThreadId()));
}

uint32_t AppFrameFunctions::GetMainThreadId()
{
  return uint32_t(Platform::AtomicLoad(&MainThreadId));
}

// --- Free entry points -------------------------------------------------------

#define KV_FORWARD(call)       \
  va_list arg;                 \
  va_start(arg, format);       \
  CurrentAppFrameFunctions->call; \
  va_end(arg)

// KV_FORWARD starts the list after a parameter called format, so each function using it must give
// its last named parameter that name.
void LogMessage(const char* format, ...) { KV_FORWARD(LogV(format, arg)); }
void LogMessageV(const char* format, va_list arg) { CurrentAppFrameFunctions->LogV(format, arg); }
void ReportWarning(const char* format, ...) { KV_FORWARD(WarningV(format, arg)); }
void ReportWarningV(const char* format, va_list arg) { CurrentAppFrameFunctions->WarningV(format, arg); }
void ReportFailure(const char* format, ...) { KV_FORWARD(FailureV(format, arg)); }
void ReportFailureV(const char* format, va_list arg) { CurrentAppFrameFunctions->FailureV(format, arg); }
void ReportMessageB(const char* format, ...) { KV_FORWARD(MessageBV(format, arg)); }
void ReportError(const char* format, ...) { KV_FORWARD(ErrorV(format, arg)); }
void ReportErrorLevel(int level, const char* format, ...) { KV_FORWARD(ErrorLevelV(level, format, arg)); }
void ReportFileError(const char* format, ...) { KV_FORWARD(FileErrorV(format, arg)); }

#undef KV_FORWARD

void PrintText(int a, const char* format, ...)
{
  char buffer[512];
  va_list arg;
  va_start(arg, format);
  // The hook takes finished text, so formatting happens here, and a percent sign in the result is
  // not expanded again.
  FormatBounded(buffer, format, arg);
  va_end(arg);
  CurrentAppFrameFunctions->PrintText(a, buffer);
}

void PrintTextAt(int a, int b, int c, const char* format, ...)
{
  char buffer[512];
  va_list arg;
  va_start(arg, format);
  FormatBounded(buffer, format, arg);
  va_end(arg);
  CurrentAppFrameFunctions->PrintTextAt(a, b, c, buffer);
}

void PrintWrapped(int a, const char* text, int first, int maxLines)
{
  const int width = 80;
  char line[width + 1];
  int position = first;
  int printed = 0;
  auto emit = [&](const char* from, int n) {
    memcpy(line, from, size_t(n));
    line[n] = 0;
    CurrentAppFrameFunctions->PrintTextAt(position, 0, a, line);
    printed++;
    // The position stops at the last row: with first 10 and maxLines 3, lines go to 10, 14, 18,
    // and further ones stay at 18.
    if (printed < maxLines) position += 4;
  };
  const char* start = text;
  for (;;)
  {
    // A line feed within the next 80 characters ends a line.
    const char* lf = nullptr;
    // Index 80 is included, so a line feed right after 80 full characters ends that line without
    // an empty one following.
    for (int i = 0; i <= width && start[i]; i++)
      if (start[i] == '\n')
      {
        lf = start + i;
        break;
      }
    if (lf)
    {
      emit(start, int(lf - start));
      start = lf + 1;
      continue;
    }
    int rest = int(strlen(start));
    // Tested after the line feed search, because short text may still hold several lines.
    if (rest <= width) break;
    int cut = width;
    while (cut > 0 && !(start[cut] == ' ' || start[cut] == '\t' || start[cut] == '\r' || start[cut] == '\v' || start[cut] == '\f'))
      cut--;
    if (cut > 0)
    {
      emit(start, cut);
      // The blank at the cut is swallowed. For 100 characters whose last usable blank is at 75, 75
      // are printed and 24 remain.
      start += cut + 1;
    }
    else
    {
      // No blank to cut at, so the word is split and no character is lost.
      emit(start, width);
      start += width;
    }
  }
  // The remainder goes to the last row even when fewer lines came before it.
  CurrentAppFrameFunctions->PrintTextAt(first + 4 * (maxLines - 1), 0, a, start);
}

int GetFrameMark() { return CurrentAppFrameFunctions->GetFrameMark(); }
bool IsMainThread() { return CurrentAppFrameFunctions->IsMainThread(); }
bool IsMainThreadId(uint32_t id) { return CurrentAppFrameFunctions->IsMainThreadId(id); }
bool CheckOwnerThread(int& owner) { return CurrentAppFrameFunctions->CheckOwnerThread(owner); }

void ReportInternalFault(const char* sourcePath, int line, const char* message)
{
  // The message is an argument, not the format, so percent signs in it are harmless. The default
  // hook returns, so callers must handle the fault themselves.
  ReportFailure("%s(%d) : %s", sourcePath, line, message);
}

void ReportAssertFailed(const char* sourcePath, int line, const char* expression)
{
  ReportFailure("%s(%d) : Assertion failed '%s'", sourcePath, line, expression);
}
