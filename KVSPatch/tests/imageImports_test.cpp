// The libraries an image imports, read from images laid out here by the PE
// format's rules, and from broken ones.

#include "KVSPatch/imageImports.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Builds small PE images byte by byte and checks what ReadImageImports makes of them.
// Image::Encode lays out a well-formed file; a case takes it as it is, damages it, or supplies
// bytes of its own. The offsets used in the cases follow from the layout in Encode, so the two
// have to change together. Numbers are written low byte first, as the format demands. A separate
// test fixes which library names count as known system libraries.
void Put16(Bytes& bytes, size_t at, uint32_t value)
{
  bytes[at] = uint8_t(value);
  bytes[at + 1] = uint8_t(value >> 8);
}

void Put32(Bytes& bytes, size_t at, uint32_t value)
{
  Put16(bytes, at, value & 0xffff);
  Put16(bytes, at + 2, value >> 16);
}

// An image of one section: its headers in the first 0x200 bytes, the section
// at address 0x1000 in the file from 0x200, 0x200 bytes, holding the import
// descriptors (one per name, then the empty one) and after them the names.
struct Image
{
  bool _wide = false; // PE32+
  std::vector<std::string> _names;
  uint32_t _directories = 16;

  static constexpr size_t Pe = 0x80;
  static constexpr size_t Optional = Pe + 24;
  static constexpr uint32_t Section = 0x1000;
  static constexpr size_t SectionFile = 0x200;

  // The fixed part takes 96 bytes, or 112 in PE32+, and each directory 8: with 16 directories 224
  // or 240 bytes. The section table begins right after it.
  size_t OptionalSize() const { return _wide ? 112 + 8 * _directories : 96 + 8 * _directories; }
  size_t DirectoryAt(int index) const { return Optional + (_wide ? 112 : 96) + 8 * size_t(index); }
  size_t SectionHeader() const { return Optional + OptionalSize(); }

  Bytes Encode() const
  {
    Bytes file(SectionFile + 0x200, 0);
    file[0] = 'M';
    file[1] = 'Z';
    Put32(file, 0x3c, Pe);
    memcpy(file.data() + Pe, "PE\0\0", 4);
    Put16(file, Pe + 4, _wide ? 0x8664 : 0x14c);
    Put16(file, Pe + 6, 1);
    Put16(file, Pe + 20, uint32_t(OptionalSize()));
    Put16(file, Optional, _wide ? 0x20b : 0x10b);
    Put32(file, Optional + (_wide ? 108 : 92), _directories);
    size_t header = SectionHeader();
    memcpy(file.data() + header, ".idata\0", 8);
    // Size and address in memory, then size and offset in the file: addresses 0x1000 to 0x11ff map
    // to file offsets 0x200 to 0x3ff.
    Put32(file, header + 8, 0x200);
    Put32(file, header + 12, Section);
    Put32(file, header + 16, 0x200);
    Put32(file, header + 20, SectionFile);
    if (_names.empty()) return file;
    // With a single directory the import slot does not exist: its place is where the section
    // header begins, and writing there would destroy that header.
    if (_directories >= 2)
    {
      Put32(file, DirectoryAt(1), Section);
      Put32(file, DirectoryAt(1) + 4, uint32_t(20 * (_names.size() + 1)));
    }
    // Names follow the descriptors. For the two of Two the first lies at 20 * 3 = 60, address
    // 0x103c, and the second 13 bytes on, at 0x1049.
    size_t name = 20 * (_names.size() + 1);
    for (size_t i = 0; i < _names.size(); ++i)
    {
      size_t descriptor = SectionFile + 20 * i;
      Put32(file, descriptor, Section + 0x1f0); // the names' lookup table: no part of the test
      Put32(file, descriptor + 12, Section + uint32_t(name));
      Put32(file, descriptor + 16, Section + 0x1f0);
      memcpy(file.data() + SectionFile + name, _names[i].c_str(), _names[i].size() + 1);
      name += _names[i].size() + 1;
    }
    return file;
  }
};

// Has to stay above cases, whose initializer copies it: globals of one file are initialized in the
// order of their definition.
const std::vector<std::string> Two = {"KERNEL32.dll", "VERSION.dll"};

struct Case
{
  const char* _name;
  std::function<Bytes()> _file;
  ImageImports _result;
  std::vector<std::string> _libraries;
};

const Case cases[] = {
  {"Pe32", [] { return Image{false, Two}.Encode(); }, ImageImports::Read, Two},
  {"Pe32Plus", [] { return Image{true, Two}.Encode(); }, ImageImports::Read, Two},
  {"NoImports", [] { return Image{false, {}}.Encode(); }, ImageImports::Read, {}},
  {"NoImportDirectoryInTheHeader", [] { return Image{true, Two, 1}.Encode(); }, ImageImports::Read, {}},
  {"NotMz",
   [] {
     Bytes file = Image{false, Two}.Encode();
     file[0] = 'Z';
     return file;
   },
   ImageImports::NotAnImage, {}},
  {"NoPeSignature",
   [] {
     Bytes file = Image{false, Two}.Encode();
     file[Image::Pe + 1] = 'X';
     return file;
   },
   ImageImports::NotAnImage, {}},
  {"PeHeaderPastTheEnd",
   [] {
     Bytes file = Image{false, Two}.Encode();
     // So near the 32-bit limit that adding the header size in 32 bits would wrap: 0xfffffff0 + 24
     // gives 8, which a careless bounds check would accept.
     Put32(file, 0x3c, 0xfffffff0);
     return file;
   },
   ImageImports::NotAnImage, {}},
  {"OptionalHeaderOfNoKnownKind",
   [] {
     Bytes file = Image{false, Two}.Encode();
     Put16(file, Image::Optional, 0x107);
     return file;
   },
   ImageImports::NotAnImage, {}},
  {"TooShortForHeaders", [] { return Bytes{'M', 'Z', 0, 0}; }, ImageImports::NotAnImage, {}},
  {"SectionTablePastTheEnd",
   [] {
     Bytes file = Image{false, Two}.Encode();
     // 200 headers of 40 bytes take 8000 bytes, far more than the 1024 of the file.
     Put16(file, Image::Pe + 6, 200);
     return file;
   },
   ImageImports::Broken, {}},
  {"SectionDataPastTheEnd",
   [] {
     Bytes file = Image{false, Two}.Encode();
     file.resize(Image::SectionFile + 0x100);
     return file;
   },
   ImageImports::Broken, {}},
  {"ImportDirectoryInNoSection",
   [] {
     Image image{false, Two};
     Bytes file = image.Encode();
     Put32(file, image.DirectoryAt(1), 0x5000);
     return file;
   },
   ImageImports::Broken, {}},
  // Descriptors up to the section's end, each with a name, and no empty one.
  {"DescriptorsWithoutTheirEnd",
   [] {
     Bytes file = Image{false, {}}.Encode();
     Put32(file, Image{}.DirectoryAt(1), Image::Section);
     memcpy(file.data() + Image::SectionFile + 504, "AB", 3);
     // 25 descriptors fill 500 bytes. The name AB lies at 504, and the 12 bytes left after the
     // descriptors are too few for another one, so no empty one can follow.
     for (size_t at = 0; at + 20 <= 500; at += 20) Put32(file, Image::SectionFile + at + 12, Image::Section + 504);
     return file;
   },
   ImageImports::Broken, {}},
  {"NameInNoSection",
   [] {
     Bytes file = Image{false, Two}.Encode();
     Put32(file, Image::SectionFile + 20 + 12, 0x7000);
     return file;
   },
   ImageImports::Broken, {}},
  {"NameWithoutItsEnd",
   [] {
     Bytes file = Image{false, {"KERNEL32.dll"}}.Encode();
     // The last four bytes of the section, which is also the end of the file; the letters put
     // there leave no room for a closing zero.
     Put32(file, Image::SectionFile + 12, Image::Section + 0x1fc);
     memcpy(file.data() + Image::SectionFile + 0x1fc, "ABCD", 4);
     return file;
   },
   ImageImports::Broken, {}},
  {"EmptyName",
   [] {
     Bytes file = Image{false, {"KERNEL32.dll"}}.Encode();
     // These bytes are still zero, so the name ends where it begins.
     Put32(file, Image::SectionFile + 12, Image::Section + 0x1f8);
     return file;
   },
   ImageImports::Broken, {}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c._name; }

class ReadImageImportsTest : public testing::TestWithParam<Case>
{
};

TEST_P(ReadImageImportsTest, ReadsTheImportDirectory)
{
  const Case& c = GetParam();
  // On the heap, exactly as large as the file: a read past it is caught.
  Bytes file = c._file();
  // Old content that a successful read has to replace, even when the image imports nothing.
  std::vector<std::string> libraries = {"left from before"};
  EXPECT_EQ(ReadImageImports(file.data(), file.size(), libraries), c._result);
  if (c._result == ImageImports::Read)
  {
    EXPECT_EQ(libraries, c._libraries);
  }
}

INSTANTIATE_TEST_SUITE_P(ImageImports, ReadImageImportsTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param._name; });

TEST(IsKnownSystemLibrary, OnlyWhatWindowsTakesFromTheSystemFolder)
{
  for (const char* known : {"KERNEL32.dll", "user32.dll", "ADVAPI32.DLL", "SHELL32.dll", "ole32.dll", "OLEAUT32.dll",
                            "msvcrt.dll", "gdi32", "comdlg32.dll", "shlwapi.dll"})
    EXPECT_TRUE(IsKnownSystemLibrary(known)) << known;
  // At most one .dll ending is ignored and the rest has to match whole: user32.dll.dll and
  // kernel32x.dll fail, while gdi32 above passes without an ending.
  for (const char* other : {"VERSION.dll", "comctl32.dll", "uxtheme.dll", "dwmapi.dll", "winmm.dll", "crypt32.dll",
                            "user32.dll.dll", "kernel32x.dll", "", ".dll", "api-ms-win-core-file-l1-1-0.dll"})
    EXPECT_FALSE(IsKnownSystemLibrary(other)) << other;
}
} // namespace
