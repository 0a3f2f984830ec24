#include "KVSPatch/fileCrc.hpp"

#include "Es/Platform/platform.hpp"

#include <memory>
#include <new>

namespace
{
constexpr QFileSize RangeBlock = 1048576;
// A whole file's blocks: small enough that the heap keeps the buffer among
// its own blocks (a larger one is mapped afresh for each file, and faulted
// in page by page while it is read into).
constexpr QFileSize FileBlock = 262144;
constexpr size_t RestBlock = 4096;
} // namespace

uint32_t FileCrc(const char* path)
{
  // Read straight from the file: the stream's 4 KB pages cost a seek and a
  // read each, which under Wine is most of a file's time.
  Platform::FileHandle file = Platform::FileOpenRead(path);
  if (file == Platform::InvalidFileHandle) return 0;
  uint64_t size = 0;
  CrcCalculator calculator;
  calculator.Reset();
  if (Platform::FileGetSize(file, &size) && size > 0)
  {
    size_t bufferSize = size_t(size < FileBlock ? size : FileBlock);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[bufferSize]);
    for (uint64_t left = size; buffer && left > 0;)
    {
      uint32_t want = uint32_t(left < FileBlock ? left : FileBlock);
      uint32_t got = 0;
      // A block that comes back short ends the sum before it.
      if (!Platform::FileRead(file, buffer.get(), want, &got) || got != want) break;
      calculator.Add(buffer.get(), ptrdiff_t(got));
      left -= got;
    }
  }
  Platform::FileClose(file);
  return calculator.Result();
}

bool CrcOfStreamRange(QIStream& stream, CrcCalculator& calculator, QFileSize start, QFileSize length)
{
  if (stream.Fail()) return false;
  QFileSize back = stream.TellG();
  stream.SeekG(start);
  if (stream.Fail())
  {
    stream.SeekG(back);
    return false;
  }
  bool whole = true;
  if (length > 0)
  {
    size_t bufferSize = size_t(length < RangeBlock ? length : RangeBlock);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[bufferSize]);
    if (!buffer) whole = false;
    for (QFileSize left = length; whole && left > 0;)
    {
      size_t want = size_t(left < RangeBlock ? left : RangeBlock);
      size_t got = stream.Read(buffer.get(), want);
      if (got != want || stream.Fail())
      {
        whole = false;
        break;
      }
      calculator.Add(buffer.get(), ptrdiff_t(got));
      left -= got;
    }
  }
  stream.SeekG(back);
  return whole;
}

uint32_t CrcOfStreamRest(QIStream& stream, CrcCalculator& calculator)
{
  char buffer[RestBlock];
  for (;;)
  {
    size_t got = stream.Read(buffer, sizeof buffer);
    calculator.Add(buffer, ptrdiff_t(got));
    if (got < sizeof buffer || stream.Eof() || stream.Fail()) break;
  }
  return calculator.Value();
}
