// The payload sets applied in process, with the real xdelta3, over the sets
// patch the builder made (applyFixture changed some of its deltas): delta
// chains, version-step members, whole files, the answers to the boxes, what
// a stopped run left, and the files held until a run's end.

#include "KVSPatch/crcCheck.hpp"
#include "KVSPatch/distributions.hpp"
#include "KVSPatch/fileUtils.hpp"
#include "KVSPatch/payloadApply.hpp"
#include "KVSPatch/rerunRecord.hpp"
#include "KVSPatch/resource.hpp"
#include "KVSPatch/tests/applyRuns/applyRunSupport.hpp"
#include "KVSPatch/tests/payloadTestSupport.hpp"
#include "KVSPatch/tests/portableTestSupport.hpp"
#include "KVSPatch/uninstallLogWriter.hpp"
#include "KVSPatch/xdelta3Runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace applyRuns;
using testing::HasSubstr;
using testing::Not;

namespace
{
HMODULE SetsPayload()
{
  static HMODULE module = LoadLibraryExA(ApplyPatchFile("sets").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  return module;
}

// The patch from 1.01 to 1.03, whose steps both change game.exe.
HMODULE StepsPayload()
{
  static HMODULE module = LoadLibraryExA(ApplyPatchFile("steps").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  return module;
}

// The patch whose steps change voices.txt, in no checksum list, and whose
// step to 1.02 has no list at all.
HMODULE RerunsPayload()
{
  static HMODULE module = LoadLibraryExA(ApplyPatchFile("reruns").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  return module;
}

// Answers each box with what the function says, and keeps its text.
class AnsweredBoxes : public MessageBoxFunctions
{
public:
  explicit AnsweredBoxes(std::function<int(const std::string&)> answer)
    : _answer(std::move(answer)), _previous(CurrentMessageBoxFunctions)
  {
    CurrentMessageBoxFunctions = this;
  }
  ~AnsweredBoxes() override { CurrentMessageBoxFunctions = _previous; }
  AnsweredBoxes(const AnsweredBoxes&) = delete;
  AnsweredBoxes& operator=(const AnsweredBoxes&) = delete;

  int Show(HWND, const char* text, const char*, UINT) override
  {
    _texts.push_back(text);
    return _answer(text);
  }
  std::vector<std::string> _texts;

private:
  std::function<int(const std::string&)> _answer;
  MessageBoxFunctions* _previous;
};

std::vector<std::string> EntryLines()
{
  std::vector<std::string> lines;
  for (int i = 0; i < UninstallEntries.Size(); ++i) lines.push_back(FinalEntryText(UninstallEntries[i]).CStr());
  return lines;
}

AutoArray<RString> List(const std::vector<std::string>& names)
{
  AutoArray<RString> list;
  for (const std::string& name : names) list.Add(RString(name.c_str()));
  return list;
}

class PayloadSets : public ProgressWindowTest
{
protected:
  void SetUp() override
  {
    ProgressWindowTest::SetUp();
    ASSERT_NE(SetsPayload(), nullptr) << ApplyPatchFile("sets");
    UninstallEntries.Clear();
    SetXdelta3Path(BuildMachinePath(KV_XDELTA3_EXE).c_str());
    _root = _dir.File("game") + "\\";
    std::filesystem::create_directories(_root);
    // "patch.log" of failed actions lands in the current folder.
    _current.emplace(_dir.Path());
  }
  void TearDown() override
  {
    _current.reset();
    UninstallEntries.Clear();
    ProgressWindowTest::TearDown();
  }

  void Install(const std::string& folder) { CopyFolder(GamesFolder(folder), _root); }
  // Folder chains leave the process in the folders they make.
  void LeaveGame() { SetCurrentDirectoryA(_dir.Path().string().c_str()); }
  void Remove(const std::string& relative)
  {
    LeaveGame();
    std::filesystem::remove_all(_root + relative);
  }

  PatchContext Context(const char* prefix, const std::vector<std::string>& names = {})
  {
    PatchContext context;
    context._currentVersion = {1, 1};
    context._patchVersion = {1, 3};
    context._prefix.Assign(prefix);
    context._rootFolder.Assign(_root.c_str());
    context._window = _window.GetRef();
    context._module = SetsPayload();
    context._names = List(names);
    context._notUpdated = &_notUpdated;
    return context;
  }

  // The "DFF" set as a run collects it for the distributions.
  PatchContext ChainSet(const std::vector<std::string>& distributions)
  {
    PatchContext context = Context("DFF");
    CollectPayloadSet(context);
    SelectDistributionVariants(context._names, List(distributions), VariantsOfSteps);
    ChainMemberFiles(context._names);
    return context;
  }

  std::string Game(const std::string& relative) { return ReadFileBytes(_root + relative); }
  std::string Built(const std::string& folder, const std::string& relative)
  {
    return ReadFileBytes(GamesFolder(folder) + "\\" + relative);
  }
  std::string Log() { return Text(IDC_LOG); }
  // The delta of the installed broken.dat, named by its checksum.
  std::string BrokenDelta()
  {
    return Format("DFF\\DATA\\BROKEN.DAT.!%08X", unsigned(FileCrc((_root + "data\\broken.dat").c_str()))).CStr();
  }

  TempDir _dir;
  std::string _root;
  std::optional<CurrentFolder> _current;
  AutoArray<RString> _notUpdated;
};

int Never(const std::string& text)
{
  ADD_FAILURE() << "a box: " << text;
  return IDABORT;
}

TEST_F(PayloadSets, AChainAppliesEveryDeltaThatFitsInTurn)
{
  Install("chain/1.01");
  AnsweredBoxes boxes(Never);
  PatchContext context = ChainSet({});
  ApplyDeltaChains(context, AutoArray<RString>());
  EXPECT_FALSE(context._failed) << context._errorFile.CStr();
  EXPECT_TRUE(context._touched);
  // world.dat takes two deltas, units.dat one.
  EXPECT_EQ(Game("data\\world.dat"), Built("chain/1.03", "data\\world.dat"));
  EXPECT_EQ(Game("data\\units.dat"), Built("chain/1.03", "data\\units.dat"));
  // Nothing beside them: the patch files and temporaries are gone.
  EXPECT_EQ(FilesBelow(_root), (std::vector<std::string>{"data\\units.dat", "data\\world.dat"}));
}

// broken.dat's delta fails; its chain ends, world.dat's goes on, and the
// failure reaches the caller only when the user did not choose to go on.
TEST_F(PayloadSets, AFailingChainEndsItsFileOnlyAndReachesTheCallerUnlessIgnored)
{
  for (int answer : {IDABORT, IDIGNORE})
  {
    SCOPED_TRACE(answer == IDABORT ? "Abort" : "Ignore");
    Remove("");
    Install("chain/1.01");
    Install("broken/1.01");
    AnsweredBoxes boxes([&](const std::string&) { return answer; });
    PatchContext context = ChainSet({});
    ApplyDeltaChains(context, AutoArray<RString>());
    ASSERT_EQ(boxes._texts.size(), 1u);
    EXPECT_EQ(boxes._texts[0], Formatted(30, "DATA\\BROKEN.DAT"));
    EXPECT_EQ(context._failed, answer == IDABORT);
    if (answer == IDABORT)
    {
      EXPECT_STREQ(context._errorFile, "DATA\\BROKEN.DAT");
    }
    EXPECT_EQ(Game("data\\broken.dat"), Built("broken/1.01", "data\\broken.dat"));
    EXPECT_EQ(Game("data\\world.dat"), Built("chain/1.03", "data\\world.dat"));
    EXPECT_THAT(Log(), HasSubstr("Update DFF\\DATA\\BROKEN.DAT.!"));
    EXPECT_EQ(FilesBelow(_root), (std::vector<std::string>{"data\\broken.dat", "data\\units.dat", "data\\world.dat"}));
  }
}

// loop.dat: A gives B and B gives A.
TEST_F(PayloadSets, AChainThatGoesRoundStopsAndFails)
{
  Install("loop/a");
  AnsweredBoxes boxes(Never);
  PatchContext context = ChainSet({});
  ApplyDeltaChains(context, AutoArray<RString>());
  EXPECT_TRUE(context._failed);
  EXPECT_STREQ(context._errorFile, "DATA\\LOOP.DAT");
  EXPECT_EQ(Game("data\\loop.dat"), Built("loop/a", "data\\loop.dat"));
}

// variant.dat has a plain delta and one for Steam from the same checksum.
TEST_F(PayloadSets, AChainTakesTheChosenDistributionsDeltaBeforeThePlainOne)
{
  struct Case
  {
    std::vector<std::string> distributions;
    const char* folder;
    const char* file;
  };
  const Case cases[] = {{{"Steam"}, "variant/steam", "data\\variant2.dat"},
                        {{"Online", "Steam"}, "variant/steam", "data\\variant2.dat"},
                        {{}, "variant/plain", "data\\variant.dat"},
                        {{"Retail"}, "variant/plain", "data\\variant.dat"}};
  AnsweredBoxes boxes(Never);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.folder);
    Remove("");
    Install("variant/from");
    PatchContext context = ChainSet(c.distributions);
    ApplyDeltaChains(context, List(c.distributions));
    EXPECT_FALSE(context._failed) << context._errorFile.CStr();
    EXPECT_EQ(Game("data\\variant.dat"), Built(c.folder, c.file));
  }
}

TEST_F(PayloadSets, RetryAppliesTheExtractedPatchFileAgain)
{
  Install("broken/1.01");
  PatchContext context = Context("DFF");
  std::string member = BrokenDelta();
  std::string patchFile = _root + member.substr(4);
  DWORD size = 0;
  const void* good = FindPayloadResource(&size, SetsPayload(), "GOOD\\BROKEN.DELTA");
  ASSERT_NE(good, nullptr);
  // Mended between the attempts: only the file extracted before serves the retry.
  AnsweredBoxes boxes([&](const std::string&) {
    EXPECT_TRUE(Exists(patchFile)) << patchFile;
    WriteFileBytes(patchFile, std::string(static_cast<const char*>(good), size));
    return IDRETRY;
  });
  context._names = List({member});
  EXPECT_TRUE(ApplyDeltaSet(context, DeltaSetMode::Chain)) << context._errorFile.CStr();
  EXPECT_EQ(boxes._texts.size(), 1u);
  EXPECT_EQ(Game("data\\broken.dat"), Built("broken/1.02", "data\\broken.dat"));
  EXPECT_EQ(FilesBelow(_root), std::vector<std::string>{"data\\broken.dat"});
}

TEST_F(PayloadSets, AbortRemovesTheTemporaryAndThePatchFile)
{
  Install("broken/1.01");
  PatchContext context = Context("DFF");
  std::string member = BrokenDelta();
  context._names = List({member});
  AnsweredBoxes boxes([](const std::string&) { return IDABORT; });
  EXPECT_FALSE(ApplyDeltaSet(context, DeltaSetMode::Chain));
  EXPECT_TRUE(context._failed);
  EXPECT_STREQ(context._errorFile, "DATA\\BROKEN.DAT");
  EXPECT_EQ(Game("data\\broken.dat"), Built("broken/1.01", "data\\broken.dat"));
  EXPECT_EQ(FilesBelow(_root), std::vector<std::string>{"data\\broken.dat"});
}

TEST_F(PayloadSets, StepMembersChangeTheirFilesAndAreCheckedAgainstTheTargetVersion)
{
  Install("steps/1.01");
  AnsweredBoxes boxes(Never);
  PatchContext context = Context("1.01-", {"1.01-1.02\\DATA\\A.TXT.UPD", "1.01-1.02\\CONFIG\\KEEP.CFG.UPD",
                                           "1.01-1.02\\DATA\\GONE.TXT.DEL", "1.01-1.02\\DATA\\SAME.TXT.EQU"});
  EXPECT_TRUE(ApplyDeltaSet(context, DeltaSetMode::Step)) << context._errorFile.CStr();
  EXPECT_FALSE(context._failed);
  EXPECT_EQ(Game("data\\a.txt"), Built("steps/1.02", "data\\a.txt"));
  EXPECT_EQ(Game("config\\keep.cfg"), Built("steps/1.02", "config\\Keep.CFG"));
  // An existing file keeps the spelling it has on disk.
  EXPECT_EQ(SpelledOnDisk(_root + "config\\keep.cfg"), "Keep.CFG");
  EXPECT_FALSE(Exists(_root + "data\\gone.txt"));
  EXPECT_EQ(Game("data\\same.txt"), Built("steps/1.01", "data\\same.txt"));
  EXPECT_EQ(FilesBelow(_root), (std::vector<std::string>{"config\\keep.cfg", "data\\a.txt", "data\\bad.txt",
                                                         "data\\same.txt", "game.exe"}));
  // A changed file in the game folder is no new entry.
  EXPECT_TRUE(EntryLines().empty());
}

// The temporary is held open by another, who lets it be written but not
// renamed: the rename fails, and the old file must still be there.
TEST_F(PayloadSets, AResultThatCannotTakeTheFilesPlaceLeavesTheOldFile)
{
  Install("steps/1.01");
  WriteFileBytes(_root + "data\\a.txt.tmp", "");
  UniqueHandle held(CreateFileA((_root + "data\\a.txt.tmp").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
  AnsweredBoxes boxes(Never);
  PatchContext context = Context("1.01-", {"1.01-1.02\\DATA\\A.TXT.UPD"});
  EXPECT_FALSE(ApplyDeltaSet(context, DeltaSetMode::Step));
  EXPECT_TRUE(context._failed);
  EXPECT_STREQ(context._errorFile, "DATA\\A.TXT");
  EXPECT_EQ(Game("data\\a.txt"), Built("steps/1.01", "data\\a.txt"));
}

constexpr uint32_t RecordedPatch = 0x5EC0DE01;

// broken.dat turns into a link to a read-only file outside the game while
// its delta runs (between a failed attempt and its Retry): the result never
// goes there, and what the link leads to keeps its content and attributes.
TEST_F(PayloadSets, ALinkFoundWhereTheResultGoesIsNotFollowed)
{
  Install("broken/1.01");
  const std::string member = BrokenDelta();
  const std::string file = _root + "data\\broken.dat";
  const std::string outside = _dir.File("outside.dat");
  WriteFileBytes(outside, "outside the game");
  ASSERT_TRUE(SetFileAttributesA(outside.c_str(), FILE_ATTRIBUTE_READONLY));
  // The link goes as a link (a delete through it would take its target), before the folder.
  struct Cleanup
  {
    const std::string& _file;
    const std::string& _outside;
    ~Cleanup()
    {
      RemoveFileLink(_file);
      SetFileAttributesA(_outside.c_str(), FILE_ATTRIBUTE_NORMAL);
      SetEnvironmentVariableA("KV_FAKE_XDELTA3_OUTPUT", nullptr);
      SetEnvironmentVariableA("KV_FAKE_XDELTA3_EXIT", nullptr);
    }
  } cleanup{file, outside};
  SetXdelta3Path((ProgramFolder() + "\\fakeXdelta3.exe").c_str());
  SetEnvironmentVariableA("KV_FAKE_XDELTA3_OUTPUT", "what the delta made");
  SetEnvironmentVariableA("KV_FAKE_XDELTA3_EXIT", "1");
  bool linked = false;
  AnsweredBoxes boxes([&](const std::string&) {
    if (linked) return IDABORT;
    std::filesystem::remove(file);
    linked = MakeFileLink(file, outside);
    SetEnvironmentVariableA("KV_FAKE_XDELTA3_EXIT", "0");
    return IDRETRY;
  });
  PatchContext context = Context("DFF", {member});
  EXPECT_FALSE(ApplyDeltaSet(context, DeltaSetMode::Chain));
  ASSERT_TRUE(linked);
  EXPECT_EQ(boxes._texts.size(), 1u);
  EXPECT_TRUE(context._failed);
  EXPECT_STREQ(context._errorFile, "DATA\\BROKEN.DAT");
  EXPECT_EQ(GetFileAttributesA(outside.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD(FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(ReadFileBytes(outside), "outside the game");
}

// The checksum list of 1.02 disowns what the step makes of bad.txt: it is
// checked before it takes the file's place, and never does, nor goes into
// the rerun record, whatever the answer; the set went on only when ignored.
TEST_F(PayloadSets, AStepResultThatFailsItsCheckStopsTheSetUnlessIgnored)
{
  const uint32_t made = FileCrc((GamesFolder("steps/1.02") + "\\data\\bad.txt").c_str());
  const uint32_t listed = FileCrc((GamesFolder("checks/1.02") + "\\data\\bad.txt").c_str());
  const uint32_t a = FileCrc((GamesFolder("steps/1.02") + "\\data\\a.txt").c_str());
  for (int answer : {IDABORT, IDRETRY, IDIGNORE})
  {
    SCOPED_TRACE(answer == IDABORT ? "Abort" : answer == IDRETRY ? "Retry" : "Ignore");
    Remove("");
    Install("steps/1.01");
    _notUpdated.Clear();
    RerunRecordFile record(_root.c_str(), RecordedPatch, UninstallEntries);
    AnsweredBoxes boxes([&](const std::string&) { return answer; });
    PatchContext context = Context("1.01-", {"1.01-1.02\\DATA\\BAD.TXT.UPD", "1.01-1.02\\DATA\\A.TXT.UPD"});
    context._record = &record;
    EXPECT_EQ(ApplyDeltaSet(context, DeltaSetMode::Step), answer == IDIGNORE);
    ASSERT_EQ(boxes._texts.size(), 1u);
    // Named as the list names the file, not as its temporary.
    EXPECT_EQ(boxes._texts[0], Formatted(12, "data\\bad.txt", unsigned(listed), unsigned(made)));
    EXPECT_THAT(Log(), HasSubstr(Formatted(12, "data\\bad.txt", unsigned(listed), unsigned(made))));
    EXPECT_EQ(Game("data\\bad.txt"), Built("steps/1.01", "data\\bad.txt"));
    EXPECT_EQ(Game("data\\a.txt"), Built(answer == IDIGNORE ? "steps/1.02" : "steps/1.01", "data\\a.txt"));
    EXPECT_FALSE(Exists(_root + "data\\bad.txt.tmp"));
    std::string recorded = ReadFileBytes(_root + RerunRecordName);
    if (answer == IDIGNORE)
    {
      EXPECT_EQ(recorded, std::string(RerunRecordStart(RecordedPatch).CStr()) +
                            RerunRecordDoneLine("1.01-1.02\\DATA\\A.TXT.UPD", a).CStr());
      EXPECT_EQ(Strings(_notUpdated), std::vector<std::string>{"data\\bad.txt"});
    }
    else
    {
      EXPECT_THAT(recorded, Not(HasSubstr("BAD.TXT")));
      EXPECT_STREQ(context._errorFile, "DATA\\BAD.TXT");
    }
    record.Remove();
  }
}

// An action that wrote part of its temporary and failed: going on past it
// leaves no ".tmp" in the game folder, and so does stopping.
TEST_F(PayloadSets, AFailedActionLeavesNoTemporaryWhateverTheAnswer)
{
  SetXdelta3Path((ProgramFolder() + "\\fakeXdelta3.exe").c_str());
  SetEnvironmentVariableA("KV_FAKE_XDELTA3_OUTPUT", "half written");
  SetEnvironmentVariableA("KV_FAKE_XDELTA3_EXIT", "1");
  for (int answer : {IDABORT, IDIGNORE})
  {
    SCOPED_TRACE(answer == IDABORT ? "Abort" : "Ignore");
    Remove("");
    Install("steps/1.01");
    std::vector<std::string> before = FilesBelow(_root);
    AnsweredBoxes boxes([&](const std::string&) { return answer; });
    PatchContext context = Context("1.01-", {"1.01-1.02\\DATA\\A.TXT.UPD"});
    EXPECT_EQ(ApplyDeltaSet(context, DeltaSetMode::Step), answer == IDIGNORE);
    EXPECT_EQ(boxes._texts.size(), 1u);
    EXPECT_EQ(FilesBelow(_root), before);
    EXPECT_EQ(Game("data\\a.txt"), Built("steps/1.01", "data\\a.txt"));
  }
  SetEnvironmentVariableA("KV_FAKE_XDELTA3_OUTPUT", nullptr);
  SetEnvironmentVariableA("KV_FAKE_XDELTA3_EXIT", nullptr);
}

TEST_F(PayloadSets, ANewFileGetsALowerCaseNameAndItsFoldersAndItselfLogged)
{
  Install("steps/1.01");
  AnsweredBoxes boxes(Never);
  PatchContext context = Context("1.01-", {"1.01-1.02\\NEW\\SUB\\ADDED.TXT.NEW"});
  EXPECT_TRUE(ApplyDeltaSet(context, DeltaSetMode::Step)) << context._errorFile.CStr();
  EXPECT_EQ(Game("new\\sub\\added.txt"), Built("steps/1.02", "new\\sub\\added.txt"));
  EXPECT_EQ(SpelledOnDisk(_root + "new"), "new");
  EXPECT_EQ(SpelledOnDisk(_root + "new\\sub"), "sub");
  EXPECT_EQ(SpelledOnDisk(_root + "new\\sub\\added.txt"), "added.txt");
  // Every folder on its way, then the file under its final name.
  std::vector<std::string> lines = EntryLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"D:" + _root + "new", "D:" + _root + "new\\sub",
                                      "F:" + _root + "new\\sub\\added.txt"}));
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].substr(0, 2), "D:") << lines[i];
}

// With a target directory the file is made there from the game folder's,
// which stays; once it is there, it is patched there.
TEST_F(PayloadSets, AStepWithATargetDirectoryWritesInIt)
{
  Install("steps/1.01");
  AnsweredBoxes boxes(Never);
  PatchContext context = Context("1.01-", {"1.01-1.02\\DATA\\A.TXT.UPD"});
  context._targetDirectory = "Exp";
  EXPECT_TRUE(ApplyDeltaSet(context, DeltaSetMode::Step)) << context._errorFile.CStr();
  EXPECT_EQ(Game("Exp\\data\\a.txt"), Built("steps/1.02", "data\\a.txt"));
  EXPECT_EQ(Game("data\\a.txt"), Built("steps/1.01", "data\\a.txt"));
  std::vector<std::string> lines = EntryLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"D:" + _root + "Exp", "D:" + _root + "Exp\\data",
                                      "F:" + _root + "Exp\\data\\a.txt"}));

  WriteFileBytes(_root + "Exp\\data\\a.txt", Built("steps/1.01", "data\\a.txt"));
  std::filesystem::remove(_root + "data\\a.txt");
  context._names = List({"1.01-1.02\\DATA\\A.TXT.UPD"});
  EXPECT_TRUE(ApplyDeltaSet(context, DeltaSetMode::Step)) << context._errorFile.CStr();
  EXPECT_EQ(Game("Exp\\data\\a.txt"), Built("steps/1.02", "data\\a.txt"));
  EXPECT_FALSE(Exists(_root + "data\\a.txt"));
}

// A removal in the target directory takes the file there; the game folder's
// own file, which the target directory leaves in place, stays.
TEST_F(PayloadSets, ARemovalWithATargetDirectoryLeavesTheGameFoldersFile)
{
  Install("steps/1.01");
  WriteFileBytes(_root + "data\\silent.txt", "the game folder's");
  AnsweredBoxes boxes(Never);
  PatchContext context = Context("1.01-", {"1.01-1.02\\DATA\\SILENT.TXT.DEL-SILENT"});
  context._targetDirectory = "Exp";
  EXPECT_TRUE(ApplyDeltaSet(context, DeltaSetMode::Step)) << context._errorFile.CStr();
  EXPECT_EQ(Game("data\\silent.txt"), "the game folder's");

  WriteFileBytes(_root + "Exp\\data\\silent.txt", "the target directory's");
  context._names = List({"1.01-1.02\\DATA\\SILENT.TXT.DEL-SILENT"});
  EXPECT_TRUE(ApplyDeltaSet(context, DeltaSetMode::Step)) << context._errorFile.CStr();
  EXPECT_FALSE(Exists(_root + "Exp\\data\\silent.txt"));
  EXPECT_EQ(Game("data\\silent.txt"), "the game folder's");
}

TEST_F(PayloadSets, WholeFilesAreCheckedAndOnlyNewOnesLogged)
{
  CopyFolder(GamesFolder("install/1.01") + "\\docs", _root + "docs");
  AnsweredBoxes boxes(Never);
  PatchContext context = Context("All\\");
  CollectPayloadSet(context);
  InstallFileSet(context);
  EXPECT_FALSE(context._failed) << context._errorFile.CStr();
  EXPECT_EQ(Game("docs\\readme.txt"), Built("sets/all", "docs\\readme.txt"));
  EXPECT_EQ(Game("docs\\extra\\notes.txt"), Built("sets/all", "docs\\extra\\notes.txt"));
  std::vector<std::string> lines = EntryLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"D:" + _root + "docs\\extra", "F:" + _root + "docs\\extra\\notes.txt"}));
  for (const std::string& line : lines) EXPECT_EQ(line.find("readme"), std::string::npos) << line;

  // A set that is not logged (the working folder's) records nothing.
  UninstallEntries.Clear();
  Remove("docs\\extra");
  InstallFileSet(context, false);
  EXPECT_TRUE(Exists(_root + "docs\\extra\\notes.txt"));
  EXPECT_TRUE(EntryLines().empty());
}

// BAD\DATA\A.TXT holds the readme's bytes, which the list of 1.03 disowns.
// Retry extracts it again (what was damaged meanwhile is written anew) and
// checks it again; Abort then stops the set, Ignore goes on.
TEST_F(PayloadSets, AWholeFileThatFailsItsCheckIsExtractedAgainOnRetry)
{
  uint32_t listed = FileCrc((GamesFolder("full/1.03") + "\\data\\a.txt").c_str());
  uint32_t made = FileCrc((GamesFolder("sets/all") + "\\docs\\readme.txt").c_str());
  const std::string mismatch = Formatted(12, "data\\a.txt", unsigned(listed), unsigned(made));
  for (int last : {IDABORT, IDIGNORE})
  {
    SCOPED_TRACE(last == IDABORT ? "Abort" : "Ignore");
    Remove("");
    AnsweredBoxes boxes([&](const std::string&) {
      if (boxes._texts.size() > 1) return last;
      WriteFileBytes(_root + "data\\a.txt", "damaged");
      return IDRETRY;
    });
    PatchContext context = Context("BAD\\", {"BAD\\DATA\\A.TXT"});
    InstallFileSet(context);
    EXPECT_EQ(boxes._texts, (std::vector<std::string>{mismatch, mismatch}));
    EXPECT_EQ(Game("data\\a.txt"), Built("sets/all", "docs\\readme.txt"));
    EXPECT_EQ(context._failed, last == IDABORT);
    if (last == IDABORT)
    {
      EXPECT_STREQ(context._errorFile, "DATA\\A.TXT");
    }
  }
}

TEST_F(PayloadSets, AWholeFileThatCannotBeWrittenIsAskedAbout)
{
  // A folder where the file should go: it cannot be written.
  std::filesystem::create_directories(_root + "docs\\readme.txt");
  for (int answer : {IDIGNORE, IDABORT})
  {
    SCOPED_TRACE(answer == IDABORT ? "Abort" : "Ignore");
    AnsweredBoxes boxes([&](const std::string&) { return answer; });
    PatchContext context = Context("All\\");
    CollectPayloadSet(context);
    InstallFileSet(context);
    ASSERT_EQ(boxes._texts.size(), 1u);
    EXPECT_EQ(boxes._texts[0], Formatted(21, "ALL\\DOCS\\README.TXT"));
    EXPECT_EQ(context._failed, answer == IDABORT);
    if (answer == IDABORT)
    {
      EXPECT_STREQ(context._errorFile, "DOCS\\README.TXT");
    }
    Remove("docs\\extra");
  }
}

// What a run stopped short leaves: a.txt at 1.02 and keep.cfg at 1.03 (a
// later version's list knows it), added.txt with the bytes of its ".new",
// gone.txt gone. Each member is passed over, nothing asked, nothing left
// beside; the new file is logged as applying it logs it.
TEST_F(PayloadSets, StepMembersWhoseFilesAreThereAlreadyArePassedOver)
{
  Install("steps/1.01");
  WriteFileBytes(_root + "data\\a.txt", Built("steps/1.02", "data\\a.txt"));
  WriteFileBytes(_root + "config\\Keep.CFG", Built("steps/1.03", "config\\Keep.CFG"));
  WriteFileBytes(_root + "new\\sub\\added.txt", Built("steps/1.02", "new\\sub\\added.txt"));
  Remove("data\\gone.txt");
  std::map<std::string, uint32_t> before = ChecksumsBelow(_root);
  AnsweredBoxes boxes(Never);
  PatchContext context = Context("1.01-", {"1.01-1.02\\DATA\\A.TXT.UPD", "1.01-1.02\\CONFIG\\KEEP.CFG.UPD",
                                           "1.01-1.02\\NEW\\SUB\\ADDED.TXT.NEW", "1.01-1.02\\DATA\\GONE.TXT.DEL"});
  EXPECT_TRUE(ApplyDeltaSet(context, DeltaSetMode::Step)) << context._errorFile.CStr();
  EXPECT_EQ(ChecksumsBelow(_root), before);
  std::vector<std::string> lines = EntryLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"D:" + _root + "new", "D:" + _root + "new\\sub",
                                      "F:" + _root + "new\\sub\\added.txt"}));
  EXPECT_EQ(_notUpdated.Size(), 0);
}

// same.txt changes in no step: its member makes no temporary, and a file of
// the user's of that name stays.
TEST_F(PayloadSets, AMemberThatWritesNoTemporaryLeavesTheUsersFileOfItsName)
{
  Install("steps/1.01");
  WriteFileBytes(_root + "data\\same.txt.tmp", "the user's");
  AnsweredBoxes boxes(Never);
  PatchContext context = Context("1.01-", {"1.01-1.02\\DATA\\SAME.TXT.EQU"});
  EXPECT_TRUE(ApplyDeltaSet(context, DeltaSetMode::Step)) << context._errorFile.CStr();
  EXPECT_EQ(Game("data\\same.txt.tmp"), "the user's");
}

// Going on past an error leaves the file, which the run names at its end: a
// failed delta, a result its list disowns, a whole file that cannot be written.
TEST_F(PayloadSets, WhatTheUserWentOnPastJoinsTheFilesNotUpdated)
{
  AnsweredBoxes boxes([](const std::string&) { return IDIGNORE; });
  Install("steps/1.01");
  WriteFileBytes(_root + "data\\a.txt", "damaged");
  PatchContext steps = Context("1.01-", {"1.01-1.02\\DATA\\A.TXT.UPD", "1.01-1.02\\DATA\\BAD.TXT.UPD"});
  EXPECT_TRUE(ApplyDeltaSet(steps, DeltaSetMode::Step));
  std::filesystem::create_directories(_root + "docs\\readme.txt");
  PatchContext all = Context("All\\");
  CollectPayloadSet(all);
  InstallFileSet(all);
  EXPECT_FALSE(all._failed);
  EXPECT_EQ(Strings(_notUpdated), (std::vector<std::string>{"DATA\\A.TXT", "data\\bad.txt", "DOCS\\README.TXT"}));
}

// A chain's file held open against readers, and a folder where another
// should be: neither can be told by its checksum, so both are left, logged
// and named; the chain of a file that is simply missing does nothing.
TEST_F(PayloadSets, AChainsFileThatCannotBeReadIsLeftAndNamed)
{
  Install("chain/1.01");
  std::filesystem::remove(_root + "data\\units.dat");
  std::filesystem::create_directories(_root + "data\\units.dat");
  UniqueHandle held(CreateFileA((_root + "data\\world.dat").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
  AnsweredBoxes boxes(Never);
  PatchContext context = ChainSet({});
  ApplyDeltaChains(context, AutoArray<RString>());
  held.Reset();
  EXPECT_FALSE(context._failed) << context._errorFile.CStr();
  EXPECT_EQ(Game("data\\world.dat"), Built("chain/1.01", "data\\world.dat"));
  EXPECT_EQ(Strings(_notUpdated), (std::vector<std::string>{"DATA\\UNITS.DAT", "DATA\\WORLD.DAT"}));
  for (const char* file : {"DATA\\UNITS.DAT", "DATA\\WORLD.DAT"}) EXPECT_THAT(Log(), HasSubstr(Formatted(42, file)));
}

// game.exe tells the installed version: what each step makes of it waits
// beside it, the next step starting from there, and game.exe stays as it was.
TEST_F(PayloadSets, AHeldFilesStepsWaitBesideIt)
{
  Install("steps/1.01");
  AutoArray<RString> held;
  held.Add(RString((_root + "game.exe").c_str()));
  AnsweredBoxes boxes(Never);
  for (const char* member : {"1.01-1.02\\GAME.EXE.UPD", "1.02-1.03\\GAME.EXE.UPD"})
  {
    SCOPED_TRACE(member);
    PatchContext context = Context(member[3] == '1' ? "1.01-" : "1.02-", {member});
    context._module = StepsPayload();
    context._heldFiles = &held;
    EXPECT_TRUE(ApplyDeltaSet(context, DeltaSetMode::Step)) << context._errorFile.CStr();
    EXPECT_EQ(Game("game.exe"), Built("steps/1.01", "game.exe"));
  }
  EXPECT_EQ(Game("game.exe.pending"), Built("steps/1.03", "game.exe"));
  EXPECT_FALSE(Exists(_root + "game.exe.tmp"));
}

// voices.txt lies below a folder whose name holds a space: no checksum list
// names it. Its step member is passed over only while the file holds what
// this patch's record says the member, or a later step, left; else its delta
// is applied, and does not fit what an earlier run left.
TEST_F(PayloadSets, TheRerunRecordPassesOverAStepMemberWhoseFileHoldsWhatItRecorded)
{
  const std::string voices = "data\\sound files\\voices.txt";
  const std::string member = "1.01-1.02\\DATA\\SOUND FILES\\VOICES.TXT.UPD";
  const std::string left = "voices: what an earlier run left";
  CrcCalculator calculator;
  calculator.Reset();
  calculator.Add(left.data(), ptrdiff_t(left.size()));
  const uint32_t leftCrc = calculator.Result();
  struct
  {
    const char* _label;
    bool _there;         // voices.txt holds what was left, else it is missing
    std::string _record; // after the record's first line
    uint32_t _patch;     // whose record
    bool _passedOver;
  } const cases[] = {
    {"the member's own result", true, RerunRecordDoneLine(member.c_str(), leftCrc).CStr(), RecordedPatch, true},
    {"a later step's result", true,
     RerunRecordDoneLine("1.02-1.03\\DATA\\SOUND FILES\\VOICES.TXT.UPD", leftCrc).CStr(), RecordedPatch, true},
    {"an earlier step's result", true,
     RerunRecordDoneLine("1.00-1.01\\DATA\\SOUND FILES\\VOICES.TXT.UPD", leftCrc).CStr(), RecordedPatch, false},
    {"another result", true, RerunRecordDoneLine(member.c_str(), leftCrc ^ 1).CStr(), RecordedPatch, false},
    {"another patch's record", true, RerunRecordDoneLine(member.c_str(), leftCrc).CStr(), RecordedPatch + 1, false},
    {"removed by a later step", false,
     RerunRecordRemovedLine("1.02-1.03\\DATA\\SOUND FILES\\VOICES.TXT.DEL").CStr(), RecordedPatch, true},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c._label);
    Remove("");
    Install("reruns/1.01");
    if (c._there) WriteFileBytes(_root + voices, left);
    else std::filesystem::remove(_root + voices);
    WriteFileBytes(_root + RerunRecordName, RerunRecordStart(c._patch).CStr() + c._record);
    RerunRecordFile record(_root.c_str(), RecordedPatch, UninstallEntries);
    int boxes = 0;
    AnsweredBoxes answers([&](const std::string&) {
      ++boxes;
      return IDABORT;
    });
    PatchContext context = Context("1.01-", {member});
    context._module = RerunsPayload();
    context._record = &record;
    EXPECT_EQ(ApplyDeltaSet(context, DeltaSetMode::Step), c._passedOver);
    EXPECT_EQ(boxes, c._passedOver ? 0 : 1);
    EXPECT_EQ(Exists(_root + voices), c._there);
    if (c._there)
    {
      EXPECT_EQ(Game(voices), left);
    }
  }
}

// a.txt is in the lists of 1.02 and 1.03. A record that says the step to
// 1.03 left the file as it is now (at 1.01) is none of a run's: the lists
// decide, and both steps are applied. Believed, it would leave 1.01 there.
TEST_F(PayloadSets, ARecordThatTheListsContradictDecidesNothing)
{
  AnsweredBoxes boxes(Never);
  for (bool checked : {true, false})
  {
    SCOPED_TRACE(checked ? "checked against the lists" : "believed");
    Remove("");
    Install("steps/1.01");
    std::string installed = Game("data\\a.txt");
    CrcCalculator calculator;
    calculator.Reset();
    calculator.Add(installed.data(), ptrdiff_t(installed.size()));
    WriteFileBytes(_root + RerunRecordName,
                   std::string(RerunRecordStart(RecordedPatch).CStr()) +
                     RerunRecordDoneLine("1.02-1.03\\DATA\\A.TXT.UPD", calculator.Result()).CStr());
    RerunRecordFile record(_root.c_str(), RecordedPatch, UninstallEntries);
    for (const char* member : {"1.01-1.02\\DATA\\A.TXT.UPD", "1.02-1.03\\DATA\\A.TXT.UPD"})
    {
      PatchContext context = Context(member[3] == '1' ? "1.01-" : "1.02-", {member});
      context._module = StepsPayload();
      context._record = &record;
      if (checked) DropRecordedResultsOfNoRun(context);
      EXPECT_TRUE(ApplyDeltaSet(context, DeltaSetMode::Step)) << context._errorFile.CStr();
    }
    EXPECT_EQ(Game("data\\a.txt"), checked ? Built("steps/1.03", "data\\a.txt") : installed);
  }
}

// A record line for a step the patch lacks, with the checksum a.txt has now
// (at 1.01): no run of this payload wrote it, and it decides nothing; both
// steps are applied. Believed, a later step's line would make both pass
// over the file.
TEST_F(PayloadSets, ARecordLineForAStepThePatchLacksDecidesNothing)
{
  AnsweredBoxes boxes(Never);
  for (const char* forged : {"1.01-9.99\\DATA\\A.TXT.UPD", "1.02-1.04\\DATA\\A.TXT.UPD"})
  {
    SCOPED_TRACE(forged);
    Remove("");
    Install("steps/1.01");
    WriteFileBytes(_root + RerunRecordName, std::string(RerunRecordStart(RecordedPatch).CStr()) +
                                              RerunRecordDoneLine(forged, FileCrc((_root + "data\\a.txt").c_str())).CStr());
    RerunRecordFile record(_root.c_str(), RecordedPatch, UninstallEntries);
    for (const char* member : {"1.01-1.02\\DATA\\A.TXT.UPD", "1.02-1.03\\DATA\\A.TXT.UPD"})
    {
      PatchContext context = Context(member[3] == '1' ? "1.01-" : "1.02-", {member});
      context._module = StepsPayload();
      context._record = &record;
      DropRecordedResultsOfNoRun(context);
      EXPECT_TRUE(ApplyDeltaSet(context, DeltaSetMode::Step)) << context._errorFile.CStr();
    }
    EXPECT_EQ(Game("data\\a.txt"), Built("steps/1.03", "data\\a.txt"));
  }
}

// Each step member applied joins the record at once, with what its file
// holds then (a removal as one); one that does nothing does not. The run's
// first write names the record for the uninstaller, and carries this
// patch's record on after its last whole line, or takes the place of any
// other; the record goes when the run completes.
TEST_F(PayloadSets, AppliedStepMembersGoIntoTheRerunRecord)
{
  const std::string keep = RerunRecordDoneLine("1.01-1.02\\CONFIG\\KEEP.CFG.UPD", 0x1234).CStr();
  struct
  {
    const char* _label;
    std::string _before; // the record's text before the run; empty: none
    std::string _kept;   // what of it the record goes on after
  } const cases[] = {
    {"none", "", RerunRecordStart(RecordedPatch).CStr()},
    {"another patch's", std::string(RerunRecordStart(RecordedPatch + 1).CStr()) + keep,
     RerunRecordStart(RecordedPatch).CStr()},
    {"this patch's, its last line cut", std::string(RerunRecordStart(RecordedPatch).CStr()) + keep + "= 0000",
     std::string(RerunRecordStart(RecordedPatch).CStr()) + keep},
  };
  AnsweredBoxes boxes(Never);
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c._label);
    Remove("");
    Install("steps/1.01");
    LeaveGame();
    UninstallEntries.Clear();
    const std::string path = _root + RerunRecordName;
    if (!c._before.empty()) WriteFileBytes(path, c._before);
    RerunRecordFile record(_root.c_str(), RecordedPatch, UninstallEntries);
    PatchContext context = Context("1.01-", {"1.01-1.02\\DATA\\A.TXT.UPD", "1.01-1.02\\DATA\\GONE.TXT.DEL",
                                             "1.01-1.02\\DATA\\SAME.TXT.EQU"});
    context._record = &record;
    EXPECT_TRUE(ApplyDeltaSet(context, DeltaSetMode::Step)) << context._errorFile.CStr();
    uint32_t a = FileCrc((GamesFolder("steps/1.02") + "\\data\\a.txt").c_str());
    EXPECT_EQ(ReadFileBytes(path), c._kept + RerunRecordDoneLine("1.01-1.02\\DATA\\A.TXT.UPD", a).CStr() +
                                     RerunRecordRemovedLine("1.01-1.02\\DATA\\GONE.TXT.DEL").CStr());
    std::vector<std::string> lines = EntryLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "F:" + path), 1) << testing::PrintToString(lines);
    record.Remove();
    EXPECT_FALSE(Exists(path));
  }
}

// A step member is in the record before its file changes, so that a run
// stopped in between leaves the file either as it was or as the record
// says. Here the change cannot happen: the temporary of voices.txt (which no
// list names) is held open by another, who lets it be written but not
// renamed, and gone.txt by one who lets it be read but not removed. The old
// file stays, the record already holds the member, and once the file is as
// the member leaves it (as a run stopped right after the change leaves it),
// a rerun passes over it.
TEST_F(PayloadSets, AStepMemberIsRecordedBeforeItsFileChanges)
{
  const std::string voices = "data\\sound files\\voices.txt";
  const std::string voicesMember = "1.01-1.02\\DATA\\SOUND FILES\\VOICES.TXT.UPD";
  const std::string goneMember = "1.01-1.02\\DATA\\GONE.TXT.DEL";
  const uint32_t voices102 = FileCrc((GamesFolder("scripts/1.02") + "\\" + voices).c_str());
  struct
  {
    const char* _label;
    std::string _member;
    std::string _file; // the file it changes
    std::string _held; // held open while the member is applied
    std::string _line; // the member's line in the record
    std::function<void()> _change;
  } const cases[] = {
    {"a result", voicesMember, voices, voices + ".tmp", RerunRecordDoneLine(voicesMember.c_str(), voices102).CStr(),
     [&] { WriteFileBytes(_root + voices, Built("scripts/1.02", voices)); }},
    {"a removal", goneMember, "data\\gone.txt", "data\\gone.txt", RerunRecordRemovedLine(goneMember.c_str()).CStr(),
     [&] { std::filesystem::remove(_root + "data\\gone.txt"); }},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c._label);
    Remove("");
    Install("reruns/1.01");
    if (!Exists(_root + c._held)) WriteFileBytes(_root + c._held, "");
    {
      UniqueHandle held(CreateFileA((_root + c._held).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(held);
      RerunRecordFile record(_root.c_str(), RecordedPatch, UninstallEntries);
      AnsweredBoxes boxes([](const std::string&) { return IDABORT; });
      PatchContext context = Context("1.01-", {c._member});
      context._module = RerunsPayload();
      context._record = &record;
      EXPECT_FALSE(ApplyDeltaSet(context, DeltaSetMode::Step));
      EXPECT_TRUE(context._failed);
    }
    EXPECT_EQ(Game(c._file), Built("reruns/1.01", c._file));
    EXPECT_EQ(ReadFileBytes(_root + RerunRecordName), RerunRecordStart(RecordedPatch).CStr() + c._line);

    c._change();
    LeaveGame();
    const std::map<std::string, uint32_t> changed = ChecksumsBelow(_root);
    RerunRecordFile rerun(_root.c_str(), RecordedPatch, UninstallEntries);
    AnsweredBoxes none(Never);
    PatchContext context = Context("1.01-", {c._member});
    context._module = RerunsPayload();
    context._record = &rerun;
    EXPECT_TRUE(ApplyDeltaSet(context, DeltaSetMode::Step)) << context._errorFile.CStr();
    EXPECT_EQ(ChecksumsBelow(_root), changed);
    rerun.Remove();
  }
}

// A write of the record that fails (here: another holds the file, which
// lets nobody else open it) loses only its own lines; the next member's line
// is written once the record can be written again.
TEST_F(PayloadSets, TheRerunRecordIsWrittenAgainAfterAWriteThatFailed)
{
  const std::string path = _root + RerunRecordName;
  const RString first = RerunRecordDoneLine("1.01-1.02\\DATA\\A.TXT.UPD", 0x1111);
  const RString next = RerunRecordDoneLine("1.01-1.02\\CONFIG\\KEEP.CFG.UPD", 0x2222);
  RerunRecordFile record(_root.c_str(), RecordedPatch, UninstallEntries);
  {
    UniqueHandle other(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(other);
    EXPECT_FALSE(record.Add(first));
  }
  EXPECT_TRUE(record.Add(next));
  EXPECT_EQ(ReadFileBytes(path), std::string(RerunRecordStart(RecordedPatch).CStr()) + next.CStr());
  record.Remove();
}

// A record of another patch is none of this run's to remove.
TEST_F(PayloadSets, AnotherPatchsRerunRecordStays)
{
  const std::string path = _root + RerunRecordName;
  const std::string text = RerunRecordStart(RecordedPatch + 1).CStr();
  WriteFileBytes(path, text);
  UninstallEntries.Clear();
  {
    RerunRecordFile record(_root.c_str(), RecordedPatch, UninstallEntries);
    // There, it is named all the same: a run of the patcher made it.
    std::vector<std::string> lines = EntryLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "F:" + path);
    record.Remove();
  }
  EXPECT_EQ(ReadFileBytes(path), text);
}

// What the record shows an earlier run made is named before the run comes
// to it: the new file of a step, while it holds what the record says, and a
// whole file the record shows made, while it is there.
TEST_F(PayloadSets, WhatTheRerunRecordShowsMadeIsNamedBeforeTheRunComesToIt)
{
  Install("steps/1.01");
  WriteFileBytes(_root + "new\\sub\\added.txt", Built("steps/1.03", "new\\sub\\added.txt"));
  WriteFileBytes(_root + "docs\\extra\\notes.txt", Built("sets/all", "docs\\extra\\notes.txt"));
  WriteFileBytes(_root + "docs\\readme.txt", Built("sets/all", "docs\\readme.txt"));
  LeaveGame();
  uint32_t added = FileCrc((_root + "new\\sub\\added.txt").c_str());
  struct
  {
    const char* _label;
    std::string _record;
    std::vector<std::string> _named; // below the game folder, each after its folders
  } const cases[] = {
    {"both",
     std::string(RerunRecordDoneLine("1.02-1.03\\NEW\\SUB\\ADDED.TXT.UPD", added).CStr()) +
       RerunRecordDoneLine("1.01-1.02\\NEW\\SUB\\ADDED.TXT.NEW", 0x1111).CStr() +
       RerunRecordMadeLine("ALL\\DOCS\\EXTRA\\NOTES.TXT").CStr(),
     {"new", "new\\sub", "new\\sub\\added.txt", "docs", "docs\\extra", "docs\\extra\\notes.txt"}},
    // Neither its result nor a later step's: no file of this run's, as far as the record tells.
    {"a step's file changed since",
     std::string(RerunRecordDoneLine("1.01-1.02\\NEW\\SUB\\ADDED.TXT.NEW", 0x1111).CStr()), {}},
    {"not recorded", "", {}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c._label);
    WriteFileBytes(_root + RerunRecordName, RerunRecordStart(RecordedPatch).CStr() + c._record);
    UninstallEntries.Clear();
    RerunRecordFile record(_root.c_str(), RecordedPatch, UninstallEntries);
    size_t before = size_t(UninstallEntries.Size());
    PatchContext steps = Context("1.01-");
    CollectPayloadSet(steps);
    steps._record = &record;
    RecordStepMembersDoneEarlier(steps);
    PatchContext all = Context("All\\");
    CollectPayloadSet(all);
    all._record = &record;
    RecordWholeFilesMadeEarlier(all);
    std::vector<std::string> lines = EntryLines();
    std::vector<std::string> named;
    for (size_t i = before; i < lines.size(); ++i)
      if (lines[i].compare(2, _root.size(), _root) == 0) named.push_back(lines[i].substr(2 + _root.size()));
    EXPECT_EQ(named, c._named);
  }
}

// What a stopped run leaves beside the targets goes; the user's files of
// names the payload does not make stay.
TEST_F(PayloadSets, LeftoversOfTheMembersAreRemovedAndNothingElse)
{
  Install("steps/1.01");
  const std::vector<std::string> leftovers = {"data\\a.txt.upd", "data\\a.txt.tmp", "data\\kvx1f.tmp",
                                              "new\\sub\\added.txt.new", "new\\sub\\added.txt.tmp",
                                              "docs\\extra\\kvxa2.tmp"};
  const std::vector<std::string> users = {"data\\same.txt.tmp", "data\\kvxnotes.tmp", "data\\a.tmp",
                                          "docs\\kvx3.tmp.txt"};
  for (const std::string& file : leftovers) WriteFileBytes(_root + file, "left");
  for (const std::string& file : users) WriteFileBytes(_root + file, "the user's");
  std::vector<std::string> expected = FilesBelow(_root);
  for (const std::string& file : leftovers) expected.erase(std::find(expected.begin(), expected.end(), file));

  AutoArray<RString> files;
  AutoArray<RString> folders;
  PatchContext steps = Context("1.01-");
  CollectPayloadSet(steps);
  CollectDeltaSetLeftovers(steps, DeltaSetMode::Step, files, folders);
  PatchContext all = Context("All\\");
  CollectPayloadSet(all);
  CollectWholeFileSetFolders(all, folders);
  RemoveLeftoverFiles(files, folders);
  EXPECT_EQ(FilesBelow(_root), expected);
}
} // namespace
