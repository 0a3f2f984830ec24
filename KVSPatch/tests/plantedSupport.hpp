#pragma once
// Stand-ins an ordinary user could plant where the programs look for a
// program or a library (tests/plantedProgram.cpp, tests/plantedLibrary.cpp,
// beside the test programs): each leaves a mark, its own path with ".ran"
// added, when it runs or loads.

#include "Es/tests/support/winFileSupport.hpp"
#include "Es/tests/support/winTestSupport.hpp"
#include "Setup/Common/winHandles.hpp"

#include <gtest/gtest.h>

#include <string>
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
  std::vector<std::string> Ran() const
  {
    std::vector<std::string> ran;
    for (const std::string& path : _planted)
      if (Exists(path + ".ran")) ran.push_back(path);
    return ran;
  }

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
