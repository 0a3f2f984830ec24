#pragma once
// One transfer routine for both directions: the same calls save values to an
// output stream or load them back from an input stream. Multi-byte values are
// little-endian.

#include "El/QStream/qstream.hpp"
#include "Es/Strings/rString.hpp"
#include "Es/Strings/rStringB.hpp"

#include <cstddef>
#include <cstdint>

class SerializeBinStream
{
public:
  // Blocks below this size are stored as they are, in both directions.
  static constexpr size_t MinCompressedSize = 1024;

  // The stream is not owned.
  explicit SerializeBinStream(QIStream* in) : _in(in) {}
  explicit SerializeBinStream(QOStream* out) : _out(out) {}
  SerializeBinStream(const SerializeBinStream&) = delete;
  SerializeBinStream& operator=(const SerializeBinStream&) = delete;

  bool IsLoading() const { return _in != nullptr; }
  bool IsSaving() const { return _in == nullptr; }

  // 4 when a decoding failed, a string ran to the end of data or the LZO
  // library refused to start. Only SetError makes it better.
  int32_t GetError() const { return _error; }
  void SetError(int32_t error) { _error = error; }

  // Set by the format code for the duration of a transfer.
  void* GetContext() const { return _context; }
  void SetContext(void* context) { _context = context; }

  // -1 until Version ran.
  int32_t GetVersion() const { return _version; }

  // Compressed blocks use LZO1X when set, LZSS otherwise.
  bool GetLzo() const { return _lzo; }
  void SetLzo(bool lzo) { _lzo = lzo; }

  // The other direction's calls are internal faults that change nothing.
  QFileSize TellG();
  QFileSize TellP();
  void SeekG(QFileSize position);
  void SeekP(QFileSize position);
  void Skip(QFileSize n);
  void ReadAhead(QFileSize size);

  void Transfer(void* data, size_t n);
  void TransferInt(int32_t& value);
  // At the end of data the missing bytes read as 0xFF: an empty stream gives -1.
  int32_t LoadInt();
  // 7 bits a byte, least significant group first, 0x80 on all but the last.
  void TransferCompressedInt(uint32_t& value);
  void TransferCompressedInt(int32_t& value);
  // Zero-terminated. Loading interns the text; the end of data before the
  // zero is error 4 and keeps the bytes read.
  void TransferString(RStringB& s);
  // Loading stops at a zero byte or a 0xFF byte (also the end of data),
  // silently.
  void TransferString(RString& s);

  // Loading: true when minimum <= stored <= current. Saving writes current.
  bool Version(int32_t minimum, int32_t current);

  // Writes -1 and returns its position.
  QFileSize ReservePlaceholder();
  // Writes the current output position there (or value) and comes back.
  void PatchPlaceholder(QFileSize position);
  void PatchPlaceholder(QFileSize position, int32_t value);

  // The block's size n is not stored: the caller transfers it first.
  void TransferCompressed(void* data, size_t n, bool compressed);
  // Saving: the written bytes of a memory output stream.
  void SaveStreamContent(QOStream& content, bool compressed);
  void WriteCompressed(const void* data, size_t n);
  void ReadCompressed(void* data, size_t n);
  void SkipCompressed(size_t n, bool compressed);

private:
  // Each reports the wrong direction as a fault.
  bool Readable();
  bool Writeable();
  void WriteInt32(int32_t value);
  void WriteText(const char* text, int length);

  QIStream* _in = nullptr;
  QOStream* _out = nullptr;
  int32_t _error = 0;
  void* _context = nullptr;
  int32_t _version = -1;
  bool _lzo = false;
};
