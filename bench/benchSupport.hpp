#pragma once
// Shared by the benchmark programs: the console table, with what each run
// measured kept for the ratios a program prints after it, and a scratch
// folder for the files a program makes.

#include "El/QStream/crc32.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

class RecordingReporter : public benchmark::ConsoleReporter
{
public:
  // Colours only on a terminal.
  RecordingReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
    {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const std::string& name = run.run_name.function_name;
      _seconds[name] = run.real_accumulated_time / double(run.iterations);
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) _rates[name] = it->second.value;
      for (const auto& [counter, value] : run.counters) _counters[name + "/" + counter] = value.value;
    }
  }

  // Bytes per second of a benchmark function; 0 when it did not run.
  double Rate(const char* function) const { return Find(_rates, function); }
  // Real seconds per iteration of a benchmark function; 0 when it did not run.
  double Seconds(const char* function) const { return Find(_seconds, function); }
  // A counter that a benchmark function set; 0 when it did not run.
  double Counter(const char* function, const char* counter) const
  {
    return Find(_counters, (std::string(function) + "/" + counter).c_str());
  }
  // The same for a counter that may be 0 or below; 0 when it did not run.
  double Signed(const char* function, const char* counter) const
  {
    auto it = _counters.find(std::string(function) + "/" + counter);
    return it == _counters.end() ? 0 : it->second;
  }

private:
  static double Find(const std::map<std::string, double>& values, const char* function)
  {
    auto it = values.find(function);
    return it == values.end() || it->second <= 0 ? 0 : it->second;
  }

  std::map<std::string, double> _rates;
  std::map<std::string, double> _seconds;
  std::map<std::string, double> _counters;
};

// Runs the benchmarks chosen on the command line, then prints the ratios.
inline void RunAndReport(void (*printRatios)(const RecordingReporter&))
{
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios(reporter);
  benchmark::Shutdown();
}

// A relative path with Windows separators, as the host names it.
inline std::string Native(const std::string& relative)
{
  std::string path = relative;
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Where a program keeps the data it makes once: $KV_BENCH_DATA, else
// bench-data beside the program; absolute.
inline std::string BenchDataFolder(const char* program)
{
  const char* dir = getenv("KV_BENCH_DATA");
  std::string folder;
  if (dir && *dir) folder = dir;
  else
  {
    std::string path = program;
    size_t slash = path.rfind('/');
    folder = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/bench-data";
  }
  return std::filesystem::absolute(folder).lexically_normal().string();
}

// A fresh folder below $KV_BENCH_DATA (else /tmp), removed with everything in
// it when this goes.
class ScratchFolder
{
public:
  explicit ScratchFolder(const char* name)
  {
    const char* base = getenv("KV_BENCH_DATA");
    const std::string wanted = std::string(base && *base ? base : "/tmp") + "/" + name + "-XXXXXX";
    std::string pattern = wanted;
    if (mkdtemp(pattern.data()))
      _path = pattern;
    else
      fprintf(stderr, "cannot make a folder from %s\n", wanted.c_str());
  }
  ~ScratchFolder()
  {
    std::error_code ec;
    if (!_path.empty()) std::filesystem::remove_all(_path, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool Made() const { return !_path.empty(); }
  const std::string& Path() const { return _path; }

private:
  std::string _path;
};

// The whole of a file as bytes; false when it cannot be read.
inline bool ReadWholeFile(const std::string& path, std::string& bytes)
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

// bytes as the whole of a file, made or replaced.
inline bool WriteWholeFile(const std::string& path, const std::string& bytes)
{
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// 0 when the file cannot be read.
inline size_t FileSize(const std::string& path)
{
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size_t(size);
}

// The value cksum prints for size bytes, from register, the CRC register
// started at 0 and updated over them: the size's bytes (lowest first) are
// added, then the register is inverted.
inline uint32_t CksumValue(uint32_t reg, uint64_t size)
{
  for (uint64_t n = size; n > 0; n >>= 8)
  {
    uint8_t b = uint8_t(n);
    reg = CrcUpdate(reg, &b, 1);
  }
  return ~reg;
}
