/*
 * Provides the file buffers that streams read through, the memory blocks behind their pages, the
 * default file server and write hook, and small file helpers. A reader asks an IFileBuffer for the
 * page at a position and gets a block with its start and length; length 0 means there is nothing
 * there. FileBufferLoading fetches pages through GFileServerFunctions, FileBufferMemory copies
 * them from its own bytes, and FileBufferSub shifts and cuts the pages of another buffer. The
 * helpers use the same server pointer for opening and closing, so a replacement server affects
 * them as well.
 */
#include "El/QStream/fileBuffer.hpp"

#include "Es/Framework/appFrame.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
const char SourcePath[] = "El\\QStream\\qstream";

// Memory buffers serve pages of at most this many bytes.
constexpr QFileSize MemoryPageSize = 65536;
// Read-ahead requests go in chunks of at least this size.
constexpr QFileSize MinPreloadChunk = 0x8000;
}

// --- Page blocks --------------------------------------------------------------

QIStreamBuffer::QIStreamBuffer(size_t size)
{
  // A failed allocation throws nothing and leaves size 0, so callers must look at the size. The
  // trailing () zeroes the bytes.
  _data = size > 0 ? new (std::nothrow) char[size]() : nullptr;
  _size = _data ? size : 0;
}

QIStreamBuffer::~QIStreamBuffer()
{
  delete[] _data;
  _data = nullptr;
  _size = 0;
}

// Keeps the first keep bytes and zeroes the rest: from 100 bytes, Resize(150, 200) keeps 100 and
// clears 50. If memory runs out, a block with bytes to keep stays as it was, while one with none
// to keep ends up empty. An unchanged size returns at once, with the contents untouched whatever
// keep says.
void QIStreamBuffer::Resize(size_t newSize, size_t keep)
{
  if (newSize == _size) return;
  keep = std::min({keep, _size, newSize});
  if (keep == 0)
  {
    // With nothing to keep, the old block is released before the new one is allocated, so the two
    // never exist together.
    delete[] _data;
    _data = nullptr;
    _size = 0;
  }
  char* data = newSize > 0 ? new (std::nothrow) char[newSize] : nullptr;
  if (data)
  {
    if (keep > 0) memcpy(data, _data, keep);
    memset(data + keep, 0, newSize - keep);
  }
  else if (newSize > 0 && keep > 0)
  {
    // No memory: the old bytes stay, at their old size.
    return;
  }
  delete[] _data;
  _data = data;
  _size = data ? newSize : 0;
}

QIStreamBufferTemp::QIStreamBufferTemp(const void* data, size_t size)
{
  // The bytes are borrowed, not copied, so the caller must keep them alive as long as this block.
  // The const is cast away only to fit the member.
  _data = static_cast<char*>(const_cast<void*>(data));
  _size = data ? size : 0;
}

QIStreamBufferTemp::~QIStreamBufferTemp()
{
  // The caller's bytes.
  _data = nullptr;
  // With _data cleared, the delete[] in QIStreamBuffer's destructor has nothing to free.
  _size = 0;
}

namespace
{
// The list of live pages. Readers on several threads make and drop pages, so
// every change goes under a spin lock that needs no construction. At exit the
// list lets its pages go; pages dropped later find themselves unlinked.
class LoadedPageList
{
public:
  // Being constexpr, it lets the list be constant-initialised, so pages can be linked before any
  // dynamic initialisation has run.
  constexpr LoadedPageList() = default;
  ~LoadedPageList()
  {
    Lock();
    _list.Clear();
    // Set under the same lock that Link takes, so no page can slip into the list after it was
    // cleared.
    _closed = true;
    Unlock();
  }

  void Link(QIStreamBufferPage* page)
  {
    Lock();
    if (!_closed) _list.Insert(page);
    Unlock();
  }
  void Unlink(QIStreamBufferPage* page)
  {
    Lock();
    _list.Delete(page);
    Unlock();
  }
  int Count()
  {
    Lock();
    int n = _list.Size();
    Unlock();
    return n;
  }

private:
  // The exchange returns the old value, and 0 means this thread took the lock. It is not
  // recursive: calling Link, Unlink or Count while holding it would spin forever.
  void Lock()
  {
    while (Platform::AtomicCompareExchange(&_lock, 1, 0) != 0) Platform::CpuPause();
  }
  void Unlock() { Platform::AtomicExchange(&_lock, 0); }

  LinkBidirList<QIStreamBufferPage> _list;
  volatile int32_t _lock = 0;
  bool _closed = false;
};

// Exists from load; the first call puts its end on the exit list.
LoadedPageList& LoadedPages()
{
  static constinit LoadedPageList list;
  return list;
}
} // namespace

// An early call fixes the list's place in the exit order: static objects constructed after it are
// destroyed before it and can still unlink their pages.
void InitLoadedPages()
{
  LoadedPages();
}

QIStreamBufferPage::QIStreamBufferPage(size_t size)
{
  // The bytes stay uninitialised, unlike those of QIStreamBuffer, so only the part counted by the
  // page's length may be read. A block whose malloc failed is linked and counted too.
  _data = size > 0 ? static_cast<char*>(malloc(size)) : nullptr;
  _size = _data ? size : 0;
  LoadedPages().Link(this);
}

QIStreamBufferPage::~QIStreamBufferPage()
{
  // Unlinked before the memory goes, so the list never holds a page that is half destroyed.
  LoadedPages().Unlink(this);
  // Memory from malloc needs free; clearing the pointer then keeps it from the base's delete[].
  free(_data);
  _data = nullptr;
  _size = 0;
}

int QIStreamBufferPage::LiveCount()
{
  return LoadedPages().Count();
}

QIStreamPage QIStreamPage::Empty(int64_t position)
{
  QIStreamPage page;
  // A real block of size 0 rather than null, so the page's buffer can be used without a null test.
  page.buffer = new QIStreamBuffer(0);
  page.start = position;
  page.length = 0;
  return page;
}

// --- Requests -----------------------------------------------------------------

void FutureValueCount::ReportLeaks() const
{
  int count = Get();
  if (count != 0) ReportFailure("Leaked %d in %s", count, _typeName);
}

// --- IFileBuffer defaults -------------------------------------------------------

QIStreamPage IFileBuffer::ReadPage(FileRequestRef&, QIStreamPage& current, QFileSize position)
{
  // The caller's old page is let go before a new block is allocated.
  current.Free();
  QFileSize size = GetSize();
  const char* data = GetData();
  if (position >= size || !data) return QIStreamPage::Empty(int64_t(position));
  // Pages begin exactly at position and aren't aligned. With 100000 bytes, position 0 gives 65536
  // bytes and position 65536 gives the last 34464. The test above keeps the subtraction from
  // wrapping.
  size_t n = size_t(std::min(size - position, MemoryPageSize));
  QIStreamPage page;
  page.buffer = new QIStreamBuffer(n);
  page.start = int64_t(position);
  // Taken from the block, so a failed allocation gives length 0 and the copy is skipped.
  page.length = page.buffer->Size();
  if (page.length > 0) memcpy(page.buffer->Data(), data + position, page.length);
  return page;
}

void IFileBuffer::PreloadSequential(QFileSize, QFileSize) {}

bool IFileBuffer::IsRequestIn(const FileRequestRef&, QFileSize, QFileSize) const
{
  return false;
}

// Copies page by page and returns the bytes delivered, which is fewer than size when the data ends
// or a page comes back empty.
size_t IFileBuffer::Read(void* destination, QFileSize position, size_t size)
{
  char* out = static_cast<char*>(destination);
  size_t total = 0;
  while (size > 0)
  {
    FileRequestRef request;
    QIStreamPage current;
    QIStreamPage page = ReadPage(request, current, position);
    // A page may begin before position. Reading 5000 bytes at 5000 with 4096-byte pages first gets
    // the page at 4096, skips 904 and copies 3192; the page at 8192 supplies the other 1808.
    int64_t offset = int64_t(position) - page.start;
    // Also stops when the page ends at or before position; without that test the copy length would
    // wrap.
    if (!page.buffer.GetRef() || offset < 0 || QFileSize(offset) >= page.length) break;
    size_t n = std::min(size, page.length - size_t(offset));
    memcpy(out, page.buffer->Data() + offset, n);
    out += n;
    position += n;
    size -= n;
    total += n;
  }
  return total;
}

bool IFileBuffer::QueryAccess(int) const
{
  return false;
}

QFileHandle IFileBuffer::GetHandle() const
{
  return 0;
}

bool IFileBuffer::QueryFlag() const
{
  return true;
}

// --- FileBufferMemory -----------------------------------------------------------

FileBufferMemory::FileBufferMemory(int size)
{
  _data.Init(size);
}

bool FileBufferMemory::IsError() const
{
  return false;
}

const char* FileBufferMemory::GetData() const
{
  return _data.Data();
}

QFileSize FileBufferMemory::GetSize() const
{
  return QFileSize(_data.Size());
}

bool FileBufferMemory::RequestRange(FileRequestRef&, IFileRequestCallback*, void*, int, QFileSize, QFileSize)
{
  // The bytes are in memory already, so nothing is requested and the callback is not called.
  return true;
}

// --- FileBufferError ------------------------------------------------------------

bool FileBufferError::IsError() const
{
  return true;
}

const char* FileBufferError::GetData() const
{
  return nullptr;
}

QFileSize FileBufferError::GetSize() const
{
  // Size 0 and empty pages make a read from a failed buffer end at once with no bytes.
  return 0;
}

QIStreamPage FileBufferError::ReadPage(FileRequestRef&, QIStreamPage& current, QFileSize position)
{
  current.Free();
  return QIStreamPage::Empty(int64_t(position));
}

bool FileBufferError::RequestRange(FileRequestRef&, IFileRequestCallback*, void*, int, QFileSize, QFileSize)
{
  return true;
}

// --- FileBufferSub ----------------------------------------------------------------

FileBufferSub::FileBufferSub(IFileBuffer* buffer, QFileSize start, QFileSize size) : _buffer(buffer)
{
  QFileSize inner = buffer ? buffer->GetSize() : 0;
  // The start is limited first, so that inner - _start can't wrap. On a buffer of 100 bytes, start
  // 80 and size 50 become a window of 20 bytes; a start past the end gives an empty window.
  _start = std::min(start, inner);
  _size = std::min(inner - _start, size);
}

// Turns a range counted from the window's start into one of the inner buffer, cut to the window.
// In a window of 20 bytes at 80, start 5 and size 30 become start 85 and size 15.
void FileBufferSub::ToInner(QFileSize& start, QFileSize& size) const
{
  start = std::min(start, _size);
  size = std::min(size, _size - start);
  start += _start;
}

bool FileBufferSub::IsError() const
{
  return !_buffer.GetRef() || _buffer->IsError();
}

const char* FileBufferSub::GetData() const
{
  const char* data = _buffer.GetRef() ? _buffer->GetData() : nullptr;
  // Only the beginning is shifted; the window's end is known from GetSize alone.
  return data ? data + _start : nullptr;
}

QFileSize FileBufferSub::GetSize() const
{
  return _size;
}

QIStreamPage FileBufferSub::ReadPage(FileRequestRef& request, QIStreamPage& current, QFileSize position)
{
  if (!_buffer.GetRef())
  {
    current.Free();
    return QIStreamPage::Empty(int64_t(position));
  }
  QIStreamPage page = _buffer->ReadPage(request, current, _start + std::min(position, _size));
  // The inner page, moved into the window and cut at its end.
  int64_t end = int64_t(_start + _size) - page.start;
  // The start may turn negative, which is valid because it is signed. For a window of 100 bytes at
  // 5000, the inner page at 4096 gets start -904 and length 5100 - 4096 = 1004, so position 0 lies
  // at offset 904. The end above is computed from the unshifted start.
  page.start -= int64_t(_start);
  if (end <= 0) page.length = 0;
  else if (QFileSize(end) < page.length) page.length = size_t(end);
  return page;
}

bool FileBufferSub::RequestRange(FileRequestRef& request, IFileRequestCallback* callback, void* argument,
                                 int priority, QFileSize start, QFileSize size)
{
  if (!_buffer.GetRef()) return true;
  ToInner(start, size);
  return _buffer->RequestRange(request, callback, argument, priority, start, size);
}

void FileBufferSub::PreloadSequential(QFileSize start, QFileSize size)
{
  if (!_buffer.GetRef()) return;
  ToInner(start, size);
  _buffer->PreloadSequential(start, size);
}

bool FileBufferSub::IsRequestIn(const FileRequestRef& request, QFileSize start, QFileSize size) const
{
  if (!_buffer.GetRef()) return false;
  ToInner(start, size);
  return _buffer->IsRequestIn(request, start, size);
}

bool FileBufferSub::QueryAccess(int argument) const
{
  return _buffer.GetRef() && _buffer->QueryAccess(argument);
}

QFileHandle FileBufferSub::GetHandle() const
{
  // The inner handle would address the whole file, with offsets that ignore the window.
  return 0;
}

// --- FileBufferLoading ------------------------------------------------------------

FileBufferLoading::FileBufferLoading(const char* path)
{
  QIFileServerFunctions* server = GFileServerFunctions;
  QFileHandle handle = server->OpenReadHandle(path);
  if (server->CheckReadHandle(handle))
  {
    // Stored only after the check, so 0 stands for a failed open in IsError and in the destructor.
    _handle = handle;
    _size = server->GetFileSize(handle);
  }
}

FileBufferLoading::~FileBufferLoading()
{
  // Closed through the server current at that moment, so GFileServerFunctions must not change to
  // one with other handles while buffers are open.
  if (_handle != 0) GFileServerFunctions->CloseReadHandle(_handle);
}

void FileBufferLoading::Clamp(QFileSize& start, QFileSize& size) const
{
  // Start before size, so that _size - start can't wrap; a range past the end becomes empty.
  start = std::min(start, _size);
  size = std::min(size, _size - start);
}

bool FileBufferLoading::IsError() const
{
  return _handle == 0;
}

const char* FileBufferLoading::GetData() const
{
  // There is no block holding the whole file, so users of this buffer must go through ReadPage or
  // Read.
  ReportInternalFault(SourcePath, 329, "Cannot return data");
  return nullptr;
}

QFileSize FileBufferLoading::GetSize() const
{
  return _size;
}

QIStreamPage FileBufferLoading::ReadPage(FileRequestRef& request, QIStreamPage& current, QFileSize position)
{
  current.Free();
  QIFileServerFunctions* server = GFileServerFunctions;
  QFileSize pageSize = server->GetPageSize();
  // Rounds down to a page boundary, which works only for a page size that is a power of two: 5000
  // & ~4095 is 4096. A position past the end may still return the last page: in a file of 5000
  // bytes, 6000 gives the page at 4096 with 904 bytes. Callers must therefore compare their offset
  // with the length.
  QFileSize p = std::min(position, _size) & ~(pageSize - 1);
  if (p >= _size) return QIStreamPage::Empty(int64_t(p));
  size_t n = size_t(std::min(pageSize, _size - p));
  QIStreamPage cached = server->FindCachedPage(request, _handle, p);
  // Length 0 means the server has no such page, and the read below is made directly.
  if (cached.length != 0) return cached;
  return server->ReadPage(_handle, p, n);
}

bool FileBufferLoading::RequestRange(FileRequestRef& request, IFileRequestCallback* callback, void* argument,
                                     int priority, QFileSize start, QFileSize size)
{
  Clamp(start, size);
  return GFileServerFunctions->RequestRead(request, callback, argument, priority, _handle, start, size);
}

// Asks the server for the range in consecutive chunks and hands no data back. With 4096-byte
// pages, doubling gives chunks of 32768, so 70000 bytes become two chunks and a rest of 4464.
void FileBufferLoading::PreloadSequential(QFileSize start, QFileSize size)
{
  Clamp(start, size);
  QIFileServerFunctions* server = GFileServerFunctions;
  QFileSize chunk = server->GetPageSize();
  // Doubling 0 would never reach the minimum and the loop below would not end.
  if (chunk == 0) chunk = 1;
  while (chunk < MinPreloadChunk) chunk *= 2;
  FileRequestRef request;
  while (size >= chunk)
  {
    server->RequestRead(request, nullptr, nullptr, 1, _handle, start, chunk);
    start += chunk;
    size -= chunk;
  }
  if (size > 0) server->RequestRead(request, nullptr, nullptr, 1, _handle, start, size);
}

bool FileBufferLoading::IsRequestIn(const FileRequestRef& request, QFileSize start, QFileSize size) const
{
  FileRequestInfo info = GFileServerFunctions->GetRequestInfo(request);
  // Ranges are comparable only within one file, so the handle is checked first.
  if (info.handle != _handle) return false;
  // [start, start + size) inside [info.start, info.start + info.size), without overflow.
  return start >= info.start && size <= info.size && start - info.start <= info.size - size;
}

QFileHandle FileBufferLoading::GetHandle() const
{
  return _handle;
}

// --- Default file server ----------------------------------------------------------

bool QIFileServerFunctionsDefault::ReleaseFile(const char*)
{
  return true;
}

bool QIFileServerFunctionsDefault::RequestRead(FileRequestRef&, IFileRequestCallback* callback, void* argument, int,
                                               QFileHandle, QFileSize, QFileSize)
{
  // Nothing is read ahead here. The callback runs inside this call, before it returns, so the
  // caller must be ready for it by then; the bytes are read later by ReadPage.
  if (callback) callback->RequestDone(argument, 0);
  return true;
}

QIStreamPage QIFileServerFunctionsDefault::ReadPage(QFileHandle handle, QFileSize position, size_t size)
{
  // The block has full page size even for a shorter last page; length tells how much of it is
  // filled.
  QIStreamBufferPage* block = new QIStreamBufferPage(GetPageSize());
  QIStreamPage page;
  page.buffer = block;
  page.start = int64_t(position);
  page.length = 0;
  if (block->Data())
  {
    // Never more than the block holds, whatever the caller asks.
    uint32_t n = uint32_t(std::min(size, block->Size()));
    uint32_t read = 0;
    // A failed seek or read leaves length 0, which IFileBuffer::Read takes as the end of the data.
    if (Platform::FileSeek(handle, int64_t(position), 0, nullptr) &&
        Platform::FileRead(handle, block->Data(), n, &read))
      page.length = read;
  }
  return page;
}

QIStreamPage QIFileServerFunctionsDefault::FindCachedPage(const FileRequestRef&, QFileHandle, QFileSize)
{
  // This server caches nothing, so FileBufferLoading goes on to ReadPage.
  return QIStreamPage();
}

FileRequestInfo QIFileServerFunctionsDefault::GetRequestInfo(const FileRequestRef&)
{
  return FileRequestInfo();
}

QFileHandle QIFileServerFunctionsDefault::OpenReadHandle(const char* name)
{
  return Platform::FileOpenRead(name);
}

void QIFileServerFunctionsDefault::MakePermanent(QFileHandle) {}

RString QIFileServerFunctionsDefault::GetHandleName(QFileHandle handle)
{
  return Format("Handle %x", unsigned(uintptr_t(handle)));
}

void QIFileServerFunctionsDefault::CloseReadHandle(QFileHandle handle)
{
  Platform::FileClose(handle);
}

bool QIFileServerFunctionsDefault::CheckReadHandle(QFileHandle handle)
{
  // Covers both values that mean "no file", 0 and the platform's invalid handle.
  return handle != 0 && handle != Platform::InvalidFileHandle;
}

size_t QIFileServerFunctionsDefault::GetPageSize()
{
  // Has to be a power of two, since FileBufferLoading::ReadPage uses it as a mask.
  return 4096;
}

uint64_t QIFileServerFunctionsDefault::GetTimeStamp(QFileHandle handle)
{
  uint64_t written = 0;
  if (!Platform::FileGetWriteTime(handle, &written)) return 0;
  return FileTimeToUnix(written);
}

FileInfoRef QIFileServerFunctionsDefault::GetFileInfo(const char* name)
{
  QFileHandle handle = OpenReadHandle(name);
  uint32_t stamp = 0;
  if (CheckReadHandle(handle))
  {
    stamp = uint32_t(GetTimeStamp(handle));
    CloseReadHandle(handle);
  }
  // The stamp is found before returning, so the future value is built with its result. A file that
  // can't be opened gives 0.
  return FileInfoRef(new FutureValue<uint32_t>(stamp));
}

QFileSize QIFileServerFunctionsDefault::GetFileSize(QFileHandle handle)
{
  uint64_t size = 0;
  if (!Platform::FileGetSize(handle, &size)) return QFileSize(-1);
  return size;
}

Platform::FileHandle QIFileServerFunctionsDefault::GetSystemHandle(QFileHandle handle)
{
  return handle;
}

bool QIFileServerFunctionsDefault::QueryIdle()
{
  return false;
}

bool QIFileServerFunctionsDefault::QueryRange(QFileHandle, QFileSize, QFileSize, int)
{
  return false;
}

IFileBuffer* QIFileServerFunctionsDefault::OpenFileBuffer(const char* name)
{
  // Never null, even when the file can't be opened; the caller has to ask IsError.
  return new FileBufferLoading(name);
}

// --- Default file-write hook ------------------------------------------------------

QFileHandle QIFileWriteFunctionsDefault::Create(const char* name)
{
  return Platform::FileCreateWrite(name);
}

QFileHandle QIFileWriteFunctionsDefault::Append(const char* name)
{
  return Platform::FileOpenAppend(name);
}

namespace
{
constinit QIFileServerFunctionsDefault DefaultFileServer;
constinit QIFileWriteFunctionsDefault DefaultFileWrite;
} // namespace

// Both pointers and their targets are constant-initialised, so constructors of other static
// objects can already open files.
constinit QIFileServerFunctions* GFileServerFunctions = &DefaultFileServer;
constinit QIFileWriteFunctions* GFileWriteFunctions = &DefaultFileWrite;

// --- File utilities -----------------------------------------------------------------

uint32_t GetFileTimeStamp(const char* name)
{
  QIFileServerFunctions* server = GFileServerFunctions;
  QFileHandle handle = server->OpenReadHandle(name);
  // The result 0 covers a file that can't be opened as well as one whose time can't be read.
  if (!server->CheckReadHandle(handle)) return 0;
  uint32_t stamp = uint32_t(server->GetTimeStamp(handle));
  server->CloseReadHandle(handle);
  return stamp;
}

QFileSize GetFileSizeByName(const char* name)
{
  QIFileServerFunctions* server = GFileServerFunctions;
  QFileHandle handle = server->OpenReadHandle(name);
  if (!server->CheckReadHandle(handle)) return 0;
  QFileSize size = server->GetFileSize(handle);
  server->CloseReadHandle(handle);
  // The server's failure value -1 becomes 0, so a failed query looks like an empty or missing
  // file.
  return size == QFileSize(-1) ? 0 : size;
}

bool FileExists(const char* name)
{
  QIFileServerFunctions* server = GFileServerFunctions;
  // Existing means that the server can open it for reading; a file that is there but can't be
  // opened counts as missing.
  QFileHandle handle = server->OpenReadHandle(name);
  if (!server->CheckReadHandle(handle)) return false;
  server->CloseReadHandle(handle);
  return true;
}

bool DeleteFileForced(const char* name)
{
  // The server is told first so that it can give up its hold on the file, then write protection is
  // lifted, then the file is removed. Only the last step decides the result.
  GFileServerFunctions->ReleaseFile(name);
  Platform::FileMakeReadWrite(name);
  return Platform::FileUnlink(name);
}

bool DeleteFileIfExists(const char* name)
{
  // A missing file counts as success, since the wanted state is already reached.
  if (!FileExists(name)) return true;
  return DeleteFileForced(name);
}

bool CanReadWrite(const char* name)
{
  return Platform::FileCanReadWrite(name);
}

bool IsReadOnlyOrSystem(const char* name)
{
  uint32_t attributes = Platform::FileGetAttributes(name);
  // Directories give true as well, although the name speaks only of read-only and system.
  if (attributes & (Platform::FileAttributeReadOnly | Platform::FileAttributeDirectory)) return true;
  return (attributes & Platform::FileAttributeSystem) != 0;
}

bool StartsWithNoCase(const char* text, const char* prefix)
{
  for (; *prefix; ++text, ++prefix)
  {
    char a = *text, b = *prefix;
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    // A text shorter than the prefix stops here, because its terminator differs from the prefix
    // character, so nothing past it is read. Only A to Z are folded, and an empty prefix matches
    // every text.
    if (a != b) return false;
  }
  return true;
}

namespace
{
// A copy of the text with every from replaced by to.
RString ReplaceChar(const char* text, char from, char to)
{
  // Without a character to replace, the loop and the access to mutable data are skipped.
  if (!strchr(text, from)) return RString(text);
  RString result(text);
  char* data = result.MutableData();
  for (char* c = data; c && *c; ++c)
    if (*c == from) *c = to;
  return result;
}
} // namespace

RString ConvertSlashes(const char* path)
{
  return ReplaceChar(path ? path : "", '/', '\\');
}

uint64_t FileTimeToUnix(uint64_t fileTime)
{
  // File times count 100 ns units from 1601, Unix times seconds from 1970. The input must not lie
  // before 1970, as the subtraction is unsigned. Fractions are dropped: 116444736025000000 gives
  // 2.
  return (fileTime - 116444736000000000ull) / 10000000ull;
}

uint64_t UnixToFileTime(uint64_t seconds)
{
  // The inverse for whole seconds: 2 gives 116444736020000000.
  return (seconds + 11644473600ull) * 10000000ull;
}

FileBufferRef MakeWindow(IFileBuffer* buffer, QFileSize start, QFileSize size)
{
  // Takes a reference before anything else, so a buffer passed in straight from new has an owner.
  // A window made below holds its own reference, and the buffer outlives keep.
  FileBufferRef keep(buffer);
  if (!buffer) return keep;
  // A range that covers the whole buffer needs no window: for 100 bytes, start 0 with size 100 or
  // more returns the buffer itself. QFileSizeRest is tested first, which spares the GetSize call.
  if (start != 0 || (size < QFileSizeRest && size < buffer->GetSize()))
    return FileBufferRef(new FileBufferSub(buffer, start, size));
  return keep;
}

FileBufferRef OpenFileWindow(const char* path, QFileSize start, QFileSize size)
{
  // A failed open still returns an object; IsError reports it, also through a window.
  return MakeWindow(new FileBufferLoading(path), start, size);
}
