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

