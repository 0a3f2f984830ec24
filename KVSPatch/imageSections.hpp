#pragma once
// Where the bytes of a loaded image lie in its file: the sections' file data
// as the section table lists it.

#include <cstdint>

struct ImageSectionPlace
{
  uint32_t _address = 0;    // relative virtual address of the section
  uint32_t _fileOffset = 0; // where its file data starts
  uint32_t _fileSize = 0;   // bytes of file data
};

// The file offset of the image bytes [address, address + size): true only
// when they all lie in one section's file data (a section's tail beyond its
// file data is zeros in memory, with nothing in the file).
bool ImageFileOffset(const ImageSectionPlace* sections, int count, uint32_t address, uint32_t size,
                     uint32_t& offset);
