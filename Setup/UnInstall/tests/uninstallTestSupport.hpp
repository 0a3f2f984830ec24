#pragma once
// Helpers of the uninstaller's Windows tests: files, registry keys and
// folder links made for a test and looked at afterwards, and the snapshot of
// a tree that says whether anything in it changed.

#include "Es/tests/support/winTestSupport.hpp"
#include "Setup/Common/winHandles.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include <windows.h>

inline std::wstring Widen(const std::string& text, UINT codePage = CP_UTF8)
{
  int n = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  if (n > 0) MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), wide.data(), n);
  return wide;
}

inline std::string Narrow(const std::wstring& text, UINT codePage = CP_UTF8)
{
  int n = WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(size_t(n), '\0');
  if (n > 0) WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), narrow.data(), n, nullptr, nullptr);
  return narrow;
}

inline std::string UniqueName(const char* prefix)
{
  std::random_device rd;
  return std::string(prefix) + std::to_string(rd()) + std::to_string(rd());
}

inline bool Exists(const std::string& path)
{
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline void MakeFile(const std::string& path, const std::string& data = "data")
{
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  WriteFile(file, data.data(), DWORD(data.size()), &written, nullptr);
  CloseHandle(file);
}

inline void MakeFolder(const std::string& path)
{
  ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) << path;
}

inline std::string ReadWholeFile(const std::string& path)
{
  std::string text;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
  CloseHandle(file);
  return text;
}

// Every name below folder (files and folders, links not entered), as paths
// relative to it, with a mark for folders.
inline void Snapshot(const std::string& folder, const std::string& prefix, std::set<std::string>& names)
{
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do
  {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    names.insert(prefix + name + (isFolder ? "\\" : ""));
    if (isFolder && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      Snapshot(folder + "\\" + name, prefix + name + "\\", names);
  } while (FindNextFileA(find, &found));
  FindClose(find);
}

inline std::set<std::string> Snapshot(const std::string& folder)
{
  std::set<std::string> names;
  Snapshot(folder, "", names);
  return names;
}

// --- Drives and devices of the prefix, under Wine only ------------------------

// Wine finds drives and devices (c:, com1, aux) as links in the prefix's
// dosdevices folder, and follows them into the host's files.
inline std::string HostDeviceFolder()
{
  if (!UnixFileName()) return std::string();
  std::string drive = HostPath("C:\\"); // ".../dosdevices/c:/"
  size_t end = drive.find_last_of('/', drive.size() >= 2 ? drive.size() - 2 : 0);
  return end == std::string::npos ? std::string() : drive.substr(0, end);
}

// A host path as Windows programs under Wine see it (drive Z: is the root).
inline std::string HostToWindows(const std::string& host)
{
  std::string path = "Z:" + host;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Waits until the path exists (present) or is gone; a host program's
// process may end before its work is seen.
inline bool WaitForPath(const std::string& path, bool present)
{
  for (int i = 0; i < 100; i++)
  {
    if ((GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) == present) return true;
    Sleep(50);
  }
  return false;
}

// Wine's names of devices are in lower case.
inline std::string DeviceLink(const std::string& folder, std::string name)
{
  for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
  return folder + "/" + name;
}

// The device name of the prefix (such as "com1" or "aux", which lead to
// target, a file, as "\\\\.\\com1"; or a share such as "unc/host/share",
// which leads to target, a folder, as "\\\\host\\share"), what it led to
// before put aside. False when it could not be made (not under Wine). One
// test at a time.
inline bool MapDevice(const std::string& name, const std::string& target)
{
  std::string folder = HostDeviceFolder();
  if (folder.empty()) return false;
  std::string link = DeviceLink(folder, name);
  // The link is in place once the mark is (a device itself is not looked at:
  // reading a serial port waits).
  std::string mark = target + ".kv-mapped";
  DeleteFileA(mark.c_str());
  if (!RunHost("Z:\\bin\\sh -c \"{ [ ! -L '" + link + "' ] || mv -T '" + link + "' '" + link + ".kv-saved'; } && ln -s '" +
               HostPath(target) + "' '" + link + "' && touch '" + HostPath(mark) + "'\""))
    return false;
  bool mapped = WaitForPath(mark, true);
  DeleteFileA(mark.c_str());
  return mapped;
}

// The device name as it was before MapDevice.
inline void UnmapDevice(const std::string& name)
{
  std::string folder = HostDeviceFolder();
  if (folder.empty()) return;
  std::string link = DeviceLink(folder, name);
  RunHost("Z:\\bin\\sh -c \"rm -f '" + link + "' && { [ ! -L '" + link + ".kv-saved' ] || mv -T '" + link +
          ".kv-saved' '" + link + "'; }\"");
}

// A drive of its own whose root is the folder target (empty when this is
// called, and again when it returns): its letter, or 0 when none could be
// made. Tests that run at once start from other letters, a link is made
// only where none is (plain ln -s would put it inside another test's drive),
// and a mark of this call's own in target shows that the drive is this one.
inline char MapFreeDrive(const std::string& target)
{
  std::string folder = HostDeviceFolder();
  if (folder.empty()) return 0;
  std::string mark = UniqueName("kv-drive-mark");
  MakeFile(target + "\\" + mark);
  constexpr int letters = 'Y' - 'E' + 1;
  int first = int(GetCurrentProcessId() % letters);
  char mapped = 0;
  for (int i = 0; i < letters && !mapped; ++i)
  {
    char letter = char('E' + (first + i) % letters);
    if (GetLogicalDrives() & (1u << (letter - 'A'))) continue;
    std::string drive = std::string(1, letter) + ":";
    if (RunHost("Z:\\bin\\ln -sT \"" + HostPath(target) + "\" \"" + DeviceLink(folder, drive) + "\"") &&
        WaitForPath(drive + "\\" + mark, true))
      mapped = letter;
  }
  DeleteFileA((target + "\\" + mark).c_str());
  return mapped;
}

inline void UnmapDrive(char letter)
{
  std::string folder = HostDeviceFolder();
  if (folder.empty() || !letter) return;
  RunHost("Z:\\bin\\sh -c \"rm -f '" + DeviceLink(folder, std::string(1, letter) + ":") + "'\"");
  WaitForPath(std::string(1, letter) + ":\\", false);
}

// --- Registry, in the 32-bit view as the program sees it ---------------------

inline bool CreateKey(HKEY root, const std::string& path)
{
  UniqueRegKey key;
  return RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, key.Put(),
                         nullptr) == ERROR_SUCCESS;
}

inline bool SetValue(HKEY root, const std::string& path, const std::string& name, DWORD type, const void* data,
                     DWORD size)
{
  UniqueRegKey key;
  if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, key.Put(),
                      nullptr) != ERROR_SUCCESS)
    return false;
  return RegSetValueExA(key.Get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

inline bool SetText(HKEY root, const std::string& path, const std::string& name, const std::string& text)
{
  return SetValue(root, path, name, REG_SZ, text.c_str(), DWORD(text.size() + 1));
}

inline bool KeyExists(HKEY root, const std::string& path)
{
  UniqueRegKey key;
  return RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, key.Put()) == ERROR_SUCCESS;
}

inline bool ValueExists(HKEY root, const std::string& path, const std::string& name)
{
  UniqueRegKey key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, key.Put()) != ERROR_SUCCESS) return false;
  return RegQueryValueExA(key.Get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Every key and value below root\path, as "key\" and "key:value" texts.
inline void RegistrySnapshot(HKEY root, const std::string& path, std::set<std::string>& names)
{
  UniqueRegKey key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, key.Put()) != ERROR_SUCCESS) return;
  names.insert(path + "\\");
  char name[512];
  for (DWORD i = 0;; ++i)
  {
    DWORD size = sizeof name;
    if (RegEnumValueA(key.Get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.insert(path + ":" + name);
  }
  for (DWORD i = 0;; ++i)
  {
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key.Get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    RegistrySnapshot(root, path + "\\" + name, names);
  }
}

inline std::set<std::string> RegistrySnapshot(HKEY root, const std::string& path)
{
  std::set<std::string> names;
  RegistrySnapshot(root, path, names);
  return names;
}

inline void DeleteKeyTree(HKEY root, const std::string& path)
{
  RegDeleteTreeA(root, path.c_str());
  // The 32-bit view, where the tests write.
  UniqueRegKey key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, key.Put()) == ERROR_SUCCESS)
  {
    RegDeleteTreeA(key.Get(), nullptr);
    key.Reset();
    RegDeleteKeyExA(root, path.c_str(), KEY_WOW64_32KEY, 0);
  }
}

