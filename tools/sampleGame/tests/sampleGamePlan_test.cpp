// The sample game's plan: what a patch of it exercises, bytes that change
// exactly where the plan says, the seed, and the description and installer
// log as the patcher and the uninstaller read them.

#include "tools/sampleGame/sampleGamePlan.hpp"

#include "El/QStream/qstream.hpp"
#include "Es/tests/support/captureAppFrame.hpp"
#include "KVSPatch/patchDescription.hpp"
#include "KVSPatch/registryWriteRules.hpp"
#include "KVSPatch/version.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

using testing::HasSubstr;

namespace
{
const int32_t versions[] = {SampleFirstVersion, SampleMiddleVersion, SampleLastVersion};

int CountFiles(const SampleGamePlan& plan, const std::function<bool(const SampleFile&)>& fits)
{
  return int(std::count_if(plan._files.begin(), plan._files.end(), fits));
}

struct Feature
{
  const char* _name;
  std::function<bool(const SampleFile&)> _fits;
  int _least;
  int _most;
};

bool Chain(const SampleFile& f) { return f._transport == SampleTransport::DeltaChain; }
bool Step(const SampleFile& f) { return f._transport == SampleTransport::VersionStep; }

// What the demonstration's patch must show, each by at least one file.
const Feature features[] = {
  {"a game executable per version", [](const SampleFile& f) { return f._content == SampleContent::Program; }, 1, 1},
  {"a chain of two deltas", [](const SampleFile& f) { return Chain(f) && f._changesIn102 && f._changesIn103; }, 1, 10},
  {"a chain of one delta", [](const SampleFile& f) { return Chain(f) && !f._changesIn102 && f._changesIn103; }, 1, 10},
  {"a file changed by a step", [](const SampleFile& f) { return Step(f) && f._changesIn102; }, 1, 100},
  {"a file added by a step", [](const SampleFile& f) { return Step(f) && f._firstVersion > SampleFirstVersion; }, 1, 10},
  {"a file added by a step and changed by the next",
   [](const SampleFile& f) { return Step(f) && f._firstVersion == SampleMiddleVersion && f._changesIn103; }, 1, 10},
  {"the one file removed", [](const SampleFile& f) { return !f.ExistsIn(SampleLastVersion); }, 1, 1},
  {"a whole file for the installed version",
   [](const SampleFile& f) { return f._transport == SampleTransport::InstalledSet; }, 1, 10},
  {"a whole file for all versions", [](const SampleFile& f) { return f._transport == SampleTransport::AllSet; }, 1, 10},
  {"a whole file added in a new folder",
   [](const SampleFile& f) {
     return f._transport == SampleTransport::AllSet && f._firstVersion == SampleLastVersion &&
            f._path.find('\\') != std::string::npos;
   },
   1, 10},
  {"files equal in every version", [](const SampleFile& f) { return f._transport == SampleTransport::None; }, 200, 400},
};

TEST(SampleGamePlan, HasWhatThePatchShows)
{
  SampleGamePlan plan = MakeSampleGamePlan(1);
  for (const Feature& feature : features)
  {
    int count = CountFiles(plan, feature._fits);
    EXPECT_GE(count, feature._least) << feature._name;
    EXPECT_LE(count, feature._most) << feature._name;
  }
  for (int32_t version : versions)
  {
    int count = CountFiles(plan, [&](const SampleFile& f) { return f.ExistsIn(version); });
    EXPECT_GE(count, 250) << version;
    EXPECT_LE(count, 400) << version;
  }
  // Nothing that stays equal is carried, and nothing carried stays equal.
  for (const SampleFile& f : plan._files)
  {
    bool differs = f._changesIn102 || f._changesIn103 || f._firstVersion != SampleFirstVersion ||
                   f._lastVersion != SampleLastVersion;
    EXPECT_EQ(differs, f._transport != SampleTransport::None) << f._path;
  }
}

TEST(SampleGamePlan, NamesAreLowerCaseRelativePathsWithoutRepeats)
{
  SampleGamePlan plan = MakeSampleGamePlan(1);
  std::set<std::string> seen;
  for (const SampleFile& f : plan._files)
  {
    EXPECT_TRUE(seen.insert(f._path).second) << f._path;
    EXPECT_EQ(f._path.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ/:"), std::string::npos) << f._path;
    EXPECT_NE(f._path.front(), '\\') << f._path;
  }
}

// The bytes of each file change from one version to the next exactly when
// the plan says they do.
TEST(SampleGamePlan, BytesChangeExactlyWhereThePlanSaysSo)
{
  SampleGamePlan plan = MakeSampleGamePlan(7);
  for (const SampleFile& f : plan._files)
  {
    if (f._content == SampleContent::Program) continue;
    for (int32_t version : {SampleMiddleVersion, SampleLastVersion})
    {
      if (!f.ExistsIn(version) || !f.ExistsIn(version - 1)) continue;
      bool differs = SampleFileBytes(plan, f, version) != SampleFileBytes(plan, f, version - 1);
      EXPECT_EQ(differs, SampleFileChangesIn(f, version)) << f._path << " in " << version;
    }
    EXPECT_EQ(SampleFileBytes(plan, f, f._firstVersion).size(), f._size) << f._path;
    if (f._firstVersion > SampleFirstVersion)
    {
      EXPECT_TRUE(SampleFileBytes(plan, f, f._firstVersion - 1).empty()) << f._path;
    }
  }
}

TEST(SampleGamePlan, TheSeedDecidesSizesAndBytesNotNames)
{
  SampleGamePlan one = MakeSampleGamePlan(1), again = MakeSampleGamePlan(1), other = MakeSampleGamePlan(2);
  ASSERT_EQ(one._files.size(), other._files.size());
  int differentBytes = 0;
  uint32_t smallest = UINT32_MAX, largest = 0;
  for (size_t i = 0; i < one._files.size(); i++)
  {
    const SampleFile& f = one._files[i];
    EXPECT_EQ(f._path, other._files[i]._path);
    EXPECT_EQ(SampleFileBytes(one, f, SampleLastVersion), SampleFileBytes(again, again._files[i], SampleLastVersion))
      << f._path;
    if (SampleFileBytes(one, f, f._firstVersion) != SampleFileBytes(other, other._files[i], f._firstVersion))
      differentBytes++;
    if (f._content != SampleContent::Program)
    {
      smallest = std::min(smallest, f._size);
      largest = std::max(largest, f._size);
    }
  }
  // Only the programs, which the build makes, are the same for every seed.
  EXPECT_EQ(differentBytes, int(one._files.size()) - 1);
  EXPECT_LT(smallest, 1024u);
  EXPECT_GT(largest, 512u * 1024);
}

ParamEntryHandle Member(const ParamEntryHandle& handle, const char* name)
{
  return handle.IsNull() ? ParamEntryHandle() : handle.FindEntry(name, *DefaultVisibleTest);
}

std::string Text(const ParamEntryHandle& handle)
{
  return handle.IsNull() ? std::string("(absent)") : std::string(handle.GetValue().CStr());
}

// Read back through the binarized form, as the patch carries it.
TEST(SampleGameDescription, ReadsAsThePatcherReadsIt)
{
  std::string text = SamplePatchDescription();
  ParamFile parsed;
  parsed.SetName(RStringB("description.txt"));
  QIStrStream in(text.data(), text.size());
  ASSERT_EQ(parsed.ParseStream(in), 0) << text;
  QOStrStream out;
  ASSERT_TRUE(parsed.SaveBinStream(out));
  QIStrStream back;
  back.InitFromOStream(out);
  std::vector<unsigned char> bytes(size_t(back.GetSize()));
  back.Read(bytes.data(), bytes.size());

  CaptureAppFrame reports;
  ParamFile file;
  ASSERT_TRUE(LoadPatchDescription(file, bytes.data(), bytes.size()));
  PatchDescription d = ReadPatchDescription(file);
  EXPECT_EQ(reports.Texts(), std::vector<std::string>());
  EXPECT_STREQ(d.configApp, SampleGameNames._configApp);
  EXPECT_STREQ(d.displayName, SampleGameNames._displayName);
  EXPECT_EQ(ParseVersion(d.version), SampleLastVersion);
  EXPECT_TRUE(d.isPatch);
  ASSERT_EQ(d.appName.Size(), 1);
  EXPECT_STREQ(d.appName[0], SampleGameNames._executable);
  EXPECT_EQ(d.requiredForPatch, SampleFirstVersion);
  EXPECT_STREQ(d.uninstallLog, SampleGameNames._uninstallLog);
  EXPECT_TRUE(d.targetDirectory.IsEmpty());

  ASSERT_FALSE(d.commands.IsNull());
  ASSERT_EQ(d.commands->GetEntryCount(), 1);
  EXPECT_THAT(Text(Member(d.commands->GetEntry(0), "commandLine")),
              HasSubstr(std::string("%TEMP%\\KVPatch\\") + SampleGameNames._commandProgram));

  ASSERT_FALSE(d.shortcuts.IsNull());
  ASSERT_EQ(d.shortcuts->GetEntryCount(), 1);
  ParamEntryHandle shortcut = d.shortcuts->GetEntry(0);
  EXPECT_EQ(Text(Member(shortcut, "source")), SampleGameNames._shortcutName);
  EXPECT_EQ(Text(Member(shortcut, "destination")), SampleGameNames._executable);
  EXPECT_EQ(Text(Member(shortcut, "startMenuGroup")), SampleGameNames._shortcutGroup);

  // The registry values through the patcher's own rules: the written ones
  // apply with no distribution chosen, the other one does not.
  AutoArray<RegistryValueRecord> records = ReadRegistryValues(file);
  std::vector<SampleRegistryValue> written = SampleWrittenRegistryValues();
  ASSERT_EQ(records.Size(), int(written.size()) + 1);
  for (int i = 0; i < records.Size(); i++)
  {
    SampleRegistryValue v = i < int(written.size()) ? written[size_t(i)] : SampleSkippedRegistryValue();
    EXPECT_EQ(records[i].registryUser, v._user) << i;
    EXPECT_EQ(records[i].registryPath.CStr(), v._path) << i;
    EXPECT_EQ(records[i].registryName.CStr(), v._name) << i;
    EXPECT_EQ(records[i].registryValue.CStr(), v._value) << i;
    EXPECT_EQ(RegistryValueApplies(records[i], ""), i < int(written.size())) << i;
  }
  EXPECT_EQ(reports.Texts(), std::vector<std::string>());
}

std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();)
  {
    size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "a line without CR LF";
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The uninstaller undoes the log from its last line up: every folder and key
// must come before what it holds, and every file of the version is there.
TEST(SampleInstallerLog, ParentsComeBeforeWhatTheyHold)
{
  SampleGamePlan plan = MakeSampleGamePlan(1);
  for (int32_t version : versions)
  {
    std::vector<std::string> lines = Lines(SampleInstallerLog(plan, version, "C:\\Games\\Sample"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], SampleGameNames._displayName);
    std::set<std::string> before;
    int files = 0;
    for (size_t i = 1; i < lines.size(); i++)
    {
      const std::string& line = lines[i];
      ASSERT_GE(line.size(), 3u) << line;
      ASSERT_EQ(line[1], ':') << line;
      std::string argument = line.substr(2);
      if (line[0] == 'K')
      {
        size_t cut = argument.find(':') != std::string::npos ? argument.find(':') : argument.rfind('\\');
        if (argument.find('\\') != argument.rfind('\\') || argument.find(':') != std::string::npos)
        {
          EXPECT_TRUE(before.count("K:" + argument.substr(0, cut))) << line;
        }
      }
      else if (line[0] == 'P')
      {
        // The user folder below Local Application Data: a name, not a path.
        EXPECT_EQ(argument, std::string("A:") + SampleGameNames._userDataFolder) << line;
      }
      else
      {
        ASSERT_TRUE(line[0] == 'D' || line[0] == 'F') << line;
        size_t cut = argument.rfind('\\');
        if (cut > 2)
        {
          EXPECT_TRUE(before.count("D:" + argument.substr(0, cut))) << line;
        }
        files += line[0] == 'F';
      }
      EXPECT_TRUE(before.insert(line).second) << "twice: " << line;
    }
    EXPECT_EQ(files, CountFiles(plan, [&](const SampleFile& f) { return f.ExistsIn(version); })) << version;
    EXPECT_TRUE(before.count("K:" + std::string(SampleGameNames._configApp) + ":MAIN"));
    EXPECT_FALSE(before.count("K:SOFTWARE")) << "the machine's own key";
  }
}
} // namespace
