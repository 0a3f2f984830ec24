#include "KVSPatch/payloadView.hpp"

#include "KVSPatch/imageSections.hpp"

#include "Setup/Common/programFile.hpp"

#include <utility>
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

// The program's own file and its mapping, held from the program's start.
UniqueHandle HeldFile;
UniqueHandle HeldMapping;

// A read-only view of the held file from the allocation boundary at or
// before offset, holding [offset, offset + size); start: where it begins.
const void* MapHeldFile(uint32_t offset, uint32_t size, uint32_t& start)
{
  if (!HeldMapping) return nullptr;
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  start = offset - offset % system.dwAllocationGranularity;
  return MapViewOfFile(HeldMapping.Get(), FILE_MAP_READ, 0, start, SIZE_T(offset - start) + size);
}
} // namespace

bool HoldProgramPayload()
{
  if (IsProgramPayloadHeld()) return true;
  UniqueHandle file = HoldRunningProgramFile();
  if (!file) return false;
  // The mapping holds no more than the file: the file's own hold stays.
  UniqueHandle mapping(CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) return false;
  HeldFile = std::move(file);
  HeldMapping = std::move(mapping);
  return true;
}

bool IsProgramPayloadHeld()
{
  return HeldMapping.IsValid();
}

PayloadBytes::PayloadBytes(HMODULE module, const void* data, uint32_t size) : _data(data)
{
  uint32_t offset = 0;
  if (module || !data || size == 0 || !OwnFileOffset(data, size, offset)) return;
  uint32_t start = 0;
  _view.Reset(MapHeldFile(offset, size, start));
  if (_view) _data = static_cast<const BYTE*>(_view.Get()) + (offset - start);
}
