#include "KVSPatch/payload.hpp"

#include "KVSPatch/fileUtils.hpp"
#include "KVSPatch/gameFolder.hpp"
#include "KVSPatch/patchMessages.hpp"
#include "KVSPatch/payloadNames.hpp"
#include "KVSPatch/payloadSets.hpp"
#include "KVSPatch/payloadView.hpp"
#include "Setup/Common/winHandles.hpp"

#include "Es/Strings/strFunctions.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace
{
constexpr size_t WriteBlock = 1048576;

// The length of a file that opens for reading.
bool ReadableFileSize(const char* path, uint64_t& size)
{
  UniqueHandle file(
    CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER length;
  size = GetFileSizeEx(file.Get(), &length) && length.QuadPart > 0 ? uint64_t(length.QuadPart) : 0;
  return true;
}

// The folder part of path with its separator, "." for a bare name.
RString FolderOf(const char* path)
{
  const char* last = nullptr;
  for (const char* s = path; *s; ++s)
    if (*s == '\\' || *s == '/') last = s;
  return last ? RString(path, int(last - path) + 1) : RString(".");
}
} // namespace

BOOL CALLBACK CollectPayloadName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param)
{
  PatchContext& context = *reinterpret_cast<PatchContext*>(param);
  if (IS_INTRESOURCE(name)) return TRUE;
  const char* prefix = context._prefix;
  if (_strnicmp(name, prefix, strlen(prefix)) == 0)
  {
    context._touched = true;
    context._names.Add(RString(name));
  }
  return TRUE;
}

void CollectPayloadSet(PatchContext& context)
{
  context._names.Clear();
  HMODULE module = context._module ? context._module : GetModuleHandleA(nullptr);
  EnumResourceNamesA(module, RT_RCDATA, CollectPayloadName, reinterpret_cast<LONG_PTR>(&context));
}

void ShowResourceError(const char* text)
{
  DWORD error = GetLastError();
  char system[1024] = "";
  if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                      MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), system, sizeof system, nullptr))
    system[0] = 0;
  RString message = RString(system) + " " + (text ? text : "");
  PatchMessageBox(nullptr, message, "Error", MB_OK | MB_ICONINFORMATION);
}

uint32_t PayloadResourceSize(const char* name, HMODULE module)
{
  DWORD size = 0;
  if (!FindPayloadResource(&size, module, name))
  {
    RString upper(name);
    upper.Upper();
    ShowResourceError(Format("resource: %s", upper.CStr()));
    return 0;
  }
  return size;
}

bool ExtractPayloadResource(const char* name, const char* path, HMODULE module)
{
  DWORD size = 0;
  const void* data = FindPayloadResource(&size, module, name);
  if (!data)
  {
    ShowResourceError(Format("resource: %s", name));
    return false;
  }
  PayloadBytes bytes(module, data, size);
  return WritePayloadFile(path, bytes.Data(), size);
}

bool WritePayloadFile(const char* path, const void* data, size_t size)
{
  if (!path || !*path) return false;
  MakeFolderChain(path);
  // The new bytes go to a file of their own first: the old file stays until
  // they are all written.
  char temporary[MAX_PATH];
  if (!GetTempFileNameA(FolderOf(path), "kvx", 0, temporary)) return false;
  int file = _open(temporary, _O_BINARY | _O_WRONLY | _O_CREAT | _O_TRUNC, _S_IREAD | _S_IWRITE);
  if (file < 0)
  {
    DeleteFileA(temporary);
    return false;
  }
  bool written = true;
  const char* bytes = static_cast<const char*>(data);
  for (size_t done = 0; done < size;)
  {
    size_t block = size - done < WriteBlock ? size - done : WriteBlock;
    int wrote = _write(file, bytes + done, unsigned(block));
    if (wrote != int(block))
    {
      int error = errno;
      char text[1024];
      snprintf(text, sizeof text, "errno = %d (0x%x), %s", error, unsigned(error), path);
      PatchMessageBox(nullptr, text, "Error in write", MB_OK | MB_ICONINFORMATION);
      written = false;
      break;
    }
    done += block;
  }
  if (_close(file) != 0) written = false;
  if (written)
  {
    // A read-only file is replaced as well.
    _chmod(path, _S_IREAD | _S_IWRITE);
    written = MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING) != FALSE;
  }
  if (!written) DeleteFileA(temporary);
  return written;
}

bool CheckPayloadSpace(PatchContext& context, int64_t& total)
{
  const size_t prefixLength = strlen(context._prefix);
  for (int i = 0; i < context._names.Size(); ++i)
  {
    context._touched = true;
    const char* member = context._names[i];
    if (strlen(member) < prefixLength) continue;
    int32_t major = 0;
    int32_t minor = 0;
    const char* relative = nullptr;
    if (!ParseStepMember(member + prefixLength, major, minor, relative)) continue;
    RString target;
    if (!JoinMemberPath(context._rootFolder, relative, target)) continue;
    int suffix = VariantSuffixStart(target);
    if (suffix >= 0) target = RString(target.CStr(), suffix);
    target = RString(target.CStr(), int(GetFileExtension(target.CStr()) - target.CStr()));

    uint32_t resourceSize = PayloadResourceSize(member, context._module);
    uint64_t targetSize = 0;
    bool exists = ReadableFileSize(target, targetSize);
    StepMemberSpace space = CountStepMember(resourceSize, exists, targetSize);
    total += int64_t(space._total);
    if (exists && !HasFreeSpace(target, space._needed)) return false;
  }
  return true;
}

RString VersionOfFirstExecutable(const AutoArray<RString>& executables)
{
  for (int i = 0; i < executables.Size(); ++i)
  {
    RString version = ReadFileVersion(executables[i]);
    if (!version.IsEmpty()) return version;
  }
  return RString();
}
