// The patcher's check of an installation against its checksum list as a
// process of its own, so that verify_bench can time it exactly as it times
// cksum over the same files: started without a shell, run to the end.
//   crc_verify FOLDER LIST   FOLDER ends with '/'; LIST is a checksum list as
//                            the patch builder writes it
// Prints "N files passed", or the patcher's message for the first failure.
// Exit code 0 when every file passed, 1 when not, 2 on a usage error.
//
// The steps are VerifyCrcList's (KVSPatch/crcCheck.cpp) over the same
// portable code: ReadCrcList over the list text, then for each entry the test
// that the file opens and can be mapped (what MappedFile::Open does: open for
// reading, a mapping of the whole file, both closed again; here through the
// platform layer's file-mapping seam), then FileCrc through QIFStream and
// CrcCalculator. Only the progress window's status line is left out.

#include "Es/Platform/platform.hpp"
#include "KVSPatch/crcList.hpp"
#include "KVSPatch/fileCrc.hpp"

#include <cstdio>
#include <string>

namespace
{
bool ReadText(const char* path, std::string& text)
{
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  char block[65536];
  size_t got;
  while ((got = fread(block, 1, sizeof block, f)) > 0) text.append(block, got);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// MappedFile::Open's test: the file opens and is not empty.
bool CanBeMapped(const char* path)
{
  Platform::FileHandle file = Platform::FileOpenRead(path);
  if (file == Platform::InvalidFileHandle) return false;
  Platform::FileMapping mapping = Platform::FileMappingCreate(file);
  bool mapped = mapping != nullptr;
  Platform::FileMappingClose(mapping);
  Platform::FileClose(file);
  return mapped;
}
} // namespace

int main(int argc, char** argv)
{
  if (argc != 3) return 2;
  std::string text;
  if (!ReadText(argv[2], text))
  {
    printf("cannot read %s\n", argv[2]);
    return 2;
  }
  AutoArray<CrcListEntry> entries;
  RString refused;
  if (!ReadCrcList(text.data(), text.size(), argv[1], nullptr, nullptr, entries, refused))
  {
    printf("Patch file is corrupted: %s\n", refused.CStr());
    return 1;
  }
  for (int i = 0; i < entries.Size(); ++i)
  {
    const CrcListEntry& entry = entries[i];
    if (!CanBeMapped(entry._path))
    {
      if (entry._warnOnly) continue;
      printf("File %s is missing.\n", entry._name.CStr());
      return 1;
    }
    if (entry._crcs.Size() == 0) continue;
    uint32_t crc = FileCrc(entry._path);
    bool matches = false;
    for (int k = 0; k < entry._crcs.Size() && !matches; ++k) matches = entry._crcs[k] == crc;
    if (!matches && !entry._warnOnly)
    {
      printf("Error found in file %s (%08x!=%08x)\n", entry._name.CStr(), unsigned(entry._crcs[0]), unsigned(crc));
      return 1;
    }
  }
  printf("%d files passed\n", entries.Size());
  return 0;
}
