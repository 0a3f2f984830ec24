// The replay of a log on the system: what the log's entries made goes, what
// still holds something stays, a hostile log removes nothing and loads
// nothing, and the tally tells which lines could not be carried out.

#include "Setup/UnInstall/logReplay.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "Setup/Common/tests/accessListSupport.hpp"
#include "Setup/UnInstall/gameDirs.hpp"
#include "Setup/UnInstall/tests/uninstallTestSupport.hpp"
#include "Es/tests/support/winTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <shlobj.h>

namespace
{
const char guidText[] = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";

// A shortcut as the patcher writes one.
void MakeShortcut(const std::string& path, const std::string& target)
{
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    ComPtr<IShellLinkW> link;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           link.PutVoid())));
    link->SetPath(Widen(target, CP_ACP).c_str());
    ComPtr<IPersistFile> file;
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.PutVoid())));
    ASSERT_TRUE(SUCCEEDED(file->Save(Widen(path, CP_ACP).c_str(), TRUE)));
  }
  CoUninitialize();
}

class Replay : public testing::Test
{
protected:
  Replay()
  {
    GUserFilesInfo.Clear();
    _root = _dir.Path().string();
    _key = "Software\\" + UniqueName("KvUninstallTest");
    _class = "." + UniqueName("kvtest");
    _record = _root + "\\record.txt";
    SetEnvironmentVariableA("KV_PROVIDER_RECORD", _record.c_str());
  }
  ~Replay() override
  {
    SetEnvironmentVariableA("KV_PROVIDER_RECORD", nullptr);
    DeleteKeyTree(HKEY_CURRENT_USER, _key);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, _key);
    DeleteKeyTree(HKEY_CLASSES_ROOT, _class);
    GUserFilesInfo.Clear();
    ClearReadOnly(_root);
  }

  // The log as the patcher's side writes it: UTF-8, CR LF, the name first.
  std::string WriteLog(const std::vector<std::string>& lines, const std::string& name = "Vosk Test")
  {
    std::string text = name + "\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    std::string path = _root + "\\UnInstall.log";
    MakeFile(path, text);
    return path;
  }

  // The log's folder, the fixture's, is the uninstaller's own.
  ReplayTally ReplayLog(const std::vector<std::string>& lines)
  {
    std::string path = WriteLog(lines);
    UninstallLogContent content;
    EXPECT_EQ(ReadUninstallLogFile(Widen(path).c_str(), &content), LogFileRead::Read);
    return ReplayUninstallLog(content, _root.c_str());
  }

  std::set<std::string> Registry() const
  {
    std::set<std::string> names = RegistrySnapshot(HKEY_CURRENT_USER, _key);
    for (const std::string& name : RegistrySnapshot(HKEY_LOCAL_MACHINE, _key)) names.insert("K" + name);
    for (const std::string& name : RegistrySnapshot(HKEY_CLASSES_ROOT, _class)) names.insert("C" + name);
    return names;
  }

  TempDir _dir;
  std::string _root;
  std::string _key;
  std::string _class;
  std::string _record;
};

TEST_F(Replay, LeavesTheMachineAsItWasBeforeTheEntries)
{
  std::set<std::string> filesBefore = Snapshot(_root);
  std::set<std::string> registryBefore = Registry();
  ASSERT_TRUE(registryBefore.empty());

  // What an installation and a patch made, and the lines they logged, each
  // after the ones it depends on.
  std::string game = _root + "\\game";
  std::string maps = game + "\\data\\maps";
  std::string map = Narrow(Widen(maps + "\\mapa-\xC5\xA1.map"), CP_ACP);
  MakeFolder(game);
  MakeFolder(game + "\\data");
  MakeFolder(maps);
  MakeFile(game + "\\game.exe");
  MakeFile(game + "\\data\\a.pak");
  MakeFile(map);
  MakeShortcut(game + "\\Vosk.lnk", game + "\\game.exe");
  ASSERT_TRUE(Exists(game + "\\Vosk.lnk"));
  DWORD volume = 7;
  ASSERT_TRUE(SetValue(HKEY_CURRENT_USER, _key + "\\Settings", "Volume", REG_DWORD, &volume, sizeof volume));
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, _key + "\\Settings", "Name", "Vosk"));
  ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, _key, "MAIN", game));
  ASSERT_TRUE(SetText(HKEY_CLASSES_ROOT, _class, "", "VoskMission"));
  ASSERT_TRUE(SetText(HKEY_CLASSES_ROOT, _class + "\\shell\\open\\command", "", game + "\\game.exe \"%1\""));

  ReplayTally tally = ReplayLog({
    "D:" + game,
    "D:" + game + "\\data",
    "D:" + maps,
    "F:" + game + "\\game.exe",
    "f:" + game + "\\data\\a.pak",
    "F:" + maps + "\\mapa-\xC5\xA1.map",
    "F:" + game + "\\Vosk.lnk",
    "U:" + _key,
    "U:" + _key + "\\Settings",
    "U:" + _key + "\\Settings:Volume",
    "u:" + _key + "\\Settings:Name",
    "K:" + _key,
    "K:" + _key + ":MAIN",
    "C:" + _class,
    "C:" + _class + "\\shell",
    "C:" + _class + "\\shell\\open",
    "C:" + _class + "\\shell\\open\\command",
    "C:" + _class + ":",
    "C:" + _class + "\\shell\\open\\command:",
    "A:" + _class + ":VoskMission",
    "W:" + game + "\\game.exe",
  });

  std::set<std::string> filesAfter = Snapshot(_root);
  filesAfter.erase("UnInstall.log");
  EXPECT_EQ(filesAfter, filesBefore);
  EXPECT_EQ(Registry(), registryBefore);
  // Every line but the association's counts, and each was carried out.
  EXPECT_EQ(tally.entries, 20);
  EXPECT_FALSE(tally.Partly());
}

TEST_F(Replay, AKeyWithASubkeyStaysUntilTheSubkeyIsGone)
{
  ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, _key + "\\Sub"));
  ReplayLog({"U:" + _key});
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, _key + "\\Sub"));
  // The subkey's line after the key's: replayed first.
  ReplayLog({"U:" + _key, "U:" + _key + "\\Sub"});
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, _key));
}

TEST_F(Replay, AKeyWithValuesButNoSubkeyGoesWithThem)
{
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, _key, "Unlogged", "x"));
  ReplayLog({"U:" + _key});
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, _key));
}

TEST_F(Replay, AValueLineLeavesTheKeyAndItsOtherValues)
{
  ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, _key, "MAIN", "C:\\Games\\Vosk"));
  ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, _key, "Other", "x"));
  ReplayLog({"K:" + _key + ":MAIN", "K:" + _key + ":Missing", "K:" + _key + "\\Missing:MAIN"});
  EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, _key, "MAIN"));
  EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, _key, "Other"));
}

TEST_F(Replay, AFolderThatStillHoldsSomethingStays)
{
  std::string folder = _root + "\\game";
  MakeFolder(folder);
  MakeFile(folder + "\\saved.dat");
  ReplayLog({"D:" + folder});
  EXPECT_TRUE(Exists(folder + "\\saved.dat"));
  ReplayLog({"D:" + folder, "F:" + folder + "\\saved.dat"});
  EXPECT_FALSE(Exists(folder));
}

TEST_F(Replay, AReadOnlyFileStaysAndSoDoesItsFolder)
{
  std::string folder = _root + "\\game";
  MakeFolder(folder);
  MakeFile(folder + "\\readonly.dat");
  ASSERT_TRUE(SetFileAttributesA((folder + "\\readonly.dat").c_str(), FILE_ATTRIBUTE_READONLY));
  ReplayLog({"D:" + folder, "F:" + folder + "\\readonly.dat", "F:" + folder + "\\missing.dat"});
  EXPECT_TRUE(Exists(folder + "\\readonly.dat"));
}

TEST_F(Replay, RemovesTheFolderThatIsTheCurrentOne)
{
  std::string folder = _root + "\\game";
  MakeFolder(folder);
  {
    CurrentFolder inside(folder);
    ReplayLog({"D:" + folder});
  }
  EXPECT_FALSE(Exists(folder));
}

TEST_F(Replay, HandsUserFolderLinesToTheUserFolderInformation)
{
  ReplayLog({"F:" + _root + "\\x", "P:A:Vosk Saves", "D:" + _root + "\\y", "p:E:saveFolder", "P:a:Vosk Data"});
  // The first line of the log wins: replayed last.
  EXPECT_STREQ(GUserFilesInfo.AppDataFolderName(), "Vosk Saves");
  ASSERT_EQ(GUserFilesInfo.EntryNames().Size(), 1);
  EXPECT_STREQ(GUserFilesInfo.EntryNames()[0], "saveFolder");
}

struct ProviderCase
{
  const char* _name;
  const char* _library;
  const char* _record;
};

void PrintTo(const ProviderCase& c, std::ostream* os)
{
  *os << c._name;
}

const ProviderCase providerCases[] = {
  {"BothExports", "GameExplorerProvider.dll",
   "attach\nRemoveFromGameExplorer {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9} com\n"
   "RemoveTasks {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9} com\n"},
  {"OnlyRemoveTasks", "GameExplorerTasksOnly.dll", "attach\nRemoveTasks {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9} com\n"},
};

class GameExplorerReplay : public Replay, public testing::WithParamInterface<ProviderCase>
{
};

TEST_P(GameExplorerReplay, CallsTheExportsItHasWithComInitialised)
{
  // Beside the log, as the installation puts it.
  std::string library = _root + "\\bin\\" + GetParam()._library;
  MakeFolder(_root + "\\bin");
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\" + GetParam()._library).c_str(), library.c_str(), FALSE));
  ReplayTally tally = ReplayLog({std::string("G:") + guidText + ":" + library});
  EXPECT_EQ(ReadWholeFile(_record), GetParam()._record);
  EXPECT_EQ(GetModuleHandleA(library.c_str()), nullptr) << "the library stays loaded";
  EXPECT_FALSE(tally.Partly());
}

INSTANTIATE_TEST_SUITE_P(Providers, GameExplorerReplay, testing::ValuesIn(providerCases),
                         [](const testing::TestParamInfo<ProviderCase>& info) { return info.param._name; });

// A provider in {root}\bin where anyone may change what _changeable names:
// code an ordinary user put there would run with our rights.
struct ChangeableCase
{
  const char* _name;
  const char* _changeable;
};

void PrintTo(const ChangeableCase& c, std::ostream* os)
{
  *os << c._name;
}

const ChangeableCase changeableCases[] = {
  {"TheProvider", "bin\\provider.dll"},
  {"ItsFolder", "bin"},
};

class ChangeableProvider : public Replay, public testing::WithParamInterface<ChangeableCase>
{
};

TEST_P(ChangeableProvider, IsNotLoadedAndTheLineCounts)
{
  std::string library = _root + "\\bin\\provider.dll";
  MakeFolder(_root + "\\bin");
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\GameExplorerProvider.dll").c_str(), library.c_str(), FALSE));
  ASSERT_TRUE(LetEveryoneChange(_root + "\\" + GetParam()._changeable));
  ReplayTally tally = ReplayLog({std::string("G:") + guidText + ":" + library});
  EXPECT_EQ(ReadWholeFile(_record), "") << "the provider was loaded";
  EXPECT_EQ(tally.entries, 1);
  EXPECT_EQ(tally.refused, 1);
}

INSTANTIATE_TEST_SUITE_P(Providers, ChangeableProvider, testing::ValuesIn(changeableCases),
                         [](const testing::TestParamInfo<ChangeableCase>& info) { return info.param._name; });

// --- What became of each line ---------------------------------------------------

// One line on a prepared machine: {root} the fixture's folder (the
// uninstaller's own), {key} a key of the test below HKEY_CURRENT_USER.
struct OutcomeCase
{
  const char* _name;
  const char* _line;
  LineOutcome _outcome;
};

void PrintTo(const OutcomeCase& c, std::ostream* os)
{
  *os << c._name;
}

constexpr auto Done = LineOutcome::Done;
constexpr auto Failed = LineOutcome::Failed;

const OutcomeCase outcomeCases[] = {
  {"FileDeleted", "F:{root}\\game\\a.dat", Done},
  // Gone already: nothing was asked that is not done.
  {"FileGoneAlready", "F:{root}\\game\\gone.dat", Done},
  {"FileInAFolderGoneAlready", "F:{root}\\gone\\a.dat", Done},
  {"ReadOnlyFileStays", "F:{root}\\game\\readonly.dat", Failed},
  {"FileThatIsAFolder", "F:{root}\\game\\sub", Failed},
  {"EmptyFolderRemoved", "D:{root}\\empty", Done},
  {"FolderGoneAlready", "D:{root}\\gone", Done},
  // Still holds what someone else put there: kept by design.
  {"FolderWithAFileStays", "D:{root}\\game", Done},
  {"FolderThatIsAFile", "D:{root}\\game\\a.dat", Failed},
  {"KeyDeleted", "U:{key}\\Empty", Done},
  {"KeyGoneAlready", "U:{key}\\Gone", Done},
  {"KeyWithASubkeyStays", "U:{key}", Done},
  {"ValueDeleted", "U:{key}:Name", Done},
  {"ValueGoneAlready", "U:{key}:Gone", Done},
  {"ValueOfAKeyGoneAlready", "U:{key}\\Gone:Name", Done},
  {"ProviderMissing", "G:{guid}:{root}\\missing.dll", Failed},
  {"ProviderWithoutTheExports", "G:{guid}:{root}\\noexports.dll", Failed},
  {"UserFolderLine", "P:A:Vosk", Done},
  {"UserFolderLineOfAnotherKind", "P:X:Vosk", LineOutcome::NotCounted},
  {"UnsafeUserFolderLine", "P:M:\\\\host\\share", LineOutcome::Refused},
  {"UnsafeLine", "F:..\\a.dat", LineOutcome::Refused},
  {"AssociationSkippedByDesign", "A:.kdr:Vosk", LineOutcome::NotCounted},
  {"UnknownLetter", "Z:{root}\\game\\a.dat", LineOutcome::NotCounted},
  {"NoEntry", "Vosk", LineOutcome::NotCounted},
};

void Replace(std::string& text, const std::string& name, const std::string& value)
{
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
    text.replace(at, name.size(), value);
}

class LineOutcomes : public Replay, public testing::WithParamInterface<OutcomeCase>
{
};

TEST_P(LineOutcomes, TellWhetherWhatTheLineNamesIsGone)
{
  std::string game = _root + "\\game";
  MakeFolder(game);
  MakeFile(game + "\\a.dat");
  MakeFile(game + "\\readonly.dat");
  ASSERT_TRUE(SetFileAttributesA((game + "\\readonly.dat").c_str(), FILE_ATTRIBUTE_READONLY));
  MakeFolder(game + "\\sub");
  MakeFolder(_root + "\\empty");
  // A library that loads but is no provider.
  char system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
  ASSERT_TRUE(CopyFileA((std::string(system) + "\\version.dll").c_str(), (_root + "\\noexports.dll").c_str(), FALSE));
  ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, _key + "\\Empty"));
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, _key, "Name", "Vosk"));

  std::string line = GetParam()._line;
  Replace(line, "{root}", _root);
  Replace(line, "{key}", _key);
  Replace(line, "{guid}", guidText);
  EXPECT_EQ(ProcessLogLine(line.data(), line.size(), _root.c_str(), GUserFilesInfo), GetParam()._outcome);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineOutcomes, testing::ValuesIn(outcomeCases),
                         [](const testing::TestParamInfo<OutcomeCase>& info) { return info.param._name; });

TEST_F(Replay, CountsTheLinesTheReaderLeftOut)
{
  std::string path = _root + "\\UnInstall.log";
  MakeFile(path, "Vosk\r\nF:" + _root + "\\a.dat" + std::string(1100, 'x') + "\r\nF:" + _root + "\\b.dat\r\n");
  UninstallLogContent content;
  ASSERT_EQ(ReadUninstallLogFile(Widen(path).c_str(), &content), LogFileRead::Read);
  ReplayTally tally = ReplayUninstallLog(content, _root.c_str());
  EXPECT_EQ(tally.entries, 2);
  EXPECT_EQ(tally.refused, 1);
}

TEST_F(Replay, CountsTheEntryAZeroBlockHides)
{
  std::string path = _root + "\\UnInstall.log";
  MakeFile(path, std::string("Vosk\r\n\0\0\0\0F:", 12) + _root + "\\a.dat\r\nF:" + _root + "\\b.dat\r\n");
  MakeFile(_root + "\\a.dat", "a");
  UninstallLogContent content;
  ASSERT_EQ(ReadUninstallLogFile(Widen(path).c_str(), &content), LogFileRead::Read);
  ReplayTally tally = ReplayUninstallLog(content, _root.c_str());
  EXPECT_EQ(tally.refused, 1);
  EXPECT_TRUE(Exists(_root + "\\a.dat"));
}

TEST_F(Replay, ReadsTheConfigurationOnceForManyEntryLines)
{
  // The game's configuration names the same folder under many entries.
  std::string game = _root + "\\game";
  MakeFolder(game);
  MakeFile(game + "\\game.cfg", "saveFolder=\"Vosk Saves\";\nprofileFolder=\"vosk saves\";\n");
  std::vector<std::string> lines = {"P:M:" + game, "P:P:game.cfg"};
  for (int i = 0; i < 2000; ++i) lines.push_back(i % 2 ? "P:E:saveFolder" : "P:E:profileFolder");
  lines.push_back("F:" + game + "\\missing.dat");
  static int reads;
  reads = 0;
  UserFilesInfo info{nullptr, [](const char* path, const AutoArray<RString>& entries, AutoArray<RString>* values) {
                       ++reads;
                       return ReadConfigurationValues(path, entries, values);
                     }};
  std::string path = WriteLog(lines);
  UninstallLogContent content;
  ASSERT_EQ(ReadUninstallLogFile(Widen(path).c_str(), &content), LogFileRead::Read);
  ReplayTally tally = ReplayUninstallLog(content, _root.c_str(), info);
  EXPECT_EQ(reads, 1);
  ASSERT_EQ(info.FolderNames().Size(), 1);
  // The last line first: its entry's name is the one kept.
  EXPECT_STREQ(info.FolderNames()[0], "Vosk Saves");
  // Each distinct line once.
  EXPECT_EQ(tally.entries, 5);
  EXPECT_FALSE(tally.Partly());
}

TEST_F(Replay, ActsOnceOnLinesTheLogRepeats)
{
  std::string game = _root + "\\game";
  std::string library = _root + "\\provider.dll";
  MakeFolder(game);
  MakeFile(game + "\\a.dat");
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\GameExplorerProvider.dll").c_str(), library.c_str(), FALSE));
  std::string provider = "G:";
  provider += guidText;
  provider += ":" + library;
  std::vector<std::string> lines;
  for (int i = 0; i < 50; ++i)
  {
    lines.push_back("D:" + game);
    lines.push_back("F:" + game + "\\a.dat");
    lines.push_back(provider);
  }
  ReplayTally tally = ReplayLog(lines);
  std::string called = "attach\nRemoveFromGameExplorer ";
  called += guidText;
  called += " com\nRemoveTasks ";
  called += guidText;
  called += " com\n";
  EXPECT_EQ(ReadWholeFile(_record), called);
  EXPECT_FALSE(Exists(game));
  // One line of each acted on, the others passed over without a count.
  EXPECT_EQ(tally.entries, 3);
  EXPECT_FALSE(tally.Partly());
}

TEST_F(Replay, AMarkInsideTheLogLeavesItsLineAndSaysSo)
{
  std::string path = _root + "\\UnInstall.log";
  MakeFile(_root + "\\a.txt");
  MakeFile(_root + "\\b.txt");
  MakeFile(path, "Vosk\r\nF:" + _root + "\\a.txt\r\n\xEF\xBB\xBF" "F:" + _root + "\\b.txt\r\n");
  UninstallLogContent content;
  ASSERT_EQ(ReadUninstallLogFile(Widen(path).c_str(), &content), LogFileRead::Read);
  ReplayTally tally = ReplayUninstallLog(content, _root.c_str());
  EXPECT_FALSE(Exists(_root + "\\a.txt"));
  EXPECT_TRUE(Exists(_root + "\\b.txt"));
  EXPECT_TRUE(tally.Partly());
}

TEST_F(Replay, TellsALogTooLargeToRead)
{
  // 3 GB, sparse.
  std::string path = WriteLog({"F:" + _root + "\\a.dat"});
  {
    UniqueHandle log(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(log);
    LARGE_INTEGER size;
    size.QuadPart = int64_t(3) << 30;
    ASSERT_TRUE(SetFilePointerEx(log.Get(), size, nullptr, FILE_BEGIN) && SetEndOfFile(log.Get()));
  }
  UninstallLogContent content;
  EXPECT_EQ(ReadUninstallLogFile(Widen(path).c_str(), &content), LogFileRead::TooLarge);
  DeleteFileA(path.c_str());
}

TEST_F(Replay, TellsAMissingLogFromOneThatCannotBeRead)
{
  UninstallLogContent content;
  EXPECT_EQ(ReadUninstallLogFile(Widen(_root + "\\missing.log").c_str(), &content), LogFileRead::Missing);
  EXPECT_EQ(ReadUninstallLogFile(Widen(_root + "\\missing\\UnInstall.log").c_str(), &content), LogFileRead::Missing);
  MakeFolder(_root + "\\folder.log");
  EXPECT_EQ(ReadUninstallLogFile(Widen(_root + "\\folder.log").c_str(), &content), LogFileRead::NotRead);
  std::string path = WriteLog({"F:" + _root + "\\a.dat"});
  UniqueHandle locked(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(locked);
  EXPECT_EQ(ReadUninstallLogFile(Widen(path).c_str(), &content), LogFileRead::NotRead);
}

// --- Links on the way ------------------------------------------------------------

// Lines whose paths pass every rule of names but run through a folder link
// inside the game folder (or are one): {game} the game folder below the
// fixture's, the uninstaller's own; {outside} a folder elsewhere. Under Wine
// a host link to a file shows nothing at all, and deleting it deletes its
// target, so no row has one.
struct LinkCase
{
  const char* _name;
  const char* _line;
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
  *os << c._name;
}

const LinkCase linkCases[] = {
  {"FileThroughAFolderLink", "F:{game}\\outlink\\o.txt"},
  {"FolderThroughAFolderLink", "D:{game}\\outlink\\empty"},
  // Wine's removal of a link to an empty folder removes the folder.
  {"FolderThatIsALink", "D:{game}\\emptylink"},
  {"FileThatIsAFolderLink", "F:{game}\\emptylink"},
  {"LinkAboveTheFile", "F:{root}\\gamelink\\data\\a.pak"},
  {"LibraryThroughALinkInTheOwnFolder", "G:{guid}:{game}\\outlink\\evil.dll"},
  {"LibraryThatIsAFolderLink", "G:{guid}:{game}\\emptylink"},
};

class LinkedReplay : public Replay, public testing::WithParamInterface<LinkCase>
{
protected:
  ~LinkedReplay() override
  {
    for (const std::string& link : _links) RemoveFolderLink(link);
  }

  bool Link(const std::string& link, const std::string& target)
  {
    if (!MakeFolderLink(link, target)) return false;
    _links.push_back(link);
    return true;
  }

  TempDir _elsewhere;
  std::vector<std::string> _links;
};

TEST_P(LinkedReplay, NeitherActsThroughALinkNorOnOne)
{
  std::string game = _root + "\\game";
  std::string outside = _elsewhere.Path().string();
  MakeFolder(game);
  MakeFolder(game + "\\data");
  MakeFile(game + "\\data\\a.pak");
  MakeFile(outside + "\\o.txt");
  MakeFolder(outside + "\\empty");
  MakeFolder(outside + "\\empty2");
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\GameExplorerProvider.dll").c_str(), (outside + "\\evil.dll").c_str(),
                        FALSE));
  if (!Link(game + "\\outlink", outside) || !Link(game + "\\emptylink", outside + "\\empty2") ||
      !Link(_root + "\\gamelink", game))
  {
    GTEST_SKIP() << "no folder link can be made here";
  }

  std::string line = GetParam()._line;
  Replace(line, "{root}", _root);
  Replace(line, "{game}", game);
  Replace(line, "{guid}", guidText);
  std::set<std::string> outsideBefore = Snapshot(outside);
  std::set<std::string> before = Snapshot(_root);
  ReplayTally tally = ReplayLog({line});

  EXPECT_EQ(Snapshot(outside), outsideBefore);
  std::set<std::string> after = Snapshot(_root);
  after.erase("UnInstall.log");
  EXPECT_EQ(after, before);
  EXPECT_EQ(ReadWholeFile(_record), "") << "a library was loaded";
  EXPECT_EQ(tally.refused, 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, LinkedReplay, testing::ValuesIn(linkCases),
                         [](const testing::TestParamInfo<LinkCase>& info) { return info.param._name; });

// The replay keeps the folders of one line held for the next: lines in
// another case than the disk's still find their files, a folder goes once
// its last file has, and a link beside the folders held is still refused.
TEST_F(Replay, FoldersKeptFromLineToLineServeEveryCaseAndRefuseALinkBesideThem)
{
  std::string game = _root + "\\game";
  TempDir elsewhere;
  std::string outside = elsewhere.Path().string();
  MakeFolder(game);
  MakeFolder(game + "\\data");
  MakeFolder(game + "\\data\\a");
  MakeFolder(game + "\\data\\b");
  MakeFile(game + "\\data\\a\\x.dat");
  MakeFile(game + "\\data\\a\\y.dat");
  MakeFile(game + "\\data\\b\\z.dat");
  MakeFile(outside + "\\o.txt");
  std::string link = game + "\\data\\outlink";
  if (!MakeFolderLink(link, outside)) GTEST_SKIP() << "no folder link can be made here";
  ReplayTally tally = ReplayLog({
    "D:" + game,
    "D:" + game + "\\DATA",
    "D:" + game + "\\DATA\\A",
    "F:" + game + "\\DATA\\A\\X.DAT",
    "F:" + game + "\\DATA\\A\\Y.DAT",
    "F:" + game + "\\DATA\\OUTLINK\\O.TXT",
    "F:" + game + "\\DATA\\B\\MISSING.DAT",
    "D:" + game + "\\DATA\\B",
    "F:" + game + "\\DATA\\B\\Z.DAT",
  });
  std::set<std::string> left = Snapshot(game);
  RemoveFolderLink(link);
  EXPECT_TRUE(Exists(outside + "\\o.txt"));
  EXPECT_EQ(left, (std::set<std::string>{"data\\", "data\\outlink\\"}));
  EXPECT_EQ(tally.refused, 1);
  EXPECT_EQ(tally.failed, 0);
}

// --- Hostile logs ----------------------------------------------------------------

// Names in a hostile line: {root} the fixture's folder, which is the
// uninstaller's own, {cwd} the current folder during the replay, {guid} a good
// GUID, {provider} the recording library's absolute path (outside the own
// folder), {long} a file whose path is 253 units long, {system} an empty
// folder in the system folder, where a relative path leads during the
// replay, {mapped} a drive whose root is an empty folder, {rootValue} a value
// at the root of HKEY_CURRENT_USER. During the replay, the current folder of
// drive Z: (its "=Z:" variable) is an empty folder, as another program could
// leave it.
struct HostileCase
{
  const char* _name;
  const char* _line;
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
  *os << c._name;
}

const HostileCase hostileCases[] = {
  {"RelativeFile", "F:victim.txt"},
  {"RelativeFolder", "D:{system}"},
  {"RelativeClimb", "F:..\\outside\\victim.txt"},
  {"CurrentDriveRoot", "F:\\{cwdNoDrive}\\victim.txt"},
  {"DriveRelative", "F:C:victim.txt"},
  {"DotDotInAbsolutePath", "F:{root}\\allowed\\..\\outside\\victim.txt"},
  {"DotDotFolder", "D:{root}\\allowed\\..\\outside\\empty"},
  {"TrailingPoints", "D:{root}\\outside\\empty\\..."},
  {"DeviceForm", "F:\\\\?\\{root}\\outside\\victim.txt"},
  {"DriveRoot", "D:{mapped}:\\"},
  {"BareDrive", "D:Z:"},
  {"LineOverTheUnitLimit", "F:{long}.bak"},
  {"LineOverTheByteLimit", "F:{long}\\{pad}"},
  {"ZeroByteInLine", "F:{root}\\outside\\victim.txt{zero}.bak"},
  {"RegistryRoot", "U::{rootValue}"},
  {"ShortGuid", "G:{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8}:{root}\\provider.dll"},
  {"GuidWithoutFields", "G:{0A1B2C3D-4E5F}:{root}\\provider.dll"},
  {"GuidWithoutBraces", "G:0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9:{root}\\provider.dll"},
  {"RelativeLibrary", "G:{guid}:provider.dll"},
  {"LibraryBelowTheCurrentDrive", "G:{guid}:\\{cwdNoDrive}\\provider.dll"},
  {"ClimbingLibrary", "G:{guid}:{root}\\allowed\\..\\cwd\\provider.dll"},
  {"LibraryOutsideTheOwnFolder", "G:{guid}:{provider}"},
  {"NetworkMainFolder", "P:M:\\\\localhost\\C$"},
  {"ClimbingConfigurationPath", "P:P:..\\..\\game.cfg"},
};

class HostileReplay : public Replay, public testing::WithParamInterface<HostileCase>
{
protected:
  ~HostileReplay() override
  {
    SetEnvironmentVariableA("=Z:", _previousZ.empty() ? nullptr : _previousZ.c_str());
    UnmapDrive(_mapped);
    RemoveDirectoryA(_system.c_str());
    UniqueRegKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, nullptr, 0, KEY_SET_VALUE, key.Put()) == ERROR_SUCCESS)
      RegDeleteValueA(key.Get(), _rootValue.c_str());
  }

  std::string _system;
  std::string _rootValue;
  std::string _previousZ;
  char _mapped = 0;
};

TEST_P(HostileReplay, RemovesNothingOutsideTheLogsOwnEntriesAndLoadsNothing)
{
  // Victims everywhere a hostile line could reach.
  std::string cwd = _root + "\\cwd";
  MakeFolder(cwd);
  MakeFile(cwd + "\\victim.txt");
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\GameExplorerProvider.dll").c_str(), (cwd + "\\provider.dll").c_str(),
                        FALSE));
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\GameExplorerProvider.dll").c_str(), (_root + "\\provider.dll").c_str(),
                        FALSE));
  MakeFolder(_root + "\\allowed");
  MakeFolder(_root + "\\outside");
  MakeFolder(_root + "\\outside\\empty");
  MakeFile(_root + "\\outside\\victim.txt");
  std::string longFolder = _root + "\\long";
  MakeFolder(longFolder);
  std::string longPath = longFolder + "\\" + std::string(253 - longFolder.size() - 5, 'v') + ".txt";
  ASSERT_EQ(longPath.size(), 253u);
  MakeFile(longPath);
  char system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
  std::string systemName = UniqueName("kvvictim");
  _system = std::string(system) + "\\" + systemName;
  ASSERT_TRUE(CreateDirectoryA(_system.c_str(), nullptr));
  // The root of a drive of its own, and the current folder of drive Z:.
  MakeFolder(_root + "\\mapped");
  _mapped = MapFreeDrive(_root + "\\mapped");
  ASSERT_NE(_mapped, 0) << "no drive could be made";
  MakeFolder(_root + "\\bare");
  char previousZ[MAX_PATH] = {};
  DWORD length = GetEnvironmentVariableA("=Z:", previousZ, MAX_PATH);
  _previousZ = length > 0 && length < MAX_PATH ? previousZ : "";
  ASSERT_TRUE(SetEnvironmentVariableA("=Z:", HostToWindows(HostPath(_root + "\\bare")).c_str()));
  _rootValue = UniqueName("KvVictim");
  {
    UniqueRegKey key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, nullptr, 0, KEY_SET_VALUE, key.Put()), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key.Get(), _rootValue.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2),
              ERROR_SUCCESS);
  }

  std::string line = GetParam()._line;
  Replace(line, "{root}", _root);
  Replace(line, "{cwdNoDrive}", cwd.substr(3));
  Replace(line, "{guid}", guidText);
  Replace(line, "{provider}", ProgramFolder() + "\\GameExplorerProvider.dll");
  Replace(line, "{long}", longPath);
  Replace(line, "{pad}", std::string(1100, 'p'));
  Replace(line, "{system}", systemName);
  Replace(line, "{mapped}", std::string(1, _mapped));
  Replace(line, "{rootValue}", _rootValue);
  Replace(line, "{zero}", std::string(1, '\0'));

  std::set<std::string> before = Snapshot(_root);
  ReplayTally tally;
  {
    CurrentFolder inside(cwd);
    tally = ReplayLog({line});
  }

  std::set<std::string> after = Snapshot(_root);
  after.erase("UnInstall.log");
  EXPECT_EQ(after, before);
  EXPECT_TRUE(Exists(_system));
  UniqueRegKey key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, nullptr, 0, KEY_QUERY_VALUE, key.Put()), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(key.Get(), _rootValue.c_str(), nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(ReadWholeFile(_record), "") << "a library was loaded";
  // The end message hears of it.
  EXPECT_EQ(tally.entries, 1);
  EXPECT_EQ(tally.refused, 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, HostileReplay, testing::ValuesIn(hostileCases),
                         [](const testing::TestParamInfo<HostileCase>& info) { return info.param._name; });
} // namespace
