// sampleGame.exe: the sample game for demonstrations and end-to-end runs.
//   sampleGame make [--seed N] FOLDER
//       writes every version, the patch description and the patch builder's
//       manifest below FOLDER (sampleGameMaker.hpp), and prints what it made
//   sampleGame install [--seed N] [--version M.mm] FOLDER GAMEFOLDER
//       installs a made version (default 1.01) into GAMEFOLDER, a full path,
//       and names it in the registry
//   sampleGame check [--seed N] [--from M.mm] PATCH GAMEFOLDER
//       checks an installation of --from (default 1.01) that PATCH brought to
//       1.03, one line a check
//   sampleGame payload PATCH
//       prints what the patch program carries
//   sampleGame snapshot GAMEFOLDER FILE
//       writes the watched part of the machine around the game to FILE
//       (sampleUninstall.hpp)
//   sampleGame uninstalled GAMEFOLDER BEFORE PATCHED LOG yes|no
//       checks the machine after the uninstaller replayed LOG (a copy of the
//       log it read) over the snapshot PATCHED, BEFORE being the snapshot
//       before the patch; yes or no: the answer to its offer to delete the
//       user folders. One line a check, then what it removed and left
// The seed defaults to 1; install and check must be given the seed of make.
// Exit code 0 when done (check, uninstalled: every check passed), 1 when
// not, 2 on a usage error.

#include "Es/Framework/appFrame.hpp"
#include "tools/sampleGame/sampleGameMaker.hpp"
#include "tools/sampleGame/sampleUninstall.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

namespace
{
const char* const Usage = "usage: sampleGame make [--seed N] FOLDER\n"
                          "       sampleGame install [--seed N] [--version M.mm] FOLDER GAMEFOLDER\n"
                          "       sampleGame check [--seed N] [--from M.mm] PATCH GAMEFOLDER\n"
                          "       sampleGame payload PATCH\n"
                          "       sampleGame snapshot GAMEFOLDER FILE\n"
                          "       sampleGame uninstalled GAMEFOLDER BEFORE PATCHED LOG yes|no\n";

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

std::string ProgramFolder()
{
  char path[MAX_PATH * 4];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, n < sizeof path ? n : 0);
  size_t slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
}

bool ParseVersionText(const std::string& text, int32_t& version)
{
  for (int32_t v : {SampleFirstVersion, SampleMiddleVersion, SampleLastVersion})
    if (text == SampleVersionText(v))
    {
      version = v;
      return true;
    }
  return false;
}

struct Arguments
{
  uint32_t _seed = 1;
  int32_t _version = SampleFirstVersion;
  std::vector<std::string> _rest;
};

bool Parse(int argc, char** argv, const char* versionOption, Arguments& arguments)
{
  for (int i = 2; i < argc; i++)
  {
    std::string word = argv[i];
    if (word == "--seed" && i + 1 < argc)
    {
      char* end = nullptr;
      unsigned long seed = strtoul(argv[++i], &end, 10);
      if (!*argv[i] || *end) return false;
      arguments._seed = uint32_t(seed);
    }
    else if (versionOption && word == versionOption && i + 1 < argc)
    {
      if (!ParseVersionText(argv[++i], arguments._version)) return false;
    }
    else if (word.rfind("--", 0) == 0)
      return false;
    else
      arguments._rest.push_back(word);
  }
  return true;
}

std::string Size(uint64_t bytes)
{
  char text[32];
  if (bytes >= 1024 * 1024) snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1024 * 1024));
  else snprintf(text, sizeof text, "%.1f KB", double(bytes) / 1024);
  return text;
}

int Make(const Arguments& arguments)
{
  SampleGamePlan plan = MakeSampleGamePlan(arguments._seed);
  std::vector<SampleVersionFigures> figures;
  std::string error;
  if (!MakeSampleGame(plan, arguments._rest[0], ProgramFolder(), figures, error))
  {
    fprintf(stderr, "sampleGame: %s\n", error.c_str());
    return 1;
  }
  for (const SampleVersionFigures& f : figures)
  {
    printf("sampleGame: version %s: %d files, %s", SampleVersionText(f._version).c_str(), f._files,
           Size(f._bytes).c_str());
    if (f._version > SampleFirstVersion)
      printf(" (%d changed, %d added, %d removed)", f._changed, f._added, f._deleted);
    printf("\n");
  }
  int counts[5] = {};
  for (const SampleFile& file : plan._files) counts[int(file._transport)]++;
  printf("sampleGame: the patch brings %d files by version steps, %d by the delta chain, %d whole for the installed "
         "version, %d whole for all; %d stay as they are\n",
         counts[int(SampleTransport::VersionStep)], counts[int(SampleTransport::DeltaChain)],
         counts[int(SampleTransport::InstalledSet)], counts[int(SampleTransport::AllSet)],
         counts[int(SampleTransport::None)]);
  return 0;
}

int Install(const Arguments& arguments)
{
  std::string error;
  if (!InstallSampleGame(MakeSampleGamePlan(arguments._seed), arguments._rest[0], arguments._version,
                         arguments._rest[1], error))
  {
    fprintf(stderr, "sampleGame: %s\n", error.c_str());
    return 1;
  }
  printf("sampleGame: version %s installed in %s\n", SampleVersionText(arguments._version).c_str(),
         arguments._rest[1].c_str());
  return 0;
}

int Check(const Arguments& arguments)
{
  SampleCheckResult result = CheckPatchedSampleGame(MakeSampleGamePlan(arguments._seed), arguments._rest[0],
                                                    arguments._version, arguments._rest[1]);
  int failed = 0;
  for (const SampleCheck& check : result._checks)
  {
    printf("%s %s\n", check._passed ? "  ok  " : "  FAIL", check._text.c_str());
    failed += check._passed ? 0 : 1;
  }
  printf("sampleGame: %d checks, %d failed; %d files (%s) compared with the checksum list\n", int(result._checks.size()),
         failed, result._filesChecked, Size(result._bytesChecked).c_str());
  return result.Passed() ? 0 : 1;
}

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return false;
  bytes.clear();
  char block[65536];
  for (size_t n; (n = fread(block, 1, sizeof block, file)) > 0;) bytes.append(block, n);
  bool read = !ferror(file);
  fclose(file);
  return read;
}

int Snapshot(const Arguments& arguments)
{
  SampleState state = TakeSampleSnapshot(arguments._rest[0]);
  std::string text = WriteSampleState(state);
  FILE* file = fopen(arguments._rest[1].c_str(), "wb");
  bool written = file && fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file && fclose(file) != 0) written = false;
  if (!written)
  {
    fprintf(stderr, "sampleGame: %s: cannot write it\n", arguments._rest[1].c_str());
    return 1;
  }
  printf("sampleGame: snapshot: %d files, %d folders, %d registry keys, %d values\n", int(state._files.size()),
         int(state._folders.size()), int(state._keys.size()), int(state._values.size()));
  return 0;
}

int Uninstalled(const Arguments& arguments)
{
  const std::vector<std::string>& a = arguments._rest;
  if (a[4] != "yes" && a[4] != "no")
  {
    fputs(Usage, stderr);
    return 2;
  }
  SampleState before, patched;
  std::string text, log;
  for (int i = 1; i <= 3; i++)
    if (!ReadWholeFile(a[size_t(i)], i == 3 ? log : text) ||
        (i < 3 && !ReadSampleState(text, i == 1 ? before : patched)))
    {
      fprintf(stderr, "sampleGame: %s: cannot read it\n", a[size_t(i)].c_str());
      return 1;
    }
  std::vector<std::string> report;
  SampleCheckResult result = CheckUninstalledSampleGame(a[0], before, patched, log, a[4] == "yes", report);
  int failed = 0;
  for (const SampleCheck& check : result._checks)
  {
    printf("%s %s\n", check._passed ? "  ok  " : "  FAIL", check._text.c_str());
    failed += check._passed ? 0 : 1;
  }
  for (const std::string& line : report) printf("sampleGame: uninstall: %s\n", line.c_str());
  printf("sampleGame: %d checks, %d failed\n", int(result._checks.size()), failed);
  return result.Passed() ? 0 : 1;
}

int Payload(const Arguments& arguments)
{
  std::vector<std::string> lines;
  std::string error;
  if (!DescribePatchPayload(arguments._rest[0], lines, error))
  {
    fprintf(stderr, "sampleGame: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& line : lines) printf("sampleGame: %s\n", line.c_str());
  return 0;
}
} // namespace

int main(int argc, char** argv)
{
  ConsoleAppFrame frame;
  AppFrameFunctions* previous = CurrentAppFrameFunctions;
  CurrentAppFrameFunctions = &frame;

  std::string command = argc > 1 ? argv[1] : "";
  Arguments arguments;
  int result = 2;
  if (command == "make" && Parse(argc, argv, nullptr, arguments) && arguments._rest.size() == 1)
    result = Make(arguments);
  else if (command == "install" && Parse(argc, argv, "--version", arguments) && arguments._rest.size() == 2)
    result = Install(arguments);
  else if (command == "check" && Parse(argc, argv, "--from", arguments) && arguments._rest.size() == 2)
    result = Check(arguments);
  else if (command == "payload" && Parse(argc, argv, nullptr, arguments) && arguments._rest.size() == 1)
    result = Payload(arguments);
  else if (command == "snapshot" && Parse(argc, argv, nullptr, arguments) && arguments._rest.size() == 2)
    result = Snapshot(arguments);
  else if (command == "uninstalled" && Parse(argc, argv, nullptr, arguments) && arguments._rest.size() == 5)
    result = Uninstalled(arguments);
  else
    fputs(Usage, stderr);
  fflush(stdout);
  CurrentAppFrameFunctions = previous;
  return result;
}
