#pragma once
// Helpers of the folder-chain, shortcut and command tests: they move the
// process's current folder, so each test puts it back.

#include "KVSPatch/uninstallLogWriter.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winFileSupport.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

// The current folder as the patcher sees it (Es/tests/support/tempDir.hpp's
// CurrentFolder puts it back after a test; a test folder cannot be removed
// while it is current).
inline std::string CurrentFolderText()
{
  char folder[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(MAX_PATH, folder);
  return length > 0 && length < MAX_PATH ? std::string(folder, length) : std::string();
}

inline std::vector<std::string> EntryTexts(const UninstallEntryList& entries)
{
  std::vector<std::string> texts;
  for (int i = 0; i < entries.Size(); i++) texts.push_back(entries[i].text.CStr());
  return texts;
}

// "D:" lines of every folder of an absolute folder path below its drive
// root, from the root down, built by the path library.
inline std::vector<std::string> FolderLines(const std::filesystem::path& folder)
{
  std::vector<std::string> lines;
  std::filesystem::path prefix = folder.root_path();
  for (const std::filesystem::path& part : folder.relative_path())
  {
    if (part.empty()) continue;
    prefix /= part;
    lines.push_back("D:" + prefix.string());
  }
  return lines;
}

inline bool IsFolder(const std::string& path)
{
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
