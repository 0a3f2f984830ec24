#include "KVSPatch/imageSections.hpp"

bool ImageFileOffset(const ImageSectionPlace* sections, int count, uint32_t address, uint32_t size,
                     uint32_t& offset)
{
  for (int i = 0; i < count; ++i)
  {
    const ImageSectionPlace& section = sections[i];
    if (address < section._address) continue;
    // In 64 bits: no sum wraps. The bytes end within the 4 GB a file offset reaches.
    uint64_t into = uint64_t(address) - section._address;
    if (into + size > section._fileSize) continue;
    if (uint64_t(section._fileOffset) + into + size > (uint64_t(1) << 32)) continue;
    offset = uint32_t(section._fileOffset + into);
    return true;
  }
  return false;
}
