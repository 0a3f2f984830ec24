// The patch description read from its binarized bytes: every key, required
// keys reported when missing, optional ones silent with their defaults.

#include "KVSPatch/patchDescription.hpp"

#include "El/QStream/qstream.hpp"
#include "Es/tests/support/captureAppFrame.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing::HasSubstr;

namespace
{
using Bytes = std::vector<unsigned char>;

// The description's text form parsed and written binarized, as the builder does.
Bytes Binarize(const std::string& text)
{
  // Parses the text into a ParamFile, saves that in binary form to an output stream and copies the
  // stream's bytes out.
  ParamFile file;
  file.SetName(RStringB("description.txt"));
  QIStrStream in(text.data(), text.size());
  // Non-fatal, as a fatal GoogleTest check cannot be used in a function that returns a value.
  EXPECT_EQ(file.ParseStream(in), 0) << text;
  QOStrStream out;
  EXPECT_TRUE(file.SaveBinStream(out));
  QIStrStream back;
  // The output is turned into an input stream to learn its size and read it into the vector.
  back.InitFromOStream(out);
  Bytes bytes(size_t(back.GetSize()));
  if (!bytes.empty()) back.Read(bytes.data(), bytes.size());
  return bytes;
}

struct KeyLine
{
  // Kept apart from the line so that a key can be left out by name.
  const char* _key;
  const char* _line;
};

// A description with every key, one line each.
const KeyLine fullDescription[] = {
  {"configApp", "configApp = \"SOFTWARE\\Korvane\\Vosk 2 KDR\";"},
  {"targetDirectory", "targetDirectory = \"Expansion\";"},
  {"displayName", "displayName = \"Vosk 2 KDR\";"},
  {"version", "version = \"1.03\";"},
  {"appName", "appName = \"game.exe\";"},
  {"name", "name = \"Extra\";"},
  {"requiredForPatch", "requiredForPatch = \"1.00\";"},
  {"requiredForAddons", "requiredForAddons = \"1.2\";"},
  {"isPatch", "isPatch = 1;"},
  {"forceInstallAllFolder", "forceInstallAllFolder = 1;"},
  {"doNotInstallIntoSteam", "doNotInstallIntoSteam = 1;"},
  {"forceDistribution", "forceDistribution = \"Default\";"},
  {"uninstallLog", "uninstallLog = \"KDR\\UnInstall.log\";"},
  {"Distributions", "class Distributions { class Default { scope = 1; name = \"Retail\"; }; };"},
  {"WhatDistribution", "class WhatDistribution { class Marker { file = \"a.dat\"; }; };"},
  {"FileAssociations", "class FileAssociations { class Save { extension = \"sav\"; }; };"},
  {"UpdateRegistry", "class UpdateRegistry { class Key { registryName = \"x\"; }; };"},
  {"Shortcuts", "class Shortcuts { class Game { source = \"game.exe\"; }; };"},
  {"Commands", "class Commands { class Setup { commandLine = \"setup.exe\"; }; };"},
};

// Joins the lines of fullDescription, leaving out the one whose key is given; null leaves out
// none. Keys are compared whole, so dropping "name" keeps "displayName" and the name entries
// inside the classes.
std::string DescriptionWithout(const char* missing)
{
  std::string text;
  for (const KeyLine& line : fullDescription)
    if (!missing || std::string(line._key) != missing) text += std::string(line._line) + "\n";
  return text;
}

std::string Handle(const ParamEntryHandle& handle)
{
  // Tested first, so that a missing class is never asked for its type or name.
  if (handle.IsNull()) return "absent";
  return handle.IsClass() ? std::string("class ") + handle->GetName().CStr() : "not a class";
}

// Each key of the record as a text, so that one table can name what it holds.
std::string Field(const PatchDescription& d, const std::string& key)
{
  if (key == "configApp") return d.configApp.CStr();
  if (key == "targetDirectory") return d.targetDirectory.CStr();
  if (key == "displayName") return d.displayName.CStr();
  if (key == "version") return d.version.CStr();
  if (key == "appName")
  {
    // Absent and empty are different results: a missing key gives "absent", while an empty array
    // gives "[]".
    if (!d.hasAppName) return "absent";
    std::string names;
    for (int i = 0; i < d.appName.Size(); i++) names += std::string(i ? "," : "") + d.appName[i].CStr();
    return "[" + names + "]";
  }
  if (key == "name") return d.name.CStr();
  if (key == "requiredForPatch") return std::to_string(d.requiredForPatch);
  if (key == "requiredForAddons") return std::to_string(d.requiredForAddons);
  if (key == "isPatch") return d.isPatch ? "true" : "false";
  if (key == "forceInstallAllFolder") return d.forceInstallAllFolder ? "true" : "false";
  if (key == "doNotInstallIntoSteam") return d.doNotInstallIntoSteam ? "true" : "false";
  if (key == "forceDistribution") return d.forceDistribution.CStr();
  if (key == "uninstallLog") return d.uninstallLog.CStr();
  if (key == "Distributions") return Handle(d.distributions);
  if (key == "WhatDistribution") return Handle(d.whatDistribution);
  if (key == "FileAssociations") return Handle(d.fileAssociations);
  if (key == "UpdateRegistry") return Handle(d.updateRegistry);
  if (key == "Shortcuts") return Handle(d.shortcuts);
  if (key == "Commands") return Handle(d.commands);
  // A misspelt key has to fail here, because the empty string returned below is also the expected
  // value of several missing keys.
  ADD_FAILURE() << "no field " << key;
  return "";
}

struct KeyCase
{
  const char* _key;
  // True for configApp, displayName, version and isPatch, the four keys whose absence is reported.
  bool _required;
  const char* _present; // read from fullDescription
  const char* _absent;  // read when the key is missing
};

// Versions arrive as numbers, so "1.00" is expected as 100 and "1.2" as 102. Among the optional
// texts only uninstallLog has a default that is not empty.
const KeyCase keyCases[] = {
  {"configApp", true, "SOFTWARE\\Korvane\\Vosk 2 KDR", ""},
  {"targetDirectory", false, "Expansion", ""},
  {"displayName", true, "Vosk 2 KDR", ""},
  {"version", true, "1.03", ""},
  {"appName", false, "[game.exe]", "absent"},
  {"name", false, "Extra", ""},
  {"requiredForPatch", false, "100", "0"},
  {"requiredForAddons", false, "102", "0"},
  {"isPatch", true, "true", "false"}, // missing: an add-on
  {"forceInstallAllFolder", false, "true", "false"},
  {"doNotInstallIntoSteam", false, "true", "false"},
  {"forceDistribution", false, "Default", ""},
  {"uninstallLog", false, "KDR\\UnInstall.log", "UnInstall.log"},
  {"Distributions", false, "class Distributions", "absent"},
  {"WhatDistribution", false, "class WhatDistribution", "absent"},
  {"FileAssociations", false, "class FileAssociations", "absent"},
  {"UpdateRegistry", false, "class UpdateRegistry", "absent"},
  {"Shortcuts", false, "class Shortcuts", "absent"},
  {"Commands", false, "class Commands", "absent"},
};

// Makes GoogleTest print the key as the parameter instead of the raw bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c._key; }

class PatchDescriptionKey : public testing::TestWithParam<KeyCase>
{
};

TEST_P(PatchDescriptionKey, ReadsThePresentValue)
{
  Bytes bytes = Binarize(DescriptionWithout(nullptr));
  ParamFile file;
  ASSERT_TRUE(LoadPatchDescription(file, bytes.data(), bytes.size()));
  // Created after the load, so the reports counted below come from reading the keys.
  CaptureAppFrame frame;
  PatchDescription d = ReadPatchDescription(file);
  EXPECT_EQ(Field(d, GetParam()._key), GetParam()._present);
  EXPECT_EQ(frame.Count(), 0u) << testing::PrintToString(frame.Texts());
}

// Only a required key's absence is reported, once, naming the key.
TEST_P(PatchDescriptionKey, MissingTakesItsDefaultAndOnlyARequiredKeyIsReported)
{
  // Every other key stays present, so a report can only concern the one left out.
  Bytes bytes = Binarize(DescriptionWithout(GetParam()._key));
  ParamFile file;
  ASSERT_TRUE(LoadPatchDescription(file, bytes.data(), bytes.size()));
  CaptureAppFrame frame;
  PatchDescription d = ReadPatchDescription(file);
  EXPECT_EQ(Field(d, GetParam()._key), GetParam()._absent);
  std::vector<std::string> texts = frame.Texts();
  if (GetParam()._required)
  {
    // Fatal, because the next check indexes the first text.
    ASSERT_EQ(texts.size(), 1u) << testing::PrintToString(texts);
    // The expected path starts with VERSION.CFG, although Binarize names its own file
    // description.txt: that name does not reach the report.
    EXPECT_EQ(texts[0], "No entry 'VERSION.CFG." + std::string(GetParam()._key) + "'.");
    // The same single report must also be at error level.
    EXPECT_EQ(frame.Texts(CaptureAppFrame::ErrorLevel).size(), 1u);
  }
  else
    EXPECT_TRUE(texts.empty()) << testing::PrintToString(texts);
}

INSTANTIATE_TEST_SUITE_P(Keys, PatchDescriptionKey, testing::ValuesIn(keyCases));

struct AppNameCase
{
  const char* _name;
  const char* _line;
  const char* _names;
};

// The key may be a single text or an array. A text reads as a list of one, so a consumer of the
// list need not tell the two forms apart.
const AppNameCase appNameCases[] = {
  {"Text", "appName = \"game.exe\";", "[game.exe]"},
  {"ArrayOfOneText", "appName[] = {\"game.exe\"};", "[game.exe]"},
  {"ArrayOfTwo", "appName[] = {\"game.exe\", \"editor.exe\"};", "[game.exe,editor.exe]"},
  {"EmptyArray", "appName[] = {};", "[]"},
};

void PrintTo(const AppNameCase& c, std::ostream* os) { *os << c._name; }

class PatchDescriptionAppName : public testing::TestWithParam<AppNameCase>
{
};

TEST_P(PatchDescriptionAppName, GiveTheListOfNames)
{
  // The version and the appName line are the whole description. The other required keys are
  // missing and would be reported, but this test looks only at the names.
  Bytes bytes = Binarize(std::string("version = \"1.03\";\n") + GetParam()._line);
  ParamFile file;
  ASSERT_TRUE(LoadPatchDescription(file, bytes.data(), bytes.size()));
  CaptureAppFrame frame;
  PatchDescription d = ReadPatchDescription(file);
  EXPECT_EQ(Field(d, "appName"), GetParam()._names);
}

INSTANTIATE_TEST_SUITE_P(Forms, PatchDescriptionAppName, testing::ValuesIn(appNameCases));

TEST(PatchDescriptionValues, NumbersReadAsTheirTextAndVersionsConvert)
{
  // Types are deliberately mixed. The number 2 reads as the text "2", the number 1 converts to
  // version 100, "1.3" gives 1 * 100 + 3 = 103, and the text "1" counts as true for isPatch.
  Bytes bytes = Binarize("version = 2;\nrequiredForPatch = 1;\nrequiredForAddons = \"1.3\";\nisPatch = \"1\";\n");
  ParamFile file;
  ASSERT_TRUE(LoadPatchDescription(file, bytes.data(), bytes.size()));
  CaptureAppFrame frame;
  PatchDescription d = ReadPatchDescription(file);
  EXPECT_STREQ(d.version.CStr(), "2");
  EXPECT_EQ(d.requiredForPatch, 100);
  EXPECT_EQ(d.requiredForAddons, 103);
  EXPECT_TRUE(d.isPatch);
}

// The Steam keys are required, but read only when asked: a description
// without them is read without a report.
TEST(PatchDescriptionSteamKeys, AreReadOnlyWhenAskedAndReportedWhenMissing)
{
  // Adds two of the Steam keys and leaves out steamRegKey, so that one read shows both a present
  // and a missing key.
  Bytes bytes = Binarize(DescriptionWithout(nullptr) + "steamApp = \"SOFTWARE\\Valve\\Steam\";\n"
                                                       "steamToVoskPath = \"\\steamapps\\common\\X\";\n");
  ParamFile file;
  ASSERT_TRUE(LoadPatchDescription(file, bytes.data(), bytes.size()));
  CaptureAppFrame frame;
  // The result is dropped; only the absence of a report for steamRegKey matters here.
  ReadPatchDescription(file);
  EXPECT_EQ(frame.Count(), 0u);

  PatchSteamKeys keys = ReadPatchSteamKeys(file);
  EXPECT_STREQ(keys.steamApp.CStr(), "SOFTWARE\\Valve\\Steam");
  EXPECT_STREQ(keys.steamRegKey.CStr(), "");
  EXPECT_STREQ(keys.steamToVoskPath.CStr(), "\\steamapps\\common\\X");
  // The frame has been open since before the first read, which added nothing, so the one text here
  // comes from reading the Steam keys.
  std::vector<std::string> texts = frame.Texts();
  ASSERT_EQ(texts.size(), 1u) << testing::PrintToString(texts);
  EXPECT_EQ(texts[0], "No entry 'VERSION.CFG.steamRegKey'.");
}

// The handles keep their classes' members readable while the record lives.
TEST(PatchDescriptionClasses, AreHandedOutAsTheirClasses)
{
  Bytes bytes = Binarize(DescriptionWithout(nullptr));
  ParamFile file;
  ASSERT_TRUE(LoadPatchDescription(file, bytes.data(), bytes.size()));
  PatchDescription d = ReadPatchDescription(file);
  // Fatal on a null handle, because the members are looked up through it next.
  ASSERT_FALSE(d.distributions.IsNull());
  ParamEntryHandle retail = d.distributions.GetMember("Default");
  EXPECT_STREQ(retail.GetMember("name").ToString().CStr(), "Retail");
  EXPECT_EQ(retail.GetMember("scope").ToInt(), 1);
}

// The ways the binarized bytes are spoiled before loading. TextForm is not a cut: it passes the
// readable text where binary is expected.
enum class Damage
{
  Empty,
  MagicOnly,
  Half,
  TextForm
};

struct DamagedCase
{
  const char* _name;
  Damage _damage;
  // False for Half, where the keys that survive depend on where the cut falls, so their values are
  // not checked.
  bool _nothingRead; // every required key is then reported missing
};

const DamagedCase damagedCases[] = {
  {"Empty", Damage::Empty, true},
  {"MagicOnly", Damage::MagicOnly, true},
  {"TextForm", Damage::TextForm, true},
  {"Half", Damage::Half, false},
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c._name; }

class PatchDescriptionDamaged : public testing::TestWithParam<DamagedCase>
{
};

// The load does not complete; the keys then read as whatever was read, the
// rest as missing.
TEST_P(PatchDescriptionDamaged, DoesNotLoadAndReadsWhatItHas)
{
  std::string text = DescriptionWithout(nullptr);
  Bytes bytes = Binarize(text);
  switch (GetParam()._damage)
  {
  case Damage::Empty: bytes.clear(); break;
  // Keeps just the first four bytes, with no content after them.
  case Damage::MagicOnly: bytes.resize(4); break;
  case Damage::Half: bytes.resize(bytes.size() / 2); break;
  // Replaces the binary bytes with the same complete description as text, so the form alone makes
  // the load fail.
  case Damage::TextForm: bytes.assign(text.begin(), text.end()); break;
  }
  ParamFile file;
  CaptureAppFrame frame;
  // An empty description is passed as a null pointer with size zero, and the load must return
  // false for it like the others.
  EXPECT_FALSE(LoadPatchDescription(file, bytes.empty() ? nullptr : bytes.data(), bytes.size()));
  // Drops whatever the failed load reported, so that the count at the end covers only the reading
  // of the keys.
  frame.Clear();
  PatchDescription d = ReadPatchDescription(file);
  // For Half the test ends here: it shows that the load fails and that reading a partly filled
  // file still returns.
  if (!GetParam()._nothingRead) return;
  EXPECT_FALSE(d.isPatch);
  EXPECT_STREQ(d.version.CStr(), "");
  EXPECT_STREQ(d.uninstallLog.CStr(), "UnInstall.log");
  // One report for each of configApp, displayName, version and isPatch. The Steam keys add none,
  // since ReadPatchDescription does not read them.
  EXPECT_EQ(frame.Texts(CaptureAppFrame::ErrorLevel).size(), 4u) << testing::PrintToString(frame.Texts());
}

INSTANTIATE_TEST_SUITE_P(Bytes, PatchDescriptionDamaged, testing::ValuesIn(damagedCases));
} // namespace
