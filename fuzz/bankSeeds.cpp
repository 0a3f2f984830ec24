// Writes banks as seeds for the bank fuzz target, small ones and two large
// ones (a long directory, entries past 64 KB):
//   bank_seeds <folder>

#include "El/QStream/bankWriter.hpp"
#include "El/QStream/tests/codecTestData.hpp"

#include <cstdio>
#include <string>

namespace
{
// Builds seven small-to-large banks in memory with BankWriter, one for each shape of input the
// reader has to cope with, and saves each under its own name in the given folder. Generated
// contents come from MakeContent with a fixed seed number per entry. The result of each save is
// gathered in one flag, which decides the exit code at the end.
bool Save(const std::string& folder, const char* name, const BankWriter& writer)
{
  return writer.WriteFile((folder + "/" + name).c_str());
}

std::string Text(Content content, size_t size, uint32_t seed)
{
  Bytes bytes = MakeContent(content, size, seed);
  return std::string(bytes.begin(), bytes.end());
}
} // namespace

int main(int argc, char** argv)
{
  if (argc != 2) return 2;
  std::string folder = argv[1];
  bool ok = true;

  // The &= does not short-circuit, so a failed save still lets the later banks be written.
  ok &= Save(folder, "empty", BankWriter());

  BankWriter stored;
  stored.AddStored("a.txt", "first", 5, 100);
  stored.AddStored("Dir/B.TXT", "second", 6, 200);
  // An entry of length zero needs no data, hence the null pointer.
  stored.AddStored("empty", nullptr, 0);
  ok &= Save(folder, "stored", stored);

  BankWriter packed;
  for (int i = 0; i < 4; ++i)
  {
    // Sizes run 40, 340, 640, 940; even i gives zeros, odd i mixed content.
    std::string content = Text(i % 2 ? Content::Mixed : Content::Zeros, size_t(40 + 300 * i), uint32_t(i));
    packed.AddPacked(("p" + std::to_string(i)).c_str(), content.data(), content.size(), uint32_t(i));
  }
  ok &= Save(folder, "packed", packed);

  BankWriter properties;
  properties.AddProperty("prefix", "data\\sound");
  properties.AddProperty("version", "1");
  properties.AddProperty("encryption", "none");
  properties.AddStored("x.wav", "RIFF", 4);
  std::string mixed = Text(Content::Mixed, 700, 9);
  properties.AddPacked("y.cfg", mixed.data(), mixed.size());
  properties.AddCoded("z.bin", 0x456e6372, 4, 0, "code", 4);
  ok &= Save(folder, "properties", properties);

  BankWriter duplicates;
  duplicates.AddStored("same", "one", 3);
  duplicates.AddStored("other", "two", 3);
  // Differs from the first entry only in case, and its length of 5 against 3 tells the two apart.
  duplicates.AddStored("SAME", "three", 5);
  ok &= Save(folder, "duplicates", duplicates);

  BankWriter directory;
  for (int i = 0; i < 200; ++i)
  {
    std::string name = "data\\dir" + std::to_string(i % 17) + "\\file" + std::to_string(i) + ".bin";
    // Sizes cycle through 0 to 22, so i = 0, 23, 46 and so on make empty entries. Both ways of
    // adding meet them: 0 is packed, 23 is stored.
    std::string content = Text(Content::Mixed, size_t(i % 23), uint32_t(i));
    if (i % 3) directory.AddStored(name.c_str(), content.data(), content.size(), uint32_t(i));
    else directory.AddPacked(name.c_str(), content.data(), content.size(), uint32_t(i));
  }
  ok &= Save(folder, "directory", directory);

  BankWriter large;
  // Both sizes exceed 65536, one entry for the packed path and one for the stored path.
  std::string big = Text(Content::Mixed, 70000, 5);
  large.AddPacked("big.cfg", big.data(), big.size());
  std::string noise = Text(Content::Random, 66000, 6);
  large.AddStored("noise.bin", noise.data(), noise.size());
  ok &= Save(folder, "large", large);

  if (!ok) fprintf(stderr, "bank_seeds: could not write the seeds to %s\n", argv[1]);
  return ok ? 0 : 1;
}
