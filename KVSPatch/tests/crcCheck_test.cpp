// Checking files against the checksum lists of the payload module (see
// payloadFixture.rc): answers, the progress log and the Abort / Retry /
// Ignore box.

#include "KVSPatch/crcCheck.hpp"
#include "KVSPatch/fileCrc.hpp"
#include "KVSPatch/resource.hpp"
#include "KVSPatch/tests/payloadTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// The game folder the lists are about.
class CrcCheck : public ProgressWindowTest
{
protected:
  void SetUp() override
  {
    ProgressWindowTest::SetUp();
    _root = FolderWithBackslash(_dir);
    WriteFileBytes(_root + "abc.txt", "abc");
    WriteFileBytes(_root + "Sub\\second.txt", "second");
    WriteFileBytes(_root + "NoValues.txt", "anything");
    WriteFileBytes(_root + "empty.txt", "");
    WriteFileBytes(_root + "A.dat", "retail");
    WriteFileBytes(_root + "X\\Y.DAT", "abc");
    _context._module = PayloadModule();
    _context._window = _window.GetRef();
    _context._rootFolder.Assign(_root.c_str());
    ASSERT_NE(_context._module, nullptr);
  }

  CrcCheckAnswer Check(int minor, const std::vector<std::string>* distributions = nullptr, bool retry = true,
                       const char* onlyFile = nullptr, int major = 1)
  {
    _context._currentVersion = {major, minor};
    AutoArray<RString> list;
    if (distributions)
      for (const std::string& d : *distributions) list.Add(RString(d.c_str()));
    return VerifyCrcList(_context, distributions ? &list : nullptr, true, retry, onlyFile);
  }

  std::string Log() { return Text(IDC_LOG); }

  TempDir _dir;
  std::string _root;
  PatchContext _context;
};

std::string Line(const std::string& text)
{
  return text + "\r\n";
}

TEST_F(CrcCheck, PassesQuietly)
{
  ScriptedMessageBoxes boxes;
  _window->SetStatusText("before");
  // abc.txt; +Addons\Extra.dat missing; Sub\second.txt by its second value;
  // NoValues.txt exists.
  EXPECT_EQ(Check(1), CrcCheckPassed);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Text(IDC_STATUS), "");
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(CrcCheck, MissingFileStops)
{
  ScriptedMessageBoxes boxes;
  EXPECT_EQ(Check(2), CrcCheckStop);
  EXPECT_EQ(Log(), Line(Formatted(10, "Addons\\Extra.dat")));
  EXPECT_TRUE(boxes.Boxes().empty());
}

// An empty file counts as missing, although its checksum 0 is listed.
TEST_F(CrcCheck, EmptyFileIsMissing)
{
  EXPECT_EQ(Check(5), CrcCheckStop);
  EXPECT_EQ(Log(), Line(Formatted(10, "empty.txt")));
}

struct AnswerCase
{
  const char* _label;
  bool _retryAllowed;
  std::vector<int> _script;
  CrcCheckAnswer _answer;
  size_t _boxes;
};

const AnswerCase answerCases[] = {
  {"Abort", true, {IDABORT}, CrcCheckStop, 1},
  {"Retry", true, {IDRETRY}, CrcCheckRetry, 1},
  {"IgnoreGoesOn", true, {IDIGNORE}, CrcCheckPassed, 1},
  {"RetryWithoutRetryAsksAgain", false, {IDRETRY, IDIGNORE}, CrcCheckPassed, 2},
  // A box that could not be shown is no Ignore.
  {"NoBox", true, {0}, CrcCheckStop, 1},
  {"NoBoxAtAll", true, {-1}, CrcCheckStop, 1},
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c._label; }

class CrcMismatch : public CrcCheck, public testing::WithParamInterface<AnswerCase>
{
};

TEST_P(CrcMismatch, LogsAndAsks)
{
  const AnswerCase& c = GetParam();
  ScriptedMessageBoxes boxes(c._script);
  EXPECT_EQ(Check(3, nullptr, c._retryAllowed), c._answer);
  // Printed in lower case: 648cbb73.
  std::string message = Formatted(12, "abc.txt", 0x11111111u, 0x648CBB73u);
  EXPECT_THAT(message, testing::HasSubstr("(11111111!=648cbb73)"));
  EXPECT_EQ(Log(), Line(message));
  ASSERT_EQ(boxes.Boxes().size(), c._boxes);
  const ScriptedMessageBoxes::Box& box = boxes.Boxes()[0];
  EXPECT_EQ(box.owner, _dialog);
  EXPECT_EQ(box.text, message);
  EXPECT_EQ(box.caption, LoadMessage(1));
  EXPECT_EQ(box.type & MB_TYPEMASK, UINT(MB_ABORTRETRYIGNORE));
  EXPECT_EQ(Text(IDC_STATUS), "");
}

INSTANTIATE_TEST_SUITE_P(Answers, CrcMismatch, testing::ValuesIn(answerCases),
                         [](const testing::TestParamInfo<AnswerCase>& info) { return info.param._label; });

// While the box shows, the status line names the file.
class WatchingBoxes : public ScriptedMessageBoxes
{
public:
  WatchingBoxes(std::vector<int> answers, std::function<void()> onShow)
    : ScriptedMessageBoxes(answers), _onShow(std::move(onShow))
  {
  }
  int Show(HWND owner, const char* text, const char* caption, UINT type) override
  {
    _onShow();
    return ScriptedMessageBoxes::Show(owner, text, caption, type);
  }

private:
  std::function<void()> _onShow;
};

TEST_F(CrcCheck, StatusNamesTheFileBeingChecked)
{
  std::string status;
  WatchingBoxes boxes({IDABORT}, [&] { status = Text(IDC_STATUS); });
  Check(3);
  EXPECT_EQ(status, Formatted(18, "abc.txt"));
}

// The user closes the progress window while a file is in question: the files
// after it were never checked, so the check has not passed.
TEST_F(CrcCheck, ClosedWindowWithFilesLeftIsNoPass)
{
  WatchingBoxes boxes({IDIGNORE}, [&] { SendMessageA(_dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0); });
  EXPECT_EQ(Check(3), CrcCheckStop);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
}

// Closed at the last file, every file was checked.
TEST_F(CrcCheck, ClosedWindowAfterTheLastFileKeepsTheAnswer)
{
  WatchingBoxes boxes({IDIGNORE}, [&] { SendMessageA(_dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0); });
  EXPECT_EQ(Check(11), CrcCheckPassed);
}

TEST_F(CrcCheck, WarningOnlyMismatchGoesOn)
{
  ScriptedMessageBoxes boxes;
  EXPECT_EQ(Check(4), CrcCheckPassed);
  EXPECT_EQ(Log(), Line(Formatted(20, "abc.txt", 0x11111111u, 0x648CBB73u)));
  EXPECT_TRUE(boxes.Boxes().empty());
}

// A list line naming a file outside the game folder: the list is corrupted.
TEST_F(CrcCheck, HostilePathIsACorruptedList)
{
  ScriptedMessageBoxes boxes;
  EXPECT_EQ(Check(6), CrcCheckStop);
  EXPECT_EQ(Log(), Line(Formatted(21, "..\\outside.txt")));
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(CrcCheck, VariantOfTheListedDistribution)
{
  std::vector<std::string> retailFirst = {"Retail", "Steam"};
  EXPECT_EQ(Check(7, &retailFirst), CrcCheckPassed);

  std::vector<std::string> steam = {"Steam"};
  ScriptedMessageBoxes boxes({IDABORT});
  EXPECT_EQ(Check(7, &steam), CrcCheckStop);
  EXPECT_THAT(Log(), testing::HasSubstr("A.dat (11111111!=cde5c06c)"));
}

// Without a list the first line of a file wins.
TEST_F(CrcCheck, WithoutDistributionsTheFirstLineWins)
{
  ScriptedMessageBoxes boxes({IDABORT});
  EXPECT_EQ(Check(7), CrcCheckStop);
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST_F(CrcCheck, LastLineWithoutLineEndIsNotChecked)
{
  EXPECT_EQ(Check(8), CrcCheckPassed);
  EXPECT_EQ(Log(), "");
}

TEST_F(CrcCheck, OnlyFileChecksItsLines)
{
  ScriptedMessageBoxes boxes({IDABORT});
  // x\y.dat matches; the Steam line is another path.
  EXPECT_EQ(Check(10, nullptr, true, "X\\Y.DAT"), CrcCheckPassed);
  EXPECT_TRUE(boxes.Boxes().empty());
  // The variant's own path takes its line.
  EXPECT_EQ(Check(10, nullptr, true, "x\\y.dat.#STEAM"), CrcCheckStop);
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_THAT(boxes.Boxes()[0].text, testing::HasSubstr("X\\Y.DAT (22222222!=648cbb73)"));
}

// A file checked in place of the listed one (a held file's next content)
// is the file the messages name: the listed one was not checked.
struct InPlaceCase
{
  const char* _label;
  const char* _bytes; // of abc.txt.pending; null: none
  CrcCheckAnswer _answer;
  int _logged; // the message logged: 10 missing, 12 mismatch, 0 none
};

const InPlaceCase inPlaceCases[] = {
  {"Missing", nullptr, CrcCheckStop, 10},
  {"Changed", "not abc", CrcCheckStop, 12},
  {"AsListed", "abc", CrcCheckPassed, 0},
};

void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c._label; }

class CrcCheckInPlace : public CrcCheck, public testing::WithParamInterface<InPlaceCase>
{
};

TEST_P(CrcCheckInPlace, NamesTheFileChecked)
{
  const InPlaceCase& c = GetParam();
  std::string pending = _root + "abc.txt.pending";
  if (c._bytes) WriteFileBytes(pending, c._bytes);
  ScriptedMessageBoxes boxes({IDABORT});
  _context._currentVersion = {1, 1};
  EXPECT_EQ(VerifyCrcListAt(_context, true, "abc.txt", pending.c_str()), c._answer);
  std::string logged;
  if (c._logged == 10) logged = Line(Formatted(10, "abc.txt.pending"));
  if (c._logged == 12) logged = Line(Formatted(12, "abc.txt.pending", 0x648CBB73u, FileCrc(pending.c_str())));
  EXPECT_EQ(Log(), logged);
  EXPECT_EQ(boxes.Boxes().size(), c._logged == 12 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, CrcCheckInPlace, testing::ValuesIn(inPlaceCases),
                         [](const testing::TestParamInfo<InPlaceCase>& info) { return info.param._label; });

TEST_F(CrcCheck, MissingListIsANote)
{
  EXPECT_EQ(Check(0, nullptr, true, nullptr, 2), CrcCheckPassed);
  EXPECT_EQ(Log(), Line(Formatted(13, 2, 0)));
  EXPECT_EQ(Check(0, nullptr, true, "abc.txt", 2), CrcCheckPassed);
  EXPECT_EQ(Log(), Line(Formatted(13, 2, 0)) + Line(Formatted(15, "abc.txt", 2, 0)));
}

TEST_F(CrcCheck, VersionChoicePicksTheList)
{
  _context._currentVersion = {1, 1};
  _context._patchVersion = {1, 2};
  EXPECT_EQ(VerifyCrcList(_context, nullptr, true, true, nullptr), CrcCheckPassed);
  EXPECT_EQ(VerifyCrcList(_context, nullptr, false, true, nullptr), CrcCheckStop);
}
} // namespace
