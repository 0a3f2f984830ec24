// The user-folder information of the P lines, the game's configuration that
// names the folders, and the folder paths made from outside names.

#include "Setup/UnInstall/userFiles.hpp"

#include "Es/tests/support/captureAppFrame.hpp"
#include "Es/tests/support/tempDir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
std::u16string Wide(const std::string& text)
{
  return std::u16string(text.begin(), text.end());
}

void Line(UserFilesInfo& info, const std::string& text)
{
  std::u16string wide = Wide(text);
  info.ProcessLine(reinterpret_cast<const WChar16*>(wide.c_str()));
}

std::vector<std::string> Names(const AutoArray<RString>& names)
{
  std::vector<std::string> out;
  for (int i = 0; i < names.Size(); ++i) out.push_back(names[i].CStr());
  return out;
}

void WriteFile(const std::string& path, const std::string& text)
{
  std::ofstream(path, std::ios::binary) << text;
}

const char gameConfig[] = "saveFolder=\"Vosk Saves\";\nprofileFolder=\"Vosk Profiles\";\nlevel=3;\n";

// The registry's answer for the fall-back.
RString installFolderAnswer;
RString InstallFolder()
{
  return installFolderAnswer;
}

class UserFiles : public testing::Test
{
protected:
  UserFiles() { installFolderAnswer = RString(); }
  ~UserFiles() override { installFolderAnswer = RString(); }

  std::string Folder(const char* name)
  {
    std::string folder = _dir.File(name);
    std::filesystem::create_directory(folder);
    return folder;
  }

  TempDir _dir;
  UserFilesInfo _info{InstallFolder};
};

TEST_F(UserFiles, AnAppDataLineReadsNoConfiguration)
{
  Line(_info, "A:Vosk");
  EXPECT_STREQ(_info.AppDataFolderName(), "Vosk");
  EXPECT_TRUE(_info.FolderNames().Size() == 0);
  Line(_info, "a:Vosk 2");
  EXPECT_STREQ(_info.AppDataFolderName(), "Vosk 2"); // a later line replaces it
}

TEST_F(UserFiles, ReadsTheConfigurationOnceEntryMainFolderAndPathAreKnown)
{
  std::string main = Folder("game");
  std::filesystem::create_directory(main + "/cfg");
  WriteFile(main + "/cfg/game.cfg", gameConfig);

  Line(_info, "E:saveFolder");
  Line(_info, "P:cfg\\game.cfg");
  EXPECT_EQ(_info.FolderNames().Size(), 0); // no main folder yet
  Line(_info, "M:" + main);
  EXPECT_EQ(Names(_info.FolderNames()), (std::vector<std::string>{"Vosk Saves"}));
  Line(_info, "e:profileFolder");
  EXPECT_EQ(Names(_info.FolderNames()), (std::vector<std::string>{"Vosk Saves", "Vosk Profiles"}));
}

TEST_F(UserFiles, EntryLinesWithoutMainFolderOrPathReadNothing)
{
  std::string main = Folder("game");
  WriteFile(main + "/game.cfg", gameConfig);
  Line(_info, "E:saveFolder");
  Line(_info, "M:" + main);
  EXPECT_EQ(_info.FolderNames().Size(), 0);
  UserFilesInfo other{InstallFolder};
  Line(other, "E:saveFolder");
  Line(other, "P:game.cfg");
  EXPECT_EQ(other.FolderNames().Size(), 0);
}

TEST_F(UserFiles, FallsBackToTheInstallFolder)
{
  std::string installed = Folder("installed");
  WriteFile(installed + "/game.cfg", gameConfig);
  installFolderAnswer = RString(installed.c_str()); // no backslash at its end
  Line(_info, "E:saveFolder");
  Line(_info, "P:game.cfg");
  Line(_info, "M:" + _dir.File("moved"));
  EXPECT_EQ(Names(_info.FolderNames()), (std::vector<std::string>{"Vosk Saves"}));
}

TEST_F(UserFiles, AnEmptyInstallFolderIsNoFolder)
{
  // A configuration at the current drive's root, where "\" + path would lead.
  WriteFile(_dir.File("game.cfg"), gameConfig);
  std::string full = _dir.File("game.cfg");
  std::string fromRoot = full.substr(full.find_first_of("\\/") + 1);
  installFolderAnswer = RString();
  EXPECT_TRUE(_info.ReadInstallFolder().IsEmpty());
  Line(_info, "E:saveFolder");
  Line(_info, "P:" + fromRoot);
  Line(_info, "M:" + _dir.File("moved"));
  EXPECT_EQ(_info.FolderNames().Size(), 0);
}

TEST_F(UserFiles, AMissingEntryGivesAnEmptyNameAndIsReported)
{
  std::string main = Folder("game");
  WriteFile(main + "/game.cfg", gameConfig);
  CaptureAppFrame frame;
  Line(_info, "E:missingFolder");
  Line(_info, "E:saveFolder");
  Line(_info, "P:game.cfg");
  Line(_info, "M:" + main);
  EXPECT_EQ(Names(_info.FolderNames()), (std::vector<std::string>{"", "Vosk Saves"}));
  EXPECT_THAT(frame.Texts(), testing::Contains(testing::HasSubstr("No entry")));
}

TEST_F(UserFiles, AConfigurationThatDoesNotLoadKeepsTheNames)
{
  std::string main = Folder("game");
  WriteFile(main + "/game.cfg", gameConfig);
  Line(_info, "E:saveFolder");
  Line(_info, "P:game.cfg");
  Line(_info, "M:" + main);
  ASSERT_EQ(Names(_info.FolderNames()), (std::vector<std::string>{"Vosk Saves"}));
  CaptureAppFrame frame;
  WriteFile(main + "/broken.cfg", "saveFolder=\"Other\";\nclass {{{\n");
  Line(_info, "P:broken.cfg");
  EXPECT_EQ(Names(_info.FolderNames()), (std::vector<std::string>{"Vosk Saves"}));
  Line(_info, "P:missing.cfg");
  EXPECT_EQ(Names(_info.FolderNames()), (std::vector<std::string>{"Vosk Saves"}));
}

TEST_F(UserFiles, AValueWithoutAnAnsiFormStoresNothing)
{
  std::u16string line = u"A:\u6e38\u620f";
  _info.ProcessLine(reinterpret_cast<const WChar16*>(line.c_str()));
  EXPECT_TRUE(_info.AppDataFolderName().IsEmpty());
  _info.ProcessLine(nullptr);
  Line(_info, "");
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
}

struct FolderCase
{
  const char* _base;
  const char* _name;
  const char* _path; // empty: refused
};

void PrintTo(const FolderCase& c, std::ostream* os)
{
  *os << '"' << c._base << "\" \"" << c._name << '"';
}

const FolderCase folderCases[] = {
  {"C:\\Docs\\", "Vosk Saves", "C:\\Docs\\Vosk Saves"},
  {"C:\\Docs", "Vosk Saves", "C:\\Docs\\Vosk Saves"},
  {"C:\\Docs\\", "", ""}, // My Documents itself
  {"C:\\Docs\\", ".", ""},
  {"C:\\Docs\\", "..", ""},
  {"C:\\Docs\\", "...", ""},
  {"C:\\Docs\\", ". ", ""},
  {"C:\\Docs\\", "..\\Desktop", ""},
  {"C:\\Docs\\", "a/b", ""},
  {"C:\\Docs\\", "C:\\Windows", ""},
  {"C:\\Docs\\", "\\Windows", ""},
  {"C:\\Docs\\", "Vosk:stream", ""},
  {"", "Vosk", ""},
};

class UserFolderPathTable : public testing::TestWithParam<FolderCase>
{
};

TEST_P(UserFolderPathTable, OnlyOneNameBelowTheBase)
{
  const FolderCase& c = GetParam();
  EXPECT_STREQ(UserFolderPath(c._base, c._name), c._path);
}

INSTANTIATE_TEST_SUITE_P(Names, UserFolderPathTable, testing::ValuesIn(folderCases));

TEST(UserFolderListText, LineFeedBeforeEachAndOneAtTheEnd)
{
  AutoArray<RString> folders;
  EXPECT_STREQ(UserFolderListText(folders), "");
  folders.Add(RString("C:\\A\\Vosk"));
  folders.Add(RString("C:\\D\\Vosk Saves"));
  EXPECT_STREQ(UserFolderListText(folders), "\nC:\\A\\Vosk\nC:\\D\\Vosk Saves\n");
}
} // namespace
