// Hostile and broken logs end to end, one table of runs of the program in a
// Wine prefix of their own: a row may change what the whole machine sees
// (shell folders, devices, network shares).

#include "Setup/Common/tests/accessListSupport.hpp"
#include "Setup/UnInstall/tests/uninstallRunSupport.hpp"
#include "Setup/UnInstall/uninstallMain.hpp"

namespace
{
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
  std::string _temp;       // the run's temporary folder
  std::string _localAppData; // Local Application Data, as the shell gives it
  std::vector<std::string> _links; // a row's folder links, removed after it
  std::wstring _shellFolder; // the value of Local AppData a row replaced
};

// One run of the program. Lines of the log, after the application name
// "Vosk": {game} the game folder, {watched} the watched folder, {gameKey}, {guid}
// a good GUID, {name} the run's own name. The expected box is the text of
// _message composed for "Vosk" (with _argument, else the log's path for
// UNINSTALL_FAIL_ texts); it is answered with _button. A first phase answered
// Yes starts the copy, whose box (_copyMessage) is answered with OK, or shows
// a box of its own (_thenMessage with _thenArgument), answered with OK. A run
// whose last box of its own is an UNINSTALL_FAIL_ text ends with exit code 1,
// every other with 0.
struct HostileLogRow
{
  const char* _name;
  std::vector<std::string> _lines;
  const char* _message;
  int _button = IDOK;
  bool _firstPhase = false;
  void (*_setup)(HostileWorld&) = nullptr;
  // The box's argument (the list of UNINSTALL_END and UNINSTALL_END_PARTLY);
  // what else must hold.
  std::string (*_argument)(const HostileWorld&) = nullptr;
  void (*_check)(const HostileWorld&) = nullptr;
  const char* _copyMessage = nullptr;
  const char* _thenMessage = nullptr;
  std::string (*_thenArgument)(const HostileWorld&) = nullptr;
  // What the user does while the first box is shown.
  void (*_whileAsked)(HostileWorld&) = nullptr;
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

void Link(HostileWorld& world, const std::string& link, const std::string& target)
{
  ASSERT_TRUE(MakeFolderLink(link, target)) << "no folder link could be made";
  world._links.push_back(link);
}

// A link to a file, which the row's check removes (Wine's DeleteFileA would
// delete its target).
void PlantFileLink(const std::string& link, const std::string& target)
{
  ASSERT_TRUE(MakeFileLink(link, target)) << "no link to a file could be made";
}

// A provider in the game's folder bin that imports a library of its own,
// which lies beside it.
void ProviderWithItsLibrary(HostileWorld& world)
{
  MakeFolder(world._game + "\\bin");
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\GameExplorerWithHelper.dll").c_str(),
                        (world._game + "\\bin\\provider.dll").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\KvProviderHelper.dll").c_str(),
                        (world._game + "\\bin\\KvProviderHelper.dll").c_str(), FALSE));
}

// Local Application Data as the shell gives it: the value of the user's shell
// folders, replaced for a row and put back after it.
const wchar_t shellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

std::wstring ShellFolderValue()
{
  std::wstring value(1024, L'\0');
  DWORD size = DWORD((value.size() - 1) * sizeof(wchar_t));
  UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, shellFolders, 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS ||
      RegQueryValueExW(key.Get(), L"Local AppData", nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &size) !=
        ERROR_SUCCESS)
    value.clear();
  value.resize(wcslen(value.c_str()));
  return value;
}

bool SetShellFolderValue(const std::wstring& value)
{
  UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, shellFolders, 0, KEY_SET_VALUE, key.Put()) != ERROR_SUCCESS) return false;
  return RegSetValueExW(key.Get(), L"Local AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        DWORD((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// The row's own folder below Local Application Data, named by "P:A:{name}".
std::string LocalFolder(HostileWorld& world)
{
  std::string folder = world._localAppData + "\\" + world._name;
  world._made.push_back(folder);
  return folder;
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
  // A provider that anyone may change, or one in a folder where anyone may
  // put a library it loads: what an ordinary user put there would run with
  // the administrator's rights. Neither loads; the end says something stayed.
  {"ProviderAnyoneMayChange", {"G:{guid}:{game}\\provider.dll"}, MessageEndPartlyOk, IDOK, false,
   [](HostileWorld& w) {
     ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\GameExplorerProvider.dll").c_str(),
                           (w._game + "\\provider.dll").c_str(), FALSE));
     ASSERT_TRUE(LetEveryoneChange(w._game + "\\provider.dll"));
   },
   nullptr,
   [](const HostileWorld& w) {
     EXPECT_EQ(ReadWholeFile(w._record), "") << "a provider anyone may change was loaded";
   }},
  {"ProviderInAFolderAnyoneMayChange", {"G:{guid}:{game}\\bin\\provider.dll"}, MessageEndPartlyOk, IDOK, false,
   [](HostileWorld& w) {
     ProviderWithItsLibrary(w);
     ASSERT_TRUE(LetEveryoneChange(w._game + "\\bin"));
   },
   nullptr,
   [](const HostileWorld& w) {
     EXPECT_EQ(ReadWholeFile(w._record), "") << "a library from a folder anyone may change was loaded";
   }},
  // The same in a folder only the trusted may change: the provider loads its
  // library from beside itself.
  {"ProviderWithItsLibraryBesideIt", {"G:{guid}:{game}\\bin\\provider.dll"}, MessageEndOk, IDOK, false,
   ProviderWithItsLibrary, nullptr,
   [](const HostileWorld& w) {
     EXPECT_EQ(ReadWholeFile(w._record), std::string("helper attach\nattach\nhelper call\nRemoveFromGameExplorer ") +
                                             guid + " com\nRemoveTasks " + guid + " com\n");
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
  // The shell's Local Application Data holds a name whose ANSI form is
  // another folder (U+FF3C reads as '\'): the folder offered and deleted is
  // the real one, and the other stays.
  {"ShellFolderWithoutAnAnsiForm", {"P:A:{name}"}, MessageEnd, IDYES, false,
   [](HostileWorld& w) {
     char ansi[8] = {};
     ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\uFF3C", 1, ansi, sizeof ansi, nullptr, nullptr), 1);
     ASSERT_STREQ(ansi, "\\") << "the ANSI code page has no best-fit '\\' for U+FF3C";
     std::wstring real = Widen(w._scratch) + L"\\x\uFF3Cy";
     ASSERT_TRUE(CreateDirectoryW(real.c_str(), nullptr));
     ASSERT_TRUE(CreateDirectoryW((real + L"\\" + Widen(w._name)).c_str(), nullptr));
     std::string other = w._scratch + "\\x\\y\\" + w._name;
     MakeFolder(w._scratch + "\\x");
     MakeFolder(w._scratch + "\\x\\y");
     MakeFolder(other);
     MakeFile(other + "\\keep.sav");
     w._shellFolder = ShellFolderValue();
     ASSERT_TRUE(SetShellFolderValue(real));
   },
   [](const HostileWorld& w) { return "\n" + w._scratch + "\\x\xEF\xBC\xBCy\\" + w._name + "\n"; },
   [](const HostileWorld& w) {
     EXPECT_TRUE(SetShellFolderValue(w._shellFolder));
     EXPECT_TRUE(Exists(w._scratch + "\\x\\y\\" + w._name + "\\keep.sav"));
     EXPECT_EQ(GetFileAttributesW((Widen(w._scratch) + L"\\x\uFF3Cy\\" + Widen(w._name)).c_str()),
               INVALID_FILE_ATTRIBUTES);
   }},
  // Lines whose names pass every rule but lead through a folder link, or
  // name one: neither the link nor its target is touched.
  {"LinksInTheGameFolder",
   {"F:{game}\\outlink\\keep.txt", "D:{game}\\outlink\\sub", "D:{game}\\emptylink",
    "G:{guid}:{game}\\outlink\\provider.dll"},
   MessageEndPartlyOk, IDOK, false,
   [](HostileWorld& w) {
     MakeFolder(w._scratch + "\\empty");
     Link(w, w._game + "\\outlink", w._watched);
     Link(w, w._game + "\\emptylink", w._scratch + "\\empty");
   },
   nullptr,
   [](const HostileWorld& w) {
     EXPECT_TRUE(Exists(w._scratch + "\\empty"));
     EXPECT_EQ(ReadWholeFile(w._record), "") << "a library was loaded through a link";
   }},
  // A user folder that holds a folder link loses its own things only (Wine
  // removes an empty folder for a link to it); after Yes a box names it as
  // still there.
  {"UserFolderWithALink", {"P:A:{name}"}, MessageEnd, IDYES, false,
   [](HostileWorld& w) {
     std::string local = LocalFolder(w);
     MakeFolder(local);
     MakeFile(local + "\\settings.cfg");
     MakeFolder(w._scratch + "\\target");
     Link(w, local + "\\link", w._scratch + "\\target");
     Link(w, local + "\\watched", w._watched);
   },
   [](const HostileWorld& w) { return "\n" + w._localAppData + "\\" + w._name + "\n"; },
   [](const HostileWorld& w) {
     EXPECT_FALSE(Exists(w._localAppData + "\\" + w._name + "\\settings.cfg"));
     EXPECT_TRUE(Exists(w._localAppData + "\\" + w._name + "\\link"));
     EXPECT_TRUE(Exists(w._scratch + "\\target"));
   },
   nullptr, MessageFoldersStayed,
   [](const HostileWorld& w) { return "\n" + w._localAppData + "\\" + w._name + "\n"; }},
  // While the end asks, the user points their Local Application Data at
  // another folder that holds a folder of the same name: what goes after Yes
  // is the folder that was offered.
  {"ShellFolderChangedWhileAsked", {"P:A:{name}"}, MessageEnd, IDYES, false,
   [](HostileWorld& w) {
     std::string local = LocalFolder(w);
     MakeFolder(local);
     MakeFile(local + "\\settings.cfg");
     MakeFolder(w._scratch + "\\other");
     MakeFolder(w._scratch + "\\other\\" + w._name);
     MakeFile(w._scratch + "\\other\\" + w._name + "\\keep.sav");
     w._shellFolder = ShellFolderValue();
   },
   [](const HostileWorld& w) { return "\n" + w._localAppData + "\\" + w._name + "\n"; },
   [](const HostileWorld& w) {
     EXPECT_TRUE(SetShellFolderValue(w._shellFolder));
     EXPECT_TRUE(Exists(w._scratch + "\\other\\" + w._name + "\\keep.sav"));
     EXPECT_FALSE(Exists(w._localAppData + "\\" + w._name));
   },
   nullptr, nullptr, nullptr,
   [](HostileWorld& w) { ASSERT_TRUE(SetShellFolderValue(Widen(w._scratch + "\\other"))); }},
  // A folder inside a user folder whose name reads, in its ANSI best-fit
  // form, as a way out ("..＼" is "..\"): the deletion goes by the real name
  // and the folder beside the user folder stays.
  {"UserFolderHoldsABestFitName", {"P:A:{name}"}, MessageEnd, IDYES, false,
   [](HostileWorld& w) {
     std::string local = LocalFolder(w);
     std::string beside = local + "beside";
     w._made.push_back(beside);
     MakeFolder(local);
     MakeFolder(beside);
     MakeFile(beside + "\\keep.sav");
     std::wstring hostile = Widen(local) + L"\\..\uFF3C" + Widen(w._name) + L"beside";
     ASSERT_TRUE(CreateDirectoryW(hostile.c_str(), nullptr));
     ASSERT_TRUE(CreateDirectoryW((hostile + L"\\inner").c_str(), nullptr));
   },
   [](const HostileWorld& w) { return "\n" + w._localAppData + "\\" + w._name + "\n"; },
   [](const HostileWorld& w) {
     EXPECT_TRUE(Exists(w._localAppData + "\\" + w._name + "beside\\keep.sav"));
     EXPECT_FALSE(Exists(w._localAppData + "\\" + w._name));
   }},
  // A configuration whose macro calls nest far deeper than any real file:
  // it is refused as unreadable instead of taking the program down.
  {"ConfigurationNestedTooDeep", {"P:M:{game}", "P:P:game.cfg", "P:E:saveFolder"}, MessageEndPartlyOk, IDOK, false,
   [](HostileWorld& w) {
     SavesFolder(w);
     std::string text = "#define F(x) x\nsaveFolder=\"" + w._name + " Saves\";\nother=";
     for (int i = 0; i < 20000; ++i) text += "F(";
     text += "a";
     text += std::string(20000, ')');
     text += ";\n";
     MakeFile(w._game + "\\game.cfg", text);
   },
   nullptr,
   [](const HostileWorld& w) { EXPECT_TRUE(Exists(w._documents + "\\" + w._name + " Saves\\save1.sav")); }},
  // A user folder that is a link is not offered.
  {"UserFolderThatIsALink", {"P:A:{name}"}, MessageEndPartlyOk, IDOK, false,
   [](HostileWorld& w) { Link(w, w._localAppData + "\\" + w._name, w._watched); }},
  // Links to files: under Wine one shows only on a handle, by its final path,
  // and deleting it deletes its target. Neither the link nor its target is
  // touched, and the end says that something stayed.
  {"FileLinkNamedByALine", {"F:{game}\\readme.txt", "F:{game}\\data\\a.pak"}, MessageEndPartlyOk, IDOK, false,
   [](HostileWorld& w) { PlantFileLink(w._game + "\\readme.txt", w._watched + "\\keep.txt"); }, nullptr,
   [](const HostileWorld& w) {
     EXPECT_TRUE(Exists(w._game + "\\readme.txt"));
     EXPECT_FALSE(Exists(w._game + "\\data\\a.pak"));
     RemoveFileLink(w._game + "\\readme.txt");
   }},
  {"LibraryThatIsAFileLink", {"G:{guid}:{game}\\provider.dll"}, MessageEndPartlyOk, IDOK, false,
   [](HostileWorld& w) { PlantFileLink(w._game + "\\provider.dll", w._watched + "\\provider.dll"); }, nullptr,
   [](const HostileWorld& w) {
     EXPECT_EQ(ReadWholeFile(w._record), "") << "a library outside the game folder was loaded through a link";
     RemoveFileLink(w._game + "\\provider.dll");
   }},
  {"UserFolderWithFileLinks", {"P:A:{name}"}, MessageEnd, IDYES, false,
   [](HostileWorld& w) {
     std::string local = LocalFolder(w);
     MakeFolder(local);
     MakeFile(local + "\\settings.cfg");
     MakeFolder(local + "\\saves");
     MakeFile(local + "\\saves\\a.sav");
     PlantFileLink(local + "\\readme.txt", w._watched + "\\keep.txt");
     PlantFileLink(local + "\\saves\\keep.dat", w._watched + "\\sub\\keep.dat");
   },
   [](const HostileWorld& w) { return "\n" + w._localAppData + "\\" + w._name + "\n"; },
   [](const HostileWorld& w) {
     std::string local = w._localAppData + "\\" + w._name;
     EXPECT_FALSE(Exists(local + "\\settings.cfg"));
     EXPECT_FALSE(Exists(local + "\\saves\\a.sav"));
     EXPECT_TRUE(Exists(local + "\\readme.txt"));
     EXPECT_TRUE(Exists(local + "\\saves\\keep.dat"));
     RemoveFileLink(local + "\\readme.txt");
     RemoveFileLink(local + "\\saves\\keep.dat");
   },
   nullptr, MessageFoldersStayed,
   [](const HostileWorld& w) { return "\n" + w._localAppData + "\\" + w._name + "\n"; }},
  // Names of devices in a path: Wine finds them in the prefix's dosdevices,
  // where they lead to files of the row's own.
  {"DeviceNames", {"F:{game}\\AUX", "F:{game}\\COM1", "F:{game}\\data\\com1.txt", "D:{game}\\Nul"},
   MessageEndPartlyOk, IDOK, false,
   [](HostileWorld& w) {
     MakeFile(w._scratch + "\\serial.dat", "com1");
     MakeFile(w._scratch + "\\auxiliary.dat", "aux");
     ASSERT_TRUE(MapDevice("com1", w._scratch + "\\serial.dat"));
     ASSERT_TRUE(MapDevice("aux", w._scratch + "\\auxiliary.dat"));
     ASSERT_EQ(ReadWholeFile(w._game + "\\data\\COM1.txt"), "com1") << "COM1 does not lead to the file";
     ASSERT_EQ(ReadWholeFile(w._game + "\\AUX"), "aux") << "AUX does not lead to the file";
   },
   nullptr,
   [](const HostileWorld& w) {
     EXPECT_EQ(ReadWholeFile(w._scratch + "\\serial.dat"), "com1");
     EXPECT_EQ(ReadWholeFile(w._scratch + "\\auxiliary.dat"), "aux");
     UnmapDevice("com1");
     UnmapDevice("aux");
   }},
  // The elevated copy runs from a folder only administrators can write: a
  // library an ordinary user put in the temporary folder, under a name the
  // program's own libraries load by name, is not loaded.
  {"CopyBesideAPlantedLibrary", {"D:{game}\\data", "F:{game}\\data\\a.pak"}, MessageQuestion, IDYES, true,
   [](HostileWorld& w) {
     ASSERT_TRUE(
       CopyFileA((ProgramFolder() + "\\GameExplorerProvider.dll").c_str(), (w._temp + "\\shcore.dll").c_str(), FALSE));
   },
   nullptr,
   [](const HostileWorld& w) {
     EXPECT_EQ(ReadWholeFile(w._record), "") << "the planted library was loaded";
     EXPECT_FALSE(Exists(w._game + "\\data"));
     DeleteFileA((w._temp + "\\shcore.dll").c_str());
   },
   MessageEndOk},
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
  // Lines that remove the uninstaller, its table and its log, and one that
  // fails: the end does not say that the log stays.
  {"TheUninstallerRemovesItselfAndALineFails",
   {"F:{game}\\data\\a.pak", "F:{game}\\UnInstall.exe", "F:{game}\\UnInstall.csv", "F:{game}\\UnInstall.log"},
   MessageQuestion, IDYES, true,
   [](HostileWorld& w) {
     ASSERT_TRUE(SetFileAttributesA((w._game + "\\data\\a.pak").c_str(), FILE_ATTRIBUTE_READONLY));
   },
   nullptr,
   [](const HostileWorld& w) {
     EXPECT_TRUE(Exists(w._game + "\\data\\a.pak"));
     EXPECT_FALSE(Exists(w._log));
     EXPECT_FALSE(Exists(w._game + "\\UnInstall.csv"));
     CopyFileA((ProgramFolder() + "\\UnInstall.exe").c_str(), (w._game + "\\UnInstall.exe").c_str(), TRUE);
     CopyFileA((ProgramFolder() + "\\UnInstall.csv").c_str(), (w._game + "\\UnInstall.csv").c_str(), TRUE);
   },
   MessageEndPartlyGoneOk},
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
  // Every way the first phase cannot go on says so, and ends with 1. A log
  // is judged before the question.
  {"Utf16LogFirstPhase", {}, MessageLogUnreadable, IDOK, true,
   [](HostileWorld& w) { w._logBytes = Utf16("Vosk\r\nF:" + w._game + "\\data\\a.pak\r\n"); }, nullptr,
   [](const HostileWorld& w) { EXPECT_TRUE(Exists(w._game + "\\data\\a.pak")); }},
  {"LogTooLargeFirstPhase", {"F:{game}\\data\\a.pak"}, MessageLogTooLarge, IDOK, true,
   [](HostileWorld& w) {
     // 3 GB, sparse.
     UniqueHandle log(CreateFileA(w._log.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
     ASSERT_TRUE(log);
     LARGE_INTEGER size;
     size.QuadPart = int64_t(3) << 30;
     ASSERT_TRUE(SetFilePointerEx(log.Get(), size, nullptr, FILE_BEGIN) && SetEndOfFile(log.Get()));
   },
   nullptr, [](const HostileWorld& w) { EXPECT_TRUE(Exists(w._game + "\\data\\a.pak")); }},
  // The temporary folder leads elsewhere: no copy is made, there or anywhere.
  {"TemporaryFolderIsALink", {"F:{game}\\data\\a.pak"}, MessageQuestion, IDYES, true,
   [](HostileWorld& w) {
     MakeFolder(w._scratch + "\\elsewhere");
     Link(w, w._scratch + "\\templink", w._scratch + "\\elsewhere");
     SetEnvironmentVariableA("TMP", (w._scratch + "\\templink\\").c_str());
   },
   nullptr,
   [](const HostileWorld& w) {
     SetEnvironmentVariableA("TMP", (w._temp + "\\").c_str());
     EXPECT_TRUE(Snapshot(w._scratch + "\\elsewhere").empty());
     EXPECT_TRUE(Exists(w._game + "\\data\\a.pak"));
   },
   nullptr, MessageTempFolder, [](const HostileWorld& w) { return w._scratch + "\\templink\\"; }},
  // A table that is a folder cannot be copied: the program's copy made
  // before it goes too, with its folder, and nothing starts.
  {"TableIsAFolderFirstPhase", {"F:{game}\\data\\a.pak"}, MessageQuestion, IDYES, true,
   [](HostileWorld& w) {
     ASSERT_TRUE(DeleteFileA((w._game + "\\UnInstall.csv").c_str()));
     MakeFolder(w._game + "\\UnInstall.csv");
     MakeFolder(w._scratch + "\\copytemp");
     SetEnvironmentVariableA("TMP", (w._scratch + "\\copytemp\\").c_str());
   },
   nullptr,
   [](const HostileWorld& w) {
     SetEnvironmentVariableA("TMP", (w._temp + "\\").c_str());
     EXPECT_EQ(Snapshot(w._scratch + "\\copytemp"), std::set<std::string>{});
     EXPECT_TRUE(RemoveDirectoryA((w._game + "\\UnInstall.csv").c_str()));
     EXPECT_TRUE(CopyFileA((ProgramFolder() + "\\UnInstall.csv").c_str(), (w._game + "\\UnInstall.csv").c_str(),
                           FALSE));
     EXPECT_TRUE(Exists(w._game + "\\data\\a.pak"));
   },
   nullptr, MessageCopy, [](const HostileWorld& w) { return w._game + "\\UnInstall.csv"; }},
  // Without its table the program speaks English, and says so before it asks.
  {"NoStringTableFirstPhase", {"F:{game}\\data\\a.pak"}, MessageNoTable, IDOK, true,
   [](HostileWorld& w) { ASSERT_TRUE(DeleteFileA((w._game + "\\UnInstall.csv").c_str())); },
   [](const HostileWorld& w) { return w._game + "\\UnInstall.csv"; },
   [](const HostileWorld& w) {
     EXPECT_TRUE(CopyFileA((ProgramFolder() + "\\UnInstall.csv").c_str(), (w._game + "\\UnInstall.csv").c_str(),
                           FALSE));
     EXPECT_TRUE(Exists(w._game + "\\data\\a.pak"));
   }},
  // Lines the log repeats thousands of times are acted on once each: the
  // provider is loaded and called once.
  {"RepeatedLines", {}, MessageEnd, IDYES, false,
   [](HostileWorld& w) {
     SavesFolder(w);
     MakeFile(w._game + "\\game.cfg", "saveFolder=\"" + w._name + " Saves\";\n");
     ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\GameExplorerProvider.dll").c_str(),
                           (w._game + "\\provider.dll").c_str(), FALSE));
     ASSERT_TRUE(SetText(HKEY_CURRENT_USER, w._gameKey, "Volume", "7"));
     std::string log = "Vosk\r\nP:M:" + w._game + "\r\nP:P:game.cfg\r\n";
     auto repeat = [&log](const std::string& line, int times) {
       for (int i = 0; i < times; ++i) log += line + "\r\n";
     };
     repeat("D:" + w._game + "\\data", 20000);
     repeat("F:" + w._game + "\\data\\a.pak", 50000);
     repeat("U:" + w._gameKey + ":Volume", 20000);
     repeat(std::string("G:") + guid + ":" + w._game + "\\provider.dll", 5000);
     repeat("P:E:saveFolder", 20000);
     w._logBytes = log;
   },
   [](const HostileWorld& w) { return "\n" + Narrow(Widen(w._documents + "\\" + w._name + " Saves", CP_ACP)) + "\n"; },
   [](const HostileWorld& w) {
     EXPECT_EQ(ReadWholeFile(w._record), std::string("attach\nRemoveFromGameExplorer ") + guid + " com\nRemoveTasks " +
                                             guid + " com\n");
     EXPECT_FALSE(Exists(w._game + "\\data"));
     EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, w._gameKey, "Volume"));
     EXPECT_FALSE(Exists(w._documents + "\\" + w._name + " Saves"));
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
    _world._temp = _temp;
    char local[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, local);
    _world._localAppData = local;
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
  // watched folder and key as they were. However the row leaves, every
  // program it started, its copy in the temporary folder too, has ended
  // before the next row: every row shares that folder, and a copy left
  // running would show its box to the next row and hold its files.
  void Run(const HostileLogRow& row)
  {
    SCOPED_TRACE(row._name);
    ProgramsBelow programs({_dir.Path().string()});
    std::set<std::string> watched = Snapshot(_world._watched);
    std::set<std::string> watchedKey = RegistrySnapshot(HKEY_CURRENT_USER, _world._watchedKey);
    ClearReadOnly(_game);
    std::error_code ec;
    std::filesystem::remove_all(_game + "\\data", ec);
    std::filesystem::remove_all(_game + "\\bin", ec);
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
    std::string script = std::string("timeout 60000\nany press ") + button + "\n";
    if (row._thenMessage) script += "any press IDOK\n";
    if (row._whileAsked)
    {
      EXPECT_TRUE(driver.LoadScript(script)) << driver.Failure();
      EXPECT_TRUE(driver.Start(_program + (row._firstPhase ? "" : " #@#" + _log), _game)) << driver.Failure();
      EXPECT_TRUE(WaitForBoxOfProgramIn(_game).box) << "no box to act on";
      row._whileAsked(_world);
      driver.Run();
    }
    else
    {
      Drive(driver, row._firstPhase ? "" : "#@#" + _log, script);
    }
    if (_world._held != INVALID_HANDLE_VALUE) CloseHandle(_world._held);
    _world._held = INVALID_HANDLE_VALUE;
    const char* last = row._thenMessage ? row._thenMessage : row._message;
    EXPECT_EQ(driver.ExitCode(), DWORD(IsFailure(last) ? UninstallExitStopped : UninstallExitDone));
    if (driver.Dialogs().size() == (row._thenMessage ? 2u : 1u))
    {
      EXPECT_EQ(BoxText(driver.Dialogs()[0]), Expected(row._message, row._argument));
      if (row._thenMessage)
      {
        EXPECT_EQ(BoxText(driver.Dialogs()[1]), Expected(row._thenMessage, row._thenArgument));
      }
    }
    else
    {
      ADD_FAILURE() << "not the boxes expected: " << driver.Transcript();
    }
    if (row._copyMessage)
    {
      OtherBox end = AnswerBoxOfProgramIn(_temp, IDOK);
      EXPECT_TRUE(end.found) << "no message box of the temporary copy";
      EXPECT_EQ(end.text, Message(row._copyMessage, "Vosk"));
    }
    if (row._check) row._check(_world);
    for (const std::string& link : _world._links) RemoveFolderLink(link);
    _world._links.clear();
    EXPECT_EQ(Snapshot(_world._watched), watched);
    EXPECT_EQ(RegistrySnapshot(HKEY_CURRENT_USER, _world._watchedKey), watchedKey);
    for (const std::string& made : _world._made)
    {
      ClearReadOnly(made);
      std::filesystem::remove_all(made, ec);
    }
    _world._made.clear();
    EXPECT_TRUE(programs.End()) << "a program of the row stays";
  }

  static bool IsFailure(const char* key) { return std::string(key).compare(0, 15, "UNINSTALL_FAIL_") == 0; }

  std::string Expected(const char* key, std::string (*argument)(const HostileWorld&))
  {
    std::string text = argument ? argument(_world) : IsFailure(key) ? Narrow(Widen(_log, CP_ACP)) : std::string();
    return Message(key, "Vosk", text.c_str());
  }

  HostileWorld _world;
};

// One case: each start of the program under Wine costs.
TEST_F(HostileLogs, RemoveWhatTheLogNamesAndNothingElseAndSayWhatWasLeft)
{
  for (const HostileLogRow& row : hostileLogRows) Run(row);
}

// A row whose copy nobody answers (as when the row failed before it came to
// it) leaves no copy for the next row to find: its box would say the first
// row's end, and its files would stay held.
TEST_F(HostileLogs, ACopyThatARowNeverAnsweredIsGoneBeforeTheNextRow)
{
  const HostileLogRow unanswered = {"CopyNeverAnswered",
                                    {"D:{game}\\data", "F:{game}\\data\\a.pak", "F:{game}\\..\\watched\\keep.txt"},
                                    MessageQuestion, IDYES, true};
  const HostileLogRow next = {"CopyAnswered", {"D:{game}\\data", "F:{game}\\data\\a.pak"}, MessageQuestion, IDYES,
                              true, nullptr, nullptr, [](const HostileWorld& w) {
                                EXPECT_FALSE(Exists(w._game + "\\data"));
                              }, MessageEndOk};
  Run(unanswered);
  EXPECT_EQ(ProcessesBelow(_temp), std::vector<DWORD>());
  Run(next);
}

} // namespace
