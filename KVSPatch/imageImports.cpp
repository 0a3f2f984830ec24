/*
 * Reads the import directory of a PE file from its raw bytes and tells known system libraries by
 * name. ReadImageImports checks the headers, then that every section's data lies in the file, and
 * only then follows image addresses through ImageFileOffset. That order matters: the later reads
 * have no bounds check against the file size of their own.
 */
#include "KVSPatch/imageImports.hpp"

#include "KVSPatch/imageSections.hpp"

#include <algorithm>

namespace
{
// Put together byte by byte, low byte first, so at needs no alignment: 0x0b, 0x01 gives 0x10b.
uint32_t Read16(const uint8_t* at)
{
  return uint32_t(at[0]) | (uint32_t(at[1]) << 8);
}

uint32_t Read32(const uint8_t* at)
{
  return Read16(at) | (Read16(at + 2) << 16);
}

// A descriptor list without its end, or a name without its zero, is not one
// of a real image.
constexpr int MostLibraries = 4096;
// The terminating zero counts, so a name has at most 255 characters.
constexpr uint32_t LongestName = 256;

bool ReadName(const uint8_t* file, const std::vector<ImageSectionPlace>& sections, uint32_t address,
              std::string& name)
{
  name.clear();
  for (uint32_t i = 0; i < LongestName; ++i)
  {
    uint32_t offset = 0;
    // Each byte is looked up by itself, so a name that leaves its section's file data fails, as
    // does an address that wraps past 32 bits. An empty name fails too.
    if (address + i < address || !ImageFileOffset(sections.data(), int(sections.size()), address + i, 1, offset))
      return false;
    if (file[offset] == 0) return !name.empty();
    name.push_back(char(file[offset]));
  }
  return false;
}
} // namespace

ImageImports ReadImageImports(const uint8_t* file, size_t size, std::vector<std::string>& libraries)
{
  libraries.clear();
  if (!file || size < 0x40 || file[0] != 'M' || file[1] != 'Z') return ImageImports::NotAnImage;
  // Held in 64 bits so that the sums with it cannot wrap. The 24 bytes are the 4-byte signature
  // and the 20-byte file header.
  uint64_t pe = Read32(file + 0x3c);
  if (pe + 24 > size || file[pe] != 'P' || file[pe + 1] != 'E' || file[pe + 2] != 0 || file[pe + 3] != 0)
    return ImageImports::NotAnImage;
  uint32_t sectionCount = Read16(file + pe + 6);
  uint32_t optionalSize = Read16(file + pe + 20);
  uint64_t optional = pe + 24;
  if (optional + 2 > size) return ImageImports::NotAnImage;
  uint32_t magic = Read16(file + optional);
  // The directory count lies further back in PE32+ because some fields before it are wider. The
  // import entry follows at 92 + 4 + 8 = 104, or at 120 for PE32+.
  uint64_t directoryCountAt = 0;
  if (magic == 0x10b) directoryCountAt = 92;
  else if (magic == 0x20b) directoryCountAt = 108;
  else return ImageImports::NotAnImage;
  if (directoryCountAt + 4 > optionalSize || optional + optionalSize > size) return ImageImports::Broken;
  uint32_t directoryCount = Read32(file + optional + directoryCountAt);
  uint64_t importDirectory = directoryCountAt + 4 + 8; // the second directory
  uint32_t importAddress = 0;
  if (directoryCount >= 2)
  {
    if (importDirectory + 8 > optionalSize) return ImageImports::Broken;
    importAddress = Read32(file + optional + importDirectory);
  }

  // The section table starts where the optional header ends by its stated size, not by the size
  // its kind usually has.
  uint64_t table = optional + optionalSize;
  if (table + uint64_t(sectionCount) * 40 > size) return ImageImports::Broken;
  std::vector<ImageSectionPlace> sections(sectionCount);
  for (uint32_t i = 0; i < sectionCount; ++i)
  {
    const uint8_t* header = file + table + uint64_t(i) * 40;
    sections[i]._address = Read32(header + 12);
    sections[i]._fileSize = Read32(header + 16);
    sections[i]._fileOffset = Read32(header + 20);
    // ImageFileOffset only keeps an offset inside a section's file data; this check keeps that
    // data inside the file.
    if (uint64_t(sections[i]._fileOffset) + sections[i]._fileSize > size) return ImageImports::Broken;
  }
  if (importAddress == 0) return ImageImports::Read;

  for (int i = 0;; ++i)
  {
    if (i == MostLibraries) return ImageImports::Broken;
    uint32_t offset = 0;
    // At most 4095 * 20 is added, so a wrap always shows as an address below importAddress.
    uint32_t descriptor = importAddress + uint32_t(i) * 20;
    if (descriptor < importAddress || !ImageFileOffset(sections.data(), int(sections.size()), descriptor, 20, offset))
      return ImageImports::Broken;
    const uint8_t* entry = file + offset;
    if (std::all_of(entry, entry + 20, [](uint8_t b) { return b == 0; })) return ImageImports::Read;
    std::string name;
    // The name's address is at byte 12 of the descriptor. On Broken, the names read so far stay in
    // libraries.
    if (!ReadName(file, sections, Read32(entry + 12), name)) return ImageImports::Broken;
    libraries.push_back(name);
  }
}

bool IsKnownSystemLibrary(const std::string& name)
{
  // Known in every Windows from 7 on.
  static const char* const known[] = {
    "advapi32", "clbcatq",  "comdlg32", "difxapi", "gdi32",    "imagehlp", "imm32",  "kernel32",
    "msctf",    "msvcrt",   "normaliz", "nsi",     "ole32",    "oleaut32", "psapi",  "rpcrt4",
    "sechost",  "setupapi", "shell32",  "shlwapi", "user32",   "wldap32",  "ws2_32",
  };
  std::string lower;
  for (char c : name) lower.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
  // "KERNEL32.dll" becomes kernel32 and matches; a bare ".dll" is left whole.
  if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".dll") == 0) lower.resize(lower.size() - 4);
  for (const char* library : known)
    if (lower == library) return true;
  return false;
}
