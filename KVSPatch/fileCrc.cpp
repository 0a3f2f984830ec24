#include "KVSPatch/fileCrc.hpp"

#include <memory>
#include <new>

namespace
{
constexpr QFileSize RangeBlock = 1048576;
constexpr size_t RestBlock = 4096;
} // namespace

uint32_t FileCrc(const char* path)
{
  QIFStream in;
  in.Open(path);
  if (in.Fail()) return 0;
  CrcCalculator calculator;
  calculator.Reset();
  CrcOfStreamRange(in, calculator, 0, in.GetSize());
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
