// Codec throughput beside its yardsticks: CRC-32 against coreutils cksum on
// the same 1 GB file, the LZO1X stream decoder against liblzo2's safe
// decompressor on the same 64 MB block, and the LZSS decoders against a
// memcpy of the same size. The data is made on first use and kept (see
// DataFolder); the ratios follow the table.
//
// cksum is a process of its own, so the file CRC is compared as one too:
// crc_file (crcFile.cpp) and cksum are started the same way, without a shell,
// in alternating order on the same cached file, the same number of times.

#include "El/QStream/crc32.hpp"
#include "El/QStream/lzoDecode.hpp"
#include "El/QStream/ssCompress.hpp"
#include "El/QStream/tests/codecTestData.hpp"
#include "bench/benchProcess.hpp"
#include "bench/benchSupport.hpp"

#include <lzo/lzo1x.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Each benchmark takes its input from one of two fixtures built on first use, Crc() or Block(),
// and repeats a checksum, decode or copy inside the timed loop. Those that compute a result check
// it after the loop, and a wrong one goes to SkipWithError, which makes the reporter drop the run
// so that its ratio prints as not measured. PrintRatios finds results by benchmark function name,
// so its strings must match the registered functions. main must set DataFolder before anything
// runs, because both fixtures build their file paths from it.
constexpr size_t CrcSize = size_t(1) << 30;
constexpr size_t BlockSize = size_t(64) << 20;
constexpr size_t FileBlock = size_t(1) << 20; // what the file checksum reads at a time

// $KV_BENCH_DATA, else bench-data beside the program.
std::string DataFolder;

// The result of mkdir is ignored because the folder normally exists already. It makes the last
// level only, so a missing parent shows up later, when a file cannot be written.
std::string DataPath(const char* name)
{
  mkdir(DataFolder.c_str(), 0755);
  return DataFolder + "/" + name;
}

// Takes the size by seeking to the end, then needs one full read to succeed. After a short read
// out keeps its full size, so its contents count only when this returns true.
bool ReadFile(const std::string& path, Bytes& out)
{
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  out.resize(size_t(size));
  bool ok = size >= 0 && fread(out.data(), 1, out.size(), f) == out.size();
  fclose(f);
  return ok;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
  // The data goes to a neighbouring name and is renamed once complete, so an interrupted run
  // leaves a .tmp file and not a truncated one under the name that later runs look for.
  std::string temp = path + ".tmp";
  FILE* f = fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  // fclose comes first in the expression so that the file is closed even after a failed write. It
  // can also report an error in data that fwrite had only buffered.
  ok = fclose(f) == 0 && ok;
  return ok && rename(temp.c_str(), path.c_str()) == 0;
}

// 1 GB of noise, in memory and as a file.
struct CrcData
{
  Bytes buffer;
  std::string path;
  uint32_t crc = 0;

  // Makes the same noise on every run, so a file kept from an earlier run can be checked against
  // the buffer and reused. It is written again only when its size or CRC differs.
  CrcData() : buffer(CrcSize), path(DataPath("crc-1g.bin"))
  {
    // The seed must not be 0, since shifts and exclusive-ors would then give nothing but zeros.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    // CrcSize is a multiple of 8, so the last 8-byte copy ends exactly at the end of the buffer.
    for (size_t i = 0; i < CrcSize; i += 8)
    {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      memcpy(&buffer[i], &x, 8);
    }
    // Must be set before SameFile() is called below, which compares the file with it.
    crc = CrcCalculator().Compute(buffer.data(), ptrdiff_t(buffer.size()));
    struct stat st;
    // The cheap tests come first: the whole file is read only when it exists and has the right
    // size.
    if (stat(path.c_str(), &st) != 0 || size_t(st.st_size) != CrcSize || !SameFile())
      if (!WriteFile(path, buffer.data(), buffer.size())) fprintf(stderr, "cannot write %s\n", path.c_str());
  }

  bool SameFile() const { return FileCrcByRead() == crc; }

  // What cksum prints for the file: "value size".
  std::string CksumLine() const
  {
    // cksum starts its register at 0 and adds the length, so d.crc cannot serve here. For 1 GB,
    // 0x40000000, CksumValue adds the bytes 00 00 00 40 and then inverts.
    uint32_t value = CksumValue(CrcUpdate(0, buffer.data(), buffer.size()), buffer.size());
    return std::to_string(value) + " " + std::to_string(buffer.size());
  }

  // Gives 0 when the file cannot be opened. A read error ends the loop just as the end of the file
  // does, so it shows only as a CRC over fewer bytes, which callers notice by comparing with crc.
  uint32_t FileCrcByRead() const
  {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    std::unique_ptr<uint8_t[]> block(new uint8_t[FileBlock]);
    CrcCalculator calc;
    calc.Reset();
    ssize_t n;
    while ((n = read(fd, block.get(), FileBlock)) > 0) calc.Add(block.get(), n);
    close(fd);
    return calc.Result();
  }
};

// The static is built by the first call, so a run filtered to other benchmarks never makes the 1
// GB buffer. Callers fetch it before their loop to keep the building out of the timing.
CrcData& Crc()
{
  static CrcData data;
  return data;
}

// The 64 MB mixed block and its two codings, kept on disk between runs.
struct BlockData
{
  // Made anew in each process and initialised before the constructor body, which checks the kept
  // codings against it. If the content ever changes, the old codings fail Valid and are made
  // again.
  Bytes plain = MakeContent(Content::Mixed, BlockSize, 64);
  Bytes lzo;
  Bytes lzss;

  BlockData()
  {
    std::string lzoPath = DataPath("block-64m.lzo"), lzssPath = DataPath("block-64m.lzss");
    if (!ReadFile(lzoPath, lzo) || !Valid(lzo, true))
    {
      fprintf(stderr, "coding the LZO1X block (level 8)...\n");
      lzo_init();
      std::vector<unsigned char> work(LZO1X_999_MEM_COMPRESS);
      // Room for input that grows when coded: 67108864 + 4194304 + 67 = 71303235 bytes. The resize
      // after coding cuts this to the length really written.
      lzo.resize(plain.size() + plain.size() / 16 + 64 + 3);
      lzo_uint length = 0;
      lzo1x_999_compress_level(plain.data(), plain.size(), lzo.data(), &length, work.data(), nullptr, 0, nullptr,
                               8);
      lzo.resize(length);
      // A failed write is not reported: the coding is already in memory for this run, and the next
      // run codes the block again.
      WriteFile(lzoPath, lzo.data(), lzo.size());
    }
    if (!ReadFile(lzssPath, lzss) || !Valid(lzss, false))
    {
      fprintf(stderr, "coding the LZSS block...\n");
      QOStrStream out;
      LzssEncodeBlock(out, plain.data(), plain.size());
      lzss = WrittenBytes(out);
      WriteFile(lzssPath, lzss.data(), lzss.size());
    }
  }

  // Decodes the whole block and compares it with plain. The LZO coding is judged by liblzo2 and
  // not by LzoDecodeStream, so the kept block does not depend on the decoder being measured.
  bool Valid(const Bytes& coded, bool isLzo) const
  {
    Bytes out(plain.size());
    if (isLzo)
    {
      // length goes in as the room in out and comes back as the bytes produced.
      lzo_uint length = out.size();
      return lzo1x_decompress_safe(coded.data(), coded.size(), out.data(), &length, nullptr) == LZO_E_OK &&
             length == out.size() && out == plain;
    }
    auto work = std::make_unique<LzssWork>();
    return LzssDecodeMemory(*work, out.data(), int(out.size()), coded.data(), coded.size()) && out == plain;
  }
};

BlockData& Block()
{
  static BlockData data;
  return data;
}

void BM_CrcBuffer(benchmark::State& state)
{
  CrcData& d = Crc();
  CrcCalculator calc;
  for (auto _ : state)
  {
    // Without the reset each pass would continue from the last one's register, and the check after
    // the loop, which sees the final pass only, would fail.
    calc.Reset();
    calc.Add(d.buffer.data(), ptrdiff_t(d.buffer.size()));
    benchmark::DoNotOptimize(calc.Result());
  }
  if (calc.Result() != d.crc) state.SkipWithError("wrong CRC");
  // The library turns this into the bytes_per_second counter, which the reporter keeps and Rate()
  // returns.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(CrcSize));
}

// As the patcher checksums a file: 1 MB blocks read and added in order.
void BM_CrcFile(benchmark::State& state)
{
  CrcData& d = Crc();
  uint32_t crc = 0;
  for (auto _ : state) crc = d.FileCrcByRead();
  if (crc != d.crc) state.SkipWithError("wrong CRC");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(CrcSize));
}

// The same through the library's file stream.
void BM_CrcFileStream(benchmark::State& state)
{
  CrcData& d = Crc();
  std::unique_ptr<uint8_t[]> block(new uint8_t[FileBlock]);
  uint32_t crc = 0;
  for (auto _ : state)
  {
    // Opened inside the loop, so opening the file is timed here as it is in FileCrcByRead.
    QIFStream in;
    in.Open(d.path.c_str());
    CrcCalculator calc;
    calc.Reset();
    for (;;)
    {
      size_t n = in.Read(block.get(), FileBlock);
      if (n == 0) break;
      calc.Add(block.get(), ptrdiff_t(n));
      // Tested after the block is added, so a short last block still counts.
      if (in.Eof() || in.Fail()) break;
    }
    crc = calc.Result();
  }
  if (crc != d.crc) state.SkipWithError("wrong CRC");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(CrcSize));
}

// Sets the iteration count at registration and is printed with the medians, so the two agree.
constexpr int ProcessRuns = 20;

// One iteration runs both programs once, in turns first, on the cached file;
// the counters hold each side's median, fastest and slowest run.
void BM_CrcFileProcesses(benchmark::State& state)
{
  CrcData& d = Crc();
  // Eight digits, a newline and the terminator take 10 bytes. The text must match what crc_file
  // prints, newline included.
  char expected[16];
  snprintf(expected, sizeof(expected), "%08X\n", d.crc);
  const std::string cksumLine = d.CksumLine();
  auto ours = [&] { return SpawnAndWait({KV_CRC_FILE_PROGRAM, d.path}); };
  auto theirs = [&] { return SpawnAndWait({"cksum", d.path}); };
  auto oursRight = [&](const SpawnResult& r) { return r.exitCode == 0 && r.output == expected; };
  auto theirsRight = [&](const SpawnResult& r) {
    // Only the start is compared, because cksum prints the file's name after the value and size.
    return r.exitCode == 0 && r.output.compare(0, cksumLine.size(), cksumLine) == 0;
  };

  // Untimed: both programs and the file in the cache before the first run.
  if (!oursRight(ours()))
  {
    state.SkipWithError("crc_file did not run or gave a wrong CRC");
    return;
  }
  if (!theirsRight(theirs()))
  {
    state.SkipWithError("cksum did not run or gave a wrong value");
    return;
  }

  TimeCheckedProcesses(state, "crc_file", ours, oursRight, "cksum", "cksum", theirs, theirsRight);
}

void BM_LzoDecodeStream(benchmark::State& state)
{
  BlockData& b = Block();
  Bytes out(BlockSize);
  size_t produced = 0;
  int r = 0;
  for (auto _ : state)
  {
    // A new stream for each pass, since the previous one has been read through. It reads from
    // memory, so no file access is timed.
    QIStrStream in(b.lzo.data(), b.lzo.size());
    r = LzoDecodeStream(in, out.data(), out.size(), produced);
    benchmark::DoNotOptimize(out.data());
  }
  if (r != LzoOk || produced != BlockSize || out != b.plain) state.SkipWithError("wrong block");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BlockSize));
}

void BM_LzoDecompressSafe(benchmark::State& state)
{
  BlockData& b = Block();
  Bytes out(BlockSize);
  lzo_uint length = 0;
  int r = 0;
  for (auto _ : state)
  {
    // Set again on each pass because the call overwrites it with the length produced.
    length = out.size();
    r = lzo1x_decompress_safe(b.lzo.data(), b.lzo.size(), out.data(), &length, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  if (r != LZO_E_OK || length != BlockSize || out != b.plain) state.SkipWithError("wrong block");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BlockSize));
}

void BM_LzssDecode(benchmark::State& state)
{
  BlockData& b = Block();
  Bytes out(BlockSize);
  auto work = std::make_unique<LzssWork>();
  bool ok = false;
  for (auto _ : state)
  {
    QIStrStream in(b.lzss.data(), b.lzss.size());
    ok = LzssDecode(*work, out.data(), int(out.size()), in);
    benchmark::DoNotOptimize(out.data());
  }
  if (!ok || out != b.plain) state.SkipWithError("wrong block");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BlockSize));
}

// The same coding and work type as BM_LzssDecode, but read straight from memory, so the gap
// between the two shows what reading through the stream costs.
void BM_LzssDecodeMemory(benchmark::State& state)
{
  BlockData& b = Block();
  Bytes out(BlockSize);
  auto work = std::make_unique<LzssWork>();
  bool ok = false;
  for (auto _ : state)
  {
    ok = LzssDecodeMemory(*work, out.data(), int(out.size()), b.lzss.data(), b.lzss.size());
    benchmark::DoNotOptimize(out.data());
  }
  if (!ok || out != b.plain) state.SkipWithError("wrong block");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BlockSize));
}

void BM_Memcpy(benchmark::State& state)
{
  BlockData& b = Block();
  Bytes out(BlockSize);
  for (auto _ : state)
  {
    // Copies the plain block, so it writes as many bytes as the decoders do without any decoding.
    memcpy(out.data(), b.plain.data(), BlockSize);
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler treat the copied bytes as observed, so it cannot drop the copy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BlockSize));
}

BENCHMARK(BM_CrcBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_CrcFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CrcFileStream)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// Manual time means the benchmark supplies each iteration's time itself, and the fixed count
// replaces the library's own choice of how many to run.
BENCHMARK(BM_CrcFileProcesses)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(ProcessRuns);
BENCHMARK(BM_LzoDecodeStream)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_LzoDecompressSafe)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_LzssDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_LzssDecodeMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The verdict uses the unrounded ratio: with a target of 0.9, 0.896 prints as 0.90 yet is MISSED.
// A target of 0 prints no verdict, and a rate of 0 means the benchmark did not run or failed its
// check.
void Ratio(const RecordingReporter& runs, const char* what, const char* ours, const char* theirs, const char* yardstick,
           double target)
{
  double a = runs.Rate(ours), b = runs.Rate(theirs);
  if (a <= 0 || b <= 0)
  {
    printf("%-30s  not measured\n", what);
    return;
  }
  double ratio = a / b;
  printf("%-30s  %9.1f MB/s  %6.2f x %s (%.1f MB/s)", what, a / 1e6, ratio, yardstick, b / 1e6);
  if (target > 0) printf("  target %.2f: %s", target, ratio >= target ? "met" : "MISSED");
  printf("\n");
}

// Both sides timed alike in the one benchmark: the verdict is the ratio of
// the two medians printed beside it.
void ProcessRatio(const RecordingReporter& runs, const char* what, const char* function, double target)
{
  double ours = runs.Counter(function, "ours_s"), theirs = runs.Counter(function, "cksum_s");
  if (ours <= 0 || theirs <= 0)
  {
    printf("%-30s  not measured\n", what);
    return;
  }
  // These are times and not rates, so the division is turned round for above 1 to mean faster: 0.5
  // s against 0.6 s gives 1.20.
  double ratio = theirs / ours;
  printf("%-30s  %9.1f MB/s  %6.2f x cksum on the file (%.1f MB/s)", what, double(CrcSize) / ours / 1e6, ratio,
         double(CrcSize) / theirs / 1e6);
  if (target > 0) printf("  target %.2f: %s", target, ratio >= target ? "met" : "MISSED");
  printf("\n%-30s  medians of %d alternating runs each, as processes: crc_file %.3f s (%.3f-%.3f), cksum %.3f s "
         "(%.3f-%.3f)\n",
         "", ProcessRuns, ours, runs.Counter(function, "ours_min_s"), runs.Counter(function, "ours_max_s"), theirs,
         runs.Counter(function, "cksum_min_s"), runs.Counter(function, "cksum_max_s"));
}

void PrintRatios(const RecordingReporter& runs)
{
  printf("\n");
  ProcessRatio(runs, "CRC-32, 1 GB file", "BM_CrcFileProcesses", 1.0);
  // In process, beside the same file read in process.
  Ratio(runs, "CRC-32, 1 GB buffer", "BM_CrcBuffer", "BM_CrcFile", "the file in 1 MB reads", 0);
  Ratio(runs, "CRC-32, 1 GB file, QIFStream", "BM_CrcFileStream", "BM_CrcFile", "the file in 1 MB reads", 0);
  Ratio(runs, "LZO1X decode, 64 MB", "BM_LzoDecodeStream", "BM_LzoDecompressSafe", "lzo1x_decompress_safe", 0.9);
  Ratio(runs, "LZSS decode, 64 MB, stream", "BM_LzssDecode", "BM_Memcpy", "memcpy", 0);
  Ratio(runs, "LZSS decode, 64 MB, memory", "BM_LzssDecodeMemory", "BM_Memcpy", "memcpy", 0);
}
} // namespace

int main(int argc, char** argv)
{
  DataFolder = BenchDataFolder(argv[0]);
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so whatever is left is a mistake and stops the
  // program before any data is made.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RunAndReport(PrintRatios);
  return 0;
}
