// The first phase in process, its boxes answered by a script: each way it
// cannot get the copy going after Yes ends with its own box and exit code 1,
// and leaves nothing in the temporary folder. And what both phases hold while
// their string table is read, however long a user's table makes that.

#include "El/Stringtable/stringtable.hpp"
#include "Setup/UnInstall/tests/uninstallTestSupport.hpp"
#include "Setup/UnInstall/uninstallMain.hpp"
#include "Setup/UnInstall/uninstallMessages.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winTestSupport.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace
{
// Answers the boxes from a list and records each; Cancel past the list.
class ScriptedBoxes : public UninstallMessageBoxes
{
public:
  struct Box
  {
    std::string text;
    std::string caption;
    UINT type;
  };

  explicit ScriptedBoxes(std::vector<int> answers)
    : _answers(answers.begin(), answers.end()), _previous(CurrentUninstallMessageBoxes)
  {
    CurrentUninstallMessageBoxes = this;
  }
  ~ScriptedBoxes() override { CurrentUninstallMessageBoxes = _previous; }
  ScriptedBoxes(const ScriptedBoxes&) = delete;
  ScriptedBoxes& operator=(const ScriptedBoxes&) = delete;

  int Show(const RString& text, const RString& caption, UINT type) override
  {
    _boxes.push_back({text.CStr(), caption.CStr(), type});
    if (_answers.empty()) return IDCANCEL;
    int answer = _answers.front();
    _answers.pop_front();
    return answer;
  }

  const std::vector<Box>& Boxes() const { return _boxes; }

private:
  std::deque<int> _answers;
  std::vector<Box> _boxes;
  UninstallMessageBoxes* _previous;
};

// A game folder with a "program" (fake.exe), its log and its table, and a
// temporary folder of its own, named by TMP while it lives.
struct PhaseGame
{
  PhaseGame()
  {
    _game = _dir.File("game");
    _temp = _dir.File("temp");
    _program = _game + "\\fake.exe";
    _table = _game + "\\fake.csv";
    MakeFolder(_game);
    MakeFolder(_temp);
    MakeFolder(_game + "\\data");
    MakeFile(_game + "\\data\\a.pak");
    MakeFile(_program, "not a program");
    MakeFile(_game + "\\fake.log", "Vosk\r\nF:" + _game + "\\data\\a.pak\r\n");
    EXPECT_TRUE(CopyFileA((ProgramFolder() + "\\UnInstall.csv").c_str(), _table.c_str(), FALSE));
    char previous[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableA("TMP", previous, MAX_PATH);
    _previousTemp = length > 0 && length < MAX_PATH ? previous : "";
    SetEnvironmentVariableA("TMP", (_temp + "\\").c_str());
  }
  ~PhaseGame() { SetEnvironmentVariableA("TMP", _previousTemp.empty() ? nullptr : _previousTemp.c_str()); }
  PhaseGame(const PhaseGame&) = delete;
  PhaseGame& operator=(const PhaseGame&) = delete;

  TempDir _dir;
  std::string _game;
  std::string _temp;
  std::string _program;
  std::string _table;
  std::string _previousTemp;
};

// The program's file at path as the entry holds its own.
UniqueHandle HoldProgram(const std::wstring& path)
{
  return UniqueHandle(
    CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The first phase of the program at path, with the holds it takes at its
// start; its table is not loaded (the texts are the built-in ones).
int RunFirst(const std::string& program)
{
  std::wstring path = Widen(program, CP_ACP);
  std::wstring log = path.substr(0, path.size() - 3) + L"log";
  UninstallHolds holds = TakeUninstallHolds(HoldProgram(path), path.c_str(), log.c_str());
  return RunFirstPhase(path.c_str(), holds);
}

// The box's text for key, whose "%s" took a path that starts with
// pathStart and ends with pathEnd.
void ExpectStoppedText(const std::string& text, const char* key, const std::string& pathStart,
                       const std::string& pathEnd)
{
  std::string format = UninstallText(key).CStr();
  size_t at = format.find("%s");
  if (at == std::string::npos)
  {
    EXPECT_EQ(text, format);
    return;
  }
  std::string before = format.substr(0, at);
  std::string after = format.substr(at + 2);
  ASSERT_GE(text.size(), before.size() + after.size()) << text;
  EXPECT_EQ(text.substr(0, before.size()), before) << text;
  EXPECT_EQ(text.substr(text.size() - after.size()), after) << text;
  std::string path = text.substr(before.size(), text.size() - before.size() - after.size());
  EXPECT_EQ(path.substr(0, pathStart.size()), pathStart) << text;
  ASSERT_GE(path.size(), pathEnd.size()) << text;
  EXPECT_EQ(path.substr(path.size() - pathEnd.size()), pathEnd) << text;
}

struct StopCase
{
  const char* _name;
  void (*_setup)(PhaseGame& game);
  const char* _key;
  // The path the box names: its start below the game's folder (false: below
  // the temporary folder), and its end.
  bool _inGame;
  const char* _pathEnd;
};

const StopCase stopCases[] = {
  // The table is a folder: the program is copied, the table cannot be.
  {"TableIsAFolder",
   [](PhaseGame& g) {
     ASSERT_TRUE(DeleteFileA(g._table.c_str()));
     MakeFolder(g._table);
   },
   MessageCopy, true, "\\fake.csv"},
  // Both are copied, and what was copied is no program.
  {"CopyIsNoProgram", nullptr, MessageStart, false, "\\fake.exe"},
  // The system names no temporary folder (Wine: none for a path too long).
  {"TemporaryPathTooLong",
   [](PhaseGame&) { SetEnvironmentVariableA("TMP", ("C:\\" + std::string(300, 'x') + "\\").c_str()); },
   MessageNoTempFolder, false, ""},
};

// The program's file cannot be held against a move or a change until the
// copy is made of it: missing, or open for writing elsewhere. Nothing is
// offered.
TEST(FirstPhase, AProgramFileItCannotHoldStopsItBeforeTheQuestion)
{
  for (bool missing : {true, false})
  {
    SCOPED_TRACE(missing ? "missing" : "open for writing");
    PhaseGame game;
    UniqueHandle writer;
    if (missing)
      ASSERT_TRUE(DeleteFileA(game._program.c_str()));
    else
      writer = UniqueHandle(CreateFileA(game._program.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(missing || writer);
    ScriptedBoxes boxes({IDYES, IDOK});
    EXPECT_EQ(RunFirst(game._program), UninstallExitStopped);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].type, UINT(MB_ICONERROR));
    ExpectStoppedText(boxes.Boxes()[0].text, MessageCopy, game._game, "\\fake.exe");
    EXPECT_EQ(Snapshot(game._temp), std::set<std::string>{});
    EXPECT_TRUE(Exists(game._game + "\\data\\a.pak"));
  }
}

TEST(FirstPhase, WhatStopsItAfterYesSaysSoEndsWithOneAndLeavesNothingInTheTemporaryFolder)
{
  for (const StopCase& c : stopCases)
  {
    SCOPED_TRACE(c._name);
    PhaseGame game;
    if (c._setup) c._setup(game);
    ScriptedBoxes boxes({IDYES, IDOK});
    EXPECT_EQ(RunFirst(game._program), UninstallExitStopped);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, LoadLocalizedMessage(MessageQuestion, "Vosk").CStr());
    const ScriptedBoxes::Box& stopped = boxes.Boxes()[1];
    EXPECT_EQ(stopped.caption, LoadLocalizedMessage(MessageAppName, "Vosk").CStr());
    EXPECT_EQ(stopped.type, UINT(MB_ICONERROR));
    ExpectStoppedText(stopped.text, c._key, c._inGame ? game._game : game._temp + "\\STP", c._pathEnd);
    // Nothing copied stays, so nothing could have started from there.
    EXPECT_EQ(Snapshot(game._temp), std::set<std::string>{});
    EXPECT_TRUE(Exists(game._game + "\\data\\a.pak"));
  }
}
// Stands in for the table's preprocessor: while the table is read, does
// what a user who owns the game folder could do then, moving each file away
// and putting another at its name, before the table is read on.
class SwapWhileTheTableIsRead : public PreprocessorFunctions
{
public:
  explicit SwapWhileTheTableIsRead(std::vector<std::string> paths)
    : _paths(std::move(paths)), _previous(CurrentStringtablePreprocessorFunctions)
  {
    CurrentStringtablePreprocessorFunctions = this;
  }
  ~SwapWhileTheTableIsRead() override { CurrentStringtablePreprocessorFunctions = _previous; }
  SwapWhileTheTableIsRead(const SwapWhileTheTableIsRead&) = delete;
  SwapWhileTheTableIsRead& operator=(const SwapWhileTheTableIsRead&) = delete;

  bool PreprocessFile(QOStream& out, const char* name, const PreprocessorOptions& options) override
  {
    ++_reads;
    for (const std::string& path : _paths)
    {
      if (!MoveFileA(path.c_str(), (path + ".away").c_str())) continue;
      _swapped.push_back(path);
      MakeFile(path, "planted");
    }
    return _previous->PreprocessFile(out, name, options);
  }

  int _reads = 0;
  std::vector<std::string> _swapped;

private:
  std::vector<std::string> _paths;
  PreprocessorFunctions* _previous;
};

TEST(BothPhases, HoldTheirFilesBeforeTheTableIsRead)
{
  for (bool second : {false, true})
  {
    SCOPED_TRACE(second ? "second phase" : "first phase");
    PhaseGame game;
    std::string log = game._game + "\\fake.log";
    SwapWhileTheTableIsRead swap({game._program, game._table, log});
    ScriptedBoxes boxes({second ? IDOK : IDNO});
    std::wstring commandLine = second ? L"#@#" + Widen(log, CP_ACP) : L"";
    std::wstring program = Widen(game._program, CP_ACP);
    EXPECT_EQ(RunUninstaller(HoldProgram(program), program.c_str(), commandLine.c_str()), UninstallExitDone);
    ClearStringtables();
    GLanguage = RString();
    EXPECT_EQ(swap._reads, 1);
    EXPECT_EQ(swap._swapped, std::vector<std::string>{});
    // What the phase read is the log that was there at its start.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              LoadLocalizedMessage(second ? MessageEndOk : MessageQuestion, "Vosk").CStr());
    EXPECT_EQ(Exists(game._game + "\\data\\a.pak"), !second);
  }
}
// The table is read by its ANSI name: a game folder whose name has no exact
// ANSI form ("x＼y" reads "x\y") never has another table read in its place.
TEST(BothPhases, ReadNoTableByANameThatLeadsElsewhere)
{
  char ansi[8] = {};
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\uFF3C", 1, ansi, sizeof ansi, nullptr, nullptr), 1);
  ASSERT_STREQ(ansi, "\\") << "the ANSI code page has no best-fit '\\' for U+FF3C";
  TempDir dir;
  std::wstring game = Widen(dir.File("x"), CP_ACP) + L"\uFF3Cy";
  ASSERT_TRUE(CreateDirectoryW(game.c_str(), nullptr));
  std::wstring program = game + L"\\fake.exe";
  std::string log = "Vosk\r\nF:C:\\nothing\\a.pak\r\n";
  for (const wchar_t* name : {L"\\fake.exe", L"\\fake.log"})
  {
    UniqueHandle file(CreateFileW((game + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    DWORD written = 0;
    ASSERT_TRUE(file && WriteFile(file.Get(), log.data(), DWORD(log.size()), &written, nullptr));
  }
  ASSERT_TRUE(CopyFileW(Widen(ProgramFolder() + "\\UnInstall.csv", CP_ACP).c_str(), (game + L"\\fake.csv").c_str(),
                        FALSE));
  MakeFolder(dir.File("x"));
  MakeFolder(dir.File("x\\y"));
  MakeFile(dir.File("x\\y\\fake.csv"), "LANGUAGE,English\r\nUNINSTALL_QUESTION,\"planted\"\r\n");
  ScriptedBoxes boxes({IDNO});
  EXPECT_EQ(RunUninstaller(HoldProgram(program), program.c_str(), L""), UninstallExitDone);
  ClearStringtables();
  GLanguage = RString();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, std::string(ComposeMessage(BuiltInEnglishText(MessageQuestion), "Vosk")));
}
} // namespace
