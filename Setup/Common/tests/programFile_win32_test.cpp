// The running program's own file, held from the start: nobody moves it or
// writes it meanwhile, and a file put at its name is never taken for it.

#include "Setup/Common/programFile.hpp"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace
{
std::wstring ProgramPath()
{
  WidePath path;
  EXPECT_TRUE(ReadProgramPath(path));
  return path.CStr();
}

TEST(RunningProgramFile, IsHeldAgainstWritesRenamesAndDeletes)
{
  std::wstring program = ProgramPath();
  UniqueHandle held = HoldRunningProgramFile();
  ASSERT_TRUE(held) << GetLastError();
  std::wstring away = program + L".away";
  EXPECT_FALSE(MoveFileW(program.c_str(), away.c_str()));
  if (GetFileAttributesW(away.c_str()) != INVALID_FILE_ATTRIBUTES) MoveFileW(away.c_str(), program.c_str());
  EXPECT_FALSE(DeleteFileW(program.c_str()));
  char first[2] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(held.Get(), first, 2, &read, nullptr));
  EXPECT_EQ(std::string(first, read), "MZ");
}

// The running file moved away and a copy put at its name: the copy is not
// the file the image came from.
TEST(RunningProgramFile, IsNeverWhatWasPutAtItsName)
{
  std::wstring program = ProgramPath();
  std::wstring away = program + L".away";
  ASSERT_TRUE(MoveFileW(program.c_str(), away.c_str())) << GetLastError();
  bool copied = CopyFileW(away.c_str(), program.c_str(), TRUE) != FALSE;
  UniqueHandle held;
  DWORD error = 0;
  if (copied)
  {
    held = HoldRunningProgramFile();
    error = GetLastError();
  }
  // Back as it was, whatever happened.
  held.Reset();
  if (copied) DeleteFileW(program.c_str());
  ASSERT_TRUE(MoveFileW(away.c_str(), program.c_str())) << GetLastError();
  ASSERT_TRUE(copied);
  EXPECT_FALSE(held);
  EXPECT_EQ(error, DWORD(ERROR_FILE_INVALID));
  EXPECT_TRUE(HoldRunningProgramFile());
}
} // namespace
