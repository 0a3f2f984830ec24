#pragma once
// Shared by the fuzz targets: a quiet output hook that keeps the last
// failure text, and the input header the codec targets read.

#include "Es/Framework/appFrame.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// Reports are expected by the thousand: keep the last one, print nothing.
class QuietAppFrame : public AppFrameFunctions
{
public:
  QuietAppFrame() : _previous(CurrentAppFrameFunctions) { CurrentAppFrameFunctions = this; }
  ~QuietAppFrame() override { CurrentAppFrameFunctions = _previous; }
  QuietAppFrame(const QuietAppFrame&) = delete;
  QuietAppFrame& operator=(const QuietAppFrame&) = delete;

  void LogV(const char*, va_list) override {}
  void WarningV(const char* format, va_list arg) override { Keep(format, arg); }
  void FailureV(const char* format, va_list arg) override { Keep(format, arg); }
  void ErrorV(const char* format, va_list arg) override { Keep(format, arg); }
  void ErrorLevelV(int, const char* format, va_list arg) override { Keep(format, arg); }
  void FileErrorV(const char* format, va_list arg) override { Keep(format, arg); }
  void PrintText(int, const char*) override {}
  void PrintTextAt(int, int, int, const char*) override {}

  const std::string& Last() const { return _last; }

  std::string Take()
  {
    std::string s;
    s.swap(_last);
    return s;
  }

private:
  void Keep(const char* format, va_list arg)
  {
    char buffer[512];
    vsnprintf(buffer, sizeof(buffer), format, arg);
    _last = buffer;
  }

  AppFrameFunctions* _previous;
  std::string _last;
};

// Codec inputs start with a 16-bit little-endian output size and a page size
// (0: one memory page); the coded bytes follow.
struct CodecHeader
{
  static constexpr size_t Size = 3;
  size_t outputSize;
  size_t pageSize;

  static CodecHeader Read(const uint8_t* data)
  {
    return {size_t(data[0]) | size_t(data[1]) << 8, data[2]};
  }
};

// memcmp that takes empty ranges (whose pointers may be null).
inline bool SameBytes(const void* a, const void* b, size_t n)
{
  return n == 0 || memcmp(a, b, n) == 0;
}
