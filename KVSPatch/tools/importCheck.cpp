// Host tool of the Windows builds: checks that each program named on the
// command line (a path on the build machine) imports at load only known
// system libraries (imageImports.hpp). The programs run with an
// administrator's rights from folders an ordinary user may write to, where
// Windows would look first for any other library they import.
//   importCheck program.exe...
// Exit code 0 when every program passes, 1 otherwise; what fails is said on
// standard error.

#include "KVSPatch/imageImports.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
bool Check(const char* path)
{
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof())
  {
    fprintf(stderr, "%s: cannot be read\n", path);
    return false;
  }
  std::vector<std::string> libraries;
  switch (ReadImageImports(file.data(), file.size(), libraries))
  {
  case ImageImports::Read: break;
  case ImageImports::NotAnImage: fprintf(stderr, "%s: not a PE image\n", path); return false;
  case ImageImports::Broken: fprintf(stderr, "%s: its import table cannot be read\n", path); return false;
  }
  bool passed = true;
  std::string list;
  for (const std::string& library : libraries)
  {
    list += (list.empty() ? "" : ", ") + library;
    if (IsKnownSystemLibrary(library)) continue;
    fprintf(stderr, "%s: imports %s, which Windows looks for beside the program first\n", path, library.c_str());
    passed = false;
  }
  if (passed) printf("%s imports only known system libraries: %s\n", path, list.c_str());
  return passed;
}
} // namespace

int main(int argc, char** argv)
{
  if (argc < 2)
  {
    fprintf(stderr, "usage: importCheck program.exe...\n");
    return 1;
  }
  bool passed = true;
  for (int i = 1; i < argc; ++i) passed = Check(argv[i]) && passed;
  return passed ? 0 : 1;
}
