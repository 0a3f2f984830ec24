// Links an ordinary user planted in the game folder, in process: the links
// patch's checks refuse the run before anything is written, each write on
// its own refuses a link that appeared after the checks, and the logs are
// never opened through one. Under Wine a link is a host link: one to a
// folder shows by its attributes, one to a file only on a handle opened on
// it, whose final path is its target's (so only the writes see it there).

#include "KVSPatch/applyStages.hpp"
#include "KVSPatch/distributions.hpp"
#include "KVSPatch/folderChain.hpp"
#include "KVSPatch/patchActions.hpp"
#include "KVSPatch/payload.hpp"
#include "KVSPatch/payloadApply.hpp"
#include "KVSPatch/preflightChecks.hpp"
#include "KVSPatch/rerunRecord.hpp"
#include "KVSPatch/resource.hpp"
#include "KVSPatch/shortcuts.hpp"
#include "KVSPatch/tests/linkRuns/linkRunSupport.hpp"
#include "KVSPatch/tests/payloadTestSupport.hpp"
#include "KVSPatch/uninstallLogWriter.hpp"
#include "KVSPatch/writeGuard.hpp"
#include "KVSPatch/xdelta3Runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace linkRuns;
using testing::HasSubstr;
using testing::Not;

namespace
{
std::string Lower(std::string text)
{
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// The entries that name a path in or below folder (letter case ignored).
std::vector<std::string> EntriesNaming(const std::string& folder)
{
  std::vector<std::string> named;
  for (int i = 0; i < UninstallEntries.Size(); ++i)
  {
    std::string text = FinalEntryText(UninstallEntries[i]).CStr();
    if (Lower(text).find(Lower(folder)) != std::string::npos) named.push_back(text);
  }
  return named;
}

// A link at the game's file relative to a file outside the game that is not
// there: made as a link to a file whose target then goes, so that under Wine
// it reads as missing by name. Its target comes back before it goes, so that
// its removal from the host side can be waited for.
class LinkToNowhere
{
public:
  LinkToNowhere(const LinkGame& game, const std::string& relative) : _link(game.Path(relative))
  {
    std::string name = relative;
    std::replace(name.begin(), name.end(), '\\', '_');
    _target = game.OutsidePath("nowhere_" + name);
    WriteFileBytes(_target, "");
    std::filesystem::create_directories(std::filesystem::path(_link).parent_path());
    if (Exists(_link) && !DeleteFileA(_link.c_str())) return;
    _made = MakeFileLink(_link, _target);
    // The target itself goes, not the link.
    if (_made) DeleteFileA(_target.c_str());
  }
  ~LinkToNowhere()
  {
    if (!_made) return;
    WriteFileBytes(_target, "");
    RemoveFileLink(_link);
    DeleteFileA(_target.c_str());
  }
  LinkToNowhere(const LinkToNowhere&) = delete;
  LinkToNowhere& operator=(const LinkToNowhere&) = delete;

  bool Made() const { return _made && !Exists(_target); }
  const std::string& Target() const { return _target; }

private:
  std::string _link;
  std::string _target;
  bool _made = false;
};

// The guarded game folder and the process's current folder put back, the
// entries emptied, before and after.
class LinkGuardTest : public ProgressWindowTest
{
protected:
  void SetUp() override
  {
    ProgressWindowTest::SetUp();
    ASSERT_NE(LinkPayload(), nullptr) << LinkPatchFile();
    UninstallEntries.Clear();
    SetGuardedGameFolder("");
    _current.emplace(_scratch.Path());
  }
  void TearDown() override
  {
    _current.reset();
    SetGuardedGameFolder("");
    UninstallEntries.Clear();
    ProgressWindowTest::TearDown();
  }

  // A 1.01 -> 1.02 context over one set of the link patch, narrowed to the
  // members whose names hold `member`.
  void NarrowedSetContext(PatchContext& context, const LinkGame& game, const char* prefix, const char* member)
  {
    context._currentVersion = {1, 1};
    context._patchVersion = {1, 2};
    context._prefix.Assign(prefix);
    context._rootFolder.Assign((game.Folder() + "\\").c_str());
    context._window = _window.GetRef();
    context._module = LinkPayload();
    CollectPayloadSet(context);
    AutoArray<RString> members;
    for (int i = 0; i < context._names.Size(); ++i)
      if (strstr(context._names[i], member)) members.Add(context._names[i]);
    ASSERT_GT(members.Size(), 0);
    context._names = members;
  }

  // Applies the set the way its kind is applied; false where a step's
  // deltas report failure.
  static bool ApplyNarrowedSet(PatchContext& context, bool chain, bool wholeFiles)
  {
    if (chain)
    {
      ChainMemberFiles(context._names);
      ApplyDeltaChains(context, AutoArray<RString>());
      return true;
    }
    if (wholeFiles)
    {
      InstallFileSet(context);
      return true;
    }
    return ApplyDeltaSet(context, DeltaSetMode::Step);
  }

  TempDir _scratch;
  std::optional<CurrentFolder> _current;
  MacroValuesGuard _macros;
};

// Where a link is planted in an installation of 1.01, to a folder or to a
// file, and what of the patch reaches through it.
struct LinkedPath
{
  const char* _path;
  bool _toFile;
  const char* _reachedBy;
  bool _toNowhere = false; // a link to a file that is not there
};

const LinkedPath linkedPaths[] = {
  {"whole", false, "a whole file of All\\"},
  {"chained", false, "a delta chain"},
  {"stepped", false, "a version step's delta"},
  {"removed", false, "a version step's .del"},
  {"created", false, "a folder a version step's .new makes"},
  {"whole\\w.txt", true, "a whole file of All\\"},
  {"chained\\c.dat", true, "a delta chain"},
  {"stepped\\s.dat", true, "a version step's delta"},
  {"removed\\gone.txt", true, "a version step's .del"},
  {"game.exe", true, "the executable a version step changes last"},
  {"whole\\w.txt", true, "a whole file of All\\", true},
  {"created\\sub\\n.txt", true, "a version step's .new", true},
};

// The run as the program makes it: the checks, then applying.
int RunLinksPatch(ConsoleWindowProgress* window)
{
  PatchRun run;
  int code = RunPreflightChecks(run, PatchModule(), LinkPatchFile().c_str(), window);
  return code == PreflightPassed ? ApplyPatchStages(run, window) : code;
}

std::string CorruptedPayloadCaption()
{
  MacroValuesGuard guard;
  SetAppNameValue(LinkDisplayName);
  SetVersionValue("1.02");
  return LoadMessage(1);
}

TEST_F(LinkGuardTest, ALinkInTheGameFolderRefusesTheRunBeforeAnythingIsWritten)
{
  for (const LinkedPath& linked : linkedPaths)
  {
    SCOPED_TRACE(std::string(linked._path) + ", reached by " + linked._reachedBy);
    UninstallEntries.Clear();
    LinkGame game;
    std::optional<LinkToNowhere> nowhere;
    if (linked._toNowhere) nowhere.emplace(game, linked._path);
    bool planted = linked._toNowhere ? nowhere->Made()
                   : linked._toFile  ? !game.PlantFileLink(linked._path).empty()
                                     : game.PlantLink(linked._path);
    if (!planted) GTEST_SKIP() << "no link can be made here";
    std::map<std::string, uint32_t> outside = ContentBelow(game.Outside());
    std::map<std::string, uint32_t> inside = ContentBelow(game.Folder());
    std::string log = ReadFileBytes(game.Log());

    // Yes to a confirmation: a run that got that far would go on.
    ScriptedMessageBoxes boxes({IDYES});
    EXPECT_EQ(RunLinksPatch(_window.GetRef()), 1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Patch file is corrupted, error 8.");
    EXPECT_EQ(boxes.Boxes()[0].caption, CorruptedPayloadCaption());
    EXPECT_EQ(ContentBelow(game.Outside()), outside);
    EXPECT_EQ(ContentBelow(game.Folder()), inside);
    EXPECT_EQ(ReadFileBytes(game.Log()), log);
    EXPECT_EQ(UninstallEntries.Size(), 0);
  }
}

// The game folder is the installer's choice: reached through a link (here
// the path the registry names is one), the run patches the folder it leads to.
TEST_F(LinkGuardTest, AGameFolderReachedThroughALinkIsPatched)
{
  LinkGame game;
  HostLinks links;
  std::string named = _scratch.File("viaLink");
  if (!game.Register(named, links)) GTEST_SKIP() << "no folder link can be made here";
  // The patch's xdelta3 runs the real one, and its command ends at once.
  SetEnvironmentVariableA("KV_PAUSE_REAL", BuildMachinePath(KV_XDELTA3_EXE).c_str());
  ScriptedMessageBoxes boxes({IDYES});
  int code = RunLinksPatch(_window.GetRef());
  SetEnvironmentVariableA("KV_PAUSE_REAL", nullptr);
  EXPECT_EQ(code, 0) << Text(IDC_LOG);

  std::map<std::string, uint32_t> patched = ContentBelow(game.Folder());
  patched.erase("uninstall.log");
  patched.erase("removed\\");
  EXPECT_EQ(patched, ContentBelow(LinkGamesFolder("full")));
  EXPECT_THAT(ReadFileBytes(game.Log()), HasSubstr("F:" + named + "\\created\\sub\\n.txt"));
}

// Each write checks again: a link planted after the checks (here: no checks
// at all, each set applied on its own) is never written, replaced or
// deleted through, and the member fails as a corrupted one does, without a
// question. A link to a file where a set reads, replaces, writes or deletes
// one stays as it was, with its target.
struct SetCase
{
  const char* _linked; // a folder, or a file of the game
  bool _toFile;
  const char* _prefix;
  const char* _member; // the members of the set taken: those that hold it
  bool _chain;
  bool _wholeFiles;
  bool _toNowhere = false; // a link to a file that is not there
};

const SetCase setCases[] = {
  {"chained", false, "DFF", "\\CHAINED\\", true, false},
  {"stepped", false, "1.01-", "\\STEPPED\\", false, false},
  {"removed", false, "1.01-", "\\REMOVED\\", false, false},
  {"created", false, "1.01-", "\\CREATED\\", false, false},
  {"whole", false, "All\\", "\\WHOLE\\", false, true},
  {"chained\\c.dat", true, "DFF", "\\CHAINED\\", true, false},               // read, then replaced
  {"stepped\\s.dat", true, "1.01-", "\\STEPPED\\", false, false},            // read, then replaced
  {"removed\\gone.txt", true, "1.01-", "\\REMOVED\\", false, false},         // deleted
  {"created\\sub\\n.txt.tmp", true, "1.01-", "\\CREATED\\", false, false}, // the copy's temporary
  {"whole\\w.txt", true, "All\\", "\\WHOLE\\", false, true},                // replaced
  // Links to files that are not there, where a write would create them.
  {"chained\\c.dat.tmp", true, "DFF", "\\CHAINED\\", true, false, true},           // xdelta3's output
  {"stepped\\s.dat.tmp", true, "1.01-", "\\STEPPED\\", false, false, true},        // xdelta3's output
  {"created\\sub\\n.txt.tmp", true, "1.01-", "\\CREATED\\", false, false, true}, // the copy's temporary
  {"created\\sub\\n.txt", true, "1.01-", "\\CREATED\\", false, false, true},     // the new file
  {"whole\\w.txt", true, "All\\", "\\WHOLE\\", false, true, true},               // a whole file
};

TEST_F(LinkGuardTest, EachWriteOfASetRefusesALinkOnItsWay)
{
  SetXdelta3Path(BuildMachinePath(KV_XDELTA3_EXE).c_str());
  for (const SetCase& set : setCases)
  {
    SCOPED_TRACE(set._linked);
    UninstallEntries.Clear();
    LinkGame game;
    std::optional<LinkToNowhere> nowhere;
    if (set._toNowhere) nowhere.emplace(game, set._linked);
    std::string target = set._toNowhere ? std::string() : set._toFile ? game.PlantFileLink(set._linked) : std::string();
    bool planted = set._toNowhere ? nowhere->Made() : set._toFile ? !target.empty() : game.PlantLink(set._linked);
    if (!planted) GTEST_SKIP() << "no link can be made here";
    SetGuardedGameFolder((game.Folder() + "\\").c_str());
    std::map<std::string, uint32_t> outside = ContentBelow(game.Outside());
    std::string bytes = set._toFile ? ReadFileBytes(target) : std::string();

    PatchContext context;
    ASSERT_NO_FATAL_FAILURE(NarrowedSetContext(context, game, set._prefix, set._member));

    ScriptedMessageBoxes boxes;
    const bool applied = ApplyNarrowedSet(context, set._chain, set._wholeFiles);
    if (!set._chain && !set._wholeFiles) { EXPECT_FALSE(applied); }
    EXPECT_TRUE(context._failed);
    EXPECT_THAT(std::string(context._errorFile), HasSubstr(set._member));
    EXPECT_EQ(boxes.Boxes().size(), 0u);
    EXPECT_EQ(ContentBelow(game.Outside()), outside);
    // Still the link: it leads to the same bytes, or nowhere.
    if (set._toNowhere)
    {
      EXPECT_FALSE(Exists(nowhere->Target()));
      EXPECT_FALSE(Exists(game.Path(set._linked)));
    }
    else if (set._toFile)
    {
      EXPECT_EQ(ReadFileBytes(game.Path(set._linked)), bytes);
    }
    std::string linked = game.Path(set._linked);
    EXPECT_EQ(EntriesNaming(linked.substr(0, linked.find(".tmp"))), std::vector<std::string>{});
  }
}

// A run's kept folders: a folder a write held stays held for the next write
// in it and goes when the scope ends; a way the next write takes is checked
// as without the scope, a link on it refused, a missing folder made and held.
TEST_F(LinkGuardTest, KeptFoldersStayHeldBetweenWritesAndALinkOnANewWayIsRefused)
{
  LinkGame game;
  ASSERT_TRUE(CreateDirectoryA(game.Path("kept").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(game.Path("kept\\sub").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(game.Path("other").c_str(), nullptr));
  if (!game.PlantLink("planted")) GTEST_SKIP() << "no link can be made here";
  SetGuardedGameFolder((game.Folder() + "\\").c_str());
  std::map<std::string, uint32_t> outside = ContentBelow(game.Outside());
  {
    KeptFolders kept;
    {
      WriteScope first;
      ASSERT_TRUE(first.HoldFolderOf(game.Path("kept\\sub\\a.dat").c_str()));
      EXPECT_TRUE(MayReplaceFile(game.Path("kept\\sub\\a.dat").c_str()));
    }
    // Between two writes the way stays held.
    EXPECT_FALSE(MoveFileA(game.Path("kept\\sub").c_str(), game.Path("moved").c_str()));
    {
      WriteScope second;
      EXPECT_TRUE(second.HoldFolderOf(game.Path("kept\\sub\\b.dat").c_str()));
      // While it relies on kept\sub, another way is held beside it.
      WriteScope third;
      EXPECT_TRUE(third.HoldFolderOf(game.Path("other\\made\\c.dat").c_str()));
      EXPECT_NE(GetFileAttributesA(game.Path("other\\made").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
      EXPECT_FALSE(MoveFileA(game.Path("other\\made").c_str(), game.Path("moved").c_str()));
      EXPECT_FALSE(MoveFileA(game.Path("kept\\sub").c_str(), game.Path("moved").c_str()));
      WriteScope linked;
      EXPECT_FALSE(linked.HoldFolderOf(game.Path("planted\\x\\d.dat").c_str()));
    }
    WriteScope linked;
    EXPECT_FALSE(linked.HoldFolderOf(game.Path("planted\\x\\d.dat").c_str()));
  }
  EXPECT_EQ(ContentBelow(game.Outside()), outside);
  // The scope's end lets every folder go.
  EXPECT_TRUE(MoveFileA(game.Path("kept\\sub").c_str(), game.Path("moved").c_str()));
  EXPECT_TRUE(MoveFileA(game.Path("other\\made").c_str(), game.Path("made2").c_str()));
}

// In a kept way a name is spelled as the disk spells the way and the file,
// for opens and programs; a name in no kept way stays as given. A link there
// spelled otherwise is still refused, and still left alone.
TEST_F(LinkGuardTest, NamesInAKeptWayAreSpelledAsOnDiskAndALinkThereIsStillRefused)
{
  LinkGame game;
  ASSERT_TRUE(CreateDirectoryA(game.Path("kept").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(game.Path("kept\\sub").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(game.Path("other").c_str(), nullptr));
  WriteFileBytes(game.Path("kept\\sub\\Pack.pbo"), "game");
  WriteFileBytes(game.Path("other\\lone.dat"), "game");
  std::string linked = game.PlantFileLink("kept\\sub\\linked.dat", "outside");
  SetGuardedGameFolder((game.Folder() + "\\").c_str());
  std::map<std::string, uint32_t> outside = ContentBelow(game.Outside());
  struct
  {
    const char* given;
    const char* spelled;
  } cases[] = {
    {"KEPT\\SUB\\PACK.PBO", "kept\\sub\\Pack.pbo"},
    {"kept\\SUB\\pack.PBO", "kept\\sub\\Pack.pbo"},
    {"KEPT\\SUB\\PACK.PBO.TMP", "kept\\sub\\PACK.PBO.TMP"}, // not there: the name as given
    {"OTHER\\LONE.DAT", "OTHER\\LONE.DAT"},                 // in no kept way
    {"KEPT\\PACK.PBO", "KEPT\\PACK.PBO"},                   // above it
  };
  KeptFolders kept;
  WriteScope scope;
  ASSERT_TRUE(scope.HoldFolderOf(game.Path("KEPT\\SUB\\PACK.PBO").c_str()));
  for (const auto& c : cases)
    EXPECT_EQ(std::string(SpelledAsHeld(game.Path(c.given).c_str()).CStr()), game.Path(c.spelled)) << c.given;
  EXPECT_TRUE(MayReplaceFile(game.Path("KEPT\\SUB\\PACK.PBO").c_str()));
  if (linked.empty()) GTEST_SKIP() << "no link to a file can be made here";
  EXPECT_FALSE(MayReplaceFile(game.Path("KEPT\\SUB\\LINKED.DAT").c_str()));
  EXPECT_FALSE(DeleteFileItself(game.Path("KEPT\\SUB\\LINKED.DAT").c_str()));
  EXPECT_FALSE(OpenSoleFile(game.Path("KEPT\\SUB\\LINKED.DAT").c_str(), GENERIC_READ, FILE_SHARE_READ));
  EXPECT_EQ(ContentBelow(game.Outside()), outside);
  EXPECT_EQ(ReadFileBytes(game.Path("kept\\sub\\linked.dat")), "outside");
}

// Outside any game folder (the working folder's files) no part of a path
// may be a link.
TEST_F(LinkGuardTest, APayloadFileOutsideTheGameFolderIsNeverWrittenThroughALink)
{
  TempDir dir;
  std::string target = dir.File("target");
  std::filesystem::create_directories(target);
  HostLinks links;
  if (!links.Make(dir.File("work"), target)) GTEST_SKIP() << "no folder link can be made here";
  EXPECT_FALSE(WritePayloadFile(dir.File("work\\sub\\x.dat").c_str(), "abc", 3));
  EXPECT_FALSE(ExtractPayloadResource("XDELTA3.EXE", dir.File("work\\xdelta3.exe").c_str(), LinkPayload()));
  EXPECT_EQ(ContentBelow(target), (std::map<std::string, uint32_t>{}));
}

// What an earlier run left goes only where no link leads: leftovers of the
// same names in the link's target stay.
TEST_F(LinkGuardTest, LeftoversAreNeverRemovedThroughALink)
{
  LinkGame game;
  if (!game.PlantLink("linked")) GTEST_SKIP() << "no folder link can be made here";
  SetGuardedGameFolder((game.Folder() + "\\").c_str());
  WriteFileBytes(game.OutsidePath("a.dat.upd"), "old patch");
  WriteFileBytes(game.OutsidePath("kvx1A2B.tmp"), "old extraction");
  WriteFileBytes(game.Path("own.dat.upd"), "old patch");
  std::map<std::string, uint32_t> outside = ContentBelow(game.Outside());
  AutoArray<RString> files;
  files.Add(RString(game.Path("linked\\a.dat.upd").c_str()));
  files.Add(RString(game.Path("own.dat.upd").c_str()));
  AutoArray<RString> folders;
  folders.Add(RString(game.Path("linked\\").c_str()));
  RemoveLeftoverFiles(files, folders);
  EXPECT_EQ(ContentBelow(game.Outside()), outside);
  EXPECT_FALSE(Exists(game.Path("own.dat.upd"))) << "a leftover where no link leads stays";
}

TEST_F(LinkGuardTest, LeftoversThatAreLinksToFilesStay)
{
  LinkGame game;
  std::string patch = game.PlantFileLink("a.dat.upd", "old patch");
  std::string extraction = game.PlantFileLink("kvx1A2B.tmp", "old extraction");
  if (patch.empty() || extraction.empty()) GTEST_SKIP() << "no link to a file can be made here";
  SetGuardedGameFolder((game.Folder() + "\\").c_str());
  std::map<std::string, uint32_t> outside = ContentBelow(game.Outside());
  AutoArray<RString> files;
  files.Add(RString(game.Path("a.dat.upd").c_str()));
  AutoArray<RString> folders;
  folders.Add(RString((game.Folder() + "\\").c_str()));
  RemoveLeftoverFiles(files, folders);
  EXPECT_EQ(ContentBelow(game.Outside()), outside);
  EXPECT_EQ(ReadFileBytes(game.Path("a.dat.upd")), "old patch");
  EXPECT_EQ(ReadFileBytes(game.Path("kvx1A2B.tmp")), "old extraction");
}

// Leftovers that are other names of files outside: a name goes, the file
// and its attributes stay; a read-only one keeps its name too, since
// clearing the attribute would clear it for the outside name as well.
TEST_F(LinkGuardTest, LeftoversThatAreHardLinksLeaveTheOutsideFileAsItWas)
{
  LinkGame game;
  std::string patch = game.PlantHardLink("a.dat.upd", "old patch", true);
  std::string extraction = game.PlantHardLink("kvx1A2B.tmp", "old extraction");
  if (patch.empty() || extraction.empty()) GTEST_SKIP() << "no hard link can be made here";
  SetGuardedGameFolder((game.Folder() + "\\").c_str());
  const DWORD attributes = GetFileAttributesA(patch.c_str());
  ASSERT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
  AutoArray<RString> files;
  files.Add(RString(game.Path("a.dat.upd").c_str()));
  AutoArray<RString> folders;
  folders.Add(RString((game.Folder() + "\\").c_str()));
  RemoveLeftoverFiles(files, folders);
  EXPECT_EQ(ReadFileBytes(patch), "old patch");
  EXPECT_EQ(GetFileAttributesA(patch.c_str()), attributes);
  EXPECT_EQ(ReadFileBytes(extraction), "old extraction");
  EXPECT_FALSE(Exists(game.Path("kvx1A2B.tmp")));
}

TEST_F(LinkGuardTest, AFolderChainEndsAtALink)
{
  LinkGame game;
  if (!game.PlantLink("linked")) GTEST_SKIP() << "no folder link can be made here";
  SetGuardedGameFolder((game.Folder() + "\\").c_str());
  EXPECT_FALSE(MakePathLogged(game.Path("linked\\sub\\x.dat").c_str(), true, UninstallEntries));
  EXPECT_FALSE(MakePathLogged(game.Path("linked").c_str(), false, UninstallEntries));
  EXPECT_EQ(UninstallEntries.Size(), 0);
  EXPECT_EQ(ContentBelow(game.Outside()), (std::map<std::string, uint32_t>{}));
  // Never left in the link's target: "patch.log" would follow.
  char current[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, current);
  EXPECT_THAT(Lower(current), Not(HasSubstr(Lower(game.Outside()))));

  // A chain without a link is made and logged as ever.
  EXPECT_TRUE(MakePathLogged(game.Path("fresh\\sub\\x.dat").c_str(), true, UninstallEntries));
  EXPECT_TRUE(Exists(game.Path("fresh\\sub")));
  EXPECT_EQ(EntriesNaming(game.Path("fresh")),
            (std::vector<std::string>{"D:" + game.Path("fresh"), "D:" + game.Path("fresh\\sub")}));
}

// Through a folder link on its way, or over a link to a file in its place.
TEST_F(LinkGuardTest, AShortcutInTheGameFolderIsNotWrittenThroughALink)
{
  for (bool toFile : {false, true})
  {
    SCOPED_TRACE(toFile ? "a link to a file" : "a folder link");
    UninstallEntries.Clear();
    LinkGame game;
    bool planted = toFile ? !game.PlantFileLink("Play.lnk", "not a shortcut").empty() : game.PlantLink("linked");
    if (!planted) GTEST_SKIP() << "no link can be made here";
    SetGuardedGameFolder((game.Folder() + "\\").c_str());
    std::map<std::string, uint32_t> outside = ContentBelow(game.Outside());
    Shortcut shortcut;
    shortcut.name = "Play";
    shortcut.source = toFile ? "Play" : "linked\\Play";
    shortcut.destination = "game.exe";
    shortcut.workingDirectory = "game.exe";
    MakeShortcutPathsAbsolute(shortcut, (game.Folder() + "\\").c_str());
    CreateShortcut(nullptr, shortcut, UninstallEntries);
    EXPECT_EQ(ContentBelow(game.Outside()), outside);
    if (toFile)
    {
      EXPECT_EQ(ReadFileBytes(game.Path("Play.lnk")), "not a shortcut");
    }
    EXPECT_EQ(UninstallEntries.Size(), 0);
  }
}

// The uninstall log and the patch log open through the one guarded open.
TEST_F(LinkGuardTest, TheLogsAreNeverOpenedThroughALink)
{
  LinkGame game;
  if (!game.PlantLink("logs")) GTEST_SKIP() << "no folder link can be made here";
  UninstallEntries.Add(UninstallEntry{RString("F:") + game.Path("x.dat").c_str(), UninstallEntryKind::Plain});
  EXPECT_TRUE(UpdateUninstallLog(UninstallEntries, game.Folder().c_str(), "logs\\UnInstall.log", LinkDisplayName)
                .failed);
  EXPECT_FALSE(OpenGameFolderLog(game.Folder().c_str(), "logs\\patch.log", GameLogAccess::Append));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CANT_ACCESS_FILE));
  EXPECT_FALSE(OpenGameFolderLog(game.Folder().c_str(), "logs\\UnInstall.log", GameLogAccess::Read));
  EXPECT_EQ(ContentBelow(game.Outside()), (std::map<std::string, uint32_t>{}));

  // A log that is itself a link to a folder is not one.
  HostLinks links;
  ASSERT_TRUE(DeleteFileA(game.Log().c_str()));
  ASSERT_TRUE(links.Make(game.Log(), game.Outside()));
  EXPECT_TRUE(UpdateUninstallLog(UninstallEntries, game.Folder().c_str(), "UnInstall.log", LinkDisplayName).failed);
  EXPECT_FALSE(OpenGameFolderLog(game.Folder().c_str(), "UnInstall.log", GameLogAccess::Write));
  EXPECT_EQ(ContentBelow(game.Outside()), (std::map<std::string, uint32_t>{}));

  // A game folder named through a link above it is the installer's: both
  // logs are written, the patch log with its lines ended as ever.
  std::string named = _scratch.File("viaLink");
  ASSERT_TRUE(links.Make(named, game.Folder()));
  EXPECT_FALSE(UpdateUninstallLog(UninstallEntries, named.c_str(), "new.log", LinkDisplayName).failed);
  EXPECT_THAT(ReadFileBytes(game.Path("new.log")), HasSubstr("F:" + game.Path("x.dat")));
  SetPatchLogFolder((named + "\\").c_str());
  AppendPatchLog(UninstallEntries, "%s\n", "end");
  SetPatchLogFolder("");
  EXPECT_EQ(ReadFileBytes(game.Path("patch.log")), "end\r\n");
}

// A log that is a link to a file is never read, written or appended to: under
// Wine its handle's final path is all that shows it.
TEST_F(LinkGuardTest, TheLogsAreNeverLinksToFiles)
{
  LinkGame game;
  ASSERT_TRUE(DeleteFileA(game.Log().c_str()));
  std::string log = game.PlantFileLink("UnInstall.log", "secret\r\n");
  std::string patchLog = game.PlantFileLink("patch.log", "elsewhere\r\n");
  if (log.empty() || patchLog.empty()) GTEST_SKIP() << "no link to a file can be made here";
  std::map<std::string, uint32_t> outside = ContentBelow(game.Outside());
  UninstallEntries.Add(UninstallEntry{RString("F:") + game.Path("x.dat").c_str(), UninstallEntryKind::Plain});

  EXPECT_TRUE(UpdateUninstallLog(UninstallEntries, game.Folder().c_str(), "UnInstall.log", LinkDisplayName).failed);
  for (GameLogAccess access : {GameLogAccess::Read, GameLogAccess::Write, GameLogAccess::Append})
  {
    EXPECT_FALSE(OpenGameFolderLog(game.Folder().c_str(), "UnInstall.log", access));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANT_ACCESS_FILE));
  }
  SetPatchLogFolder((game.Folder() + "\\").c_str());
  AppendPatchLog(UninstallEntries, "%s\n", "end");
  SetPatchLogFolder("");

  EXPECT_EQ(ContentBelow(game.Outside()), outside);
  EXPECT_EQ(ReadFileBytes(game.Log()), "secret\r\n");
  EXPECT_EQ(ReadFileBytes(game.Path("patch.log")), "elsewhere\r\n");
}

// The patcher's records where each is another name of a file outside the
// game (a hard link an ordinary user made; it shows only in the file's count
// of names, which Wine reports too): the rerun record and the uninstall log
// are written as new files that take the name, the patch log is not
// appended to, and the outside file keeps what it held.
struct HardLinkedLog
{
  const char* _name;
  std::string _held; // what the outside file holds
  // Writes; what the game's name then holds.
  std::string (*_write)(const LinkGame& game);
};

constexpr uint32_t LinkedRecordPatch = 0x1234u;

const HardLinkedLog hardLinkedLogs[] = {
  {RerunRecordName,
   std::string(RerunRecordStart(LinkedRecordPatch).CStr()) + RerunRecordDoneLine("1.01-1.02\\A.DAT.UPD", 1).CStr(),
   [](const LinkGame& game) {
     RerunRecordFile record(game.Folder().c_str(), LinkedRecordPatch, UninstallEntries);
     RString line = RerunRecordDoneLine("1.01-1.02\\B.DAT.UPD", 2);
     EXPECT_TRUE(record.Add(line)) << GetLastError();
     return ReadFileBytes(game.Path(RerunRecordName));
   }},
  {"patch.log", "elsewhere\r\n",
   [](const LinkGame& game) {
     SetPatchLogFolder((game.Folder() + "\\").c_str());
     AppendPatchLog(UninstallEntries, "%s\n", "end");
     SetPatchLogFolder("");
     return ReadFileBytes(game.Path("patch.log"));
   }},
  {"UnInstall.log", std::string(LinkDisplayName) + "\r\n",
   [](const LinkGame& game) {
     UninstallEntryList entries;
     entries.Add(UninstallEntry{RString("F:") + game.Path("x.dat").c_str(), UninstallEntryKind::Plain});
     EXPECT_FALSE(UpdateUninstallLog(entries, game.Folder().c_str(), "UnInstall.log", LinkDisplayName).failed);
     return ReadFileBytes(game.Log());
   }},
};

TEST_F(LinkGuardTest, HardLinksAtTheLogsLeaveTheOutsideFileAsItWas)
{
  const std::string expected[] = {
    hardLinkedLogs[0]._held + RerunRecordDoneLine("1.01-1.02\\B.DAT.UPD", 2).CStr(),
    hardLinkedLogs[1]._held,
    "", // the log, with its new line: checked below
  };
  for (int i = 0; i < int(std::size(hardLinkedLogs)); ++i)
  {
    const HardLinkedLog& c = hardLinkedLogs[i];
    SCOPED_TRACE(c._name);
    UninstallEntries.Clear();
    LinkGame game;
    DeleteFileA(game.Log().c_str());
    std::string outside = game.PlantHardLink(c._name, c._held);
    if (outside.empty()) GTEST_SKIP() << "no hard link can be made here";
    std::string written = c._write(game);
    EXPECT_EQ(ReadFileBytes(outside), c._held);
    if (i < 2) { EXPECT_EQ(written, expected[i]); }
    else { EXPECT_EQ(written, c._held + "F:" + game.Path("x.dat") + "\r\n"); }
  }
}

// Another name of a file outside the game where a set writes a temporary
// (as an earlier run would leave one) or replaces a read-only file: the
// outside file keeps its bytes and its attributes. A temporary is made anew
// and the member applied; a read-only file with another name keeps its
// attribute, which belongs to the file and so to both names.
struct HardLinkedSetCase
{
  const char* _linked;
  bool _readOnly;
  const char* _prefix;
  const char* _member; // the members of the set taken: those that hold it
  bool _chain;
  bool _wholeFiles;
  const char* _applied; // the file the set then brings to 1.02
};

const HardLinkedSetCase hardLinkedSetCases[] = {
  {"chained\\c.dat.tmp", false, "DFF", "\\CHAINED\\", true, false, "chained\\c.dat"},       // xdelta3's output
  {"stepped\\s.dat.tmp", false, "1.01-", "\\STEPPED\\", false, false, "stepped\\s.dat"},    // xdelta3's output
  {"created\\sub\\n.txt.tmp", false, "1.01-", "\\CREATED\\", false, false, "created\\sub\\n.txt"}, // the copy's
  {"stepped\\s.dat", true, "1.01-", "\\STEPPED\\", false, false, "stepped\\s.dat"}, // replaced
  {"whole\\w.txt", true, "All\\", "\\WHOLE\\", false, true, "whole\\w.txt"},      // replaced
};

TEST_F(LinkGuardTest, HardLinksOnTheWayOfASetLeaveTheOutsideFileAsItWas)
{
  SetXdelta3Path(BuildMachinePath(KV_XDELTA3_EXE).c_str());
  for (const HardLinkedSetCase& set : hardLinkedSetCases)
  {
    SCOPED_TRACE(set._linked);
    UninstallEntries.Clear();
    LinkGame game;
    std::string held = Exists(game.Path(set._linked)) ? ReadFileBytes(game.Path(set._linked)) : "outside";
    DeleteFileA(game.Path(set._linked).c_str());
    std::string outside = game.PlantHardLink(set._linked, held, set._readOnly);
    if (outside.empty()) GTEST_SKIP() << "no hard link can be made here";
    SetGuardedGameFolder((game.Folder() + "\\").c_str());
    const DWORD attributes = GetFileAttributesA(outside.c_str());

    PatchContext context;
    ASSERT_NO_FATAL_FAILURE(NarrowedSetContext(context, game, set._prefix, set._member));

    // The whole file's failed write is asked about: Abort.
    ScriptedMessageBoxes boxes;
    ApplyNarrowedSet(context, set._chain, set._wholeFiles);
    EXPECT_EQ(ReadFileBytes(outside), held);
    EXPECT_EQ(GetFileAttributesA(outside.c_str()), attributes);
    // Windows refuses to replace a read-only name, Wine replaces it.
    if (set._readOnly && context._failed) continue;
    EXPECT_FALSE(context._failed) << context._errorFile.CStr();
    EXPECT_EQ(ReadFileBytes(game.Path(set._applied)), ReadFileBytes(LinkGamesFolder("full") + "\\" + set._applied));
    if (!set._readOnly) { EXPECT_FALSE(Exists(game.Path(set._linked))); }
  }
}

// What an earlier run left at the name of a temporary the patcher makes
// beside its logs: the run's temporary takes its place, and the update goes
// on, unless it is a link, which stays with its target as they were.
struct TemporaryLeftCase
{
  const char* _label;
  bool _record; // the rerun record's temporary, else the uninstall log's
  int _kind;    // 0 a plain file, 1 a hard link to a file outside, 2 a link to one
};

const TemporaryLeftCase temporaryLeftCases[] = {
  {"the log's, a file", false, 0},   {"the log's, a hard link", false, 1}, {"the log's, a link", false, 2},
  {"the record's, a file", true, 0}, {"the record's, a hard link", true, 1}, {"the record's, a link", true, 2},
};

TEST_F(LinkGuardTest, ATemporaryAnEarlierRunLeftBesideTheLogsIsReplacedUnlessALink)
{
  for (const TemporaryLeftCase& c : temporaryLeftCases)
  {
    SCOPED_TRACE(c._label);
    UninstallEntries.Clear();
    LinkGame game;
    std::string log = ReadFileBytes(game.Log());
    std::string temporary = c._record ? std::string(RerunRecordTemporaryOf(game.Path(RerunRecordName).c_str()))
                                      : std::string(UninstallLogTemporaryOf(game.Log().c_str()));
    const std::string part = log + "F:" + game.Path("half");
    std::string outside;
    if (c._kind == 0) WriteFileBytes(temporary, part);
    else if (c._kind == 1) outside = game.PlantHardLink(temporary.substr(game.Folder().size() + 1), part);
    else outside = game.PlantFileLink(temporary.substr(game.Folder().size() + 1), part);
    if (c._kind != 0 && outside.empty()) GTEST_SKIP() << "no link can be made here";

    bool written = false;
    if (c._record)
    {
      RerunRecordFile record(game.Folder().c_str(), LinkedRecordPatch, UninstallEntries);
      written = record.Add(RerunRecordDoneLine("1.01-1.02\\A.DAT.UPD", 1));
      if (written)
      {
        EXPECT_EQ(ReadFileBytes(game.Path(RerunRecordName)), std::string(RerunRecordStart(LinkedRecordPatch).CStr()) +
                                                                RerunRecordDoneLine("1.01-1.02\\A.DAT.UPD", 1).CStr());
      }
    }
    else
    {
      UninstallEntries.Add(UninstallEntry{RString("F:") + game.Path("x.dat").c_str(), UninstallEntryKind::Plain});
      written = !UpdateUninstallLog(UninstallEntries, game.Folder().c_str(), "UnInstall.log", LinkDisplayName).failed;
      EXPECT_EQ(ReadFileBytes(game.Log()), written ? log + "F:" + game.Path("x.dat") + "\r\n" : log);
    }
    EXPECT_EQ(written, c._kind != 2);
    if (c._kind != 0) { EXPECT_EQ(ReadFileBytes(outside), part); }
    // Replaced by the run's own, which took the log's name; a link stays.
    EXPECT_EQ(Exists(temporary), c._kind == 2);
  }
}

// A link to a file that is not there reads, under Wine, as no file at all,
// and any create but an exclusive one makes its target. Where the patcher
// makes a file of its own, such a link stays as it is, leading nowhere, and
// is not logged; a log there is not opened.
struct NowhereCase
{
  const char* _linked;
  void (*_write)(const LinkGame& game);
  bool _log; // one of the game's logs, opened by OpenGameFolderLog
};

const NowhereCase nowhereCases[] = {
  {"patch.log",
   [](const LinkGame& game) {
     SetPatchLogFolder((game.Folder() + "\\").c_str());
     AppendPatchLog(UninstallEntries, "%s\n", "end");
     SetPatchLogFolder("");
   },
   true},
  {"UnInstall.log",
   [](const LinkGame& game) {
     UninstallEntryList entries;
     entries.Add(UninstallEntry{RString("F:") + game.Path("x.dat").c_str(), UninstallEntryKind::Plain});
     EXPECT_TRUE(UpdateUninstallLog(entries, game.Folder().c_str(), "UnInstall.log", LinkDisplayName).failed);
   },
   true},
  {RerunRecordName,
   [](const LinkGame& game) {
     RerunRecordFile record(game.Folder().c_str(), 0x1234u, UninstallEntries);
     EXPECT_FALSE(record.Add(RString("line\n")));
     record.Remove();
   },
   true},
  {"Play.lnk",
   [](const LinkGame& game) {
     SetGuardedGameFolder((game.Folder() + "\\").c_str());
     Shortcut shortcut;
     shortcut.name = "Play";
     shortcut.source = "Play";
     shortcut.destination = "game.exe";
     shortcut.workingDirectory = "game.exe";
     MakeShortcutPathsAbsolute(shortcut, (game.Folder() + "\\").c_str());
     CreateShortcut(nullptr, shortcut, UninstallEntries);
   },
   false},
};

TEST_F(LinkGuardTest, NothingOfThePatchersOwnIsMadeThroughALinkThatLeadsNowhere)
{
  for (const NowhereCase& c : nowhereCases)
  {
    SCOPED_TRACE(c._linked);
    UninstallEntries.Clear();
    SetGuardedGameFolder("");
    LinkGame game;
    LinkToNowhere link(game, c._linked);
    if (!link.Made()) GTEST_SKIP() << "no link to a file can be made here";
    std::map<std::string, uint32_t> outside = ContentBelow(game.Outside());
    auto expectUntouched = [&] {
      EXPECT_FALSE(Exists(link.Target())) << "made through the link";
      EXPECT_EQ(ContentBelow(game.Outside()), outside);
      // Still the link, not a file in its place.
      EXPECT_FALSE(Exists(game.Path(c._linked)));
      EXPECT_EQ(EntriesNaming(game.Path(c._linked)), std::vector<std::string>{});
    };
    c._write(game);
    expectUntouched();
    if (!c._log) continue;
    for (GameLogAccess access : {GameLogAccess::Read, GameLogAccess::Write, GameLogAccess::Append})
    {
      SCOPED_TRACE(int(access));
      UniqueHandle log = OpenGameFolderLog(game.Folder().c_str(), c._linked, access);
      DWORD error = GetLastError();
      EXPECT_FALSE(log);
      EXPECT_EQ(error, DWORD(access == GameLogAccess::Read ? ERROR_FILE_NOT_FOUND : ERROR_CANT_ACCESS_FILE));
    }
    expectUntouched();
  }
}
} // namespace
