#pragma once
// Read-only random access to a file through mapped windows of a fixed size,
// mapped on demand and kept in a cache bounded in bytes: only the windows
// touched are mapped. One thread at a time (the worker); no locking.

#include "KVSPatch/mappedFileLayout.hpp"
#include "Setup/Common/winHandles.hpp"

#include "Es/Containers/array.hpp"
#include "Es/Containers/listBidir.hpp"
#include "Es/Containers/smartPtr.hpp"
#include "Es/Memory/refCount.hpp"

#include <cstdint>

#include <windows.h>

// One mapped window. Its bytes stay mapped until the window is evicted or its
// file is released (then Data() is null), or until the last reference goes;
// the view is unmapped exactly once.
class FileMemView : public RefCount, public TLinkBidir<0>
{
public:
  FileMemView(int32_t index, const void* data, int32_t size) : _index(index), _view(data), _size(size) {}

  int32_t Index() const { return _index; }
  const unsigned char* Data() const { return static_cast<const unsigned char*>(_view.Get()); }
  int32_t Size() const { return _size; }
  void Unmap()
  {
    _view.Reset();
    _size = 0;
  }

private:
  int32_t _index;
  UniqueView _view;
  int32_t _size;
};

class MappedFile
{
public:
  // Windows mapped at once stay within mappedBytesLimit (at least one window).
  explicit MappedFile(int64_t mappedBytesLimit = DefaultMappedBytesLimit);
  // Take the file handle over (Attach), or open the path (Open).
  MappedFile(HANDLE file, int32_t start, int32_t size, int64_t mappedBytesLimit = DefaultMappedBytesLimit);
  MappedFile(const char* path, int32_t start, int32_t size, int64_t mappedBytesLimit = DefaultMappedBytesLimit);
  // Release.
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Closes, then opens the file for reading (shared reading) and attaches it.
  // Nothing is opened for a size of 0 or below; pass 2147483647 for the whole
  // file. A file that cannot be opened leaves no mapping.
  void Open(const char* path, int32_t start, int32_t size);
  // Takes the handle over. start and size are clamped to the file, whose
  // length counts at most 2147483647 bytes; an empty file gets no mapping.
  // Windows are placed from start, which must be a multiple of the window
  // size for them to map (every caller passes 0).
  void Attach(HANDLE file, int32_t start, int32_t size);
  // Closes the file, the mapping and the whole view; mapped windows stay.
  void Close();
  // Unmaps every window, closes, and forgets the windows.
  void Release();

  // The file can be read this way: it opened and is not empty.
  bool HasMapping() const { return _mapping.IsValid(); }
  int32_t Size() const { return _size; }
  int32_t WindowSize() const { return _layout._windowSize; }
  int32_t WindowShift() const { return _layout._windowShift; }
  int32_t WindowCount() const { return _views.Size(); }
  int32_t MappedWindowCount() const { return _mapped.Size(); }
  int32_t WindowLimit() const { return _windowLimit; }

  // The whole range mapped at once, null when it cannot be (logged, and the
  // user is told "Out of memory"). Stays mapped until Close.
  const unsigned char* MapWhole();
  // The window holding offset, mapped first when needed, null when it cannot
  // be mapped or offset lies outside the range; offset is rounded down to the
  // window's start.
  FileMemView* GetWindow(int32_t& offset);
  // The byte at position; 0 outside the range or when its window cannot be
  // mapped.
  unsigned char ByteAt(int32_t position);

private:
  FileMemView* MapWindow(int32_t n);

  UniqueHandle _file;
  UniqueHandle _mapping;
  UniqueView _whole;
  int32_t _start = 0;
  int32_t _size = 0;
  MappedWindowLayout _layout;
  int64_t _mappedBytesLimit;
  int32_t _windowLimit;
  AutoArray<RefPtr<FileMemView>> _views;
  // Mapped windows, earliest first: eviction follows mapping order, not use.
  LinkBidirList<FileMemView> _mapped;
};
