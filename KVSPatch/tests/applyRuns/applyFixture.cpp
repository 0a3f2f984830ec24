// applyFixture: a copy of a patch program whose payload members were changed
// after the patch builder made (and signed) them, for payloads the builder
// does not make and for damaged patches.
//   applyFixture IN OUT OPERATION... with the operations, done in order:
//     copy PREFIX NAME         the first member beginning with PREFIX also as NAME
//     flip PREFIX              the last byte of each member beginning with PREFIX inverted
//     rename FROM TO SUFFIX    each member beginning with FROM named TO + the rest + SUFFIX
//     drop NAME                member NAME removed
//     add NAME FILE            member NAME added (or replaced) with FILE's bytes
// Names as the builder writes them: upper case; a '/' stands for '\'. A
// PREFIX ending in '$' is a whole name (VERSION.CFG$ leaves VERSION.CFG.SIGN).

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <windows.h>

namespace
{
using Bytes = std::vector<unsigned char>;

const WORD MemberLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);

std::string Name(const char* given)
{
  std::string name = given;
  for (char& c : name) c = c == '/' ? '\\' : char(toupper(static_cast<unsigned char>(c)));
  return name;
}

bool Fail(const std::string& what)
{
  fprintf(stderr, "applyFixture: %s (error %lu)\n", what.c_str(), static_cast<unsigned long>(GetLastError()));
  return false;
}

bool Begins(const std::string& text, const std::string& start)
{
  if (!start.empty() && start.back() == '$') return text == start.substr(0, start.size() - 1);
  return text.compare(0, start.size(), start) == 0;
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

// A resource type or name: a number or a text.
struct ResourceId
{
  explicit ResourceId(LPCSTR given) : number(IS_INTRESOURCE(given)), id(number ? WORD(ULONG_PTR(given)) : 0)
  {
    if (!number) text = given;
  }
  LPCSTR Get() const { return number ? MAKEINTRESOURCEA(id) : text.c_str(); }
  bool number;
  WORD id;
  std::string text;
};

struct Other
{
  ResourceId type;
  ResourceId name;
  WORD language;
  Bytes bytes;
};

// Everything the program carries: the members by name, the rest as it is.
struct Program
{
  std::map<std::string, Bytes> members;
  std::vector<Other> others;
};

struct Reading
{
  Program* program;
  bool failed = false;
};

BOOL CALLBACK ReadLanguage(HMODULE module, LPCSTR type, LPCSTR name, WORD language, LONG_PTR param)
{
  auto& reading = *reinterpret_cast<Reading*>(param);
  HRSRC info = FindResourceExA(module, type, name, language);
  HGLOBAL loaded = info ? LoadResource(module, info) : nullptr;
  const auto* data = static_cast<const unsigned char*>(loaded ? LockResource(loaded) : nullptr);
  if (!data)
  {
    reading.failed = true;
    return FALSE;
  }
  Bytes bytes(data, data + SizeofResource(module, info));
  if (type == RT_RCDATA && !IS_INTRESOURCE(name))
    reading.program->members[name] = std::move(bytes);
  else
    reading.program->others.push_back(Other{ResourceId(type), ResourceId(name), language, std::move(bytes)});
  return TRUE;
}

BOOL CALLBACK ReadName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param)
{
  return EnumResourceLanguagesA(module, type, name, ReadLanguage, param);
}

BOOL CALLBACK ReadType(HMODULE module, LPSTR type, LONG_PTR param)
{
  return EnumResourceNamesA(module, type, ReadName, param);
}

bool ReadProgram(const char* path, Program& program)
{
  HMODULE module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return Fail(std::string(path) + ": cannot load it");
  Reading reading{&program};
  bool read = EnumResourceTypesA(module, ReadType, reinterpret_cast<LONG_PTR>(&reading)) && !reading.failed;
  FreeLibrary(module);
  return read || Fail(std::string(path) + ": cannot read its resources");
}

bool WriteProgram(const char* in, const char* out, Program& program)
{
  if (!CopyFileA(in, out, FALSE)) return Fail(std::string(out) + ": cannot write it");
  SetFileAttributesA(out, FILE_ATTRIBUTE_NORMAL);
  // A copy with none of the resources, which then gets every one again: a
  // resource cannot be removed in place everywhere.
  HANDLE update = BeginUpdateResourceA(out, TRUE);
  if (!update) return Fail(std::string(out) + ": cannot update it");
  bool written = true;
  for (Other& other : program.others)
    written = written && UpdateResourceA(update, other.type.Get(), other.name.Get(), other.language,
                                         other.bytes.data(), DWORD(other.bytes.size()));
  for (auto& [name, bytes] : program.members)
    written = written && UpdateResourceA(update, RT_RCDATA, name.c_str(), MemberLanguage, bytes.data(),
                                         DWORD(bytes.size()));
  if (!written)
  {
    EndUpdateResourceA(update, TRUE);
    return Fail(std::string(out) + ": cannot change its resources");
  }
  if (!EndUpdateResourceA(update, FALSE)) return Fail(std::string(out) + ": cannot write its resources");
  return true;
}

bool Copy(Program& program, const std::string& prefix, const std::string& name)
{
  for (auto& [member, bytes] : program.members)
    if (Begins(member, prefix))
    {
      Bytes copied = bytes;
      program.members[name] = copied;
      return true;
    }
  return Fail("copy " + prefix + ": no such member");
}

bool Flip(Program& program, const std::string& prefix)
{
  int flipped = 0;
  for (auto& [member, bytes] : program.members)
    if (Begins(member, prefix) && !bytes.empty())
    {
      bytes.back() = static_cast<unsigned char>(~bytes.back());
      ++flipped;
    }
  return flipped > 0 || Fail("flip " + prefix + ": no such member");
}

bool Rename(Program& program, const std::string& from, const std::string& to, const std::string& suffix)
{
  std::map<std::string, Bytes> renamed;
  for (auto it = program.members.begin(); it != program.members.end();)
  {
    if (!Begins(it->first, from))
    {
      ++it;
      continue;
    }
    renamed[to + it->first.substr(from.size()) + suffix] = std::move(it->second);
    it = program.members.erase(it);
  }
  if (renamed.empty()) return Fail("rename " + from + ": no such member");
  for (auto& [name, bytes] : renamed) program.members[name] = std::move(bytes);
  return true;
}

bool Drop(Program& program, const std::string& name)
{
  return program.members.erase(name) > 0 || Fail("drop " + name + ": no such member");
}

bool Add(Program& program, const std::string& name, const char* file)
{
  Bytes bytes;
  if (!ReadWholeFile(file, bytes)) return false;
  program.members[name] = std::move(bytes);
  return true;
}
} // namespace

int main(int argc, char** argv)
{
  if (argc < 4)
  {
    fprintf(stderr, "usage: applyFixture IN OUT copy PREFIX NAME | flip PREFIX | rename FROM TO SUFFIX | drop NAME | "
                    "add NAME FILE ...\n");
    return 2;
  }
  const char* in = argv[1];
  const char* out = argv[2];
  Program program;
  if (!ReadProgram(in, program)) return 1;
  for (int i = 3; i < argc;)
  {
    std::string operation = argv[i];
    bool done = false;
    if (operation == "copy" && i + 2 < argc)
    {
      done = Copy(program, Name(argv[i + 1]), Name(argv[i + 2]));
      i += 3;
    }
    else if (operation == "flip" && i + 1 < argc)
    {
      done = Flip(program, Name(argv[i + 1]));
      i += 2;
    }
    else if (operation == "rename" && i + 3 < argc)
    {
      done = Rename(program, Name(argv[i + 1]), Name(argv[i + 2]), Name(argv[i + 3]));
      i += 4;
    }
    else if (operation == "drop" && i + 1 < argc)
    {
      done = Drop(program, Name(argv[i + 1]));
      i += 2;
    }
    else if (operation == "add" && i + 2 < argc)
    {
      done = Add(program, Name(argv[i + 1]), argv[i + 2]);
      i += 3;
    }
    else
    {
      fprintf(stderr, "applyFixture: %s: unknown operation or too few values\n", operation.c_str());
      return 2;
    }
    if (!done) return 1;
  }
  if (!WriteProgram(in, out, program))
  {
    DeleteFileA(out);
    return 1;
  }
  return 0;
}
