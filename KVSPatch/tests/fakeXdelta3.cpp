// A stand-in for xdelta3 that the patch-action tests start: told through
// the environment it inherits, it appends its command line to a record,
// writes a text to its last argument (the file xdelta3 would write), says
// whether its own program file could be removed or replaced while it runs,
// and ends with the code it is given.
//   KV_FAKE_XDELTA3_RECORD  file to append the command line to, one a line
//   KV_FAKE_XDELTA3_OUTPUT  text to write to the last argument
//   KV_FAKE_XDELTA3_PROBE   any value: append "probe delete=held|free"
//   KV_FAKE_XDELTA3_EXIT    the exit code (default 0)

#include <cstdio>
#include <cstdlib>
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

void Append(const std::string& path, const std::string& line)
{
  FILE* file = fopen(path.c_str(), "ab");
  if (!file) return;
  fputs(line.c_str(), file);
  fputc('\n', file);
  fclose(file);
}

// A sharing violation for delete access is what a holder with read-only
// sharing gives; the loader itself shares deletion.
const char* ProbeOwnFile()
{
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  if (n == 0 || n >= sizeof self) return "unknown";
  HANDLE file = CreateFileA(self, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION ? "held" : "failed";
  CloseHandle(file);
  return "free";
}
} // namespace

int main(int argc, char** argv)
{
  std::string record = Variable("KV_FAKE_XDELTA3_RECORD");
  if (!record.empty())
  {
    Append(record, GetCommandLineA());
    if (!Variable("KV_FAKE_XDELTA3_PROBE").empty()) Append(record, std::string("probe delete=") + ProbeOwnFile());
  }
  std::string output = Variable("KV_FAKE_XDELTA3_OUTPUT");
  if (!output.empty() && argc > 1)
  {
    FILE* file = fopen(argv[argc - 1], "wb");
    if (file)
    {
      fputs(output.c_str(), file);
      fclose(file);
    }
  }
  return atoi(Variable("KV_FAKE_XDELTA3_EXIT").c_str());
}
