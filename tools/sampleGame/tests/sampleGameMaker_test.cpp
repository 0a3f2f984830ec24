// The sample game on disk: every version and each way a patch carries its
// files, the installation of a version, and the check of a patched
// installation against what a sound patch leaves, fault by fault.

#include "tools/sampleGame/sampleGameMaker.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "KVSPatch/gameFolder.hpp"
#include "KVSPatch/registryAccess.hpp"
#include "Setup/Common/winHandles.hpp"
#include "tools/patchBuilder/patchBuilder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

using testing::HasSubstr;
namespace fs = std::filesystem;

namespace
{
const uint32_t Seed = 3;

// Changes A to Z only; other bytes stay as they are, whatever the locale.
std::string Lower(std::string text)
{
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// A file that cannot be opened reads as empty rather than failing.
std::string ReadBytes(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Replaces the file and makes the folders above it when they are missing. Binary mode keeps the
// "\r\n" of the log from being written as "\r\r\n".
void WriteBytes(const fs::path& path, const std::string& bytes)
{
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Relative paths ('\' between parts, lower case) of every file below folder.
std::set<std::string> FilesBelow(const fs::path& folder)
{
  std::set<std::string> files;
  // The iterator would throw on a missing folder; an empty set lets a version that has no files of
  // some kind compare equal to an empty plan.
  if (!fs::exists(folder)) return files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
    {
      std::string relative = fs::relative(entry.path(), folder).string();
      std::replace(relative.begin(), relative.end(), '/', '\\');
      files.insert(Lower(relative));
    }
  return files;
}

// The paths go in as the plan spells them. They must be lower case with backslashes to equal what
// FilesBelow returns.
std::set<std::string> Planned(const SampleGamePlan& plan, const std::function<bool(const SampleFile&)>& fits)
{
  std::set<std::string> files;
  for (const SampleFile& f : plan._files)
    if (fits(f)) files.insert(f._path);
  return files;
}

// Reports the maker's error here and returns the outcome, so that the calling test can stop with
// an ASSERT of its own.
bool Make(const SampleGamePlan& plan, const std::string& made)
{
  std::vector<SampleVersionFigures> figures;
  std::string error;
  bool madeIt = MakeSampleGame(plan, made, KV_SAMPLE_PROGRAMS, figures, error);
  EXPECT_TRUE(madeIt) << error;
  return madeIt;
}

TEST(SampleGameMaker, WritesEveryVersionAndEachWayThePatchCarriesIt)
{
  SampleGamePlan plan = MakeSampleGamePlan(Seed);
  TempDir dir;
  std::string made = dir.File("made");
  ASSERT_TRUE(Make(plan, made));

  for (int32_t version : {SampleFirstVersion, SampleMiddleVersion, SampleLastVersion})
  {
    fs::path folder = SampleMadeFolder(made, "versions", version);
    // Comparing whole sets finds a stray file as well as a missing one.
    EXPECT_EQ(FilesBelow(folder), Planned(plan, [&](const SampleFile& f) { return f.ExistsIn(version); })) << version;
    for (const SampleFile& f : plan._files)
      if (f.ExistsIn(version) && f._content != SampleContent::Program)
      {
        // Programs are left out, since they come from KV_SAMPLE_PROGRAMS; the version check below
        // reads the executable instead. EXPECT_TRUE on the comparison keeps binary contents out of
        // the failure message.
        EXPECT_TRUE(ReadBytes(folder / f._path) == SampleFileBytes(plan, f, version)) << f._path << " " << version;
      }
    // The installed version as the patcher reads it.
    EXPECT_STREQ(ReadFileVersion((folder / SampleGameNames._executable).string().c_str()),
                 SampleVersionText(version).c_str());
    // The steps and chain folders of a version may hold only the files that travel that way, so a
    // file put into the wrong one fails here.
    EXPECT_EQ(FilesBelow(SampleMadeFolder(made, "steps", version)), Planned(plan, [&](const SampleFile& f) {
                return f.ExistsIn(version) && f._transport == SampleTransport::VersionStep;
              }));
    EXPECT_EQ(FilesBelow(SampleMadeFolder(made, "chain", version)), Planned(plan, [&](const SampleFile& f) {
                return f.ExistsIn(version) && f._transport == SampleTransport::DeltaChain;
              }));
  }
  for (const char* set : {"1.01", "1.02", "all"})
  {
    // The sets "1.01" and "1.02" are both held to the same files, those with the InstalledSet
    // transport; "all" has a transport of its own.
    SampleTransport transport = std::string(set) == "all" ? SampleTransport::AllSet : SampleTransport::InstalledSet;
    fs::path folder = fs::path(made) / "sets" / set;
    std::set<std::string> files = Planned(plan, [&](const SampleFile& f) { return f._transport == transport; });
    EXPECT_EQ(FilesBelow(folder), files) << set;
    // Whatever installed version a set is named after, its files must have the bytes of the last
    // version.
    for (const std::string& file : files)
      EXPECT_TRUE(ReadBytes(folder / file) == ReadBytes(fs::path(SampleMadeFolder(made, "versions", SampleLastVersion)) / file))
        << set << " " << file;
  }
  EXPECT_EQ(FilesBelow(fs::path(made) / "sets" / "tmp"), std::set<std::string>{SampleGameNames._commandProgram});
  EXPECT_EQ(ReadBytes(fs::path(made) / "description.txt"), SamplePatchDescription());

  // Every folder the manifest names was written.
  std::istringstream manifest(ReadBytes(fs::path(made) / "patch.manifest"));
  int options = 0;
  for (std::string line; std::getline(manifest, line);)
  {
    if (line.empty() || line[0] == '#') continue;
    options++;
    // An option line is a name, a space and a value; cutting at the first space leaves spaces
    // inside a path alone.
    std::string value = line.substr(line.find(' ') + 1);
    size_t eq = value.find('=');
    std::vector<std::string> paths;
    // A description is a bare path. A chain has a path on both sides of "=", and both are tested.
    // For other options the path follows "=", and if there is none, npos + 1 wraps to 0 and the
    // whole value is taken as the path.
    if (line.rfind("--description ", 0) == 0) paths = {value};
    else if (line.rfind("--chain ", 0) != 0) paths = {value.substr(eq + 1)};
    else paths = {value.substr(0, eq), value.substr(eq + 1)};
    for (const std::string& path : paths) EXPECT_TRUE(fs::exists(path)) << line;
  }
  // Without a lower bound, an empty manifest would pass the loop above without one path having
  // been tested.
  EXPECT_GE(options, 8);

  std::vector<SampleVersionFigures> figures;
  std::string error;
  // The folder is full from the first call, so a second one must refuse it and say why.
  EXPECT_FALSE(MakeSampleGame(plan, made, KV_SAMPLE_PROGRAMS, figures, error));
  EXPECT_THAT(error, HasSubstr("not empty"));
}

std::string CommonPrograms()
{
  char path[MAX_PATH];
  EXPECT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, path)));
  return path;
}

// The link lies in a group folder of its own below the Start menu of all users. CleanUp deletes
// that group folder whole, so nothing else may be kept in it.
std::string LinkPath()
{
  return CommonPrograms() + "\\" + SampleGameNames._shortcutGroup + "\\" + SampleGameNames._shortcutName + ".lnk";
}

// The test's own link writer, so that the check is not tested against the
// patcher's code it checks.
void WriteLink(const std::string& path, const std::string& target, const std::string& folder)
{
  // S_FALSE, for COM already initialised on this thread, is a success too and needs its
  // CoUninitialize; a failure must not be balanced, which is what the test at the end is for.
  HRESULT initialised = CoInitialize(nullptr);
  {
    // The inner block releases both interfaces before CoUninitialize runs; releasing them
    // afterwards would call into COM after it was shut down.
    ComPtr<IShellLinkA> link;
    ComPtr<IPersistFile> file;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                           link.PutVoid())));
    link->SetPath(target.c_str());
    link->SetArguments(SampleGameNames._shortcutArguments);
    link->SetWorkingDirectory(folder.c_str());
    link->SetDescription(SampleGameNames._shortcutDescription);
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.PutVoid())));
    fs::create_directories(fs::path(path).parent_path());
    // Widens byte by byte, which is right for ASCII paths only.
    std::wstring wide(path.begin(), path.end());
    EXPECT_TRUE(SUCCEEDED(file->Save(wide.c_str(), TRUE))) << path;
  }
  if (SUCCEEDED(initialised)) CoUninitialize();
}

// Creates the key when it is missing. An ASSERT leaves only this helper: the failure is recorded,
// but the caller runs on.
void WriteValue(bool user, const std::string& path, const std::string& name, const std::string& value)
{
  UniqueRegKey key = CreateRegistryKey(user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, path.c_str());
  ASSERT_TRUE(key) << path;
  ASSERT_TRUE(WriteRegistryText(key.Get(), name.c_str(), value.c_str())) << path << " " << name;
}

// A missing key or value is no failure, because Repair calls this after every fault, whether or
// not the value was written.
void DeleteValue(bool user, const std::string& path, const std::string& name)
{
  UniqueRegKey key = OpenRegistryKey(user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, path.c_str(), KEY_SET_VALUE);
  if (key) RegDeleteValueA(key.Get(), name.c_str());
}

// Drops the CR that getline leaves at the end of a line. WriteLog puts CR LF back, so reading and
// writing a log whose lines all end that way gives the same bytes.
std::vector<std::string> LogLines(const std::string& game)
{
  std::vector<std::string> lines;
  std::istringstream in(ReadBytes(fs::path(game) / SampleGameNames._uninstallLog));
  for (std::string line; std::getline(in, line);)
  {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

void WriteLog(const std::string& game, const std::vector<std::string>& lines)
{
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  WriteBytes(fs::path(game) / SampleGameNames._uninstallLog, text);
}

// Appends the folders of path below the drive that the log lacks, then the file.
void LogFile(std::vector<std::string>& lines, const std::string& path)
{
  // Starts behind "C:\". For "C:\Games\s\x.pak" it adds "D:C:\Games" and "D:C:\Games\s", then the
  // file's line. Folders must come before the file, since the log is replayed from its end: the
  // file has to go before its folder can be empty.
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
  {
    std::string folder = "D:" + path.substr(0, at);
    // Compared without case, as Windows treats paths, so a folder the installer logged in another
    // spelling is not added again.
    if (std::none_of(lines.begin(), lines.end(), [&](const std::string& l) { return Lower(l) == Lower(folder); }))
      lines.push_back(folder);
  }
  // Added without looking for an earlier line, so the caller must log a file once only.
  lines.push_back("F:" + path);
}

void WriteTrace(const std::string& game)
{
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  // The path from GetTempPathA ends in a backslash, so the folder name follows directly.
  WriteBytes(fs::path(game) / SampleGameNames._commandTrace,
             std::string(temp) + "KVPatch\\" + SampleGameNames._commandProgram + " 1.03\r\n");
}

// What a sound patch leaves on an installation of 1.01.
void PatchLikeThePatcher(const SampleGamePlan& plan, const std::string& made, const std::string& game)
{
  fs::path last = SampleMadeFolder(made, "versions", SampleLastVersion);
  // The log is read first, extended in memory and written once after the files and the link, so
  // the installer's lines stay in front.
  std::vector<std::string> log = LogLines(game);
  for (const SampleFile& f : plan._files)
  {
    fs::path target = fs::path(game) / f._path;
    // A file the last version dropped is deleted. Removing one that was not installed does nothing
    // and is no error.
    if (!f.ExistsIn(SampleLastVersion))
    {
      fs::remove(target);
      continue;
    }
    fs::create_directories(target.parent_path());
    ASSERT_TRUE(CopyFileA((last / f._path).string().c_str(), target.string().c_str(), FALSE)) << target;
    // Files that 1.01 already had were logged by the installer; a second line for them would count
    // as a repeated entry.
    if (!f.ExistsIn(SampleFirstVersion)) LogFile(log, game + "\\" + f._path);
  }
  for (const SampleRegistryValue& v : SampleWrittenRegistryValues()) WriteValue(v._user, v._path, v._name, v._value);
  WriteLink(LinkPath(), game + "\\" + SampleGameNames._executable, game);
  // Logged last, which makes the link's "F:" line the final line of the log. The fault "a line
  // appended twice" relies on that.
  LogFile(log, LinkPath());
  WriteLog(game, log);
  WriteTrace(game);
}

// Undoes every fault of the table below on a soundly patched game.
void Repair(const std::string& made, const std::string& game, const std::string& soundLog)
{
  // Everything is restored after each fault, whichever it was. A new fault in the table may
  // therefore change only what is put back here, or this function has to grow with it.
  for (const char* file : {"data\\world.pak", "scripts\\events.sqf"})
    CopyFileA((SampleMadeFolder(made, "versions", SampleLastVersion) + "\\" + file).c_str(), (game + "\\" + file).c_str(),
              FALSE);
  fs::remove(game + "\\data\\obsolete.pak");
  fs::remove(game + "\\scripts\\events.sqf.tmp");
  for (const SampleRegistryValue& v : SampleWrittenRegistryValues()) WriteValue(v._user, v._path, v._name, v._value);
  WriteValue(false, SampleGameNames._configApp, "MAIN", game);
  SampleRegistryValue skipped = SampleSkippedRegistryValue();
  // The sound state does not have this value, so it is deleted where the others are written again.
  DeleteValue(skipped._user, skipped._path, skipped._name);
  WriteLink(LinkPath(), game + "\\" + SampleGameNames._executable, game);
  WriteTrace(game);
  // Writing back the saved bytes undoes whatever a fault did to the log: changed, moved, doubled
  // or missing lines.
  WriteBytes(fs::path(game) / SampleGameNames._uninstallLog, soundLog);
}

void CleanUp()
{
  // RegDeleteKeyExA removes a key with its values but fails on one that has subkeys. The results
  // are ignored, since before the first run there is nothing to delete.
  RegDeleteKeyExA(HKEY_LOCAL_MACHINE, SampleGameNames._configApp, KEY_WOW64_32KEY, 0);
  RegDeleteKeyExA(HKEY_CURRENT_USER, SampleGameNames._userKey, KEY_WOW64_32KEY, 0);
  std::error_code ignored;
  // With the error code a failed removal does not throw.
  fs::remove_all(fs::path(LinkPath()).parent_path(), ignored);
}

// One way to spoil a soundly patched game. _make gets the game folder; _failedCheck is a part of
// the text expected from the check that notices it.
struct Fault
{
  const char* _name;
  std::function<void(const std::string& game)> _make;
  const char* _failedCheck; // the one check that must fail
};

// The position is limited after the line was taken out, so a caller may pass the old size to mean
// the end: with 10 lines and to = 10, 9 remain and the line goes in at 9.
void MoveLine(std::vector<std::string>& lines, const std::string& line, size_t to)
{
  auto at = std::find(lines.begin(), lines.end(), line);
  ASSERT_NE(at, lines.end()) << line;
  lines.erase(at);
  lines.insert(lines.begin() + std::min(to, lines.size()), line);
}

const Fault faults[] = {
  {"a byte changed", [](const std::string& g) {
     std::string bytes = ReadBytes(g + "\\data\\world.pak");
     // Flips one bit and keeps the length, so the size of the file gives nothing away and the
     // checksum has to find it.
     bytes[100] = char(bytes[100] ^ 1);
     WriteBytes(g + "\\data\\world.pak", bytes);
   }, "their checksums those of 1.03: other checksums in data\\world.pak"},
  {"a listed file missing", [](const std::string& g) { fs::remove(g + "\\scripts\\events.sqf"); },
   "files of the 1.03 checksum list present: missing scripts\\events.sqf"},
  {"the removed file left", [](const std::string& g) { WriteBytes(g + "\\data\\obsolete.pak", "x"); },
   "the files 1.03 no longer has are gone"},
  {"a temporary file left", [](const std::string& g) { WriteBytes(g + "\\scripts\\events.sqf.tmp", "x"); },
   "nothing else in the game folder (no temporary or stray files): found scripts\\events.sqf.tmp"},
  {"a value not written", [](const std::string&) { DeleteValue(true, SampleGameNames._userKey, "Patched"); },
   "HKCU\\Software\\KVS\\Sample Game Patched = \"1.03\": not written"},
  {"another distribution's value written",
   [](const std::string&) { WriteValue(false, SampleGameNames._configApp, "SteamBuild", "1"); },
   "SteamBuild not written (another distribution's): it was written"},
  {"the game folder renamed in the registry",
   [](const std::string&) { WriteValue(false, SampleGameNames._configApp, "MAIN", "C:\\Elsewhere"); },
   "MAIN still names the game folder: it reads C:\\Elsewhere"},
  {"no shortcut", [](const std::string&) { fs::remove(LinkPath()); }, "the shortcut in the Start menu"},
  {"a shortcut to another program",
   [](const std::string& g) { WriteLink(LinkPath(), g + "\\docs\\readme.txt", g); }, "readme.txt"},
  {"the command did not run", [](const std::string& g) { fs::remove(g + "\\" + SampleGameNames._commandTrace); },
   "the command ran"},
  {"the installer's lines changed", [](const std::string& g) {
     std::vector<std::string> lines = LogLines(g);
     // The first line is the application name, written by the installer and not by the patch.
     lines[0] = "Another Game";
     WriteLog(g, lines);
   }, "keeps the installer's"},
  {"a line appended twice", [](const std::string& g) {
     std::vector<std::string> lines = LogLines(g);
     // The last line is the shortcut's "F:" line, which is why the expected text ends in "again:
     // F:".
     lines.push_back(lines.back());
     WriteLog(g, lines);
   }, "none that it held already: again: F:"},
  {"an added file not logged", [](const std::string& g) {
     std::vector<std::string> lines = LogLines(g);
     // The line must be in the log in exactly this spelling, because erase may not be given end().
     // It is there because 1.01 lacks this file and PatchLikeThePatcher logs added files.
     lines.erase(std::find(lines.begin(), lines.end(), "F:" + g + "\\scripts\\events.sqf"));
     WriteLog(g, lines);
   }, "added files and their folders logged: no F:"},
  {"a new folder logged after its file", [](const std::string& g) {
     std::vector<std::string> lines = LogLines(g);
     // At the end of the log the folder's line follows the lines of its files; in a replay from
     // the end the folder would come up while they are still in it.
     MoveLine(lines, "D:" + g + "\\data\\patch103", lines.size());
     WriteLog(g, lines);
   }, "before it"},
  {"a temporary name logged", [](const std::string& g) {
     std::vector<std::string> lines = LogLines(g);
     // Only the log names this file; none is written to disk, so the check for stray files stays
     // quiet and a single check fails.
     lines.push_back("F:" + g + "\\scripts\\events.sqf.tmp");
     WriteLog(g, lines);
   }, "no temporary file or \"Tmp\\\" set file logged"},
  {"the Tmp set logged", [](const std::string& g) {
     std::vector<std::string> lines = LogLines(g);
     char temp[MAX_PATH];
     GetTempPathA(MAX_PATH, temp);
     // The same path that WriteTrace records for the command, here as an entry the log must not
     // have.
     lines.push_back(std::string("F:") + temp + "KVPatch\\" + SampleGameNames._commandProgram);
     WriteLog(g, lines);
   }, "no temporary file or \"Tmp\\\" set file logged"},
};

// One line for each failed check, so that the test can count failures by their line ends.
std::string Failed(const SampleCheckResult& result)
{
  std::string text;
  for (const SampleCheck& c : result._checks)
    if (!c._passed) text += c._text + "\n";
  return text;
}

// One test, since the registry key and the shortcut are the machine's.
TEST(SampleGameInstallation, IsInstalledAndItsPatchedFormCheckedFaultByFault)
{
  SampleGamePlan plan = MakeSampleGamePlan(Seed);
  TempDir dir;
  std::string made = dir.File("made");
  ASSERT_TRUE(Make(plan, made));
  // A run that stopped halfway may have left keys or the link behind, and these would spoil the
  // first checks.
  CleanUp();

  // The installation.
  std::string game = dir.File("game");
  std::string error;
  ASSERT_TRUE(InstallSampleGame(plan, made, SampleFirstVersion, game, error)) << error;
  std::set<std::string> installed = FilesBelow(game);
  // The log is not a file of the plan, so it is taken out here and its bytes are compared on their
  // own below.
  installed.erase(Lower(SampleGameNames._uninstallLog));
  EXPECT_EQ(installed, Planned(plan, [](const SampleFile& f) { return f.ExistsIn(SampleFirstVersion); }));
  EXPECT_EQ(ReadBytes(fs::path(game) / SampleGameNames._uninstallLog),
            SampleInstallerLog(plan, SampleFirstVersion, game));
  RString main;
  UniqueRegKey key = OpenRegistryKey(HKEY_LOCAL_MACHINE, SampleGameNames._configApp);
  ASSERT_TRUE(key);
  ASSERT_TRUE(ReadRegistryText(key.Get(), "MAIN", 1024, &main));
  EXPECT_STREQ(main, game.c_str());
  EXPECT_FALSE(InstallSampleGame(plan, made, SampleFirstVersion, game, error));
  EXPECT_THAT(error, HasSubstr("not empty"));
  EXPECT_FALSE(InstallSampleGame(plan, made, SampleFirstVersion, game + "\\", error));

  // A patch that carries the checksum list of 1.03.
  BuildRequest request;
  request.description = made + "\\description.txt";
  request.key = KV_TEST_KEY;
  request.exe = KV_PATCHER_EXE;
  request.out = dir.File("patch.exe");
  request.xdelta3 = KV_XDELTA3_EXE;
  // Only the checksum list matters in this patch: the check reads the patch file, while
  // PatchLikeThePatcher copies the game files directly. Hence the payload below has 0 deltas for 0
  // files.
  request.crcLists.push_back({SampleLastVersion, SampleMadeFolder(made, "versions", SampleLastVersion)});
  ASSERT_TRUE(BuildPatch(request, error)) << error;
  std::vector<std::string> payload;
  ASSERT_TRUE(DescribePatchPayload(request.out, payload, error)) << error;
  EXPECT_THAT(payload, testing::ElementsAre("payload: VERSION.CFG, VERSION.CFG.SIGN, XDELTA3.EXE; checksum lists of 1.03",
                                            "payload: delta chain: 0 deltas for 0 files"));

  // Not patched yet: the files that change and the patch's own work are missing.
  SampleCheckResult before = CheckPatchedSampleGame(plan, request.out, SampleFirstVersion, game);
  // An installation of 1.01 that nobody patched must fail; otherwise the check could pass without
  // looking at anything.
  EXPECT_FALSE(before.Passed());
  EXPECT_THAT(Failed(before), HasSubstr("added files and their folders logged"));

  PatchLikeThePatcher(plan, made, game);
  SampleCheckResult sound = CheckPatchedSampleGame(plan, request.out, SampleFirstVersion, game);
  EXPECT_TRUE(sound.Passed()) << Failed(sound);
  // Passing is not enough: the count shows that the check went through as many files as 1.03 has.
  EXPECT_EQ(sound._filesChecked, int(Planned(plan, [](const SampleFile& f) { return f.ExistsIn(SampleLastVersion); })
                                       .size()));

  // Saved before the first fault, since Repair restores the log from it after each one.
  std::string soundLog = ReadBytes(fs::path(game) / SampleGameNames._uninstallLog);
  for (const Fault& fault : faults)
  {
    fault._make(game);
    SampleCheckResult result = CheckPatchedSampleGame(plan, request.out, SampleFirstVersion, game);
    std::string failed = Failed(result);
    // Exactly one failure for each fault shows that the checks are independent of each other. It
    // would also reveal a fault that Repair did not undo, as a second failure in the next round.
    EXPECT_EQ(std::count(failed.begin(), failed.end(), '\n'), 1) << fault._name << ":\n" << failed;
    EXPECT_THAT(failed, HasSubstr(fault._failedCheck)) << fault._name;
    Repair(made, game, soundLog);
  }
  // The last fault has no later round to show whether it was undone, so the installation is
  // checked once more.
  SampleCheckResult repaired = CheckPatchedSampleGame(plan, request.out, SampleFirstVersion, game);
  EXPECT_TRUE(repaired.Passed()) << Failed(repaired);
  CleanUp();
}
} // namespace
