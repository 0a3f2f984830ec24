// A patch run of 50 deltas beside the same 50 xdelta3 decodes run by hand,
// both under the same wine64 prefix. The game is 50 files of 2 to 6 MB, each
// changed in a few places; the patch builder makes the patch of a win64
// build's KVSPatch.exe from the old and new folders (--chain, one delta a
// file, and the checksum list of the new files). The description has no
// appName, so the run is a same-version run of its delta chains followed by
// the check of the installation.
//
// The patcher's side: the dialog driver starts the patch in the game folder
// (-silent -inworkingfolder) and presses the finished window's OK; timed as a
// whole, from wine64's start to its end. The yardstick: xdelta3_runs.exe
// (xdelta3Runs.cpp) starts the patch's xdelta3.exe for each delta the patch
// carries, one after another, as the patcher does (CreateProcessA from one
// Windows process, no window, waited for), over the old files; timed the same
// way. Both have the start of one driver program in common.
//
// The data, the Wine prefix and the patch are made on first use below
// $KV_BENCH_DATA and kept; the patch is made again when the programs it is
// made from change. The win64 build is $KV_BENCH_WIN64 (scripts/bench builds
// it). A patcher that does not apply yet ("The patch was not applied.") is
// said so instead of a ratio.

#include "KVSPatch/fileCrc.hpp"
#include "KVSPatch/patchBuilderRules.hpp"
#include "bench/benchProcess.hpp"
#include "bench/benchSupport.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr int FileCount = 50;
constexpr int ProcessRuns = 7;
const char* const DataStamp = "50 files of 2 to 6 MB, 8 changed blocks, an insertion and a cut each, layout 1\n";
const char* const Wine = "/usr/lib/wine/wine64";
const char* const NotApplied = "The patch was not applied.";

std::string DataFolder; // $KV_BENCH_DATA, else bench-data beside the program
bool PatcherDoesNotApply = false;

// A Windows program's view of a path here (Wine's drive Z: is the root).
std::string WinPath(const std::string& path)
{
  std::string text = "Z:" + path;
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

std::string Native(const std::string& relative)
{
  std::string path = relative;
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

uint64_t Next(uint64_t& x)
{
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

std::string Noise(size_t size, uint64_t& x)
{
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i += 8)
  {
    uint64_t v = Next(x);
    memcpy(&bytes[i], &v, size - i < 8 ? size - i : 8);
  }
  return bytes;
}

bool ReadFile(const std::string& path, std::string& bytes)
{
  bytes.clear();
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char block[65536];
  size_t got;
  while ((got = fread(block, 1, sizeof block, f)) > 0) bytes.append(block, got);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// Size and modification time: a program that was built again reads as new.
std::string Identity(const std::string& path)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return path + " missing\n";
  return path + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + "\n";
}

struct GameFile
{
  std::string relative; // '\' between parts, lower case, as the patcher names it
  uint32_t oldCrc = 0;
  uint32_t newCrc = 0;
};

struct PatchData
{
  std::string win64; // the win64 build folder
  std::string folder;
  std::string wineRoot;
  std::vector<GameFile> files;
  std::vector<std::string> wineEnvironment;
  uint64_t fileBytes = 0;
  uint64_t deltaBytes = 0;
  std::string error; // empty when the data stands

  std::string Path(const char* name) const { return folder + "/" + name; }
  std::string Program(const char* relative) const { return win64 + "/" + relative; }
  std::string Patch() const { return Path("patch/bench-patch.exe"); }
  std::string RunWine() const { return std::string(KV_SOURCE_DIR) + "/tools/wine/run-wine"; }

  PatchData()
  {
    const char* build = getenv("KV_BENCH_WIN64");
    if (!build || !*build)
    {
      error = "no win64 build (scripts/bench names it in KV_BENCH_WIN64)";
      return;
    }
    win64 = fs::absolute(build).lexically_normal().string();
    folder = DataFolder + "/patch-50";
    wineRoot = Path("wine");
    for (const char* program : {"KVSPatch/KVSPatch.exe", "KVSPatch/patchKey/private.blob",
                                "tools/patchBuilder/patchBuilder.exe", "tools/patchBuilder/xdelta3.exe",
                                "tools/dialogDriver/dialogDriver.exe", "bench/xdelta3_runs.exe"})
      if (!fs::exists(Program(program)))
      {
        error = Program(program) + " is missing (a win64 build with KV_BENCH, its patch key made at build time)";
        return;
      }
    // As tools/wine/run-wine sets it, for the timed runs that start wine64 directly.
    for (char** e = environ; *e; ++e)
      if (strncmp(*e, "WINE", 4) != 0 && strncmp(*e, "HOME=", 5) != 0) wineEnvironment.push_back(*e);
    wineEnvironment.push_back("WINEPREFIX=" + wineRoot + "/prefix");
    wineEnvironment.push_back("HOME=" + wineRoot + "/home");
    wineEnvironment.push_back("WINEDEBUG=-all,err+virtual");
    wineEnvironment.push_back("WINEDLLOVERRIDES=winemenubuilder.exe=d;mscoree=d;mshtml=d");
    wineEnvironment.push_back("WINEARCH=win64");

    if (!MakeFiles() || !MakePatch() || !ExtractDeltas()) return;
    std::error_code ec;
    for (const GameFile& f : files)
    {
      fileBytes += FileSize(Path("old/") + Native(f.relative));
      deltaBytes += FileSize(Delta(f));
      fs::create_directories(fs::path(Path("out/") + Native(f.relative)).parent_path(), ec);
    }
  }

  std::string Delta(const GameFile& f) const
  {
    char name[32];
    snprintf(name, sizeof name, "delta%02d.vcdiff", int(&f - files.data()));
    return Path("deltas/") + name;
  }

  // Both versions of every file, made once; the checksums are read back.
  bool MakeFiles()
  {
    static const char* const folders[] = {"addons", "dta", "sound\\music"};
    for (int i = 0; i < FileCount; ++i)
    {
      char name[64];
      snprintf(name, sizeof name, "%s\\pack%02d.pbo", folders[i % 3], i);
      files.push_back({name, 0, 0});
    }
    std::string stamp;
    bool made = ReadFile(Path("data-stamp"), stamp) && stamp == DataStamp;
    if (!made)
    {
      fprintf(stderr, "making the %d files of the patch in %s...\n", FileCount, folder.c_str());
      std::error_code ec;
      fs::remove_all(Path("old"), ec);
      fs::remove_all(Path("new"), ec);
      fs::remove_all(Path("patch"), ec);
      uint64_t x = 0x9E3779B97F4A7C15ull;
      for (const GameFile& f : files)
      {
        size_t size = (size_t(2) << 20) + size_t(Next(x) % (size_t(4) << 20));
        std::string old = Noise(size, x);
        // A patch's change: blocks rewritten, something inserted, something cut.
        std::string changed = old;
        for (int k = 0; k < 8; ++k) changed.replace(size_t(Next(x) % (size - 16384)), 16384, Noise(16384, x));
        changed.insert(size_t(Next(x) % changed.size()), Noise(4096, x));
        changed.erase(size_t(Next(x) % (changed.size() - 4096)), 4096);
        if (!WriteFile(Path("old/") + Native(f.relative), old) || !WriteFile(Path("new/") + Native(f.relative), changed))
        {
          error = "cannot write the files below " + folder;
          return false;
        }
      }
      if (!WriteFile(Path("data-stamp"), DataStamp))
      {
        error = "cannot write " + Path("data-stamp");
        return false;
      }
    }
    for (GameFile& f : files)
    {
      f.oldCrc = FileCrc((Path("old/") + Native(f.relative)).c_str());
      f.newCrc = FileCrc((Path("new/") + Native(f.relative)).c_str());
    }
    return true;
  }

  // Untimed Wine runs go through the runner, which makes the prefix and keeps
  // its server running.
  bool RunWineLogged(const std::vector<std::string>& arguments, const char* log)
  {
    std::vector<std::string> all = {RunWine(), wineRoot};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::string out = Path(log) + ".out", err = Path(log) + ".err";
    SpawnResult r = SpawnAndWait(all, nullptr, out.c_str(), err.c_str());
    if (r.exitCode == 0) return true;
    std::string text;
    ReadFile(err, text);
    fprintf(stderr, "%s", text.c_str());
    error = arguments[0] + " failed under Wine (see " + out + " and " + err + ")";
    return false;
  }

  bool MakePatch()
  {
    std::string inputs = DataStamp;
    for (const char* program : {"KVSPatch/KVSPatch.exe", "KVSPatch/patchKey/private.blob",
                                "tools/patchBuilder/patchBuilder.exe", "tools/patchBuilder/xdelta3.exe"})
      inputs += Identity(Program(program));
    std::string stamp;
    if (ReadFile(Path("patch/stamp"), stamp) && stamp == inputs && fs::exists(Patch())) return true;

    fprintf(stderr, "making the patch of %d deltas with the patch builder under Wine...\n", FileCount);
    std::error_code ec;
    fs::remove_all(Path("patch"), ec);
    const std::string description = "configApp = \"SOFTWARE\\KvsBench\\Patch\";\n"
                                    "displayName = \"KVS Bench Game\";\n"
                                    "version = \"1.01\";\n"
                                    "isPatch = 1;\n";
    if (!WriteFile(Path("patch/description.txt"), description))
    {
      error = "cannot write " + Path("patch/description.txt");
      return false;
    }
    if (!RunWineLogged({Program("tools/patchBuilder/patchBuilder.exe"), "--description",
                        WinPath(Path("patch/description.txt")), "--key",
                        WinPath(Program("KVSPatch/patchKey/private.blob")), "--exe",
                        WinPath(Program("KVSPatch/KVSPatch.exe")), "--out", WinPath(Patch()), "--crc",
                        "1.01=" + WinPath(Path("new")), "--chain", WinPath(Path("old")) + "=" + WinPath(Path("new"))},
                       "patch/builder"))
      return false;
    return WriteFile(Path("patch/stamp"), inputs);
  }

  // The deltas the patch carries, for the runs by hand.
  bool ExtractDeltas()
  {
    std::error_code ec;
    fs::remove_all(Path("deltas"), ec);
    fs::create_directories(Path("deltas"), ec);
    std::string extract, decode;
    for (const GameFile& f : files)
    {
      char crc[16];
      snprintf(crc, sizeof crc, ".!%08X", unsigned(f.oldCrc));
      extract += std::string(BuildResourceName(("DFF\\" + f.relative + crc).c_str()).CStr()) + "\t" +
                 WinPath(Delta(f)) + "\n";
      decode += WinPath(Path("old/") + Native(f.relative)) + "\t" + WinPath(Delta(f)) + "\t" +
                WinPath(Path("out/") + Native(f.relative)) + "\n";
    }
    if (!WriteFile(Path("extract.jobs"), extract) || !WriteFile(Path("decode.jobs"), decode))
    {
      error = "cannot write the job files in " + folder;
      return false;
    }
    return RunWineLogged({Program("bench/xdelta3_runs.exe"), "extract", WinPath(Patch()), WinPath(Path("extract.jobs"))},
                         "extract");
  }

  // The game folder as the old version has it.
  bool Restore()
  {
    for (const GameFile& f : files)
    {
      std::error_code ec;
      std::string to = Path("game/") + Native(f.relative);
      fs::create_directories(fs::path(to).parent_path(), ec);
      if (!fs::copy_file(Path("old/") + Native(f.relative), to, fs::copy_options::overwrite_existing, ec))
        return false;
    }
    return true;
  }

  // Every file below folder as the new version has it.
  bool AllNew(const char* below) const
  {
    for (const GameFile& f : files)
      if (FileCrc((Path(below) + Native(f.relative)).c_str()) != f.newCrc) return false;
    return true;
  }
};

PatchData& Data()
{
  static PatchData data;
  return data;
}

struct WineRun
{
  SpawnResult process;
  std::string errors; // what Wine and the programs wrote on standard error
  bool loaderFailed = false;
};

// One wine64 start, its output kept in files named after log.
WineRun RunUnderWine(PatchData& d, const std::vector<std::string>& arguments, const char* log)
{
  std::vector<std::string> all = {Wine};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::string out = d.Path(log) + ".out", err = d.Path(log) + ".err";
  WineRun run;
  run.process = SpawnAndWait(all, &d.wineEnvironment, out.c_str(), err.c_str());
  ReadFile(err, run.errors);
  // Now and then the loader cannot place the shared user data and a process
  // dies before its first instruction: Wine's failure, not the program's.
  run.loaderFailed = run.errors.find("failed to map the shared user data") != std::string::npos;
  return run;
}

enum class PatcherOutcome
{
  Applied,
  NotApplied, // the apply side still says "The patch was not applied."
  Failed
};

struct PatcherRun
{
  PatcherOutcome outcome = PatcherOutcome::Failed;
  double seconds = 0;
  std::string why;
};

PatcherRun RunPatcher(PatchData& d)
{
  PatcherRun result;
  const std::string script = d.Path("run.script"), transcript = d.Path("run.transcript");
  // Any box or the finished progress window: its OK ends the run.
  if (!WriteFile(script, "timeout 600000\nsteptimeout 600000\nany press IDOK\n"))
  {
    result.why = "cannot write " + script;
    return result;
  }
  for (int attempt = 0; attempt < 3; ++attempt)
  {
    if (!d.Restore())
    {
      result.why = "cannot restore the game folder " + d.Path("game");
      return result;
    }
    fs::remove(transcript);
    WineRun run = RunUnderWine(d,
                               {d.Program("tools/dialogDriver/dialogDriver.exe"), "-dir", WinPath(d.Path("game")),
                                WinPath(script), WinPath(transcript), WinPath(d.Patch()), "-silent", "-inworkingfolder"},
                               "run");
    std::string text;
    ReadFile(transcript, text);
    result.seconds = run.process.seconds;
    if (text.find(NotApplied) != std::string::npos)
    {
      result.outcome = PatcherOutcome::NotApplied;
      return result;
    }
    if (run.process.exitCode == 0 && text.find("\nexit 0\n") != std::string::npos)
    {
      if (d.AllNew("game/"))
      {
        result.outcome = PatcherOutcome::Applied;
        return result;
      }
      result.why = "the patch ended with exit code 0, but the game folder does not hold the new files";
      return result;
    }
    if (!run.loaderFailed)
    {
      result.why = "the patch run failed (dialog driver exit code " + std::to_string(run.process.exitCode) +
                   "; transcript " + transcript + ")";
      return result;
    }
  }
  result.why = "Wine's loader failed three times";
  return result;
}

// The yardstick once: seconds, or negative when it failed (why says why).
double RunByHand(PatchData& d, std::string& why)
{
  for (int attempt = 0; attempt < 3; ++attempt)
  {
    WineRun run = RunUnderWine(d,
                               {d.Program("bench/xdelta3_runs.exe"), "decode",
                                WinPath(d.Program("tools/patchBuilder/xdelta3.exe")), WinPath(d.Path("decode.jobs"))},
                               "byhand");
    if (run.process.exitCode == 0)
    {
      if (d.AllNew("out/")) return run.process.seconds;
      why = "xdelta3 did not give the new files";
      return -1;
    }
    if (!run.loaderFailed)
    {
      fprintf(stderr, "%s", run.errors.c_str());
      why = "the xdelta3 runs failed";
      return -1;
    }
  }
  why = "Wine's loader failed three times";
  return -1;
}

// Stops the prefix's server when the benchmark is done with it.
struct WineServerStop
{
  PatchData* data = nullptr;
  ~WineServerStop()
  {
    if (data && !data->wineRoot.empty() && fs::exists(data->wineRoot))
      SpawnAndWait({data->RunWine(), data->wineRoot, "--stop"});
  }
};

void BM_PatchRun(benchmark::State& state)
{
  PatchData& d = Data();
  WineServerStop stop{&d};
  if (!d.error.empty())
  {
    state.SkipWithError(d.error.c_str());
    return;
  }

  // Untimed: both sides once, to warm the caches and check their results.
  PatcherRun first = RunPatcher(d);
  if (first.outcome == PatcherOutcome::NotApplied)
  {
    PatcherDoesNotApply = true;
    state.SkipWithError("patcher does not apply yet");
    return;
  }
  if (first.outcome == PatcherOutcome::Failed)
  {
    state.SkipWithError(first.why.c_str());
    return;
  }
  std::string why;
  if (RunByHand(d, why) < 0)
  {
    state.SkipWithError(why.c_str());
    return;
  }

  std::vector<double> ourTimes, theirTimes;
  TimeAlternating(
    state, ourTimes, theirTimes,
    [&] {
      PatcherRun r = RunPatcher(d);
      if (r.outcome == PatcherOutcome::Applied) return r.seconds;
      state.SkipWithError(r.outcome == PatcherOutcome::NotApplied ? "the patch was not applied" : r.why.c_str());
      return -1.0;
    },
    [&] {
      double seconds = RunByHand(d, why);
      if (seconds < 0) state.SkipWithError(why.c_str());
      return seconds;
    });
  SetTimeCounters(state, "patch", ourTimes);
  SetTimeCounters(state, "xdelta3", theirTimes);
  state.counters["file_MB"] = double(d.fileBytes) / 1e6;
  state.counters["delta_MB"] = double(d.deltaBytes) / 1e6;
}

BENCHMARK(BM_PatchRun)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(ProcessRuns);

// The verdict is the ratio of the two medians printed beside it.
void PrintRatios(const RecordingReporter& runs)
{
  const char* what = "Patch run, 50 deltas, Wine";
  const char* function = "BM_PatchRun";
  printf("\n");
  if (PatcherDoesNotApply)
  {
    printf("%-30s  patcher does not apply yet\n", what);
    return;
  }
  double ours = runs.Counter(function, "patch_s"), theirs = runs.Counter(function, "xdelta3_s");
  if (ours <= 0 || theirs <= 0)
  {
    printf("%-30s  not measured\n", what);
    return;
  }
  constexpr double target = 1.2;
  double ratio = ours / theirs;
  printf("%-30s  %9.3f s     %6.2f x the xdelta3 runs' time (%.3f s)  target at most %.2f: %s\n", what, ours, ratio,
         theirs, target, ratio <= target ? "met" : "MISSED");
  printf("%-30s  medians of %d alternating runs each under wine64: KVSPatch.exe through the dialog driver %.3f s "
         "(%.3f-%.3f), xdelta3_runs.exe %.3f s (%.3f-%.3f)\n",
         "", ProcessRuns, ours, runs.Counter(function, "patch_min_s"), runs.Counter(function, "patch_max_s"), theirs,
         runs.Counter(function, "xdelta3_min_s"), runs.Counter(function, "xdelta3_max_s"));
  printf("%-30s  a same-version run of %d delta chains (%.1f MB of deltas over %.1f MB of files) and the check of "
         "the files\n",
         "", FileCount, runs.Counter(function, "delta_MB"), runs.Counter(function, "file_MB"));
}
} // namespace

int main(int argc, char** argv)
{
  DataFolder = BenchDataFolder(argv[0]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RunAndReport(PrintRatios);
  return 0;
}
