// The xdelta3 of the fault-injection patches: it runs the real xdelta3 with
// its own arguments, and on the run the test names it stops in the middle of
// its work and waits there until the test kills it and the patcher (or, in
// "pause" mode, says go on). Started as "--point NAME" (a patch's command) it
// is a named point of the run that stalls or does nothing. Told through the
// environment, which it inherits from the patcher:
//   KV_STALL_REAL     the real xdelta3.exe (required as xdelta3)
//   KV_STALL_COUNTER  a file counting the xdelta3 runs
//   KV_STALL_AT       the xdelta3 run (from 1) or the point's NAME that
//                     stalls; none when unset
//   KV_STALL_MODE     "partial": the target cut to half of what xdelta3
//                     wrote, as a tool stopped while writing leaves it;
//                     "complete": the whole target, as left just before the
//                     patcher would rename it; "before": stalls before the
//                     real xdelta3 ran; "pause": as "complete", then goes on
//                     once a file named as the signal with ".resume" added
//                     is there (at most 5 minutes)
//   KV_STALL_SIGNAL   a file written once stalled, holding this process's id
//                     and a line end

#include <cstdio>
#include <cstdlib>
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

int RunReal(const std::string& real)
{
  std::string command = "\"" + real + "\"" + Arguments();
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

// This run's number, counted in the counter file.
int CountRun(const std::string& counter)
{
  if (counter.empty()) return 0;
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

// Shared for reading as xdelta3 writes it: the patcher holds the target
// open while the tool runs.
void CutToHalf(const char* path)
{
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size))
  {
    size.QuadPart /= 2;
    if (SetFilePointerEx(file, size, nullptr, FILE_BEGIN)) SetEndOfFile(file);
  }
  CloseHandle(file);
}

bool Exists(const std::string& path)
{
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A reader that has the old signal open (the test polls it) makes the
// rename fail for as long as it holds it: a few seconds at most.
constexpr DWORD RenameTriesMs = 5000;
constexpr DWORD RenamePauseMs = 20;

// Moves part into place as signal, replacing what is there; says on standard
// error when it never could.
void Rename(const std::string& part, const std::string& signal)
{
  DWORD error = ERROR_SUCCESS;
  for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < RenameTriesMs; Sleep(RenamePauseMs))
  {
    if (MoveFileExA(part.c_str(), signal.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
    error = GetLastError();
  }
  fprintf(stderr, "stallingXdelta3: %s never took the name %s (error %lu)\n", part.c_str(), signal.c_str(),
          static_cast<unsigned long>(error));
}

// Tells the test where it stalled, then waits to be killed, or paused until
// it may go on.
void Stall(bool pause)
{
  // Renamed into place whole; the line end tells a reader that it is.
  std::string signal = Variable("KV_STALL_SIGNAL");
  std::string part = signal + ".part";
  if (FILE* file = fopen(part.c_str(), "wb"))
  {
    fprintf(file, "%lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
    fclose(file);
    Rename(part, signal);
  }
  // Killed here, with the patcher waiting for it.
  std::string resume = signal + ".resume";
  for (int waited = 0; !pause || (waited < 300000 && !Exists(resume)); waited += 50) Sleep(50);
}
} // namespace

int main(int argc, char** argv)
{
  std::string at = Variable("KV_STALL_AT");
  std::string mode = Variable("KV_STALL_MODE");
  if (argc == 3 && strcmp(argv[1], "--point") == 0)
  {
    if (at == argv[2]) Stall(mode == "pause");
    return 0;
  }
  std::string real = Variable("KV_STALL_REAL");
  if (real.empty()) return 100;
  int run = CountRun(Variable("KV_STALL_COUNTER"));
  bool stalls = !at.empty() && run == atoi(at.c_str()) && argc >= 2;
  if (stalls && mode == "before") Stall(false);
  int code = RunReal(real);
  if (!stalls) return code;
  if (mode == "partial") CutToHalf(argv[argc - 1]);
  Stall(mode == "pause");
  return code;
}
