/*
 * Buffered reading and writing of bytes, line splitting, byte-order-mark handling and the mapping
 * of system errors to stream error codes. An input stream holds one page at a time: reads consume
 * it, and when it runs out Refill asks the virtual ReadPage for the page at the current absolute
 * position. Output goes the other way: Write and Put fill a block, and MakeRoom calls the virtual
 * Flush, which enlarges the block in memory or sends it to the file. In both directions the
 * absolute position is the block's start plus an offset in it, so the two must change together.
 */
#include "El/QStream/qstream.hpp"

#include "Es/Framework/appFrame.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
const char SourcePath[] = "El\\QStream\\qstream";

// Blocks of CopyTo and of the byte-order-mark conversion.
constexpr size_t CopyBlockSize = 4096;
} // namespace

// --- Error codes ----------------------------------------------------------------

const char* LSErrorText(LSError code)
{
  switch (code)
  {
    case LSOK: return "No error";
    case LSFileNotFound: return "No such file";
    case LSBadFile: return "Bad file (CRC, ...)";
    case LSStructure: return "Bad file structure";
    case LSUnsupportedFormat: return "Unsupported format";
    case LSVersionTooNew: return "Version is too new";
    case LSVersionTooOld: return "Version is too old";
    // A full disk has no text of its own.
    case LSDiskFull: return "No such file";
    case LSAccessDenied: return "Access denied";
    case LSDiskError: return "Disk error";
    case LSNoEntry: return "No entry";
    case LSUnknownError: return "Unknown error";
  }
  // The switch has no default, so only a value outside the enumeration gets here.
  ReportInternalFault(SourcePath, 67, "LSError");
  return "Unknown error";
}

LSError MapWin32Error(uint32_t code)
{
  // Several system codes share one result, so the exact cause is lost here. A code without a case
  // of its own becomes LSUnknownError.
  switch (code)
  {
    case 0: return LSOK;
    case 2: return LSFileNotFound; // ERROR_FILE_NOT_FOUND
    case 39: return LSDiskFull;    // ERROR_HANDLE_DISK_FULL
    case 5:                        // ERROR_ACCESS_DENIED
    case 19:                       // ERROR_WRITE_PROTECT
    case 32:                       // ERROR_SHARING_VIOLATION
    case 33:                       // ERROR_LOCK_VIOLATION
    case 65: return LSAccessDenied; // ERROR_NETWORK_ACCESS_DENIED
    case 23:                       // ERROR_CRC
    case 29:                       // ERROR_WRITE_FAULT
    case 30: return LSDiskError;   // ERROR_READ_FAULT
    default: return LSUnknownError;
  }
}

// --- QIStream -----------------------------------------------------------------------

void QIStream::ReadAhead(QFileSize) {}

QIStreamSourceLine QIStream::GetSourceLine() const
{
  return QIStreamSourceLine();
}

void QIStream::SetSourceLine(const RString&, int) {}

void QIStream::SeekG(QFileSize position)
{
  QFileSize size = GetSize();
  if (position > size) position = size;
  int64_t p = int64_t(position);
  // The position just past the page's last byte still counts as inside; the next read then finds
  // nothing available and refills from there.
  if (p >= _page.start && p - _page.start <= int64_t(_page.length))
  {
    _position = size_t(p - _page.start);
    return;
  }
  // Left the page: the block stays until the next refill replaces it.
  _page.start = p;
  _page.length = 0;
  _position = 0;
  _fail = false;
  _eof = false;
}

void QIStream::Seek(int64_t offset, int origin)
{
  // Origin 0 is the start, 2 the end, and any other value the current position. At position 100 an
  // offset of -20 gives 80.
  QFileSize base = origin == 0 ? 0 : origin == 2 ? GetSize() : TellG();
  SeekG(base + QFileSize(offset));
}

bool QIStream::Refill()
{
  QFileSize absolute = TellG();
  _page = ReadPage(_page, absolute);
  // The page may begin before the wanted byte, so the offset in it is worked out again: position
  // 5000 in a page that starts at 4096 gives 904. A page that starts later, has no buffer or has
  // no byte left there counts as the end of the data.
  int64_t offset = int64_t(absolute) - _page.start;
  _position = offset > 0 ? size_t(offset) : 0;
  if (offset >= 0 && _page.buffer.GetRef() && Available() > 0) return true;
  _eof = true;
  return false;
}

// Returns the number of bytes really read and fills the rest of the destination with 0xFF. With 10
// bytes left, a read of 16 copies 10, fills 6, sets both _eof and _fail and returns 10. A read
// that finds nothing at all sets _eof but not _fail, and one that ends exactly at the last byte
// sets neither.
size_t QIStream::Read(void* destination, size_t n)
{
  char* out = static_cast<char*>(destination);
  size_t copied = 0;
  while (n > 0)
  {
    if (Available() == 0 && !Refill())
    {
      if (copied > 0) _fail = true;
      memset(out, 0xFF, n);
      break;
    }
    size_t k = std::min(n, Available());
    memcpy(out, _page.buffer->Data() + _position, k);
    _position += k;
    out += k;
    n -= k;
    copied += k;
  }
  return copied;
}

int QIStream::Get()
{
  if (Available() == 0 && !Refill()) return -1;
  // The cast keeps a byte of 0xFF at 255, apart from the -1 that means the end.
  return static_cast<unsigned char>(_page.buffer->Data()[_position++]);
}

void QIStream::ReadInt32(int32_t& value)
{
  unsigned char bytes[4];
  Read(bytes, sizeof(bytes));
  // Put together byte by byte, so the result does not depend on the machine's byte order: 78 56 34
  // 12 gives 0x12345678. Bytes missing at the end arrive as 0xFF, so a read with no data left
  // gives -1.
  value = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
}

namespace
{
// The line rules of the stream and of the text reader alike: LF, CR LF and a
// lone CR end a line; afterCR takes the LF of a CR LF.
template <class Get, class AfterCR>
bool SkipLineWith(Get get, AfterCR afterCR)
{
  for (;;)
  {
    int c = get();
    // Data that stops without a line end gives false, unlike a line that was ended.
    if (c < 0) return false;
    if (c == '\n') return true;
    if (c == '\r') return afterCR();
  }
}

// Stores the line without its line end and always terminates it. The result tells whether a line
// end was found, not whether there is text: a last line without one is in the buffer although
// false is returned, so callers must look at the buffer too.
template <class Get, class AfterCR>
bool ReadLineWith(Get get, AfterCR afterCR, char* buffer, size_t size)
{
  // No room even for the terminator: the whole line is dropped.
  if (size == 0) return SkipLineWith(get, afterCR);
  size_t stored = 0;
  for (;;)
  {
    int c = get();
    if (c < 0 || c == '\n' || c == '\r')
    {
      buffer[stored] = 0;
      if (c < 0) return false;
      return c == '\n' ? true : afterCR();
    }
    // One place is kept for the terminator. With size 4 the line "abcdef" gives "abc"; the rest is
    // skipped so that the next call starts on the next line.
    if (stored == size - 1)
    {
      buffer[stored] = 0;
      return SkipLineWith(get, afterCR);
    }
    buffer[stored++] = char(c);
  }
}
} // namespace

bool QIStream::EndLineAfterCR()
{
  // The end of data after a CR still ends the line.
  if (Available() == 0 && !Refill()) return true;
  char c = _page.buffer->Data()[_position++];
  // The byte belongs to the next line and is given back. It was just taken from the current page,
  // so stepping back stays inside that page even if Refill has just replaced it.
  if (c != '\n' && _position > 0) --_position;
  return true;
}

bool QIStream::SkipLine()
{
  return SkipLineWith([this] { return Get(); }, [this] { return EndLineAfterCR(); });
}

bool QIStream::ReadLine(char* buffer, size_t size)
{
  return ReadLineWith([this] { return Get(); }, [this] { return EndLineAfterCR(); }, buffer, size);
}

QFileSize QIStream::CopyTo(QOStream& out)
{
  char block[CopyBlockSize];
  QFileSize position = out.TellP();
  // A file whose length is a multiple of the block needs one more round, which reads 0 bytes and
  // sets _eof.
  do
  {
    // Only the bytes read: never the 0xFF fill past the end.
    size_t n = Read(block, sizeof(block));
    position = out.Write(block, n);
  } while (!_eof && !_fail);
  return position;
}

// --- QIStrStream ------------------------------------------------------------------

QIStrStream::QIStrStream(const void* data, size_t size)
{
  Init(data, size);
}

void QIStrStream::Init(const void* data, size_t size)
{
  // The whole content is a single page that starts at 0; ReadPage and GetSize both rely on this.
  _page.buffer = new QIStreamBufferTemp(data, size);
  _page.start = 0;
  _page.length = _page.buffer->Size();
  _position = 0;
}

void QIStrStream::InitFromOStream(QOStream& out)
{
  // The block is shared with the output stream, not copied, so it outlives that stream.
  _page.buffer = out._buffer;
  _page.start = 0;
  // Never past the block, whatever the stream's size says.
  size_t block = _page.buffer.GetRef() ? _page.buffer->Size() : 0;
  _page.length = out.GetSize() < block ? size_t(out.GetSize()) : block;
  _position = 0;
}

// Refill comes here once the page is used up. Getting the same page back, it finds nothing
// available and sets _eof.
QIStreamPage QIStrStream::ReadPage(QIStreamPage&, QFileSize)
{
  // The one page, whatever the position.
  return _page;
}

bool QIStrStream::RequestData(IFileRequestCallback*, void*, int, QFileSize, QFileSize)
{
  // The content is already in memory, so there is nothing to wait for and the callback is not
  // called.
  return true;
}

QFileSize QIStrStream::GetSize() const
{
  // The page length doubles as the size. SeekG limits positions to it, so a seek does not leave
  // the page and reset that length.
  return _page.length;
}

QIStream* QIStrStream::Clone() const
{
  return new QIStrStream(*this);
}

// --- QIStrReader -------------------------------------------------------------------

int QIStrReader::Get()
{
  if (_position >= _size)
  {
    _eof = true;
    return -1;
  }
  return _data[_position++];
}

bool QIStrReader::EndLineAfterCR()
{
  // The end of data after a CR still ends the line.
  int c = Get();
  if (c >= 0 && c != '\n') Unget();
  return true;
}

bool QIStrReader::SkipLine()
{
  return SkipLineWith([this] { return Get(); }, [this] { return EndLineAfterCR(); });
}

bool QIStrReader::ReadLine(char* buffer, size_t size)
{
  return ReadLineWith([this] { return Get(); }, [this] { return EndLineAfterCR(); }, buffer, size);
}

// --- QIStreamDataSource -------------------------------------------------------------

QIStreamDataSource::QIStreamDataSource(const QIStreamDataSource& source) : QIStream(source), _source(source._source)
{
}

void QIStreamDataSource::Attach(IFileBuffer* buffer, QFileSize start, QFileSize size)
{
  // The buffer may be the current source.
  FileBufferRef keep(buffer);
  // Holds for the early return below; only a successful attach replaces it with LSOK.
  _error = LSUnknownError;
  _page.Free();
  _page.start = 0;
  _position = 0;
  // The request was made for the previous source and must not be used with the new one.
  _request.Free();
  if (!buffer || buffer->IsError())
  {
    // A failed attach still leaves a source object, so later calls go to the error buffer instead
    // of an old file.
    _source = new FileBufferError();
    _fail = true;
    return;
  }
  // A window that covers the whole buffer needs no wrapper: a 300-byte buffer asked for 500 bytes
  // from 0 is used directly, while 50 bytes from 100 go through FileBufferSub.
  if (start == 0 && (size == QFileSizeAll || size == QFileSizeRest || size >= buffer->GetSize())) _source = buffer;
  else _source = new FileBufferSub(buffer, start, size);
  _fail = false;
  _error = LSOK;
}

void QIStreamDataSource::Close()
{
  // Without a source the stream acts as an empty one: size 0, empty pages, and requests answered
  // with true.
  _page.Free();
  _source.Free();
  _request.Free();
}

QIStreamPage QIStreamDataSource::ReadPage(QIStreamPage& current, QFileSize position)
{
  if (!_source.GetRef())
  {
    current.Free();
    // Refill takes this empty page at the asked position as the end of the data.
    return QIStreamPage::Empty(int64_t(position));
  }
  return _source->ReadPage(_request, current, position);
}

bool QIStreamDataSource::RequestData(IFileRequestCallback* callback, void* argument, int priority, QFileSize start,
                                     QFileSize size)
{
  if (!_source.GetRef()) return true;
  return _source->RequestRange(_request, callback, argument, priority, start, size);
}

void QIStreamDataSource::ReadAhead(QFileSize size)
{
  if (!_source.GetRef()) return;
  QFileSize position = TellG();
  // A range that the pending request already covers is not preloaded again.
  if (!_source->IsRequestIn(_request, position, size)) _source->PreloadSequential(position, size);
}

QFileSize QIStreamDataSource::GetSize() const
{
  return _source.GetRef() ? _source->GetSize() : 0;
}

QIStream* QIStreamDataSource::Clone() const
{
  // The clone shares the source but not the pending request, which the copy constructor does not
  // take over.
  return new QIStreamDataSource(*this);
}

void QIFStream::Open(const char* path, QFileSize start, QFileSize size)
{
  FileBufferRef window = OpenFileWindow(path, start, size);
  // The window is already cut to start and size, so all of it is attached. Attach also turns a
  // missing or failed window into _fail.
  Attach(window.GetRef(), 0, QFileSizeRest);
}

// --- QIPreprocessedStream ------------------------------------------------------------

QIPreprocessedStream::QIPreprocessedStream(QIStrStream* inner) : _inner(inner) {}

// Takes over inner, which the destructor deletes; it must not be the source's own inner stream.
QIPreprocessedStream::QIPreprocessedStream(const QIPreprocessedStream& source, QIStrStream* inner)
  : QIStream(source), _inner(inner), _innerPage(source._innerPage), _file(source._file), _line(source._line),
    _lineEnded(source._lineEnded)
{
}

QIPreprocessedStream::~QIPreprocessedStream()
{
  delete _inner;
}

// Hands out the inner pages cut after each '\n', so that a refill marks the start of a new line.
// For "a\nbc\n" the first page has length 2; the next call, at position 2, adds one to _line and
// returns the same block with length 5. Lengths count from the start of the block, not from the
// position, which keeps the sequential check valid.
QIStreamPage QIPreprocessedStream::ReadPage(QIStreamPage& current, QFileSize position)
{
  int64_t p = int64_t(position);
  // Only sequential reading is served.
  if (!_inner || p != current.start + int64_t(current.length)) return QIStreamPage::Empty(p);
  // The count goes up when the next line is fetched, not when the '\n' is handed out, so
  // GetSourceLine still names the line just read.
  if (_lineEnded)
  {
    // A number set near the top stays there rather than overflow.
    if (_line < std::numeric_limits<int>::max()) _line++;
    _lineEnded = false;
  }
  int64_t remaining = _innerPage.start + int64_t(_innerPage.length) - p;
  // A new inner page is needed only when the cut pages have used up the current one.
  if (remaining == 0)
  {
    _innerPage = _inner->ReadPage(_innerPage, position);
    remaining = _innerPage.start + int64_t(_innerPage.length) - p;
  }
  // At the end of the data the returned page has nothing beyond p, which Refill reports as the
  // end.
  if (p < _innerPage.start || remaining <= 0 || !_innerPage.buffer.GetRef()) return _innerPage;
  const char* from = _innerPage.buffer->Data() + (p - _innerPage.start);
  const void* end = memchr(from, '\n', size_t(remaining));
  // The line goes on in the next inner page. _lineEnded stays false, so the line is counted once
  // however many pages it spans.
  if (!end) return _innerPage;
  // This line only: the page ends just after its '\n'.
  _lineEnded = true;
  QIStreamPage page = _innerPage;
  page.length = size_t(static_cast<const char*>(end) + 1 - _innerPage.buffer->Data());
  return page;
}

bool QIPreprocessedStream::RequestData(IFileRequestCallback* callback, void* argument, int priority,
                                       QFileSize start, QFileSize size)
{
  return _inner ? _inner->RequestData(callback, argument, priority, start, size) : true;
}

QFileSize QIPreprocessedStream::GetSize() const
{
  return _inner ? _inner->GetSize() : 0;
}

QIStream* QIPreprocessedStream::Clone() const
{
  ReportInternalFault(SourcePath, 1259, "Not tested");
  // Each object deletes its own inner stream, so the copy needs a separate one.
  QIStrStream* inner = _inner ? static_cast<QIStrStream*>(_inner->Clone()) : nullptr;
  return new QIPreprocessedStream(*this, inner);
}

QIStreamSourceLine QIPreprocessedStream::GetSourceLine() const
{
  QIStreamSourceLine line;
  line.file = _file;
  line.line = _line;
  return line;
}

void QIPreprocessedStream::SetSourceLine(const RString& file, int line)
{
  _file = file;
  _line = line;
}

// --- Byte-order marks ------------------------------------------------------------------

namespace
{
bool IsHighSurrogate(WChar16 unit)
{
  // The first half of a surrogate pair, which means nothing without the unit after it.
  return unit >= 0xD800 && unit <= 0xDBFF;
}

// The rest of the stream as UTF-16 converted to UTF-8. A surrogate pair split
// between two blocks is joined: the high half waits for the next block.
void ConvertUtf16(QIStream& in, bool bigEndian, QOStream& out)
{
  unsigned char block[CopyBlockSize];
  WChar16 units[CopyBlockSize / 2 + 1];
  // Every unit gives at most 3 bytes; a pair (two units) gives 4.
  char utf8[3 * (CopyBlockSize / 2 + 1)];
  // Units held over from the previous block, 0 or 1; units has one extra place for it.
  size_t carried = 0;
  do
  {
    size_t n = in.Read(block, sizeof(block));
    size_t count = carried;
    // Read returns an odd count only where the data ends, and the single last byte is then
    // dropped: 5 bytes give 2 units.
    for (size_t i = 0; 2 * i + 1 < n; ++i)
    {
      unsigned lo = block[2 * i], hi = block[2 * i + 1];
      // Here lo and hi are the first and second byte in file order. The bytes 41 00 give 0x0041 in
      // little-endian text, and 00 41 gives the same in big-endian text.
      units[count++] = WChar16(bigEndian ? (lo << 8 | hi) : (hi << 8 | lo));
    }
    bool more = !in.Eof() && !in.Fail();
    size_t convert = count;
    // With 0xD83D last in one block and 0xDE00 first in the next, converting them apart would
    // spoil the character; together they give the four bytes F0 9F 98 80. At the end of the data
    // nothing can follow, so a lone half is converted as it is.
    if (more && convert > 0 && IsHighSurrogate(units[convert - 1])) --convert;
    if (convert > 0)
    {
      int length = Platform::WideToMultiByte(Platform::CodePageUtf8, units, int(convert), utf8, int(sizeof(utf8)));
      if (length > 0) out.Write(utf8, size_t(length));
    }
    carried = count - convert;
    if (carried > 0) units[0] = units[convert];
  } while (!in.Eof() && !in.Fail());
}
} // namespace

// Returns the stream itself or another stream with the converted text, so the caller must compare
// pointers. Without a target the converted stream is newly allocated and the caller has to delete
// it.
QIStream* ReadTextWithBom(QIStream& stream, QIStrStream* target)
{
  int a = stream.Get();
  if (stream.Eof())
  {
    stream.SeekG(0);
    return &stream;
  }
  int b = stream.Get();
  if (stream.Eof())
  {
    stream.SeekG(0);
    return &stream;
  }
  if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF))
  {
    QOStrStream out;
    ConvertUtf16(stream, a == 0xFE, out);
    QIStrStream* text = target ? target : new QIStrStream();
    // The text keeps the block of out alive after out is destroyed.
    text->InitFromOStream(out);
    return text;
  }
  if (a == 0xEF && b == 0xBB)
  {
    int c = stream.Get();
    // The stream stays just behind the three-byte mark, so the next byte read is the first of the
    // text.
    if (c == 0xBF && !stream.Eof()) return &stream;
  }
  stream.SeekG(0);
  return &stream;
}

// --- QOStream ------------------------------------------------------------------------

QOStream::QOStream() : _buffer(new QIStreamBuffer(DefaultBufferSize)) {}

QOStream::~QOStream() = default;

bool QOStream::Close()
{
  return true;
}

bool QOStream::Fail() const
{
  return false;
}

// Asks Flush for a block that holds need bytes from the current position, doubling the size until
// it fits: size 1024, position 1000 and need 100 give 2048. A file stream ignores the size and
// empties its block instead, so callers must read _position and the block size again afterwards.
void QOStream::MakeRoom(size_t need)
{
  // At least 1, since doubling 0 would never grow.
  size_t size = std::max<size_t>(_buffer->Size(), 1);
  // A far seek can leave _position near SIZE_MAX; the sum stops there instead of wrapping to a
  // small number.
  size_t want = need > SIZE_MAX - _position ? SIZE_MAX : _position + need;
  while (size < want) size = size > SIZE_MAX / 2 ? want : size * 2;
  Flush(size);
}

QFileSize QOStream::Write(const void* data, size_t n)
{
  const char* in = static_cast<const char*>(data);
  // A write of nothing after a far seek still covers the gap.
  if (n == 0 && _position > _buffer->Size()) MakeRoom(0);
  while (n > 0)
  {
    // Compared by subtraction because _position + n could overflow.
    if (n > _buffer->Size() || _position > _buffer->Size() - n) MakeRoom(n);
    size_t size = _buffer->Size();
    // No room could be made: the rest is dropped.
    if (_position >= size) break;
    // Data larger than a file stream's block goes out in pieces: with a block of 4096, 5000 bytes
    // are copied as 4096 and 904 with a flush between.
    size_t k = std::min(n, size - _position);
    memcpy(_buffer->Data() + _position, in, k);
    _position += k;
    in += k;
    n -= k;
    // _used marks the furthest byte written, so writing again after a seek back does not shorten
    // the block.
    if (_used < _position) _used = _position;
  }
  Wrote();
  return TellP();
}

QFileSize QOStream::Put(char c)
{
  // Far enough for the byte after a far seek.
  if (_position >= _buffer->Size()) MakeRoom(1);
  if (_position < _buffer->Size())
  {
    _buffer->Data()[_position++] = c;
    Wrote();
  }
  return TellP();
}

QOStream& QOStream::operator<<(const char* text)
{
  if (text) Write(text, strlen(text));
  return *this;
}

void QOStream::Seek(int64_t offset, int origin)
{
  QFileSize base = origin == 0 ? 0 : origin == 2 ? _size : TellP();
  SeekP(base + QFileSize(offset));
}

// --- QOStrStream -----------------------------------------------------------------------

void QOStrStream::Flush(size_t capacity)
{
  // The bytes to carry over into the new block. _size is limited to the old block, which holds no
  // more than that.
  size_t keep = _size < _buffer->Size() ? size_t(_size) : _buffer->Size();
  _buffer->Resize(capacity, keep);
}

void QOStrStream::SeekP(QFileSize position)
{
  // Only the position moves; the next write makes the room.
  QFileSize offset = position - _start;
  _position = offset > SIZE_MAX ? SIZE_MAX : size_t(offset);
}

// --- QOFStream ---------------------------------------------------------------------------

QOFStream::~QOFStream()
{
  // The result is lost here, so a caller who must know whether the file was written has to call
  // Close first.
  Close();
}

void QOFStream::OpenWith(const char* path, bool append)
{
  // An open file keeps its buffered bytes.
  if (_handle != 0) Close();
  _fail = false;
  _error = LSOK;
  RString name = ConvertSlashes(path);
  GFileServerFunctions->ReleaseFile(name);
  QFileHandle handle = append ? GFileWriteFunctions->Append(name) : GFileWriteFunctions->Create(name);
  if (handle == Platform::InvalidFileHandle)
  {
    // Read at once, before another system call can replace it.
    uint32_t error = Platform::FileLastError();
    _handle = 0;
    _fail = true;
    // With a system code of 0 the error stays LSOK, so Fail, not the error code, tells whether the
    // open worked.
    if (error != 0) _error = MapWin32Error(error);
  }
  else _handle = handle;
  _size = 0;
  _position = 0;
  _used = 0;
  _start = 0;
}

void QOFStream::Open(const char* path)
{
  OpenWith(path, false);
}

void QOFStream::OpenAppend(const char* path)
{
  OpenWith(path, true);
}

void QOFStream::SetFailed()
{
  _fail = true;
  _error = MapWin32Error(Platform::FileLastError());
}

void QOFStream::MoveFilePointer(QFileSize position)
{
  if (!Platform::FileSeek(_handle, int64_t(position), 0, nullptr)) SetFailed();
}

bool QOFStream::Close()
{
  if (_handle == 0) return false;
  // The buffered bytes must go out while the handle is still open.
  Flush(0);
  bool closed = Platform::FileClose(_handle);
  if (!closed)
  {
    uint32_t error = Platform::FileLastError();
    _fail = true;
    // An earlier write error is kept, as it is nearer to the cause.
    if (_error == LSOK) _error = MapWin32Error(error);
  }
  _size = 0;
  _position = 0;
  _used = 0;
  _start = 0;
  _handle = 0;
  // _fail stays set from any earlier write, so a failure in the middle of the file shows here even
  // when the close itself works.
  return closed && !_fail;
}

bool QOFStream::Fail() const
{
  return _fail;
}

void QOFStream::Flush(size_t)
{
  if (_handle != 0 && !_fail && _used > 0)
  {
    uint32_t written = 0;
    bool ok = Platform::FileWrite(_handle, _buffer->Data(), uint32_t(_used), &written);
    if (!ok || written < _used) SetFailed();
    // Advances by _position, not by the bytes written. With 100 bytes in the block and a seek back
    // to 40, all 100 are written, _start grows by 40 and the file pointer is moved back to match.
    _start += _position;
    // A write after a seek back ended inside the block: go on from there.
    if (_position != _used) MoveFilePointer(_start);
  }
  else _start += _position;
  _used = 0;
  _position = 0;
}

void QOFStream::SeekP(QFileSize position)
{
  // Inside the bytes already buffered only the offset changes, and nothing is written.
  if (position >= _start && position - _start <= _used)
  {
    _position = size_t(position - _start);
    return;
  }
  // Flush changes _start itself, so the new start must be set after it.
  Flush(0);
  _start = position;
  if (_handle != 0 && !_fail) MoveFilePointer(position);
}

void CopyFileByStreams(const char* from, const char* to)
{
  // Equal lengths make the prefix test a full comparison. Copying a file onto itself must stop
  // here, because creating the target would empty the source before it is read.
  if (strlen(from) == strlen(to) && StartsWithNoCase(from, to)) return;
  QIFStream in;
  in.Open(from, 0, QFileSizeRest);
  QOFStream out;
  out.Open(to);
  in.CopyTo(out);
  out.Close();
}
