// Loading a binarized configuration of 100,000 entries in nested classes,
// made by the writer, beside reading the same bytes into memory (the limit a
// load can approach). The fixture is made once in a fresh temporary folder
// and removed at the end.

#include "El/ParamFile/paramFile.hpp"
#include "bench/benchSupport.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr int TopClasses = 2000;
// Per top class: itself, 20 values, an array, a sub-class with 27 values.
constexpr int EntriesPerTop = 50;
constexpr int64_t Entries = int64_t(TopClasses) * EntriesPerTop;
// The share of the read rate from which the read bounds the load.
constexpr double NearTheRead = 0.8;

struct Fixture
{
  std::string path;
  size_t bytes = 0;
  bool ok = false;
};

Fixture TheFixture;

void BuildTree(ParamFile& file)
{
  ParamClassLockPtr base = file.AddClass(RStringB("Base"), true);
  for (int c = 0; c < TopClasses - 1; c++)
  {
    ParamClassLockPtr top = file.AddClass(RStringB(Format("Item%d", c)), true);
    top->SetBase(base.GetRef());
    for (int v = 0; v < 20; v++)
    {
      RStringB name(Format("value%d", v));
      if (v % 3 == 0)
        top->Add(name, int32_t(c * 20 + v));
      else if (v % 3 == 1)
        top->Add(name, float(v) * 0.25f);
      else
        top->Add(name, RStringB(Format("text %d of item %d", v, c)));
    }
    ParamEntryHandle array = top->AddArray(RStringB("list"));
    array->AddValue(int32_t(c));
    array->AddValue(RStringB("element"));
    array->AddNestedArray()->AddValue(1.5f);
    ParamClassLockPtr inner = top->AddClass(RStringB("Inner"), true);
    for (int v = 0; v < 27; v++) inner->Add(RStringB(Format("n%d", v)), int32_t(v));
  }
  // The base holds the rest, so that the count comes out even.
  for (int v = 0; v < EntriesPerTop - 1; v++) base->Add(RStringB(Format("b%d", v)), int32_t(v));
}

void MakeFixture(const ScratchFolder& folder)
{
  if (!folder.Made()) return;
  TheFixture.path = folder.Path() + "/config.bin";
  ParamFile file;
  BuildTree(file);
  QOFStream out;
  out.Open(TheFixture.path.c_str());
  bool saved = file.SaveBinStream(out);
  if (!out.Close() || !saved) return;
  TheFixture.bytes = FileSize(TheFixture.path);
  TheFixture.ok = TheFixture.bytes > 0;
}

void BM_ReadBytes(benchmark::State& state)
{
  if (!TheFixture.ok)
  {
    state.SkipWithError("no fixture");
    return;
  }
  std::vector<char> buffer(TheFixture.bytes);
  for (auto _ : state)
  {
    FILE* f = fopen(TheFixture.path.c_str(), "rb");
    if (!f || fread(buffer.data(), 1, buffer.size(), f) != buffer.size()) state.SkipWithError("read failed");
    if (f) fclose(f);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheFixture.bytes));
}

void BM_LoadBinary(benchmark::State& state)
{
  if (!TheFixture.ok)
  {
    state.SkipWithError("no fixture");
    return;
  }
  for (auto _ : state)
  {
    ParamFile file;
    QIFStream in;
    in.Open(TheFixture.path.c_str());
    ParamFileContext context;
    if (file.LoadBinStream(in, nullptr, context) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(file.GetEntryCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheFixture.bytes));
  state.counters["entries/s"] = benchmark::Counter(double(state.iterations()) * double(Entries),
                                                   benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ReadBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LoadBinary)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

// After the table: the load's rates and its ratio to the read.
void PrintRatios(const RecordingReporter& runs)
{
  printf("\n");
  double read = runs.Seconds("BM_ReadBytes"), load = runs.Seconds("BM_LoadBinary");
  if (read <= 0 || load <= 0)
  {
    printf("Binarized load: not measured\n");
    return;
  }
  double mb = double(TheFixture.bytes) / 1e6;
  printf("Binarized load, %.1f MB, %lld entries  %9.1f MB/s  %12.0f entries/s  (%.1f ms)\n", mb,
         static_cast<long long>(Entries), mb / load, double(Entries) / load, load * 1e3);
  printf("Reading the same bytes                  %9.1f MB/s\n", mb / read);
  // Only a load that runs near the read's rate is bound by the read.
  double ratio = read / load;
  if (ratio >= NearTheRead)
    printf("Load at %.3f x the read rate (the read is the limit)\n", ratio);
  else
    printf("Load at %.3f x the read rate\n", ratio);
}
} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ScratchFolder folder("kvbench-paramBinary");
  MakeFixture(folder);
  RunAndReport(PrintRatios);
  return 0;
}
