// Binary serialisation, loading: any sequence of transfers over any bytes
// stays inside its buffers, sets no error but 4, and reads the same on any
// page size; and what a stream saves it loads back.
//
// Input: a flag byte (bit 0: LZO blocks), a page size, then the stream. The
// stream is a series of items, each an operation byte and what it transfers:
//   op % 8: 0 compressed integer, 1 string, 2 plain string, 3 32-bit value,
//           4 version (minimum op >> 4, current minimum + 3),
//           5 compressed block, 6 skipped block (compressed when op & 0x10),
//           both with their size first as a compressed integer,
//           7 op >> 3 raw bytes.

#include "El/QStream/serializeBin.hpp"
#include "El/QStream/tests/codecTestData.hpp"
#include "fuzz/fuzzSupport.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{
constexpr int MaxItems = 200;
constexpr uint32_t MaxBlock = 65536;

void Note(std::string& transcript, const void* data, size_t n)
{
  transcript.append(static_cast<const char*>(data), n);
}

void NoteInt(std::string& transcript, uint64_t v)
{
  Note(transcript, &v, sizeof(v));
}

// Every item's result up to the first error, and where the error came.
std::string Load(const Bytes& stream, size_t pageSize, bool lzo)
{
  TestInput input(stream, pageSize);
  SerializeBinStream f(&input.Stream());
  f.SetLzo(lzo);
  std::string transcript;
  for (int item = 0; item < MaxItems && f.TellG() < stream.size(); ++item)
  {
    uint8_t op = 0;
    f.Transfer(&op, 1);
    QFileSize before = f.TellG();
    switch (op % 8)
    {
    case 0:
    {
      uint32_t v = 0;
      f.TransferCompressedInt(v);
      if (f.TellG() - before > 5) abort();
      NoteInt(transcript, v);
      break;
    }
    case 1:
    {
      RStringB s;
      f.TransferString(s);
      Note(transcript, s.CStr(), size_t(s.GetLength()) + 1);
      break;
    }
    case 2:
    {
      RString s;
      f.TransferString(s);
      Note(transcript, s.CStr(), size_t(s.GetLength()) + 1);
      break;
    }
    case 3:
    {
      int32_t v = 0;
      f.TransferInt(v);
      NoteInt(transcript, uint32_t(v));
      break;
    }
    case 4:
    {
      int32_t minimum = op >> 4;
      NoteInt(transcript, f.Version(minimum, minimum + 3));
      NoteInt(transcript, uint32_t(f.GetVersion()));
      break;
    }
    case 5:
    case 6:
    {
      uint32_t n = 0;
      f.TransferCompressedInt(n);
      n %= MaxBlock + 1;
      if (f.GetError()) break;
      if (op % 8 == 6)
      {
        f.SkipCompressed(n, (op & 0x10) != 0);
        break;
      }
      // Exactly n bytes, so that ASan sees any write past them.
      std::unique_ptr<uint8_t[]> block(new uint8_t[n ? n : 1]);
      f.TransferCompressed(block.get(), n, true);
      if (!f.GetError()) Note(transcript, block.get(), n);
      break;
    }
    case 7:
    {
      uint8_t raw[32];
      size_t n = op >> 3;
      f.Transfer(raw, n);
      Note(transcript, raw, n);
      break;
    }
    }
    if (f.GetError() != 0 && f.GetError() != 4) abort();
    if (f.GetError())
    {
      // Where a broken block leaves the stream is the decoder's business.
      transcript += "error";
      NoteInt(transcript, uint64_t(item));
      break;
    }
    NoteInt(transcript, f.TellG());
  }
  return transcript;
}

// Saves a record made of the input and loads it back.
void RoundTrip(const uint8_t* data, size_t size, bool lzo)
{
  std::string text;
  for (size_t i = 0; i < size && i < 5000; ++i) text.push_back(data[i] ? char(data[i]) : '\x01');
  Bytes block;
  size_t blockSize = std::min<size_t>(size_t(data[0]) * 64 + size, 8192);
  while (block.size() < blockSize) block.push_back(data[block.size() % size]);
  uint32_t count = 0;
  memcpy(&count, data, std::min<size_t>(size, 4));

  QOStrStream out;
  {
    SerializeBinStream f(&out);
    f.SetLzo(lzo);
    f.Version(7, 7);
    QFileSize slot = f.ReservePlaceholder();
    RStringB s(text.c_str());
    f.TransferString(s);
    f.TransferCompressedInt(count);
    uint32_t n = uint32_t(block.size());
    f.TransferCompressedInt(n);
    f.WriteCompressed(block.data(), block.size());
    f.PatchPlaceholder(slot);
    if (f.GetError()) abort();
  }
  Bytes saved = WrittenBytes(out);

  TestInput input(saved, data[1]);
  SerializeBinStream f(&input.Stream());
  f.SetLzo(lzo);
  if (!f.Version(7, 7)) abort();
  if (f.LoadInt() != int32_t(saved.size())) abort();
  RStringB s;
  f.TransferString(s);
  uint32_t loadedCount = 0, n = 0;
  f.TransferCompressedInt(loadedCount);
  f.TransferCompressedInt(n);
  if (n != block.size()) abort();
  Bytes loaded(n);
  f.ReadCompressed(loaded.data(), n);
  if (f.GetError() || text != s.CStr() || loadedCount != count || loaded != block) abort();
  if (f.TellG() != saved.size()) abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 2) return 0;
  QuietAppFrame frame;
  const bool lzo = (data[0] & 1) != 0;
  const size_t pageSize = data[1] ? data[1] : 1;
  Bytes stream(data + 2, data + size);

  if (Load(stream, 0, lzo) != Load(stream, pageSize, lzo)) abort();
  RoundTrip(data, size, lzo);
  return 0;
}
