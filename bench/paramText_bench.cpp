// Parsing a 50 MB text configuration (nested classes, arrays, strings) by
// name, beside loading the same tree from its binarized form, and parsing
// one flat class of 100,000 members, whose time per member should stay near
// that of the small classes. The fixtures are made once in a fresh temporary
// folder and removed at the end.

#include "El/ParamFile/paramFile.hpp"
#include "bench/benchSupport.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
constexpr size_t TextSize = size_t(50) << 20;
constexpr int FlatMembers = 100000;

struct Fixture
{
  std::string textPath;
  std::string binPath;
  std::string flatPath;
  size_t textBytes = 0;
  size_t binBytes = 0;
  size_t flatBytes = 0;
  // Entries of every level, classes included.
  int64_t textMembers = 0;
  int64_t flatMembers = 0;
  bool ok = false;
  bool flatOk = false;
};

Fixture TheFixture;

// Deterministic text: groups of a hundred classes, each with values, arrays
// and two levels of sub-classes, deriving from a shared base. (A base name
// is looked up by a scan of the entries, so a flat root of tens of
// thousands of derived classes would measure that scan instead of the
// parser.)
std::string MakeText()
{
  std::string text;
  text.reserve(TextSize + 4096);
  text += "class Base { kind = \"base\"; scale = 1.5; };\r\n";
  uint32_t x = 12345;
  auto next = [&x]() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int c = 0; text.size() < TextSize; c++)
  {
    if (c % 100 == 0)
    {
      if (c > 0) text += "};\r\n";
      text += "class Group" + std::to_string(c / 100) + "\r\n{\r\n";
    }
    text += "class Item" + std::to_string(c) + " : Base\r\n{\r\n";
    text += "\tid = " + std::to_string(c) + ";\r\n";
    text += "\tweight = " + std::to_string(next() % 1000) + "." + std::to_string(next() % 100) + ";\r\n";
    text += "\tname = \"Item number " + std::to_string(c) + " with a \"\"quoted\"\" word\";\r\n";
    text += "\tpath = some\\plain\\text" + std::to_string(next() % 97) + ";\r\n";
    text += "\tvalues[] = {" + std::to_string(next() % 10) + ", " + std::to_string(next() % 100) + ", 2.5, -7};\r\n";
    text += "\tmixed[] = {\"a\", {1, 2, {3}}, \"long text " + std::to_string(next()) + "\", 0x1F};\r\n";
    for (int s = 0; s < 3; s++)
    {
      text += "\tclass Part" + std::to_string(s) + "\r\n\t{\r\n";
      text += "\t\tcount = " + std::to_string(next() % 50) + ";\r\n";
      text += "\t\tlabel = \"part " + std::to_string(s) + "\";\r\n";
      text += "\t\tclass Detail { level = " + std::to_string(s) + "; tags[] = {\"x\", \"y\"}; };\r\n";
      text += "\t};\r\n";
    }
    text += "};\r\n";
  }
  text += "};\r\n";
  return text;
}

// One class whose members take turns at being an integer, a float, a
// quoted string, a plain word and an array.
std::string MakeFlatText()
{
  std::string text = "class Flat\r\n{\r\n";
  for (int m = 0; m < FlatMembers; m++)
  {
    std::string name = "\tmember" + std::to_string(m);
    switch (m % 5)
    {
    case 0: text += name + " = " + std::to_string(m) + ";\r\n"; break;
    case 1: text += name + " = " + std::to_string(m % 1000) + ".25;\r\n"; break;
    case 2: text += name + " = \"text " + std::to_string(m) + "\";\r\n"; break;
    case 3: text += name + " = plain\\word" + std::to_string(m % 97) + ";\r\n"; break;
    default: text += name + "[] = {" + std::to_string(m % 10) + ", \"x\"};\r\n"; break;
    }
  }
  text += "};\r\n";
  return text;
}

int64_t CountMembers(ParamClass& cls)
{
  int64_t count = cls.GetEntryCount();
  for (int i = 0; i < cls.GetEntryCount(); i++)
  {
    ParamEntryHandle entry = cls.GetEntry(i);
    if (ParamClass* sub = entry->GetClassInterface()) count += CountMembers(*sub);
  }
  return count;
}

void MakeFixture(const ScratchFolder& folder)
{
  if (!folder.Made()) return;
  TheFixture.textPath = folder.Path() + "/config.cpp";
  TheFixture.binPath = folder.Path() + "/config.bin";
  TheFixture.flatPath = folder.Path() + "/flat.cpp";
  if (WriteWholeFile(TheFixture.flatPath, MakeFlatText()))
  {
    ParamFile flat;
    TheFixture.flatBytes = FileSize(TheFixture.flatPath);
    if (flat.ParseText(TheFixture.flatPath.c_str()) == 0) TheFixture.flatMembers = CountMembers(flat);
    TheFixture.flatOk = TheFixture.flatMembers == FlatMembers + 1;
  }
  std::string text = MakeText();
  if (!WriteWholeFile(TheFixture.textPath, text)) return;
  ParamFile file;
  if (file.ParseText(TheFixture.textPath.c_str()) != 0) return;
  if (!file.SaveBin(TheFixture.binPath.c_str())) return;
  TheFixture.textMembers = CountMembers(file);
  TheFixture.textBytes = FileSize(TheFixture.textPath);
  TheFixture.binBytes = FileSize(TheFixture.binPath);
  TheFixture.ok = TheFixture.textBytes > 0 && TheFixture.binBytes > 0;
}

void BM_ParseText(benchmark::State& state)
{
  if (!TheFixture.ok)
  {
    state.SkipWithError("no fixture");
    return;
  }
  for (auto _ : state)
  {
    ParamFile file;
    int result = file.ParseText(TheFixture.textPath.c_str());
    if (result != 0) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(file.GetEntryCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheFixture.textBytes));
}

void BM_ParseFlatClass(benchmark::State& state)
{
  if (!TheFixture.flatOk)
  {
    state.SkipWithError("no fixture");
    return;
  }
  for (auto _ : state)
  {
    ParamFile file;
    int result = file.ParseText(TheFixture.flatPath.c_str());
    if (result != 0) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(file.GetEntryCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheFixture.flatBytes));
}

void BM_LoadBin(benchmark::State& state)
{
  if (!TheFixture.ok)
  {
    state.SkipWithError("no fixture");
    return;
  }
  for (auto _ : state)
  {
    ParamFile file;
    int result = file.LoadBin(TheFixture.binPath.c_str());
    if (result != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(file.GetEntryCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheFixture.binBytes));
}

// The flat class right after the small classes, so that both parse over a
// heap in the same state.
BENCHMARK(BM_ParseText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_ParseFlatClass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_LoadBin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// Time per member of the flat class beside that of the small classes.
void PrintPerMember(const RecordingReporter& runs)
{
  double parse = runs.Seconds("BM_ParseText"), flat = runs.Seconds("BM_ParseFlatClass");
  if (parse <= 0 || flat <= 0 || TheFixture.textMembers <= 0 || TheFixture.flatMembers <= 0)
  {
    printf("Time per member: not measured\n");
    return;
  }
  double small = parse / double(TheFixture.textMembers) * 1e9;
  double large = flat / double(TheFixture.flatMembers) * 1e9;
  printf("Per member, small classes (%lld members)         %7.0f ns\n",
         static_cast<long long>(TheFixture.textMembers), small);
  printf("Per member, one class of %d members (%.1f MB)  %7.0f ns  (%.2f x the small classes)\n", FlatMembers,
         double(TheFixture.flatBytes) / 1e6, large, large / small);
}

// After the table: the time per member, the two rates, and how much faster
// the binarized form loads the same tree.
void PrintRatios(const RecordingReporter& runs)
{
  printf("\n");
  PrintPerMember(runs);
  double parse = runs.Seconds("BM_ParseText"), load = runs.Seconds("BM_LoadBin");
  if (parse <= 0 || load <= 0)
  {
    printf("Configuration text: not measured\n");
    return;
  }
  double textMB = double(TheFixture.textBytes) / 1e6, binMB = double(TheFixture.binBytes) / 1e6;
  printf("Text parse, %.1f MB            %9.1f MB/s  (%.0f ms)\n", textMB, textMB / parse, parse * 1e3);
  printf("Binarized load, %.1f MB        %9.1f MB/s  (%.0f ms)\n", binMB, binMB / load, load * 1e3);
  printf("Same tree: binarized load %.2f x faster than the text parse (%.1f text MB/s equivalent)\n",
         parse / load, textMB / load);
}
} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ScratchFolder folder("kvbench-paramText");
  MakeFixture(folder);
  RunAndReport(PrintRatios);
  return 0;
}
