#include "Es/Platform/platform.hpp"
#include "Es/Profiling/timer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <bitset>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct DecisionCase
{
  const char* name;
  int64_t frequency;
  std::vector<TimerSample> samples;
  int64_t q0, q1, q2, q3;
  uint64_t t0, t1;
  bool invariantTsc;
  bool useTscBefore;
  // Expected.
  bool useTsc;
  int64_t chosenFrequency;
  int tickScale;
};

std::string CaseName(const testing::TestParamInfo<DecisionCase>& info)
{
  return info.param.name;
}

// A 10 MHz performance counter and a 3 GHz TSC: 300 TSC ticks per counter tick.
const int64_t Qpc = 10000000;
// Performance counter readings around the run, at 1/300 of the TSC's pace, so
// the TSC is not the performance counter.
const int64_t Q0 = 0, Q1 = 10, Q2 = 10000, Q3 = 10010;
const uint64_t T0 = 1500, T1 = 3001500;

std::vector<TimerSample> Steps(std::vector<uint64_t> tsc)
{
  std::vector<TimerSample> samples;
  for (size_t i = 0; i < tsc.size(); i++) samples.push_back({int64_t(i) * 1000, tsc[i]});
  return samples;
}
} // namespace

class TimerDecisionTable : public testing::TestWithParam<DecisionCase>
{
};

TEST_P(TimerDecisionTable, ChoosesTheTimer)
{
  const auto& c = GetParam();
  TimerReadings r{c.frequency, c.samples.data(), int(c.samples.size()), c.q0, c.q1, c.q2, c.q3,
                  c.t0, c.t1, c.invariantTsc};
  TimerDecision d = DecideTimer(r, c.useTscBefore);
  EXPECT_EQ(d.useTsc, c.useTsc);
  EXPECT_EQ(d.frequency, c.chosenFrequency);
  EXPECT_EQ(d.tickScale, c.tickScale);
}

INSTANTIATE_TEST_SUITE_P(
  Readings, TimerDecisionTable,
  testing::Values(
    // Ratios within 5 %: the TSC, at the measured rate (300 x 10 MHz).
    DecisionCase{"SteadyTsc", Qpc, Steps({0, 300000, 600000, 900000}), Q0, Q1, Q2, Q3, T0, T1, false, false,
                 true, 3000000000, 1875},
    // Ratios 300 and 240 (0.8): good enough only with an invariant TSC.
    DecisionCase{"SpreadWithInvariantTsc", Qpc, Steps({0, 300000, 540000, 840000}), Q0, Q1, Q2, Q3, T0, T1,
                 true, false, true, 2800000000, 1750},
    DecisionCase{"SpreadWithoutInvariantTsc", Qpc, Steps({0, 300000, 540000, 840000}), Q0, Q1, Q2, Q3, T0,
                 T1, false, false, false, Qpc, 6},
    DecisionCase{"NoRuleKeepsTheFlag", Qpc, Steps({0, 300000, 540000, 840000}), Q0, Q1, Q2, Q3, T0, T1, false,
                 true, true, Qpc, 6},
    // Ratios 300 and 150: below 0.7 even with an invariant TSC.
    DecisionCase{"WideSpread", Qpc, Steps({0, 300000, 450000, 750000}), Q0, Q1, Q2, Q3, T0, T1, true, false,
                 false, Qpc, 6},
    // Processor 2's TSC is behind processor 1's.
    DecisionCase{"TscRunsBackwardsAcrossProcessors", Qpc, Steps({0, 300000, 290000, 900000}), Q0, Q1, Q2,
                 Q3, T0, T1, true, false, false, Qpc, 6},
    // The performance counter runs at the TSC's rate: it is the TSC; the
    // flag follows monotony, the frequency stays.
    DecisionCase{"CounterIsTheTsc", 3000000000, {{0, 0}, {1000, 1000}, {2000, 2000}}, 0, 10, 3000000, 3000010,
                 5, 3000005, false, false, true, 3000000000, 1875},
    DecisionCase{"CounterIsTheTscButNotMonotonic", 3000000000, {{0, 0}, {1000, 1000}, {2000, 900}}, 0, 10,
                 3000000, 3000010, 5, 3000005, false, false, false, 3000000000, 1875},
    // Too few samples, or a counter that did not move: no ratios to take.
    DecisionCase{"NoSamples", Qpc, {}, Q0, Q1, Q2, Q3, T0, T1, true, false, false, Qpc, 6},
    DecisionCase{"OneSample", Qpc, Steps({0}), Q0, Q1, Q2, Q3, T0, T1, true, false, false, Qpc, 6},
    DecisionCase{"ZeroCounterStep", Qpc, {{0, 0}, {1000, 300000}, {1000, 310000}, {3000, 900000}}, Q0, Q1, Q2,
                 Q3, T0, T1, true, false, false, Qpc, 6},
    DecisionCase{"FirstAndLastAtOneCount", Qpc, {{1000, 0}, {1000, 300000}}, Q0, Q1, Q2, Q3, T0, T1, true,
                 false, false, Qpc, 6},
    DecisionCase{"NoPerformanceCounter", 0, Steps({0, 300000, 600000}), Q0, Q1, Q2, Q3, T0, T1, true, false,
                 false, 0, 0}),
  CaseName);

struct ScaleCase
{
  int64_t frequency;
  int scale;
};

class TickScale : public testing::TestWithParam<ScaleCase>
{
};

TEST_P(TickScale, IsTicksPerSixteenPerTenMicroseconds)
{
  EXPECT_EQ(TickScaleForFrequency(GetParam().frequency), GetParam().scale);
}

// 3 GHz does not fit in 32 bits signed.
INSTANTIATE_TEST_SUITE_P(Frequencies, TickScale,
                         testing::Values(ScaleCase{3000000000, 1875}, ScaleCase{10000000, 6},
                                         ScaleCase{1000000000, 625}, ScaleCase{1599999, 0}, ScaleCase{0, 0},
                                         ScaleCase{8000000000, 5000}));

TEST(Timer, CalibrationOnThisMachineGivesAScaleAndAForwardTimer)
{
  int scale = CalibrateTimer();
  EXPECT_GT(scale, 0);
  if (!TimerUsesTsc())
  {
    EXPECT_EQ(scale, TickScaleForFrequency(Platform::PerformanceCounterFrequency()));
  }
  int64_t before = ReadTimer();
  Platform::SleepMilliseconds(2);
  EXPECT_GT(ReadTimer(), before);

  InitPerfTickScale();
  int stored = GetPerfTickScale();
  EXPECT_GT(stored, 0);
  EXPECT_EQ(GetPerfTickScale(), stored) << "stored, not calibrated again";
}

// --- Calibration of the stored scale -------------------------------------------

namespace
{
std::atomic<int> Calibrations{0};

// Slow enough that every racing thread arrives while it runs.
int SlowCalibration()
{
  Calibrations++;
  Platform::SleepMilliseconds(50);
  return 7;
}

int ZeroCalibration()
{
  Calibrations++;
  return 0;
}

// Counts the calibrations of the stored scale; the real one is back afterwards.
class CalibrationSeam
{
public:
  explicit CalibrationSeam(int (*calibrate)())
  {
    Calibrations = 0;
    ResetPerfTickScale(calibrate);
  }
  ~CalibrationSeam() { ResetPerfTickScale(nullptr); }
};
} // namespace

TEST(PerfTickScale, ThreadsRacingIntoTheFirstUseCalibrateOnce)
{
  CalibrationSeam seam(SlowCalibration);
  const int count = 8;
  std::atomic<int> ready{0};
  std::vector<int> scales(count, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < count; i++)
    threads.emplace_back([&, i] {
      ready++;
      while (ready < count) std::this_thread::yield();
      scales[i] = GetPerfTickScale();
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(Calibrations, 1);
  EXPECT_EQ(scales, std::vector<int>(count, 7)) << "every thread waits for the one result";

  InitPerfTickScale(); // the start-up's explicit call after a lazy one
  EXPECT_EQ(GetPerfTickScale(), 7);
  EXPECT_EQ(Calibrations, 1);
}

TEST(PerfTickScale, ZeroScaleIsKeptNotCalibratedAgain)
{
  CalibrationSeam seam(ZeroCalibration);
  InitPerfTickScale();
  for (int i = 0; i < 5; i++) EXPECT_EQ(GetPerfTickScale(), 0);
  InitPerfTickScale();
  EXPECT_EQ(Calibrations, 1);
}

TEST(Timer, CalibrationGivesTheCallingThreadItsOwnMaskBack)
{
  uintptr_t process = Platform::ProcessAffinityMask();
  if (std::bitset<64>(process).count() < 2) GTEST_SKIP() << "needs two processors";
  uintptr_t mainBefore = Platform::CurrentThreadAffinity();
  uintptr_t lowest = process & (~process + 1);
  bool narrowed = false;
  uintptr_t before = 0, after = 0;
  // A thread of its own, so that the process mask stays wider than its mask.
  std::thread worker([&] {
    narrowed = Platform::SetCurrentThreadAffinity(lowest);
    before = Platform::CurrentThreadAffinity();
    CalibrateTimer();
    after = Platform::CurrentThreadAffinity();
  });
  worker.join();
  ASSERT_TRUE(narrowed);
  EXPECT_EQ(before, lowest);
  EXPECT_EQ(after, lowest);
  EXPECT_EQ(Platform::CurrentThreadAffinity(), mainBefore);
}
