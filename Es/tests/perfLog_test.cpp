/*
 * Unit tests for performance counter sets and the code around them: counter references, timing
 * scopes, the text output sink, reports and the capture of timed events. Most tests build a small
 * set over records of their own, feed it through references or CaptureEvent, and then call
 * FrameEnd, PrintFrameLine or Report by hand in place of a running frame loop. Results are read
 * back from the counter records, from files in a temporary folder or from messages caught by
 * CaptureAppFrame. The scope tests work on the global timing set and the global profiling main
 * thread, so they put shared state back afterwards. Where frame lines are checked, the first calls
 * print nothing and must be counted in.
 */
#include "Es/Profiling/memoryStats.hpp"
#include "Es/Profiling/perfLog.hpp"
#include "Es/tests/support/captureAppFrame.hpp"
#include "Es/tests/support/tempDir.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// Reaches the frame-side state that nothing in the library sets yet.
struct PerfCounterSetProbe
{
  static void SetActive(PerfCounterSet& set, bool active) { set._active = active; }
  static void SetCaptureState(PerfCounterSet& set, int state) { set._captureState = state; }
  static void SetCapturesThisFrame(PerfCounterSet& set, bool on) { set._captureThisFrame = on; }
  // Captured start times are stored relative to this base, so setting it makes the stored numbers
  // predictable without a real clock.
  static void SetCaptureBase(PerfCounterSet& set, int64_t base) { set._captureBase = base; }
  static int64_t CaptureBase(const PerfCounterSet& set) { return set._captureBase; }
  static int64_t LastFrameEnd(const PerfCounterSet& set) { return set._lastFrameEnd; }
  // The capture trigger has no operation of its own.
  static void SetTriggerFrames(PerfCounterSet& set, int frames) { set._triggerFrames = frames; }
  // The threshold is in seconds, while the counter it is compared with holds units of 10
  // microseconds multiplied by its scale.
  static void ArmTrigger(PerfCounterSet& set, const char* name, float seconds)
  {
    set._triggerName = name;
    set._triggerThreshold = seconds;
    set._triggerArmed = true;
  }
  static bool TriggerArmed(const PerfCounterSet& set) { return set._triggerArmed; }
  static bool ReportDone(const PerfCounterSet& set) { return set._reportDone; }
};

namespace
{
// A set over its own records, as start-up builds the two global ones.
struct EventsSet
{
  // The records must stand before the set: members are built in declaration order, and the set's
  // constructor already registers counters in them. Destruction runs the other way, so the set's
  // destructor still finds them alive.
  PerfCounter counters[150];
  PerfCounterSet set{false, 150, counters, 0, nullptr};
};

// The capacities of 8 counters and 4 captured events are small enough for a test to overflow the
// capture buffer with a handful of calls. The first argument, true, makes it a timing set, and the
// member order matters for the same reason as in EventsSet.
struct SmallTimingSet
{
  PerfCounter counters[8];
  CapturedEvent capture[4];
  PerfCounterSet set{true, 8, counters, 4, capture};
};
} // namespace

TEST(PerfCounterSet, EventsSetStartsWithItsThreeStaticCounters)
{
  auto events = std::make_unique<EventsSet>();
  ASSERT_EQ(events->set.CounterCount(), 3);
  const char* names[] = {"mSize", "tHeap", "tGRAM"};
  for (int i = 0; i < 3; i++)
  {
    const PerfCounter& c = events->set.Counter(i);
    EXPECT_STREQ(c.name, names[i]);
    // The quote characters belong to the category text itself. The category thus begins with a
    // quote and not with a star, which leaves the counter disabled.
    EXPECT_STREQ(c.category, "\"other\"");
    EXPECT_EQ(c.scale, 1024);
    EXPECT_FALSE(c.enabled);
    EXPECT_TRUE(c.shown);
    EXPECT_EQ(events->set.FindCounter(names[i]), i);
  }
  auto timing = std::make_unique<SmallTimingSet>();
  EXPECT_EQ(timing->set.CounterCount(), 0) << "a timing set registers none";
}

TEST(PerfCounterSet, TheHundredFiftyFirstNameIsRefusedWithAWarning)
{
  auto events = std::make_unique<EventsSet>();
  // The three static counters hold indices 0 to 2, so these 147 names take 3 to 149 and fill the
  // set exactly.
  for (int i = 3; i < 150; i++)
    ASSERT_EQ(events->set.RegisterCounter(("c" + std::to_string(i)).c_str(), "other", 1), i);
  CaptureAppFrame capture;
  // A refused registration still raises the internal count, which is why the first warning says
  // 151/150 and the second 152/150.
  EXPECT_EQ(events->set.RegisterCounter("extra", "other", 1), -1);
  EXPECT_EQ(events->set.RegisterCounter("more", "*x", 1), -1) << "the count stays raised";
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Warning),
            (std::vector<std::string>{"No more counters enabled 151/150, extra ignored",
                                      "No more counters enabled 152/150, more ignored"}));
  capture.Clear();
  // The search for a known name comes before the capacity check, so this works on a full set. The
  // category and the scale of the second registration are ignored: the counter stays disabled and
  // keeps its scale of 1.
  EXPECT_EQ(events->set.RegisterCounter("c10", "*enabled", 7), 10) << "a known name, whatever its category";
  EXPECT_FALSE(events->set.Counter(10).enabled);
  EXPECT_EQ(events->set.Counter(10).scale, 1);
  EXPECT_EQ(capture.Count(), 0u);
  // The internal count stands at 152 by now, but the reported one is limited to the number of
  // records, so loops up to CounterCount stay inside the array.
  EXPECT_EQ(events->set.CounterCount(), 150);
}

TEST(PerfCounterSet, FindIsExactAndCaseSensitive)
{
  auto timing = std::make_unique<SmallTimingSet>();
  ASSERT_EQ(timing->set.RegisterCounter("qfAOp", "file", 1), 0);
  EXPECT_EQ(timing->set.FindCounter("qfAOp"), 0);
  EXPECT_EQ(timing->set.FindCounter("qfaop"), -1);
  EXPECT_EQ(timing->set.FindCounter("qfAO"), -1);
  EXPECT_EQ(timing->set.FindCounter(""), -1) << "free records do not match";
}

TEST(PerfCounterSet, NameAndCategoryAreCut)
{
  auto timing = std::make_unique<SmallTimingSet>();
  // Both texts are longer than their fields: 31 of the 40 name characters are kept and 15 of the
  // 20 category characters.
  std::string name(40, 'n'), category(20, 'c');
  int i = timing->set.RegisterCounter(name.c_str(), category.c_str(), 3);
  ASSERT_GE(i, 0);
  EXPECT_EQ(std::string(timing->set.Counter(i).name), std::string(31, 'n'));
  EXPECT_EQ(std::string(timing->set.Counter(i).category), std::string(15, 'c'));
  EXPECT_EQ(timing->set.Counter(i).scale, 3);
}

TEST(PerfCounterSet, InactiveSetRegistersNothing)
{
  auto timing = std::make_unique<SmallTimingSet>();
  PerfCounterSetProbe::SetActive(timing->set, false);
  EXPECT_EQ(timing->set.RegisterCounter("late", "*x", 1), -1);
  // Building the reference tries to register at once, fails on the inactive set and leaves the
  // index at -1. The following Add is dropped and not saved for later.
  PerfCounterRef ref(timing->set, "late", "*x", 1);
  ref.Add(5);
  EXPECT_EQ(ref.Index(), -1);
  EXPECT_EQ(timing->set.CounterCount(), 0);
  // Registered on the first Add once the set is active.
  PerfCounterSetProbe::SetActive(timing->set, true);
  // This call both registers the counter and adds to it. The value is 5 and not 10 because the
  // earlier Add left no trace.
  ref.Add(5);
  EXPECT_EQ(ref.Index(), 0);
  EXPECT_EQ(ref.Value(), 5);
  PerfCounterSetProbe::SetActive(timing->set, false);
  // While the set is inactive the reference reads as 0 and disabled, although the record still
  // holds 5. The check on the record after the next Add shows that nothing is written either.
  EXPECT_EQ(ref.Value(), 0);
  EXPECT_FALSE(ref.IsEnabled());
  ref.Add(1);
  EXPECT_EQ(timing->set.Counter(0).value, 5);
  PerfCounterSetProbe::SetActive(timing->set, true);
}

struct CategoryCase
{
  const char* category;
  bool enabled;
};

class PerfCounterCategory : public testing::TestWithParam<CategoryCase>
{
};

// The star counts only as the first character of the category. A star after a space does not
// enable the counter, and an empty category leaves it disabled.
TEST_P(PerfCounterCategory, StarMakesAnEnabledCounter)
{
  auto timing = std::make_unique<SmallTimingSet>();
  PerfCounterRef ref(timing->set, "tCat", GetParam().category, 1);
  ASSERT_EQ(ref.Index(), 0);
  EXPECT_EQ(timing->set.Counter(0).enabled, GetParam().enabled);
  EXPECT_EQ(ref.IsEnabled(), GetParam().enabled);
}

INSTANTIATE_TEST_SUITE_P(Categories, PerfCounterCategory,
                         testing::Values(CategoryCase{"*timing", true}, CategoryCase{"*", true},
                                         CategoryCase{"file", false}, CategoryCase{"", false},
                                         CategoryCase{" *", false}, CategoryCase{"\"other\"", false}));

TEST(PerfCounterRef, AddSumsValueAndCount)
{
  auto timing = std::make_unique<SmallTimingSet>();
  PerfCounterRef ref(timing->set, "ssDec", "other", 6);
  ASSERT_EQ(ref.Index(), 0) << "registered when built";
  EXPECT_EQ(ref.Value(), 0);
  // Add sums raw values and counts calls: 5 + 7 gives a value of 12 and a count of 2. The scale of
  // 6 is not applied here but later, when values are printed or averaged.
  ref.Add(5);
  ref.Add(7);
  EXPECT_EQ(ref.Value(), 12);
  EXPECT_EQ(timing->set.Counter(0).count, 2);
  EXPECT_EQ(timing->set.Counter(0).scale, 6);
  // A second reference with the same name shares record 0. Its starred category comes too late to
  // enable the counter, since the first registration decides.
  PerfCounterRef same(timing->set, "ssDec", "*other", 1);
  EXPECT_EQ(same.Index(), 0);
  EXPECT_FALSE(same.IsEnabled());
}

// --- Capture -------------------------------------------------------------------------

TEST(PerfCounterSet, CaptureStoresSixteenthTicksRelativeToTheBase)
{
  // Stored times are ticks after the base, shifted right by four bits. With the base at 0x1000 the
  // first event has its start of 0x800 raised to the base and ends at 0x400 after it, which gives
  // start 0 and duration 0x40.
  auto timing = std::make_unique<SmallTimingSet>();
  PerfCounterRef ref(timing->set, "tCap", "*x", 1);
  PerfCounterSetProbe::SetCaptureBase(timing->set, 0x1000);
  // Starts before the base count from the base.
  timing->set.CaptureEvent(0x800, 0x1400, "early", ref);
  // Start: 0x1210 - 0x1000 = 0x210, stored as 0x21. End: 0x1259 - 0x1000 = 0x259, shifted to 0x25.
  // The duration is the difference, 4.
  timing->set.CaptureEvent(0x1210, 0x1259, "later", ref);
  ASSERT_EQ(timing->set.CaptureCount(), 2);
  const CapturedEvent& a = timing->set.Captured(0);
  EXPECT_EQ(a.start, 0);
  EXPECT_EQ(a.duration, 0x40);
  EXPECT_EQ(a.counter, ref.Index());
  EXPECT_EQ(a.threadId, Platform::CurrentThreadId());
  EXPECT_STREQ(a.name, "early");
  const CapturedEvent& b = timing->set.Captured(1);
  EXPECT_EQ(b.start, 0x21);
  EXPECT_EQ(b.duration, 0x4) << "each end shifted on its own";
  EXPECT_STREQ(b.name, "later");
}

TEST(PerfCounterSet, OverflowSlotKeepsTheLongestEventThatDidNotFit)
{
  // With four slots, the first three events are stored in order and the last slot is shared by all
  // that follow. There 50 comes first, 20 loses against it and 80 replaces it. The events start at
  // time 0, so the rule that drops late short events does not interfere.
  auto timing = std::make_unique<SmallTimingSet>();
  PerfCounterRef ref(timing->set, "tCap", "*x", 1);
  for (int i = 0; i < 3; i++) timing->set.CaptureEvent(0, 16 * 100, "fits", ref);
  timing->set.CaptureEvent(0, 16 * 50, "first over", ref);
  EXPECT_STREQ(timing->set.Captured(3).name, "first over");
  timing->set.CaptureEvent(0, 16 * 20, "shorter", ref);
  EXPECT_STREQ(timing->set.Captured(3).name, "first over");
  timing->set.CaptureEvent(0, 16 * 80, "longer", ref);
  EXPECT_STREQ(timing->set.Captured(3).name, "longer");
  EXPECT_EQ(timing->set.Captured(3).duration, 80);
  EXPECT_EQ(timing->set.CaptureCount(), 6) << "overflowing events are counted";
  for (int i = 0; i < 3; i++) EXPECT_STREQ(timing->set.Captured(i).name, "fits");
}

// From half full on, the buffer favours events that are long compared with their distance from the
// base. The first late event ends at 110 and lasts 10: 110 > 40, so it is dropped and not even
// counted. The second ends at 140 and lasts 40: 140 is not above 160, so it is stored.
TEST(PerfCounterSet, HalfFullBufferDropsShortEventsLateAfterTheBase)
{
  auto timing = std::make_unique<SmallTimingSet>();
  PerfCounterRef ref(timing->set, "tCap", "*x", 1);
  for (int i = 0; i < 3; i++) timing->set.CaptureEvent(0, 16, "early", ref);
  // n = 3, C = 4: dropped when 1 x (end - base) > 4 x duration.
  timing->set.CaptureEvent(16 * 100, 16 * 110, "short and late", ref);
  EXPECT_EQ(timing->set.CaptureCount(), 3);
  timing->set.CaptureEvent(16 * 100, 16 * 140, "long enough", ref);
  EXPECT_EQ(timing->set.CaptureCount(), 4);
}

// An events set is built with a null buffer and a capacity of 0, so CaptureEvent must return
// before it touches a slot.
TEST(PerfCounterSet, SetWithoutBufferCapturesNothing)
{
  auto events = std::make_unique<EventsSet>();
  PerfCounterRef ref(events->set, "mSize", "", 1);
  events->set.CaptureEvent(0, 1600, "none", ref);
  EXPECT_EQ(events->set.CaptureCount(), 0);
}

// --- Scopes on the global timing set ----------------------------------------------------

class PerfScopeTest : public testing::Test
{
protected:
  // Scopes measure only on the profiling main thread. That thread is global state which other
  // tests change, so each test claims it for the thread it runs on.
  void SetUp() override { SetPerfMainThread(); }
  // The global set outlives the test. A capture state left at 1 would keep later scopes from
  // measuring, and a capture flag left on would make scopes of disabled counters measure.
  void TearDown() override
  {
    PerfCounterSetProbe::SetCaptureState(TimingCounterSet(), 0);
    PerfCounterSetProbe::SetCapturesThisFrame(TimingCounterSet(), false);
  }
  PerfCounterSet& timing = TimingCounterSet();
};

TEST_F(PerfScopeTest, EnabledCounterOnTheMainThreadCapturesOneEvent)
{
  static PerfCounterRef ref(TimingCounterSet(), "tScope", "*test", 1);
  ASSERT_TRUE(ref.IsEnabled());
  // Other tests may have left events in the global buffer, so the checks compare with the count at
  // this point instead of with 0.
  int before = timing.CaptureCount();
  {
    // The event is stored when the scope is destroyed at the closing brace, hence the inner block.
    // A name set at any time before that ends up in the event.
    PerfScope scope(ref, ref.IsEnabled());
    EXPECT_TRUE(scope.IsActive());
    scope.SetName("loading");
  }
  ASSERT_EQ(timing.CaptureCount(), before + 1);
  const CapturedEvent& e = timing.Captured(before);
  EXPECT_EQ(e.counter, ref.Index());
  EXPECT_EQ(e.threadId, Platform::CurrentThreadId());
  EXPECT_GE(e.duration, 0);
  EXPECT_STREQ(e.name, "loading");
}

TEST_F(PerfScopeTest, DisabledCounterOrOtherThreadDoesNotMeasure)
{
  static PerfCounterRef off(TimingCounterSet(), "tScopeOff", "other", 1);
  static PerfCounterRef on(TimingCounterSet(), "tScopeOn", "*test", 1);
  int before = timing.CaptureCount();
  {
    PerfScope scope(off, off.IsEnabled());
    EXPECT_FALSE(scope.IsActive());
  }
  // The counter is enabled here, so the thread is the only reason why the scope stays inactive.
  // The join makes sure the scope has ended before the capture count is read.
  std::thread([&] {
    PerfScope scope(on, on.IsEnabled());
    EXPECT_FALSE(scope.IsActive()) << "not the profiling main thread";
  }).join();
  EXPECT_EQ(timing.CaptureCount(), before);
}

TEST_F(PerfScopeTest, CapturedFrameMeasuresEveryScopeUntilTheCopyIsPending)
{
  static PerfCounterRef off(TimingCounterSet(), "tScopeOff", "other", 1);
  PerfCounterSetProbe::SetCapturesThisFrame(timing, true);
  int before = timing.CaptureCount();
  {
    // The second argument says that the counter is disabled, yet the capture flag overrides it and
    // the scope stores an event at its end.
    PerfScope scope(off, false);
    EXPECT_TRUE(scope.IsActive()) << "a captured frame times every scope";
  }
  EXPECT_EQ(timing.CaptureCount(), before + 1);
  static PerfCounterRef on(TimingCounterSet(), "tScopeOn", "*test", 1);
  // State 1 means that a captured frame waits in the buffer to be copied. No scope may add to it
  // then, so the pending state wins over both the enabled counter and the capture flag, which is
  // still on here.
  PerfCounterSetProbe::SetCaptureState(timing, 1);
  {
    PerfScope scope(on, on.IsEnabled());
    EXPECT_FALSE(scope.IsActive()) << "copy pending";
  }
}

// SetPerfMainThread records the calling thread, and the last call wins. The variable shared with
// the second thread needs no lock, because it is read only after the join.
TEST(PerfMainThread, IsTheThreadThatSetIt)
{
  SetPerfMainThread();
  EXPECT_EQ(GetPerfMainThreadId(), Platform::CurrentThreadId());
  uint32_t other = 0;
  std::thread([&] {
    SetPerfMainThread();
    other = Platform::CurrentThreadId();
  }).join();
  EXPECT_EQ(GetPerfMainThreadId(), other);
  // The recorded thread has ended by now, so the id goes back to the thread that runs the tests.
  SetPerfMainThread();
}

// --- Output sink ------------------------------------------------------------------------

namespace
{
// This size covers only what has left the stream's buffer. That lets the tests tell a write that
// is still buffered from one that was flushed.
uintmax_t SizeOnDisk(const std::string& path)
{
  return std::filesystem::file_size(path);
}

std::vector<std::string> ReadLines(const std::string& path)
{
  std::ifstream in(path); // text mode: "\r\n" reads as "\n" on Windows
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ReadAll(const std::string& path)
{
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

TEST(PerfOutput, FileIsFullyBufferedAndFlushedEvery256Writes)
{
  TempDir dir;
  std::string path = dir.File("lines.spf");
  PerfOutput out;
  out.Open(path.c_str());
  ASSERT_TRUE(out.HasFile());
  // 25,500 bytes: more than a default stream buffer holds, less than 32 KB.
  std::string text(100, 'x');
  for (int i = 0; i < 255; i++) out.Write(text.c_str());
  EXPECT_EQ(SizeOnDisk(path), 0u);
  out.Write(text.c_str());
  EXPECT_EQ(SizeOnDisk(path), 25600u) << "the 256th write flushes";
  // A second round shows that the flush repeats: 255 more writes leave the size at 25,600, and the
  // 512th write brings it to 51,200.
  for (int i = 0; i < 255; i++) out.Write(text.c_str());
  EXPECT_EQ(SizeOnDisk(path), 25600u);
  out.Write(text.c_str());
  EXPECT_EQ(SizeOnDisk(path), 51200u);

  // Opening again starts the count afresh.
  std::string second = dir.File("second.spf");
  // These four bytes are the first write after a flush and stay in the buffer. Opening the next
  // file closes this one, which writes them out: 51,200 + 4 = 51,204.
  out.Write("tail");
  out.Open(second.c_str());
  EXPECT_EQ(SizeOnDisk(path), 51204u) << "the previous file is closed";
  // The "tail" write had already moved the count to 1. If Open carried it over, the 255th write
  // here would be the 256th and would flush; the size of 0 shows that it does not.
  for (int i = 0; i < 255; i++) out.Write("y");
  EXPECT_EQ(SizeOnDisk(second), 0u);
  out.Write("y");
  EXPECT_EQ(SizeOnDisk(second), 256u);

  out.Open("");
  EXPECT_FALSE(out.HasFile()) << "an empty path only closes";
  EXPECT_FALSE(out.IsOpen());
}

TEST(PerfOutput, NumbersAndFormattedTexts)
{
  TempDir dir;
  std::string path = dir.File("numbers.spf");
  PerfOutput out;
  out.WriteInt(5); // nothing open: nowhere to go
  out.Open(path.c_str());
  // Numbers are right-aligned in six characters, floats with two decimals. Longer ones are not
  // cut: -1234567 and 12345.68 take eight characters and push the following text to the right.
  out.WriteInt(42);
  out.WriteInt(-1234567);
  out.WriteFloat(3.14159f);
  out.WriteFloat(12345.678f);
  // Formatted text is limited to 1023 characters. The opening bracket and 1022 of the 2000 letters
  // fit, and the closing bracket is lost.
  out.WriteFormat("<%s>", std::string(2000, 'z').c_str());
  out.Close();
  EXPECT_EQ(ReadAll(path), "    42-1234567  3.1412345.68<" + std::string(1022, 'z'));
}

// --- Frame lines ----------------------------------------------------------------------

namespace
{
// A timing set whose lines go to a file of its own.
struct LineSet
{
  // The folder comes first because the path is built from it, and because it must outlive the set,
  // which can hold a file open in it.
  TempDir dir;
  std::string path = dir.File("timing.spf");
  PerfCounter counters[8];
  CapturedEvent capture[4];
  PerfCounterSet set{true, 8, counters, 4, capture};

  LineSet()
  {
    set.Enable(true);
    set.StartCapture(path.c_str());
  }
  std::vector<std::string> Close()
  {
    // Lines can sit in the stream buffer until the 256th write, so the file is closed before it is
    // read. This also keeps the destructor's last line out of the result.
    set.CloseCaptureFile();
    return ReadLines(path);
  }
};

// The two literals join to 93 dashes. With the line break that makes the 94 characters which the
// debug output test skips.
const char* const Separator = "----------------------------------------------------"
                              "-----------------------------------------";

// H header, S separator, L frame line.
std::string Kinds(const std::vector<std::string>& lines)
{
  std::string kinds;
  // A header is known by its "fps" column title. A frame line has the frame rate in the same
  // place, so the two cannot be mixed up.
  for (auto& line : lines) kinds += line.rfind("   fps", 0) == 0 ? 'H' : line == Separator ? 'S' : 'L';
  return kinds;
}
} // namespace

struct LineCountCase
{
  int frames;
  std::string kinds;
};

class PerfFrameLines : public testing::TestWithParam<LineCountCase>
{
};

TEST_P(PerfFrameLines, SkipThreeThenHeaderSeparatorAndAHeaderEvery30Lines)
{
  auto s = std::make_unique<LineSet>();
  for (int i = 0; i < GetParam().frames; i++) s->set.FrameEnd(60, 0.016f, 10);
  EXPECT_EQ(Kinds(s->Close()), GetParam().kinds);
}

// The cases lie in pairs on both sides of each change: 3 and 4 for the first output, 33 and 34 for
// the second header, 63 and 64 for the third.
INSTANTIATE_TEST_SUITE_P(Frames, PerfFrameLines,
                         testing::Values(LineCountCase{3, ""}, LineCountCase{4, "HSL"},
                                         LineCountCase{33, "HS" + std::string(30, 'L')},
                                         LineCountCase{34, "HS" + std::string(30, 'L') + "HL"},
                                         LineCountCase{63, "HS" + std::string(30, 'L') + "H" + std::string(30, 'L')},
                                         LineCountCase{64, "HS" + std::string(30, 'L') + "H" + std::string(30, 'L') +
                                                             "HL"}));

TEST(PerfFrameLine, HeaderSeparatorAndFirstLineInFull)
{
  LoadPsapi();
  auto s = std::make_unique<LineSet>();
  PerfCounterRef longName(s->set, "tLongName", "other", 3);
  PerfCounterRef shortName(s->set, "ab", "other", 1);
  for (int i = 0; i < 4; i++)
  {
    longName.Add(1000);
    shortName.Add(7);
    s->set.FrameEnd(1234, 0.016f, 10);
  }
  auto lines = s->Close();
  ASSERT_EQ(lines.size(), 3u);
  // Every column is six characters wide. The name tLongName is cut to its first six characters, so
  // it touches the title before it, while the short name is padded on the left.
  EXPECT_EQ(lines[0], "   fps  wset Alloc NFreetLongN    ab");
  EXPECT_EQ(lines[1], Separator);
  // Four fixed columns and two counters, six characters each, make 36.
  ASSERT_EQ(lines[2].size(), 36u) << lines[2];
  EXPECT_EQ(lines[2].substr(0, 6), "999.00") << "the frame rate is limited to 999";
  EXPECT_TRUE(std::regex_match(lines[2].substr(6, 6), std::regex(" *[0-9]+"))) << lines[2];
  // The value 1000 is divided by the scale of 3 and printed as 333. It does not grow over the four
  // frames, because FrameEnd clears the values after printing.
  EXPECT_EQ(lines[2].substr(12), "     1     1   333     7");
}

struct RateCase
{
  float rate;
  const char* text;
};

class PerfFrameRate : public testing::TestWithParam<RateCase>
{
};

TEST_P(PerfFrameRate, PrintsWithTwoDecimalsUpTo999)
{
  auto s = std::make_unique<LineSet>();
  // Three calls are skipped and the fourth writes header, separator and line, so the rate stands
  // in the third line of the file.
  for (int i = 0; i < 4; i++) s->set.PrintFrameLine(GetParam().rate);
  auto lines = s->Close();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].substr(0, 6), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Rates, PerfFrameRate,
                         testing::Values(RateCase{1234, "999.00"}, RateCase{999, "999.00"}, RateCase{998.5f, "998.50"},
                                         RateCase{59.94f, " 59.94"}, RateCase{0, "  0.00"}));

TEST(PerfFrameLine, CounterColumns)
{
  auto s = std::make_unique<LineSet>();
  PerfCounterRef base(s->set, "tBase", "other", 1);
  auto frame = [&] {
    base.Add(1);
    s->set.FrameEnd(60, 0.016f, 10);
  };
  for (int i = 0; i < 4; i++) frame();
  // Registered after the header: the line shows it at once.
  PerfCounterRef late(s->set, "tLate", "*late", 1);
  PerfCounterRef hidden(s->set, "tHidden", "*late", 1);
  // Hiding is stronger than showing: ShowCounter does not bring the counter back, and its value of
  // 43 appears in no line and its name in no header.
  s->set.HideCounter("tHidden");
  s->set.ShowCounter("tHidden");
  late.Add(42);
  hidden.Add(43);
  frame();
  // A counter that is not shown shows from its first value on.
  PerfCounterRef quiet(s->set, "tQuiet", "other", 1);
  // This frame prints no column for the counter, since its value is 0. The value 9 in the next one
  // turns the column on, and it then stays, printing 0 in the frame after.
  s->set.Counter(quiet.Index()).shown = false;
  frame();
  quiet.Add(9);
  frame();
  frame();
  // A scale of 0 keeps the header column but has no value column.
  s->set.SetCounterScale("tLate", 0);
  // No counter has this name, so the call must change nothing.
  s->set.SetCounterScale("nobody", 5);
  // Five lines are out so far, and these 25 make it 30. The frame after them therefore starts with
  // a new header, which is entry 32 of the file, followed by its line as entry 33.
  for (int i = 0; i < 25; i++) frame();
  frame(); // the next header
  auto lines = s->Close();
  ASSERT_EQ(Kinds(lines), "HS" + std::string(30, 'L') + "HL");
  EXPECT_EQ(lines[0], "   fps  wset Alloc NFree tBase");
  // The first 24 characters are the four fixed columns, some of which vary from run to run. Only
  // the counter columns behind them are compared.
  EXPECT_EQ(lines[2].substr(24), "     1");
  EXPECT_EQ(lines[3].substr(24), "     1    42");
  EXPECT_EQ(lines[4].substr(24), "     1     0");
  EXPECT_EQ(lines[5].substr(24), "     1     0     9");
  EXPECT_EQ(lines[6].substr(24), "     1     0     0");
  EXPECT_EQ(lines[7].substr(24), "     1     0");
  EXPECT_EQ(lines[32], "   fps  wset Alloc NFree tBase tLatetQuiet");
  EXPECT_EQ(lines[33].substr(24), "     1     0");
}

TEST(PerfFrameLine, CopiesValueAndCountEvenWhileOutputIsDisabled)
{
  auto timing = std::make_unique<SmallTimingSet>();
  PerfCounterRef ref(timing->set, "tCopy", "other", 1);
  ref.Add(5);
  ref.Add(6);
  // Nothing is printed, as output is off, but the copy to lastValue and lastCount happens all the
  // same. Clearing the value is left to FrameEnd.
  timing->set.PrintFrameLine(60);
  EXPECT_EQ(timing->set.Counter(0).lastValue, 11);
  EXPECT_EQ(timing->set.Counter(0).lastCount, 2);
  EXPECT_EQ(timing->set.Counter(0).value, 11) << "the line leaves the values to the frame end";
}

#ifndef _WIN32
// The debugger output is standard error here.
TEST(PerfFrameLine, DebugOutputWithoutAFile)
{
  auto timing = std::make_unique<SmallTimingSet>();
  timing->set.Enable(true);
  timing->set.EnableDebugOutput();
  PerfCounterRef ref(timing->set, "tDebug", "other", 1);
  // A set that was given no capture file prints nothing for its first five calls, against three
  // after StartCapture. The sixth call, made while standard error is captured, is thus the one
  // that writes header, separator and first line.
  for (int i = 0; i < 5; i++) timing->set.PrintFrameLine(60); // skipped after construction
  testing::internal::CaptureStderr();
  ref.Add(3);
  timing->set.PrintFrameLine(60);
  std::string text = testing::internal::GetCapturedStderr();
  std::string header = "   fps  wset Alloc NFreetDebug\n";
  ASSERT_EQ(text.substr(0, header.size() + 94), header + Separator + "\n");
  EXPECT_TRUE(std::regex_match(text.substr(header.size() + 94), std::regex(" 60.00 *[0-9]+     1     1     3\n")))
    << text;
  timing->set.Enable(false); // the destructor's line stays out of the test's output
}
#endif

// Three frames use up the skipped ones and leave the file empty. The destructor then prints one
// line with a frame rate of 0, and since it is the first line, header and separator come with it.
TEST(PerfCounterSet, DestructorWritesOneLastLineOnlyWhileOutputIsEnabled)
{
  TempDir dir;
  std::string enabled = dir.File("enabled.spf"), disabled = dir.File("disabled.spf");
  {
    auto timing = std::make_unique<SmallTimingSet>();
    timing->set.Enable(true);
    timing->set.StartCapture(enabled.c_str());
    for (int i = 0; i < 3; i++) timing->set.FrameEnd(60, 0.016f, 10);
  }
  {
    auto timing = std::make_unique<SmallTimingSet>();
    timing->set.StartCapture(disabled.c_str());
    // Five frames would be enough to get past the skipped ones, so the empty file shows that
    // output is off. StartCapture creates the file regardless.
    for (int i = 0; i < 5; i++) timing->set.FrameEnd(60, 0.016f, 10);
  }
  auto lines = ReadLines(enabled);
  EXPECT_EQ(Kinds(lines), "HSL");
  // EXPECT_EQ lets the test run on after a failure, so the size is checked again before the third
  // line is used.
  if (lines.size() == 3)
  {
    EXPECT_EQ(lines[2].substr(0, 6), "  0.00");
  }
  EXPECT_TRUE(std::filesystem::exists(disabled));
  EXPECT_EQ(SizeOnDisk(disabled), 0u);
}

TEST(PerfCounterSet, CaptureFilesAreInTheCurrentFolder)
{
  TempDir dir;
  // The current folder belongs to the whole process. It is changed back before the expectations
  // run and before the temporary folder is removed, and the results are kept in two flags until
  // then.
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  StartCaptureFiles();
  bool events = std::filesystem::exists("events.spf");
  bool timing = std::filesystem::exists("timing.spf");
  CloseCaptureFiles();
  std::filesystem::current_path(previous);
  EXPECT_TRUE(events);
  EXPECT_TRUE(timing);
}

// --- Enabling and display switches -----------------------------------------------------

TEST(PerfCounterSet, EnablingOutputStartsTheStatisticsAfresh)
{
  auto timing = std::make_unique<SmallTimingSet>();
  PerfCounterRef ref(timing->set, "tFresh", "other", 1);
  auto seed = [&] {
    PerfCounter& c = timing->set.Counter(0);
    // Every statistic gets a value other than 0, with one slot of each history standing for the
    // rest, so that a field left out of the reset would show.
    c.value = c.count = c.lastValue = c.lastCount = c.average = c.peakValue = c.peakCount = c.lastFrame = 3;
    c.accumulator = 3;
    c.valueHistory[4] = c.countHistory[15] = 3;
  };
  auto cleared = [&] {
    const PerfCounter& c = timing->set.Counter(0);
    return c.value == 0 && c.count == 0 && c.lastValue == 0 && c.lastCount == 0 && c.average == 0 &&
           c.peakValue == 0 && c.peakCount == 0 && c.lastFrame == 0 && c.accumulator == 0 && c.valueHistory[4] == 0 &&
           c.countHistory[15] == 0;
  };
  seed();
  timing->set.Enable(true);
  EXPECT_TRUE(cleared());
  EXPECT_TRUE(timing->set.IsOutputEnabled());
  // The values are seeded again, since the first Enable cleared them. They survive a repeated
  // Enable and the switch to off, and only the next change from off to on clears them.
  seed();
  timing->set.Enable(true);
  EXPECT_FALSE(cleared()) << "only a change from off to on resets";
  timing->set.Enable(false);
  EXPECT_FALSE(cleared());
  EXPECT_FALSE(timing->set.IsOutputEnabled());
  timing->set.Enable(true);
  EXPECT_TRUE(cleared());
  EXPECT_EQ(timing->set.Counter(0).scale, 1) << "registration stays";
}

TEST(PerfCounterSet, EnableCategoryMatchesSubstringsAndEmptyCategories)
{
  auto timing = std::make_unique<SmallTimingSet>();
  const char* categories[] = {"", "file", "*timing", "other", "File"};
  for (int i = 0; i < 5; i++) timing->set.RegisterCounter(("c" + std::to_string(i)).c_str(), categories[i], 1);
  auto enabled = [&] {
    std::string flags;
    for (int i = 0; i < 5; i++) flags += timing->set.Counter(i).enabled ? '1' : '0';
    return flags;
  };
  EXPECT_EQ(enabled(), "00100");
  // An empty category matches any text, so c0 is switched along with c1. The flag of c2 was
  // already on from its star, and "File" does not match because of its capital letter.
  timing->set.EnableCategory("fil", true);
  EXPECT_EQ(enabled(), "11100") << "case-sensitive";
  // The text is found inside "*timing", so c2 goes off, and c0 follows again because its category
  // is empty. Only c1 stays on.
  timing->set.EnableCategory("ing", false);
  EXPECT_EQ(enabled(), "01000");
}

// --- Counter values and reports ------------------------------------------------------------

struct ValueCase
{
  int value;
  bool time;
  const char* text;
};

class PerfCounterValueText : public testing::TestWithParam<ValueCase>
{
};

TEST_P(PerfCounterValueText, FormatsInSixCharactersAndTheWidestFit)
{
  EXPECT_STREQ(FormatCounterValue(GetParam().value, GetParam().time), GetParam().text);
}

// Plain numbers go up to 99,998, thousands run from 99,999 and millions from 999,999. Times are in
// units of 10 microseconds, so 100,000 is one second. Three significant digits explain the odd
// texts: 999.998 becomes 1e+03, and 9.99999 seconds become 10. Negative values stay below every
// limit and print in full, which makes INT_MIN the longest text with 11 characters.
INSTANTIATE_TEST_SUITE_P(
  Values, PerfCounterValueText,
  testing::Values(ValueCase{0, false, "     0"}, ValueCase{99998, false, " 99998"},
                  ValueCase{99999, false, "  100k"}, // "%5.3gk" of 99.999
                  ValueCase{123456, false, "  123k"}, ValueCase{999998, false, "1e+03k"},
                  ValueCase{999999, false, "    1M"}, ValueCase{45678901, false, " 45.7M"},
                  ValueCase{99999, true, " 99999"}, ValueCase{100000, true, "    1s"},
                  ValueCase{2500000, true, "   25s"}, ValueCase{999999, true, "   10s"},
                  ValueCase{-5, true, "    -5"},
                  // The widest texts.
                  ValueCase{INT_MAX, false, "2.15e+03M"}, ValueCase{INT_MAX, true, "2.15e+04s"},
                  ValueCase{INT_MIN, false, "-2147483648"}, ValueCase{INT_MIN, true, "-2147483648"}));

namespace
{
struct ReportSet
{
  PerfCounter counters[8];
  CapturedEvent capture[4];
  PerfCounterSet set;
  explicit ReportSet(bool timing) : set(timing, 8, counters, 4, capture) {}

  // The reference points into the fixed array, so it stays valid while further counters are
  // registered.
  PerfCounter& Add(const char* name, int scale)
  {
    int i = set.RegisterCounter(name, "other", scale);
    return set.Counter(i);
  }
};

// Names, values and counts for the history below.
void FillHistory(ReportSet& s)
{
  // The index is the frame, with 15 as the newest, and the values are raw, before division by the
  // scale.
  PerfCounter& a = s.Add("tAlpha", 1);
  a.valueHistory[5] = 100, a.countHistory[5] = 2;
  a.valueHistory[9] = 50, a.countHistory[9] = 1;
  a.valueHistory[15] = 26, a.countHistory[15] = 1;
  PerfCounter& b = s.Add("tBravo", 1);
  b.valueHistory[5] = 300, b.countHistory[5] = 8;
  PerfCounter& c = s.Add("tCharlie", 1);
  c.valueHistory[2] = 40, c.countHistory[2] = 4;
  c.valueHistory[9] = 300, c.countHistory[9] = 7;
  PerfCounter& e = s.Add("tEcho", 4);
  e.valueHistory[9] = 48, e.countHistory[9] = 1;
  // No display units: left out of the lists.
  PerfCounter& z = s.Add("tZero", 0);
  z.valueHistory[2] = 5, z.countHistory[2] = 1;
  z.valueHistory[9] = 20, z.countHistory[9] = 1;
  PerfCounter& h = s.Add("tHidden", 1);
  // This is the largest value of all and the only one in frame 12. Being hidden, it must neither
  // make that frame the largest nor count it in the averages.
  h.valueHistory[12] = 1000, h.countHistory[12] = 1;
  s.set.HideCounter("tHidden");
}

using Lines = std::vector<std::string>;
} // namespace

TEST(PerfReport, LargestFrameThenAveragesLargestFirst)
{
  ReportSet s(true);
  s.set.Enable(true);
  FillHistory(s);
  CaptureAppFrame capture;
  // Frame 9 gives 300, 50 and 48 / 4 = 12. The averages are 340 / 4 = 85, 300 / 4 = 75, 176 / 4 =
  // 44 and, for tEcho, 48 / 4 / 4 = 3. Average counts are cut down, not rounded: tCharlie has 11 /
  // 4 = 2 and tEcho 1 / 4 = 0.
  s.set.Report(false, 10, false);
  // Frames 5 and 9 both hold 300: the later one. Averages over the 4 frames
  // with values (2, 5, 9, 15); the hidden counter's frame 12 is not one.
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Log),
            (Lines{"tCharltAlpha tEcho", "   300    50    12", "     7     1     1",
                   "tCharltBravotAlpha tEcho", "    85    75    44     3", "     2     2     1     0"}));
  EXPECT_TRUE(PerfCounterSetProbe::ReportDone(s.set));

  capture.Clear();
  // The limit applies to each of the two lists on its own, so tBravo appears in the second
  // although the first does not name it.
  s.set.Report(false, 2, false);
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Log),
            (Lines{"tCharltAlpha", "   300    50", "     7     1", "tCharltBravo", "    85    75", "     2     2"}));
}

TEST(PerfReport, ForceTakesTheNewestFrameEvenWhileOutputIsDisabled)
{
  ReportSet s(true);
  FillHistory(s);
  CaptureAppFrame capture;
  // Without force, a set whose output is off reports nothing and does not count the report as
  // done.
  s.set.Report(false, 10, false);
  EXPECT_EQ(capture.Count(), 0u) << "output disabled";
  EXPECT_FALSE(PerfCounterSetProbe::ReportDone(s.set));
  // Force picks frame 15, where only tAlpha has a value, instead of the frame with the largest
  // one. The averages still cover the whole history.
  s.set.Report(false, 10, true);
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Log),
            (Lines{"tAlpha", "    26", "     1", "tCharltBravotAlpha tEcho", "    85    75    44     3",
                   "     2     2     1     0"}));
}

TEST(PerfReport, EventsSetHasNoCountLineAndAnEmptyHistoryNoReport)
{
  ReportSet s(false);
  CaptureAppFrame capture;
  s.set.Report(true, 10, true);
  EXPECT_EQ(capture.Count(), 0u) << "no frame had values";
  // A value of 250000 printed as a time is 2.5 seconds. It is the only frame with a value, so the
  // average equals the frame itself and both lists look the same.
  s.Add("tTime", 1).valueHistory[15] = 250000;
  s.set.Report(true, 10, true);
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Log), (Lines{" tTime", "  2.5s", " tTime", "  2.5s"}));
}

TEST(PerfReport, TextOfThisFramesLargestCounters)
{
  ReportSet s(true);
  PerfCounter& a = s.Add("tAlpha", 1);
  PerfCounter& b = s.Add("tBravo", 3);
  PerfCounter& z = s.Add("tZero", 0);
  PerfCounter& h = s.Add("tHidden", 1);
  s.Add("tNone", 1);
  s.set.HideCounter("tHidden");
  auto seed = [&] {
    a.value = 500, a.count = 2;
    // Sorting uses raw values and the division by the scale comes afterwards. The limit of 1
    // further down therefore keeps tBravo with 300 and drops tAlpha with 500.
    b.value = 900, b.count = 1; // shows 300, yet sorts before tAlpha
    z.value = 2000, z.count = 1;
    h.value = 1000, h.count = 1;
  };
  seed();
  EXPECT_STREQ(s.set.ReportText(false, 10), "") << "output disabled";
  s.set.Enable(true);
  // Switching the output on has just cleared all values, so they are set a second time.
  seed();
  // Three counters are missing from the text: tZero for its scale of 0, tHidden because it is
  // hidden, and tNone because it has no value.
  EXPECT_STREQ(s.set.ReportText(false, 10), "tBravotAlpha\n   300   500\n     1     2");
  EXPECT_STREQ(s.set.ReportText(false, 1), "tBravo\n   300\n     1");

  ReportSet events(false);
  events.set.Enable(true);
  // The value is set after Enable, which would have cleared it. The resulting text has no count
  // line, as this is an events set.
  events.Add("tEv", 1).value = 123456;
  EXPECT_STREQ(events.set.ReportText(false, 10), "   tEv\n  123k");
}

// --- Frame end ---------------------------------------------------------------------------

TEST(PerfFrameEnd, AveragesAfterTheAveragingFrames)
{
  auto timing = std::make_unique<SmallTimingSet>();
  PerfCounterRef ref(timing->set, "tAvg", "other", 2);
  PerfCounterRef unscaled(timing->set, "tRaw", "other", 0);
  timing->set.Enable(true);
  timing->set.Report(false, 10, true);
  int values[] = {10, 20, 30, 42};
  for (int i = 0; i < 4; i++)
  {
    ref.Add(values[i]);
    // Adding 0 changes no value but still counts as a call, which gives the count of 2 per frame
    // in the history.
    ref.Add(0);
    unscaled.Add(7);
    // The last argument is the length of the averaging period. Until the fourth frame the scaled
    // values only gather in the accumulator and the average stays 0.
    timing->set.FrameEnd(60, 0.016f, 4);
    if (i < 3)
    {
      EXPECT_EQ(timing->set.Counter(0).average, 0) << i;
    }
  }
  const PerfCounter& c = timing->set.Counter(0);
  // The sum is 51, and 51 / 4 = 12.75 is rounded up to 13.
  EXPECT_EQ(c.average, 13) << "(5 + 10 + 15 + 21) / 4, rounded";
  EXPECT_EQ(c.accumulator, 0);
  EXPECT_EQ(c.value, 0);
  EXPECT_EQ(c.count, 0);
  // Each frame end moves the history down by one and puts the newest frame in slot 15. The values
  // there are not scaled: 42 is kept, not 21.
  EXPECT_EQ(std::vector<int>(c.valueHistory + 11, c.valueHistory + 16), (std::vector<int>{0, 10, 20, 30, 42}));
  EXPECT_EQ(std::vector<int>(c.countHistory + 11, c.countHistory + 16), (std::vector<int>{0, 2, 2, 2, 2}));
  EXPECT_EQ(timing->set.Counter(1).average, 0) << "a scale of 0 adds nothing";
  EXPECT_FALSE(PerfCounterSetProbe::ReportDone(timing->set)) << "cleared with the averages";

  // The next period starts from nothing.
  for (int i = 0; i < 4; i++)
  {
    ref.Add(8);
    timing->set.FrameEnd(60, 0.016f, 4);
  }
  // Each frame adds 8 / 2 = 4, so the average is 4. If the old sum of 51 were still there, the
  // result would be about 17.
  EXPECT_EQ(timing->set.Counter(0).average, 4);
}

TEST(PerfFrameEnd, PeakSnapshotOfTheSlowestFrameRenewedAfter200Frames)
{
  auto timing = std::make_unique<SmallTimingSet>();
  PerfCounterRef ref(timing->set, "tPeak", "other", 1);
  const PerfCounter& c = timing->set.Counter(0);
  float times[] = {0.01f, 0.05f, 0.02f};
  for (int i = 0; i < 3; i++)
  {
    ref.Add(i + 1);
    // The extra call makes the count 2 in the slowest frame, so the check on peakCount can tell
    // this frame from the others.
    if (i == 1) ref.Add(0);
    timing->set.FrameEnd(60, times[i], 100);
  }
  // The second frame, with 0.05 seconds, replaces the snapshot of the first. The third is faster
  // and leaves it alone, although its value is higher: frame time decides, not the counter.
  EXPECT_EQ(c.peakValue, 2);
  EXPECT_EQ(c.peakCount, 2);
  // The 0.02 frame was the first after the snapshot; the 201st takes a new one.
  for (int i = 2; i <= 200; i++)
  {
    ref.Add(1000 + i);
    timing->set.FrameEnd(60, 0.001f, 100);
  }
  EXPECT_EQ(c.peakValue, 2);
  ref.Add(5000);
  // This is the 201st frame since the snapshot, so it is taken although it lasts only 0.001
  // seconds. That short time becomes the new peak time, and the next frame of 0.002 seconds
  // already beats it.
  timing->set.FrameEnd(60, 0.001f, 100);
  EXPECT_EQ(c.peakValue, 5000);
  ref.Add(6000);
  timing->set.FrameEnd(60, 0.002f, 100);
  EXPECT_EQ(c.peakValue, 6000) << "slower than the new peak time";
}

namespace
{
class FrameMark : public CaptureAppFrame
{
public:
  int mark = 0;
  int GetFrameMark() override { return mark; }
};
} // namespace

TEST(PerfFrameEnd, CountersWithValuesTakeTheFrameMark)
{
  auto timing = std::make_unique<SmallTimingSet>();
  PerfCounterRef busy(timing->set, "tBusy", "other", 1);
  PerfCounterRef idle(timing->set, "tIdle", "other", 1);
  // The hook is not handed to the set. While the object exists, FrameEnd gets its frame mark from
  // it.
  FrameMark hook;
  hook.mark = 77;
  busy.Add(1);
  timing->set.FrameEnd(60, 0.016f, 10);
  hook.mark = 78;
  // In this second frame tBusy has no value any more and keeps mark 77. The other counter has a
  // count of 1 but a value of 0, and the mark follows the value.
  idle.Add(0);
  timing->set.FrameEnd(60, 0.016f, 10);
  EXPECT_EQ(timing->set.Counter(0).lastFrame, 77);
  EXPECT_EQ(timing->set.Counter(1).lastFrame, 0) << "counted, but no value";
}

// --- Capture at the frame end --------------------------------------------------------------

TEST(PerfCapture, OverflowIsLoggedAndTheBufferCleared)
{
  auto timing = std::make_unique<SmallTimingSet>();
  PerfCounterRef ref(timing->set, "tCap", "*x", 1);
  RString name("event");
  for (int i = 0; i < 6; i++) timing->set.CaptureEvent(0, 16 * 100, name, ref);
  ASSERT_EQ(timing->set.CaptureCount(), 6);
  // One reference belongs to the local variable and one to each of the four slots. The two events
  // beyond the capacity are counted but hold no extra reference.
  EXPECT_EQ(name.GetRefCount(), 5) << "four slots hold it";
  CaptureAppFrame capture;
  timing->set.FrameEnd(60, 0.016f, 10);
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Log), (Lines{"Capture overflow: too many items (6>4)"}));
  EXPECT_EQ(timing->set.CaptureCount(), 0);
  EXPECT_EQ(name.GetRefCount(), 1) << "the names are released";
  // A cleared slot has duration 0. The last slot keeps the longest event, so a leftover duration
  // there would wrongly turn away events of the next frame.
  EXPECT_EQ(timing->set.Captured(3).start, INT32_MAX);
  EXPECT_EQ(timing->set.Captured(3).duration, 0);
  EXPECT_EQ(timing->set.CaptureState(), 0);
}

TEST(PerfCapture, CapturedFrameIsKeptThenCopied)
{
  auto timing = std::make_unique<SmallTimingSet>();
  PerfCounterRef ref(timing->set, "tCap", "*x", 1);
  PerfCounterSetProbe::SetTriggerFrames(timing->set, 2);
  // Two frames are to be waited for: the first frame end leaves one, and the second switches the
  // capture on for the frame that follows it.
  timing->set.FrameEnd(60, 0.016f, 10);
  EXPECT_FALSE(timing->set.CapturesThisFrame());
  timing->set.FrameEnd(60, 0.016f, 10);
  ASSERT_TRUE(timing->set.CapturesThisFrame()) << "after the frames to wait";
  int64_t frameStart = PerfCounterSetProbe::LastFrameEnd(timing->set);
  EXPECT_EQ(PerfCounterSetProbe::CaptureBase(timing->set), frameStart);

  RString name("captured");
  // In stored units the first event runs from 0 to 30 and the second from 10 to 50, which gives
  // the durations 30 and 40 expected in the copy.
  timing->set.CaptureEvent(frameStart, frameStart + 16 * 30, name, ref);
  timing->set.CaptureEvent(frameStart + 16 * 10, frameStart + 16 * 50, name, ref);
  // The end of the captured frame moves the state to 1 and leaves the events in the buffer. The
  // copy is made one frame end later, which moves the state to 2 and empties the buffer.
  timing->set.FrameEnd(60, 0.016f, 10);
  EXPECT_EQ(timing->set.CaptureState(), 1);
  EXPECT_FALSE(timing->set.CapturesThisFrame());
  EXPECT_EQ(timing->set.CaptureCount(), 2) << "kept in the buffer";
  EXPECT_EQ(PerfCounterSetProbe::CaptureBase(timing->set), frameStart) << "the captured frame's start";

  int64_t copyFrameEnd = PerfCounterSetProbe::LastFrameEnd(timing->set);
  timing->set.FrameEnd(60, 0.016f, 10);
  EXPECT_EQ(timing->set.CaptureState(), 2);
  EXPECT_EQ(timing->set.CaptureCount(), 0);
  const AutoArray<CapturedEvent>& copy = timing->set.CapturedCopy();
  ASSERT_EQ(copy.Size(), 2);
  EXPECT_EQ(copy[0].duration, 30);
  EXPECT_EQ(copy[1].start, 10);
  EXPECT_EQ(copy[1].duration, 40);
  EXPECT_STREQ(copy[1].name, "captured");
  // One reference is the local variable's and two are the copied events'. The buffer has let go of
  // its own.
  EXPECT_EQ(name.GetRefCount(), 3) << "held by the copy only";
  EXPECT_EQ(PerfCounterSetProbe::CaptureBase(timing->set), frameStart) << "fixed after the capture";
  // The frame clock runs on while the capture base stands still, so the copied times keep
  // referring to the start of the captured frame.
  EXPECT_GE(PerfCounterSetProbe::LastFrameEnd(timing->set), copyFrameEnd);
}

TEST(PerfCapture, ArmedTriggerCapturesUntilItsCounterReachesTheThreshold)
{
  auto timing = std::make_unique<SmallTimingSet>();
  PerfCounterRef slow(timing->set, "tSlow", "*x", 2);
  // 1 ms: 100 units of 10 microseconds, 200 with the scale.
  PerfCounterSetProbe::ArmTrigger(timing->set, "tSlow", 0.001f);
  // The value 150 is below the threshold of 200. The trigger stays armed and the next frame is
  // captured as well, because only at its end is it known whether a frame was slow.
  slow.Add(150);
  timing->set.FrameEnd(60, 0.016f, 10);
  EXPECT_TRUE(PerfCounterSetProbe::TriggerArmed(timing->set));
  EXPECT_TRUE(timing->set.CapturesThisFrame());
  // The value 210 reaches the threshold. The trigger is disarmed and the frame just captured is
  // the one to keep, so the state moves to 1.
  slow.Add(210);
  timing->set.FrameEnd(60, 0.016f, 10);
  EXPECT_FALSE(PerfCounterSetProbe::TriggerArmed(timing->set));
  EXPECT_FALSE(timing->set.CapturesThisFrame());
  EXPECT_EQ(timing->set.CaptureState(), 1) << "the slow frame is kept";

  auto other = std::make_unique<SmallTimingSet>();
  PerfCounterSetProbe::ArmTrigger(other->set, "tMissing", 0.001f);
  // A trigger whose counter is not registered starts no capture but remains armed.
  other->set.FrameEnd(60, 0.016f, 10);
  EXPECT_FALSE(other->set.CapturesThisFrame()) << "no such counter";
  EXPECT_TRUE(PerfCounterSetProbe::TriggerArmed(other->set));
}

TEST(PerfCapture, ApplyAddsDurationsSaturatingAndSkipsUnregisteredCounters)
{
  auto timing = std::make_unique<SmallTimingSet>();
  PerfCounterRef ref(timing->set, "tApply", "*x", 1);
  PerfCounterRef small(timing->set, "tSmall", "*x", 1);
  // A reference whose registration failed keeps the index -1.
  auto inactive = std::make_unique<SmallTimingSet>();
  PerfCounterSetProbe::SetActive(inactive->set, false);
  PerfCounterRef unregistered(inactive->set, "tNone", "*x", 1);
  ASSERT_EQ(unregistered.Index(), -1);
  PerfCounterSetProbe::SetActive(inactive->set, true);

  // Only 10 is left to the maximum. The first event adds 5, and the second, with 20, would
  // overflow and must stop at INT32_MAX. Both still count, so the count is 2.
  timing->set.Counter(0).value = INT32_MAX - 10;
  timing->set.CaptureEvent(0, 16 * 5, "a", ref);
  timing->set.CaptureEvent(0, 16 * 20, "b", ref);
  // This event takes up a slot with the counter index -1. Applying it must skip the slot, since -1
  // would point before the first record.
  timing->set.CaptureEvent(0, 16 * 7, "none", unregistered);
  // The event takes the fourth and last slot, loses it to the one of 9, and the one of 8 is turned
  // away. Six events were counted, but only the four slots are applied, so tSmall gets 9 and a
  // count of 1.
  timing->set.CaptureEvent(0, 16 * 3, "c", small);
  // Past the capacity: the longest of these takes the last slot.
  timing->set.CaptureEvent(0, 16 * 9, "over", small);
  timing->set.CaptureEvent(0, 16 * 8, "shorter", small);
  timing->set.ApplyCapturedEvents();
  EXPECT_EQ(timing->set.Counter(0).value, INT32_MAX);
  EXPECT_EQ(timing->set.Counter(0).count, 2);
  EXPECT_EQ(timing->set.Counter(1).value, 9) << "the last slot counts once";
  EXPECT_EQ(timing->set.Counter(1).count, 1);
}
