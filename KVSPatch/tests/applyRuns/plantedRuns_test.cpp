// Programs and libraries that an ordinary user could plant where the
// elevated programs look: beside the patch in the download folder, in the
// game folder, in the current folder, beside the uninstaller. The real
// programs run end to end, Wine made to look for libraries in Windows'
// order; no planted copy may run or load, and the real work still happens.

#include "KVSPatch/tests/applyRuns/applyRunEndToEnd.hpp"
#include "KVSPatch/tests/plantedSupport.hpp"
#include "tools/dialogDriver/programsBelow.hpp"
#include "tools/sampleGame/programBox.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace applyRuns;

namespace
{
// The steps patch and the uninstaller under names of the test's own: Wine's
// search order is set for them.
const char* const PatchName = "plantedSteps.exe";
const char* const UninstallerName = "PlantedUnInstall";

// The bytes of patch with the planted program in place of its xdelta3.exe
// (the same size: the signed description still checks); empty, with a test
// failure, when it holds none.
std::string WithPlantedXdelta3(std::string patch)
{
  std::string real = ReadFileBytes(BuildMachinePath(KV_XDELTA3_EXE));
  std::string planted = ReadFileBytes(ProgramFolder() + "\\plantedProgram.exe");
  auto at = std::search(patch.begin(), patch.end(), real.begin(), real.end());
  EXPECT_NE(at, patch.end()) << "the patch holds no xdelta3.exe";
  EXPECT_LE(planted.size(), real.size());
  if (at == patch.end() || planted.size() > real.size()) return std::string();
  std::fill(std::copy(planted.begin(), planted.end(), at), at + std::ptrdiff_t(real.size()), char(0));
  return patch;
}

bool WriteWideFile(const std::wstring& path, const std::string& bytes)
{
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file && WriteFile(file.Get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
}

class PlantedRuns : public testing::Test
{
protected:
  PlantedRuns() : _patch(_download.File(PatchName))
  {
    EXPECT_TRUE(CopyFileA(ApplyPatchFile("steps").c_str(), _patch.c_str(), FALSE));
  }
  ~PlantedRuns() override { RemoveRegistryTree(HKEY_CURRENT_USER, "Software\\KvsApplyRuns"); }
  void SetUp() override { ASSERT_TRUE(StartWithoutWorkingFolder()); }

  // The steps patch from the download folder, started in current.
  PatcherRun RunPatch(const std::string& current) const
  {
    return DriveProgram(_patch, current, "timeout 150000\nsteptimeout 60000\nany press IDYES\n" + PressOkWhenFinished());
  }

  TempDir _download;
  TempDir _current;
  std::string _patch;
  PlantedFiles _planted;
  Environment _environment;
};

TEST_F(PlantedRuns, ACmdBesideThePatchInTheGameOrInTheCurrentFolderNeverRuns)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Steps", {"install/1.01"});
  ShortcutGroup group("KvsApplyRuns\\Steps");
  _planted.Program(_download.File("cmd.exe"));
  _planted.Program(game.Path("cmd.exe"));
  _planted.Program(_current.File("cmd.exe"));
  PatcherRun run = RunPatch(_current.Path().string());
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 0u) << run.transcript;
  EXPECT_EQ(_planted.Ran(), std::vector<std::string>());
  // The real command ran: the system's cmd.exe started the "Tmp\" set's program.
  EXPECT_EQ(TextLines(ReadFileBytes(game.Path("commandTrace.txt"))), std::vector<std::string>{game.Folder() + "|1.03"});
}

TEST_F(PlantedRuns, LibrariesBesideThePatchNeverLoad)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Steps", {"install/1.01"});
  ShortcutGroup group("KvsApplyRuns\\Steps");
  _planted.Libraries(_download.Path().string(), PatchName);
  PatcherRun run = RunPatch(_current.Path().string());
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 0u) << run.transcript;
  EXPECT_EQ(_planted.Ran(), std::vector<std::string>());
  EXPECT_EQ(TextLines(ReadFileBytes(game.Path("commandTrace.txt"))), std::vector<std::string>{game.Folder() + "|1.03"});
  EXPECT_TRUE(Exists(group.Link("Play Apply Game")));
}

// A temporary folder whose name holds a character the command processor
// reads as the end of a word or of a command. The command names its program
// by %TEMP%: nothing planted where the cut path leads runs in its place. A
// name with a plain short form runs the command; one without is refused in
// a box before the question, the game as it was.
struct TemporaryCase
{
  const char* _name;
  const char* _folder;              // the temporary folder, below a folder of the test's
  std::vector<const char*> _above;  // planted there, beside the temporary folder
  std::vector<const char*> _inGame; // planted in the game folder, the commands' current folder
  bool _commandRuns;
};

void PrintTo(const TemporaryCase& c, std::ostream* os)
{
  *os << c._name;
}

const TemporaryCase temporaryCases[] = {
  // Cut at the blank: <above>\my with the extensions of programs.
  {"Blank", "my dir", {"my.exe", "my.com"}, {}, true},
  // Two commands: <above>\a, then b\KVPatch\... in the current folder.
  {"Ampersand", "a&b", {"a.exe"}, {"b\\KVPatch\\samplecommand.exe"}, false},
};

class PlantedTemporaryFolder : public PlantedRuns, public testing::WithParamInterface<TemporaryCase>
{
};

TEST_P(PlantedTemporaryFolder, NothingPlantedRunsForTheCommand)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Steps", {"install/1.01"});
  ShortcutGroup group("KvsApplyRuns\\Steps");
  TempDir above;
  std::string temporary = above.File(GetParam()._folder);
  ASSERT_TRUE(CreateDirectoryA(temporary.c_str(), nullptr)) << temporary;
  for (const char* name : GetParam()._above) _planted.Program(above.File(name));
  for (const char* name : GetParam()._inGame)
  {
    std::string path = game.Path(name);
    for (size_t at = path.find('\\', game.Folder().size() + 1); at != std::string::npos; at = path.find('\\', at + 1))
      CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
    _planted.Program(path);
  }
  _environment.Set("TMP", temporary + "\\");
  _environment.Set("TEMP", temporary + "\\");
  std::map<std::string, uint32_t> before = ChecksumsBelow(game.Folder());
  PatcherRun run = GetParam()._commandRuns
                     ? RunPatch(_current.Path().string())
                     : DriveProgram(_patch, _current.Path().string(), "timeout 150000\nsteptimeout 60000\nany press IDOK\n");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(_planted.Ran(), std::vector<std::string>());
  if (GetParam()._commandRuns)
  {
    EXPECT_EQ(TextLines(ReadFileBytes(game.Path("commandTrace.txt"))),
              std::vector<std::string>{game.Folder() + "|1.03"})
      << run.transcript;
    EXPECT_EQ(run.exitCode, 0u) << run.transcript;
  }
  else
  {
    EXPECT_EQ(run.exitCode, 1u) << run.transcript;
    ASSERT_EQ(run.boxes.size(), 1u) << run.transcript;
    EXPECT_EQ(run.boxes[0].text,
              Utf8(Formatted(45, "cmd.exe /c %TEMP%\\KVPatch\\commandRecorder.exe commandTrace.txt 1.03")))
      << run.transcript;
    EXPECT_EQ(ChecksumsBelow(game.Folder()), before);
    EXPECT_FALSE(Exists(group.Link("Play Apply Game")));
  }
}

INSTANTIATE_TEST_SUITE_P(Temporary, PlantedTemporaryFolder, testing::ValuesIn(temporaryCases),
                         [](const testing::TestParamInfo<TemporaryCase>& info) { return info.param._name; });

// An option on the command line, and a file named like it where a bare
// name is looked for: beside the patch, in the current folder. It is the
// patch itself with a planted program in place of its xdelta3.exe, so its
// signed description checks. The payload stays the program's own: the
// run ends 0 with the command run only when the real xdelta3.exe applied
// the deltas (the planted one would fail each, and is gone with the
// working folder, so its mark cannot be looked for).
struct OptionCase
{
  const char* _name;
  bool _besideThePatch; // else in the current folder, the game folder
};

void PrintTo(const OptionCase& c, std::ostream* os)
{
  *os << c._name;
}

const OptionCase optionCases[] = {{"BesideThePatch", true}, {"InTheCurrentFolder", false}};

class PlantedPayload : public PlantedRuns, public testing::WithParamInterface<OptionCase>
{
};

TEST_P(PlantedPayload, IsNeverTheOneApplied)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Steps", {"install/1.01"});
  ShortcutGroup group("KvsApplyRuns\\Steps");
  const std::string option = "-inworkingfolder";
  std::string patch = WithPlantedXdelta3(ReadFileBytes(_patch));
  ASSERT_FALSE(patch.empty());
  std::string place = GetParam()._besideThePatch ? _download.File(option + ".dll") : game.Path(option + ".dll");
  WriteFileBytes(place, patch);
  PatcherRun run = DriveProgram(_patch + " " + option, game.Folder(),
                                "timeout 150000\nsteptimeout 60000\nany press IDYES\n" + PressOkWhenFinished());
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 0u) << run.transcript;
  EXPECT_EQ(TextLines(ReadFileBytes(game.Path("commandTrace.txt"))), std::vector<std::string>{game.Folder() + "|1.03"});
  EXPECT_TRUE(Exists(group.Link("Play Apply Game")));
}

INSTANTIATE_TEST_SUITE_P(Option, PlantedPayload, testing::ValuesIn(optionCases),
                         [](const testing::TestParamInfo<OptionCase>& info) { return info.param._name; });

// A program of the user's watches the temporary folder from the question on:
// as soon as the working folder appears it moves it away, makes a folder of
// its own at its name and puts a planted program in place of each file that
// comes into it. The working folder is the run's from its first moment: the
// watcher never gets a file of the run nor has a program run, and the patch
// applies.
TEST_F(PlantedRuns, AWatcherOfTheTemporaryFolderNeverGetsAFileOfTheRunNorRunsAProgram)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Steps", {"install/1.01"});
  ShortcutGroup group("KvsApplyRuns\\Steps");
  // The temporary folder is named in another letter case than it has, in a
  // folder of many names: under Wine each path through it is then looked
  // for among them, which widens the instant between a folder's creation
  // and a later open of it as much as a user may want (a thousand names:
  // the watcher took the folder in every run that did not hold it from its
  // creation).
  TempDir above;
  std::string folder = above.File("temporary");
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  for (int i = 0; i < 1000; ++i)
    ASSERT_TRUE(UniqueHandle(CreateFileA(above.File("name" + std::to_string(i)).c_str(), GENERIC_WRITE, 0, nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
  _environment.Set("TMP", above.File("TEMPORARY") + "\\");
  _environment.Set("TEMP", above.File("TEMPORARY") + "\\");
  FolderWatcher watcher(folder, "KVPatch");
  std::string script = "timeout 150000\nsteptimeout 60000\nany call watch press IDYES\n" + PressOkWhenFinished();
  PatcherRun run = DriveProgram(ProcessJob::FromAnsi(_patch), _current.Path().wstring(), script,
                                {{"watch", [&] { watcher.Start(); }}});
  watcher.Stop();
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 0u) << run.transcript;
  EXPECT_EQ(watcher.Received(), std::vector<std::string>());
  EXPECT_EQ(watcher.Ran(), std::vector<std::string>());
  EXPECT_EQ(TextLines(ReadFileBytes(game.Path("commandTrace.txt"))), std::vector<std::string>{game.Folder() + "|1.03"});
}

// The patch started from a folder whose name the ANSI code page cannot spell
// (Cyrillic and Georgian letters: no code page has both). While its question
// shows, the running file is moved away and the patch with a planted program
// for its xdelta3 put at its name, as a user who owns the download folder
// can. Applied is the payload of the program started: the planted xdelta3
// would fail every delta.
TEST_F(PlantedRuns, APatchFromAFolderWithNoAnsiNameSwappedAtItsQuestionAppliesItsOwnPayload)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Steps", {"install/1.01"});
  ShortcutGroup group("KvsApplyRuns\\Steps");
  std::wstring folder = _download.Path().wstring() + L"\\\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438-\u10e9";
  BOOL lossy = FALSE;
  char ansi[MAX_PATH * 2];
  ASSERT_GT(WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, folder.c_str(), -1, ansi, sizeof ansi, nullptr, &lossy),
            0);
  ASSERT_TRUE(lossy) << "the code page spells the folder's name";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  std::wstring patch = folder + L"\\steps.exe";
  ASSERT_TRUE(CopyFileW(std::filesystem::path(_patch).wstring().c_str(), patch.c_str(), FALSE));
  std::string planted = WithPlantedXdelta3(ReadFileBytes(_patch));
  ASSERT_FALSE(planted.empty());
  DriverCalls calls = {{"swap", [&] {
                          if (!MoveFileW(patch.c_str(), (folder + L"\\moved.exe").c_str())) return;
                          EXPECT_TRUE(WriteWideFile(patch, planted));
                        }}};
  std::string script = "timeout 150000\nsteptimeout 60000\nany call swap press IDYES\n" + PressOkWhenFinished();
  PatcherRun run = DriveProgram(L"\"" + patch + L"\"", _current.Path().wstring(), script, calls);
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 0u) << run.transcript;
  EXPECT_EQ(TextLines(ReadFileBytes(game.Path("commandTrace.txt"))), std::vector<std::string>{game.Folder() + "|1.03"});
  EXPECT_TRUE(ReadFileBytes(game.Path("game.exe")) == ReadFileBytes(GamesFolder("steps/1.03") + "\\game.exe"))
    << "game.exe is not 1.03's";
}

// Both phases: the first beside the planted libraries, the second in its
// copy's own folder.
TEST_F(PlantedRuns, LibrariesBesideTheUninstallerNeverLoad)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Planted", {"full/1.03"});
  // The program, its table and its log under one name.
  std::string uninstaller = BuildMachinePath(KV_UNINSTALL_EXE);
  std::string program = game.Path(std::string(UninstallerName) + ".exe");
  ASSERT_TRUE(CopyFileA(uninstaller.c_str(), program.c_str(), FALSE));
  ASSERT_TRUE(CopyFileA((uninstaller.substr(0, uninstaller.size() - 3) + "csv").c_str(),
                        game.Path(std::string(UninstallerName) + ".csv").c_str(), FALSE));
  ASSERT_TRUE(MoveFileA(game.Log().c_str(), game.Path(std::string(UninstallerName) + ".log").c_str()));
  TempDir temporary;
  // Its copy ends with the case, however the case leaves, before its folder goes.
  ProgramsBelow copies({temporary.Path().string(), game.Folder()});
  _environment.Set("TMP", temporary.Path().string() + "\\");
  _planted.Libraries(game.Folder(), std::string(UninstallerName) + ".exe");
  PatcherRun first = DriveProgram(program, game.Folder(), "timeout 60000\nletgo\nany press IDYES\n");
  EXPECT_TRUE(first.ended) << first.transcript;
  EXPECT_EQ(first.exitCode, 0u) << first.transcript;
  ProgramBox end = AnswerProgramBox(temporary.Path().string() + "\\", IDOK, 120000);
  EXPECT_TRUE(end._found) << "no message box of the temporary copy";
  EXPECT_TRUE(end._ended);
  EXPECT_EQ(_planted.Ran(), std::vector<std::string>());
  // The log's game.exe went.
  EXPECT_FALSE(Exists(game.Path("game.exe")));
  EXPECT_TRUE(copies.End()) << "a program of the uninstaller stays";
}
} // namespace
