#pragma once
// Helpers of the patch-action tests: a folder that is the current folder for
// the test ("patch.log" is written there), the stand-in xdelta3 and the real
// one, and small file helpers.

#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

inline std::string ReadBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
  std::ofstream(path, std::ios::binary) << bytes;
}

inline bool Exists(const std::string& path)
{
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The stand-in that records its command line (tests/fakeXdelta3.cpp).
inline std::string FakeXdelta3()
{
  return ProgramFolder() + "\\fakeXdelta3.exe";
}

// The xdelta3.exe of this build's machine, a path of the build machine.
inline std::string RealXdelta3()
{
  std::string windows = std::string("Z:") + KV_XDELTA3_EXE;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

// Lines of a text file, line ends (CR LF or LF) removed.
inline std::vector<std::string> ReadLines(const std::string& path)
{
  std::vector<std::string> lines;
  std::istringstream in(ReadBytes(path));
  for (std::string line; std::getline(in, line);)
  {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The test's folder is the current folder while the test runs, and is left
// before it is removed.
class ActionFolderTest : public testing::Test
{
protected:
  ActionFolderTest()
  {
    char previous[MAX_PATH * 4];
    DWORD n = GetCurrentDirectoryA(sizeof previous, previous);
    _previous.assign(previous, n < sizeof previous ? n : 0);
    EXPECT_TRUE(SetCurrentDirectoryA(Folder().c_str()));
  }
  ~ActionFolderTest() override
  {
    SetCurrentDirectoryA(_previous.c_str());
    for (const char* name : {"KV_FAKE_XDELTA3_RECORD", "KV_FAKE_XDELTA3_OUTPUT", "KV_FAKE_XDELTA3_PROBE",
                             "KV_FAKE_XDELTA3_EXIT"})
      SetEnvironmentVariableA(name, nullptr);
  }

  std::string Folder() const { return _dir.Path().string(); }
  std::string File(const std::string& name) const { return _dir.File(name); }
  std::string PatchLog() const { return ReadBytes(File("patch.log")); }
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
  std::string _previous;
};
