/*
 * Invents a small game from a seed and derives its contents and texts from that one plan.
 * MakeSampleGamePlan lays down paths, version ranges and changes, and draws the sizes from a
 * single random stream. SampleFileBytes keeps nothing: it regenerates a file from streams seeded
 * by plan seed, path and version, so files and versions can be asked for in any order.
 * SampleFolders and SampleInstallerLog filter the same plan by version, while the patch
 * description and the registry values come from constant names alone.
 */
#include "tools/sampleGame/sampleGamePlan.hpp"

#include "KVSPatch/version.hpp"

#include <algorithm>
#include <cstdio>

namespace
{
// SplitMix64: small, fast and the same on every build.
class SampleRandom
{
public:
  explicit SampleRandom(uint64_t seed) : _state(seed) {}
  uint64_t Next()
  {
    uint64_t z = (_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // In [low, high].
  uint32_t Between(uint32_t low, uint32_t high) { return low + uint32_t(Next() % (uint64_t(high - low) + 1)); }

private:
  uint64_t _state;
};

// FNV-1a over the text, mixed with the seed and a salt: one stream per file and change.
uint64_t StreamSeed(uint32_t seed, const std::string& path, uint32_t salt)
{
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : path) h = (h ^ c) * 0x100000001B3ull;
  // The salt keeps a file's streams apart: 0 gives its base content, 102 and 103 the changes of
  // those versions. The multiplication spreads such small salts over the whole word before they
  // are mixed in.
  return h ^ (uint64_t(seed) << 32) ^ (uint64_t(salt) * 0x9E3779B97F4A7C15ull);
}

const char* const Words[] = {"alpha", "bravo", "delta", "echo",   "fox",    "gulf",  "hotel", "india",
                             "kilo",  "lima",  "mike",  "oscar",  "papa",   "romeo", "sierra", "tango",
                             "unit",  "wheel", "yard",  "armour", "convoy", "ridge", "valley", "harbour"};

std::string Word(SampleRandom& random) { return Words[random.Next() % (sizeof Words / sizeof Words[0])]; }

std::string TextLine(SampleRandom& random)
{
  switch (random.Next() % 4)
  {
  case 0: return "// " + Word(random) + " " + Word(random) + " " + Word(random) + "\r\n";
  case 1: return Word(random) + "_" + std::to_string(random.Between(0, 999)) + " = " + std::to_string(random.Between(0, 99999)) + ";\r\n";
  case 2: return Word(random) + "[] = {\"" + Word(random) + "\", \"" + Word(random) + "\"};\r\n";
  default: return "class " + Word(random) + std::to_string(random.Between(0, 99)) + " { scope = " + std::to_string(random.Between(0, 2)) + "; };\r\n";
  }
}

// Whole lines are added until the size is reached, then the text is cut to exactly size bytes, so
// the last line can end in the middle of a word.
std::string BaseText(SampleRandom& random, uint32_t size)
{
  std::string text;
  while (text.size() < size) text += TextLine(random);
  text.resize(size);
  return text;
}

// Half noise, half repeated patterns, as game data is: deltas and packing
// then have something to find.
std::string BaseBinary(SampleRandom& random, uint32_t size)
{
  std::string bytes;
  bytes.reserve(size);
  while (bytes.size() < size)
  {
    size_t block = std::min<size_t>(256, size - bytes.size());
    if (random.Next() % 2)
      for (size_t i = 0; i < block; i++) bytes += char(random.Next() & 0xFF);
    else
    {
      uint64_t pattern = random.Next();
      for (size_t i = 0; i < block; i++) bytes += char((pattern >> (8 * (i % 4))) & 0xFF);
    }
  }
  return bytes;
}

// A change that always changes something: bytes flipped in a few places, and
// for text a new line.
void Change(std::string& bytes, SampleContent content, SampleRandom& random, int32_t version)
{
  if (content == SampleContent::Text)
  {
    if (!bytes.empty())
    {
      size_t at = random.Next() % bytes.size();
      // Finds a line start near the chosen byte: just after the last line feed at or before it, or
      // 0 when there is none. The inserted line thus never splits another.
      size_t line = bytes.rfind('\n', at);
      line = line == std::string::npos ? 0 : line + 1;
      bytes.insert(line, TextLine(random));
    }
    // The version in this line makes the texts of 1.02 and 1.03 differ even if the random words
    // agree, and the line is the whole change for an empty text.
    bytes += "// changed in " + SampleVersionText(version) + ": " + Word(random) + "\r\n";
    return;
  }
  uint32_t places = random.Between(1, 4);
  for (uint32_t p = 0; p < places && !bytes.empty(); p++)
  {
    size_t at = random.Next() % bytes.size();
    size_t length = std::min<size_t>(random.Between(32, 512), bytes.size() - at);
    // The mask is never 0, so a pass alters each byte it covers.
    for (size_t i = 0; i < length; i++) bytes[at + i] = char(bytes[at + i] ^ char(random.Between(1, 255)));
  }
  if (random.Next() % 2)
    bytes += BaseBinary(random, random.Between(64, 1024));
}

// Mixed sizes: most files small, some medium, a few large.
uint32_t BinarySize(SampleRandom& random)
{
  // About 60 in 100 files take the first range, 30 the second and 10 the last, which ends at 160
  // KB. The ranges meet without overlapping.
  uint32_t kind = random.Between(0, 99);
  if (kind < 60) return random.Between(256, 4096);
  if (kind < 90) return random.Between(4097, 32768);
  return random.Between(32769, 163840);
}

// Collects files in the order they are added and draws their sizes from one stream. One more drawn
// size in the middle therefore shifts all later sizes for the same seed.
struct PlanBuilder
{
  SampleRandom _random;
  std::vector<SampleFile> _files;

  // The returned reference points into the vector, and the next Add may move its storage. Set the
  // version and change fields before adding another file.
  SampleFile& Add(std::string path, SampleContent content, SampleTransport transport, uint32_t size)
  {
    SampleFile file;
    file._path = std::move(path);
    file._content = content;
    file._transport = transport;
    file._size = size;
    _files.push_back(file);
    return _files.back();
  }
  SampleFile& Binary(std::string path, SampleTransport transport = SampleTransport::None)
  {
    return Add(std::move(path), SampleContent::Binary, transport, BinarySize(_random));
  }
  SampleFile& Text(std::string path, SampleTransport transport = SampleTransport::None)
  {
    return Add(std::move(path), SampleContent::Text, transport, _random.Between(200, 6000));
  }
};

std::string Numbered(const char* prefix, int number, int digits, const char* suffix)
{
  char text[64];
  snprintf(text, sizeof text, "%s%0*d%s", prefix, digits, number, suffix);
  return text;
}
} // namespace

std::string SampleVersionText(int32_t version)
{
  char text[32];
  FormatVersion(version, text, int(sizeof text));
  return text;
}

SampleGamePlan MakeSampleGamePlan(uint32_t seed)
{
  // The path "plan" gives the sizes a stream of their own, apart from the file contents, which use
  // the real paths.
  PlanBuilder b{SampleRandom(StreamSeed(seed, "plan", 0)), {}};
  const SampleTransport step = SampleTransport::VersionStep;

  SampleFile& exe = b.Add(SampleGameNames._executable, SampleContent::Program, step, 0);
  exe._changesIn102 = exe._changesIn103 = true;

  b.Text("docs\\readme.txt");
  b.Text("docs\\license.txt");
  SampleFile& changelog = b.Text("docs\\changelog.txt", SampleTransport::AllSet);
  changelog._changesIn102 = changelog._changesIn103 = true;

  SampleFile& defaults = b.Text("config\\default.cfg", SampleTransport::InstalledSet);
  defaults._changesIn102 = defaults._changesIn103 = true;
  b.Text("config\\keys.cfg", step)._changesIn103 = true;
  b.Text("config\\video.cfg");

  // The delta chain: two deltas for one file, one for the other.
  SampleFile& world = b.Add("data\\world.pak", SampleContent::Binary, SampleTransport::DeltaChain,
                            b._random.Between(900000, 1100000));
  world._changesIn102 = world._changesIn103 = true;
  b.Add("data\\units.pak", SampleContent::Binary, SampleTransport::DeltaChain, b._random.Between(300000, 400000))
    ._changesIn103 = true;
  b.Add("data\\obsolete.pak", SampleContent::Binary, step, b._random.Between(16000, 32000))._lastVersion =
    SampleMiddleVersion;

  for (int i = 0; i < 120; i++)
  {
    // True for 5, 45 and 85: three textures change in 1.02, and only these travel in the patch.
    bool changes = i % 40 == 5;
    SampleFile& f = b.Binary(Numbered("data\\textures\\tex_", i, 3, ".paa"), changes ? step : SampleTransport::None);
    f._changesIn102 = changes;
  }
  for (int i = 0; i < 80; i++)
  {
    // True for 17 and 57; the next one, 97, is past the end. These two sounds change in 1.03.
    bool changes = i % 40 == 17;
    SampleFile& f = b.Binary(Numbered("sounds\\sfx_", i, 3, ".wss"), changes ? step : SampleTransport::None);
    f._changesIn103 = changes;
  }
  const char* const maps[] = {"coast", "desert", "forest", "island", "mountains", "plains"};
  for (int m = 0; m < 6; m++)
  {
    std::string folder = std::string("maps\\") + maps[m] + "\\";
    SampleFile& terrain = b.Add(folder + "map.wrp", SampleContent::Binary, m == 2 ? step : SampleTransport::None,
                                b._random.Between(65536, 262144));
    terrain._changesIn103 = m == 2;
    SampleFile& mission = b.Text(folder + "mission.sqm", m == 4 ? step : SampleTransport::None);
    mission._changesIn102 = mission._changesIn103 = m == 4;
    b.Text(folder + "layers.cfg");
    b.Binary(folder + "preview.paa");
    b.Text(folder + "notes.txt");
  }
  for (int i = 0; i < 40; i++)
  {
    // 3, 13, 23 and 33 change in 1.02; 7, 17, 27 and 37 in 1.03. No script is in both groups, so
    // each of these changes in one step only.
    bool in102 = i % 10 == 3, in103 = i % 10 == 7;
    SampleFile& f = b.Text(Numbered("scripts\\script_", i, 2, ".sqf"), in102 || in103 ? step : SampleTransport::None);
    f._changesIn102 = in102;
    f._changesIn103 = in103;
  }

  // Added by the steps, one of them changed again by the next step.
  b.Binary("addons\\arena\\arena.pak", step)._firstVersion = SampleMiddleVersion;
  b.Text("addons\\arena\\arena.cfg", step)._firstVersion = SampleMiddleVersion;
  SampleFile& arena = b.Text("scripts\\arena.sqf", step);
  arena._firstVersion = SampleMiddleVersion;
  arena._changesIn103 = true;
  b.Text("scripts\\events.sqf", step)._firstVersion = SampleLastVersion;
  // Added as whole files, in a folder of their own.
  b.Binary("data\\patch103\\fixes.pak", SampleTransport::AllSet)._firstVersion = SampleLastVersion;
  b.Text("data\\patch103\\fixes.cfg", SampleTransport::AllSet)._firstVersion = SampleLastVersion;

  SampleGamePlan plan;
  plan._seed = seed;
  plan._files = std::move(b._files);
  std::sort(plan._files.begin(), plan._files.end(),
            [](const SampleFile& a, const SampleFile& c) { return a._path < c._path; });
  return plan;
}

bool SampleFileChangesIn(const SampleFile& file, int32_t version)
{
  // A file's arrival or removal is not a change: arena.sqf gives false for 1.02, where it is new,
  // and obsolete.pak false for 1.03, where it is gone. For 1.01 the answer is false for every file
  // of the plan, as none exists before it.
  if (!file.ExistsIn(version) || !file.ExistsIn(version - 1)) return false;
  return version == SampleMiddleVersion ? file._changesIn102 : version == SampleLastVersion && file._changesIn103;
}

std::string SampleFileBytes(const SampleGamePlan& plan, const SampleFile& file, int32_t version)
{
  if (file._content == SampleContent::Program || !file.ExistsIn(version)) return std::string();
  SampleRandom base(StreamSeed(plan._seed, file._path, 0));
  std::string bytes = file._content == SampleContent::Text ? BaseText(base, file._size) : BaseBinary(base, file._size);
  // Changes are replayed in version order on top of the base, so the 1.03 bytes of world.pak are
  // its 1.02 bytes with one more change. Each change has its own stream; asking for 1.02 alone
  // therefore gives the same bytes as passing through it on the way to 1.03.
  for (int32_t v = file._firstVersion + 1; v <= version; v++)
    if (SampleFileChangesIn(file, v))
    {
      SampleRandom change(StreamSeed(plan._seed, file._path, uint32_t(v)));
      Change(bytes, file._content, change, v);
    }
  return bytes;
}

std::string SamplePatchDescription()
{
  const SampleNames& n = SampleGameNames;
  std::string text;
  // Texts go between the quotes as they stand, without escaping, so the key appears with single
  // backslashes: SOFTWARE\KVS\Sample Game.
  text += std::string("configApp = \"") + n._configApp + "\";\n";
  text += std::string("displayName = \"") + n._displayName + "\";\n";
  text += "version = \"1.03\";\n";
  text += "isPatch = 1;\n";
  text += std::string("appName = \"") + n._executable + "\";\n";
  text += "requiredForPatch = \"1.01\";\n";
  text += std::string("uninstallLog = \"") + n._uninstallLog + "\";\n";
  text += "class FileAssociations\n{\n  class Save\n  {\n";
  text += std::string("    extension = \"") + n._associationExtension + "\";\n";
  text += std::string("    exeName = \"") + n._executable + "\";\n";
  text += std::string("    registryClass = \"") + n._associationClass + "\";\n";
  text += "    iconNumber = \"0\";\n";
  text += std::string("    productName = \"") + n._associationProduct + "\";\n";
  text += "    fileVersion = 1;\n";
  text += "  };\n};\n";
  // The "Tmp\" set lies in the temporary folder, which only the shell knows by name.
  text += "class Commands\n{\n  class Trace\n  {\n";
  text += std::string("    commandLine = \"cmd.exe /c %TEMP%\\KVPatch\\") + n._commandProgram + " 1.03\";\n";
  text += "  };\n};\n";
  text += "class Shortcuts\n{\n  class Play\n  {\n";
  text += std::string("    source = \"") + n._shortcutName + "\";\n";
  text += std::string("    destination = \"") + n._executable + "\";\n";
  text += std::string("    arguments = \"") + n._shortcutArguments + "\";\n";
  text += std::string("    workingDirectory = \"") + n._executable + "\";\n";
  text += std::string("    startMenuGroup = \"") + n._shortcutGroup + "\";\n";
  text += std::string("    description = \"") + n._shortcutDescription + "\";\n";
  text += "  };\n};\n";
  text += "class UpdateRegistry\n{\n";
  int index = 0;
  // Writes one numbered class per value, so the class names stay distinct: Value1 and Value2 for
  // the written values, Value3 for the skipped one. The extra text lands inside the class, which
  // is how the skipped value gets its distributions entry.
  auto value = [&](const SampleRegistryValue& v, const char* extra) {
    text += "  class Value" + std::to_string(++index) + "\n  {\n";
    text += std::string("    registryUser = ") + (v._user ? "1" : "0") + ";\n";
    text += "    registryPath = \"" + v._path + "\";\n";
    text += "    registryName = \"" + v._name + "\";\n";
    text += "    registryValue = \"" + v._value + "\";\n";
    text += extra;
    text += "  };\n";
  };
  for (const SampleRegistryValue& v : SampleWrittenRegistryValues()) value(v, "");
  value(SampleSkippedRegistryValue(), "    distributions[] = {\"Steam\"};\n");
  text += "};\n";
  return text;
}

std::vector<SampleRegistryValue> SampleWrittenRegistryValues()
{
  return {{false, SampleGameNames._configApp, "Version", "1.03"}, {true, SampleGameNames._userKey, "Patched", "1.03"}};
}

SampleRegistryValue SampleSkippedRegistryValue() { return {false, SampleGameNames._configApp, "SteamBuild", "1"}; }

std::vector<std::string> SampleFolders(const SampleGamePlan& plan, int32_t version)
{
  std::vector<std::string> folders;
  for (const SampleFile& file : plan._files)
  {
    if (!file.ExistsIn(version)) continue;
    // Each backslash ends one folder: maps\coast\map.wrp gives maps and maps\coast, and game.exe
    // gives none. Folders appear only while a file of the version needs them, so data\patch103 is
    // listed for 1.03 alone.
    for (size_t at = file._path.find('\\'); at != std::string::npos; at = file._path.find('\\', at + 1))
      folders.push_back(file._path.substr(0, at));
  }
  // "a" sorts before "a\b": parents first.
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

// Parents are written before what they hold because the log is undone from the end:
// ReplaySampleLog then meets files before folders and inner folders before outer ones.
std::string SampleInstallerLog(const SampleGamePlan& plan, int32_t version, const std::string& gameFolder)
{
  std::string log = std::string(SampleGameNames._displayName) + "\r\n";
  log += std::string("P:A:") + SampleGameNames._userDataFolder + "\r\n";
  // The maker's keys below SOFTWARE, parents first.
  std::string key = SampleGameNames._configApp;
  // Starts after the first backslash, so SOFTWARE itself is not logged for removal: the lines are
  // SOFTWARE\KVS and then the full key.
  for (size_t at = key.find('\\', key.find('\\') + 1); at != std::string::npos; at = key.find('\\', at + 1))
    log += "K:" + key.substr(0, at) + "\r\n";
  log += "K:" + key + "\r\n";
  log += "K:" + key + ":MAIN\r\n";
  // Every folder below the drive, as the patcher records them.
  for (size_t at = gameFolder.find('\\', 3); at != std::string::npos; at = gameFolder.find('\\', at + 1))
    log += "D:" + gameFolder.substr(0, at) + "\r\n";
  // The loop above starts at position 3, past C:\, so the drive is left out: C:\Games\Sample gives
  // D:C:\Games there and D:C:\Games\Sample here.
  log += "D:" + gameFolder + "\r\n";
  for (const std::string& folder : SampleFolders(plan, version)) log += "D:" + gameFolder + "\\" + folder + "\r\n";
  for (const SampleFile& file : plan._files)
    if (file.ExistsIn(version)) log += "F:" + gameFolder + "\\" + file._path + "\r\n";
  return log;
}
