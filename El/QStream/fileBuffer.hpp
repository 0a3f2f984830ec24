#pragma once
// Random-access byte sources (IFileBuffer), the counted page blocks that input
// streams read, and the two replaceable file hooks through which every disk
// access of the libraries goes.

#include "Es/Containers/buffer.hpp"
#include "Es/Containers/listBidir.hpp"
#include "Es/Containers/smartPtr.hpp"
#include "Es/Memory/countInstances.hpp"
#include "Es/Memory/refCount.hpp"
#include "Es/Platform/platform.hpp"
#include "Es/Strings/rString.hpp"
#include "Es/Threads/multiSync.hpp"

#include <cstddef>
#include <cstdint>

// Absolute positions and sizes in files and streams. Sizes given as -1 or -2
// (converted to this type) mean "up to the end".
using QFileSize = uint64_t;
constexpr QFileSize QFileSizeAll = QFileSize(-1);
constexpr QFileSize QFileSizeRest = QFileSize(-2);

// A handle of the file server; the default server's handles are Win32 file
// handles. 0 is no handle.
using QFileHandle = Platform::FileHandle;

// --- Page blocks --------------------------------------------------------------

// A counted byte block that owns its data.
class QIStreamBuffer : public RefCount
{
public:
  QIStreamBuffer() = default;
  // size bytes, all 0; no memory leaves the block empty.
  explicit QIStreamBuffer(size_t size);
  ~QIStreamBuffer() override;
  QIStreamBuffer(const QIStreamBuffer&) = delete;
  QIStreamBuffer& operator=(const QIStreamBuffer&) = delete;

  double GetMemoryUsed() const override { return double(_size); }

  char* Data() { return _data; }
  const char* Data() const { return _data; }
  size_t Size() const { return _size; }

  // A new block of newSize bytes holding the first keep bytes of the old one;
  // the rest reads as 0. Nothing when the size is unchanged; with nothing to
  // keep the old block goes first. Without memory the block ends empty.
  void Resize(size_t newSize, size_t keep);

protected:
  char* _data = nullptr;
  size_t _size = 0;
};

// Caller memory that the block never frees; the caller keeps it alive.
class QIStreamBufferTemp : public QIStreamBuffer
{
public:
  QIStreamBufferTemp(const void* data, size_t size);
  ~QIStreamBufferTemp() override;
};

// A block of file data read by the file server. Every live page is on one
// process-wide list, which readers on any thread change under its own lock.
// The counting marks are empty and add nothing to the size.
class QIStreamBufferPage : public QIStreamBuffer,
                           public TLinkBidir<0>,
                           public CountInstancesEx<QIStreamBufferPage>,
                           public CountInstances<QIStreamBufferPage>
{
public:
  // A block of size bytes from the C heap; size 0 when that fails.
  explicit QIStreamBufferPage(size_t size);
  ~QIStreamBufferPage() override;

  // Pages on the list now.
  static int LiveCount();
};

// Start-up: the end of the list of pages (every page unlinked, later pages
// left off) joins the exit list now; otherwise the first page does so.
void InitLoadedPages();

// The part of a block a stream reads: block, absolute position of its byte 0
// (negative for some pages of a window), and the number of valid bytes.
struct QIStreamPage
{
  RefPtr<QIStreamBuffer> buffer;
  int64_t start = 0;
  size_t length = 0;

  void Free()
  {
    buffer.Free();
    length = 0;
  }
  // A new empty block at position.
  static QIStreamPage Empty(int64_t position);
};

// --- Requests -----------------------------------------------------------------

// A request a file server may hand out; the default server makes none.
class IFileRequest : public RefCount
{
};
using FileRequestRef = RefPtr<IFileRequest>;

// Told when a requested range is ready (result 0: done).
class IFileRequestCallback
{
public:
  virtual void RequestDone(void* argument, int result) = 0;

protected:
  ~IFileRequestCallback() = default;
};

struct FileRequestInfo
{
  QFileHandle handle = 0;
  QFileSize start = 0;
  QFileSize size = 0;
};

// Process-wide count of values that still hold an event. Never destroyed: a
// program that wants the report at exit registers ReportLeaks itself.
class FutureValueCount
{
public:
  constexpr explicit FutureValueCount(const char* typeName) : _typeName(typeName) {}
  FutureValueCount(const FutureValueCount&) = delete;
  FutureValueCount& operator=(const FutureValueCount&) = delete;

  void Increment() { Platform::AtomicIncrement(&_count); }
  void Decrement() { Platform::AtomicDecrement(&_count); }
  int Get() const { return Platform::AtomicLoad(&_count); }
  // "Leaked %d in %s" when the count is not 0.
  void ReportLeaks() const;

private:
  volatile int32_t _count = 0;
  const char* _typeName;
};

// A counted request object holding a value that is known now or later. A
// value with an event takes it from a pool and puts it back with its last
// reference.
template <class T>
class FutureValue
{
public:
  explicit FutureValue(T value) : _value(value) {}
  // Takes an event from the pool for a value that is not known yet.
  FutureValue(T value, EventPool* pool) : _value(value), _pool(pool)
  {
    if (pool) _event = pool->Get();
    if (_event) Count.Increment();
  }
  FutureValue(const FutureValue&) = delete;
  FutureValue& operator=(const FutureValue&) = delete;

  int AddRef() const { return Platform::AtomicIncrement(&_refs); }
  int Release() const
  {
    int count = Platform::AtomicDecrement(&_refs);
    if (count == 0) delete this;
    return count;
  }

  T GetValue() const { return _value; }
  Platform::Handle GetEvent() const { return _event; }

  static constinit inline FutureValueCount Count{"FutureValue<unsigned long>"};

private:
  ~FutureValue()
  {
    if (_event)
    {
      _pool->Put(_event);
      Count.Decrement();
    }
  }

  mutable volatile int32_t _refs = 0;
  T _value;
  Platform::Handle _event = nullptr;
  EventPool* _pool = nullptr;
};

using FileInfoRef = RefPtr<FutureValue<uint32_t>>;

// --- File buffers -------------------------------------------------------------

class IFileBuffer : public RefCount
{
public:
  // True when the buffer has no data source.
  virtual bool IsError() const = 0;
  // All bytes, or null.
  virtual const char* GetData() const = 0;
  virtual QFileSize GetSize() const = 0;
  // The page that holds position; the caller's current page is released
  // first. Default: a copy of at most 64 KB of GetData from position, or an
  // empty page at or past the end.
  virtual QIStreamPage ReadPage(FileRequestRef& request, QIStreamPage& current, QFileSize position);
  // True when the range is ready now.
  virtual bool RequestRange(FileRequestRef& request, IFileRequestCallback* callback, void* argument, int priority,
                            QFileSize start, QFileSize size) = 0;
  virtual void PreloadSequential(QFileSize start, QFileSize size);
  virtual bool IsRequestIn(const FileRequestRef& request, QFileSize start, QFileSize size) const;
  // Copies up to size bytes from position through ReadPage; the count copied.
  virtual size_t Read(void* destination, QFileSize position, size_t size);
  virtual bool QueryAccess(int argument) const;
  virtual QFileHandle GetHandle() const;
  virtual bool QueryFlag() const;
};
using FileBufferRef = RefPtr<IFileBuffer>;

// A block owned by the buffer, filled by its creator.
class FileBufferMemory : public IFileBuffer
{
public:
  explicit FileBufferMemory(int size);

  using IFileBuffer::GetData;
  char* GetData() { return _data.Data(); }

  bool IsError() const override;
  const char* GetData() const override;
  QFileSize GetSize() const override;
  bool RequestRange(FileRequestRef& request, IFileRequestCallback* callback, void* argument, int priority,
                    QFileSize start, QFileSize size) override;

protected:
  Buffer<char> _data;
};

// No data at all: what a stream reads when its file could not be opened.
class FileBufferError : public IFileBuffer
{
public:
  bool IsError() const override;
  const char* GetData() const override;
  QFileSize GetSize() const override;
  QIStreamPage ReadPage(FileRequestRef& request, QIStreamPage& current, QFileSize position) override;
  bool RequestRange(FileRequestRef& request, IFileRequestCallback* callback, void* argument, int priority,
                    QFileSize start, QFileSize size) override;
};

// A window [start, start + size) of another buffer, both clamped to it.
class FileBufferSub : public IFileBuffer
{
public:
  FileBufferSub(IFileBuffer* buffer, QFileSize start, QFileSize size);

  bool IsError() const override;
  const char* GetData() const override;
  QFileSize GetSize() const override;
  QIStreamPage ReadPage(FileRequestRef& request, QIStreamPage& current, QFileSize position) override;
  bool RequestRange(FileRequestRef& request, IFileRequestCallback* callback, void* argument, int priority,
                    QFileSize start, QFileSize size) override;
  void PreloadSequential(QFileSize start, QFileSize size) override;
  bool IsRequestIn(const FileRequestRef& request, QFileSize start, QFileSize size) const override;
  bool QueryAccess(int argument) const override;
  QFileHandle GetHandle() const override;

  QFileSize GetStart() const { return _start; }

private:
  // Clamps a range of the window and moves it into the inner buffer.
  void ToInner(QFileSize& start, QFileSize& size) const;

  FileBufferRef _buffer;
  QFileSize _start;
  QFileSize _size;
};

// A disk file read in pages through the file server.
class FileBufferLoading : public IFileBuffer
{
public:
  explicit FileBufferLoading(const char* path);
  ~FileBufferLoading() override;

  bool IsError() const override;
  // Not available: reports "Cannot return data".
  const char* GetData() const override;
  QFileSize GetSize() const override;
  QIStreamPage ReadPage(FileRequestRef& request, QIStreamPage& current, QFileSize position) override;
  bool RequestRange(FileRequestRef& request, IFileRequestCallback* callback, void* argument, int priority,
                    QFileSize start, QFileSize size) override;
  void PreloadSequential(QFileSize start, QFileSize size) override;
  bool IsRequestIn(const FileRequestRef& request, QFileSize start, QFileSize size) const override;
  QFileHandle GetHandle() const override;

private:
  void Clamp(QFileSize& start, QFileSize& size) const;

  QFileHandle _handle = 0;
  QFileSize _size = 0;
};

// --- File server hook ---------------------------------------------------------

class QIFileServerFunctions
{
public:
  constexpr QIFileServerFunctions() = default;
  virtual ~QIFileServerFunctions() = default;

  // The file is about to be written or deleted.
  virtual bool ReleaseFile(const char* name) = 0;
  virtual bool RequestRead(FileRequestRef& request, IFileRequestCallback* callback, void* argument, int priority,
                           QFileHandle handle, QFileSize start, QFileSize size) = 0;
  virtual QIStreamPage ReadPage(QFileHandle handle, QFileSize position, size_t size) = 0;
  // A page already loaded for the request; an empty page when none.
  virtual QIStreamPage FindCachedPage(const FileRequestRef& request, QFileHandle handle, QFileSize position) = 0;
  virtual FileRequestInfo GetRequestInfo(const FileRequestRef& request) = 0;
  virtual QFileHandle OpenReadHandle(const char* name) = 0;
  virtual void MakePermanent(QFileHandle handle) = 0;
  virtual RString GetHandleName(QFileHandle handle) = 0;
  virtual void CloseReadHandle(QFileHandle handle) = 0;
  virtual bool CheckReadHandle(QFileHandle handle) = 0;
  // A power of two.
  virtual size_t GetPageSize() = 0;
  // Last write time in seconds since 1970.
  virtual uint64_t GetTimeStamp(QFileHandle handle) = 0;
  virtual FileInfoRef GetFileInfo(const char* name) = 0;
  // QFileSize(-1) when the size cannot be read.
  virtual QFileSize GetFileSize(QFileHandle handle) = 0;
  virtual Platform::FileHandle GetSystemHandle(QFileHandle handle) = 0;
  virtual bool QueryIdle() = 0;
  virtual bool QueryRange(QFileHandle handle, QFileSize start, QFileSize size, int priority) = 0;
};

// Win32 files, every request answered at once.
class QIFileServerFunctionsDefault : public QIFileServerFunctions
{
public:
  constexpr QIFileServerFunctionsDefault() = default;

  bool ReleaseFile(const char* name) override;
  bool RequestRead(FileRequestRef& request, IFileRequestCallback* callback, void* argument, int priority,
                   QFileHandle handle, QFileSize start, QFileSize size) override;
  QIStreamPage ReadPage(QFileHandle handle, QFileSize position, size_t size) override;
  QIStreamPage FindCachedPage(const FileRequestRef& request, QFileHandle handle, QFileSize position) override;
  FileRequestInfo GetRequestInfo(const FileRequestRef& request) override;
  QFileHandle OpenReadHandle(const char* name) override;
  void MakePermanent(QFileHandle handle) override;
  RString GetHandleName(QFileHandle handle) override;
  void CloseReadHandle(QFileHandle handle) override;
  bool CheckReadHandle(QFileHandle handle) override;
  size_t GetPageSize() override;
  uint64_t GetTimeStamp(QFileHandle handle) override;
  FileInfoRef GetFileInfo(const char* name) override;
  QFileSize GetFileSize(QFileHandle handle) override;
  Platform::FileHandle GetSystemHandle(QFileHandle handle) override;
  bool QueryIdle() override;
  bool QueryRange(QFileHandle handle, QFileSize start, QFileSize size, int priority) override;

  IFileBuffer* OpenFileBuffer(const char* name);
};

// Creates files for writing.
class QIFileWriteFunctions
{
public:
  constexpr QIFileWriteFunctions() = default;
  virtual ~QIFileWriteFunctions() = default;

  // Write access, no sharing, always created anew; Platform::InvalidFileHandle on failure.
  virtual QFileHandle Create(const char* name) = 0;
  // Opened or created, the file pointer at the end.
  virtual QFileHandle Append(const char* name) = 0;
};

class QIFileWriteFunctionsDefault : public QIFileWriteFunctions
{
public:
  constexpr QIFileWriteFunctionsDefault() = default;

  QFileHandle Create(const char* name) override;
  QFileHandle Append(const char* name) override;
};

// Valid from load: constant-initialised, no constructor has to run.
extern QIFileServerFunctions* GFileServerFunctions;
extern QIFileWriteFunctions* GFileWriteFunctions;

// --- File utilities -----------------------------------------------------------

// Low 32 bits of the server's time stamp; 0 when the file cannot be opened.
uint32_t GetFileTimeStamp(const char* name);
// 0 when the file cannot be opened or measured.
QFileSize GetFileSizeByName(const char* name);
// False for a folder: it cannot be opened for reading.
bool FileExists(const char* name);
// Makes the file writable and deletes it; true when it was deleted.
bool DeleteFileForced(const char* name);
// True when the file does not exist or was deleted.
bool DeleteFileIfExists(const char* name);
bool CanReadWrite(const char* name);
// Read-only, folder or system; an unreadable path gives true.
bool IsReadOnlyOrSystem(const char* name);
// Letters A to Z compared as a to z, every other byte exactly.
bool StartsWithNoCase(const char* text, const char* prefix);
// Every '/' replaced by '\'.
RString ConvertSlashes(const char* path);
// FILETIME values (100 ns since 1601) and seconds since 1970.
uint64_t FileTimeToUnix(uint64_t fileTime);
uint64_t UnixToFileTime(uint64_t seconds);
// The buffer itself when the window covers it from 0, else a FileBufferSub.
FileBufferRef MakeWindow(IFileBuffer* buffer, QFileSize start, QFileSize size);
FileBufferRef OpenFileWindow(const char* path, QFileSize start, QFileSize size);
