#include "KVSPatch/folderChain.hpp"

#include "KVSPatch/folderChainRules.hpp"
#include "KVSPatch/writeGuard.hpp"

#include <windows.h>

bool MakePathLogged(const char* path, bool isFile, UninstallEntryList& entries)
{
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path, MAX_PATH, full, nullptr);
  // A cut path would name other folders.
  if (length == 0 || length >= MAX_PATH) return false;

  // Below the game folder its folders are made and held first: a link among
  // them ends the chain before anything is made, entered or logged through it.
  WriteScope held;
  if (IsInGuardedGameFolder(full) && !held.HoldFolders(isFile ? CutAtLastSeparator(full) : RString(full)))
    return false;

  AutoArray<RString> folders = FoldersOnPath(full, isFile);
  for (int i = 0; i < folders.Size(); i++)
  {
    if (!SetCurrentDirectoryA(folders[i]) && !CreateDirectoryA(folders[i], nullptr) &&
        GetLastError() == ERROR_PATH_NOT_FOUND)
      return false;
    entries.Add(UninstallEntry{RString("D:") + folders[i], UninstallEntryKind::Plain});
  }
  return true;
}
