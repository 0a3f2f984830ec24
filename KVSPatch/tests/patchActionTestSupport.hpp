#pragma once
// Helpers of the patch-action tests: a folder that is the current folder for
// the test ("patch.log" is written there), the stand-in xdelta3 and the real
// one.

#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winFileSupport.hpp"
#include "Es/tests/support/winTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

// The stand-in that records its command line (tests/fakeXdelta3.cpp).
inline std::string FakeXdelta3()
{
  return ProgramFolder() + "\\fakeXdelta3.exe";
}

// The xdelta3.exe of this build's machine, a path of the build machine.
inline std::string RealXdelta3()
{
  return BuildMachinePath(KV_XDELTA3_EXE);
}

// The test's folder is the current folder while the test runs, and is left
// before it is removed.
class ActionFolderTest : public testing::Test
{
protected:
  ActionFolderTest() { EXPECT_TRUE(SetCurrentDirectoryA(Folder().c_str())); }
  ~ActionFolderTest() override
  {
    for (const char* name : {"KV_FAKE_XDELTA3_RECORD", "KV_FAKE_XDELTA3_OUTPUT", "KV_FAKE_XDELTA3_PROBE",
                             "KV_FAKE_XDELTA3_EXIT"})
      SetEnvironmentVariableA(name, nullptr);
  }

  std::string Folder() const { return _dir.Path().string(); }
  std::string File(const std::string& name) const { return _dir.File(name); }
  std::string PatchLog() const { return ReadFileBytes(File("patch.log")); }
  std::string RecordPath() const { return File("xdelta3-record.txt"); }
  std::vector<std::string> Recorded() const { return ReadLines(RecordPath()); }

  // The stand-in records into this folder, writes output to the file it is
  // to write, and ends with exitCode.
  void UseFake(const char* output = "", int exitCode = 0)
  {
    SetEnvironmentVariableA("KV_FAKE_XDELTA3_RECORD", RecordPath().c_str());
    SetEnvironmentVariableA("KV_FAKE_XDELTA3_OUTPUT", *output ? output : nullptr);
    SetEnvironmentVariableA("KV_FAKE_XDELTA3_EXIT", std::to_string(exitCode).c_str());
  }

private:
  TempDir _dir;
  // Left before _dir goes.
  CurrentFolder _current;
};
