#include "KVSPatch/gameFolder.hpp"

#include "KVSPatch/fileUtils.hpp"
#include "KVSPatch/gamePaths.hpp"
#include "KVSPatch/registryAccess.hpp"

#include "Es/Framework/appFrame.hpp"
#include "Setup/Common/winHandles.hpp"

#include <cstring>

#include <windows.h>
#include <tlhelp32.h>

namespace
{
// Registry values the search reads are at most 259 characters.
constexpr int RegistryPathBytes = 260;

bool WorkingFolder(RString* folder)
{
  DWORD size = GetCurrentDirectoryA(0, nullptr);
  if (size == 0) return false;
  RString buffer;
  char* data = buffer.CreateBuffer(int(size));
  DWORD length = data ? GetCurrentDirectoryA(size, data) : 0;
  if (length == 0 || length >= size) return false;
  *folder = buffer;
  return true;
}

bool OwnFolder(RString* folder)
{
  char path[1024];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return false; // cut: not our path
  char* slash = strrchr(path, '\\');
  if (!slash) return false;
  *folder = RString(path, int(slash - path));
  return true;
}

bool RegistryFolder(const PatchDescription& description, RString* folder)
{
  UniqueRegKey key = OpenRegistryKey(HKEY_LOCAL_MACHINE, description.configApp);
  return key && ReadRegistryText(key.Get(), "MAIN", RegistryPathBytes, folder) && IsGameFolderPath(*folder);
}

bool AnyCanOpen(const AutoArray<RString>& paths)
{
  for (int i = 0; i < paths.Size(); i++)
    if (CanOpenForReading(paths[i])) return true;
  return false;
}

bool SteamFolder(const PatchDescription& description, ParamEntry& root, RString* folder)
{
  PatchSteamKeys steam = ReadPatchSteamKeys(root);
  if (steam.steamApp.IsEmpty() || steam.steamRegKey.IsEmpty() || steam.steamToVoskPath.IsEmpty()) return false;
  UniqueRegKey key = OpenRegistryKey(HKEY_LOCAL_MACHINE, steam.steamApp);
  RString steamFolder;
  if (!key || !ReadRegistryText(key.Get(), steam.steamRegKey, RegistryPathBytes, &steamFolder)) return false;
  RString candidate = SteamGameFolderCandidate(steamFolder, steam.steamToVoskPath);
  // Decided before anything is opened there: a network path is never probed.
  if (!IsGameFolderPath(candidate)) return false;
  // Only a folder that holds the game counts.
  if (!AnyCanOpen(ExecutableCandidates(candidate, description.targetDirectory, description.appName))) return false;
  *folder = candidate;
  return true;
}
} // namespace

bool FindGameFolder(const PatchDescription& description, ParamEntry& root, const PatchOptions& options,
                    RString* gameFolder)
{
  RString folder;
  if (options.inWorkingFolder)
  {
    if (!WorkingFolder(&folder)) return false;
    LogMessage("Dir: %s", folder.CStr());
  }
  else if (options.inCurrentFolder)
  {
    if (!OwnFolder(&folder)) return false;
    LogMessage("Dir: %s", folder.CStr());
  }
  else if (!RegistryFolder(description, &folder) && !SteamFolder(description, root, &folder))
  {
    return false;
  }
  *gameFolder = EndWithBackslash(folder);
  return true;
}

AutoArray<RString> FindExecutables(const PatchDescription& description, const char* gameFolder)
{
  AutoArray<RString> candidates = ExecutableCandidates(gameFolder, description.targetDirectory, description.appName);
  AutoArray<RString> found;
  for (int i = 0; i < candidates.Size(); i++)
    if (CanOpenForReading(candidates[i])) found.Add(candidates[i]);
  return found;
}

RString ReadFileVersion(const char* path)
{
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) return RString();
  AutoArray<char> data;
  data.Resize(int(size));
  if (data.Size() != int(size) || !GetFileVersionInfoA(path, 0, size, data.Data())) return RString();
  void* value = nullptr;
  UINT length = 0;
  char query[] = "\\StringFileInfo\\040904b0\\FileVersion";
  if (!VerQueryValueA(data.Data(), query, &value, &length) || !value) return RString();
  // The reported length may or may not count a terminator.
  size_t characters = strnlen(static_cast<const char*>(value), length);
  if (characters > 255) characters = 255;
  return RString(static_cast<const char*>(value), int(characters));
}

int FindRunningExecutable(AutoArray<RString> executables)
{
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return -1;
  for (int i = 0; i < executables.Size(); i++)
  {
    PROCESSENTRY32 process{};
    process.dwSize = sizeof process;
    for (BOOL more = Process32First(snapshot.Get(), &process); more; more = Process32Next(snapshot.Get(), &process))
      if (IsModuleOfProcess(executables[i], process.th32ProcessID)) return i;
  }
  return -1;
}

bool IsModuleOfProcess(const char* path, uint32_t processId)
{
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId));
  if (!snapshot) return false;
  MODULEENTRY32 module{};
  module.dwSize = sizeof module;
  for (BOOL more = Module32First(snapshot.Get(), &module); more; more = Module32Next(snapshot.Get(), &module))
    if (ModulePathMatches(module.szExePath, path)) return true;
  return false;
}
