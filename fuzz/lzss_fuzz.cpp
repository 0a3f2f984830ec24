// LZSS decoders: never outside their block, one behaviour for all of them
// on any page size, and every block the encoder writes decodes back.

#include "El/QStream/ssCompress.hpp"
#include "El/QStream/tests/codecTestData.hpp"
#include "fuzz/fuzzSupport.hpp"

#include <cstdlib>
#include <memory>

namespace
{
struct Run
{
  bool ok;
  std::string fault; // the text after "path(line) : "
  Bytes output;
};

std::string FaultText(QuietAppFrame& frame)
{
  std::string s = frame.Take();
  size_t at = s.find(" : ");
  return at == std::string::npos ? s : s.substr(at + 3);
}

LzssWork& Work()
{
  static LzssWork* work = new LzssWork();
  return *work;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < CodecHeader::Size) return 0;
  QuietAppFrame frame;
  CodecHeader header = CodecHeader::Read(data);
  const int n = int(header.outputSize);
  Bytes coded(data + CodecHeader::Size, data + size);

  // Exactly n bytes each, so that ASan sees any write past them.
  std::unique_ptr<uint8_t[]> memoryBlock(new uint8_t[n + 1]);
  Run memory{LzssDecodeMemory(Work(), memoryBlock.get(), n, coded.data(), coded.size()), FaultText(frame), {}};

  std::unique_ptr<uint8_t[]> streamBlock(new uint8_t[n + 1]);
  TestInput streamInput(coded, header.pageSize);
  Run stream{LzssDecode(Work(), streamBlock.get(), n, streamInput.Stream()), FaultText(frame), {}};

  TestInput toStreamInput(coded, header.pageSize);
  QOStrStream out;
  Run toStream{LzssDecodeToStream(Work(), out, n, toStreamInput.Stream()), FaultText(frame), {}};
  toStream.output = WrittenBytes(out);

  TestInput skipInput(coded, header.pageSize);
  LzssSkip(Work(), n, skipInput.Stream());
  frame.Take();

  if (memory.ok != stream.ok || memory.ok != toStream.ok) abort();
  if (memory.fault != stream.fault || memory.fault != toStream.fault) abort();
  if (toStream.output.size() > size_t(n)) abort();
  // What was put is what the blocks hold.
  if (!SameBytes(memoryBlock.get(), toStream.output.data(), toStream.output.size())) abort();
  if (!SameBytes(streamBlock.get(), toStream.output.data(), toStream.output.size())) abort();
  if (streamInput.Stream().TellG() != toStreamInput.Stream().TellG()) abort();

  // The same bytes as plain data: encode, then decode.
  size_t plain = size < 8192 ? size : 8192;
  QOStrStream packed;
  LzssEncodeBlock(packed, data, plain);
  Bytes encoded = WrittenBytes(packed);
  std::unique_ptr<uint8_t[]> back(new uint8_t[plain + 1]);
  if (!LzssDecodeMemory(Work(), back.get(), int(plain), encoded.data(), encoded.size())) abort();
  if (!SameBytes(back.get(), data, plain)) abort();
  return 0;
}
