// Where an image's bytes lie in its file.

#include "KVSPatch/imageSections.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
// .text at 0x1000 (0x800 bytes in the file at 0x400), .rsrc at 0x3000 (0x2000
// bytes at 0xc00, 0x1000 more in memory only).
const ImageSectionPlace Sections[] = {{0x1000, 0x400, 0x800}, {0x3000, 0xc00, 0x2000}};

struct Case
{
  const char* what;
  uint32_t address;
  uint32_t size;
  bool found;
  uint32_t offset;
};

const Case Cases[] = {
  {"the first byte of a section", 0x3000, 1, true, 0xc00},
  {"inside a section", 0x3010, 0x100, true, 0xc10},
  {"a section's whole file data", 0x1000, 0x800, true, 0x400},
  {"up to the end of its file data", 0x4ff0, 0x10, true, 0x2bf0},
  {"past the file data, in the zeros", 0x4ff0, 0x11, false, 0},
  {"wholly in the zeros", 0x5800, 0x10, false, 0},
  {"in the headers, before every section", 0x200, 0x10, false, 0},
  {"between two sections", 0x2000, 0x10, false, 0},
  {"from one section into the next", 0x17f0, 0x1820, false, 0},
  {"a size that wraps past 4 GB", 0x3010, 0xfffffff8, false, 0},
};

TEST(ImageFileOffset, FindsBytesOnlyInOneSectionsFileData)
{
  for (const Case& c : Cases)
  {
    uint32_t offset = 0;
    EXPECT_EQ(ImageFileOffset(Sections, 2, c.address, c.size, offset), c.found) << c.what;
    if (c.found)
    {
      EXPECT_EQ(offset, c.offset) << c.what;
    }
  }
}

TEST(ImageFileOffset, AnOffsetPastFourGigabytesIsNone)
{
  const ImageSectionPlace high[] = {{0x1000, 0xfffff000, 0x2000}};
  uint32_t offset = 0;
  EXPECT_TRUE(ImageFileOffset(high, 1, 0x1000, 0x1000, offset));
  EXPECT_EQ(offset, 0xfffff000u);
  EXPECT_FALSE(ImageFileOffset(high, 1, 0x1000, 0x1001, offset));
}
} // namespace
