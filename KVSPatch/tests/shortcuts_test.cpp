// Shortcuts written in the test prefix and read back through the shell's
// own link object.

#include "KVSPatch/shortcuts.hpp"

#include "KVSPatch/tests/shellTestSupport.hpp"

#include "El/ParamFile/tests/paramTextSupport.hpp"
#include "Es/tests/support/tempDir.hpp"
#include "Setup/Common/winHandles.hpp"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace
{
// Writes real link files and loads them again with ReadLink, which fills this struct for
// comparison with the description. Each test has a temporary game folder holding an empty
// bin\game.exe, and a Start menu group name of its own that the fixture removes afterwards. The
// uninstall entries are checked beside the links: "D:" lines for folders, then an "F:" line for
// the link. The last test checks that creating a shortcut leaves the caller's COM state balanced.
struct LinkFields
{
  std::string path;
  std::string arguments;
  std::string workingFolder;
  std::string description;
};

// Loads the link with a thread-local COM scope of its own.
bool ReadLink(const std::string& linkPath, LinkFields* fields)
{
  // S_FALSE, for a thread already initialised, is a success too and needs its own CoUninitialize;
  // a failure must not be undone, hence the test at the end.
  HRESULT init = CoInitialize(nullptr);
  bool read = false;
  {
    // The inner block releases both interfaces before CoUninitialize runs, as COM objects must not
    // outlive it.
    ComPtr<IShellLinkA> link;
    ComPtr<IPersistFile> file;
    // IPersistFile takes a wide path. A path too long for this buffer makes the conversion return
    // 0, and the read fails.
    WCHAR wide[MAX_PATH];
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   link.PutVoid())) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.PutVoid())) &&
        MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wide, MAX_PATH) > 0 &&
        SUCCEEDED(file->Load(wide, STGM_READ)))
    {
      char text[1024];
      WIN32_FIND_DATAA found;
      read = SUCCEEDED(link->GetPath(text, sizeof text, &found, SLGP_RAWPATH));
      fields->path = read ? text : "";
      // Every getter reuses the same buffer. Once one fails, read stays false and the remaining
      // fields are set empty instead of repeating older text.
      read = read && SUCCEEDED(link->GetArguments(text, sizeof text));
      fields->arguments = read ? text : "";
      read = read && SUCCEEDED(link->GetWorkingDirectory(text, sizeof text));
      fields->workingFolder = read ? text : "";
      read = read && SUCCEEDED(link->GetDescription(text, sizeof text));
      fields->description = read ? text : "";
    }
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return read;
}

// The buffer starts empty, so a failed lookup gives an empty text, which the Start menu test
// asserts against.
std::string CommonPrograms()
{
  char folder[MAX_PATH] = "";
  SHGetFolderPathA(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, folder);
  return folder;
}

// The fixture deletes the whole group folder, so its name must not meet a real group or that of
// another run.
std::string Unique()
{
  std::random_device rd;
  return std::to_string(rd()) + std::to_string(rd());
}

class ShortcutsTest : public testing::Test
{
protected:
  ShortcutsTest() : _game(_dir.Path().string()), _group("KvsTest" + Unique())
  {
    CreateDirectoryA((_game + "\\bin").c_str(), nullptr);
    // An empty file will do as the target, since the links are read back but not run.
    HANDLE exe = CreateFileA((_game + "\\bin\\game.exe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (exe != INVALID_HANDLE_VALUE) CloseHandle(exe);
  }
  ~ShortcutsTest() override
  {
    // The overload with an error code does not throw on file system errors, which a destructor
    // must not do. In most tests the group folder was never made.
    std::error_code ec;
    std::filesystem::remove_all(CommonPrograms() + "\\" + _group, ec);
  }

  // Shortcuts read from the text form; the description record holds the class.
  PatchDescription Description(const std::string& shortcuts)
  {
    EXPECT_EQ(ParamText::ParseString(_file, "class Shortcuts {" + shortcuts + "};"), 0);
    PatchDescription description;
    // The entry is looked up inside _file, which is a member so that it outlasts the record
    // returned here.
    description.shortcuts = _file.FindEntry("Shortcuts", *DefaultVisibleTest);
    return description;
  }

  std::vector<std::string> FLines() const
  {
    std::vector<std::string> lines;
    // Searching backwards from position 0 can match only at the start, so this keeps the "F:"
    // lines, in order, and drops the folders.
    for (const std::string& line : EntryTexts(_entries))
      if (line.rfind("F:", 0) == 0) lines.push_back(line);
    return lines;
  }

  // The order of these members matters. _current is destroyed before _dir, so the process leaves
  // the folder before it is removed, and _game is built from _dir.
  TempDir _dir;
  CurrentFolder _current;
  std::string _game;
  std::string _group;
  ParamFile _file;
  UninstallEntryList _entries;
};

TEST_F(ShortcutsTest, WritesALinkInTheGameFolder)
{
  PatchDescription description = Description(R"(
    class Play { source = "Play"; destination = "bin\game.exe"; arguments = "-window -skip intro";
      workingDirectory = "bin"; startMenuGroup = ""; description = ""; };)");
  WriteShortcuts(description, nullptr, (_game + "\\").c_str(), _entries, "");

  std::string link = _game + "\\Play.lnk";
  // For a game folder C:\T\g the list would be D:C:\T, D:C:\T\g, F:C:\T\g\Play.lnk.
  std::vector<std::string> expected = FolderLines(_dir.Path());
  expected.push_back("F:" + link);
  EXPECT_EQ(EntryTexts(_entries), expected);
  LinkFields fields;
  ASSERT_TRUE(ReadLink(link, &fields));
  EXPECT_EQ(fields.path, _game + "\\bin\\game.exe");
  EXPECT_EQ(fields.arguments, "-window -skip intro");
  // The working folder drops the last component of "bin" made absolute.
  EXPECT_EQ(fields.workingFolder, _game);
  // An empty description takes the class's name.
  EXPECT_EQ(fields.description, "Play");
}

TEST_F(ShortcutsTest, WritesALinkInTheStartMenuGroup)
{
  PatchDescription description = Description(R"(
    class Play { source = "Play"; destination = "bin\game.exe"; arguments = "";
      workingDirectory = "bin\"; startMenuGroup = ")" + _group + R"(\Demo"; description = "Play the demo"; };)");
  WriteShortcuts(description, nullptr, _game.c_str(), _entries, "Retail");

  std::string programs = CommonPrograms();
  ASSERT_FALSE(programs.empty());
  std::string link = programs + "\\" + _group + "\\Demo\\Play.lnk";
  // Folders that were there before, such as the programs folder, are listed as well as the two new
  // ones.
  std::vector<std::string> expected = FolderLines(programs + "\\" + _group + "\\Demo");
  expected.push_back("F:" + link);
  EXPECT_EQ(EntryTexts(_entries), expected);
  EXPECT_FALSE(Exists(_game + "\\Play.lnk"));
  LinkFields fields;
  ASSERT_TRUE(ReadLink(link, &fields));
  EXPECT_EQ(fields.path, _game + "\\bin\\game.exe");
  EXPECT_EQ(fields.arguments, "");
  // The description says "bin\" here: dropping what follows the last backslash keeps bin, whereas
  // "bin" in the test above gave the game folder.
  EXPECT_EQ(fields.workingFolder, _game + "\\bin");
  EXPECT_EQ(fields.description, "Play the demo");
}

TEST_F(ShortcutsTest, WritesOnlyTheShortcutsOfTheDistribution)
{
  const std::string shortcuts = R"(
    class Retail { source = "Retail"; destination = "bin\game.exe"; arguments = ""; workingDirectory = "";
      startMenuGroup = ""; description = ""; includeDistributions[] = {"Retail"}; };
    class NotSteam { source = "NotSteam"; destination = "bin\game.exe"; arguments = ""; workingDirectory = "";
      startMenuGroup = ""; description = ""; excludeDistributions[] = {"Steam"}; };
    class Every { source = "Every"; destination = "bin\game.exe"; arguments = ""; workingDirectory = "";
      startMenuGroup = ""; description = ""; };)";
  PatchDescription description = Description(shortcuts);
  // Lower-case "steam" still matches the exclude list, and Retail is not on offer for it, so Every
  // alone remains.
  WriteShortcuts(description, nullptr, _game.c_str(), _entries, "steam");
  EXPECT_EQ(FLines(), std::vector<std::string>({"F:" + _game + "\\Every.lnk"}));
  EXPECT_FALSE(Exists(_game + "\\Retail.lnk"));
  EXPECT_FALSE(Exists(_game + "\\NotSteam.lnk"));

  // Both calls share the list, so it is emptied to see the second call's lines alone. Every.lnk is
  // recorded again although it already exists.
  _entries.Clear();
  WriteShortcuts(description, nullptr, _game.c_str(), _entries, "Retail");
  EXPECT_EQ(FLines(), std::vector<std::string>({"F:" + _game + "\\Retail.lnk", "F:" + _game + "\\NotSteam.lnk",
                                                "F:" + _game + "\\Every.lnk"}));
  EXPECT_TRUE(Exists(_game + "\\NotSteam.lnk"));
}

TEST_F(ShortcutsTest, RecordsALinkThatCouldNotBeWritten)
{
  Shortcut shortcut;
  // The folder of the link is a file, so the link cannot be saved there.
  std::string blocker = _game + "\\blocker";
  HANDLE file = CreateFileA(blocker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  // CreateShortcut is called directly, so the paths are given in full.
  shortcut.source = (blocker + "\\Play").c_str();
  shortcut.destination = (_game + "\\bin\\game.exe").c_str();
  shortcut.description = "Play";
  CreateShortcut(nullptr, shortcut, _entries);
  // The size is checked before the last entry is read. That entry is expected although the save
  // fails, so a recorded link need not exist.
  ASSERT_GT(_entries.Size(), 0);
  EXPECT_STREQ(_entries[_entries.Size() - 1].text, ("F:" + blocker + "\\Play.lnk").c_str());
  EXPECT_FALSE(Exists(blocker + "\\Play.lnk"));
}

TEST_F(ShortcutsTest, ALinkPathBeyondTheLimitIsNotSaved)
{
  CoInitialize(nullptr);
  // The name has 250 + 4 = 254 characters, within the usual 255 for one name; the folder in front
  // takes the whole path past MAX_PATH.
  std::string link = _game + "\\" + std::string(250, 'a') + ".lnk";
  EXPECT_FALSE(CreateShellLink(link.c_str(), "d", _game.c_str(), "", (_game + "\\bin\\game.exe").c_str()));
  // Counting the entries also catches a link saved under a shortened name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(_dir.Path()), std::filesystem::directory_iterator()),
            1); // only bin
  CoUninitialize();
}

Shortcut InGame(const std::string& game, const char* name)
{
  Shortcut shortcut;
  shortcut.source = (game + "\\" + name).c_str();
  shortcut.destination = (game + "\\bin\\game.exe").c_str();
  shortcut.description = name;
  return shortcut;
}

// COM stays as the caller had it: an apartment that was already there
// (S_FALSE) keeps its count, and one of another model is not torn down.
TEST_F(ShortcutsTest, UndoesOnlyTheComInitialisationThatSucceeded)
{
  // Must be S_OK: with an apartment already on the thread, the check after CoUninitialize would
  // prove nothing.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  CreateShortcut(nullptr, InGame(_game, "Apartment"), _entries);
  CoUninitialize();
  // Balanced: the thread's apartment is gone again.
  HRESULT again = CoInitialize(nullptr);
  // S_FALSE here would mean that CreateShortcut left a count behind.
  EXPECT_EQ(again, S_OK);
  if (SUCCEEDED(again)) CoUninitialize();
  EXPECT_TRUE(Exists(_game + "\\Apartment.lnk"));

  // Starts as a failure, so a thread that returns early fails the last check.
  HRESULT stillThere = E_FAIL;
  // A thread keeps its COM model while initialised, so the other model is tried on a new thread.
  std::thread multithreaded([&] {
    if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) return;
    CreateShortcut(nullptr, InGame(_game, "Multithreaded"), _entries);
    // S_FALSE shows the apartment survived CreateShortcut. This call adds a second count, hence
    // the two CoUninitialize calls.
    stillThere = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(stillThere)) CoUninitialize();
    CoUninitialize();
  });
  multithreaded.join();
  EXPECT_EQ(stillThere, S_FALSE);
}
} // namespace
