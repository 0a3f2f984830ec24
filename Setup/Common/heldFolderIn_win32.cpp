#include "Setup/Common/heldFolderIn.hpp"

#include <algorithm>
#include <cwchar>

#include <winternl.h>

namespace
{
using NtCreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                          ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using StatusToErrorCall = ULONG(NTAPI*)(NTSTATUS);


constexpr ULONG OpenReparsePoint = 0x00200000;    // FILE_OPEN_REPARSE_POINT
constexpr ULONG OpenForBackupIntent = 0x00004000; // FILE_OPEN_FOR_BACKUP_INTENT
constexpr ULONG NonDirectoryFile = 0x00000040;    // FILE_NON_DIRECTORY_FILE
constexpr ULONG SynchronousIo = 0x00000020;       // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG OpenExisting = 0x00000001;        // FILE_OPEN

// From ntdll, which every process has loaded from its start: no search.
template <class Call>
Call NtdllCall(const char* name)
{
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll ? reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, name))) : nullptr;
}

// name as the relative object name below folder; false for anything but one
// plain part.
bool RelativeName(HANDLE folder, const wchar_t* name, UNICODE_STRING& text, OBJECT_ATTRIBUTES& object)
{
  if (!folder || !name || !*name || wcschr(name, L'\\') || wcschr(name, L'/') || wcscmp(name, L".") == 0 ||
      wcscmp(name, L"..") == 0)
    return false;
  size_t bytes = wcslen(name) * sizeof(wchar_t);
  if (bytes > 0xFFFE) return false;
  text.Buffer = const_cast<wchar_t*>(name);
  text.Length = USHORT(bytes);
  text.MaximumLength = USHORT(bytes);
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  return true;
}

DWORD ErrorOf(NTSTATUS status)
{
  static const StatusToErrorCall toError = NtdllCall<StatusToErrorCall>("RtlNtStatusToDosError");
  return toError ? DWORD(toError(status)) : ERROR_GEN_FAILURE;
}
} // namespace

UniqueHandle OpenItselfIn(HANDLE folder, const wchar_t* name, DWORD access, DWORD share, bool asFolder)
{
  static const NtCreateFileCall create = NtdllCall<NtCreateFileCall>("NtCreateFile");
  UNICODE_STRING text{};
  OBJECT_ATTRIBUTES object{};
  if (!create || !RelativeName(folder, name, text, object))
  {
    SetLastError(ERROR_INVALID_NAME);
    return UniqueHandle();
  }
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  ULONG options = OpenReparsePoint | SynchronousIo | (asFolder ? OpenForBackupIntent : NonDirectoryFile);
  NTSTATUS status = create(&handle, access | SYNCHRONIZE, &object, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                           OpenExisting, options, nullptr, 0);
  if (status < 0)
  {
    SetLastError(ErrorOf(status));
    return UniqueHandle();
  }
  return UniqueHandle(handle);
}

bool ReadListingIn(HANDLE folder, void* buffer, DWORD size, bool restart)
{
  return GetFileInformationByHandleEx(folder, restart ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo,
                                      buffer, size) != FALSE;
}

namespace
{
std::wstring UpperCase(const wchar_t* name, size_t length)
{
  std::wstring key(name, length);
  CharUpperBuffW(key.data(), DWORD(key.size()));
  return key;
}
} // namespace

bool DiskNames::Read(HANDLE folder)
{
  _names.clear();
  bool whole = ListIn(folder, [this](const wchar_t* found, size_t length, DWORD) {
    _names.emplace_back(UpperCase(found, length), std::wstring(found, length));
  });
  std::sort(_names.begin(), _names.end());
  return whole;
}

const wchar_t* DiskNames::Find(const wchar_t* name) const
{
  std::wstring key = UpperCase(name, wcslen(name));
  auto at = std::lower_bound(_names.begin(), _names.end(), key,
                             [](const std::pair<std::wstring, std::wstring>& entry, const std::wstring& wanted) {
                               return entry.first < wanted;
                             });
  return at != _names.end() && at->first == key ? at->second.c_str() : nullptr;
}
