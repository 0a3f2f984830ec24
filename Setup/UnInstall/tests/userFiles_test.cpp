// The user-folder information of the P lines, the game's configuration that
// names the folders, and the folder paths made from outside names.

#include "Setup/UnInstall/userFiles.hpp"

#include "Es/tests/support/captureAppFrame.hpp"
#include "Es/tests/support/tempDir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{
std::u16string Wide(const std::string& text)
{
  return std::u16string(text.begin(), text.end());
}

UserLineResult Line(UserFilesInfo& info, const std::string& text)
{
  std::u16string wide = Wide(text);
  return info.ProcessLine(reinterpret_cast<const WChar16*>(wide.c_str()));
}

std::vector<std::string> Names(const AutoArray<RString>& names)
{
  std::vector<std::string> out;
  for (int i = 0; i < names.Size(); ++i) out.push_back(names[i].CStr());
  return out;
}

const char gameConfig[] = "saveFolder=\"Vosk Saves\";\nprofileFolder=\"Vosk Profiles\";\nlevel=3;\n";

// The registry's answer for the fall-back.
RString installFolderAnswer;
RString InstallFolder()
{
  return installFolderAnswer;
}

// Configuration files by path, each a list of entries and their values
// (looked up without regard to case, as the configuration library does), and
// every read asked for.
struct FakeConfiguration
{
  std::map<std::string, std::string> values;
  bool loads = true;
};
std::map<std::string, FakeConfiguration> configurations;
std::vector<std::string> reads;

bool SameNoCase(const std::string& a, const char* b)
{
  std::string lower(b);
  if (lower.size() != a.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(lower[i]))) return false;
  return true;
}

ConfigurationRead FakeReader(const char* path, const AutoArray<RString>& entries, AutoArray<RString>* values)
{
  reads.push_back(path);
  auto file = configurations.find(path);
  if (file == configurations.end()) return ConfigurationRead::Missing;
  if (!file->second.loads) return ConfigurationRead::NotLoaded;
  values->Clear();
  for (int i = 0; i < entries.Size(); ++i)
  {
    std::string value;
    for (const auto& [name, text] : file->second.values)
      if (SameNoCase(name, entries[i])) value = text;
    values->Add(RString(value.c_str()));
  }
  return ConfigurationRead::Read;
}

const std::map<std::string, std::string> gameValues = {{"saveFolder", "Vosk Saves"}, {"profileFolder", "Vosk Profiles"}};

class UserFiles : public testing::Test
{
protected:
  UserFiles()
  {
    installFolderAnswer = RString();
    configurations.clear();
    reads.clear();
  }
  ~UserFiles() override
  {
    installFolderAnswer = RString();
    configurations.clear();
    reads.clear();
  }

  UserFilesInfo _info{InstallFolder, FakeReader};
};

TEST_F(UserFiles, AnAppDataLineReadsNoConfiguration)
{
  EXPECT_EQ(Line(_info, "A:Vosk"), UserLineResult::Stored);
  EXPECT_STREQ(_info.AppDataFolderName(), "Vosk");
  _info.ReadFolderNames();
  EXPECT_TRUE(reads.empty());
  EXPECT_TRUE(_info.FolderNames().Size() == 0);
  Line(_info, "a:Vosk 2");
  EXPECT_STREQ(_info.AppDataFolderName(), "Vosk 2"); // a later line replaces it
}

TEST_F(UserFiles, ReadsTheConfigurationOnlyWhenAskedOnceEntryMainFolderAndPathAreKnown)
{
  configurations["C:\\Games\\Vosk\\cfg\\game.cfg"].values = gameValues;
  Line(_info, "E:saveFolder");
  Line(_info, "P:cfg\\game.cfg");
  Line(_info, "M:C:\\Games\\Vosk");
  Line(_info, "e:profileFolder");
  EXPECT_TRUE(reads.empty()) << "a line read the configuration";
  _info.ReadFolderNames();
  EXPECT_EQ(reads, (std::vector<std::string>{"C:\\Games\\Vosk\\cfg\\game.cfg"}));
  EXPECT_EQ(Names(_info.FolderNames()), (std::vector<std::string>{"Vosk Saves", "Vosk Profiles"}));
}

TEST_F(UserFiles, EntryLinesWithoutMainFolderOrPathReadNothing)
{
  configurations["C:\\Games\\Vosk\\game.cfg"].values = gameValues;
  Line(_info, "E:saveFolder");
  Line(_info, "M:C:\\Games\\Vosk");
  _info.ReadFolderNames();
  UserFilesInfo other{InstallFolder, FakeReader};
  Line(other, "E:saveFolder");
  Line(other, "P:game.cfg");
  other.ReadFolderNames();
  EXPECT_TRUE(reads.empty());
  EXPECT_EQ(_info.FolderNames().Size(), 0);
  EXPECT_EQ(other.FolderNames().Size(), 0);
}

TEST_F(UserFiles, FallsBackToTheInstallFolderWhenTheFileIsMissing)
{
  configurations["C:\\Installed\\game.cfg"].values = gameValues;
  installFolderAnswer = RString("C:\\Installed"); // no backslash at its end
  Line(_info, "E:saveFolder");
  Line(_info, "P:game.cfg");
  Line(_info, "M:C:\\Moved");
  _info.ReadFolderNames();
  EXPECT_EQ(reads, (std::vector<std::string>{"C:\\Moved\\game.cfg", "C:\\Installed\\game.cfg"}));
  EXPECT_EQ(Names(_info.FolderNames()), (std::vector<std::string>{"Vosk Saves"}));
}

TEST_F(UserFiles, AnEmptyOrUnsafeInstallFolderIsNoFolder)
{
  // An empty one would make a path below the current drive's root.
  Line(_info, "E:saveFolder");
  Line(_info, "P:game.cfg");
  Line(_info, "M:C:\\Moved");
  EXPECT_TRUE(_info.ReadInstallFolder().IsEmpty());
  _info.ReadFolderNames();
  installFolderAnswer = RString("\\\\host\\share");
  _info.ReadFolderNames();
  EXPECT_EQ(reads, (std::vector<std::string>{"C:\\Moved\\game.cfg", "C:\\Moved\\game.cfg"}));
  EXPECT_EQ(_info.FolderNames().Size(), 0);
}

TEST_F(UserFiles, AConfigurationThatDoesNotLoadKeepsTheNames)
{
  configurations["C:\\Games\\Vosk\\game.cfg"].values = gameValues;
  configurations["C:\\Games\\Vosk\\broken.cfg"].loads = false;
  installFolderAnswer = RString("C:\\Installed");
  configurations["C:\\Installed\\broken.cfg"].values = {{"saveFolder", "Other"}};
  Line(_info, "E:saveFolder");
  Line(_info, "P:game.cfg");
  Line(_info, "M:C:\\Games\\Vosk");
  EXPECT_TRUE(_info.ReadFolderNames());
  ASSERT_EQ(Names(_info.FolderNames()), (std::vector<std::string>{"Vosk Saves"}));
  // A file that is there but does not load is no reason to look elsewhere,
  // and its folders could not be found: the read failed.
  Line(_info, "P:broken.cfg");
  EXPECT_FALSE(_info.ReadFolderNames());
  EXPECT_EQ(Names(_info.FolderNames()), (std::vector<std::string>{"Vosk Saves"}));
  Line(_info, "P:missing.cfg");
  EXPECT_TRUE(_info.ReadFolderNames()) << "a game without its configuration names no folder";
  EXPECT_EQ(Names(_info.FolderNames()), (std::vector<std::string>{"Vosk Saves"}));
}

TEST_F(UserFiles, ManyEntryLinesGiveEachEntryAndEachFolderOnce)
{
  std::map<std::string, std::string>& values = configurations["C:\\Games\\Vosk\\game.cfg"].values;
  values = gameValues;
  // Entries of their own that name folders already named, in other cases.
  for (int i = 0; i < 100; ++i) values["extra" + std::to_string(i)] = i % 2 ? "VOSK SAVES" : "vosk profiles";
  for (int i = 0; i < 4000; ++i)
  {
    Line(_info, i % 3 == 0 ? "E:saveFolder" : i % 3 == 1 ? "E:SAVEFOLDER" : "E:extra" + std::to_string(i % 100));
    if (i % 500 == 0) Line(_info, "e:profileFolder");
  }
  Line(_info, "P:game.cfg");
  Line(_info, "M:C:\\Games\\Vosk");
  EXPECT_EQ(_info.EntryNames().Size(), 102);
  EXPECT_EQ(Names(_info.EntryNames())[0], "saveFolder");
  _info.ReadFolderNames();
  EXPECT_EQ(reads.size(), 1u);
  EXPECT_EQ(Names(_info.FolderNames()), (std::vector<std::string>{"Vosk Saves", "Vosk Profiles"}));
}

// Values of P lines: a local absolute main folder, a configuration path
// that stays below it, one folder name below Local Application Data.
struct ValueCase
{
  const char* _line;
  UserLineResult _result;
};

void PrintTo(const ValueCase& c, std::ostream* os)
{
  *os << '"' << c._line << '"';
}

constexpr auto Stored = UserLineResult::Stored;
constexpr auto Refused = UserLineResult::Refused;

const ValueCase valueCases[] = {
  {"M:C:\\Games\\Vosk", Stored},
  {"M:C:\\Games\\Vosk\\", Stored},
  {"M:", Stored}, // forgets the folder
  {"M:\\\\host\\share", Refused},
  {"M://host/share", Refused},
  {"M:\\\\?\\C:\\Games", Refused},
  {"M:\\Games\\Vosk", Refused},
  {"M:Games\\Vosk", Refused},
  {"M:C:Games", Refused},
  {"M:C:\\", Refused},
  {"M:C:\\Games\\..\\Windows", Refused},
  {"P:game.cfg", Stored},
  {"P:cfg\\game.cfg", Stored},
  {"P:..\\game.cfg", Refused},
  {"P:cfg\\..\\..\\game.cfg", Refused},
  {"P:\\game.cfg", Refused},
  {"P:C:\\Windows\\game.cfg", Refused},
  {"P:C:game.cfg", Refused},
  {"P:\\\\host\\share\\game.cfg", Refused},
  {"A:Vosk", Stored},
  {"A:..", Refused},
  {"A:Vosk\\..\\..", Refused},
  {"A:C:\\Windows", Refused},
  {"E:any entry", Stored},
  {"X:C:\\Games", UserLineResult::Ignored},
  {"", UserLineResult::Ignored},
};

class UserLineValues : public testing::TestWithParam<ValueCase>
{
};

TEST_P(UserLineValues, AreStoredOnlyWhenSafe)
{
  UserFilesInfo info{InstallFolder, FakeReader};
  Line(info, "M:C:\\Before");
  Line(info, "P:before.cfg");
  Line(info, "A:Before");
  const ValueCase& c = GetParam();
  EXPECT_EQ(Line(info, c._line), c._result);
  if (c._result == UserLineResult::Stored) return;
  // A refused value leaves the one before it.
  EXPECT_STREQ(info.MainFolder(), "C:\\Before");
  EXPECT_STREQ(info.ConfigPath(), "before.cfg");
  EXPECT_STREQ(info.AppDataFolderName(), "Before");
}

INSTANTIATE_TEST_SUITE_P(Lines, UserLineValues, testing::ValuesIn(valueCases));

TEST_F(UserFiles, AValueWithoutAnAnsiFormStoresNothing)
{
  std::u16string line = u"A:\u6e38\u620f";
  EXPECT_EQ(_info.ProcessLine(reinterpret_cast<const WChar16*>(line.c_str())), UserLineResult::Refused);
  EXPECT_TRUE(_info.AppDataFolderName().IsEmpty());
  EXPECT_EQ(_info.ProcessLine(nullptr), UserLineResult::Ignored);
  Line(_info, "A");
  EXPECT_TRUE(_info.AppDataFolderName().IsEmpty());
}

TEST_F(UserFiles, ClearForgetsEverything)
{
  Line(_info, "A:Vosk");
  Line(_info, "E:saveFolder");
  _info.Clear();
  EXPECT_TRUE(_info.AppDataFolderName().IsEmpty());
  EXPECT_EQ(_info.EntryNames().Size(), 0);
  Line(_info, "E:saveFolder");
  EXPECT_EQ(_info.EntryNames().Size(), 1);
}

// The configuration library's reader, on files of its own.
class ConfigurationValues : public testing::Test
{
protected:
  std::string Write(const char* name, const std::string& text)
  {
    std::string path = _dir.File(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  TempDir _dir;
};

AutoArray<RString> Entries(std::initializer_list<const char*> names)
{
  AutoArray<RString> entries;
  for (const char* name : names) entries.Add(RString(name));
  return entries;
}

TEST_F(ConfigurationValues, GivesTheValuesInOrderAndAnEmptyOneForAMissingEntry)
{
  std::string path = Write("game.cfg", gameConfig);
  CaptureAppFrame frame;
  AutoArray<RString> values;
  EXPECT_EQ(ReadConfigurationValues(path.c_str(), Entries({"profileFolder", "missingFolder", "SAVEFOLDER"}), &values),
            ConfigurationRead::Read);
  EXPECT_EQ(Names(values), (std::vector<std::string>{"Vosk Profiles", "", "Vosk Saves"}));
  EXPECT_THAT(frame.Texts(), testing::Contains(testing::HasSubstr("No entry")));
}

TEST_F(ConfigurationValues, TellsAMissingFileFromOneThatDoesNotLoad)
{
  CaptureAppFrame frame;
  AutoArray<RString> values;
  values.Add(RString("kept"));
  EXPECT_EQ(ReadConfigurationValues(_dir.File("missing.cfg").c_str(), Entries({"saveFolder"}), &values),
            ConfigurationRead::Missing);
  std::string broken = Write("broken.cfg", "saveFolder=\"Other\";\nclass {{{\n");
  EXPECT_EQ(ReadConfigurationValues(broken.c_str(), Entries({"saveFolder"}), &values), ConfigurationRead::NotLoaded);
  EXPECT_EQ(Names(values), (std::vector<std::string>{"kept"}));
}

struct FolderCase
{
  const char16_t* _base;
  const char* _name; // in the ANSI code page (Windows-1252 in the tests)
  const char16_t* _path; // empty: refused
};

void PrintTo(const FolderCase& c, std::ostream* os)
{
  *os << '"' << c._name << '"';
}

const FolderCase folderCases[] = {
  {u"C:\\Docs\\", "Vosk Saves", u"C:\\Docs\\Vosk Saves"},
  {u"C:\\Docs", "Vosk Saves", u"C:\\Docs\\Vosk Saves"},
  // The shell's own name stays as it is; the name becomes UTF-16 once.
  {u"C:\\Users\\\u0141ukasz\\x\uFF3Cy\\", "Vosk Saves", u"C:\\Users\\\u0141ukasz\\x\uFF3Cy\\Vosk Saves"},
  {u"C:\\Docs\\", "Vosk \xE9t\xE9", u"C:\\Docs\\Vosk \u00E9t\u00E9"},
  {u"C:\\Docs\\", "", u""}, // My Documents itself
  {u"C:\\Docs\\", ".", u""},
  {u"C:\\Docs\\", "..", u""},
  {u"C:\\Docs\\", "...", u""},
  {u"C:\\Docs\\", ". ", u""},
  {u"C:\\Docs\\", "..\\Desktop", u""},
  {u"C:\\Docs\\", "a/b", u""},
  {u"C:\\Docs\\", "C:\\Windows", u""},
  {u"C:\\Docs\\", "\\Windows", u""},
  {u"C:\\Docs\\", "Vosk:stream", u""},
  {u"C:\\Docs\\", "AUX", u""},
  {u"C:\\Docs\\", "com1.txt", u""},
  {u"C:\\Docs\\", "Nul ", u""},
  {u"", "Vosk", u""},
  {u"Docs\\", "Vosk", u""},
  {u"\\\\host\\share\\", "Vosk", u""},
};

class UserFolderPathTable : public testing::TestWithParam<FolderCase>
{
};

TEST_P(UserFolderPathTable, OnlyOneNameBelowTheBase)
{
  const FolderCase& c = GetParam();
  EXPECT_EQ(std::u16string(UserFolderPath(reinterpret_cast<const WChar16*>(c._base), c._name).CStr()),
            std::u16string(c._path));
}

INSTANTIATE_TEST_SUITE_P(Names, UserFolderPathTable, testing::ValuesIn(folderCases));

TEST(UserFolderListText, LineFeedBeforeEachAndOneAtTheEndInUtf8)
{
  AutoArray<RWString> folders;
  EXPECT_STREQ(UserFolderListText(folders), "");
  folders.Add(RWString(reinterpret_cast<const WChar16*>(u"C:\\A\\Vosk")));
  folders.Add(RWString(reinterpret_cast<const WChar16*>(u"C:\\Users\\\u0141ukasz\\x\uFF3Cy\\Vosk Saves")));
  EXPECT_STREQ(UserFolderListText(folders), "\nC:\\A\\Vosk\nC:\\Users\\\xC5\x81ukasz\\x\xEF\xBC\xBCy\\Vosk Saves\n");
}
} // namespace
