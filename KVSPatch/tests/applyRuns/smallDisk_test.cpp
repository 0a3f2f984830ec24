// The patcher on a nearly full disk: smallDisk.sh maps a small tmpfs as the
// drive named by KV_SMALL_DRIVE. Version steps that would not fit, with all a
// patch writes, are refused before anything is written; an extraction that
// the disk cuts short leaves the old file, says so in the log, and the
// patcher killed right then (its "Error in write" box up) leaves it too, for
// a second run to complete. A run stopped there ends saying that the disk is
// full, never that the patch is damaged; one that went on past the full disk
// and stopped for another failure says that failure. A disk that fills at a
// run's end leaves it to a rerun, after which the uninstaller leaves nothing
// the patch made. In process: a write retried once there is room, a member
// whose record line the disk cannot take, and the rerun record written on
// after a write the disk cut short.

#include "KVSPatch/payloadApply.hpp"
#include "KVSPatch/rerunRecord.hpp"
#include "KVSPatch/resource.hpp"
#include "KVSPatch/tests/applyRuns/applyRunEndToEnd.hpp"
#include "KVSPatch/tests/applyRuns/stalledRuns.hpp"
#include "KVSPatch/tests/applyRuns/uninstallRun.hpp"
#include "KVSPatch/uninstallLogWriter.hpp"
#include "KVSPatch/xdelta3Runner.hpp"

#include "Es/Containers/smartPtr.hpp"
#include "Es/Strings/strFunctions.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include <commctrl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace applyRuns;
using testing::HasSubstr;
using testing::Not;

namespace
{
// The first line of message 9, which calls the patch damaged.
std::string DamagedPatchText()
{
  std::string text = Utf8(LoadMessage(9));
  return text.substr(0, text.find('\r'));
}

std::string SmallDrive()
{
  char value[16];
  DWORD n = GetEnvironmentVariableA("KV_SMALL_DRIVE", value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

uint64_t FreeBytesOf(const std::string& drive)
{
  ULARGE_INTEGER available{};
  EXPECT_TRUE(GetDiskFreeSpaceExA((drive + "\\").c_str(), &available, nullptr, nullptr));
  return available.QuadPart;
}

// A file that eats the drive's room up to left bytes or just below (0: all
// of it), removed with the object however the case ends, or before by Free.
class DriveFiller
{
public:
  DriveFiller(const std::string& drive, uint64_t left) : _path(drive + "\\filler.bin")
  {
    UniqueHandle file(
      CreateFileA(_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(file) << _path;
    if (!file) return;
    const std::string block(65536, 'f');
    for (uint64_t free = FreeBytesOf(drive); free > left; free = FreeBytesOf(drive))
    {
      DWORD size = DWORD(std::min<uint64_t>(block.size(), free - left));
      DWORD done = 0;
      if (!WriteFile(file.Get(), block.data(), size, &done, nullptr) || done == 0) break;
    }
  }
  ~DriveFiller() { Free(); }
  DriveFiller(const DriveFiller&) = delete;
  DriveFiller& operator=(const DriveFiller&) = delete;

  void Free()
  {
    std::error_code error;
    std::filesystem::remove(_path, error);
  }

private:
  std::string _path;
};

class SmallDisk : public testing::Test
{
protected:
  void SetUp() override
  {
    _drive = SmallDrive();
    if (_drive.empty()) GTEST_SKIP() << "no small drive (run through smallDisk.sh)";
    ASSERT_TRUE(StartWithoutWorkingFolder());
  }

  uint64_t FreeBytes() const { return FreeBytesOf(_drive); }

  // The progress log of a run that ended by itself and failed; empty (a
  // test failure added) when it did not.
  static std::string FailedRunLog(const PatcherRun& run)
  {
    EXPECT_TRUE(run.ended) << run.transcript;
    EXPECT_EQ(run.exitCode, 1u) << run.transcript;
    const DriverDialog* window = run.ProgressWindow();
    EXPECT_NE(window, nullptr) << run.transcript;
    return window ? window->Find(IDC_LOG)->_text : std::string();
  }

  // The end of a run that stopped on the small drive: the disk is full, and
  // the patch is not called damaged.
  void ExpectItsEndSaysTheDiskIsFull(const std::string& log) const
  {
    EXPECT_THAT(log, HasSubstr(Utf8(Formatted(43, _drive.c_str()))));
    EXPECT_THAT(log, Not(HasSubstr(DamagedPatchText())));
  }

  std::string _drive;
};

TEST_F(SmallDisk, AFullDiskRefusesTheVersionStepsBeforeAnythingIsWritten)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Disk", {"steps/1.01"}, _drive + "\\disk");
  std::map<std::string, uint32_t> before = ChecksumsBelow(game.Folder());
  // Each step's file wants its size twice and 10 MB more free; the drive has 8 MB.
  DriveFiller filler(_drive, 8 << 20);
  PatcherRun run =
    RunPatcher(ApplyPatchFile("disk"), "any press IDYES\ncaption \"" + Utf8(Caption()) + "\" press IDOK\n");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u) << run.transcript;
  ASSERT_EQ(run.boxes.size(), 2u) << run.transcript;
  EXPECT_EQ(run.boxes[1].text, Utf8(Formatted(7, _drive.c_str()))) << run.transcript;
  EXPECT_EQ(ChecksumsBelow(game.Folder()), before);
}

// Room for what the steps' deltas need (each file twice, its delta and the
// 10 MB kept free), not for the 4 MB file the step adds: refused before
// anything is written.
TEST_F(SmallDisk, AStepThatAddsALargeFileIsRefusedBeforeAnythingIsWritten)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Grow", {"steps/1.01"}, _drive + "\\grow");
  std::map<std::string, uint32_t> before = ChecksumsBelow(game.Folder());
  uint64_t largest = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(game.Folder()))
    if (entry.is_regular_file()) largest = std::max<uint64_t>(largest, entry.file_size());
  uint64_t added = std::filesystem::file_size(GamesFolder("grow/1.02") + "\\addon\\large.bin");
  // Deltas of under 1 MB each.
  uint64_t deltas = 2 * largest + (11 << 20);
  uint64_t free = deltas + (1 << 20);
  // The large file stays, and while it is written its patch file lies beside it too.
  ASSERT_LT(free, added + 2 * added + (10 << 20));
  DriveFiller filler(_drive, free);
  ASSERT_GT(FreeBytes(), deltas);
  PatcherRun run =
    RunPatcher(ApplyPatchFile("grow"), "any press IDYES\ncaption \"" + Utf8(Caption()) + "\" press IDOK\n");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u) << run.transcript;
  ASSERT_EQ(run.boxes.size(), 2u) << run.transcript;
  EXPECT_EQ(run.boxes[1].text, Utf8(Formatted(7, _drive.c_str()))) << run.transcript;
  EXPECT_EQ(ChecksumsBelow(game.Folder()), before);
}

TEST_F(SmallDisk, AnExtractionTheDiskCutsShortLeavesTheOldFileForASecondRun)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Addon", {"full/1.03"}, _drive + "\\addon");
  const std::string old = "the blob before the add-on";
  WriteFileBytes(game.Path("addon\\blob.bin"), old);
  // Room for the small files of the add-on, not for its 2 MB one.
  DriveFiller filler(_drive, 1 << 20);
  std::string blob = ReadFileBytes(GamesFolder("sets/addonAdd") + "\\addon\\blob.bin");
  ASSERT_GT(blob.size(), FreeBytes());

  // Killed while its box says the write failed: mid-extraction.
  PatcherRun run = RunPatcher(ApplyPatchFile("addon"), "any press IDYES\n"
                                                       "caption \"Error in write\" waittext 65535 \"never\" timeout 5000\n");
  EXPECT_TRUE(run.killed) << run.transcript;
  ASSERT_EQ(run.boxes.size(), 2u) << run.transcript;
  EXPECT_THAT(run.boxes[1].text, HasSubstr("addon\\blob.bin")) << run.transcript;
  // The code of the write that failed, none left over from before.
  EXPECT_THAT(run.boxes[1].text, HasSubstr("errno = 28 (0x1c)")) << run.transcript;
  EXPECT_EQ(ReadFileBytes(game.Path("addon\\blob.bin")), old);
  // What the write had got to lies beside it, never in its place.
  uint64_t partial = 0;
  for (const std::string& file : FilesBelow(game.Folder()))
    if (file.rfind("addon\\kvx", 0) == 0) partial = std::filesystem::file_size(game.Path(file));
  EXPECT_GT(partial, 0u);
  EXPECT_LT(partial, blob.size());

  filler.Free();
  PatcherRun second = RunPatcher(ApplyPatchFile("addon"), "any press IDYES\n" + PressOkWhenFinished());
  EXPECT_TRUE(second.ended) << second.transcript;
  EXPECT_EQ(second.exitCode, 0u) << second.transcript;
  EXPECT_EQ(ReadFileBytes(game.Path("addon\\blob.bin")), blob);
}

// The add-on's 2 MB file does not fit: after the write's own box the log says
// the disk is full, before the question what to do.
TEST_F(SmallDisk, AWriteTheDiskCannotTakeIsSaidInTheLog)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Addon", {"full/1.03"}, _drive + "\\full");
  DriveFiller filler(_drive, 1 << 20);
  PatcherRun run = RunPatcher(ApplyPatchFile("addon"), "any press IDYES\n"
                                                       "caption \"Error in write\" press IDOK\n"
                                                       "caption \"" + Utf8(Caption()) + "\" press IDABORT\n" +
                                                       PressOkWhenFinished());
  filler.Free();
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u) << run.transcript;
  ASSERT_EQ(run.boxes.size(), 3u) << run.transcript;
  EXPECT_EQ(run.boxes[2].text, Utf8(Formatted(21, "ADD\\ADDON\\BLOB.BIN"))) << run.transcript;
  const DriverDialog* window = run.ProgressWindow();
  ASSERT_NE(window, nullptr) << run.transcript;
  std::string full = Utf8(Formatted(41, _drive.c_str(), "ADDON\\BLOB.BIN"));
  ASSERT_THAT(full, HasSubstr("ADDON\\BLOB.BIN"));
  const std::string& log = window->Find(IDC_LOG)->_text;
  EXPECT_THAT(log, HasSubstr(full)) << run.boxes[1].text;
  ExpectItsEndSaysTheDiskIsFull(log);
}

// xdelta3 says only that it failed: a result of 4 MB from a delta of a few
// bytes does not fit, and the log says the disk is full beside its error.
TEST_F(SmallDisk, ADeltaTheDiskCannotTakeIsSaidInTheLog)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Room", {"full/1.03", "room/old"}, _drive + "\\room");
  const std::string old = ReadFileBytes(game.Path("addon\\room.bin"));
  DriveFiller filler(_drive, 1 << 20);
  ASSERT_GT(old.size(), FreeBytes());
  PatcherRun run = RunPatcher(ApplyPatchFile("room"), "any press IDYES\n"
                                                      "caption \"" + Utf8(Caption()) + "\" press IDABORT\n" +
                                                      PressOkWhenFinished());
  filler.Free();
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u) << run.transcript;
  ASSERT_EQ(run.boxes.size(), 2u) << run.transcript;
  EXPECT_EQ(ReadFileBytes(game.Path("addon\\room.bin")), old);
  const DriverDialog* window = run.ProgressWindow();
  ASSERT_NE(window, nullptr) << run.transcript;
  const std::string& log = window->Find(IDC_LOG)->_text;
  EXPECT_THAT(log, HasSubstr(Utf8(Formatted(41, _drive.c_str(), "ADDON\\ROOM.BIN")))) << run.transcript;
  ExpectItsEndSaysTheDiskIsFull(log);
}

// The chain's file left as it was (Ignore), then the add-on's large file
// stops the run (Abort): its end says both, the disk full and the file
// that was not updated.
TEST_F(SmallDisk, ARunStoppedOnAFullDiskSaysSoAndNamesWhatItLeft)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Cramped", {"full/1.03", "room/old"}, _drive + "\\cramped");
  DriveFiller filler(_drive, 1 << 20);
  std::string question = "caption \"" + Utf8(Caption()) + "\" ";
  PatcherRun run = RunPatcher(ApplyPatchFile("cramped"), "any press IDYES\n" + question + "press IDIGNORE\n" +
                                                           "caption \"Error in write\" press IDOK\n" + question +
                                                           "press IDABORT\n" + PressOkWhenFinished());
  filler.Free();
  std::string log = FailedRunLog(run);
  ExpectItsEndSaysTheDiskIsFull(log);
  EXPECT_THAT(log, HasSubstr(Utf8(Formatted(43, _drive.c_str())) + "\r\n" + Utf8(Formatted(40, "ADDON\\ROOM.BIN"))))
    << run.transcript;
}

// The chain's file left as it was on the full disk (Ignore), then the
// add-on's data\\addon103.txt cannot be written for a folder in its place
// (Abort): the run ended for that, and its end says so as for any failure,
// not that the disk is full.
TEST_F(SmallDisk, AFailureAfterAFullDiskTheRunWentOnPastIsToldAsItself)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Cramped", {"full/1.03", "room/old"}, _drive + "\\cramped");
  std::filesystem::create_directories(game.Path("data\\addon103.txt"));
  DriveFiller filler(_drive, 1 << 20);
  std::string question = "caption \"" + Utf8(Caption()) + "\" ";
  PatcherRun run = RunPatcher(ApplyPatchFile("cramped"), "any press IDYES\n" + question + "press IDIGNORE\n" +
                                                           question + "press IDABORT\n" + PressOkWhenFinished());
  filler.Free();
  std::string log = FailedRunLog(run);
  ASSERT_EQ(run.boxes.size(), 3u) << run.transcript;
  EXPECT_EQ(run.boxes[2].text, Utf8(Formatted(21, "1.03\\DATA\\ADDON103.TXT"))) << run.transcript;
  EXPECT_THAT(log, HasSubstr(Utf8(Formatted(41, _drive.c_str(), "ADDON\\ROOM.BIN"))));
  EXPECT_THAT(log, HasSubstr(Utf8(Formatted(9, "DATA\\ADDON103.TXT", 2))));
  EXPECT_THAT(log, Not(HasSubstr(Utf8(Formatted(43, _drive.c_str())))));
}

// The temporary folder's disk has no room for xdelta3: said so, not that
// xdelta3 is missing from a damaged patch.
TEST_F(SmallDisk, AWorkingFolderTheDiskCannotTakeIsSaidInTheLog)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Addon", {"full/1.03"});
  std::map<std::string, uint32_t> before = ChecksumsBelow(game.Folder());
  std::string temporary = _drive + "\\temp";
  std::filesystem::create_directories(temporary);
  Environment environment;
  environment.Set("TMP", temporary);
  environment.Set("TEMP", temporary);
  DriveFiller filler(_drive, 64 << 10);
  PatcherRun run = RunPatcher(ApplyPatchFile("addon"), "any press IDYES\ncaption \"Error in write\" press IDOK\n" +
                                                         PressOkWhenFinished());
  filler.Free();
  ExpectItsEndSaysTheDiskIsFull(FailedRunLog(run));
  EXPECT_EQ(ChecksumsBelow(game.Folder()), before);
}

// The disk fills while the commands of a run from 1.01 to 1.03 run, at its
// end: the uninstall log cannot take what the run did then (the shortcut
// and its folders). The run fails as one stopped before its executables,
// which keep their version, the record kept; a rerun once there is room
// repeats that end and logs it, and the uninstaller then leaves nothing the
// patch made.
TEST_F(SmallDisk, AFullDiskWhileTheCommandsRunLeavesTheEndToARerunThatLogsIt)
{
  const char* configApp = "SOFTWARE\\KvsApplyRuns\\Twins";
  const char* userKey = "Software\\KvsApplyRuns\\Twins";
  ApplyGame game(configApp, {"install/1.01", "twin/1.01"}, _drive + "\\twins");
  ShortcutGroup group("KvsApplyRuns\\Twins");
  RemoveRegistryTree(HKEY_CURRENT_USER, userKey);
  TempDir scratch;
  Environment environment;
  SetStall(environment, scratch, "command", "pause");

  std::optional<DriveFiller> filler;
  {
    // The driver answers on a thread of its own (it asserts nothing there)
    // while this one fills the disk.
    DialogDriver driver;
    ASSERT_TRUE(driver.LoadScript("timeout 150000\nsteptimeout 60000\n" + PressOkWhenFinished())) << driver.Failure();
    ASSERT_TRUE(driver.Start(ApplyPatchFile("twins") + " -silent", scratch.Path().string())) << driver.Failure();
    bool ended = false;
    std::thread driving([&driver, &ended] { ended = driver.Run(); });
    for (int waited = 0; waited < 120000 && StalledProcessId(scratch.File("stalled.txt")) == 0; waited += 50) Sleep(50);
    EXPECT_TRUE(Exists(game.Path("new\\sub\\added.txt"))) << "the run never came to its command";
    filler.emplace(_drive, 0);
    WriteFileBytes(scratch.File("stalled.txt.resume"), "");
    driving.join();
    EXPECT_TRUE(ended) << driver.Failure() << "\n" << driver.Transcript();
    EXPECT_EQ(driver.ExitCode(), 1u) << driver.Transcript();
    std::string log;
    for (const DriverDialog& dialog : driver.Dialogs())
      if (const DriverControl* edit = dialog.Find(IDC_LOG)) log = edit->_text;
    EXPECT_THAT(log, HasSubstr(Utf8(Formatted(60, game.Log().c_str()))));
    ExpectItsEndSaysTheDiskIsFull(log);
    EXPECT_THAT(log, Not(HasSubstr(Utf8(Formatted(6, "1.03")))));
  }
  EXPECT_THAT(game.LogLines(), Not(testing::Contains("F:" + group.Link("Play Apply Game"))));
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, configApp, "Version"), "<none>");
  EXPECT_EQ(FileCrc(game.Path("game.exe").c_str()), FileCrc((GamesFolder("twin/1.01") + "\\game.exe").c_str()));
  EXPECT_TRUE(Exists(game.Path(RerunRecordName)));

  filler.reset();
  SetStall(environment, scratch, "", "");
  PatcherRun second = RunPatcher(ApplyPatchFile("twins"), "any press IDYES\n" + PressOkWhenFinished());
  EXPECT_TRUE(second.ended) << second.transcript;
  EXPECT_EQ(second.exitCode, 0u) << second.transcript;
  EXPECT_EQ(second.boxes.size(), 1u) << second.transcript;
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, configApp, "Version"), "1.03");
  EXPECT_FALSE(Exists(game.Path(RerunRecordName)));
  const std::vector<std::string> logged = game.LogLines();
  EXPECT_THAT(logged, testing::Contains("F:" + group.Link("Play Apply Game")));
  EXPECT_THAT(logged, testing::Contains("F:" + game.Path("new\\sub\\added.txt")));

  ASSERT_NO_FATAL_FAILURE(UninstallGame(game));
  EXPECT_EQ(FilesBelow(game.Folder()),
            FilesLeftByTheUninstaller({"install/1.01", "twin/1.01"}, {"data\\gone.txt"}, {}));
  EXPECT_FALSE(Exists(game.Path("new")));
  EXPECT_FALSE(Exists(group.Link("Play Apply Game")));
  EXPECT_FALSE(Exists(CommonPrograms() + "\\KvsApplyRuns\\Twins"));
  RemoveRegistryTree(HKEY_CURRENT_USER, userKey);
}

// Answers each box with what the function says.
class AnsweredBoxes : public MessageBoxFunctions
{
public:
  explicit AnsweredBoxes(std::function<int(const char* caption)> answer)
    : _answer(std::move(answer)), _previous(CurrentMessageBoxFunctions)
  {
    CurrentMessageBoxFunctions = this;
  }
  ~AnsweredBoxes() override { CurrentMessageBoxFunctions = _previous; }
  AnsweredBoxes(const AnsweredBoxes&) = delete;
  AnsweredBoxes& operator=(const AnsweredBoxes&) = delete;

  int Show(HWND, const char*, const char* caption, UINT) override { return _answer(caption); }

private:
  std::function<int(const char*)> _answer;
  MessageBoxFunctions* _previous;
};

// The sets in process on the small drive, with a progress window hidden on
// this thread as the entry makes it.
class SmallDiskInProcess : public SmallDisk
{
protected:
  void SetUp() override
  {
    SmallDisk::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    InitCommonControls();
    _window = new ConsoleWindowProgress;
    _window->Create(PatchModule(), false);
    ASSERT_NE(_window->GetDialog(), nullptr);
    UninstallEntries.Clear();
    _game = _drive + "\\inprocess\\";
    std::error_code error;
    std::filesystem::remove_all(_game, error);
    std::filesystem::create_directories(_game);
  }
  void TearDown() override
  {
    if (_window.GetRef() && _window->GetDialog()) _window->Destroy();
    UninstallEntries.Clear();
    std::error_code error;
    if (!_game.empty()) std::filesystem::remove_all(_game, error);
  }

  RefPtr<ConsoleWindowProgress> _window;
  std::string _game;
};

// The add-on's 2 MB file on a drive with 1 MB left: its write fails for lack
// of room, and the run's full disk is that write's while the answer stops
// the set. Retry, the room freed meanwhile, writes the file; Ignore leaves
// the old one: either way the run goes on past that write, which then is
// not what a later failure ends it with.
TEST_F(SmallDiskInProcess, AWriteThatFoundTheDiskFullEndsTheRunOnlyWhenItStopsIt)
{
  static HMODULE addon = LoadLibraryExA(ApplyPatchFile("addon").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(addon, nullptr);
  const std::string blob = ReadFileBytes(GamesFolder("sets/addonAdd") + "\\addon\\blob.bin");
  const std::string old = "the blob before the add-on";
  struct
  {
    const char* _label;
    int _answer;
    bool _written;
    bool _stopped;
  } const cases[] = {
    {"Retry once there is room", IDRETRY, true, false},
    {"Ignore", IDIGNORE, false, false},
    {"Abort", IDABORT, false, true},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c._label);
    WriteFileBytes(_game + "addon\\blob.bin", old);
    DriveFiller filler(_drive, 1 << 20);
    ASSERT_GT(blob.size(), FreeBytes());
    int questions = 0;
    AnsweredBoxes boxes([&](const char* caption) {
      if (strcmp(caption, "Error in write") == 0) return IDOK;
      ++questions;
      if (c._answer == IDRETRY) filler.Free();
      return c._answer;
    });
    AutoArray<RString> notUpdated;
    RString fullDisk;
    PatchContext context;
    context._prefix.Assign("Add\\");
    context._rootFolder.Assign(_game.c_str());
    context._window = _window.GetRef();
    context._module = addon;
    context._names.Add(RString("ADD\\ADDON\\BLOB.BIN"));
    context._notUpdated = &notUpdated;
    context._fullDisk = &fullDisk;
    InstallFileSet(context, false);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(context._failed, c._stopped);
    EXPECT_EQ(std::string(fullDisk.CStr()), c._stopped ? _drive : std::string());
    EXPECT_EQ(ReadFileBytes(_game + "addon\\blob.bin"), c._written ? blob : old);
    EXPECT_EQ(FilesBelow(_game), std::vector<std::string>{"addon\\blob.bin"});
  }
}

// A step member whose record line finds the disk full: its file keeps what
// it had until the line is on disk. The question comes with the line not
// written and the file as it was; Retry, the room freed meanwhile, writes
// the line and changes the file, Ignore leaves the file as it was (not
// updated), Abort stops the set, the full disk its end. The result and the
// removal alike: room for the member's patch file and its result only.
TEST_F(SmallDiskInProcess, ARecordThatCannotBeWrittenStopsItsMember)
{
  static HMODULE steps = LoadLibraryExA(ApplyPatchFile("steps").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(steps, nullptr);
  constexpr uint32_t patch = 0x5EC0DE03;
  struct
  {
    const char* _label;
    const char* _member;
    const char* _file;
    uint64_t _left; // the room: a block for the patch file, and one for a result
    int _answer;
    bool _changed;
    bool _stopped;
  } const cases[] = {
    {"a result, Retry once there is room", "1.01-1.02\\DATA\\A.TXT.UPD", "data\\a.txt", 8192, IDRETRY, true, false},
    {"a result, Ignore", "1.01-1.02\\DATA\\A.TXT.UPD", "data\\a.txt", 8192, IDIGNORE, false, false},
    {"a result, Abort", "1.01-1.02\\DATA\\A.TXT.UPD", "data\\a.txt", 8192, IDABORT, false, true},
    {"a removal, Abort", "1.01-1.02\\DATA\\GONE.TXT.DEL", "data\\gone.txt", 4096, IDABORT, false, true},
  };
  SetXdelta3Path(BuildMachinePath(KV_XDELTA3_EXE).c_str());
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c._label);
    std::error_code error;
    std::filesystem::remove_all(_game, error);
    CopyFolder(GamesFolder("steps/1.01"), _game);
    const std::string file = _game + c._file;
    const std::string old = ReadFileBytes(file);
    const std::string record = _game + RerunRecordName;
    UninstallEntries.Clear();
    RerunRecordFile rerun(_game.c_str(), patch, UninstallEntries);
    DriveFiller filler(_drive, c._left);
    int questions = 0;
    AnsweredBoxes boxes([&](const char*) {
      // Asked again and again: Abort ends it.
      if (++questions > 1) return IDABORT;
      EXPECT_EQ(ReadFileBytes(file), old);
      EXPECT_THAT(ReadFileBytes(record), Not(HasSubstr(c._member)));
      if (c._answer == IDRETRY) filler.Free();
      return c._answer;
    });
    AutoArray<RString> notUpdated;
    RString fullDisk;
    PatchContext context;
    context._currentVersion = {1, 1};
    context._patchVersion = {1, 2};
    context._prefix.Assign("1.01-");
    context._rootFolder.Assign(_game.c_str());
    context._window = _window.GetRef();
    context._module = steps;
    context._names.Add(RString(c._member));
    context._notUpdated = &notUpdated;
    context._fullDisk = &fullDisk;
    context._record = &rerun;
    ApplyDeltaSet(context, DeltaSetMode::Step);
    char log[4096] = "";
    GetDlgItemTextA(_window->GetDialog(), IDC_LOG, log, sizeof log);
    SetDlgItemTextA(_window->GetDialog(), IDC_LOG, "");
    EXPECT_THAT(log, HasSubstr(Formatted(41, _drive.c_str(), RerunRecordName)));
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(context._failed, c._stopped);
    EXPECT_EQ(std::string(fullDisk.CStr()), c._stopped ? _drive : std::string());
    EXPECT_EQ(notUpdated.Size(), c._answer == IDIGNORE ? 1 : 0);
    if (c._changed)
    {
      EXPECT_EQ(ReadFileBytes(file), ReadFileBytes(GamesFolder("steps/1.02") + "\\" + c._file));
      EXPECT_THAT(ReadFileBytes(record), HasSubstr(c._member));
    }
    else
    {
      EXPECT_EQ(ReadFileBytes(file), old);
    }
    rerun.Remove();
  }
}

// The disk fills while the rerun record is written: the write is cut short
// and fails. Once there is room again, the next line is written whole after
// the lines written before, and reads as they do.
TEST_F(SmallDiskInProcess, TheRerunRecordGoesOnWholeAfterAWriteTheDiskCutShort)
{
  constexpr uint32_t patch = 0x5EC0DE02;
  const std::string path = _game + RerunRecordName;
  const char* first = "1.01-1.02\\DATA\\A.TXT.UPD";
  const char* next = "1.02-1.03\\DATA\\A.TXT.UPD";
  RerunRecordFile record(_game.c_str(), patch, UninstallEntries);
  ASSERT_TRUE(record.Add(RerunRecordDoneLine(first, 0x1111)));
  const uint64_t before = std::filesystem::file_size(path);
  {
    DriveFiller filler(_drive, 0);
    // More than the room left in the record's last block: part of it is written.
    RString lines;
    for (int i = 0; i < 200; ++i)
      lines = lines + RerunRecordDoneLine(Format("1.01-1.02\\DATA\\F%03d.TXT.UPD", i), 0x2222);
    EXPECT_FALSE(record.Add(lines));
    ASSERT_GT(std::filesystem::file_size(path), before) << "no write was cut short";
    ASSERT_LT(std::filesystem::file_size(path), before + uint64_t(lines.GetLength()));
  }
  EXPECT_TRUE(record.Add(RerunRecordDoneLine(next, 0x3333)));
  const std::string text = ReadFileBytes(path);
  RerunRecord read;
  ASSERT_TRUE(read.Read(text.data(), text.size(), patch));
  EXPECT_TRUE(read.ShowsDone(first));
  EXPECT_TRUE(read.ShowsDone(next));
  EXPECT_EQ(read.WholeLength(), text.size());
  record.Remove();
}
} // namespace
