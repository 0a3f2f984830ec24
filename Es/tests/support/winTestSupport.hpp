#pragma once
// Windows test helpers: where the test program lies, paths of the build
// machine, folder links made from the host side under Wine, and test folders
// made removable again.

#ifndef _WIN32
#error Windows tests only
#endif

#include <algorithm>
#include <string>

#include <windows.h>

// The folder of the running test program (the programs it starts lie beside it).
inline std::string ProgramFolder()
{
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length < MAX_PATH ? length : 0);
  return folder.substr(0, folder.find_last_of("\\/"));
}

inline bool IsWine()
{
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

using UnixName = char*(CDECL*)(const WCHAR*);

// Wine's own function, null elsewhere.
inline UnixName UnixFileName()
{
  FARPROC function = GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
  return reinterpret_cast<UnixName>(reinterpret_cast<void*>(function));
}

// The host's name of a Windows path, under Wine only.
inline std::string HostPath(const std::string& windowsPath)
{
  int length = MultiByteToWideChar(CP_ACP, 0, windowsPath.data(), static_cast<int>(windowsPath.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, windowsPath.data(), static_cast<int>(windowsPath.size()), wide.data(), length);
  char* name = UnixFileName()(wide.c_str());
  std::string result = name ? name : "";
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// A path of the build machine (a CMake path such as KV_PATCHER_EXE) as the
// Windows programs under Wine see it: the host's root is drive Z:.
inline std::string BuildMachinePath(const char* path)
{
  // Appended rather than added: gcc 12 warns falsely about "Z:" + a long literal.
  std::string windows = "Z:";
  windows += path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

// Wine starts host programs too, but gives no process handle to wait for
// (a caller waits for what the command makes) and leaves in the thread handle
// whatever lay on the stack, which may be one of the caller's own handles.
inline bool RunHost(std::string command)
{
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  if (!process.hProcess) return true;
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// A folder link at path to target. Wine 8 makes no reparse points of its own
// (CreateSymbolicLinkA answers success and writes nothing), but it lists a
// host symbolic link to a folder as one, so ln makes it there. False when no
// link could be made.
inline bool MakeFolderLink(const std::string& path, const std::string& target)
{
  if (UnixFileName())
  {
    if (!RunHost("Z:\\bin\\ln -s \"" + HostPath(target) + "\" \"" + HostPath(path) + "\"")) return false;
  }
  else if (!CreateSymbolicLinkA(path.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY))
  {
    return false;
  }
  // A host program's process may end before the program itself.
  DWORD attributes = GetFileAttributesA(path.c_str());
  for (int i = 0; i < 100 && attributes == INVALID_FILE_ATTRIBUTES; i++)
  {
    Sleep(50);
    attributes = GetFileAttributesA(path.c_str());
  }
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Under Wine a link can only go from the host side.
inline void RemoveHostLink(const std::string& path)
{
  RunHost("Z:\\bin\\rm -f \"" + HostPath(path) + "\"");
  for (int i = 0; i < 100 && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; i++) Sleep(50);
}

inline void RemoveFolderLink(const std::string& path)
{
  if (UnixFileName())
    RemoveHostLink(path);
  else
    RemoveDirectoryA(path.c_str());
}

// A link to a file at path to target (an existing file), made as
// MakeFolderLink makes one. Under Wine it shows nothing of a link, by its
// name or on a handle, but a handle opened on it is on target; on Windows
// making it takes the right to make symbolic links. False when no link could
// be made.
inline bool MakeFileLink(const std::string& path, const std::string& target)
{
  if (UnixFileName())
  {
    if (!RunHost("Z:\\bin\\ln -s \"" + HostPath(target) + "\" \"" + HostPath(path) + "\"")) return false;
    for (int i = 0; i < 100 && GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES; i++) Sleep(50);
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  return CreateSymbolicLinkA(path.c_str(), target.c_str(), 0) != FALSE;
}

// Another name at path (nothing may be there) for the file target, as an
// ordinary user can make one: under Wine from the host side (ln), on Windows
// with CreateHardLinkA. Unlike a symbolic link it shows nowhere but in the
// file's count of names, and deleting either name leaves the other. False
// when none could be made.
inline bool MakeHardLink(const std::string& path, const std::string& target)
{
  if (UnixFileName())
  {
    if (!RunHost("Z:\\bin\\ln \"" + HostPath(target) + "\" \"" + HostPath(path) + "\"")) return false;
    for (int i = 0; i < 100 && GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES; i++) Sleep(50);
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  return CreateHardLinkA(path.c_str(), target.c_str(), nullptr) != FALSE;
}

// The link itself, never its target (which Wine's DeleteFileA would delete).
inline void RemoveFileLink(const std::string& path)
{
  if (UnixFileName())
    RemoveHostLink(path);
  else
    DeleteFileA(path.c_str());
}

// Lets a test folder go in the end whatever a test left read-only.
inline void ClearReadOnly(const std::string& folder)
{
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do
  {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    std::string path = folder + "\\" + name;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      ClearReadOnly(path);
  } while (FindNextFileA(find, &found));
  FindClose(find);
}
