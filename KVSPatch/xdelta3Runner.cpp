#include "KVSPatch/xdelta3Runner.hpp"

#include "Setup/Common/winHandles.hpp"

#include <cstring>
#include <vector>

namespace
{
RString Xdelta3;
}

void SetXdelta3Path(const char* path)
{
  Xdelta3 = RString(path);
}

RString Xdelta3Path()
{
  return Xdelta3;
}

ProgramRun RunProgram(const char* program, const char* commandLine, DWORD creationFlags)
{
  ProgramRun run;
  // Held before the start: the file started is the file checked and
  // extracted, and it stays so until the process is gone.
  UniqueHandle held;
  if (program)
  {
    held.Reset(
      CreateFileA(program, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held)
    {
      run._error = GetLastError();
      return run;
    }
  }
  const char* text = commandLine ? commandLine : "";
  std::vector<char> writable(text, text + strlen(text) + 1);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // Started by its path: the line's first word is not looked for anywhere.
  if (!CreateProcessA(program, writable.data(), nullptr, nullptr, FALSE, creationFlags, nullptr, nullptr, &startup,
                      &process))
  {
    run._error = GetLastError();
    return run;
  }
  UniqueHandle thread(process.hThread);
  UniqueHandle child(process.hProcess);
  run._started = true;
  WaitForSingleObject(child.Get(), INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(child.Get(), &code))
  {
    run._exitCodeRead = true;
    run._exitCode = code;
  }
  return run;
}

RString SystemErrorText(DWORD error)
{
  char text[1024] = "";
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), text, sizeof text, nullptr);
  if (n >= sizeof text) n = sizeof text - 1;
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
  return RString(text, int(n));
}
