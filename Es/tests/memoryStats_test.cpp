/*
 * Checks that the process memory figures rise when memory is really used and, on Windows, that
 * psapi.dll is loaded from the system folder.
 */
#include "Es/Profiling/memoryStats.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <cctype>
#endif

TEST(MemoryStats, FiguresFollowTouchedMemory)
{
  LoadPsapi();
  LoadPsapi(); // later calls do nothing
  size_t workingSet = GetWorkingSetSize();
  size_t pagefile = GetPagefileUsage();
  EXPECT_GT(workingSet, 0u);
  EXPECT_GT(pagefile, 0u);

  const size_t size = 64u << 20;
  std::unique_ptr<char[]> block(new char[size]);
  // Writing to the pages brings them into the working set. The checks ask for 32 of the 64 MiB,
  // which leaves room for other changes in the process.
  memset(block.get(), 1, size);
  EXPECT_GE(GetWorkingSetSize(), workingSet + size / 2);
  EXPECT_GE(GetPagefileUsage(), pagefile + size / 2);
  EXPECT_EQ(block[size - 1], 1);
}

#ifdef _WIN32
TEST(MemoryStats, PsapiComesFromTheSystemFolder)
{
  LoadPsapi();
  HMODULE psapi = GetModuleHandleA("psapi.dll");
  ASSERT_NE(psapi, nullptr);
  char path[MAX_PATH], system[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(psapi, path, MAX_PATH), 0u);
  ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
  };
  // Windows paths ignore case, so both are lowered before comparing.
  EXPECT_EQ(lower(path), lower(std::string(system) + "\\psapi.dll"));
}
#endif
