// Stand-in for the links patch's xdelta3 and for the program of its "Tmp\"
// set (the same program under two names): it pauses on the run the test
// names, so that the test can try to swap the program and its folder while
// the patcher goes on holding them, then goes on when the test says so.
// Told through the environment, which it inherits from the patcher:
//   KV_PAUSE_DIR   a folder of the test's: PROGRAM.runs counts the runs of
//                  each program name (xdelta3.exe, pause.exe), PROGRAM.paused
//                  is written once paused, PROGRAM.resume ends the pause
//   KV_PAUSE_AT    the program names whose first run pauses, ';' between them
//   KV_PAUSE_REAL  the real xdelta3.exe: with arguments, it is run with them
//                  and its exit code is this one's
// Without KV_PAUSE_DIR it only runs the real xdelta3 (or ends with 0).

#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

namespace
{
std::string Variable(const char* name)
{
  char value[4096];
  DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

std::string OwnName()
{
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string own(path, length < MAX_PATH ? length : 0);
  size_t slash = own.find_last_of("\\/");
  std::string name = slash == std::string::npos ? own : own.substr(slash + 1);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return name;
}

// The command line after the program's own name.
std::string Arguments()
{
  const char* line = GetCommandLineA();
  if (*line == '"')
  {
    line = strchr(line + 1, '"');
    line = line ? line + 1 : "";
  }
  else
  {
    while (*line && *line != ' ') ++line;
  }
  return line;
}

int CountRun(const std::string& counter)
{
  int runs = 0;
  if (FILE* file = fopen(counter.c_str(), "rb"))
  {
    if (fscanf(file, "%d", &runs) != 1) runs = 0;
    fclose(file);
  }
  ++runs;
  if (FILE* file = fopen(counter.c_str(), "wb"))
  {
    fprintf(file, "%d", runs);
    fclose(file);
  }
  return runs;
}

bool Exists(const std::string& path)
{
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Pause(const std::string& folder, const std::string& name)
{
  std::string paused = folder + "\\" + name + ".paused";
  std::string part = paused + ".part";
  if (FILE* file = fopen(part.c_str(), "wb"))
  {
    fprintf(file, "%lu", static_cast<unsigned long>(GetCurrentProcessId()));
    fclose(file);
    MoveFileExA(part.c_str(), paused.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  // A test that never says so gives up long before this.
  std::string resume = folder + "\\" + name + ".resume";
  for (int waited = 0; waited < 300000 && !Exists(resume); waited += 50) Sleep(50);
}

int RunReal(const std::string& real, const std::string& arguments)
{
  std::string command = "\"" + real + "\"" + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(real.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process))
    return 101;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 102;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return int(code);
}
} // namespace

int main()
{
  std::string name = OwnName();
  std::string folder = Variable("KV_PAUSE_DIR");
  if (!folder.empty())
  {
    int run = CountRun(folder + "\\" + name + ".runs");
    std::string at = ";" + Variable("KV_PAUSE_AT") + ";";
    if (run == 1 && at.find(";" + name + ";") != std::string::npos) Pause(folder, name);
  }
  std::string real = Variable("KV_PAUSE_REAL");
  std::string arguments = Arguments();
  if (real.empty() || arguments.find_first_not_of(' ') == std::string::npos) return 0;
  return RunReal(real, arguments);
}
