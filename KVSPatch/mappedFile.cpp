/*
 * Gives read-only access to a range of a file, either mapped whole or through windows mapped on
 * demand. Attach fixes the range and the window layout; GetWindow and ByteAt then look in the
 * slots of _views and let MapWindow fill an empty one. _mapped lists the mapped windows so that
 * their number stays within _windowLimit.
 */
#include "KVSPatch/mappedFile.hpp"

#include "KVSPatch/patchMessages.hpp"

#include "Es/Framework/appFrame.hpp"

MappedFile::MappedFile(int64_t mappedBytesLimit)
  : _mappedBytesLimit(mappedBytesLimit), _windowLimit(::WindowLimit(_layout, mappedBytesLimit))
{
}

MappedFile::MappedFile(HANDLE file, int32_t start, int32_t size, int64_t mappedBytesLimit)
  : MappedFile(mappedBytesLimit)
{
  Attach(file, start, size);
}

MappedFile::MappedFile(const char* path, int32_t start, int32_t size, int64_t mappedBytesLimit)
  : MappedFile(mappedBytesLimit)
{
  Open(path, start, size);
}

MappedFile::~MappedFile()
{
  Release();
}

// After a failed Open the size is 0, so GetWindow gives null and ByteAt 0, even if slots of an
// earlier file are still filled.
void MappedFile::Open(const char* path, int32_t start, int32_t size)
{
  Close();
  _size = 0;
  if (size <= 0 || !path) return;
  HANDLE file =
    CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  Attach(file, start, size);
}

// The object takes over the handle and gives it up in Close. start must be a multiple of the
// system's allocation granularity, because MapViewOfFile accepts no other offset.
void MappedFile::Attach(HANDLE file, int32_t start, int32_t size)
{
  Close();
  _file.Reset(file);
  _size = 0;
  _start = 0;
  LARGE_INTEGER fileSize;
  int64_t length = 0;
  if (_file && GetFileSizeEx(_file.Get(), &fileSize)) length = fileSize.QuadPart;
  // Past 2 GB only the first 2 GB can be reached, never a wrapped size.
  if (length > INT32_MAX) length = INT32_MAX;
  if (length < 0) length = 0;
  // The range is cut to the file: with 1000 bytes, start 900 and size 500 give 900 and 100. A
  // negative start becomes 0, a negative size an empty range.
  int64_t first = start < 0 ? 0 : start > length ? length : start;
  int64_t count = size < 0 ? 0 : size > length - first ? length - first : size;
  _start = int32_t(first);
  _size = int32_t(count);
  if (_file) _mapping.Reset(CreateFileMappingA(_file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));

  SYSTEM_INFO info;
  GetSystemInfo(&info);
  _layout = WindowLayoutFor(info.dwAllocationGranularity);
  _windowLimit = ::WindowLimit(_layout, _mappedBytesLimit);
  int32_t windows = ::WindowCount(_layout, _size);
  // Windows of an earlier file are gone from the slots, not from memory:
  // Release unmaps them.
  for (int i = 0; i < _views.Size(); ++i)
    if (_views[i].GetRef()) _views[i]->Unmap();
  _mapped.Clear();
  _views.Clear();
  _views.Resize(windows);
  // Without its slots the file reads as having no windows: GetWindow and ByteAt check the number
  // against _views.Size().
  if (_views.Size() != windows) _views.Clear();
}

// Windows in the slots stay mapped, since a view outlives the handles of its file and mapping. New
// ones can no longer be made.
void MappedFile::Close()
{
  _whole.Reset();
  _mapping.Reset();
  _file.Reset();
}

void MappedFile::Release()
{
  for (int i = 0; i < _views.Size(); ++i)
  {
    if (!_views[i].GetRef()) continue;
    // Unmapped explicitly, so the memory goes now even if someone else still holds a reference to
    // the view.
    _views[i]->Unmap();
    _views[i].Free();
  }
  Close();
  _mapped.Clear();
  _views.Clear();
}

// Maps once and returns the same pointer afterwards; it is good until Close, Release or the next
// Open or Attach. Null for an empty range.
const unsigned char* MappedFile::MapWhole()
{
  if (_mapping && !_whole && _size > 0)
  {
    _whole.Reset(MapViewOfFile(_mapping.Get(), FILE_MAP_READ, 0, DWORD(_start), SIZE_T(_size)));
    if (!_whole)
    {
      // Fetched first, before another call can replace it.
      DWORD error = GetLastError();
      MEMORYSTATUS memory;
      memory.dwLength = sizeof memory;
      GlobalMemoryStatus(&memory);
      LogMessage("Error: %x", unsigned(error));
      LogMessage("Virtal mem. free: %x", unsigned(memory.dwAvailVirtual));
      PatchMessageBox(nullptr, "Out of memory", "Patch error", MB_OK | MB_ICONERROR);
    }
  }
  return static_cast<const unsigned char*>(_whole.Get());
}

FileMemView* MappedFile::MapWindow(int32_t n)
{
  int32_t length = ::WindowLength(_layout, _size, n);
  if (!_mapping || length <= 0) return nullptr;
  // With a shift of 16, start 65536 and window 3 give 65536 + 196608 = 262144. Attach keeps the
  // range below 2 GB, so the high half of the offset is 0.
  int64_t offset = int64_t(_start) + (int64_t(n) << _layout._windowShift);
  const void* data = MapViewOfFile(_mapping.Get(), FILE_MAP_READ, 0, DWORD(offset), SIZE_T(length));
  if (!data)
  {
    LogMessage("Memory mapping error %x", unsigned(GetLastError()));
    return nullptr;
  }
  FileMemView* view = new FileMemView(n, data, length);
  _views[n] = view;
  _mapped.Insert(view);
  // A hit in GetWindow or ByteAt does not reorder _mapped, so the window dropped is not chosen by
  // last use. Data obtained from an earlier window may be unmapped by this call.
  if (_mapped.Size() > _windowLimit)
  {
    FileMemView* oldest = _mapped.First();
    _mapped.Delete(oldest);
    int32_t slot = oldest->Index();
    // The slot's reference may be the last one: unmap before it goes.
    oldest->Unmap();
    if (slot >= 0 && slot < _views.Size() && _views[slot].GetRef() == oldest) _views[slot].Free();
  }
  // Read from the slot again: had the new view itself been dropped, this gives null.
  return _views[n].GetRef();
}

FileMemView* MappedFile::GetWindow(int32_t& offset)
{
  if (offset < 0 || offset >= _size) return nullptr;
  int32_t n = offset >> _layout._windowShift;
  // The caller gets the window's start back: with a shift of 16, 70000 becomes 65536. This happens
  // even when the mapping then fails.
  offset = n << _layout._windowShift;
  if (n >= _views.Size()) return nullptr;
  if (FileMemView* view = _views[n].GetRef()) return view;
  return MapWindow(n);
}

// A 0 can be a real byte, a position outside the range or a failed mapping; the result does not
// tell which.
unsigned char MappedFile::ByteAt(int32_t position)
{
  if (position < 0 || position >= _size) return 0;
  int32_t n = position >> _layout._windowShift;
  if (n >= _views.Size()) return 0;
  FileMemView* view = _views[n].GetRef();
  if (!view) view = MapWindow(n);
  if (!view || !view->Data()) return 0;
  // The mask needs a power of two as window size: with 65536, position 70000 is byte 4464 of
  // window 1.
  int32_t at = position & (_layout._windowSize - 1);
  return at < view->Size() ? view->Data()[at] : 0;
}
