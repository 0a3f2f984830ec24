#include "Setup/UnInstall/gameDirs.hpp"

#include "Es/Framework/appFrame.hpp"
#include "Es/Framework/exitList.hpp"
#include "Setup/Common/folderTree.hpp"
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

// The shell folder with a backslash at its end; empty on failure.
RString ShellFolder(int csidl)
{
  char path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path))) return RString();
  path[MAX_PATH - 1] = 0;
  RString folder(path);
  if (folder.IsEmpty()) return folder;
  int length = folder.GetLength();
  return folder[length - 1] == '\\' ? folder : folder + "\\";
}

bool FolderExists(const char* path)
{
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The user folders that exist, Local Application Data first.
AutoArray<RString> ExistingUserFolders()
{
  AutoArray<RString> folders;
  RString appData = GetLocalAppDataUserFolder();
  if (!appData.IsEmpty() && FolderExists(appData)) folders.Add(appData);
  AutoArray<RString> documents = GetDocumentUserFolders();
  for (int i = 0; i < documents.Size(); ++i)
    if (FolderExists(documents[i])) folders.Add(documents[i]);
  return folders;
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

bool GetLocalAppDataFolder(RString& path)
{
  path = RString();
  const RString& name = GUserFilesInfo.AppDataFolderName();
  if (name.IsEmpty()) return false;
  RString folder = ShellFolder(CSIDL_LOCAL_APPDATA);
  if (folder.IsEmpty())
  {
    ReportInternalFault(SourceName, 42, "Cannot access Local settings Application data");
    return false;
  }
  path = UserFolderPath(folder, name);
  return !path.IsEmpty();
}

RString GetLocalAppDataUserFolder()
{
  RString path;
  GetLocalAppDataFolder(path);
  return path;
}

RString GetMyDocumentsFolder()
{
  RString folder = ShellFolder(CSIDL_PERSONAL);
  if (folder.IsEmpty()) ReportInternalFault(SourceName, 26, "Cannot access My Documents");
  return folder;
}

AutoArray<RString> GetDocumentUserFolders()
{
  AutoArray<RString> folders;
  const AutoArray<RString>& names = GUserFilesInfo.FolderNames();
  if (names.Size() == 0) return folders;
  RString documents = GetMyDocumentsFolder();
  if (documents.IsEmpty()) return folders;
  for (int i = 0; i < names.Size(); ++i)
  {
    RString path = UserFolderPath(documents, names[i]);
    if (!path.IsEmpty()) folders.Add(path);
  }
  return folders;
}

RString ListUserFolders()
{
  return UserFolderListText(ExistingUserFolders());
}

void DeleteUserFolders()
{
  AutoArray<RString> folders = ExistingUserFolders();
  for (int i = 0; i < folders.Size(); ++i) DeleteFolderTree(folders[i], true);
}
