// What the Wine runner's test starts under it.
//   runnerProbe again FILE  adds a line to FILE, says on standard error what a
//                           process that Wine could not start says, and ends
//                           with exit code 1
//   runnerProbe hold FILE   makes FILE, then waits (at most a minute) until it
//                           is gone
//   runnerProbe parent FILE starts "runnerProbe hold FILE" and waits for it
#include <windows.h>

#include <cstdio>
#include <string>

namespace
{
bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }
} // namespace

int main(int argc, char** argv)
{
  if (argc != 3) return 2;
  std::string mode = argv[1];
  const char* file = argv[2];
  if (mode == "again")
  {
    FILE* out = fopen(file, "a");
    if (!out) return 3;
    fputs("ran\n", out);
    fclose(out);
    fputs("err:virtual:map_user_shared_data failed to map the shared user data\n", stderr);
    return 1;
  }
  if (mode == "hold")
  {
    FILE* out = fopen(file, "w");
    if (!out) return 3;
    fclose(out);
    for (int waited = 0; waited < 60000 && Exists(file); waited += 50) Sleep(50);
    return 0;
  }
  if (mode == "parent")
  {
    char self[MAX_PATH];
    if (!GetModuleFileNameA(nullptr, self, MAX_PATH)) return 3;
    std::string line = std::string("\"") + self + "\" hold " + file;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
      return 3;
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD code = 3;
    GetExitCodeProcess(started.hProcess, &code);
    CloseHandle(started.hProcess);
    return int(code);
  }
  return 2;
}
