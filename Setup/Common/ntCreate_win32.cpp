/*
 * Turns a path or a single name into the form the NT layer takes and opens or creates it with
 * NtCreateFile. The entry points are looked up in ntdll at the first call and kept for later ones.
 * A failure comes back as an empty handle with a Win32 error set, so callers can treat it like a
 * failed CreateFileW.
 */
#include "Setup/Common/ntCreate_win32.hpp"

#include <cwchar>

namespace
{
using NtCreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                          ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using StatusToErrorCall = ULONG(NTAPI*)(NTSTATUS);

// From ntdll, which every process has loaded from its start: no search.
template <class Call>
Call NtdllCall(const char* name)
{
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll ? reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, name))) : nullptr;
}
} // namespace

bool NtName(const wchar_t* path, bool relative, WidePath& name)
{
  name.Cut(0);
  if (!path || !*path) return false;
  if (relative)
  {
    if (wcschr(path, L'\\') || wcschr(path, L'/') || wcscmp(path, L".") == 0 || wcscmp(path, L"..") == 0) return false;
    return name.Append(path);
  }
  // With no buffer the answer counts the ending null, with one it does not: C:\a gives 5, then 4.
  // So a second answer that is not below the first means the path no longer fitted.
  DWORD length = GetFullPathNameW(path, 0, nullptr, nullptr);
  if (length == 0) return false;
  AutoArray<wchar_t> full;
  full.Resize(int(length));
  if (full.Size() != int(length)) return false;
  DWORD written = GetFullPathNameW(path, length, full.Data(), nullptr);
  if (written == 0 || written >= length) return false;
  const wchar_t* s = full.Data();
  if (wcsncmp(s, L"\\\\?\\", 4) == 0 || wcsncmp(s, L"\\\\.\\", 4) == 0) return name.Append(L"\\??\\") && name.Append(s + 4);
  if (s[0] == L'\\' && s[1] == L'\\') return name.Append(L"\\??\\UNC\\") && name.Append(s + 2);
  return name.Append(L"\\??\\") && name.Append(s);
}

UniqueHandle NtCreate(HANDLE root, const WidePath& name, ACCESS_MASK access, ULONG attributes, ULONG share,
                      ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR security)
{
  static const NtCreateFileCall create = NtdllCall<NtCreateFileCall>("NtCreateFile");
  static const StatusToErrorCall toError = NtdllCall<StatusToErrorCall>("RtlNtStatusToDosError");
  if (!create || !toError)
  {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return UniqueHandle();
  }
  UNICODE_STRING text{};
  text.Buffer = const_cast<wchar_t*>(name.CStr());
  text.Length = USHORT(name.Length() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  // UNICODE_STRING counts bytes in 16 bits, so 32767 units (65534 bytes) are the most it can
  // describe; a longer name would be cut short by the cast above.
  if (size_t(name.Length()) * sizeof(wchar_t) > 0xFFFE)
  {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return UniqueHandle();
  }
  OBJECT_ATTRIBUTES object{};
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, root, security);
  IO_STATUS_BLOCK status{};
  HANDLE handle = nullptr;
  // Synchronous I/O requires SYNCHRONIZE access, so both are added whatever the caller asked for.
  // ListIn depends on such a handle.
  NTSTATUS result = create(&handle, access | SYNCHRONIZE, &object, &status, nullptr, attributes, share, disposition,
                           options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (result < 0)
  {
    SetLastError(toError(result));
    return UniqueHandle();
  }
  return UniqueHandle(handle);
}
