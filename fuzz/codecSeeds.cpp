// Writes seed inputs for the codec fuzz targets, up to the largest output the
// header can ask for:
//   codec_seeds lzo|lzss <folder>

#include "El/QStream/ssCompress.hpp"
#include "El/QStream/tests/codecTestData.hpp"
#include "fuzz/fuzzSupport.hpp"
#include "fuzz/seedSupport.hpp"

#include <lzo/lzo1x.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Compresses generated content with the real encoders and puts the three-byte header that
// CodecHeader reads in front, so the decoder targets start from well-formed blocks. The first
// argument picks the LZO or LZSS set; each set loops over sizes and kinds of content and writes
// one file per combination. A failed write is remembered while the rest are still tried.
bool WriteSeed(const std::string& folder, const std::string& name, size_t outputSize, size_t pageSize,
               const Bytes& coded)
{
  // Low byte first: 5000 is 0x1388, stored as 0x88, 0x13. 65535 is the most these two bytes hold;
  // a larger size would be cut silently.
  Bytes seed = {uint8_t(outputSize), uint8_t(outputSize >> 8), uint8_t(pageSize)};
  seed.insert(seed.end(), coded.begin(), coded.end());
  return WriteSeedFile(folder, name, seed.data(), seed.size());
}

// Small pages for small blocks; a large block read a byte a page would make
// every run of the target slow.
size_t PageSize(size_t size, size_t modulus)
{
  // The result must fit the header's single byte. With modulus 7, size 40 gives pages of 5 bytes;
  // a result of 0 means one memory page.
  return size > 8192 ? 200 : size % modulus;
}

bool LzoSeeds(const std::string& folder)
{
  if (lzo_init() != LZO_E_OK) return false;
  // Sized for the 999 compressor, the hungrier of the two, so both can share it.
  std::vector<unsigned char> work(LZO1X_999_MEM_COMPRESS);
  bool ok = true;
  for (size_t size : {size_t(0), size_t(40), size_t(600), size_t(5000), size_t(65535)})
    for (Content content : {Content::Mixed, Content::Random})
      for (int coder = 0; coder < 2; ++coder)
      {
        Bytes data = MakeContent(content, size, uint32_t(size + 1));
        // Incompressible input grows, so this leaves LZO's worst-case room: 65535 bytes get 69697.
        Bytes coded(size + size / 16 + 64 + 3);
        lzo_uint length = 0;
        if (coder == 0)
          lzo1x_999_compress_level(data.data(), size, coded.data(), &length, work.data(), nullptr, 0, nullptr, 8);
        else lzo1x_1_compress(data.data(), size, coded.data(), &length, work.data());
        // Drops the unused tail; otherwise it would follow the block as stray input.
        coded.resize(length);
        std::string name = std::string(coder == 0 ? "l999-" : "l1-") + ContentName(content) + std::to_string(size);
        ok &= WriteSeed(folder, name, size, PageSize(size, 7), coded);
      }
  return ok;
}

bool LzssSeeds(const std::string& folder)
{
  bool ok = true;
  for (size_t size : {size_t(1), size_t(18), size_t(19), size_t(300), size_t(5000), size_t(65535)})
    for (Content content : {Content::Mixed, Content::Zeros, Content::Random})
    {
      Bytes data = MakeContent(content, size, uint32_t(size + 3));
      // A fresh stream for each seed, so WrittenBytes returns this block alone.
      QOStrStream out;
      LzssEncodeBlock(out, data.data(), data.size());
      ok &= WriteSeed(folder, ContentName(content) + std::to_string(size), size, PageSize(size, 5), WrittenBytes(out));
    }
  return ok;
}
} // namespace

int main(int argc, char** argv)
{
  if (argc != 3) return 2;
  std::string kind = argv[1], folder = argv[2];
  // An unknown kind counts as failure and ends with the same message and exit code 1 as a failed
  // write.
  bool ok = kind == "lzo" ? LzoSeeds(folder) : kind == "lzss" ? LzssSeeds(folder) : false;
  if (!ok) fprintf(stderr, "codec_seeds: could not write the %s seeds to %s\n", argv[1], argv[2]);
  return ok ? 0 : 1;
}
