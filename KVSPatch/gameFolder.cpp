/*
 * Locates the game through the working folder, the patcher's own folder, the registry or Steam,
 * and answers which executables lie there, their version and whether one runs. FindGameFolder
 * hands back a folder ending with a backslash, which the path joining behind FindExecutables
 * relies on. A list like the one FindExecutables gives can go to FindRunningExecutable, which
 * compares it with the modules of the running processes. No state is kept between calls, and
 * failure comes back as false, an empty text or list, or -1.
 */
#include "KVSPatch/gameFolder.hpp"

#include "KVSPatch/fileUtils.hpp"
#include "KVSPatch/gamePaths.hpp"
#include "KVSPatch/registryAccess.hpp"
#include "KVSPatch/versionResource.hpp"

#include "Es/Framework/appFrame.hpp"
#include "Setup/Common/widePath.hpp"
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
  // Without a buffer the call returns the size with the terminating zero, with one the length
  // without it: C:\Games gives 9, then 8. A second result of size or more means the folder changed
  // to a longer one in between.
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
  // The backslash itself is cut too: C:\patch.exe gives C:, and FindGameFolder appends it again.
  if (!slash) return false;
  *folder = RString(path, int(slash - path));
  return true;
}

bool RegistryFolder(const PatchDescription& description, RString* folder)
{
  // A refused "MAIN" text may stay in *folder, so the result alone decides; SteamFolder overwrites
  // it when it succeeds.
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
  // All three keys are needed: the registry key, the value in it that holds the Steam folder, and
  // the game's path below that folder.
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
    // A chosen option that fails ends the search, without falling back to the registry.
    // *gameFolder is written only on success.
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
  // gameFolder must end with a backslash, as names are simply appended: C:\G and game.exe would
  // give C:\Ggame.exe.
  AutoArray<RString> candidates = ExecutableCandidates(gameFolder, description.targetDirectory, description.appName);
  AutoArray<RString> found;
  for (int i = 0; i < candidates.Size(); i++)
    if (CanOpenForReading(candidates[i])) found.Add(candidates[i]);
  return found;
}

RString ReadFileVersion(const char* path)
{
  // Read from the file itself, as a data module: no code of it runs, and the
  // patcher needs no version library beside it.
  WidePath wide;
  if (!wide.AssignAnsi(path)) return RString();
  // image has to stay in scope until the text is built, because the resource bytes belong to the
  // loaded module and go with it.
  UniqueModule image(
    LoadLibraryExW(wide.CStr(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!image) return RString();
  HRSRC info = FindResourceA(image.Get(), MAKEINTRESOURCEA(VS_VERSION_INFO), RT_VERSION);
  HGLOBAL loaded = info ? LoadResource(image.Get(), info) : nullptr;
  const void* block = loaded ? LockResource(loaded) : nullptr;
  if (!block) return RString();
  VersionResourceValue value = FindVersionValue(static_cast<const uint8_t*>(block), SizeofResource(image.Get(), info),
                                                "\\StringFileInfo\\040904b0\\FileVersion");
  if (!value._found) return RString();
  constexpr size_t Most = 255;
  // A value not marked as text is taken as single bytes, up to its first zero, its size or 255
  // bytes, whichever comes first.
  if (!value._text)
    return RString(reinterpret_cast<const char*>(value._data),
                   int(strnlen(reinterpret_cast<const char*>(value._data), value._size < Most ? value._size : Most)));
  // In the ANSI code page, as the system's ANSI query gives it. Each unit
  // (or pair) gives one to two bytes: twice the units kept give all the
  // bytes kept, and fit.
  wchar_t units[2 * Most];
  // _size counts bytes, so 16 bytes are 8 units, and an odd last byte is dropped.
  size_t count = value._size / 2 < 2 * Most ? value._size / 2 : 2 * Most;
  // WideCharToMultiByte treats a zero length as an error, so an empty value ends here.
  if (count == 0) return RString();
  memcpy(units, value._data, count * 2);
  char text[4 * Most];
  int bytes = WideCharToMultiByte(CP_ACP, 0, units, int(count), text, sizeof text, nullptr, nullptr);
  if (bytes <= 0) return RString();
  // Given an explicit length, the conversion adds no terminating zero of its own; the search for
  // one must stop at bytes.
  return RString(text, int(strnlen(text, size_t(bytes) < Most ? size_t(bytes) : Most)));
}

int FindRunningExecutable(AutoArray<RString> executables)
{
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return -1;
  // The executables are the outer loop, so the lowest index wins whatever the order of the
  // processes. One process snapshot serves them all, while the modules are listed anew for each
  // pair.
  for (int i = 0; i < executables.Size(); i++)
  {
    PROCESSENTRY32 process{};
    // Process32First fails unless dwSize is set beforehand; the same holds for Module32First
    // below.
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
