#include "Es/Profiling/perfLog.hpp"
#include "Es/tests/support/captureAppFrame.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

// Reaches the frame-side state that nothing in the library sets yet.
struct PerfCounterSetProbe
{
  static void SetActive(PerfCounterSet& set, bool active) { set._active = active; }
  static void SetCaptureState(PerfCounterSet& set, int state) { set._captureState = state; }
  static void SetCapturesThisFrame(PerfCounterSet& set, bool on) { set._captureThisFrame = on; }
  static void SetCaptureBase(PerfCounterSet& set, int64_t base) { set._captureBase = base; }
};

namespace
{
// A set over its own records, as start-up builds the two global ones.
struct EventsSet
{
  PerfCounter counters[150];
  PerfCounterSet set{false, 150, counters, 0, nullptr};
};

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
  for (int i = 3; i < 150; i++)
    ASSERT_EQ(events->set.RegisterCounter(("c" + std::to_string(i)).c_str(), "other", 1), i);
  CaptureAppFrame capture;
  EXPECT_EQ(events->set.RegisterCounter("extra", "other", 1), -1);
  EXPECT_EQ(events->set.RegisterCounter("more", "*x", 1), -1) << "the count stays raised";
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Warning),
            (std::vector<std::string>{"No more counters enabled 151/150, extra ignored",
                                      "No more counters enabled 152/150, more ignored"}));
  capture.Clear();
  EXPECT_EQ(events->set.RegisterCounter("c10", "*enabled", 7), 10) << "a known name, whatever its category";
  EXPECT_FALSE(events->set.Counter(10).enabled);
  EXPECT_EQ(events->set.Counter(10).scale, 1);
  EXPECT_EQ(capture.Count(), 0u);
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
  PerfCounterRef ref(timing->set, "late", "*x", 1);
  ref.Add(5);
  EXPECT_EQ(ref.Index(), -1);
  EXPECT_EQ(timing->set.CounterCount(), 0);
  // Registered on the first Add once the set is active.
  PerfCounterSetProbe::SetActive(timing->set, true);
  ref.Add(5);
  EXPECT_EQ(ref.Index(), 0);
  EXPECT_EQ(ref.Value(), 5);
  PerfCounterSetProbe::SetActive(timing->set, false);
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
  ref.Add(5);
  ref.Add(7);
  EXPECT_EQ(ref.Value(), 12);
  EXPECT_EQ(timing->set.Counter(0).count, 2);
  EXPECT_EQ(timing->set.Counter(0).scale, 6);
  PerfCounterRef same(timing->set, "ssDec", "*other", 1);
  EXPECT_EQ(same.Index(), 0);
  EXPECT_FALSE(same.IsEnabled());
}

// --- Capture -------------------------------------------------------------------------

TEST(PerfCounterSet, CaptureStoresSixteenthTicksRelativeToTheBase)
{
  auto timing = std::make_unique<SmallTimingSet>();
  PerfCounterRef ref(timing->set, "tCap", "*x", 1);
  PerfCounterSetProbe::SetCaptureBase(timing->set, 0x1000);
  // Starts before the base count from the base.
  timing->set.CaptureEvent(0x800, 0x1400, "early", ref);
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
  void SetUp() override { SetPerfMainThread(); }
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
  int before = timing.CaptureCount();
  {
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
    PerfScope scope(off, false);
    EXPECT_TRUE(scope.IsActive()) << "a captured frame times every scope";
  }
  EXPECT_EQ(timing.CaptureCount(), before + 1);
  static PerfCounterRef on(TimingCounterSet(), "tScopeOn", "*test", 1);
  PerfCounterSetProbe::SetCaptureState(timing, 1);
  {
    PerfScope scope(on, on.IsEnabled());
    EXPECT_FALSE(scope.IsActive()) << "copy pending";
  }
}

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
  SetPerfMainThread();
}
