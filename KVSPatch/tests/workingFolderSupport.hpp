#pragma once
// The working folder that patcher runs share in the tests' prefix, and the
// clean start of a case that runs the patcher: no case may find what an
// earlier one's stopped run left there.

#include "Setup/Common/folderTree.hpp"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

// %TEMP%\KVPatch, without a trailing backslash.
inline std::string PatcherWorkingFolder()
{
  char temporary[MAX_PATH];
  DWORD length = GetTempPathA(MAX_PATH, temporary);
  return std::string(temporary, length < MAX_PATH ? length : 0) + "KVPatch";
}

// Removes a working folder that an earlier case's stopped run left (a link
// stays, as the patcher leaves it). False, with a test failure, when one
// stays: something still holds it, and every run would be refused.
inline bool StartWithoutWorkingFolder()
{
  std::string folder = PatcherWorkingFolder();
  DeleteFolderTree(folder.c_str(), true);
  bool gone = GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES;
  EXPECT_TRUE(gone) << folder << " stays from an earlier case";
  return gone;
}
