// The patcher's verification of an installation against its checksum list,
// beside coreutils cksum over the same files: 500 files of mixed sizes, 2 GB
// in all, in a game-like folder tree, listed as the patch builder lists a
// version. Made on first use below $KV_BENCH_DATA and kept.
//
// What is timed is the checking code natively (crc_verify, crcVerify.cpp):
// ReadCrcList, the test that each file can be mapped and FileCrc, the steps
// of VerifyCrcList, whose Windows shell only adds the progress window. Under
// Wine the same run would time Wine's file and mapping calls and its window
// messages against a native cksum, not our code.
//
// Both are processes, started the same way without a shell, in alternating
// order on the cached files, the same number of times; cksum gets all 500
// files in one run, as crc_verify checks them in one.

#include "El/QStream/crc32.hpp"
#include "KVSPatch/patchBuilderRules.hpp"
#include "bench/benchProcess.hpp"
#include "bench/benchSupport.hpp"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int FileCount = 500;
constexpr uint64_t TotalSize = uint64_t(2) << 30;
constexpr size_t WriteBlock = size_t(1) << 20;
constexpr int ProcessRuns = 10;
// Written last: what the folder holds once it is complete.
const char* const Stamp = "500 files, 2147483648 bytes, layout 1\n";

std::string DataFolder; // $KV_BENCH_DATA, else bench-data beside the program

struct PlannedFile
{
  std::string relative; // '\' between parts, as the list names it
  uint64_t size = 0;
  uint64_t seed = 0;
};

uint64_t Next(uint64_t& x)
{
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

// Sizes spread evenly in their logarithm from 512 bytes to about 50 MB, then
// scaled to 2 GB in all: many small files and a few large ones.
std::vector<PlannedFile> Plan()
{
  static const char* const folders[] = {"addons", "addons\\islands", "dta", "dta\\fonts", "sound",
                                        "sound\\music", "textures", "missions", "bin", "campaigns\\main"};
  static const char* const extensions[] = {".pbo", ".paa", ".ogg", ".dll", ".bin"};
  std::vector<PlannedFile> files(FileCount);
  std::vector<double> raw(FileCount);
  uint64_t x = 0x2545F4914F6CDD1Dull;
  double sum = 0;
  for (int i = 0; i < FileCount; ++i)
  {
    double u = double(Next(x) >> 11) / double(uint64_t(1) << 53);
    raw[size_t(i)] = std::exp(std::log(512.0) + u * (std::log(40e6) - std::log(512.0)));
    sum += raw[size_t(i)];
  }
  uint64_t total = 0;
  size_t largest = 0;
  for (int i = 0; i < FileCount; ++i)
  {
    PlannedFile& f = files[size_t(i)];
    char name[64];
    snprintf(name, sizeof name, "\\file%03d%s", i, extensions[i % 5]);
    f.relative = std::string(folders[i % 10]) + name;
    f.size = uint64_t(raw[size_t(i)] * double(TotalSize) / sum);
    if (f.size == 0) f.size = 1;
    f.seed = Next(x) | 1;
    total += f.size;
    if (f.size > files[largest].size) largest = size_t(i);
  }
  files[largest].size += TotalSize - total; // what the rounding left
  return files;
}

struct VerifyData
{
  std::string folder; // the data folder of this benchmark
  std::string game;   // the installation, ending with '/'
  std::string list;   // its checksum list
  std::vector<PlannedFile> files = Plan();
  std::string cksumOutput; // what cksum prints for the files in list order
  std::vector<std::string> cksumArguments;
  bool ok = false;

  VerifyData() : folder(DataFolder + "/verify-2g"), game(folder + "/game/"), list(folder + "/crc.crc")
  {
    cksumArguments.push_back("cksum");
    for (const PlannedFile& f : files) cksumArguments.push_back(game + Native(f.relative));
    std::string stamp;
    ok = ReadWholeFile(folder + "/stamp", stamp) && stamp == Stamp && Complete() &&
         ReadWholeFile(folder + "/cksum.out", cksumOutput);
    if (!ok) ok = Make();
  }

  bool Complete() const
  {
    struct stat st;
    if (stat(list.c_str(), &st) != 0) return false;
    for (const PlannedFile& f : files)
      if (FileSize(game + Native(f.relative)) != f.size) return false;
    return true;
  }

  // Noise files, with the list's CRC and the value cksum prints computed as
  // they are written.
  bool Make()
  {
    fprintf(stderr, "making %d files, 2 GB, in %s...\n", FileCount, game.c_str());
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::string crcList;
    cksumOutput.clear();
    std::unique_ptr<uint64_t[]> block(new uint64_t[WriteBlock / 8]);
    CrcCalculator calculator;
    for (size_t i = 0; i < files.size(); ++i)
    {
      const PlannedFile& f = files[i];
      const std::string& path = cksumArguments[i + 1];
      std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
      FILE* out = fopen(path.c_str(), "wb");
      if (!out)
      {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
      }
      uint64_t x = f.seed;
      calculator.Reset();
      uint32_t cksum = 0;
      bool written = true;
      for (uint64_t left = f.size; left > 0 && written;)
      {
        size_t n = size_t(left < WriteBlock ? left : WriteBlock);
        for (size_t k = 0; k < (n + 7) / 8; ++k) block[k] = Next(x);
        calculator.Add(block.get(), ptrdiff_t(n));
        cksum = CrcUpdate(cksum, block.get(), n);
        written = fwrite(block.get(), 1, n, out) == n;
        left -= n;
      }
      written = fclose(out) == 0 && written;
      if (!written)
      {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
      }
      cksumOutput += std::to_string(CksumValue(cksum, f.size)) + " " + std::to_string(f.size) + " " + path + "\n";
      RString line;
      if (const char* problem = FormatCrcListLine(f.relative.c_str(), calculator.Result(), f.size == 0, line))
      {
        fprintf(stderr, "%s cannot be listed: %s\n", f.relative.c_str(), problem);
        return false;
      }
      crcList += line.CStr();
    }
    return WriteWholeFile(list, crcList) && WriteWholeFile(folder + "/cksum.out", cksumOutput) &&
           WriteWholeFile(folder + "/stamp", Stamp);
  }
};

VerifyData& Data()
{
  static VerifyData data;
  return data;
}

void BM_VerifyProcesses(benchmark::State& state)
{
  VerifyData& d = Data();
  if (!d.ok)
  {
    state.SkipWithError("no data");
    return;
  }
  const std::string passed = std::to_string(FileCount) + " files passed\n";
  auto ours = [&] { return SpawnAndWait({KV_CRC_VERIFY_PROGRAM, d.game, d.list}); };
  auto theirs = [&] { return SpawnAndWait(d.cksumArguments); };
  auto oursRight = [&](const SpawnResult& r) { return r.exitCode == 0 && r.output == passed; };
  auto theirsRight = [&](const SpawnResult& r) { return r.exitCode == 0 && r.output == d.cksumOutput; };

  // Untimed: both programs and the files in the cache before the first run,
  // and the files checked by both.
  SpawnResult first = ours();
  if (!oursRight(first))
  {
    fprintf(stderr, "crc_verify: %s", first.output.c_str());
    state.SkipWithError(("crc_verify did not pass the files; remove " + d.folder + " to make them again").c_str());
    return;
  }
  if (!theirsRight(theirs()))
  {
    state.SkipWithError("cksum did not run or gave other values");
    return;
  }

  TimeCheckedProcesses(state, "crc_verify", ours, oursRight, "cksum", "cksum", theirs, theirsRight);
}

BENCHMARK(BM_VerifyProcesses)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(ProcessRuns);

// The verdict is the ratio of the two medians printed beside it.
void PrintRatios(const RecordingReporter& runs)
{
  const char* what = "Verify 2 GB, 500 files";
  const char* function = "BM_VerifyProcesses";
  double ours = runs.Counter(function, "ours_s"), theirs = runs.Counter(function, "cksum_s");
  printf("\n");
  if (ours <= 0 || theirs <= 0)
  {
    printf("%-30s  not measured\n", what);
    return;
  }
  constexpr double target = 1.2;
  double ratio = ours / theirs;
  printf("%-30s  %9.1f MB/s  %6.2f x cksum's time (%.1f MB/s)  target at most %.2f: %s\n", what,
         double(TotalSize) / ours / 1e6, ratio, double(TotalSize) / theirs / 1e6, target,
         ratio <= target ? "met" : "MISSED");
  printf("%-30s  medians of %d alternating runs each, as processes: crc_verify %.3f s (%.3f-%.3f), cksum %.3f s "
         "(%.3f-%.3f)\n",
         "", ProcessRuns, ours, runs.Counter(function, "ours_min_s"), runs.Counter(function, "ours_max_s"), theirs,
         runs.Counter(function, "cksum_min_s"), runs.Counter(function, "cksum_max_s"));
  printf("%-30s  the checking code of VerifyCrcList run natively: ReadCrcList, the mapping test, FileCrc\n", "");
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
