/*
 * Turns hook calls into entries of one list, in call order, behind a mutex. The printf-style
 * methods meet in Record, which formats first; the two print methods store their text as given.
 * Readers work on a copy taken under the lock.
 */
#include "Es/tests/support/captureAppFrame.hpp"

#include <cstdio>

CaptureAppFrame::CaptureAppFrame() : _previous(CurrentAppFrameFunctions)
{
  CurrentAppFrameFunctions = this;
}

CaptureAppFrame::~CaptureAppFrame()
{
  // Nested captures must end in reverse order of construction, or this puts back a hook that is
  // already gone.
  CurrentAppFrameFunctions = _previous;
}

void CaptureAppFrame::Record(Kind kind, const char* format, va_list arg, int level)
{
  char buffer[4096];
  // Formatting needs no lock, as the buffer is local; text beyond 4095 characters is cut off.
  vsnprintf(buffer, sizeof(buffer), format, arg);
  std::lock_guard<std::mutex> guard(_lock);
  _messages.push_back({kind, buffer, level});
}

void CaptureAppFrame::LogV(const char* format, va_list arg) { Record(Log, format, arg); }
void CaptureAppFrame::WarningV(const char* format, va_list arg) { Record(Warning, format, arg); }
void CaptureAppFrame::MessageAV(const char* format, va_list arg) { Record(MessageA, format, arg); }
void CaptureAppFrame::FailureV(const char* format, va_list arg) { Record(Failure, format, arg); }
void CaptureAppFrame::MessageBV(const char* format, va_list arg) { Record(MessageB, format, arg); }
void CaptureAppFrame::ErrorV(const char* format, va_list arg) { Record(Error, format, arg); }
void CaptureAppFrame::ErrorLevelV(int level, const char* format, va_list arg) { Record(ErrorLevel, format, arg, level); }
void CaptureAppFrame::FileErrorV(const char* format, va_list arg) { Record(FileError, format, arg); }

void CaptureAppFrame::PrintText(int a, const char* text)
{
  std::lock_guard<std::mutex> guard(_lock);
  // The 0 fills level, so that a lands in its own field.
  _messages.push_back({Print, text, 0, a});
}

void CaptureAppFrame::PrintTextAt(int a, int b, int c, const char* text)
{
  std::lock_guard<std::mutex> guard(_lock);
  _messages.push_back({PrintAt, text, 0, a, b, c});
}

std::vector<CaptureAppFrame::Message> CaptureAppFrame::Messages() const
{
  std::lock_guard<std::mutex> guard(_lock);
  return _messages;
}

std::vector<std::string> CaptureAppFrame::Texts() const
{
  std::vector<std::string> out;
  // Messages() has released the lock before the loop starts; holding _lock here as well would
  // deadlock, since std::mutex is not recursive.
  for (auto& m : Messages()) out.push_back(m.text);
  return out;
}

std::vector<std::string> CaptureAppFrame::Texts(Kind kind) const
{
  std::vector<std::string> out;
  for (auto& m : Messages())
    if (m.kind == kind) out.push_back(m.text);
  return out;
}

bool CaptureAppFrame::Contains(const std::string& text) const
{
  // Matches whole texts, not parts: "disk" does not find "disk full".
  for (auto& m : Messages())
    if (m.text == text) return true;
  return false;
}

size_t CaptureAppFrame::Count() const
{
  std::lock_guard<std::mutex> guard(_lock);
  return _messages.size();
}

void CaptureAppFrame::Clear()
{
  std::lock_guard<std::mutex> guard(_lock);
  _messages.clear();
}
