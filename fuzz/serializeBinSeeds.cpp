// Writes seed inputs for the serialisation fuzz target, each a record of
// every item kind, saved by the stream itself, with blocks up to the largest
// the target reads:
//   serializeBin_seeds <folder>

#include "El/QStream/serializeBin.hpp"
#include "El/QStream/tests/codecTestData.hpp"
#include "fuzz/seedSupport.hpp"

#include <cstdio>
#include <string>

namespace
{
Bytes Record(bool lzo, size_t blockSize)
{
  QOStrStream out;
  SerializeBinStream f(&out);
  f.SetLzo(lzo);
  auto op = [&f](uint8_t code) { f.Transfer(&code, 1); };

  op(0);
  uint32_t count = 300;
  f.TransferCompressedInt(count);
  op(1);
  RStringB name("CfgVehicles");
  f.TransferString(name);
  op(2);
  RString plain("plain text");
  f.TransferString(plain);
  op(3);
  int32_t value = -123456;
  f.TransferInt(value);
  op(4 | 2 << 4);
  int32_t version = 3;
  f.TransferInt(version);

  Bytes data = MakeContent(Content::Mixed, blockSize, uint32_t(blockSize));
  uint32_t n = uint32_t(data.size());
  op(5);
  f.TransferCompressedInt(n);
  f.WriteCompressed(data.data(), data.size());
  op(6 | 0x10);
  f.TransferCompressedInt(n);
  f.WriteCompressed(data.data(), data.size());
  op(6);
  f.TransferCompressedInt(n);
  f.Transfer(data.data(), data.size());
  op(7 | 5 << 3);
  f.Transfer(data.data(), 5);
  return WrittenBytes(out);
}

bool WriteSeed(const std::string& folder, const std::string& name, bool lzo, size_t pageSize, const Bytes& stream)
{
  Bytes seed = {uint8_t(lzo ? 1 : 0), uint8_t(pageSize)};
  seed.insert(seed.end(), stream.begin(), stream.end());
  return WriteSeedFile(folder, name, seed.data(), seed.size());
}
} // namespace

int main(int argc, char** argv)
{
  if (argc != 2) return 2;
  std::string folder = argv[1];
  bool ok = true;
  for (bool lzo : {false, true})
    for (size_t size : {size_t(100), size_t(1024), size_t(3000), size_t(65536)})
    {
      std::string name = std::string(lzo ? "lzo-" : "lzss-") + std::to_string(size);
      // Large blocks in small pages would make every run of the target slow.
      ok &= WriteSeed(folder, name, lzo, size > 8192 ? 200 : size % 13, Record(lzo, size));
    }
  if (!ok) fprintf(stderr, "serializeBin_seeds: could not write the seeds to %s\n", argv[1]);
  return ok ? 0 : 1;
}
