#pragma once
// Reads an input stream's bytes in place from its current page, so that the
// decoders pay a call only when a page is used up.

#include "El/QStream/qstream.hpp"

#include <cstdint>

class StreamPageReader
{
public:
  explicit StreamPageReader(QIStream& stream) : _stream(stream) { Load(); }

  // The unread bytes of the current page.
  const uint8_t* Begin() const { return _begin; }
  const uint8_t* End() const { return _end; }

  // Called with ip == end: moves to the next page. False, with the stream's
  // eof set, when no data follows.
  bool Refill(const uint8_t*& ip, const uint8_t*& end)
  {
    Sync(ip);
    if (!_stream.Refill()) return false;
    Load();
    ip = _begin;
    end = _end;
    return ip != end;
  }

  // The stream's position becomes ip (a pointer into the current page).
  void Sync(const uint8_t* ip) { _stream.SeekG(QFileSize(_pageStart + (ip - _base))); }

  QIStream& Stream() const { return _stream; }

private:
  void Load()
  {
    const QIStreamPage& page = _stream.CurrentPage();
    _pageStart = page.start;
    size_t length = page.buffer.IsNull() ? 0 : page.length;
    if (length > 0 && page.buffer->Size() < length) length = page.buffer->Size();
    _base = length > 0 ? reinterpret_cast<const uint8_t*>(page.buffer->Data()) : nullptr;
    int64_t offset = int64_t(_stream.TellG()) - _pageStart;
    size_t position = offset < 0 ? 0 : size_t(offset) > length ? length : size_t(offset);
    _begin = _base + position;
    _end = _base + length;
  }

  QIStream& _stream;
  const uint8_t* _base = nullptr;
  const uint8_t* _begin = nullptr;
  const uint8_t* _end = nullptr;
  int64_t _pageStart = 0;
};
