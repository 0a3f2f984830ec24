/*
 * Opens and lists entries through a folder's handle instead of a full path. A listing becomes
 * pairs of an upper-case key and the spelling on disk, sorted once and then searched by halves.
 * The names must be read before a look-up can find anything.
 */
#include "Setup/Common/heldFolderIn.hpp"

#include "Setup/Common/ntCreate_win32.hpp"

#include <algorithm>
#include <cwchar>

UniqueHandle OpenItselfIn(HANDLE folder, const wchar_t* name, DWORD access, DWORD share, bool asFolder)
{
  WidePath relative;
  if (!folder || !NtName(name, true, relative))
  {
    SetLastError(ERROR_INVALID_NAME);
    return UniqueHandle();
  }
  ULONG options = FILE_OPEN_REPARSE_POINT | (asFolder ? FILE_OPEN_FOR_BACKUP_INTENT : FILE_NON_DIRECTORY_FILE);
  return NtCreate(folder, relative, access, FILE_ATTRIBUTE_NORMAL, share, FILE_OPEN, options, nullptr);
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
  // Find's binary search needs this order even when the listing broke off, so the names read so
  // far are sorted too.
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
  // lower_bound gives the first key not below the wanted one, so equality is still to be checked:
  // with only DATA held, CORE lands on DATA and yields null. The pointer lasts until the next Read
  // or Clear.
  return at != _names.end() && at->first == key ? at->second.c_str() : nullptr;
}
