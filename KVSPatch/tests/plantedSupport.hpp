#pragma once
// Stand-ins an ordinary user could plant where the programs look for a
// program (tests/plantedProgram.cpp, beside the test programs): each leaves a
// mark, its own path with ".ran" added, when it runs.

#include "Es/tests/support/winFileSupport.hpp"
#include "Es/tests/support/winTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

class PlantedFiles
{
public:
  // A planted program at path.
  void Program(const std::string& path) { Copy(ProgramFolder() + "\\plantedProgram.exe", path); }
  // The planted files that ran.
  std::vector<std::string> Ran() const
  {
    std::vector<std::string> ran;
    for (const std::string& path : _planted)
      if (Exists(path + ".ran")) ran.push_back(path);
    return ran;
  }

private:
  void Copy(const std::string& from, const std::string& to)
  {
    EXPECT_TRUE(CopyFileA(from.c_str(), to.c_str(), FALSE)) << to;
    _planted.push_back(to);
  }

  std::vector<std::string> _planted;
};
