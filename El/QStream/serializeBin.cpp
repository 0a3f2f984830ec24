/*
 * Moves binary values between memory and a stream, with the direction fixed by which constructor
 * ran: a set _in means loading, otherwise the call writes to _out. Plain values and strings go
 * straight to the stream, while larger blocks may pass through LZSS or LZO1X first. Neither the
 * coder nor the coded length is written with a block, so loading needs the same size, compressed
 * flag and SetLzo setting as saving had. Decoding failures are kept in _error and later calls
 * still run, so a caller checks GetError after a group of transfers. ReservePlaceholder and
 * PatchPlaceholder work as a pair around data whose end position is not known yet.
 */
#include "El/QStream/serializeBin.hpp"

#include "El/QStream/lzoDecode.hpp"
#include "El/QStream/ssCompress.hpp"
#include "Es/Containers/array.hpp"
#include "Es/Framework/appFrame.hpp"

#include <lzo/lzo1x.h>

#include <climits>
#include <memory>
#include <new>

namespace
{
const char* const SourcePath = "El\\QStream\\serializeBin";

// The fault lines other tools match against.
constexpr int LineNotReadable = 36;
constexpr int LineNotWriteable = 48;
constexpr int LineSeekG = 60;
constexpr int LineSeekP = 71;
constexpr int LineEofInString = 425;

constexpr int32_t DecodeError = 4;

// A compressed integer of 32 bits needs at most 5 groups of 7.
constexpr int MaxCompressedIntBytes = 5;

// The release whose type sizes the library is asked to confirm.
constexpr unsigned LzoRelease = 0x2030;
constexpr size_t LzoWorkSize = 0x70000;
// WriteCompressed hands the library a work area of this size without asking it again, so a library
// header with another requirement must stop the build.
static_assert(LZO1X_999_MEM_COMPRESS == LzoWorkSize);
constexpr int LzoLevel = 8;

bool LzoStart()
{
  // The library compares these type sizes with the ones it was built with; a mismatch makes it
  // refuse, and the callers turn that into error 4.
  return __lzo_init_v2(LzoRelease, int(sizeof(short)), int(sizeof(int)), int(sizeof(long)),
                       int(sizeof(lzo_uint32_t)), int(sizeof(lzo_uint)), int(lzo_sizeof_dict_t),
                       int(sizeof(char*)), int(sizeof(lzo_voidp)), int(sizeof(lzo_callback_t))) == LZO_E_OK;
}

// Strings up to this length are collected without a heap block.
using StringBytes = AutoArray<char, MemAllocInline<4096>>;

// Bytes up to the terminator (0, or also 0xFF when stopAtFF); the array then
// holds the text and a 0. False when the data ended first.
bool CollectString(QIStream& in, StringBytes& text, bool stopAtFF)
{
  bool ended = false;
  for (;;)
  {
    int c = in.Get();
    if (c < 0)
    {
      ended = true;
      break;
    }
    if (c == 0 || (stopAtFF && c == 0xFF)) break;
    if (text.Add(char(c)) < 0) break; // out of memory: keep what fits
  }
  // When there is no room for the terminator it replaces the last character, so a non-empty array
  // is zero-terminated in either case.
  if (text.Add(0) < 0 && text.Size() > 0) text[text.Size() - 1] = 0;
  return !ended;
}

const char* StringText(const StringBytes& text)
{
  // The array is empty only when not even the terminator could be added.
  return text.Size() > 0 ? text.Data() : "";
}

void ReportDecodingError()
{
  ReportWarning("Error in SerializeBinStream decoding");
}
} // namespace

bool SerializeBinStream::Readable()
{
  if (_in) return true;
  ReportInternalFault(SourcePath, LineNotReadable, "File is not readable");
  return false;
}

bool SerializeBinStream::Writeable()
{
  if (_out) return true;
  ReportInternalFault(SourcePath, LineNotWriteable, "File is not writeable");
  return false;
}

QFileSize SerializeBinStream::TellG()
{
  return Readable() ? _in->TellG() : 0;
}

QFileSize SerializeBinStream::TellP()
{
  return Writeable() ? _out->TellP() : 0;
}

void SerializeBinStream::SeekG(QFileSize position)
{
  if (!_in)
  {
    ReportInternalFault(SourcePath, LineSeekG, "Cannot SeekG on output stream");
    return;
  }
  _in->SeekG(position);
}

void SerializeBinStream::SeekP(QFileSize position)
{
  if (!_out)
  {
    ReportInternalFault(SourcePath, LineSeekP, "Cannot SeekP on input stream");
    return;
  }
  _out->SeekP(position);
}

void SerializeBinStream::Skip(QFileSize n)
{
  // On an output stream the 0 is just a filler: SeekG reports the fault and moves nothing.
  SeekG(_in ? _in->TellG() + n : 0);
}

void SerializeBinStream::ReadAhead(QFileSize size)
{
  if (_in) _in->ReadAhead(size);
}

void SerializeBinStream::Transfer(void* data, size_t n)
{
  if (_in)
    _in->Read(data, n);
  else
    _out->Write(data, n);
}

void SerializeBinStream::WriteInt32(int32_t value)
{
  uint32_t v = uint32_t(value);
  // Shifting fixes the byte order whatever the machine's own is: 0x01020304 is written as 04 03 02
  // 01.
  const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  _out->Write(bytes, sizeof(bytes));
}

void SerializeBinStream::TransferInt(int32_t& value)
{
  if (_in)
    _in->ReadInt32(value);
  else
    WriteInt32(value);
}

int32_t SerializeBinStream::LoadInt()
{
  int32_t value = 0;
  if (Readable()) _in->ReadInt32(value);
  return value;
}

void SerializeBinStream::TransferCompressedInt(uint32_t& value)
{
  // Example: 300 is 0x12C, so its low group 0x2C goes out as AC and the remaining 2 as 02; loading
  // gives 0x2C + (2 << 7) = 44 + 256 = 300.
  if (!_in)
  {
    uint32_t v = value;
    while (v >= 0x80)
    {
      _out->Put(char((v & 0x7F) | 0x80));
      v >>= 7;
    }
    _out->Put(char(v));
    return;
  }
  // The end of data reads as -1 forever, and a value has at most 5 groups:
  // both end the loop as a broken value.
  uint32_t v = 0;
  int shift = 0;
  for (int count = 1;; ++count)
  {
    int b = _in->Get();
    if (b < 0)
    {
      _error = DecodeError;
      break;
    }
    // The fifth group is shifted by 28, so only its low 4 bits fit into the value and the rest
    // drop out.
    v |= uint32_t(b & 0x7F) << shift;
    shift += 7;
    // An error still set from an earlier call also ends the loop here, after a single byte.
    if (!(b & 0x80) || _error) break;
    if (count == MaxCompressedIntBytes)
    {
      _error = DecodeError;
      break;
    }
  }
  // A broken value still hands back the groups read so far, or 0 if there were none.
  value = v;
}

void SerializeBinStream::TransferCompressedInt(int32_t& value)
{
  // The bit pattern is coded without regard to sign, so small negative numbers take the full five
  // bytes: -1 becomes FF FF FF FF 0F.
  uint32_t v = uint32_t(value);
  TransferCompressedInt(v);
  value = int32_t(v);
}

void SerializeBinStream::WriteText(const char* text, int length)
{
  if (length > 0) _out->Write(text, size_t(length));
  _out->Put(0);
}

void SerializeBinStream::TransferString(RStringB& s)
{
  if (!_in)
  {
    WriteText(s.CStr(), s.GetLength());
    return;
  }
  StringBytes text;
  // Only a zero byte ends this kind of string, so 0xFF bytes stay part of the text.
  if (!CollectString(*_in, text, false))
  {
    ReportInternalFault(SourcePath, LineEofInString, "EOF in string");
    _error = DecodeError;
  }
  s = RStringB(StringText(text));
}

void SerializeBinStream::TransferString(RString& s)
{
  if (!_in)
  {
    WriteText(s.CStr(), s.GetLength());
    return;
  }
  StringBytes text;
  CollectString(*_in, text, true);
  s = RString(StringText(text));
}

bool SerializeBinStream::Version(int32_t minimum, int32_t current)
{
  if (_in)
  {
    // The stored number is kept even when it is out of range, so the caller can still get it from
    // GetVersion.
    _in->ReadInt32(_version);
    return minimum <= _version && _version <= current;
  }
  WriteInt32(current);
  _version = current;
  return true;
}

QFileSize SerializeBinStream::ReservePlaceholder()
{
  if (!Writeable()) return 0;
  QFileSize position = _out->TellP();
  WriteInt32(-1);
  return position;
}

void SerializeBinStream::PatchPlaceholder(QFileSize position)
{
  if (!_out)
  {
    SeekP(position); // the fault
    return;
  }
  // Example: with a placeholder at 100 and data from 104 up to 150, the value 150 is written at
  // 100 and output goes on at 150.
  PatchPlaceholder(position, int32_t(_out->TellP()));
}

void SerializeBinStream::PatchPlaceholder(QFileSize position, int32_t value)
{
  if (!_out)
  {
    SeekP(position);
    return;
  }
  // The position must be taken before the seek, or later writes would continue right after the
  // patched value and overwrite the data there.
  QFileSize back = _out->TellP();
  _out->SeekP(position);
  WriteInt32(value);
  _out->SeekP(back);
}

void SerializeBinStream::TransferCompressed(void* data, size_t n, bool compressed)
{
  if (_in)
  {
    if (compressed)
      ReadCompressed(data, n);
    else
      _in->Read(data, n);
  }
  else
  {
    if (compressed)
      WriteCompressed(data, n);
    else
      _out->Write(data, n);
  }
}

namespace
{
// The bytes a memory output stream has written, in place.
class WrittenContent : public QIStrStream
{
public:
  explicit WrittenContent(QOStream& out) { InitFromOStream(out); }
  const char* Data() const { return _page.buffer.GetRef() ? _page.buffer->Data() : nullptr; }
  size_t Length() const { return _page.length; }
};
} // namespace

void SerializeBinStream::SaveStreamContent(QOStream& content, bool compressed)
{
  if (!Writeable()) return;
  WrittenContent written(content);
  if (written.Length() == 0) return;
  if (compressed)
    WriteCompressed(written.Data(), written.Length());
  else
    _out->Write(written.Data(), written.Length());
}

void SerializeBinStream::WriteCompressed(const void* data, size_t n)
{
  if (!Writeable()) return;
  // The test depends on n alone and ReadCompressed and SkipCompressed repeat it, so 1023 bytes go
  // out raw and 1024 coded. Changing the limit makes existing data unreadable.
  if (n < MinCompressedSize)
  {
    _out->Write(data, n);
    return;
  }
  if (!_lzo)
  {
    LzssEncodeBlock(*_out, data, n);
    return;
  }
  if (!LzoStart())
  {
    _error = DecodeError;
    return;
  }
  AutoArray<uint8_t> coded;
  AutoArray<uint8_t> work;
  // Room for data that grows when coded: 1024 bytes get 1024 + 64 + 67 = 1155.
  coded.Resize(int(n + n / 16 + 67));
  work.Resize(int(LzoWorkSize));
  // Checked before the library runs, because it is not told how large either array is.
  if (size_t(coded.Size()) < n + n / 16 + 67 || size_t(work.Size()) < LzoWorkSize)
  {
    _error = DecodeError;
    return;
  }
  lzo_uint length = 0;
  // The library's source parameter is not const-qualified; it only reads it.
  int result = lzo1x_999_compress_level(const_cast<lzo_bytep>(static_cast<const unsigned char*>(data)), lzo_uint(n), coded.Data(), &length,
                                        work.Data(), nullptr, 0, nullptr, LzoLevel);
  if (result != LZO_E_OK)
  {
    _error = DecodeError;
    return;
  }
  _out->Write(coded.Data(), size_t(length));
}

void SerializeBinStream::ReadCompressed(void* data, size_t n)
{
  if (!Readable()) return;
  if (n < MinCompressedSize)
  {
    _in->Read(data, n);
    return;
  }
  if (!_lzo)
  {
    std::unique_ptr<LzssWork> work(new (std::nothrow) LzssWork);
    // The order matters: the work area must exist and n must fit an int before the decoder is
    // called with both.
    if (!work || n > size_t(INT_MAX) || !LzssDecode(*work, data, int(n), *_in))
    {
      ReportDecodingError();
      _error = DecodeError;
    }
    return;
  }
  if (!LzoStart())
  {
    _error = DecodeError;
    return;
  }
  // A block that ends before filling n bytes is as broken as one that overruns.
  size_t produced = 0;
  if (LzoDecodeStream(*_in, data, n, produced) != LzoOk || produced != n) _error = DecodeError;
}

void SerializeBinStream::SkipCompressed(size_t n, bool compressed)
{
  if (!compressed || n < MinCompressedSize)
  {
    Skip(n);
    return;
  }
  if (!Readable()) return;
  if (!_lzo)
  {
    std::unique_ptr<LzssWork> work(new (std::nothrow) LzssWork);
    // The coded length is unknown, so the block is decoded with its output dropped just to find
    // its end; the checksum is still compared.
    if (!work || n > size_t(INT_MAX) || !LzssSkip(*work, int(n), *_in))
    {
      ReportDecodingError();
      _error = DecodeError;
    }
    return;
  }
  AutoArray<uint8_t> block;
  // A size beyond int becomes 0, which the comparison below turns into error 4.
  block.Resize(n > size_t(INT_MAX) ? 0 : int(n));
  if (size_t(block.Size()) < n)
  {
    _error = DecodeError;
    return;
  }
  // LZO has no skipping decoder here, so the block is unpacked into a temporary array that is
  // thrown away.
  ReadCompressed(block.Data(), n);
}
