/*
 * Finds the running program's path, opens the file there and hands out the handle only if that
 * file is the one behind the process's image. The open comes before the comparison, so the file
 * compared is the very file that stays held. A failure gives an empty handle, with the reason left
 * as the last error.
 */
#include "Setup/Common/programFile.hpp"

#include <winternl.h>

namespace
{
using SameMappedFilesCall = NTSTATUS(NTAPI*)(PVOID, PVOID);

// A path CreateFileW takes at any length: a long one with the "\\?\" form.
bool OpenablePath(const WidePath& path, WidePath& openable)
{
  openable.Cut(0);
  const wchar_t* s = path.CStr();
  if (path.Length() < MAX_PATH || wcsncmp(s, L"\\\\?\\", 4) == 0) return openable.Append(s);
  // The two leading separators give way to the prefix: "\\server\share\x" becomes
  // "\\?\UNC\server\share\x".
  if (s[0] == L'\\' && s[1] == L'\\') return openable.Append(L"\\\\?\\UNC\\") && openable.Append(s + 2);
  return openable.Append(L"\\\\?\\") && openable.Append(s);
}

// Whether file holds the bytes the running image was mapped from.
bool IsRunningImageFile(HANDLE file)
{
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto same = ntdll ? reinterpret_cast<SameMappedFilesCall>(
                        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtAreMappedFilesTheSame")))
                    : nullptr;
  if (!same) return false;
  UniqueHandle mapping(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) return false;
  // One byte is enough: the call compares the files behind two addresses, not their contents.
  UniqueView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 1));
  return view && same(GetModuleHandleW(nullptr), const_cast<void*>(view.Get())) >= 0;
}
} // namespace

bool ReadProgramPath(WidePath& path)
{
  path.Cut(0);
  AutoArray<wchar_t> buffer;
  for (int size = MAX_PATH; size <= 32768; size *= 2)
  {
    buffer.Resize(size);
    if (buffer.Size() != size) return false;
    DWORD length = GetModuleFileNameW(nullptr, buffer.Data(), DWORD(size));
    if (length == 0) return false;
    // A path that was cut off returns the full buffer size, so only a smaller length is a whole
    // path; otherwise the buffer doubles, 260 to 520 and on.
    if (length < DWORD(size)) return path.Append(buffer.Data(), int(length));
  }
  return false;
}

UniqueHandle HoldRunningProgramFile()
{
  WidePath path;
  WidePath openable;
  if (!ReadProgramPath(path) || !OpenablePath(path, openable))
  {
    SetLastError(ERROR_INVALID_NAME);
    return UniqueHandle();
  }
  UniqueHandle held(CreateFileW(openable.CStr(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!held) return held;
  if (!IsRunningImageFile(held.Get()))
  {
    // Closed first, since closing may change the last error set next.
    held.Reset();
    SetLastError(ERROR_FILE_INVALID);
  }
  return held;
}
