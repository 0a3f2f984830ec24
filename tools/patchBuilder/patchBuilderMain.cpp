// patchBuilder: makes a patch program; see BuildUsage.

#include "Es/Framework/appFrame.hpp"
#include "tools/patchBuilder/builderOptions.hpp"
#include "tools/patchBuilder/patchBuilder.hpp"

#include <cstdio>

#include <windows.h>

namespace
{
// The libraries' messages (parser errors, missing keys) on the console
// rather than the debugger.
class ConsoleAppFrame : public AppFrameFunctions
{
public:
  void LogV(const char* format, va_list arg) override
  {
    char buffer[512];
    FormatDebugLine(buffer, format, arg);
    fputs(buffer, stderr);
  }
};

// Empty when this program's own path is unknown: a bare name would go
// through the program search.
std::string BesideBuilder(const char* name)
{
  char path[MAX_PATH * 4];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, n < sizeof path ? n : 0);
  size_t slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1) + name;
}
} // namespace

int main(int argc, char** argv)
{
  ConsoleAppFrame frame;
  AppFrameFunctions* previous = CurrentAppFrameFunctions;
  CurrentAppFrameFunctions = &frame;

  std::vector<std::string> arguments(argv + 1, argv + argc);
  BuildRequest request;
  std::string error;
  int result = 0;
  if (arguments.empty() || !ParseBuildArguments(arguments, request, error))
  {
    if (!error.empty()) fprintf(stderr, "patchBuilder: %s\n", error.c_str());
    fputs(BuildUsage, stderr);
    result = 2;
  }
  else
  {
    if (request.xdelta3.empty()) request.xdelta3 = BesideBuilder("xdelta3.exe");
    // Deltas are made here, by the xdelta3 built for this machine.
    request.encoder = BesideBuilder("xdelta3.exe");
    if (!BuildPatch(request, error))
    {
      fprintf(stderr, "patchBuilder: %s\n", error.c_str());
      result = 1;
    }
  }
  // The hook object ends with main; the libraries may still log at exit.
  CurrentAppFrameFunctions = previous;
  return result;
}
