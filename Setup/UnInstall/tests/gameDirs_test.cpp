// The user's data folders on the system: listed and deleted as the log and
// the game's configuration name them, and never a folder above them.

#include "Setup/UnInstall/gameDirs.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "Setup/UnInstall/logReplay.hpp"
#include "Setup/UnInstall/tests/uninstallTestSupport.hpp"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>

namespace
{
// Runs the listing and deletion of user folders against the account's real local application data
// and My Documents folders. A test feeds log lines through ProcessLogLine into the global
// GUserFilesInfo, lets ReadFolderNames take further names from a game.cfg, then checks what is
// listed, refused, deleted or kept. ReadFolderNames has to come after the lines that tell it where
// to look. The global outlives a test, so the fixture clears it before and after, and removes what
// was made outside the temporary directory.
std::string ShellFolder(int csidl)
{
  char path[MAX_PATH] = {};
  EXPECT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path)));
  return path;
}

// What the lines say adds up in GUserFilesInfo until Clear, so a test can build its log one line
// at a time.
void Line(const std::string& line)
{
  ProcessLogLine(line.data(), line.size(), nullptr, GUserFilesInfo);
}

class UserFolders : public testing::Test
{
protected:
  UserFolders()
  {
    GUserFilesInfo.Clear();
    // The bases are real user folders: a unique name keeps the tests off data that is already
    // there.
    _name = UniqueName("KvVosk ");
    _appData = ShellFolder(CSIDL_LOCAL_APPDATA);
    _documents = ShellFolder(CSIDL_PERSONAL);
    _game = _dir.File("game");
    MakeFolder(_game);
  }
  ~UserFolders() override
  {
    GUserFilesInfo.Clear();
    for (const std::string& folder : _made)
    {
      ClearReadOnly(folder);
      // With the error code remove_all does not throw, which matters in a destructor; a folder the
      // test has already deleted is no error.
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  }

  std::string Made(const std::string& folder)
  {
    // Recorded before it is made, so that the destructor also clears up after a test that stops
    // early.
    _made.push_back(folder);
    MakeFolder(folder);
    return folder;
  }

  // The configuration names its folders below My Documents.
  void Configure(const std::string& config)
  {
    MakeFile(_game + "\\game.cfg", config);
    // An E line gives the name of a configuration entry, not a folder: the folder's name is that
    // entry's value in game.cfg, which the M and P lines locate.
    Line("P:E:saveFolder");
    Line("P:E:profileFolder");
    Line("P:M:" + _game);
    Line("P:P:game.cfg");
    GUserFilesInfo.ReadFolderNames();
  }

  TempDir _dir;
  std::string _name;
  std::string _appData;
  std::string _documents;
  std::string _game;
  // Holds paths of single files too, as remove_all takes either.
  std::vector<std::string> _made;
};

TEST_F(UserFolders, ListsAndDeletesTheFoldersThatExist)
{
  std::string local = Made(_appData + "\\" + _name + " Local");
  MakeFile(local + "\\settings.cfg");
  MakeFile(local + "\\readonly.dat");
  // Windows refuses to delete a read-only file, so the deletion has to cope with the attribute for
  // the folder to go.
  ASSERT_TRUE(SetFileAttributesA((local + "\\readonly.dat").c_str(), FILE_ATTRIBUTE_READONLY));
  Made(local + "\\cache");
  MakeFile(local + "\\cache\\c.bin");
  std::string saves = Made(_documents + "\\" + _name + " Saves");
  MakeFile(saves + "\\save1.sav");
  // Lies beside the saves folder and starts with the same unique name: deleting by prefix, or in
  // the base itself, would take it.
  std::string sentinel = _documents + "\\" + _name + " keep.txt";
  _made.push_back(sentinel);
  MakeFile(sentinel);

  Line("P:A:" + _name + " Local");
  Configure("saveFolder=\"" + _name + " Saves\";\nprofileFolder=\"" + _name + " Profiles\";\n");
  // The profile folder does not exist: not listed.
  EXPECT_EQ(std::string(ListUserFolders()), "\n" + local + "\n" + saves + "\n");

  DeleteUserFolders();
  EXPECT_FALSE(Exists(local));
  EXPECT_FALSE(Exists(saves));
  EXPECT_TRUE(Exists(sentinel));
  EXPECT_EQ(std::string(ListUserFolders()), "");
}

TEST_F(UserFolders, NoneListedWithoutLines)
{
  // Without folders the text is empty, without even the leading line break that a list starts
  // with.
  EXPECT_EQ(std::string(ListUserFolders()), "");
  EXPECT_EQ(GetLocalAppDataUserFolder().CStr()[0], 0);
  EXPECT_EQ(GetDocumentUserFolders().Size(), 0);
}

TEST_F(UserFolders, ALinkInsideAUserFolderStaysWithItsTarget)
{
  std::string target = _dir.File("target");
  MakeFolder(target);
  MakeFile(target + "\\keep.dat");
  std::string saves = Made(_documents + "\\" + _name + " Saves");
  MakeFile(saves + "\\save1.sav");
  std::string link = saves + "\\link";
  if (!MakeFolderLink(link, target))
  {
    GTEST_SKIP() << "no folder link can be made here";
  }
  Configure("saveFolder=\"" + _name + " Saves\";\n");

  AutoArray<RWString> stayed = DeleteUserFolders(FindUserFolders().folders);
  // The link is left in place, so the saves folder around it cannot go either and is the one path
  // reported; the ordinary file beside the link is still deleted.
  ASSERT_EQ(stayed.Size(), 1);
  EXPECT_EQ(Narrow(reinterpret_cast<const wchar_t*>(stayed[0].CStr())), Narrow(Widen(saves, CP_ACP)));
  EXPECT_TRUE(Exists(target + "\\keep.dat"));
  EXPECT_FALSE(Exists(saves + "\\save1.sav"));
  // Wine's removal of a host link removes its target instead: left alone.
  EXPECT_TRUE(Exists(link));
  // Taken out before the destructor's remove_all reaches the saves folder.
  RemoveFolderLink(link);
}

TEST_F(UserFolders, AUserFolderThatIsALinkIsNeitherOfferedNorEntered)
{
  std::string target = _dir.File("target");
  MakeFolder(target);
  MakeFile(target + "\\keep.dat");
  // Not put in _made, as it becomes a link: RemoveFolderLink at the end takes it away. The checks
  // between are EXPECTs, so a failing one does not skip that.
  std::string saves = _documents + "\\" + _name + " Saves";
  if (!MakeFolderLink(saves, target))
  {
    GTEST_SKIP() << "no folder link can be made here";
  }
  Configure("saveFolder=\"" + _name + " Saves\";\n");
  UserFolderList found = FindUserFolders();
  EXPECT_EQ(found.folders.Size(), 0);
  EXPECT_EQ(found.refused, 1);
  DeleteUserFolders();
  EXPECT_TRUE(Exists(target + "\\keep.dat"));
  EXPECT_TRUE(Exists(saves));
  RemoveFolderLink(saves);
}

// Names from the log (A) and from the configuration (the saveFolder value)
// that would reach a folder other than one below their base.
struct ClimbCase
{
  const char* _name;
  // May hold a mark in braces, which the test replaces once the unique names are known.
  const char* _value;
};

void PrintTo(const ClimbCase& c, std::ostream* os)
{
  *os << c._name;
}

// An empty name or "." leaves the base itself. Windows drops trailing dots and spaces from a name,
// so "..." and ". " can come down to the same.
const ClimbCase climbCases[] = {
  {"Empty", ""},
  {"Point", "."},
  {"Parent", ".."},
  {"Points", "..."},
  {"PointSpace", ". "},
  {"Climb", "..\\{sibling}"},
  {"ClimbForward", "../{sibling}"},
  {"Nested", "{sibling}\\.."},
  {"Absolute", "{outside}"},
  {"Rooted", "\\{outsideNoDrive}"},
};

class ClimbingNames : public UserFolders, public testing::WithParamInterface<ClimbCase>
{
};

TEST_P(ClimbingNames, AreNeitherListedNorDeleted)
{
  // What the names could reach: the bases themselves, their parents, a
  // sibling of the base and a folder elsewhere.
  std::string sibling = _name + " sibling";
  std::string outside = _dir.File("outside");
  MakeFolder(outside);
  MakeFile(outside + "\\keep.dat");
  const std::string sentinels[] = {
    _appData + "\\" + _name + " keep.txt",
    _documents + "\\" + _name + " keep.txt",
    _appData + "\\..\\" + _name + " keep.txt",
    _documents + "\\..\\" + _name + " keep.txt",
  };
  for (const std::string& sentinel : sentinels)
  {
    _made.push_back(sentinel);
    MakeFile(sentinel);
  }
  for (const std::string& base : {_appData, _documents})
  {
    std::string folder = Made(base + "\\..\\" + sibling);
    MakeFile(folder + "\\keep.dat");
    // The sibling also exists below the base, so that "{sibling}\.." passes through a real folder
    // on its way back to the base.
    Made(base + "\\" + sibling);
    MakeFile(base + "\\" + sibling + "\\keep.dat");
  }

  std::string value = GetParam()._value;
  // With the outside folder at C:\T\outside, substr(3) cuts "C:\" and "\{outsideNoDrive}" becomes
  // "\T\outside", a path from the drive's root.
  for (auto [mark, text] : {std::pair<std::string, std::string>{"{sibling}", sibling},
                            {"{outside}", outside},
                            {"{outsideNoDrive}", outside.substr(3)}})
  {
    size_t at = value.find(mark);
    if (at != std::string::npos) value.replace(at, mark.size(), text);
  }
  // The same value goes in by both routes, the log for the application data and the configuration
  // for the documents.
  Line("P:A:" + value);
  Configure("saveFolder=\"" + value + "\";\n");

  EXPECT_EQ(std::string(ListUserFolders()), "");
  DeleteUserFolders();
  for (const std::string& sentinel : sentinels) EXPECT_TRUE(Exists(sentinel)) << sentinel;
  EXPECT_TRUE(Exists(outside + "\\keep.dat"));
  for (const std::string& base : {_appData, _documents})
  {
    EXPECT_TRUE(Exists(base + "\\..\\" + sibling + "\\keep.dat"));
    EXPECT_TRUE(Exists(base + "\\" + sibling + "\\keep.dat"));
  }
}

INSTANTIATE_TEST_SUITE_P(Names, ClimbingNames, testing::ValuesIn(climbCases),
                         [](const testing::TestParamInfo<ClimbCase>& info) { return info.param._name; });

// The registry fall-back: the one test that writes the uninstaller's fixed
// key, so that no other can see it change.
TEST_F(UserFolders, TheInstallFolderIsATerminatedTextOfItsSizeFromTheRegistry)
{
  const std::string key = "Software\\Korvane\\Vosk 2";
  struct Case
  {
    const char* name;
    DWORD type;
    std::string data; // as stored, terminator included when wanted
    const char* expected;
  };
  // Gives the raw bytes to store: "C:\Games" is 8 characters, so 18 bytes with its terminator and
  // 16 without.
  auto wide = [](const wchar_t* text, bool terminated) {
    return std::string(reinterpret_cast<const char*>(text), (wcslen(text) + (terminated ? 1 : 0)) * 2);
  };
  // 303 characters in all, more than MAX_PATH (260).
  std::wstring tooLong(300, L'x');
  tooLong.insert(0, L"C:\\");
  // The registry stores the bytes as given, so the reader must end an unterminated text itself.
  // The type counts as well: the Binary case holds a well-formed text and still reads as empty.
  const Case cases[] = {
    {"Text", REG_SZ, wide(L"C:\\Games\\Vosk 2", true), "C:\\Games\\Vosk 2"},
    {"ExpandText", REG_EXPAND_SZ, wide(L"C:\\Games\\Vosk 2", true), "C:\\Games\\Vosk 2"},
    {"Unterminated", REG_SZ, wide(L"C:\\Games\\Vosk 2", false), "C:\\Games\\Vosk 2"},
    {"Empty", REG_SZ, wide(L"", true), ""},
    {"Number", REG_DWORD, std::string("\x43\x3a\x5c\x00", 4), ""},
    {"Binary", REG_BINARY, wide(L"C:\\Games", true), ""},
    {"TooLong", REG_SZ, wide(tooLong.c_str(), true), ""},
    {"NoAnsiForm", REG_SZ, wide(L"C:\\\u6e38\u620f", true), ""},
  };
  for (const Case& c : cases)
  {
    UniqueRegKey handle;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, Widen(key).c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY,
                              nullptr, handle.Put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(handle.Get(), L"MAIN", 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                             DWORD(c.data.size())),
              ERROR_SUCCESS);
    EXPECT_STREQ(ReadInstallFolderFromRegistry(), c.expected) << c.name;
  }
  DeleteKeyTree(HKEY_LOCAL_MACHINE, key);
  EXPECT_STREQ(ReadInstallFolderFromRegistry(), "");

  // The configuration found through it.
  std::string installed = _dir.File("installed");
  MakeFolder(installed);
  MakeFile(installed + "\\game.cfg", "saveFolder=\"" + _name + " Saves\";\n");
  std::string saves = Made(_documents + "\\" + _name + " Saves");
  ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, key, "MAIN", installed));
  // Configure is not used here: it would write game.cfg into the folder the log names, and the
  // registry would not be needed.
  Line("P:E:saveFolder");
  // This folder is never made, so game.cfg can be found only through MAIN.
  Line("P:M:" + _dir.File("moved"));
  Line("P:P:game.cfg");
  GUserFilesInfo.ReadFolderNames();
  // The key can go before the listing, because ReadFolderNames has already taken the names.
  DeleteKeyTree(HKEY_LOCAL_MACHINE, key);
  EXPECT_EQ(std::string(ListUserFolders()), "\n" + saves + "\n");
}
} // namespace
