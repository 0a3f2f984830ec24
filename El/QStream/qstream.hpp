#pragma once
// Input and output streams. An input stream holds one page of its data at a
// time and asks its subclass for the page of a position when the current one
// is used up; an output stream writes into one growable buffer that its
// subclass flushes.

#include "El/QStream/fileBuffer.hpp"
#include "Es/Strings/rString.hpp"

#include <cstddef>
#include <cstdint>

// Error codes of streams and of the files behind them.
enum LSError : int32_t
{
  LSOK = 0,
  LSFileNotFound = 1,
  LSBadFile = 2,
  LSStructure = 3,
  LSUnsupportedFormat = 4,
  LSVersionTooNew = 5,
  LSVersionTooOld = 6,
  LSDiskFull = 7,
  LSAccessDenied = 8,
  LSDiskError = 9,
  LSNoEntry = 10,
  LSUnknownError = 12
};

// Code 7 reads like code 1; 11 and codes above 12 report "LSError".
const char* LSErrorText(LSError code);
LSError MapWin32Error(uint32_t code);

class QOStream;

struct QIStreamSourceLine
{
  RString file;
  int line = 1;
};

class QIStream
{
public:
  QIStream() = default;
  QIStream& operator=(const QIStream&) = delete;
  virtual ~QIStream() = default;

  // The page that holds the absolute position; the current page is passed so
  // that it can be released before the next is made.
  virtual QIStreamPage ReadPage(QIStreamPage& current, QFileSize position) = 0;
  // True when the range is ready now.
  virtual bool RequestData(IFileRequestCallback* callback, void* argument, int priority, QFileSize start,
                           QFileSize size) = 0;
  // size bytes from the current position will be read in sequence; -2 means
  // up to the end.
  virtual void ReadAhead(QFileSize size);
  virtual QFileSize GetSize() const = 0;
  // A new heap stream over the same data, with the same page, position,
  // flags and error.
  virtual QIStream* Clone() const = 0;
  virtual QIStreamSourceLine GetSourceLine() const;
  virtual void SetSourceLine(const RString& file, int line);

  // Clamped to the size. Inside the current page (its end included) the
  // flags stay; elsewhere the page is dropped and both flags are cleared.
  void SeekG(QFileSize position);
  // origin 0: from the start, 2: from the end, other: from the current position.
  void Seek(int64_t offset, int origin);
  QFileSize TellG() const { return QFileSize(_page.start + int64_t(_position)); }
  QFileSize Remaining() const { return GetSize() - TellG(); }
  bool Fail() const { return _fail; }
  bool Eof() const { return _eof; }
  LSError GetError() const { return _error; }

  // At the end of data the rest of the destination is filled with 0xFF and
  // eof is set; fail too when some bytes were copied.
  size_t Read(void* destination, size_t n);
  // 0..255, or -1 at the end of data (eof, not fail).
  int Get();
  // Four bytes, little-endian, with Read's end-of-data rules.
  void ReadInt32(int32_t& value);
  // Fetches the page of the current position; false (and eof) when there is
  // no data there.
  bool Refill();
  // CR LF, LF and a lone CR end a line. False at the end of data.
  bool SkipLine();
  // size counts the terminating 0. A line longer than size - 1 is cut and its
  // rest skipped. False when the data ends before a line end.
  bool ReadLine(char* buffer, size_t size);
  // The rest of this stream in blocks of 4096 bytes; the output position
  // after the last write.
  QFileSize CopyTo(QOStream& out);

  // The page the stream reads from, for decoders that read it in place.
  const QIStreamPage& CurrentPage() const { return _page; }

protected:
  QIStream(const QIStream&) = default;

  QIStreamPage _page;
  size_t _position = 0;
  bool _fail = false;
  bool _eof = false;
  LSError _error = LSOK;

private:
  // Bytes of the current page from the position on.
  size_t Available() const { return _page.length > _position ? _page.length - _position : 0; }
  // After a CR: swallows a following LF.
  bool EndLineAfterCR();
};

// Memory: one page over the whole block.
class QIStrStream : public QIStream
{
public:
  QIStrStream() = default;
  // The caller keeps the bytes alive.
  QIStrStream(const void* data, size_t size);

  void Init(const void* data, size_t size);
  // Shares the written bytes of the output stream, which is not written again.
  void InitFromOStream(QOStream& out);

  QIStreamPage ReadPage(QIStreamPage& current, QFileSize position) override;
  bool RequestData(IFileRequestCallback* callback, void* argument, int priority, QFileSize start,
                   QFileSize size) override;
  QFileSize GetSize() const override;
  QIStream* Clone() const override;
};

// Text read byte by byte from a caller's block, with the line rules of
// QIStream; the caller keeps the bytes alive.
class QIStrReader
{
public:
  QIStrReader(const void* data, size_t size) : _data(static_cast<const unsigned char*>(data)), _size(data ? size : 0)
  {
  }

  // 0..255, or -1 at the end of data (and eof).
  int Get();
  // Steps back one byte; nothing at position 0.
  void Unget()
  {
    if (_position > 0) --_position;
  }
  // CR LF, LF and a lone CR end a line. False at the end of data.
  bool SkipLine();
  // size counts the terminating 0. A line longer than size - 1 is cut and its
  // rest skipped. False when the data ends before a line end.
  bool ReadLine(char* buffer, size_t size);

  bool Eof() const { return _eof; }
  size_t GetPosition() const { return _position; }

private:
  // After a CR: swallows a following LF.
  bool EndLineAfterCR();

  const unsigned char* _data;
  size_t _size;
  size_t _position = 0;
  bool _eof = false;
};

// Any IFileBuffer.
class QIStreamDataSource : public QIStream
{
public:
  QIStreamDataSource() = default;
  QIStreamDataSource(const QIStreamDataSource& source);

  // The window [start, start + size) of the buffer (-1 or -2: up to the end).
  // No buffer, or an error buffer, gives a failed stream with error 12.
  void Attach(IFileBuffer* buffer, QFileSize start = 0, QFileSize size = QFileSizeRest);
  void Close();

  QIStreamPage ReadPage(QIStreamPage& current, QFileSize position) override;
  bool RequestData(IFileRequestCallback* callback, void* argument, int priority, QFileSize start,
                   QFileSize size) override;
  void ReadAhead(QFileSize size) override;
  // 0 before the first Attach.
  QFileSize GetSize() const override;
  QIStream* Clone() const override;

  IFileBuffer* GetSource() const { return _source.GetRef(); }

protected:
  FileBufferRef _source;
  FileRequestRef _request;
};

// A disk file read through the file server.
class QIFStream : public QIStreamDataSource
{
public:
  // size -2: up to the end of the file.
  void Open(const char* path, QFileSize start = 0, QFileSize size = QFileSizeRest);
};

// Text served one line per page, with the line counted and a source name
// that line markers may change.
class QIPreprocessedStream : public QIStream
{
public:
  // Takes the inner stream over.
  explicit QIPreprocessedStream(QIStrStream* inner);
  ~QIPreprocessedStream() override;

  QIStreamPage ReadPage(QIStreamPage& current, QFileSize position) override;
  bool RequestData(IFileRequestCallback* callback, void* argument, int priority, QFileSize start,
                   QFileSize size) override;
  QFileSize GetSize() const override;
  QIStream* Clone() const override;
  QIStreamSourceLine GetSourceLine() const override;
  void SetSourceLine(const RString& file, int line) override;

private:
  QIPreprocessedStream(const QIPreprocessedStream& source, QIStrStream* inner);

  QIStrStream* _inner;
  QIStreamPage _innerPage;
  RString _file;
  int _line = 1;
  bool _lineEnded = false;
};

// The stream to read the text from: the stream itself after a UTF-8 mark or
// without a mark, or a memory stream of the UTF-16 text converted to UTF-8
// (target, or a new heap stream the caller owns when target is null).
QIStream* ReadTextWithBom(QIStream& stream, QIStrStream* target);

// --- Output -------------------------------------------------------------------

class QOStream
{
public:
  static constexpr size_t DefaultBufferSize = 0x10000;

  QOStream();
  QOStream(const QOStream&) = delete;
  QOStream& operator=(const QOStream&) = delete;
  virtual ~QOStream();

  // False when a final flush or the close failed.
  virtual bool Close();
  virtual bool Fail() const;
  // Makes room for a write that needs capacity bytes of buffer.
  virtual void Flush(size_t capacity) = 0;
  virtual void SeekP(QFileSize position) = 0;

  // The stream position after the write.
  QFileSize Write(const void* data, size_t n);
  QFileSize Put(char c);
  // The characters without the terminating 0.
  QOStream& operator<<(const char* text);

  QFileSize TellP() const { return _start + _position; }
  QFileSize GetSize() const { return _size; }
  // origin 0: from the start, 2: from the end, other: from the current position.
  void Seek(int64_t offset, int origin);

protected:
  friend class QIStrStream;

  // Grows the buffer for position + need bytes: the doubled size goes to Flush.
  void MakeRoom(size_t need);
  void Wrote()
  {
    if (_used < _position) _used = _position;
    if (_size < _start + _position) _size = _start + _position;
  }

  RefPtr<QIStreamBuffer> _buffer;
  size_t _position = 0;
  size_t _used = 0;
  QFileSize _start = 0;
  QFileSize _size = 0;
};

// Everything in memory: the written bytes are the first GetSize() bytes of
// the buffer. A gap left by a seek past the end reads as 0.
class QOStrStream : public QOStream
{
public:
  void Flush(size_t capacity) override;
  void SeekP(QFileSize position) override;
};

// A Win32 file written whenever the 64 KB buffer is full.
class QOFStream : public QOStream
{
public:
  QOFStream() = default;
  ~QOFStream() override;

  // Creates the file anew; the outcome is in Fail and GetError.
  void Open(const char* path);
  // Opens or creates the file and writes at its end; the stream's own
  // positions still start at 0.
  void OpenAppend(const char* path);
  // False when no file was open, or when the final flush, an earlier write or
  // the close failed.
  bool Close() override;
  bool Fail() const override;
  void Flush(size_t capacity) override;
  void SeekP(QFileSize position) override;

  LSError GetError() const { return _error; }

private:
  void OpenWith(const char* path, bool append);
  void SetFailed();
  // Moves the file pointer; a failure marks the stream.
  void MoveFilePointer(QFileSize position);

  QFileHandle _handle = 0;
  bool _fail = false;
  LSError _error = LSOK;
};

// Nothing when both names are the same ignoring case.
void CopyFileByStreams(const char* from, const char* to);
