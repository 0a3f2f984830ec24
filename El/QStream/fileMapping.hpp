#pragma once
// Three more kinds of file buffer: a read-only mapped window of a file, a
// memory copy of a file window made at construction, and a memory block
// filled by decoding LZSS data. They belong to the uninstaller's build of the
// library; nothing in either program makes one. Each buffer is used by one
// thread at a time, like every file buffer.

#include "El/QStream/fileBuffer.hpp"

class QIStream;

// Whether mapped buffers are meant to be made: false at load, and nothing in
// this system sets it. A mapped buffer made while it is false reports the
// failed check "GUseFileMapping" and is made all the same.
extern bool GUseFileMapping;

// A read-only mapped window [offset, offset + size) of a
// file, both clamped to the file's size. The view lives as long as the
// buffer. The offset must be a multiple of the system's allocation
// granularity (64 KB); another gives no view ("Error %x" logged). A window of
// 0 bytes, a file that does not open and a failed mapping leave an error
// buffer (IsError) whose size is the clamped size.
class FileBufferMapped : public IFileBuffer
{
public:
  // The caller's handle stays the caller's; the mapping keeps what it needs
  // of the file, so the handle may be closed while the buffer lives.
  FileBufferMapped(Platform::FileHandle file, QFileSize offset, QFileSize size);
  // Opens the file for reading (shared for reading) and owns that handle.
  FileBufferMapped(const char* path, QFileSize offset, QFileSize size);
  ~FileBufferMapped() override;
  FileBufferMapped(const FileBufferMapped&) = delete;
  FileBufferMapped& operator=(const FileBufferMapped&) = delete;

  bool IsError() const override;
  const char* GetData() const override;
  QFileSize GetSize() const override;
  bool RequestRange(FileRequestRef& request, IFileRequestCallback* callback, void* argument, int priority,
                    QFileSize start, QFileSize size) override;
  // QFBankFunctions::QueryBufferAccess of this buffer.
  bool QueryAccess(int argument) const override;
  bool QueryFlag() const override;

private:
  void Map(Platform::FileHandle file, QFileSize offset, QFileSize size);

  Platform::FileHandle _file = Platform::InvalidFileHandle; // owned: opened by the buffer
  Platform::FileMapping _mapping = nullptr;
  const void* _view = nullptr;
  QFileSize _size = 0;
};

// The bytes [offset, offset + size) of a file, both clamped to the file's
// size, read through the file server at construction. A file that does not
// open, an empty window and a failed read (reported as "File '%s' read error
// %x") leave an empty buffer that is not an error.
class FileBufferLoaded : public FileBufferMemory
{
public:
  FileBufferLoaded(const char* path, QFileSize offset, QFileSize size);
};

// size bytes decoded from the LZSS data at the stream's position (checked
// against its sum). Data that does not decode leaves an empty buffer that is
// not an error.
class FileBufferUncompressed : public FileBufferMemory
{
public:
  FileBufferUncompressed(int size, QIStream& in);
};
