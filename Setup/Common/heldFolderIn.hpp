#pragma once
// Windows builds only. Names directly inside a folder that is held open
// (HoldFolder, HeldFolderChain in pathLinks.hpp), reached through the
// folder's handle: no name above it is read again, so a look-up costs one
// step however deep the folder lies.

#include "Setup/Common/pathLinks.hpp"
#include "Setup/Common/winHandles.hpp"

#include <string>
#include <utility>
#include <vector>

#include <windows.h>

// The existing name (one plain part) inside folder opened itself, as
// OpenItself opens a full path: a link is opened, not its target (on
// Windows; Wine opens a host link's target, which the handle's final path
// then shows). asFolder as FILE_FLAG_BACKUP_SEMANTICS does; without it a
// folder is not opened. Invalid on failure, GetLastError telling why.
UniqueHandle OpenItselfIn(HANDLE folder, const wchar_t* name, DWORD access, DWORD share, bool asFolder);

// For ListIn: each entry of a listing read through folder into buffer, which
// is 8-byte aligned; restart for the first read. False at the end (error
// ERROR_NO_MORE_FILES) or on failure.
bool ReadListingIn(HANDLE folder, void* buffer, DWORD size, bool restart);

// Calls take(name, length, attributes) for each name folder (opened with
// FILE_LIST_DIRECTORY, synchronous) holds, "." and ".." left out, from the
// start of the folder whatever was listed through the handle before. False
// when the listing could not be read to its end.
template <class Take>
bool ListIn(HANDLE folder, Take&& take)
{
  alignas(8) unsigned char buffer[16384];
  for (bool restart = true;; restart = false)
  {
    if (!ReadListingIn(folder, buffer, sizeof buffer, restart)) return GetLastError() == ERROR_NO_MORE_FILES;
    const unsigned char* at = buffer;
    for (;;)
    {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      size_t length = entry->FileNameLength / sizeof(wchar_t);
      const wchar_t* name = entry->FileName;
      bool dots = (length == 1 && name[0] == L'.') || (length == 2 && name[0] == L'.' && name[1] == L'.');
      if (!dots) take(name, length, entry->FileAttributes);
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
}

// The names a held folder holds as the disk spells them, read once through
// its handle and looked up regardless of case: a look-up in the disk's
// spelling is one step under Wine, where any other spelling lists the
// folder again. Only a spelling: what it finds is checked as anything else.
class DiskNames
{
public:
  // The names of folder (held with listing access) afresh; false when they
  // could not all be read (those read stay).
  bool Read(HANDLE folder);
  void Clear() { _names.clear(); }
  // name as the disk spells it; null when the folder held no such name.
  const wchar_t* Find(const wchar_t* name) const;

private:
  std::vector<std::pair<std::wstring, std::wstring>> _names; // upper case, as on disk; sorted
};
