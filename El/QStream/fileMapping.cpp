/*
 * The mapped buffer's two constructors end in Map, which fills _size, _mapping and _view in turn
 * and leaves at the first failure, so a half-made buffer shows through IsError. The accessors just
 * report those members. The loaded and the uncompressed buffers do their whole work in the
 * constructor, into the _data block of FileBufferMemory, and empty that block again when the bytes
 * cannot be had in full.
 */
#include "El/QStream/fileMapping.hpp"

#include "El/QStream/bankLog.hpp"
#include "El/QStream/ssCompress.hpp"
#include "Es/Framework/appFrame.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>

bool GUseFileMapping = false;

namespace
{
const char SourcePath[] = "El\\QStream\\fileMapping";
} // namespace

void FileBufferMapped::Map(Platform::FileHandle file, QFileSize offset, QFileSize size)
{
  if (!GUseFileMapping) ReportAssertFailed(SourcePath, 12, "GUseFileMapping");
  uint64_t total = 0;
  if (!Platform::FileGetSize(file, &total)) return;
  offset = std::min<QFileSize>(offset, total);
  // Needs the clamped offset, or total - offset would wrap. For a file of 100 bytes, offset 150
  // and size 20 become offset 100 and _size 0.
  _size = std::min<QFileSize>(size, total - offset);
  _mapping = Platform::FileMappingCreate(file);
  if (!_mapping) return;
  // A view of 0 bytes would map the whole rest of the file.
  if (_size == 0) return;
  // Where size_t is narrower than QFileSize, the cast in the mapping call would cut the length of
  // such a window.
  if (_size > QFileSize(SIZE_MAX))
  {
    LogMessage("Error %x", 8u); // ERROR_NOT_ENOUGH_MEMORY
    return;
  }
  _view = Platform::FileViewMap(_mapping, offset, size_t(_size));
  if (!_view) LogMessage("Error %x", unsigned(Platform::FileLastError()));
}

FileBufferMapped::FileBufferMapped(Platform::FileHandle file, QFileSize offset, QFileSize size)
{
  if (!GUseFileMapping) ReportAssertFailed(SourcePath, 42, "GUseFileMapping");
  if (size > 0) Map(file, offset, size);
}

FileBufferMapped::FileBufferMapped(const char* path, QFileSize offset, QFileSize size)
{
  if (!GUseFileMapping) ReportAssertFailed(SourcePath, 54, "GUseFileMapping");
  if (size == 0) return;
  _file = Platform::FileOpenRead(path);
  if (_file == Platform::InvalidFileHandle) return;
  Map(_file, offset, size);
}

FileBufferMapped::~FileBufferMapped()
{
  Platform::FileViewUnmap(_view, size_t(_size));
  // _file is set only by the path constructor, so a caller's handle is not closed here.
  if (_file != Platform::InvalidFileHandle) Platform::FileClose(_file);
  Platform::FileMappingClose(_mapping);
}

bool FileBufferMapped::IsError() const
{
  return !_mapping || !_view;
}

const char* FileBufferMapped::GetData() const
{
  return static_cast<const char*>(_view);
}

QFileSize FileBufferMapped::GetSize() const
{
  return _size;
}

bool FileBufferMapped::RequestRange(FileRequestRef&, IFileRequestCallback*, void*, int, QFileSize, QFileSize)
{
  // The view is there from construction on, so a range needs no waiting; request and callback stay
  // untouched.
  return true;
}

bool FileBufferMapped::QueryAccess(int argument) const
{
  return GQFBankFunctions->QueryBufferAccess(argument, this);
}

bool FileBufferMapped::QueryFlag() const
{
  return true;
}

FileBufferLoaded::FileBufferLoaded(const char* path, QFileSize offset, QFileSize size) : FileBufferMemory(0)
{
  QIFileServerFunctions* server = GFileServerFunctions;
  QFileHandle handle = server->OpenReadHandle(path);
  if (!server->CheckReadHandle(handle)) return;
  Platform::FileHandle file = server->GetSystemHandle(handle);
  uint64_t fileSize = 0;
  if (Platform::FileGetSize(file, &fileSize) && fileSize > 0)
  {
    // Clamped first: past the end, what remains is nothing, not a wrapped
    // difference.
    offset = std::min<QFileSize>(offset, fileSize);
    QFileSize n = std::min<QFileSize>(size, fileSize - offset);
    // _data counts in int, so a window above INT_MAX bytes leaves the buffer empty.
    if (n > 0 && n <= QFileSize(INT_MAX))
    {
      _data.Init(int(n));
      if (_data.Data())
      {
        uint32_t total = 0;
        bool ok = Platform::FileSeek(file, int64_t(offset), 1, nullptr);
        // One read may bring less than was asked for, so reading goes on behind the bytes already
        // there. A read of 0 bytes ends the loop as a failure; otherwise a file that shrank
        // meanwhile would keep it turning.
        while (ok && total < uint32_t(n))
        {
          uint32_t read = 0;
          ok = Platform::FileRead(file, _data.Data() + total, uint32_t(n) - total, &read) && read > 0;
          total += read;
        }
        if (total < uint32_t(n))
        {
          _data.Init(0);
          ReportFileError("File '%s' read error %x", path, unsigned(Platform::FileLastError()));
        }
      }
    }
  }
  server->CloseReadHandle(handle);
}

FileBufferUncompressed::FileBufferUncompressed(int size, QIStream& in) : FileBufferMemory(size)
{
  if (!_data.Data()) return;
  std::unique_ptr<LzssWork> work(new (std::nothrow) LzssWork);
  // A missing work area is treated like data that does not decode.
  if (!work || !LzssDecode(*work, _data.Data(), size, in)) _data.Init(0);
}
