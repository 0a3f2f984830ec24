// patchFixture: a copy of a patch program whose payload was damaged after
// the patch builder signed it, as the tests need it.
//   patchFixture flip IN OUT NAME       the last byte of resource NAME inverted
//   patchFixture drop IN OUT NAME       resource NAME removed
//   patchFixture add IN OUT NAME FILE   resource NAME added with FILE's bytes
// In NAME a '/' stands for '\'; names are upper-cased as the builder writes them.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

namespace
{
using Bytes = std::vector<unsigned char>;

// Language-neutral, as the builder adds every member.
const WORD MemberLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);

std::string ResourceName(const char* given)
{
  std::string name = given;
  for (char& c : name) c = c == '/' ? '\\' : char(toupper(static_cast<unsigned char>(c)));
  return name;
}

bool Fail(const std::string& what)
{
  fprintf(stderr, "patchFixture: %s (error %lu)\n", what.c_str(), static_cast<unsigned long>(GetLastError()));
  return false;
}

bool ReadResource(const char* program, const std::string& name, Bytes& bytes)
{
  HMODULE module = LoadLibraryExA(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return Fail(std::string(program) + ": cannot load it");
  HRSRC info = FindResourceA(module, name.c_str(), RT_RCDATA);
  HGLOBAL loaded = info ? LoadResource(module, info) : nullptr;
  const auto* data = static_cast<const unsigned char*>(loaded ? LockResource(loaded) : nullptr);
  if (data) bytes.assign(data, data + SizeofResource(module, info));
  FreeLibrary(module);
  return data ? true : Fail(name + ": no such resource");
}

bool ReadWholeFile(const char* path, Bytes& bytes)
{
  FILE* file = fopen(path, "rb");
  if (!file) return Fail(std::string(path) + ": cannot read it");
  unsigned char block[4096];
  for (size_t n; (n = fread(block, 1, sizeof block, file)) > 0;) bytes.insert(bytes.end(), block, block + n);
  fclose(file);
  return true;
}

// Every resource of a program, given to an update of another.
struct CopyAll
{
  HMODULE from;
  HANDLE update;
  const char* skipName; // an RCDATA name left out
  bool failed = false;
};

BOOL CALLBACK CopyLanguage(HMODULE module, LPCSTR type, LPCSTR name, WORD language, LONG_PTR param)
{
  auto& copy = *reinterpret_cast<CopyAll*>(param);
  if (type == RT_RCDATA && !IS_INTRESOURCE(name) && strcmp(name, copy.skipName) == 0) return TRUE;
  HRSRC info = FindResourceExA(module, type, name, language);
  HGLOBAL loaded = info ? LoadResource(module, info) : nullptr;
  void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data || !UpdateResourceA(copy.update, type, name, language, data, SizeofResource(module, info)))
    copy.failed = true;
  return !copy.failed;
}

BOOL CALLBACK CopyName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param)
{
  return EnumResourceLanguagesA(module, type, name, CopyLanguage, param);
}

BOOL CALLBACK CopyType(HMODULE module, LPSTR type, LONG_PTR param)
{
  return EnumResourceNamesA(module, type, CopyName, param);
}

// The copy out gets resource name with data, or (null data) loses it.
bool UpdateCopy(const char* in, const char* out, const std::string& name, const Bytes* data)
{
  if (!CopyFileA(in, out, FALSE)) return Fail(std::string(out) + ": cannot write it");
  SetFileAttributesA(out, FILE_ATTRIBUTE_NORMAL);
  // A resource cannot be deleted in place everywhere: the copy starts with
  // none and gets every other one again.
  HANDLE update = BeginUpdateResourceA(out, data == nullptr);
  if (!update) return Fail(std::string(out) + ": cannot update it");
  bool changed = false;
  if (data)
    changed = UpdateResourceA(update, RT_RCDATA, name.c_str(), MemberLanguage,
                              const_cast<unsigned char*>(data->data()), DWORD(data->size()));
  else if (HMODULE from = LoadLibraryExA(in, nullptr, LOAD_LIBRARY_AS_DATAFILE))
  {
    CopyAll copy{from, update, name.c_str()};
    changed = EnumResourceTypesA(from, CopyType, reinterpret_cast<LONG_PTR>(&copy)) && !copy.failed;
    FreeLibrary(from);
  }
  if (!changed)
  {
    EndUpdateResourceA(update, TRUE);
    return Fail(name + ": cannot change it");
  }
  if (!EndUpdateResourceA(update, FALSE)) return Fail(std::string(out) + ": cannot write its resources");
  return true;
}
} // namespace

int main(int argc, char** argv)
{
  if (argc < 5)
  {
    fprintf(stderr, "usage: patchFixture flip|drop|add IN OUT NAME [FILE]\n");
    return 2;
  }
  std::string command = argv[1];
  const char* in = argv[2];
  const char* out = argv[3];
  std::string name = ResourceName(argv[4]);
  Bytes bytes;
  bool done = false;
  if (command == "flip")
  {
    if (ReadResource(in, name, bytes))
    {
      if (bytes.empty())
        Fail(name + ": empty");
      else
      {
        bytes.back() = static_cast<unsigned char>(~bytes.back());
        done = UpdateCopy(in, out, name, &bytes);
      }
    }
  }
  else if (command == "drop")
    done = UpdateCopy(in, out, name, nullptr);
  else if (command == "add" && argc == 6)
    done = ReadWholeFile(argv[5], bytes) && UpdateCopy(in, out, name, &bytes);
  else
  {
    fprintf(stderr, "patchFixture: unknown command %s\n", command.c_str());
    return 2;
  }
  if (!done) DeleteFileA(out);
  return done ? 0 : 1;
}
