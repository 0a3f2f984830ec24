// A patch run of delta chains beside the same xdelta3 decodes run by hand,
// both under the same wine64 prefix, at two sizes: 50 and 800 files of about
// 1 MB, each changed in a few places. The patch builder makes the patch of a
// win64 build's KVSPatch.exe: one delta a file as a delta-chain member (made
// once by the host's xdelta3) and the checksum list of the new files. The
// description has no appName, so the run is a same-version run of its delta
// chains followed by the check of the installation.
//
// The patcher's side: the dialog driver starts the patch in the game folder
// (-silent -inworkingfolder) and presses the finished window's OK; timed as a
// whole, from wine64's start to its end. The yardstick: xdelta3_runs.exe
// (xdelta3Runs.cpp) starts the patch's xdelta3.exe for each delta the patch
// carries, one after another, as the patcher does (CreateProcessA from one
// Windows process, no window, waited for), over the old files; timed the same
// way. Both have the start of one driver program in common.
//
// The verdict: the patcher's overhead per file, its time less the runs by
// hand over the number of files, at 800 files beside that at 50. A cost that
// grows with the patch's size shows there; a cost per file that stays flat
// keeps a patch's time linear in its files. Beside the times on the clock,
// the processor time of all the Wine processes of each side and of their
// server, which a busy machine disturbs less: counted by a control group of
// our own that every process started from here stays in, daemons included
// (ControlGroupClock), or where none can be made by the processes that end
// below this one (ProcessTreeClock), which misses the server's time.
// The driver reads a dialog when it shows and when it presses its button,
// never while it shows ("unwatched"), so that, as with a user, nothing but
// the patcher's own window asks the patcher's window for its texts.
//
// The data of each size (patch-50, patch-800), the Wine prefix they share
// (patch-wine) and the patches are made on first use below $KV_BENCH_DATA
// and kept, about 3.6 GB in all; a patch is made again, from the deltas kept
// beside it, when the programs it is made from change. The win64 build is
// $KV_BENCH_WIN64 (scripts/bench builds it). A patcher that does not apply
// yet ("The patch was not applied.") is said so instead of a ratio.

#include "KVSPatch/fileCrc.hpp"
#include "KVSPatch/patchBuilderRules.hpp"
#include "bench/benchProcess.hpp"
#include "bench/benchSupport.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr int SmallPatch = 50;
constexpr int LargePatch = 800;
// Runs of each side, alternating: at 800 files each takes minutes.
constexpr int SmallRuns = 3;
constexpr int LargeRuns = 2;
// The patch run's wall time at most this many times the runs by hand.
constexpr double WallTarget = 1.1;
// wine64 with address-space randomisation off, as tools/wine/run-wine starts
// it: a randomly placed heap could otherwise take the fixed address of the
// shared user data, and a process would die before its first instruction.
const std::vector<std::string> Wine = {"/usr/bin/setarch", "x86_64", "-R", "/usr/lib/wine/wine64"};
const char* const NotApplied = "The patch was not applied.";

std::string DataFolder; // $KV_BENCH_DATA, else bench-data beside the program
bool PatcherDoesNotApply = false;
// Opened before any Wine process starts: the Wine server the runs start is
// one of ours, and its time counts with theirs.
ControlGroupClock* GroupClock = nullptr;
ProcessTreeClock* TreeClock = nullptr;

// The processor time so far of this process and of all it started.
double CpuSeconds()
{
  return GroupClock->Usable() ? GroupClock->Seconds() : TreeClock->Seconds();
}

bool CpuUsable()
{
  return GroupClock->Usable() || TreeClock->Usable();
}

// A Windows program's view of a path here (Wine's drive Z: is the root).
std::string WinPath(const std::string& path)
{
  std::string text = "Z:" + path;
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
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

// WriteWholeFile, the folders on its way made first.
bool WriteFile(const std::string& path, const std::string& bytes)
{
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  return WriteWholeFile(path, bytes);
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

// One size of patch: its game files in both versions, the patch, the deltas
// it carries and the job files of the runs by hand.
struct PatchData
{
  int fileCount = 0;
  std::string dataStamp; // what the old and new files are
  std::string win64;     // the win64 build folder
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

  explicit PatchData(int count) : fileCount(count)
  {
    dataStamp = std::to_string(count) +
                " files of 0.75 to 1.25 MB, 2 changed blocks, an insertion and a cut each, layout 2\n";
    const char* build = getenv("KV_BENCH_WIN64");
    if (!build || !*build)
    {
      error = "no win64 build (scripts/bench names it in KV_BENCH_WIN64)";
      return;
    }
    win64 = fs::absolute(build).lexically_normal().string();
    folder = DataFolder + "/patch-" + std::to_string(count);
    // One prefix for both sizes: a prefix is made once, and its server serves both.
    wineRoot = DataFolder + "/patch-wine";
    for (const char* program : {"KVSPatch/KVSPatch.exe", "KVSPatch/patchKey/private.blob",
                                "tools/patchBuilder/patchBuilder.exe", "tools/patchBuilder/xdelta3.exe",
                                "tools/dialogDriver/dialogDriver.exe", "bench/xdelta3_runs.exe"})
      if (!fs::exists(Program(program)))
      {
        error = Program(program) + " is missing (a win64 build with KV_BENCH, its patch key made at build time)";
        return;
      }
    wineEnvironment = WineEnvironment(wineRoot);

    if (!MakeFiles() || !WriteJobs() || !MakeDeltas() || !MakePatch()) return;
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
    snprintf(name, sizeof name, "delta%04d.vcdiff", int(&f - files.data()));
    return Path("deltas/") + name;
  }

  // The payload name of a file's delta: the old file's checksum names it.
  static std::string DeltaName(const GameFile& f)
  {
    char crc[16];
    snprintf(crc, sizeof crc, ".!%08X", unsigned(f.oldCrc));
    return BuildResourceName(("DFF\\" + f.relative + crc).c_str()).CStr();
  }

  // Both versions of every file, made once; the checksums are read back.
  bool MakeFiles()
  {
    static const char* const folders[] = {"addons", "dta", "sound\\music"};
    for (int i = 0; i < fileCount; ++i)
    {
      char name[64];
      snprintf(name, sizeof name, "%s\\pack%04d.pbo", folders[i % 3], i);
      files.push_back({name, 0, 0});
    }
    std::string stamp;
    bool made = ReadWholeFile(Path("data-stamp"), stamp) && stamp == dataStamp;
    if (!made)
    {
      fprintf(stderr, "making the %d files of the patch in %s...\n", fileCount, folder.c_str());
      std::error_code ec;
      fs::remove_all(folder, ec);
      uint64_t x = 0x9E3779B97F4A7C15ull;
      for (const GameFile& f : files)
      {
        size_t size = (size_t(3) << 18) + size_t(Next(x) % (size_t(1) << 19));
        std::string old = Noise(size, x);
        // A patch's change: blocks rewritten, something inserted, something cut.
        std::string changed = old;
        for (int k = 0; k < 2; ++k) changed.replace(size_t(Next(x) % (size - 16384)), 16384, Noise(16384, x));
        changed.insert(size_t(Next(x) % changed.size()), Noise(4096, x));
        changed.erase(size_t(Next(x) % (changed.size() - 4096)), 4096);
        if (!WriteFile(Path("old/") + Native(f.relative), old) || !WriteFile(Path("new/") + Native(f.relative), changed))
        {
          error = "cannot write the files below " + folder;
          return false;
        }
      }
      if (!WriteFile(Path("data-stamp"), dataStamp))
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

  bool WriteJobs()
  {
    std::string decode, members;
    for (const GameFile& f : files)
    {
      decode += WinPath(Path("old/") + Native(f.relative)) + "\t" + WinPath(Delta(f)) + "\t" +
                WinPath(Path("out/") + Native(f.relative)) + "\n";
      members += "--member " + DeltaName(f) + "=" + WinPath(Delta(f)) + "\n";
    }
    if (!WriteFile(Path("decode.jobs"), decode) || !WriteFile(Path("members.manifest"), members))
    {
      error = "cannot write the job files in " + folder;
      return false;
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
    ReadWholeFile(err, text);
    fprintf(stderr, "%s", text.c_str());
    error = arguments[0] + " failed under Wine (see " + out + " and " + err + ")";
    return false;
  }

  // One delta a changed file, made once by the host's xdelta3 with a
  // secondary compressor the Windows build decodes (-S djw).
  bool MakeDeltas()
  {
    std::string stamp;
    if (ReadWholeFile(Path("deltas/stamp"), stamp) && stamp == dataStamp) return true;
    fprintf(stderr, "making the %d deltas with xdelta3...\n", fileCount);
    std::error_code ec;
    fs::remove_all(Path("deltas"), ec);
    fs::create_directories(Path("deltas"), ec);
    for (const GameFile& f : files)
    {
      SpawnResult r = SpawnAndWait({"xdelta3", "-e", "-f", "-S", "djw", "-s", Path("old/") + Native(f.relative),
                                    Path("new/") + Native(f.relative), Delta(f)},
                                   nullptr, "/dev/null");
      if (r.exitCode != 0)
      {
        error = "xdelta3 could not make " + Delta(f) + " (Debian's xdelta3 package)";
        return false;
      }
    }
    return WriteFile(Path("deltas/stamp"), dataStamp);
  }

  // The patch program: the deltas as delta-chain members and the checksum
  // list of the new files; made again when the programs it is made from change.
  bool MakePatch()
  {
    std::string inputs = dataStamp;
    for (const char* program : {"KVSPatch/KVSPatch.exe", "KVSPatch/patchKey/private.blob",
                                "tools/patchBuilder/patchBuilder.exe", "tools/patchBuilder/xdelta3.exe"})
      inputs += Identity(Program(program));
    std::string stamp;
    if (ReadWholeFile(Path("patch/stamp"), stamp) && stamp == inputs && fs::exists(Patch())) return true;

    fprintf(stderr, "making the patch of %d deltas with the patch builder under Wine...\n", fileCount);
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
                        "1.01=" + WinPath(Path("new")), "--manifest", WinPath(Path("members.manifest"))},
                       "patch/builder"))
      return false;
    return WriteFile(Path("patch/stamp"), inputs);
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

PatchData& Data(int fileCount)
{
  static std::map<int, std::unique_ptr<PatchData>> data;
  std::unique_ptr<PatchData>& d = data[fileCount];
  if (!d) d = std::make_unique<PatchData>(fileCount);
  return *d;
}

struct WineRun
{
  SpawnResult process;
  double cpuSeconds = 0; // of the programs, their children and the Wine server
  std::string errors; // what Wine and the programs wrote on standard error
};

// One wine64 start, its output kept in files named after log.
WineRun RunUnderWine(PatchData& d, const std::vector<std::string>& arguments, const char* log)
{
  std::vector<std::string> all = Wine;
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::string out = d.Path(log) + ".out", err = d.Path(log) + ".err";
  WineRun run;
  double cpu = CpuSeconds();
  run.process = SpawnAndWait(all, &d.wineEnvironment, out.c_str(), err.c_str());
  run.cpuSeconds = CpuSeconds() - cpu;
  ReadWholeFile(err, run.errors);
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
  double cpuSeconds = 0;
  std::string why;
};

PatcherRun RunPatcher(PatchData& d)
{
  PatcherRun result;
  const std::string script = d.Path("run.script"), transcript = d.Path("run.transcript");
  // Any box or the finished progress window: its OK ends the run.
  if (!WriteFile(script, "timeout 3600000\nsteptimeout 3600000\nunwatched\nany press IDOK\n"))
  {
    result.why = "cannot write " + script;
    return result;
  }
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
  ReadWholeFile(transcript, text);
  result.seconds = run.process.seconds;
  result.cpuSeconds = run.cpuSeconds;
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
  result.why = "the patch run failed (dialog driver exit code " + std::to_string(run.process.exitCode) +
               "; transcript " + transcript + ")";
  return result;
}

// The yardstick once: seconds, or negative when it failed (why says why);
// its processor time in cpuSeconds.
double RunByHand(PatchData& d, std::string& why, double& cpuSeconds)
{
  WineRun run = RunUnderWine(d,
                             {d.Program("bench/xdelta3_runs.exe"), "decode",
                              WinPath(d.Program("tools/patchBuilder/xdelta3.exe")), WinPath(d.Path("decode.jobs"))},
                             "byhand");
  if (run.process.exitCode == 0)
  {
    cpuSeconds = run.cpuSeconds;
    if (d.AllNew("out/")) return run.process.seconds;
    why = "xdelta3 did not give the new files";
    return -1;
  }
  fprintf(stderr, "%s", run.errors.c_str());
  why = "the xdelta3 runs failed";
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

// Counters NAME_ms, NAME_min_ms and NAME_max_ms: the median, least and most
// of the values.
void SetMillisecondCounters(benchmark::State& state, const std::string& name, const std::vector<double>& values)
{
  if (values.empty()) return;
  auto [least, most] = std::minmax_element(values.begin(), values.end());
  state.counters[name + "_ms"] = MedianOf(values);
  state.counters[name + "_min_ms"] = *least;
  state.counters[name + "_max_ms"] = *most;
}

// The overhead per file of each pair of runs, which ran side by side: less
// of the machine's drift than the difference of two medians.
std::vector<double> OverheadsPerFile(const std::vector<double>& ours, const std::vector<double>& theirs, int files)
{
  std::vector<double> overheads;
  for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
    overheads.push_back((ours[i] - theirs[i]) * 1000.0 / files);
  return overheads;
}

void BM_PatchRun(benchmark::State& state, int fileCount)
{
  PatchData& d = Data(fileCount);
  WineServerStop stop{&d};
  if (!d.error.empty())
  {
    state.SkipWithError(d.error.c_str());
    return;
  }
  // The server the runs below start is then one of ours, and the clock of
  // our processes counts its time.
  SpawnAndWait({d.RunWine(), d.wineRoot, "--stop"});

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
  double cpu = 0;
  if (RunByHand(d, why, cpu) < 0)
  {
    state.SkipWithError(why.c_str());
    return;
  }

  std::vector<double> ourTimes, theirTimes, ourCpu, theirCpu;
  TimeAlternating(
    state, ourTimes, theirTimes,
    [&] {
      PatcherRun r = RunPatcher(d);
      if (r.outcome == PatcherOutcome::Applied)
      {
        ourCpu.push_back(r.cpuSeconds);
        return r.seconds;
      }
      state.SkipWithError(r.outcome == PatcherOutcome::NotApplied ? "the patch was not applied" : r.why.c_str());
      return -1.0;
    },
    [&] {
      double seconds = RunByHand(d, why, cpu);
      if (seconds < 0) state.SkipWithError(why.c_str());
      else theirCpu.push_back(cpu);
      return seconds;
    });
  SetTimeCounters(state, "patch", ourTimes);
  SetTimeCounters(state, "xdelta3", theirTimes);
  SetMillisecondCounters(state, "overhead", OverheadsPerFile(ourTimes, theirTimes, d.fileCount));
  if (CpuUsable())
  {
    SetTimeCounters(state, "patch_cpu", ourCpu);
    SetTimeCounters(state, "xdelta3_cpu", theirCpu);
    SetMillisecondCounters(state, "overhead_cpu", OverheadsPerFile(ourCpu, theirCpu, d.fileCount));
  }
  state.counters["files"] = d.fileCount;
  state.counters["file_MB"] = double(d.fileBytes) / 1e6;
  state.counters["delta_MB"] = double(d.deltaBytes) / 1e6;
}

BENCHMARK_CAPTURE(BM_PatchRun, 50, SmallPatch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(SmallRuns);
BENCHMARK_CAPTURE(BM_PatchRun, 800, LargePatch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(LargeRuns);

// The benchmark of one size, as the reporter names it.
std::string RunName(int fileCount)
{
  return "BM_PatchRun/" + std::to_string(fileCount);
}

// The verdict is the ratio of the overheads per file printed after the sizes.
void PrintRatios(const RecordingReporter& runs)
{
  printf("\n");
  if (PatcherDoesNotApply)
  {
    printf("%-30s  patcher does not apply yet\n", "Patch run, Wine");
    return;
  }
  const int sizes[2] = {SmallPatch, LargePatch};
  double overhead[2] = {0, 0};
  double cpuOverhead[2] = {0, 0};
  bool measured[2] = {false, false};
  bool cpuMeasured[2] = {false, false};
  for (int i = 0; i < 2; ++i)
  {
    std::string name = RunName(sizes[i]);
    const char* function = name.c_str();
    char what[64];
    snprintf(what, sizeof what, "Patch run, %d files, Wine", sizes[i]);
    double ours = runs.Counter(function, "patch_s"), theirs = runs.Counter(function, "xdelta3_s");
    if (ours <= 0 || theirs <= 0)
    {
      printf("%-30s  not measured\n", what);
      continue;
    }
    measured[i] = true;
    overhead[i] = runs.Signed(function, "overhead_ms");
    double ratio = ours / theirs;
    printf("%-30s  %9.3f s     %6.2f x the xdelta3 runs' wall time (%.3f s); target at most %.2f: %s\n", what, ours,
           ratio, theirs, WallTarget, ratio <= WallTarget ? "met" : "MISSED");
    printf("%-30s  overhead %.1f ms a file (%.1f to %.1f)\n", "", overhead[i],
           runs.Signed(function, "overhead_min_ms"), runs.Signed(function, "overhead_max_ms"));
    printf("%-30s  medians of %d alternating runs each under wine64: KVSPatch.exe through the dialog driver %.3f s "
           "(%.3f-%.3f), xdelta3_runs.exe %.3f s (%.3f-%.3f)\n",
           "", sizes[i] == SmallPatch ? SmallRuns : LargeRuns, ours, runs.Counter(function, "patch_min_s"),
           runs.Counter(function, "patch_max_s"), theirs, runs.Counter(function, "xdelta3_min_s"),
           runs.Counter(function, "xdelta3_max_s"));
    double ourCpu = runs.Counter(function, "patch_cpu_s"), theirCpu = runs.Counter(function, "xdelta3_cpu_s");
    if (ourCpu > 0 && theirCpu > 0)
    {
      cpuMeasured[i] = true;
      cpuOverhead[i] = runs.Signed(function, "overhead_cpu_ms");
      printf("%-30s  processor time of every process of the run, the Wine server's included (%s): %.3f s, %.2f x "
             "the %.3f s by hand; overhead %.1f ms a file (%.1f to %.1f)\n",
             "", GroupClock->Usable() ? "a control group" : "the processes that ended, no daemon", ourCpu,
             ourCpu / theirCpu, theirCpu, cpuOverhead[i], runs.Signed(function, "overhead_cpu_min_ms"),
             runs.Signed(function, "overhead_cpu_max_ms"));
    }
    printf("%-30s  a same-version run of %d delta chains (%.1f MB of deltas over %.1f MB of files) and the check of "
           "the files; overhead: (patcher - by hand) / files, the median of the pairs of runs\n",
           "", sizes[i], runs.Counter(function, "delta_MB"), runs.Counter(function, "file_MB"));
  }
  const char* what = "Overhead per file, 800 / 50";
  if (!measured[0] || !measured[1] || overhead[0] <= 0)
  {
    printf("%-30s  not measured\n", what);
    return;
  }
  constexpr double target = 1.2;
  double ratio = overhead[1] / overhead[0];
  // What each file past the first 50 costs: a run's fixed costs (the starts
  // of the programs, the signature check) are out of it.
  auto marginal = [&](const double* perFile) {
    return (perFile[1] * LargePatch - perFile[0] * SmallPatch) / (LargePatch - SmallPatch);
  };
  printf("%-30s  %9.2f x     %.1f ms a file at %d files, %.1f ms at %d; target at most %.2f: %s\n", what, ratio,
         overhead[1], LargePatch, overhead[0], SmallPatch, target, ratio <= target ? "met" : "MISSED");
  printf("%-30s  each file from %d to %d costs %.1f ms beyond xdelta3\n", "", SmallPatch, LargePatch,
         marginal(overhead));
  if (cpuMeasured[0] && cpuMeasured[1] && cpuOverhead[0] > 0)
    printf("%-30s  processor time: %.2f x (%.1f ms a file at %d, %.1f ms at %d; %.1f ms each file from %d to %d)\n",
           "", cpuOverhead[1] / cpuOverhead[0], cpuOverhead[1], LargePatch, cpuOverhead[0], SmallPatch,
           marginal(cpuOverhead), SmallPatch, LargePatch);
}
} // namespace

int main(int argc, char** argv)
{
  // The group first: what the tree clock counts is started inside it.
  ControlGroupClock group;
  GroupClock = &group;
  ProcessTreeClock clock;
  TreeClock = &clock;
  DataFolder = BenchDataFolder(argv[0]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RunAndReport(PrintRatios);
  return 0;
}
