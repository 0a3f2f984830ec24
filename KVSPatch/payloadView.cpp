#include "KVSPatch/payloadView.hpp"

#include "KVSPatch/imageSections.hpp"

#include <vector>

namespace
{
// Where the program's own bytes at data lie in its file.
bool OwnFileOffset(const void* data, uint32_t size, uint32_t& offset)
{
  const auto* base = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (!base || dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
  const auto* at = static_cast<const BYTE*>(data);
  if (at < base || uintptr_t(at - base) >= nt->OptionalHeader.SizeOfImage) return false;

  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  std::vector<ImageSectionPlace> places(nt->FileHeader.NumberOfSections);
  for (ImageSectionPlace& place : places)
  {
    place._address = section->VirtualAddress;
    place._fileOffset = section->PointerToRawData;
    place._fileSize = section->SizeOfRawData;
    ++section;
  }
  return ImageFileOffset(places.data(), int(places.size()), uint32_t(at - base), size, offset);
}

// A read-only view of the program's own file from the allocation boundary at
// or before offset, holding [offset, offset + size); start: where it begins.
const void* MapOwnFile(uint32_t offset, uint32_t size, uint32_t& start)
{
  std::vector<wchar_t> path(32768);
  DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
  if (length == 0 || length >= path.size()) return nullptr;
  UniqueHandle file(CreateFileW(path.data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return nullptr;
  UniqueHandle mapping(CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) return nullptr;
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  start = offset - offset % system.dwAllocationGranularity;
  // The view keeps the mapping: the handles may close.
  return MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, start, SIZE_T(offset - start) + size);
}
} // namespace

PayloadBytes::PayloadBytes(HMODULE module, const void* data, uint32_t size) : _data(data)
{
  uint32_t offset = 0;
  if (module || !data || size == 0 || !OwnFileOffset(data, size, offset)) return;
  uint32_t start = 0;
  _view.Reset(MapOwnFile(offset, size, start));
  if (_view) _data = static_cast<const BYTE*>(_view.Get()) + (offset - start);
}
