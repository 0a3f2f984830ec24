// The window helper of the screenshots with the test copy of the patcher
// (its real window, with a run told by KV_STUB_RUN), copied under a name of
// its own so that no other test's window is taken for it.

#include "Es/tests/support/tempDir.hpp"
#include "Setup/Common/winHandles.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <windows.h>

using testing::HasSubstr;
using testing::StartsWith;

namespace
{
// Starts the command line; its standard output goes to outputFile.
UniqueHandle Start(const std::string& commandLine, const std::string& outputFile)
{
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  UniqueHandle output(CreateFileA(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                                  nullptr));
  EXPECT_TRUE(output);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output.Get();
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info = {};
  std::string line = commandLine;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
  {
    ADD_FAILURE() << "cannot start " << commandLine;
    return UniqueHandle();
  }
  CloseHandle(info.hThread);
  return UniqueHandle(info.hProcess);
}

DWORD ExitCode(const UniqueHandle& process)
{
  DWORD code = 0xFFFFFFFF;
  if (process && WaitForSingleObject(process.Get(), INFINITE) == WAIT_OBJECT_0) GetExitCodeProcess(process.Get(), &code);
  return code;
}

DWORD RunToEnd(const std::string& commandLine, const std::string& outputFile)
{
  return ExitCode(Start(commandLine, outputFile));
}

std::string Read(const std::string& path)
{
  std::string text;
  if (FILE* f = fopen(path.c_str(), "rb"))
  {
    char block[4096];
    for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0;) text.append(block, n);
    fclose(f);
  }
  return text;
}

class StubRun
{
public:
  // name: the copy's file name, one per test.
  StubRun(const TempDir& dir, const char* name, const char* run) : _program(dir.File(name))
  {
    EXPECT_TRUE(CopyFileA(KV_PATCHER_STUB_EXE, _program.c_str(), FALSE));
    SetEnvironmentVariableA("KV_STUB_RUN", run);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::string line = _program;
    EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.Path().string().c_str(),
                               &startup, &info));
    SetEnvironmentVariableA("KV_STUB_RUN", nullptr);
    _process.Reset(info.hProcess);
    CloseHandle(info.hThread);
  }
  ~StubRun()
  {
    if (_process && WaitForSingleObject(_process.Get(), 0) == WAIT_TIMEOUT) TerminateProcess(_process.Get(), 1);
  }
  void Kill() { TerminateProcess(_process.Get(), 1); }
  // Its exit code once it ended within ms, else -1.
  long Ended(DWORD ms)
  {
    DWORD code = 0;
    if (WaitForSingleObject(_process.Get(), ms) != WAIT_OBJECT_0 || !GetExitCodeProcess(_process.Get(), &code))
      return -1;
    return long(code);
  }

private:
  std::string _program;
  UniqueHandle _process;
};

const std::string helper = std::string("\"") + KV_DIALOG_WAIT_EXE + "\"";

TEST(DialogWait, FindsTheFinishedProgressWindowAndPressesItsOk)
{
  TempDir dir;
  StubRun stub(dir, "finishedStub.exe", "0 show");
  std::string output = dir.File("wait.txt");
  ASSERT_EQ(RunToEnd(helper + " wait finishedStub.exe 60000", output), 0u);
  std::string text = Read(output);
  EXPECT_THAT(text, StartsWith("progress Korvane: Updating version 1.00 to version 1.01...\nwindow "));
  long x = 0, y = 0, width = 0, height = 0;
  EXPECT_EQ(sscanf(text.c_str() + text.find("\nwindow ") + 1, "window %ld %ld %ld %ld", &x, &y, &width, &height), 4);
  EXPECT_GT(width, 100);
  EXPECT_GT(height, 100);
  // The window waits for OK, so the program is still there.
  EXPECT_EQ(stub.Ended(0), -1);
  EXPECT_EQ(RunToEnd(helper + " press finishedStub.exe", dir.File("press.txt")), 0u);
  EXPECT_EQ(stub.Ended(30000), 0);
}

// Waiting stops with the program, well before a limit no test would wait for.
TEST(DialogWait, StopsWhenTheProgramEndsWithoutItsLastWindow)
{
  TempDir dir;
  StubRun stub(dir, "heldStub.exe", "0 hold");
  UniqueHandle wait = Start(helper + " wait heldStub.exe 3600000", dir.File("wait.txt"));
  // Long enough for the helper to have seen it run.
  Sleep(2000);
  stub.Kill();
  EXPECT_EQ(ExitCode(wait), 1u);
  EXPECT_EQ(Read(dir.File("wait.txt")), "");
  EXPECT_EQ(RunToEnd(helper + " press heldStub.exe", dir.File("press.txt")), 1u);
}

} // namespace
