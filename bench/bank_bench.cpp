// Reading every entry of a bank: 10,000 entries, 1 GB of content, once
// LZSS-packed and once stored. The two banks are made in a temporary folder
// at start and deleted at exit; the ratio packed/stored follows the table.

#include "El/QStream/bankWriter.hpp"
#include "El/QStream/qbstream.hpp"
#include "El/QStream/ssCompress.hpp"
#include "El/QStream/tests/codecTestData.hpp"
#include "bench/benchSupport.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int EntryCount = 10000;
// The division rounds down: 2^30 / 10,000 gives 107,374 bytes an entry, so TotalSize is
// 1,073,740,000, which is 1,824 bytes below 2^30. The check after the loop needs this exact
// product.
constexpr size_t EntrySize = (size_t(1) << 30) / EntryCount;
constexpr size_t TotalSize = EntrySize * EntryCount;
// Distinct contents, repeated over the entries: packing 1 GB would take
// longer than the benchmark.
constexpr int Distinct = 16;

// Set by main before the benchmarks run; the Banks constructor builds both paths from it.
std::filesystem::path Folder;

struct Banks
{
  std::string stored, packed;
  std::vector<Bytes> contents;
  bool ok = false;

  Banks()
  {
    // Seeds 1 to 16, one for each content. Both writers and the later comparison take content i %
    // Distinct for entry i, so this must be filled before either bank is written.
    for (int i = 0; i < Distinct; ++i) contents.push_back(MakeContent(Content::Mixed, EntrySize, uint32_t(i + 1)));
    stored = (Folder / "stored.zbk").string();
    packed = (Folder / "packed.zbk").string();
    ok = WriteStored() && WritePacked();
    if (!ok) fprintf(stderr, "cannot write the banks in %s\n", Folder.c_str());
  }

  // Writers and reader both build names here, so a lookup matches what was stored.
  static std::string Name(int i) { return "data\\entry" + std::to_string(i) + ".bin"; }

  bool WriteStored() const
  {
    BankWriter writer;
    for (int i = 0; i < EntryCount; ++i)
      if (!writer.AddStored(Name(i).c_str(), contents[size_t(i % Distinct)].data(), EntrySize)) return false;
    return writer.WriteFile(stored.c_str());
  }

  bool WritePacked() const
  {
    // Each content is packed once, 16 encodings for 10,000 entries, and the coded blocks are
    // reused in the order of contents.
    std::vector<Bytes> coded;
    for (const Bytes& content : contents)
    {
      QOStrStream out;
      LzssEncodeBlock(out, content.data(), content.size());
      coded.push_back(WrittenBytes(out));
    }
    BankWriter writer;
    for (int i = 0; i < EntryCount; ++i)
    {
      const Bytes& c = coded[size_t(i % Distinct)];
      // Takes both sizes: EntrySize for the unpacked content and c.size() for the coded bytes.
      if (!writer.AddCoded(Name(i).c_str(), BankMethod::Cprs, uint32_t(EntrySize), 0, c.data(), c.size()))
        return false;
    }
    return writer.WriteFile(packed.c_str());
  }
};

// Built on the first call, which comes from a benchmark body and so after main has set Folder. The
// call stands before the timed loop, so making the banks is not measured. A failure is kept in ok
// and skips both benchmarks.
Banks& TheBanks()
{
  static Banks banks;
  return banks;
}

// Opens the bank, reads every entry into one block and checks it.
void ReadEveryEntry(benchmark::State& state, const std::string& path)
{
  Banks& banks = TheBanks();
  if (!banks.ok)
  {
    state.SkipWithError("no banks");
    return;
  }
  std::unique_ptr<char[]> block(new char[EntrySize]);
  size_t total = 0;
  bool same = true;
  for (auto _ : state)
  {
    // Starts afresh in each pass, so the check after the loop judges the last pass, while same
    // gathers mismatches over all of them.
    total = 0;
    QFBank bank;
    // The bank is opened anew in each pass, so opening it and loading its headers are part of the
    // time.
    if (!bank.OpenFile(path.c_str(), nullptr, nullptr, 0, 0) || !bank.LoadHeaders()) break;
    for (int i = 0; i < EntryCount; ++i)
    {
      FileBufferRef content = bank.ReadEntry(Banks::Name(i).c_str());
      // Leaves only this pass; the total then falls short of TotalSize.
      if (!content.GetRef()) break;
      size_t n = content->Read(block.get(), 0, EntrySize);
      total += n;
      benchmark::DoNotOptimize(block.get());
      // One entry in every thousand compared with what was written.
      if (i % 1000 == 0) same &= n == EntrySize && memcmp(block.get(), banks.contents[size_t(i % Distinct)].data(), n) == 0;
    }
  }
  if (total != TotalSize || !same) state.SkipWithError("wrong content");
  // Counts unpacked bytes for both banks, so the two rates compare the same content.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TotalSize));
}

void BM_BankPacked(benchmark::State& state)
{
  ReadEveryEntry(state, TheBanks().packed);
}

void BM_BankStored(benchmark::State& state)
{
  ReadEveryEntry(state, TheBanks().stored);
}

// The count is fixed because one pass already reads about 1 GB.
BENCHMARK(BM_BankStored)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BankPacked)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void PrintRatio(const RecordingReporter& runs)
{
  double packed = runs.Rate("BM_BankPacked"), stored = runs.Rate("BM_BankStored");
  printf("\n");
  // A rate of zero or less means no usable result; returning here also avoids dividing by zero.
  if (packed <= 0 || stored <= 0)
  {
    printf("%-34s  not measured\n", "Bank, every entry, packed/stored");
    return;
  }
  printf("%-34s  %9.1f MB/s packed, %9.1f MB/s stored: %.2f x\n", "Bank, 10,000 entries, 1 GB", packed / 1e6,
         stored / 1e6, packed / stored);
}
} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Must outlive RunAndReport, as the banks are written and read inside this folder during the
  // run.
  ScratchFolder folder("bank-bench");
  if (!folder.Made()) return 1;
  Folder = folder.Path();
  RunAndReport(PrintRatio);
  return 0;
}
