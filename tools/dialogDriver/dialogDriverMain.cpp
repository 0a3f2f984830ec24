// dialogDriver.exe: the dialog driver for shell scripts.
//   dialogDriver [-dir FOLDER] SCRIPT TRANSCRIPT PROGRAM [ARG...]
// Runs PROGRAM with its ARGs (joined by blanks, quoted where they hold blanks) in FOLDER (default:
// ours), answers its dialogs from SCRIPT and writes the transcript to TRANSCRIPT ("-": standard
// output); formats in dialogDriver.hpp. Exit code 0 when every step was done and the program ended
// by itself (its own exit code is the transcript's last line), 1 when not, 2 on a usage, script or
// start error.

#include "tools/dialogDriver/dialogDriver.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
bool ReadFile(const char* path, std::string& text)
{
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

bool WriteTranscript(const char* path, const std::string& text)
{
  if (strcmp(path, "-") == 0) return fwrite(text.data(), 1, text.size(), stdout) == text.size();
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && ok;
}

std::string Argument(const char* arg)
{
  std::string text = arg;
  if (!text.empty() && text.find_first_of(" \t") == std::string::npos) return text;
  return "\"" + text + "\"";
}
} // namespace

int main(int argc, char** argv)
{
  int i = 1;
  const char* folder = "";
  if (i + 1 < argc && strcmp(argv[i], "-dir") == 0)
  {
    folder = argv[i + 1];
    i += 2;
  }
  if (argc - i < 3)
  {
    fprintf(stderr, "usage: dialogDriver [-dir FOLDER] SCRIPT TRANSCRIPT PROGRAM [ARG...]\n");
    return 2;
  }
  const char* scriptPath = argv[i];
  const char* transcriptPath = argv[i + 1];
  std::string commandLine;
  for (int a = i + 2; a < argc; ++a) commandLine += (commandLine.empty() ? "" : " ") + Argument(argv[a]);

  std::string script;
  if (!ReadFile(scriptPath, script))
  {
    fprintf(stderr, "dialogDriver: cannot read %s\n", scriptPath);
    return 2;
  }
  DialogDriver driver;
  if (!driver.LoadScript(script))
  {
    fprintf(stderr, "dialogDriver: %s: %s\n", scriptPath, driver.Failure().c_str());
    return 2;
  }
  if (!driver.Start(commandLine, folder))
  {
    fprintf(stderr, "dialogDriver: %s\n", driver.Failure().c_str());
    WriteTranscript(transcriptPath, driver.Transcript());
    return 2;
  }
  bool ok = driver.Run();
  if (!WriteTranscript(transcriptPath, driver.Transcript()))
  {
    fprintf(stderr, "dialogDriver: cannot write %s\n", transcriptPath);
    return 2;
  }
  if (!ok) fprintf(stderr, "dialogDriver: %s\n", driver.Failure().c_str());
  return ok ? 0 : 1;
}
