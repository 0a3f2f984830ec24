// The uninstaller's two phases under Wine beside deleting the same tree by
// hand (del /s /q, then rmdir /s /q, through cmd in the same prefix), at
// 1,000, 10,000 and 100,000 files in folders of 100, each also with its
// folders 6 levels deeper; and a log of 100,000 lines naming files that are
// gone.
//
// An installation: a game folder C:\Games\Bench-<files>[-deep] holding
// UnInstall.exe, its table and UnInstall.log, and the files below its data
// folder. The log is written as the patcher writes it: the name, then a D:
// line for each folder on a file's way below the drive letter the first time
// the way passes it, then the file's F: line, CR LF. Its names below the game
// folder are upper-cased as the patcher's resource names are, while the disk
// has them in lower case as the installation made them.
//
// The uninstaller's side: uninstall_runs.exe (uninstallRuns.cpp) starts
// UnInstall.exe, answers Yes to its question and OK to its copy's end message
// without polling; timed as a whole, from wine64's start to its end. The
// yardstick: one cmd.exe, timed the same way. The tree is made again on the
// host side before each run, untimed.
//
// The verdict, per size: the ratio of the two times and the milliseconds a
// file of each; the growth of the uninstaller's time per file with the
// deeper folders; and the time of the log of lines naming what is gone.
// The Wine prefix and the logs are made on first use below $KV_BENCH_DATA
// and kept. The win64 build is $KV_BENCH_WIN64 (scripts/bench builds it).

#include "bench/benchProcess.hpp"
#include "bench/benchSupport.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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
constexpr int FilesPerFolder = 100;
constexpr int Sizes[] = {1000, 10000, 100000};
constexpr int GoneLines = 100000;
constexpr double GoneTargetSeconds = 20;
// The deeper installation's extra folders between its data folder and the
// folders of 100.
const char* const DeepLevels = "\\l1\\l2\\l3\\l4\\l5\\l6";
const std::vector<std::string> Wine = {"/usr/bin/setarch", "x86_64", "-R", "/usr/lib/wine/wine64"};

std::string DataFolder;
ProcessTreeClock* TreeClock = nullptr;

std::string Upper(std::string text)
{
  for (char& c : text) c = char(toupper(static_cast<unsigned char>(c)));
  return text;
}

// The prefix all cases share.
struct WinePrefix
{
  std::string root;
  std::string win64;
  std::vector<std::string> environment;
  std::string error;

  std::string RunWine() const { return std::string(KV_SOURCE_DIR) + "/tools/wine/run-wine"; }
  std::string DriveC() const { return root + "/prefix/drive_c"; }
  std::string Program(const char* relative) const { return win64 + "/" + relative; }

  WinePrefix()
  {
    const char* build = getenv("KV_BENCH_WIN64");
    if (!build || !*build)
    {
      error = "no win64 build (scripts/bench names it in KV_BENCH_WIN64)";
      return;
    }
    win64 = fs::absolute(build).lexically_normal().string();
    for (const char* program : {"Setup/UnInstall/UnInstall.exe", "Setup/UnInstall/UnInstall.csv",
                                "bench/uninstall_runs.exe"})
      if (!fs::exists(Program(program)))
      {
        error = Program(program) + " is missing (a win64 build with KV_BENCH)";
        return;
      }
    root = DataFolder + "/uninstall-wine";
    environment = WineEnvironment(root);
    // Made on first use by the runner; then the server is stopped, so that
    // the one the runs start is ours and its time counts with theirs.
    SpawnResult made = SpawnAndWait({RunWine(), root, "cmd", "/c", "echo"}, nullptr, "/dev/null", "/dev/null");
    if (made.exitCode != 0)
    {
      error = "cannot make the Wine prefix " + root;
      return;
    }
    Stop();
  }

  void Stop() const { SpawnAndWait({RunWine(), root, "--stop"}); }
};

WinePrefix& Prefix()
{
  static WinePrefix prefix;
  return prefix;
}

struct WineRun
{
  SpawnResult process;
  double cpuSeconds = 0;
};

WineRun RunUnderWine(const std::vector<std::string>& arguments, const std::string& log)
{
  std::vector<std::string> all = Wine;
  all.insert(all.end(), arguments.begin(), arguments.end());
  WineRun run;
  double cpu = TreeClock->Seconds();
  std::string out = log + ".out", err = log + ".err";
  run.process = SpawnAndWait(all, &Prefix().environment, out.c_str(), err.c_str());
  run.cpuSeconds = TreeClock->Seconds() - cpu;
  ReadWholeFile(out, run.process.output);
  return run;
}

// One installation: its folders of 100, made again before each run.
struct Installation
{
  int files = 0;
  bool deep = false;
  bool filesGone = false; // the folders alone, as after the files went
  std::string name;       // Bench-<files>[-deep|-gone]
  std::vector<std::string> folders; // below the game folder, '\' between parts, disk spelling
  std::string error;

  std::string GameWindows() const { return "C:\\Games\\" + name; }
  std::string Game() const { return Prefix().DriveC() + "/Games/" + name; }
  std::string Logs() const { return Prefix().root + "/" + name; }

  Installation(int count, bool deeper, bool gone) : files(count), deep(deeper), filesGone(gone)
  {
    name = "Bench-" + std::to_string(count) + (deep ? "-deep" : "") + (gone ? "-gone" : "");
    for (int i = 0; i < files / FilesPerFolder; ++i)
    {
      char folder[32];
      snprintf(folder, sizeof folder, "\\f%04d", i);
      folders.push_back(std::string("data") + (deep ? DeepLevels : "") + folder);
    }
    std::error_code ec;
    fs::create_directories(Game(), ec);
    fs::create_directories(Logs(), ec);
    for (const char* file : {"UnInstall.exe", "UnInstall.csv"})
      if (!fs::copy_file(Prefix().Program((std::string("Setup/UnInstall/") + file).c_str()), Game() + "/" + file,
                         fs::copy_options::update_existing, ec) &&
          ec)
      {
        error = "cannot copy " + std::string(file) + " to " + Game();
        return;
      }
    if (!WriteLog()) error = "cannot write " + Game() + "/UnInstall.log";
  }

  static std::string FileName(int i)
  {
    char file[32];
    snprintf(file, sizeof file, "file%02d.dat", i);
    return file;
  }

  // As the patcher appends: each folder on the way once, before its files.
  bool WriteLog() const
  {
    std::string stamp = "layout 1\n";
    std::string path = Game() + "/UnInstall.log";
    std::string made;
    if (ReadWholeFile(Logs() + "/log-stamp", made) && made == stamp && fs::exists(path)) return true;
    std::string text = "KVS Bench Game\r\n";
    std::map<std::string, bool> logged;
    auto folderLine = [&](const std::string& folder) {
      if (logged.emplace(folder, true).second) text += "D:" + folder + "\r\n";
    };
    folderLine("C:\\Games");
    folderLine(GameWindows());
    for (const std::string& folder : folders)
    {
      std::string way = GameWindows();
      std::string upper = Upper(folder);
      for (size_t at = 0; at <= upper.size();)
      {
        size_t end = upper.find('\\', at);
        if (end == std::string::npos) end = upper.size();
        way += "\\" + upper.substr(at, end - at);
        folderLine(way);
        at = end + 1;
      }
      for (int i = 0; i < FilesPerFolder; ++i) text += "F:" + way + "\\" + Upper(FileName(i)) + "\r\n";
    }
    return WriteWholeFile(path, text) && WriteWholeFile(Logs() + "/log-stamp", stamp);
  }

  // The installation's files as before the run; the copies the first phase
  // left in the temporary folder gone.
  bool Restore() const
  {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(TempFolder(), ec))
      if (e.path().filename().string().rfind("STP", 0) == 0) fs::remove_all(e.path(), ec);
    for (const std::string& folder : folders)
    {
      std::string host = Game() + "/" + Native(folder);
      fs::create_directories(host, ec);
      if (ec) return false;
      if (filesGone) continue;
      for (int i = 0; i < FilesPerFolder; ++i)
      {
        int fd = open((host + "/" + FileName(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return false;
        static const char content[] = "installed content of a benchmark file\n";
        bool written = write(fd, content, sizeof content - 1) == ssize_t(sizeof content - 1);
        if (close(fd) != 0 || !written) return false;
      }
    }
    return true;
  }

  std::string TempFolder() const
  {
    std::error_code ec;
    for (const fs::directory_entry& user : fs::directory_iterator(Prefix().DriveC() + "/users", ec))
      if (fs::exists(user.path() / "AppData/Local/Temp")) return (user.path() / "AppData/Local/Temp").string();
    return Prefix().DriveC() + "/windows/temp";
  }

  bool DataGone() const { return !fs::exists(Game() + "/data"); }
};

Installation& Install(int files, bool deep, bool gone = false)
{
  static std::map<std::string, std::unique_ptr<Installation>> made;
  std::string key = std::to_string(files) + (deep ? "d" : "") + (gone ? "g" : "");
  std::unique_ptr<Installation>& i = made[key];
  if (!i) i = std::make_unique<Installation>(files, deep, gone);
  return *i;
}

// One run of the uninstaller: seconds, or negative with why set.
double RunUninstaller(const Installation& in, std::string& why, std::vector<double>* cpu)
{
  if (!in.Restore())
  {
    why = "cannot make the installation " + in.Game();
    return -1;
  }
  WineRun run = RunUnderWine({Prefix().Program("bench/uninstall_runs.exe"), "uninstall",
                              in.GameWindows() + "\\UnInstall.exe"},
                             in.Logs() + "/uninstall");
  if (run.process.exitCode != 0)
  {
    why = "the uninstaller's run failed (see " + in.Logs() + "/uninstall.err)";
    return -1;
  }
  if (!in.DataGone())
  {
    why = "the uninstaller left files of " + in.Game() + "/data: " + run.process.output;
    return -1;
  }
  if (cpu) cpu->push_back(run.cpuSeconds);
  return run.process.seconds;
}

double RunByHand(const Installation& in, std::string& why, std::vector<double>* cpu)
{
  if (!in.Restore())
  {
    why = "cannot make the installation " + in.Game();
    return -1;
  }
  std::string data = in.GameWindows() + "\\data";
  WineRun run = RunUnderWine({"cmd", "/c", "del /s /q " + data + "\\* >nul & rmdir /s /q " + data},
                             in.Logs() + "/byhand");
  if (run.process.exitCode != 0 || !in.DataGone())
  {
    why = "del and rmdir did not remove " + in.Game() + "/data";
    return -1;
  }
  if (cpu) cpu->push_back(run.cpuSeconds);
  return run.process.seconds;
}

void BM_Uninstall(benchmark::State& state, int files, bool deep)
{
  WinePrefix& prefix = Prefix();
  if (!prefix.error.empty())
  {
    state.SkipWithError(prefix.error.c_str());
    return;
  }
  Installation& in = Install(files, deep);
  if (!in.error.empty())
  {
    state.SkipWithError(in.error.c_str());
    return;
  }
  std::string why;
  // Starts the prefix's server, which is then one of ours.
  RunUnderWine({"cmd", "/c", "echo"}, in.Logs() + "/start");
  // Untimed at the smaller sizes: both once, to warm the caches and check them.
  if (files <= 10000 && (RunUninstaller(in, why, nullptr) < 0 || RunByHand(in, why, nullptr) < 0))
  {
    state.SkipWithError(why.c_str());
    return;
  }
  std::vector<double> ours, theirs, ourCpu, theirCpu;
  TimeAlternating(
    state, ours, theirs,
    [&] {
      double s = RunUninstaller(in, why, &ourCpu);
      if (s < 0) state.SkipWithError(why.c_str());
      return s;
    },
    [&] {
      double s = RunByHand(in, why, &theirCpu);
      if (s < 0) state.SkipWithError(why.c_str());
      return s;
    });
  SetTimeCounters(state, "uninstall", ours);
  SetTimeCounters(state, "del", theirs);
  if (TreeClock->Usable())
  {
    SetTimeCounters(state, "uninstall_cpu", ourCpu);
    SetTimeCounters(state, "del_cpu", theirCpu);
  }
  state.counters["files"] = files;
}

void BM_UninstallGone(benchmark::State& state)
{
  WinePrefix& prefix = Prefix();
  if (!prefix.error.empty())
  {
    state.SkipWithError(prefix.error.c_str());
    return;
  }
  Installation& in = Install(GoneLines, false, true);
  if (!in.error.empty())
  {
    state.SkipWithError(in.error.c_str());
    return;
  }
  std::vector<double> times;
  std::string why;
  RunUnderWine({"cmd", "/c", "echo"}, in.Logs() + "/start");
  for (auto _ : state)
  {
    double s = RunUninstaller(in, why, nullptr);
    if (s < 0)
    {
      state.SkipWithError(why.c_str());
      break;
    }
    times.push_back(s);
    state.SetIterationTime(s);
  }
  SetTimeCounters(state, "uninstall", times);
}

void Register()
{
  for (int files : Sizes)
    for (bool deep : {false, true})
    {
      std::string name = "BM_Uninstall/" + std::to_string(files) + (deep ? "/deep" : "");
      benchmark::RegisterBenchmark(name.c_str(), BM_Uninstall, files, deep)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(files >= 100000 ? 1 : 3);
    }
  benchmark::RegisterBenchmark("BM_UninstallGone", BM_UninstallGone)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
}

void PrintRatios(const RecordingReporter& runs)
{
  printf("\n");
  constexpr double ratioTarget = 2.0;
  constexpr double depthTarget = 0.10;
  for (int files : Sizes)
  {
    double perFile[2] = {0, 0};
    for (bool deep : {false, true})
    {
      std::string name = "BM_Uninstall/" + std::to_string(files) + (deep ? "/deep" : "");
      char what[64];
      snprintf(what, sizeof what, "Uninstall, %d files%s", files, deep ? ", 6 deeper" : "");
      double ours = runs.Counter(name.c_str(), "uninstall_s"), theirs = runs.Counter(name.c_str(), "del_s");
      if (ours <= 0 || theirs <= 0)
      {
        printf("%-34s  not measured\n", what);
        continue;
      }
      perFile[deep] = ours * 1000 / files;
      printf("%-34s  %9.3f s  %6.2f x del+rmdir (%.3f s); %.3f ms a file beside %.3f; target at most %.1f x: %s\n",
             what, ours, ours / theirs, theirs, ours * 1000 / files, theirs * 1000 / files, ratioTarget,
             ours / theirs <= ratioTarget ? "met" : "MISSED");
      double ourCpu = runs.Counter(name.c_str(), "uninstall_cpu_s"), theirCpu = runs.Counter(name.c_str(), "del_cpu_s");
      if (ourCpu > 0 && theirCpu > 0)
        printf("%-34s  processor time of the Wine processes and their server: %.3f s beside %.3f s (%.2f x)\n", "",
               ourCpu, theirCpu, ourCpu / theirCpu);
    }
    char what[64];
    snprintf(what, sizeof what, "Depth growth, %d files", files);
    if (perFile[0] > 0 && perFile[1] > 0)
    {
      double growth = perFile[1] / perFile[0] - 1;
      printf("%-34s  %+8.1f %%   %.3f ms a file 6 levels deeper beside %.3f; target at most %+.0f %%: %s\n", what,
             growth * 100, perFile[1], perFile[0], depthTarget * 100, growth <= depthTarget ? "met" : "MISSED");
    }
    else
      printf("%-34s  not measured\n", what);
  }
  double gone = runs.Counter("BM_UninstallGone", "uninstall_s");
  if (gone > 0)
    printf("%-34s  %9.3f s  %d lines naming files that are gone; target at most %.0f s: %s\n", "Uninstall, files gone",
           gone, GoneLines, GoneTargetSeconds, gone <= GoneTargetSeconds ? "met" : "MISSED");
  else
    printf("%-34s  not measured\n", "Uninstall, files gone");
}
} // namespace

int main(int argc, char** argv)
{
  ProcessTreeClock clock;
  TreeClock = &clock;
  DataFolder = BenchDataFolder(argv[0]);
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RunAndReport(PrintRatios);
  Prefix().Stop();
  return 0;
}
