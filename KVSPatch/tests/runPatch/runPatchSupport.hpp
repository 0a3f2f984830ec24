#pragma once
// Helpers of the patch-run tests: the patches the build made for them, a
// game installation where the patcher looks for it, and the stand-in game.
// The patches' descriptions lie beside this file; every case of these
// programs runs alone, since the patches name fixed registry keys.

#include "KVSPatch/gameFolder.hpp"
#include "KVSPatch/registryAccess.hpp"
#include "KVSPatch/tests/patchTestSupport.hpp"
#include "KVSPatch/tests/registryTestSupport.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winTestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <windows.h>

// One of the patches made at build time (patches/NAME.exe).
inline std::string PatchFixture(const char* name)
{
  return BuildMachinePath(KV_PATCHES) + "\\" + name + ".exe";
}

// What the patches' descriptions say.
constexpr const char* TestDisplayName = "Test Game";
constexpr const char* BasicGameKey = "SOFTWARE\\KvsPatchRuns\\Basic";
constexpr const char* OlderGameKey = "SOFTWARE\\KvsPatchRuns\\Older";
constexpr const char* RequiredGameKey = "SOFTWARE\\KvsPatchRuns\\Required";
constexpr const char* SteamGameKey = "SOFTWARE\\KvsPatchRuns\\Steam";
constexpr const char* DistributionsGameKey = "SOFTWARE\\KvsPatchRuns\\Distributions";
constexpr const char* SameGameKey = "SOFTWARE\\KvsPatchRuns\\Same";
constexpr const char* PercentGameKey = "SOFTWARE\\KvsPatchRuns\\Percent"; // displayName "100% Game", version 1.02
// basic's file association.
constexpr const char* AssociationExtension = ".kvsrun";
constexpr const char* AssociationClass = "KvsRun.Save";

// Message id as the patcher shows it once a test patch's description is read.
inline std::string PatchMessage(int id, const char* version)
{
  MacroValuesGuard guard;
  SetAppNameValue(TestDisplayName);
  SetVersionValue(version);
  return LoadMessage(id);
}

inline std::string PatchFormat(int id, const char* version)
{
  MacroValuesGuard guard;
  SetAppNameValue(TestDisplayName);
  SetVersionValue(version);
  return LoadFormat(id);
}

// The keys the basic patch's association writes, removed before and after.
class AssociationCleanup
{
public:
  AssociationCleanup() { Remove(); }
  ~AssociationCleanup() { Remove(); }
  AssociationCleanup(const AssociationCleanup&) = delete;
  AssociationCleanup& operator=(const AssociationCleanup&) = delete;

private:
  static void Remove()
  {
    RemoveRegistryTree(HKEY_CLASSES_ROOT, AssociationExtension);
    RemoveRegistryTree(HKEY_CLASSES_ROOT, AssociationClass);
  }
};

// A game folder holding game.exe (a copy of a stand-in, by default one with
// FileVersion 1.03; none for a null program), named by the value MAIN of
// HKEY_LOCAL_MACHINE\configApp. Both go with the object.
class GameInstallation
{
public:
  explicit GameInstallation(const char* configApp, const char* program = KV_GAME_DUMMY) : _configApp(configApp)
  {
    _folder = _dir.File("game");
    std::filesystem::create_directories(_folder);
    if (program)
    {
      EXPECT_TRUE(CopyFileA(BuildMachinePath(program).c_str(), Executable().c_str(), FALSE)) << GetLastError();
    }
    RemoveRegistryTree(HKEY_LOCAL_MACHINE, _configApp);
    UniqueRegKey key = CreateRegistryKey(HKEY_LOCAL_MACHINE, configApp);
    EXPECT_TRUE(key && WriteRegistryText(key.Get(), "MAIN", _folder.c_str())) << configApp;
  }
  ~GameInstallation() { RemoveRegistryTree(HKEY_LOCAL_MACHINE, _configApp); }
  GameInstallation(const GameInstallation&) = delete;
  GameInstallation& operator=(const GameInstallation&) = delete;

  // As the patcher finds it: with a trailing backslash.
  std::string Folder() const { return _folder + "\\"; }
  std::string Executable() const { return Folder() + "game.exe"; }

private:
  TempDir _dir;
  std::string _configApp;
  std::string _folder;
};

// The game running from its folder, killed when the object goes.
class RunningGame
{
public:
  explicit RunningGame(const std::string& path)
  {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string command = "\"" + path + "\"";
    if (!CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &_process))
      return;
    CloseHandle(_process.hThread);
    // The process lists its modules once its loader has run.
    for (int i = 0; i < 200 && !IsModuleOfProcess(path.c_str(), _process.dwProcessId); i++) Sleep(50);
    _loaded = IsModuleOfProcess(path.c_str(), _process.dwProcessId);
  }
  ~RunningGame()
  {
    if (!_process.hProcess) return;
    TerminateProcess(_process.hProcess, 0);
    WaitForSingleObject(_process.hProcess, 10000);
    CloseHandle(_process.hProcess);
  }
  RunningGame(const RunningGame&) = delete;
  RunningGame& operator=(const RunningGame&) = delete;

  bool Loaded() const { return _loaded; }

private:
  PROCESS_INFORMATION _process{};
  bool _loaded = false;
};
