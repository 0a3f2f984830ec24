/*
 * Tests the reporting and printing entry points, the record of the main thread, and the claim made
 * by CheckOwnerThread. The reporting tests put a recorder in place of the current frame object,
 * call the free functions and compare the text that arrives. The thread tests ask the same
 * question from a second thread and join it before looking at the answer.
 */
#include "Es/Framework/appFrame.hpp"
#include "Es/Platform/platform.hpp"
#include "Es/tests/support/captureAppFrame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace
{
std::string FormatLine(const char* format, ...)
{
  // Room for 511 characters and the terminator, the limit that the line tests below probe from
  // both sides.
  char buffer[512];
  va_list arg;
  va_start(arg, format);
  FormatDebugLine(buffer, format, arg);
  va_end(arg);
  return buffer;
}
} // namespace

TEST(AppFrameDefault, LineGetsNewlineWhenItFits)
{
  EXPECT_EQ(FormatLine("%s", std::string(20, 'x').c_str()), std::string(20, 'x') + "\n");
  // 510 characters are the longest line that still gets its newline: 510 + 1 + the terminator fill
  // the 512 bytes.
  EXPECT_EQ(FormatLine("%s", std::string(510, 'y').c_str()), std::string(510, 'y') + "\n");
}

TEST(AppFrameDefault, LongLineIsCutAt511WithoutNewline)
{
  EXPECT_EQ(FormatLine("%s", std::string(600, 'z').c_str()), std::string(511, 'z'));
  // At exactly 511 characters the text fits whole but leaves no room for the newline.
  EXPECT_EQ(FormatLine("%s", std::string(511, 'z').c_str()), std::string(511, 'z'));
}

// Every kind reaches LogV in the default object, the level dropped.
class LogVRecorder : public AppFrameFunctions
{
public:
  std::vector<std::string> lines;
  void LogV(const char* format, va_list arg) override
  {
    char buffer[512];
    FormatDebugLine(buffer, format, arg);
    lines.push_back(buffer);
  }
};

TEST(AppFrameDefault, EveryKindForwardsToLog)
{
  LogVRecorder recorder;
  AppFrameFunctions* saved = CurrentAppFrameFunctions;
  CurrentAppFrameFunctions = &recorder;
  LogMessage("a %d", 1);
  ReportWarning("b %d", 2);
  ReportFailure("c %d", 3);
  ReportMessageB("d %d", 4);
  ReportError("e %d", 5);
  ReportErrorLevel(3, "f %d", 6);
  ReportFileError("g %d", 7);
  // Restored before the recorder is destroyed; later tests would otherwise report through a
  // dangling pointer.
  CurrentAppFrameFunctions = saved;
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"a 1\n", "b 2\n", "c 3\n", "d 4\n", "e 5\n", "f 6\n", "g 7\n"}));
}

TEST(AppFrame, EntryPointsReachTheCurrentObject)
{
  CaptureAppFrame capture;
  ReportErrorLevel(3, "No entry '%s'.", "cfg/x");
  ReportInternalFault("Es/Containers/array", 867, "Array index out of range");
  ReportAssertFailed("Es/Memory/memAlloc", 336, "!_busy");
  auto m = capture.Messages();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].kind, CaptureAppFrame::ErrorLevel);
  EXPECT_EQ(m[0].level, 3);
  EXPECT_EQ(m[0].text, "No entry 'cfg/x'.");
  EXPECT_EQ(m[1].kind, CaptureAppFrame::Failure);
  EXPECT_EQ(m[1].text, "Es/Containers/array(867) : Array index out of range");
  EXPECT_EQ(m[2].text, "Es/Memory/memAlloc(336) : Assertion failed '!_busy'");
}

TEST(AppFrame, PrintTextFormatsFirst)
{
  CaptureAppFrame capture;
  // The doubled percent sign must arrive as a single one, which shows that formatting is done
  // before the frame object is called.
  PrintText(7, "%d%%", 50);
  PrintTextAt(1, 2, 3, "%s", std::string(600, 'q').c_str());
  auto m = capture.Messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].text, "50%");
  EXPECT_EQ(m[0].a, 7);
  EXPECT_EQ(m[1].text, std::string(511, 'q'));
  EXPECT_EQ(m[1].c, 3);
}

TEST(AppFrame, NoMainThreadRecordedMeansEveryThreadIsMain)
{
  AppFrameFunctions frame; // a fresh object shares the process-wide record
  // The record belongs to the process, so a test that ran earlier may have set it; the state
  // checked here can then no longer be reached.
  if (frame.GetMainThreadId() != 0) GTEST_SKIP() << "a main thread is already recorded";
  bool other = false;
  std::thread t([&] { other = frame.IsMainThread(); });
  t.join();
  EXPECT_TRUE(frame.IsMainThread());
  EXPECT_TRUE(other);
  // With nothing recorded, IsMainThread accepts any caller, but asking about a specific id is
  // still answered with no.
  EXPECT_FALSE(frame.IsMainThreadId(12345));
}

TEST(AppFrame, SetMainThreadRecordsCaller)
{
  AppFrameFunctions frame;
  // This record outlives the test, so the unrecorded case above can only be checked in a process
  // where this has not run yet.
  frame.SetMainThread();
  EXPECT_EQ(frame.GetMainThreadId(), Platform::CurrentThreadId());
  EXPECT_TRUE(frame.IsMainThreadId(Platform::CurrentThreadId()));
  // Starts as the wrong answer, so the test fails unless the second thread really stores false.
  bool other = true;
  std::thread t([&] { other = frame.IsMainThread(); });
  t.join();
  EXPECT_FALSE(other);
}

TEST(AppFrame, CheckOwnerThreadClaimsOnce)
{
  // Zero means unclaimed; the first caller's thread id takes its place and a later caller from
  // another thread must not overwrite it.
  int owner = 0;
  EXPECT_TRUE(CheckOwnerThread(owner));
  EXPECT_EQ(uint32_t(owner), Platform::CurrentThreadId());
  bool other = true;
  std::thread t([&] { other = CheckOwnerThread(owner); });
  t.join();
  EXPECT_FALSE(other);
  EXPECT_EQ(uint32_t(owner), Platform::CurrentThreadId());
}

TEST(AppFrame, CheckOwnerThreadRaceHasOneWinner)
{
  // A race seldom shows in a single run, so each round lets four threads compete for a fresh
  // owner.
  for (int round = 0; round < 50; round++)
  {
    int owner = 0;
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; i++)
      threads.emplace_back([&] {
        if (CheckOwnerThread(owner)) winners++;
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners.load(), 1);
  }
}

struct WrapCase
{
  const char* name;
  std::string text;
  int first, maxLines;
  std::vector<std::pair<int, std::string>> lines; // position, text
};

class PrintWrappedTable : public testing::TestWithParam<WrapCase>
{
};

TEST_P(PrintWrappedTable, Lines)
{
  const auto& c = GetParam();
  CaptureAppFrame capture;
  PrintWrapped(9, c.text.c_str(), c.first, c.maxLines);
  std::vector<std::pair<int, std::string>> got;
  for (auto& m : capture.Messages())
  {
    EXPECT_EQ(m.kind, CaptureAppFrame::PrintAt);
    EXPECT_EQ(m.b, 0);
    // The first argument of PrintWrapped arrives as c, while the line position arrives as a.
    EXPECT_EQ(m.c, 9);
    got.emplace_back(m.a, m.text);
  }
  EXPECT_EQ(got, c.lines);
}

// Positions step by 4 from first, and the final line lands on first + 4 * (maxLines - 1): the 200
// letters give 10, 14 and then 10 + 4 * 4 = 26, although that is only the third line. Lines beyond
// maxLines are still printed, all at that last position, as "c" and "d" at 104 show.
INSTANTIATE_TEST_SUITE_P(Texts, PrintWrappedTable,
  testing::Values(
    WrapCase{"noSpaces200", std::string(200, 'a'), 10, 5,
      {{10, std::string(80, 'a')}, {14, std::string(80, 'a')}, {26, std::string(40, 'a')}}},
    WrapCase{"short", "hello", 0, 3, {{8, "hello"}}},
    WrapCase{"lineFeedAt80", std::string(80, 'b') + "\n" + "tail", 0, 2, {{0, std::string(80, 'b')}, {4, "tail"}}},
    WrapCase{"wrapAtSpace", std::string(70, 'c') + " " + std::string(20, 'd'), 0, 3,
      {{0, std::string(70, 'c')}, {8, std::string(20, 'd')}}},
    WrapCase{"positionStopsAtMaxLines", "a\nb\nc\nd", 100, 2, {{100, "a"}, {104, "b"}, {104, "c"}, {104, "d"}}},
    // The format characters of a text are never interpreted.
    WrapCase{"percentStaysText", "100%s%d", 0, 1, {{0, "100%s%d"}}}),
  [](const auto& info) { return std::string(info.param.name); });
