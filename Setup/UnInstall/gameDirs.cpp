#include "Setup/UnInstall/gameDirs.hpp"

#include "Es/Framework/appFrame.hpp"
#include "Es/Framework/exitList.hpp"
#include "Setup/Common/folderTree.hpp"
#include "Setup/Common/pathLinks.hpp"
#include "Setup/Common/widePath.hpp"
#include "Setup/Common/winHandles.hpp"
#include "Setup/UnInstall/ansiText.hpp"

#include <shlobj.h>

namespace
{
// Destroyed only by the exit action that InitUserFilesInfo registers.
constinit LoadTimeObject<UserFilesInfo> UserFiles(ReadInstallFolderFromRegistry);
} // namespace

constinit UserFilesInfo& GUserFilesInfo = UserFiles.object;

void InitUserFilesInfo()
{
  JoinExitList<UserFiles>();
}

namespace
{
const char SourceName[] = "gameDirs";

const wchar_t* Wide(const WChar16* text)
{
  return reinterpret_cast<const wchar_t*>(text);
}

// The shell folder with a backslash at its end; empty on failure.
RWString ShellFolder(int csidl)
{
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path))) return RWString();
  path[MAX_PATH - 1] = 0;
  WidePath folder;
  if (!folder.Append(path) || folder.Length() == 0) return RWString();
  if (path[folder.Length() - 1] != L'\\' && !folder.Append(L"\\")) return RWString();
  return RWString(reinterpret_cast<const WChar16*>(folder.CStr()));
}

enum class FolderFound
{
  Missing,
  Present,
  Refused, // a link on the way or the folder itself one, or not to be checked
};

FolderFound FindFolder(const RWString& path)
{
  PathWalk walk = FindLinkOnPath(Wide(path));
  switch (walk._stop)
  {
  case PathWalk::End:
    return GetPathKind(Wide(path)) == EntryKind::Folder ? FolderFound::Present : FolderFound::Missing;
  case PathWalk::Missing:
    return FolderFound::Missing;
  default:
    return FolderFound::Refused;
  }
}

void Take(const RWString& path, UserFolderList& list)
{
  switch (FindFolder(path))
  {
  case FolderFound::Present:
    list.folders.Add(path);
    break;
  case FolderFound::Refused:
    ++list.refused;
    break;
  case FolderFound::Missing:
    break;
  }
}

// The folder with its content, while every folder above it is held: the
// names above cannot be made to lead elsewhere meanwhile.
void DeleteUserFolder(const RWString& path)
{
  WidePath above;
  if (!above.Append(Wide(path))) return;
  int end = above.Length() - 1;
  while (end > 0 && above.CStr()[end] != L'\\') --end;
  if (end <= 0) return;
  above.Cut(end);
  HeldFolderChain chain;
  if (chain.Hold(above.CStr())._stop != PathWalk::End) return;
  DeleteFolderTree(Wide(path), true);
}
} // namespace

RString ReadInstallFolderFromRegistry()
{
  UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Korvane\\Vosk 2", 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY,
                    key.Put()) != ERROR_SUCCESS)
    return RString();
  constexpr DWORD units = 260;
  wchar_t text[units + 1] = {};
  DWORD type = 0;
  DWORD size = units * sizeof(wchar_t);
  // A longer value answers "more data": cut, it would name another folder.
  if (RegQueryValueExW(key.Get(), L"MAIN", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
    return RString();
  if (type != REG_SZ && type != REG_EXPAND_SZ) return RString();
  // The stored text need not be terminated.
  text[size / sizeof(wchar_t)] = 0;
  RString folder;
  if (!WideToAnsiExact(reinterpret_cast<const WChar16*>(text), &folder)) return RString();
  return folder;
}

RWString GetLocalAppDataUserFolder()
{
  const RString& name = GUserFilesInfo.AppDataFolderName();
  if (name.IsEmpty()) return RWString();
  RWString folder = ShellFolder(CSIDL_LOCAL_APPDATA);
  if (!folder.CStr()[0])
  {
    ReportInternalFault(SourceName, 42, "Cannot access Local settings Application data");
    return RWString();
  }
  return UserFolderPath(folder, name);
}

RWString GetMyDocumentsFolder()
{
  RWString folder = ShellFolder(CSIDL_PERSONAL);
  if (!folder.CStr()[0]) ReportInternalFault(SourceName, 26, "Cannot access My Documents");
  return folder;
}

AutoArray<RWString> GetDocumentUserFolders(int* refused)
{
  AutoArray<RWString> folders;
  const AutoArray<RString>& names = GUserFilesInfo.FolderNames();
  if (names.Size() == 0) return folders;
  RWString documents = GetMyDocumentsFolder();
  if (!documents.CStr()[0]) return folders;
  for (int i = 0; i < names.Size(); ++i)
  {
    RWString path = UserFolderPath(documents, names[i]);
    if (path.CStr()[0])
      folders.Add(path);
    else if (refused && !names[i].IsEmpty())
      ++*refused;
  }
  return folders;
}

UserFolderList FindUserFolders()
{
  UserFolderList list;
  RWString appData = GetLocalAppDataUserFolder();
  if (appData.CStr()[0]) Take(appData, list);
  AutoArray<RWString> documents = GetDocumentUserFolders(&list.refused);
  for (int i = 0; i < documents.Size(); ++i) Take(documents[i], list);
  return list;
}

RString ListUserFolders()
{
  return UserFolderListText(FindUserFolders().folders);
}

AutoArray<RWString> DeleteUserFolders(const AutoArray<RWString>& folders)
{
  AutoArray<RWString> stayed;
  for (int i = 0; i < folders.Size(); ++i)
  {
    DeleteUserFolder(folders[i]);
    if (GetPathKind(Wide(folders[i])) != EntryKind::Missing) stayed.Add(folders[i]);
  }
  return stayed;
}

void DeleteUserFolders()
{
  DeleteUserFolders(FindUserFolders().folders);
}
