#pragma once
// Programs timed as processes beside their yardsticks (verify_bench,
// patch_bench): started without a shell, waited for, and the times of both
// sides kept as benchmark counters for the ratio printed after the table.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/perf_event.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

struct SpawnResult
{
  bool started = false;
  int exitCode = -1; // -1: killed by a signal, or not started
  double seconds = 0;
  std::string output; // standard output, when it was read
};

// Runs arguments[0] (looked up in PATH when it holds no '/') with the rest as
// its arguments and waits for it; the time covers the start to the end of the
// wait. environment (NAME=VALUE texts) replaces ours when given. Standard
// output is read into the result, or written to outputFile when one is named,
// as is standard error to errorFile ("/dev/null" when null). Output to files
// rather than a pipe lets a program leave helpers behind that hold on to it,
// as Wine's do.
inline SpawnResult SpawnAndWait(const std::vector<std::string>& arguments,
                                const std::vector<std::string>* environment = nullptr,
                                const char* outputFile = nullptr, const char* errorFile = nullptr)
{
  SpawnResult run;
  if (arguments.empty()) return run;
  int fds[2] = {-1, -1};
  if (!outputFile && pipe(fds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outputFile) posix_spawn_file_actions_addopen(&actions, 1, outputFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  else
  {
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
  }
  posix_spawn_file_actions_addopen(&actions, 2, errorFile ? errorFile : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);

  std::vector<std::string> argumentCopies = arguments;
  std::vector<char*> argv;
  for (std::string& a : argumentCopies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environmentCopies = environment ? *environment : std::vector<std::string>();
  std::vector<char*> envp;
  for (std::string& e : environmentCopies) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  auto start = std::chrono::steady_clock::now();
  bool search = arguments[0].find('/') == std::string::npos;
  char** env = environment ? envp.data() : environ;
  int started = search ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env)
                       : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  if (!outputFile) close(fds[1]);
  if (started == 0)
  {
    run.started = true;
    if (!outputFile)
    {
      char block[4096];
      ssize_t n;
      while ((n = read(fds[0], block, sizeof(block))) > 0) run.output.append(block, size_t(n));
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!outputFile) close(fds[0]);
  return run;
}

// The processor time of this process and of every process started from it
// afterwards, however deep and whether still running or gone: a figure that
// a busy machine disturbs far less than the time on the clock. Open one
// before the first process is started. Unusable (Usable() false) where the
// kernel does not let a process count its own time this way.
class ProcessTreeClock
{
public:
  ProcessTreeClock()
  {
    perf_event_attr attr = {};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_SOFTWARE;
    attr.config = PERF_COUNT_SW_TASK_CLOCK;
    attr.inherit = 1;
    _fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~ProcessTreeClock()
  {
    if (_fd >= 0) close(_fd);
  }
  ProcessTreeClock(const ProcessTreeClock&) = delete;
  ProcessTreeClock& operator=(const ProcessTreeClock&) = delete;

  bool Usable() const { return _fd >= 0; }
  // Seconds so far; 0 when unusable.
  double Seconds() const
  {
    uint64_t nanoseconds = 0;
    if (_fd < 0 || read(_fd, &nanoseconds, sizeof nanoseconds) != ssize_t(sizeof nanoseconds)) return 0;
    return double(nanoseconds) / 1e9;
  }

private:
  int _fd = -1;
};

// The processor time of every process of a control group of our own, this
// one and whatever it starts afterwards, however deep, running or gone, and
// whoever its parent is by now: Wine's processes are started twice over and
// its server runs on as a daemon, so none of them is one this process waits
// for, yet each stays in the group it was started in. The group is made on
// construction (cgroup v1 "cpuacct", else cgroup v2 with its "cpu.stat") and
// this process moved into it; on destruction moved back, and the group
// removed once it is empty. Unusable where no group can be made (no rights,
// no such hierarchy).
class ControlGroupClock
{
public:
  ControlGroupClock()
  {
    std::string name = "kv-bench-" + std::to_string(getpid());
    struct Hierarchy
    {
      const char* root;
      const char* usage;
      bool microseconds;
    };
    for (const Hierarchy& h : {Hierarchy{"/sys/fs/cgroup/cpuacct", "cpuacct.usage", false},
                               Hierarchy{"/sys/fs/cgroup/unified", "cpu.stat", true},
                               Hierarchy{"/sys/fs/cgroup", "cpu.stat", true}})
    {
      std::string group = std::string(h.root) + "/" + name;
      if (access((std::string(h.root) + "/cgroup.procs").c_str(), W_OK) != 0) continue;
      if (mkdir(group.c_str(), 0755) != 0) continue;
      if (!WriteText(group + "/cgroup.procs", std::to_string(getpid())) || access((group + "/" + h.usage).c_str(), R_OK) != 0)
      {
        rmdir(group.c_str());
        continue;
      }
      _root = h.root;
      _group = group;
      _usage = group + "/" + h.usage;
      _microseconds = h.microseconds;
      break;
    }
  }
  ~ControlGroupClock()
  {
    if (_group.empty()) return;
    WriteText(_root + "/cgroup.procs", std::to_string(getpid()));
    // What is left in it (a Wine server going down) leaves it soon.
    for (int tries = 0; tries < 50 && rmdir(_group.c_str()) != 0; ++tries) usleep(100000);
  }
  ControlGroupClock(const ControlGroupClock&) = delete;
  ControlGroupClock& operator=(const ControlGroupClock&) = delete;

  bool Usable() const { return !_group.empty(); }
  // Seconds so far of every process that was or is in the group; 0 when unusable.
  double Seconds() const
  {
    if (_group.empty()) return 0;
    FILE* f = fopen(_usage.c_str(), "r");
    if (!f) return 0;
    char line[256];
    double seconds = 0;
    while (fgets(line, sizeof line, f))
    {
      unsigned long long value = 0;
      if (!_microseconds && sscanf(line, "%llu", &value) == 1) seconds = double(value) / 1e9;
      else if (_microseconds && sscanf(line, "usage_usec %llu", &value) == 1) seconds = double(value) / 1e6;
    }
    fclose(f);
    return seconds;
  }

private:
  static bool WriteText(const std::string& path, const std::string& text)
  {
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    return close(fd) == 0 && ok;
  }

  std::string _root;
  std::string _group;
  std::string _usage;
  bool _microseconds = false;
};

// The environment tools/wine/run-wine gives a program of the prefix below
// root, for runs that start wine64 directly.
inline std::vector<std::string> WineEnvironment(const std::string& root)
{
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "WINE", 4) != 0 && strncmp(*e, "HOME=", 5) != 0) environment.push_back(*e);
  environment.push_back("WINEPREFIX=" + root + "/prefix");
  environment.push_back("HOME=" + root + "/home");
  environment.push_back("WINEDEBUG=-all,err+virtual");
  environment.push_back("WINEDLLOVERRIDES=winemenubuilder.exe=d;mscoree=d;mshtml=d");
  environment.push_back("WINEARCH=win64");
  return environment;
}

inline double MedianOf(std::vector<double> v)
{
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Counters NAME_s, NAME_min_s and NAME_max_s: the median, fastest and slowest
// of the times.
inline void SetTimeCounters(benchmark::State& state, const std::string& name, const std::vector<double>& times)
{
  if (times.empty()) return;
  auto [fastest, slowest] = std::minmax_element(times.begin(), times.end());
  state.counters[name + "_s"] = MedianOf(times);
  state.counters[name + "_min_s"] = *fastest;
  state.counters[name + "_max_s"] = *slowest;
}

// Runs ours and theirs once each per iteration, in turns first, and keeps
// their times: the iteration's time is the sum. Each returns its time in
// seconds, or a negative number when it failed (it has skipped the state
// with its reason); the loop stops then. The untimed first runs that warm
// the caches are the caller's.
template <class Ours, class Theirs>
void TimeAlternating(benchmark::State& state, std::vector<double>& ourTimes, std::vector<double>& theirTimes,
                     Ours ours, Theirs theirs)
{
  for (auto _ : state)
  {
    bool oursFirst = ourTimes.size() % 2 == 0;
    double a = 0, b = 0;
    if (oursFirst) a = ours();
    if (a >= 0) b = theirs();
    if (!oursFirst && b >= 0) a = ours();
    if (a < 0 || b < 0) break;
    ourTimes.push_back(a);
    theirTimes.push_back(b);
    state.SetIterationTime(a + b);
  }
}

// TimeAlternating over two processes that each check their own output: a run
// that fails its check skips the benchmark with "<name> failed". Sets the
// time counters "ours" and theirCounter.
template <class Ours, class OursRight, class Theirs, class TheirsRight>
void TimeCheckedProcesses(benchmark::State& state, const char* ourName, Ours ours, OursRight oursRight,
                          const char* theirName, const char* theirCounter, Theirs theirs, TheirsRight theirsRight)
{
  std::vector<double> ourTimes, theirTimes;
  auto timed = [&state](const char* name, auto run, auto right) {
    SpawnResult r = run();
    if (right(r)) return r.seconds;
    state.SkipWithError((std::string(name) + " failed").c_str());
    return -1.0;
  };
  TimeAlternating(
    state, ourTimes, theirTimes, [&] { return timed(ourName, ours, oursRight); },
    [&] { return timed(theirName, theirs, theirsRight); });
  SetTimeCounters(state, "ours", ourTimes);
  SetTimeCounters(state, theirCounter, theirTimes);
}
