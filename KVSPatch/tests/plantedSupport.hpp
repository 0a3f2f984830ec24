#pragma once
// Stand-ins an ordinary user could plant where the programs look for a
// program or a library (tests/plantedProgram.cpp, tests/plantedLibrary.cpp,
// beside the test programs): each leaves a mark, its own path with ".ran"
// added, when it runs or loads.

#include "Es/tests/support/winFileSupport.hpp"
#include "Es/tests/support/winTestSupport.hpp"
#include "Setup/Common/winHandles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

// The libraries the programs load, at their start or later, as a planted
// copy is named: the common controls, themes and window frames, memory
// figures, the animation clip's players, the signature's cryptography, the
// shell's links and folders, the firewall. Windows takes each from a
// program's own folder first when it is asked for by name, unless it is one
// of its known libraries (psapi is on newer systems; the programs load it by
// its path). Not those that Wine's own libraries take from the program's
// folder whatever it set, which Windows does not: version, which Wine's
// user32 imports at load (on Windows user32 is a known library, whose
// imports come from the system folder), and msimg32, which Wine's uxtheme
// loads on first use without the search limits of the process.
inline const std::vector<std::string>& PlantedLibraryNames()
{
  static const std::vector<std::string> names = {
    "comctl32", "uxtheme",  "dwmapi",   "psapi",    "winmm",   "msvfw32", "msacm32", "rsaenh",  "crypt32",
    "bcrypt",   "cryptbase", "cryptsp", "actxprxy", "propsys", "profapi", "userenv", "hnetcfg",
  };
  return names;
}

// Of the planted files at paths, those that ran or loaded.
inline std::vector<std::string> PlantedThatRan(const std::vector<std::string>& paths)
{
  std::vector<std::string> ran;
  for (const std::string& path : paths)
    if (Exists(path + ".ran")) ran.push_back(path);
  return ran;
}

class PlantedFiles
{
public:
  PlantedFiles() = default;
  ~PlantedFiles()
  {
    for (const std::string& program : _programs) RegDeleteTreeA(HKEY_CURRENT_USER, AppKey(program).c_str());
  }
  PlantedFiles(const PlantedFiles&) = delete;
  PlantedFiles& operator=(const PlantedFiles&) = delete;

  // A planted program at path.
  void Program(const std::string& path) { Copy(ProgramFolder() + "\\plantedProgram.exe", path); }
  // Every library of PlantedLibraryNames in folder, and Windows' search
  // order for them under Wine in the program of that file name (one of the
  // test's own): first from its folder. Wine reads WINEDLLOVERRIDES from the
  // environment it was itself started with, which a test cannot change for
  // the programs it starts, so the order is the program's own, in the
  // registry, until this ends.
  void Libraries(const std::string& folder, const std::string& program)
  {
    UniqueRegKey key;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (AppKey(program) + "\\DllOverrides").c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, key.Put(), nullptr),
              ERROR_SUCCESS);
    _programs.push_back(program);
    static const char order[] = "native,builtin";
    for (const std::string& name : PlantedLibraryNames())
    {
      Copy(ProgramFolder() + "\\plantedLibrary.dll", folder + "\\" + name + ".dll");
      EXPECT_EQ(RegSetValueExA(key.Get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof order),
                ERROR_SUCCESS);
    }
  }
  // The planted files that ran or loaded.
  std::vector<std::string> Ran() const { return PlantedThatRan(_planted); }

private:
  static std::string AppKey(const std::string& program) { return "Software\\Wine\\AppDefaults\\" + program; }
  void Copy(const std::string& from, const std::string& to)
  {
    EXPECT_TRUE(CopyFileA(from.c_str(), to.c_str(), FALSE)) << to;
    _planted.push_back(to);
  }

  std::vector<std::string> _planted;
  std::vector<std::string> _programs;
};

// A program of the user's that watches a folder of theirs (the temporary
// folder) for a new folder of a known name: told of each name that comes
// there, it takes the folder with the right to move it as soon as it appears,
// moves it away and makes a folder of its own at its name, and puts a planted
// program in place of each file that comes into that one. It watches from
// Start to Stop, on a thread of its own (a Windows program's moves obey the
// share modes of the handles open, where the host's would not).
class FolderWatcher
{
public:
  // folder\name is what it watches for.
  FolderWatcher(const std::string& folder, const std::string& name) : _folder(folder), _watched(folder + "\\" + name) {}
  ~FolderWatcher() { Stop(); }
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  void Start()
  {
    if (!_thread.joinable()) _thread = std::thread([this] { Watch(); });
  }
  void Stop()
  {
    _stop = true;
    if (_thread.joinable()) _thread.join();
  }

  // After Stop: the files that came into its own folder, and the planted
  // programs that ran.
  const std::vector<std::string>& Received() const { return _received; }
  std::vector<std::string> Ran() const { return PlantedThatRan(_planted); }

private:
  void Watch()
  {
    // Told of every name that comes into the folder.
    UniqueHandle folder(CreateFileA(_folder.c_str(), FILE_LIST_DIRECTORY,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    UniqueHandle changed(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!folder || !changed) return;
    alignas(DWORD) unsigned char buffer[4096];
    bool ownFolder = false;
    while (!_stop)
    {
      if (!ownFolder)
      {
        OVERLAPPED overlapped{};
        overlapped.hEvent = changed.Get();
        ResetEvent(changed.Get());
        if (!ReadDirectoryChangesW(folder.Get(), buffer, sizeof buffer, FALSE, FILE_NOTIFY_CHANGE_DIR_NAME, nullptr,
                                   &overlapped, nullptr))
          return;
        ownFolder = TakeTheFolder();
        while (!ownFolder && !_stop && WaitForSingleObject(changed.Get(), 5) == WAIT_TIMEOUT) ownFolder = TakeTheFolder();
        CancelIoEx(folder.Get(), &overlapped);
        DWORD done = 0;
        GetOverlappedResult(folder.Get(), &overlapped, &done, TRUE);
        continue;
      }
      TakeWhatCame();
      Sleep(1);
    }
  }

  // The watched folder taken with the right to move it, then moved, and a
  // folder of its own made at its name; false while it is not there, or
  // cannot be taken.
  bool TakeTheFolder()
  {
    UniqueHandle taken(CreateFileA(_watched.c_str(), DELETE | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!taken) return false;
    if (!MoveByHandle(taken.Get(), _folder + "\\moved" + std::to_string(_moved))) return false;
    ++_moved;
    taken.Reset();
    return CreateDirectoryA(_watched.c_str(), nullptr) != FALSE;
  }

  static bool MoveByHandle(HANDLE handle, const std::string& to)
  {
    std::wstring name(to.begin(), to.end());
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(name.size() * sizeof(wchar_t));
    memcpy(info->FileName, name.data(), info->FileNameLength);
    return SetFileInformationByHandle(handle, FileRenameInfo, info, DWORD(buffer.size())) != FALSE;
  }

  void TakeWhatCame()
  {
    WIN32_FIND_DATAA found;
    UniqueFindHandle find(FindFirstFileA((_watched + "\\*").c_str(), &found));
    if (!find) return;
    do
    {
      std::string name = found.cFileName;
      std::string path = _watched + "\\" + name;
      if (name == "." || name == ".." || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
          std::find(_planted.begin(), _planted.end(), path) != _planted.end() ||
          (name.size() > 4 && name.compare(name.size() - 4, 4, ".ran") == 0) ||
          (name.size() > 4 && name.compare(name.size() - 4, 4, ".got") == 0))
        continue;
      _received.push_back(name);
      if (MoveFileA(path.c_str(), (path + ".got").c_str()) &&
          CopyFileA((ProgramFolder() + "\\plantedProgram.exe").c_str(), path.c_str(), TRUE))
        _planted.push_back(path);
    } while (FindNextFileA(find.Get(), &found));
  }

  std::string _folder;
  std::string _watched;
  std::thread _thread;
  std::atomic<bool> _stop{false};
  int _moved = 0;
  std::vector<std::string> _received;
  std::vector<std::string> _planted;
};
