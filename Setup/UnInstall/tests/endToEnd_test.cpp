// The program end to end: a copy of UnInstall.exe and its string table in a
// game folder of the test's own, driven by the dialog driver. The second
// phase's copy is started by the program, not by the driver, so the test
// answers its message box itself.

#include "Setup/UnInstall/uninstallMessages.hpp"

#include "El/Stringtable/stringtable.hpp"
#include "Es/tests/support/tempDir.hpp"
#include "Setup/UnInstall/tests/uninstallTestSupport.hpp"
#include "Es/tests/support/winTestSupport.hpp"
#include "tools/dialogDriver/dialogDriver.hpp"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// The language the program is expected to speak: KV_EXPECT_LANGUAGE, else
// English.
std::string ExpectedLanguage()
{
  const char* language = getenv("KV_EXPECT_LANGUAGE");
  return language && *language ? language : "English";
}

// The table's text as the program composes it (UTF-8, as the driver reports).
std::string Message(const char* key, const std::string& appName, const char* argument = nullptr,
                    const std::string& language = ExpectedLanguage())
{
  GLanguage = language.c_str();
  LoadStringtable("global", (ProgramFolder() + "\\UnInstall.csv").c_str(), 0, true);
  RString text = argument ? ComposeFormattedMessage(LocalizeString(key), appName.c_str(), argument)
                          : ComposeMessage(LocalizeString(key), appName.c_str());
  ClearStringtables();
  GLanguage = RString();
  return text.CStr();
}

const char* BoxText(const DriverDialog& dialog)
{
  const DriverControl* text = dialog.Find(0xFFFF);
  return text ? text->_text.c_str() : "";
}

// A message box of a process whose program lies in folder, answered with
// button; its caption and text. The process is waited for.
struct OtherBox
{
  bool found = false;
  std::string caption;
  std::string text;
  DWORD exitCode = 0xDEAD;
};

struct BoxSearch
{
  std::wstring folder;
  HWND box = nullptr;
  DWORD processId = 0;
};

BOOL CALLBACK FindBox(HWND window, LPARAM parameter)
{
  auto* search = reinterpret_cast<BoxSearch*>(parameter);
  wchar_t className[64];
  if (!IsWindowVisible(window) || !GetClassNameW(window, className, 64) || wcscmp(className, L"#32770") != 0)
    return TRUE;
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (!process) return TRUE;
  wchar_t image[MAX_PATH];
  DWORD size = MAX_PATH;
  bool ours = QueryFullProcessImageNameW(process, 0, image, &size) &&
              _wcsnicmp(image, search->folder.c_str(), search->folder.size()) == 0;
  CloseHandle(process);
  if (!ours) return TRUE;
  search->box = window;
  search->processId = id;
  return FALSE;
}

OtherBox AnswerBoxOfProgramIn(const std::string& folder, int button)
{
  OtherBox result;
  BoxSearch search;
  search.folder = Widen(folder, CP_ACP);
  for (int i = 0; i < 600 && !search.box; ++i)
  {
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    if (!search.box) Sleep(100);
  }
  if (!search.box) return result;
  result.found = true;
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, search.processId);
  wchar_t text[4096] = {};
  GetWindowTextW(search.box, text, 4096);
  result.caption = Narrow(text);
  text[0] = 0;
  GetWindowTextW(GetDlgItem(search.box, 0xFFFF), text, 4096);
  result.text = Narrow(text);
  PostMessageW(search.box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), LPARAM(GetDlgItem(search.box, button)));
  if (process)
  {
    if (WaitForSingleObject(process, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process, &result.exitCode);
    CloseHandle(process);
  }
  return result;
}

class UninstallRun : public testing::Test
{
protected:
  UninstallRun()
  {
    _game = _dir.File("game");
    MakeFolder(_game);
    _program = _game + "\\UnInstall.exe";
    _log = _game + "\\UnInstall.log";
    EXPECT_TRUE(CopyFileA((ProgramFolder() + "\\UnInstall.exe").c_str(), _program.c_str(), FALSE));
    EXPECT_TRUE(CopyFileA((ProgramFolder() + "\\UnInstall.csv").c_str(), (_game + "\\UnInstall.csv").c_str(), FALSE));
    // A temporary folder of the run's own, with blanks in its path.
    _temp = _dir.File("temp with blanks");
    MakeFolder(_temp);
    char previous[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableA("TMP", previous, MAX_PATH);
    _previousTemp = length > 0 && length < MAX_PATH ? previous : "";
    SetEnvironmentVariableA("TMP", (_temp + "\\").c_str());
    _name = UniqueName("KvVosk ");
  }
  ~UninstallRun() override
  {
    SetEnvironmentVariableA("TMP", _previousTemp.empty() ? nullptr : _previousTemp.c_str());
    ClearReadOnly(_dir.Path().string());
    if (!_local.empty())
    {
      std::error_code ec;
      std::filesystem::remove_all(_local, ec);
    }
  }

  void WriteLog(const std::string& name, const std::vector<std::string>& lines)
  {
    std::string text = name + "\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    MakeFile(_log, text);
  }

  // The game's files and the log that names them.
  void InstallGame(const std::string& name, const std::vector<std::string>& more = {})
  {
    MakeFolder(_game + "\\data");
    MakeFile(_game + "\\data\\a.pak");
    std::vector<std::string> lines = {"D:" + _game + "\\data", "F:" + _game + "\\data\\a.pak"};
    lines.insert(lines.end(), more.begin(), more.end());
    WriteLog(name, lines);
  }

  // A folder below Local Application Data that the log names.
  std::string LocalFolder()
  {
    char path[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path);
    _local = std::string(path) + "\\" + _name;
    MakeFolder(_local);
    MakeFile(_local + "\\settings.cfg");
    return _local;
  }

  bool Drive(DialogDriver& driver, const std::string& arguments, const std::string& script)
  {
    EXPECT_TRUE(driver.LoadScript(script)) << driver.Failure();
    std::string commandLine = _program + (arguments.empty() ? "" : " " + arguments);
    bool started = driver.Start(commandLine, _game);
    EXPECT_TRUE(started) << driver.Failure();
    return started && driver.Run();
  }

  TempDir _dir;
  std::string _game;
  std::string _program;
  std::string _log;
  std::string _temp;
  std::string _previousTemp;
  std::string _name;
  std::string _local;
};

TEST_F(UninstallRun, FirstPhaseWithoutTheLogTellsSoAndEnds)
{
  DialogDriver driver;
  EXPECT_TRUE(Drive(driver, "", "timeout 60000\nany press IDOK\n")) << driver.Failure() << driver.Transcript();
  EXPECT_EQ(driver.ExitCode(), 0u);
  ASSERT_EQ(driver.Dialogs().size(), 1u) << driver.Transcript();
  EXPECT_EQ(driver.Dialogs()[0]._caption, Message(MessageAppName, DefaultAppName));
  EXPECT_EQ(BoxText(driver.Dialogs()[0]), Message(MessageLogNotFound, DefaultAppName, Narrow(Widen(_log, CP_ACP)).c_str()));
  EXPECT_TRUE(Snapshot(_temp).empty());
}

TEST_F(UninstallRun, FirstPhaseAnsweredNoChangesNothing)
{
  InstallGame("Vosk");
  DialogDriver driver;
  EXPECT_TRUE(Drive(driver, "", "timeout 60000\nany press IDNO\n")) << driver.Failure() << driver.Transcript();
  EXPECT_EQ(driver.ExitCode(), 0u);
  ASSERT_EQ(driver.Dialogs().size(), 1u) << driver.Transcript();
  EXPECT_EQ(driver.Dialogs()[0]._caption, Message(MessageAppName, "Vosk"));
  EXPECT_EQ(BoxText(driver.Dialogs()[0]), Message(MessageQuestion, "Vosk"));
  EXPECT_TRUE(Snapshot(_temp).empty());
  EXPECT_TRUE(Exists(_game + "\\data\\a.pak"));
}

TEST_F(UninstallRun, FirstPhaseAnsweredYesStartsTheCopyThatReplaysTheLog)
{
  InstallGame("Vosk", {"D:" + _game});
  DialogDriver driver;
  EXPECT_TRUE(Drive(driver, "", "timeout 60000\nany press IDYES\n")) << driver.Failure() << driver.Transcript();
  EXPECT_EQ(driver.ExitCode(), 0u);

  // The copy ends with its own message: nothing is left to offer.
  OtherBox end = AnswerBoxOfProgramIn(_temp, IDOK);
  ASSERT_TRUE(end.found) << "no message box of the temporary copy";
  EXPECT_EQ(end.caption, Message(MessageAppName, "Vosk"));
  EXPECT_EQ(end.text, Message(MessageEndOk, "Vosk"));
  EXPECT_EQ(end.exitCode, 0u);
  EXPECT_FALSE(Exists(_game + "\\data"));
  // The copy and its table stay in the temporary folder, under one name.
  std::set<std::string> copies = Snapshot(_temp);
  ASSERT_EQ(copies.size(), 2u);
  std::string program = *copies.rbegin();
  EXPECT_EQ(program.substr(0, 3), "STP");
  EXPECT_EQ(program.substr(program.size() - 4), ".tmp");
  EXPECT_EQ(*copies.begin(), program.substr(0, program.size() - 3) + "csv");
}

struct EndCase
{
  const char* _name;
  int _button;
  bool _deleted;
};

void PrintTo(const EndCase& c, std::ostream* os)
{
  *os << c._name;
}

class UninstallEnd : public UninstallRun, public testing::WithParamInterface<EndCase>
{
};

TEST_P(UninstallEnd, OffersTheUserFoldersLeft)
{
  std::string local = LocalFolder();
  InstallGame("Vosk", {"P:A:" + _name});
  DialogDriver driver;
  std::string script = std::string("timeout 60000\nany press ") + (GetParam()._button == IDYES ? "IDYES" : "IDNO") + "\n";
  EXPECT_TRUE(Drive(driver, "#@#" + _log, script)) << driver.Failure() << driver.Transcript();
  EXPECT_EQ(driver.ExitCode(), 0u);
  ASSERT_EQ(driver.Dialogs().size(), 1u) << driver.Transcript();
  EXPECT_EQ(driver.Dialogs()[0]._caption, Message(MessageAppName, "Vosk"));
  std::string list = "\n" + Narrow(Widen(local, CP_ACP)) + "\n";
  EXPECT_EQ(BoxText(driver.Dialogs()[0]), Message(MessageEnd, "Vosk", list.c_str()));
  EXPECT_FALSE(Exists(_game + "\\data"));
  EXPECT_EQ(Exists(local), !GetParam()._deleted);
}

const EndCase endCases[] = {{"YesDeletesThem", IDYES, true}, {"NoKeepsThem", IDNO, false}};

INSTANTIATE_TEST_SUITE_P(Answers, UninstallEnd, testing::ValuesIn(endCases),
                         [](const testing::TestParamInfo<EndCase>& info) { return info.param._name; });

TEST_F(UninstallRun, TheApplicationNameIsNeverAFormat)
{
  const std::string name = "Vosk %s %d %n %0 %% Game";
  InstallGame(name);
  DialogDriver driver;
  EXPECT_TRUE(Drive(driver, "#@#" + _log, "timeout 60000\nany press IDOK\n")) << driver.Failure() << driver.Transcript();
  ASSERT_EQ(driver.Dialogs().size(), 1u) << driver.Transcript();
  EXPECT_EQ(driver.Dialogs()[0]._caption, Message(MessageAppName, name));
  EXPECT_NE(driver.Dialogs()[0]._caption.find(name), std::string::npos);
  EXPECT_EQ(BoxText(driver.Dialogs()[0]), Message(MessageEndOk, name));
  EXPECT_EQ(driver.ExitCode(), 0u);
}

// --- Hostile and broken logs, end to end -----------------------------------------

// What a row of the table below works on: the game folder with the program
// and its log, a watched folder and a watched key outside the game that no
// row may change, and what a row's own setup made.
struct HostileWorld
{
  std::string _game;
  std::string _log;
  std::string _watched;    // a folder outside the game, with files and a subfolder
  std::string _scratch;    // a folder outside the game for a row's own things
  std::string _watchedKey; // below HKEY_CURRENT_USER, with values and a subkey
  std::string _gameKey;    // below HKEY_CURRENT_USER: the game's own, which the log names
  std::string _record;     // where the provider records its loading and calls
  std::string _documents;  // My Documents
  std::string _name;       // a name of the run's own
  std::vector<std::string> _made; // what a row made outside the game, removed after it
  std::string _logBytes;   // a row's log as it is written, when not made of lines
  HANDLE _held = INVALID_HANDLE_VALUE; // a row's log held open without sharing
};

// One run of the program. Lines of the log, after the application name
// "Vosk": {game} the game folder, {watched} the watched folder, {gameKey}, {guid}
// a good GUID, {name} the run's own name. The expected box is the text of
// _message composed for "Vosk" (the log's path as its argument for
// UNINSTALL_FAIL_ texts, the folder list for UNINSTALL_END and
// UNINSTALL_END_PARTLY); it is answered with _button.
struct HostileLogRow
{
  const char* _name;
  std::vector<std::string> _lines;
  const char* _message;
  int _button = IDOK;
  bool _firstPhase = false;
  void (*_setup)(HostileWorld&) = nullptr;
  // The list of UNINSTALL_END and UNINSTALL_END_PARTLY; what else must hold.
  std::string (*_folders)(const HostileWorld&) = nullptr;
  void (*_check)(const HostileWorld&) = nullptr;
};

const char guid[] = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";

void Substitute(std::string& text, const std::string& name, const std::string& value)
{
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
    text.replace(at, name.size(), value);
}

std::string Filled(std::string line, const HostileWorld& world)
{
  Substitute(line, "{game}", world._game);
  Substitute(line, "{watched}", world._watched);
  Substitute(line, "{gameKey}", world._gameKey);
  Substitute(line, "{guid}", guid);
  Substitute(line, "{name}", world._name);
  return line;
}

std::string Utf16(const std::string& text)
{
  std::wstring wide = Widen(text);
  return "\xFF\xFE" + std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
}

// A folder below My Documents that a configuration names, with a save in it.
std::string SavesFolder(HostileWorld& world)
{
  std::string saves = world._documents + "\\" + world._name + " Saves";
  world._made.push_back(saves);
  MakeFolder(saves);
  MakeFile(saves + "\\save1.sav");
  return saves;
}

const HostileLogRow hostileLogRows[] = {
  // The program's own end for a log that names only what it made.
  {"AnInstallationGoes", {"D:{game}\\data", "F:{game}\\data\\a.pak", "U:{gameKey}"}, MessageEndOk, IDOK, false,
   nullptr, nullptr,
   [](const HostileWorld& w) {
     EXPECT_FALSE(Exists(w._game + "\\data"));
     EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, w._gameKey));
   }},
  // A library outside the game folder is not loaded; the end says that not
  // everything went.
  {"LibraryOutsideTheGameFolder", {"F:{game}\\data\\a.pak", "G:{guid}:{watched}\\provider.dll"}, MessageEndPartlyOk,
   IDOK, false, nullptr, nullptr,
   [](const HostileWorld& w) {
     EXPECT_EQ(ReadWholeFile(w._record), "") << "a library outside the game folder was loaded";
     EXPECT_FALSE(Exists(w._game + "\\data\\a.pak"));
   }},
  {"LibraryInTheGameFolder", {"G:{guid}:{game}\\provider.dll"}, MessageEndOk, IDOK, false,
   [](HostileWorld& w) {
     ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\GameExplorerProvider.dll").c_str(),
                           (w._game + "\\provider.dll").c_str(), FALSE));
   },
   nullptr,
   [](const HostileWorld& w) {
     EXPECT_NE(ReadWholeFile(w._record).find("RemoveFromGameExplorer"), std::string::npos);
   }},
  // Many entry lines that name one folder: it is offered once, and goes.
  {"ManyEntryLinesOfOneFolder", {"P:M:{game}", "P:P:game.cfg"}, MessageEnd, IDYES, false,
   [](HostileWorld& w) {
     SavesFolder(w);
     MakeFile(w._game + "\\game.cfg",
              "saveFolder=\"" + w._name + " Saves\";\nprofileFolder=\"" + w._name + " SAVES\";\n");
     std::string lines = "Vosk\r\nP:M:" + w._game + "\r\nP:P:game.cfg\r\n";
     for (int i = 0; i < 2000; ++i) lines += i % 2 ? "P:E:saveFolder\r\n" : "P:E:profileFolder\r\n";
     w._logBytes = lines;
   },
   [](const HostileWorld& w) { return "\n" + Narrow(Widen(w._documents + "\\" + w._name + " Saves", CP_ACP)) + "\n"; },
   [](const HostileWorld& w) { EXPECT_FALSE(Exists(w._documents + "\\" + w._name + " Saves")); }},
  // A main folder on another machine is never opened: its configuration
  // would name folders below My Documents. Wine finds \\host\share in the
  // prefix's dosdevices\unc.
  {"NetworkMainFolder", {"P:M:\\\\kvhost{name}\\share", "P:P:game.cfg", "P:E:saveFolder"}, MessageEndPartlyOk,
   IDOK, false,
   [](HostileWorld& w) {
     SavesFolder(w);
     std::string share = w._scratch + "\\share";
     MakeFolder(share);
     MakeFile(share + "\\game.cfg", "saveFolder=\"" + w._name + " Saves\";\n");
     std::string unc = HostDeviceFolder() + "/unc/kvhost" + w._name;
     ASSERT_TRUE(RunHost("Z:\\bin\\mkdir -p \"" + unc + "\""));
     ASSERT_TRUE(WaitForPath(HostToWindows(unc), true));
     ASSERT_TRUE(MapDevice("unc/kvhost" + w._name + "/share", share));
     ASSERT_TRUE(Exists("\\\\kvhost" + w._name + "\\share\\game.cfg")) << "no share to test with";
   },
   nullptr,
   [](const HostileWorld& w) {
     EXPECT_TRUE(Exists(w._documents + "\\" + w._name + " Saves\\save1.sav"));
     UnmapDevice("unc/kvhost" + w._name + "/share");
     RunHost("Z:\\bin\\rmdir \"" + HostDeviceFolder() + "/unc/kvhost" + w._name + "\"");
   }},
  // Logs that name nothing the program can act on: never "removed".
  {"Utf16Log", {}, MessageLogUnreadable, IDOK, false,
   [](HostileWorld& w) { w._logBytes = Utf16("Vosk\r\nF:" + w._game + "\\data\\a.pak\r\n"); }, nullptr,
   [](const HostileWorld& w) { EXPECT_TRUE(Exists(w._game + "\\data\\a.pak")); }},
  {"CarriageReturnsOnly", {}, MessageLogUnreadable, IDOK, false,
   [](HostileWorld& w) {
     w._logBytes = "Vosk\rF:" + w._game + "\\data\\a.pak\rD:" + w._game + "\\data\r";
   },
   nullptr, [](const HostileWorld& w) { EXPECT_TRUE(Exists(w._game + "\\data\\a.pak")); }},
  {"EndOfFileByteAfterTheName", {}, MessageLogUnreadable, IDOK, false,
   [](HostileWorld& w) { w._logBytes = "Vosk\r\n\x1A" "F:" + w._game + "\\data\\a.pak\r\n"; }, nullptr,
   [](const HostileWorld& w) { EXPECT_TRUE(Exists(w._game + "\\data\\a.pak")); }},
  {"OnlyTheName", {}, MessageLogUnreadable},
  // Lines that could not be carried out, and one refused as unsafe.
  {"EveryLineFails", {"F:{game}\\data\\a.pak", "D:{game}\\data\\a.pak"}, MessageEndPartlyOk, IDOK, false,
   [](HostileWorld& w) {
     ASSERT_TRUE(SetFileAttributesA((w._game + "\\data\\a.pak").c_str(), FILE_ATTRIBUTE_READONLY));
   },
   nullptr, [](const HostileWorld& w) { EXPECT_TRUE(Exists(w._game + "\\data\\a.pak")); }},
  {"AnUnsafeLineAmongGoodOnes", {"D:{game}\\data", "F:{game}\\data\\a.pak", "F:{game}\\..\\watched\\keep.txt"},
   MessageEndPartlyOk, IDOK, false, nullptr, nullptr,
   [](const HostileWorld& w) { EXPECT_FALSE(Exists(w._game + "\\data")); }},
  // Logs that cannot serve, in each phase: a box says so.
  {"MissingLogSecondPhase", {}, MessageLogNotFound, IDOK, false,
   [](HostileWorld& w) { DeleteFileA(w._log.c_str()); }},
  {"LogIsAFolderSecondPhase", {}, MessageLogNotRead, IDOK, false,
   [](HostileWorld& w) {
     DeleteFileA(w._log.c_str());
     MakeFolder(w._log);
   }},
  {"LogIsAFolderFirstPhase", {}, MessageLogNotRead, IDOK, true,
   [](HostileWorld& w) {
     DeleteFileA(w._log.c_str());
     MakeFolder(w._log);
   }},
  {"LockedLogSecondPhase", {"F:{game}\\data\\a.pak"}, MessageLogNotRead, IDOK, false,
   [](HostileWorld& w) {
     w._held = CreateFileA(w._log.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
     ASSERT_NE(w._held, INVALID_HANDLE_VALUE);
   },
   nullptr, [](const HostileWorld& w) { EXPECT_TRUE(Exists(w._game + "\\data\\a.pak")); }},
  {"LockedLogFirstPhase", {"F:{game}\\data\\a.pak"}, MessageLogNotRead, IDOK, true,
   [](HostileWorld& w) {
     w._held = CreateFileA(w._log.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
     ASSERT_NE(w._held, INVALID_HANDLE_VALUE);
   }},
};

class HostileLogs : public UninstallRun
{
protected:
  HostileLogs()
  {
    _world._game = _game;
    _world._log = _log;
    _world._watched = _dir.File("watched");
    _world._scratch = _dir.File("scratch");
    MakeFolder(_world._scratch);
    _world._watchedKey = "Software\\" + UniqueName("KvWatched");
    _world._gameKey = "Software\\" + UniqueName("KvGame");
    _world._record = _dir.File("record.txt");
    _world._name = UniqueName("kv");
    char documents[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, documents);
    _world._documents = documents;
    SetEnvironmentVariableA("KV_PROVIDER_RECORD", _world._record.c_str());
    MakeFolder(_world._watched);
    MakeFolder(_world._watched + "\\sub");
    MakeFile(_world._watched + "\\keep.txt");
    MakeFile(_world._watched + "\\sub\\keep.dat");
    CopyFileA((ProgramFolder() + "\\GameExplorerProvider.dll").c_str(), (_world._watched + "\\provider.dll").c_str(),
              FALSE);
    SetText(HKEY_CURRENT_USER, _world._watchedKey, "Keep", "x");
    SetText(HKEY_CURRENT_USER, _world._watchedKey + "\\Sub", "Keep", "y");
  }
  ~HostileLogs() override
  {
    SetEnvironmentVariableA("KV_PROVIDER_RECORD", nullptr);
    DeleteKeyTree(HKEY_CURRENT_USER, _world._watchedKey);
    DeleteKeyTree(HKEY_CURRENT_USER, _world._gameKey);
  }

  // The game installed afresh, the row's setup, the run, its box; then the
  // watched folder and key as they were.
  void Run(const HostileLogRow& row)
  {
    SCOPED_TRACE(row._name);
    std::set<std::string> watched = Snapshot(_world._watched);
    std::set<std::string> watchedKey = RegistrySnapshot(HKEY_CURRENT_USER, _world._watchedKey);
    ClearReadOnly(_game);
    std::error_code ec;
    std::filesystem::remove_all(_game + "\\data", ec);
    std::filesystem::remove_all(_log, ec);
    DeleteFileA((_game + "\\provider.dll").c_str());
    DeleteFileA(_world._record.c_str());
    _world._logBytes.clear();
    ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, _world._gameKey));
    MakeFolder(_game + "\\data");
    MakeFile(_game + "\\data\\a.pak");
    std::vector<std::string> lines;
    for (const std::string& line : row._lines) lines.push_back(Filled(line, _world));
    WriteLog("Vosk", lines);
    if (row._setup) row._setup(_world);
    if (!_world._logBytes.empty()) MakeFile(_log, _world._logBytes);

    DialogDriver driver;
    const char* button = row._button == IDYES ? "IDYES" : row._button == IDNO ? "IDNO" : "IDOK";
    Drive(driver, row._firstPhase ? "" : "#@#" + _log, std::string("timeout 60000\nany press ") + button + "\n");
    if (_world._held != INVALID_HANDLE_VALUE) CloseHandle(_world._held);
    _world._held = INVALID_HANDLE_VALUE;
    EXPECT_EQ(driver.ExitCode(), 0u);
    if (driver.Dialogs().size() == 1)
    {
      std::string key = row._message;
      bool namesTheLog = key.compare(0, 15, "UNINSTALL_FAIL_") == 0;
      std::string argument =
        namesTheLog ? Narrow(Widen(_log, CP_ACP)) : row._folders ? row._folders(_world) : std::string();
      EXPECT_EQ(BoxText(driver.Dialogs()[0]), Message(row._message, "Vosk", argument.c_str()));
    }
    else
    {
      ADD_FAILURE() << "not one box: " << driver.Transcript();
    }
    if (row._check) row._check(_world);
    EXPECT_EQ(Snapshot(_world._watched), watched);
    EXPECT_EQ(RegistrySnapshot(HKEY_CURRENT_USER, _world._watchedKey), watchedKey);
    for (const std::string& made : _world._made)
    {
      ClearReadOnly(made);
      std::filesystem::remove_all(made, ec);
    }
    _world._made.clear();
  }

  HostileWorld _world;
};

// One case: each start of the program under Wine costs.
TEST_F(HostileLogs, RemoveWhatTheLogNamesAndNothingElseAndSayWhatWasLeft)
{
  for (const HostileLogRow& row : hostileLogRows) Run(row);
}

// Run by ctest once per language with the user's locale set.
TEST(UninstallLanguage, AsksInTheUsersLanguage)
{
  if (!getenv("KV_EXPECT_LANGUAGE")) GTEST_SKIP() << "run with KV_EXPECT_LANGUAGE and the locale set";
  TempDir dir;
  std::string game = dir.File("game");
  MakeFolder(game);
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\UnInstall.exe").c_str(), (game + "\\UnInstall.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\UnInstall.csv").c_str(), (game + "\\UnInstall.csv").c_str(), FALSE));
  MakeFile(game + "\\UnInstall.log", "Vosk\r\n");
  DialogDriver driver;
  ASSERT_TRUE(driver.LoadScript("timeout 60000\nany press IDNO\n"));
  ASSERT_TRUE(driver.Start(game + "\\UnInstall.exe", game)) << driver.Failure();
  EXPECT_TRUE(driver.Run()) << driver.Failure() << driver.Transcript();
  ASSERT_EQ(driver.Dialogs().size(), 1u) << driver.Transcript();
  EXPECT_EQ(BoxText(driver.Dialogs()[0]), Message(MessageQuestion, "Vosk"));
  if (ExpectedLanguage() != "English")
  {
    EXPECT_NE(BoxText(driver.Dialogs()[0]), Message(MessageQuestion, "Vosk", nullptr, "English"));
  }
}
} // namespace
