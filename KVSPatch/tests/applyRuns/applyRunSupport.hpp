#pragma once
// Helpers of the apply tests: the game folders and patches the build made
// for them, game installations where the patcher looks for them, and
// comparisons of folders by checksum. The patches' descriptions lie in
// descriptions/ beside this file.

#include "KVSPatch/fileCrc.hpp"
#include "KVSPatch/registryAccess.hpp"
#include "KVSPatch/tests/patchTestSupport.hpp"
#include "KVSPatch/tests/registryTestSupport.hpp"
#include "KVSPatch/tests/workingFolderSupport.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winFileSupport.hpp"
#include "Es/tests/support/winTestSupport.hpp"
#include "Setup/Common/winHandles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <windows.h>

namespace applyRuns
{
// A folder the build put together (games/NAME, '/' between parts).
inline std::string GamesFolder(const std::string& name)
{
  std::string path = BuildMachinePath(KV_APPLY_GAMES) + "\\" + name;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// One of the patches made at build time (patches/NAME.exe).
inline std::string ApplyPatchFile(const char* name)
{
  return BuildMachinePath(KV_APPLY_PATCHES) + "\\" + name + ".exe";
}

constexpr const char* ApplyDisplayName = "Apply Game";

inline std::string Lower(std::string text)
{
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// The entries of a folder: files and folders (no links), without "." and "..".
inline void ListFolder(const std::string& folder, std::vector<std::string>& files, std::vector<std::string>& folders)
{
  WIN32_FIND_DATAA found;
  UniqueFindHandle find(FindFirstFileA((folder + "\\*").c_str(), &found));
  if (!find) return;
  do
  {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
    (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? folders : files).push_back(name);
  } while (FindNextFileA(find.Get(), &found));
}

// Every file below folder by its relative path (lower case, '\' between parts).
inline std::vector<std::string> FilesBelow(const std::string& folder, const std::string& relative = std::string())
{
  std::vector<std::string> files, folders, all;
  ListFolder(relative.empty() ? folder : folder + "\\" + relative, files, folders);
  for (const std::string& file : files) all.push_back(Lower(relative.empty() ? file : relative + "\\" + file));
  for (const std::string& sub : folders)
  {
    std::vector<std::string> below = FilesBelow(folder, relative.empty() ? sub : relative + "\\" + sub);
    all.insert(all.end(), below.begin(), below.end());
  }
  std::sort(all.begin(), all.end());
  return all;
}

// The checksum of every file below folder, by relative path.
inline std::map<std::string, uint32_t> ChecksumsBelow(const std::string& folder)
{
  std::map<std::string, uint32_t> checksums;
  for (const std::string& file : FilesBelow(folder)) checksums[file] = FileCrc((folder + "\\" + file).c_str());
  return checksums;
}

// The name of the last part of path as the folder holding it spells it.
inline std::string SpelledOnDisk(const std::string& path)
{
  WIN32_FIND_DATAA found;
  UniqueFindHandle find(FindFirstFileA(path.c_str(), &found));
  return find ? std::string(found.cFileName) : std::string();
}

// Copies everything below from into to, overwriting, spelled as in from.
inline void CopyFolder(const std::string& from, const std::string& to)
{
  CreateDirectoryA(to.c_str(), nullptr);
  std::vector<std::string> files, folders;
  ListFolder(from, files, folders);
  for (const std::string& file : files)
    EXPECT_TRUE(CopyFileA((from + "\\" + file).c_str(), (to + "\\" + file).c_str(), FALSE)) << from << "\\" << file;
  for (const std::string& folder : folders) CopyFolder(from + "\\" + folder, to + "\\" + folder);
}

// Removes folder with everything in it, read-only files too (a run may have
// left one). False when it stays: something holds it.
inline bool RemoveFolder(const std::string& folder)
{
  ClearReadOnly(folder);
  SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  return GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES;
}

// A game folder (a fresh folder below root, by default the temporary one)
// holding the files of the given build folders, named by the value MAIN of
// HKEY_LOCAL_MACHINE\configApp, with an uninstall log that an installer
// would have begun. The folder and the key go with the object. A game
// folder that cannot be removed, before or after, fails the case.
class ApplyGame
{
public:
  ApplyGame(const char* configApp, const std::vector<std::string>& folders, const std::string& root = std::string())
    : _configApp(configApp)
  {
    if (root.empty())
    {
      _dir = std::make_unique<TempDir>();
      _folder = _dir->File("game");
    }
    else
    {
      _folder = root + "\\game";
      EXPECT_TRUE(RemoveFolder(_folder)) << _folder << " stays from an earlier case";
    }
    std::filesystem::create_directories(_folder);
    for (const std::string& folder : folders) CopyFolder(GamesFolder(folder), _folder);
    WriteFileBytes(Log(), std::string(ApplyDisplayName) + "\r\nD:" + _folder + "\r\nF:" + _folder +
                            "\\game.exe\r\n");
    RemoveRegistryTree(HKEY_LOCAL_MACHINE, _configApp);
    UniqueRegKey key = CreateRegistryKey(HKEY_LOCAL_MACHINE, configApp);
    EXPECT_TRUE(key && WriteRegistryText(key.Get(), "MAIN", _folder.c_str())) << configApp;
  }
  ~ApplyGame()
  {
    RemoveRegistryTree(HKEY_LOCAL_MACHINE, _configApp);
    EXPECT_TRUE(RemoveFolder(_folder)) << _folder << " stays";
  }
  ApplyGame(const ApplyGame&) = delete;
  ApplyGame& operator=(const ApplyGame&) = delete;

  // Without a trailing backslash.
  const std::string& Folder() const { return _folder; }
  std::string Path(const std::string& relative) const { return _folder + "\\" + relative; }
  std::string Log() const { return Path("UnInstall.log"); }
  std::vector<std::string> LogLines() const { return TextLines(ReadFileBytes(Log())); }

private:
  std::unique_ptr<TempDir> _dir;
  std::string _configApp;
  std::string _folder;
};
} // namespace applyRuns
