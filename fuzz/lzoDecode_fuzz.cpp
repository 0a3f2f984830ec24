// LZO1X stream decoder: never outside its block, the same on any page size,
// and the same blocks as the library's own safe decompressor.

#include "El/QStream/lzoDecode.hpp"
#include "El/QStream/tests/codecTestData.hpp"
#include "fuzz/fuzzSupport.hpp"

#include <lzo/lzo1x.h>

#include <cstdlib>
#include <memory>

namespace
{
struct Run
{
  int result;
  size_t produced;
  QFileSize consumed;
  Bytes output;
};

Run Decode(const Bytes& coded, size_t pageSize, size_t capacity)
{
  TestInput input(coded, pageSize);
  // Exactly the capacity, so that ASan sees any write past it.
  std::unique_ptr<uint8_t[]> block(new uint8_t[capacity ? capacity : 1]);
  size_t produced = 0;
  int r = LzoDecodeStream(input.Stream(), block.get(), capacity, produced, nullptr);
  if (produced > capacity || input.Stream().TellG() > coded.size()) abort();
  return {r, produced, input.Stream().TellG(), Bytes(block.get(), block.get() + (r == LzoOk ? produced : 0))};
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < CodecHeader::Size) return 0;
  static const int init = lzo_init();
  if (init != LZO_E_OK) abort();
  CodecHeader header = CodecHeader::Read(data);
  Bytes coded(data + CodecHeader::Size, data + size);

  Run paged = Decode(coded, header.pageSize, header.outputSize);
  Run whole = Decode(coded, 0, header.outputSize);
  if (paged.result != whole.result || paged.consumed != whole.consumed || paged.output != whole.output) abort();

  std::unique_ptr<uint8_t[]> theirs(new uint8_t[header.outputSize ? header.outputSize : 1]);
  lzo_uint length = header.outputSize;
  if (whole.result == LzoOk)
  {
    // The block we read is one the library reads the same.
    int r = lzo1x_decompress_safe(coded.data(), lzo_uint(whole.consumed), theirs.get(), &length, nullptr);
    if (r != LZO_E_OK || length != whole.produced || !SameBytes(theirs.get(), whole.output.data(), length))
      abort();
  }
  else
  {
    int r = lzo1x_decompress_safe(coded.data(), lzo_uint(coded.size()), theirs.get(), &length, nullptr);
    if (r == LZO_E_OK || r == LZO_E_INPUT_NOT_CONSUMED) abort();
  }
  return 0;
}
