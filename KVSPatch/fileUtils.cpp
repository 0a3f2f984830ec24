/*
 * Small helpers for files, folders, disk space and embedded resources. They share no state and
 * report failure through their return value, except MakeFolderChain, which reports nothing.
 */
#include "KVSPatch/fileUtils.hpp"

#include "KVSPatch/payloadApplyRules.hpp"
#include "Setup/Common/winHandles.hpp"

#include <cctype>
#include <cstring>

namespace
{
constexpr size_t ResourceNameBytes = 512;
} // namespace

bool CanOpenForReading(const char* path)
{
  // Sharing is for reading only, so a file that another process holds open for writing counts as
  // not openable.
  UniqueHandle file(
    CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.IsValid();
}

bool IsPlainFile(const char* path)
{
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

const void* FindPayloadResource(DWORD* size, HMODULE module, const char* name)
{
  // A cut name could find another resource.
  size_t length = strlen(name);
  if (length >= ResourceNameBytes) return nullptr;
  char upper[ResourceNameBytes];
  // Runs up to and including length, so the terminator is copied too.
  for (size_t i = 0; i <= length; i++) upper[i] = char(toupper(static_cast<unsigned char>(name[i])));
  HRSRC info = FindResourceA(module, upper, MAKEINTRESOURCEA(10)); // RT_RCDATA
  if (!info) return nullptr;
  HGLOBAL loaded = LoadResource(module, info);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return nullptr;
  *size = SizeofResource(module, info);
  return data;
}

RString LoadPayloadText(const char* name, HMODULE module)
{
  DWORD size = 0;
  const void* data = FindPayloadResource(&size, module, name);
  if (!data || size == 0 || size > DWORD(INT32_MAX - 1)) return RString();
  // The size is passed along because resource data need not end in a zero byte.
  return RString(static_cast<const char*>(data), int(size));
}

void MakeFolderChain(const char* path)
{
  RString prefix(path);
  char* text = prefix.MutableData();
  if (!text) return;
  for (char* p = text; *p; p++)
  {
    if (*p != '\\') continue;
    *p = 0;
    CreateDirectoryA(text, nullptr);
    *p = '\\';
  }
}

bool HasFreeSpace(const char* path, uint64_t size)
{
  char root[4] = {};
  for (int i = 0; i < 3 && path[i]; i++) root[i] = path[i];
  ULARGE_INTEGER available{};
  // A failed query counts as no space here, whereas in HasLessRoomThan it does not count as a
  // shortage.
  if (!GetDiskFreeSpaceExA(root, &available, nullptr, nullptr)) return false;
  return available.QuadPart >= size;
}

bool HasLessRoomThan(const char* path, uint64_t size)
{
  ULARGE_INTEGER available{};
  return size > 0 && GetDiskFreeSpaceExA(FolderOfPath(path), &available, nullptr, nullptr) &&
         available.QuadPart < size;
}
