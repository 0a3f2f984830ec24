/*
 * Picks the clock used for profiling and keeps a tick scale that is computed once. CalibrateTimer
 * collects readings of both counters, DecideTimer turns them into a choice without touching shared
 * state, and the resulting flag steers ReadTimer. GetPerfTickScale runs InitPerfTickScale on
 * demand, where a state word admits one thread and makes the others wait. Calibration can switch
 * the clock, so ticks read before it must not be subtracted from ticks read after it.
 */
#include "Es/Profiling/timer.hpp"

#include "Es/Platform/platform.hpp"
#include "Es/common.hpp"

#include <cmath>
#include <cstdint>

namespace
{
// Written by calibration, read by every timer read on any thread.
constinit volatile int32_t UseTsc = 0;
constinit volatile int32_t PerfTickScale = 0;
// Calibration of the stored scale: not yet, running, done.
enum : int32_t
{
  NotCalibrated,
  Calibrating,
  Calibrated
};
constinit volatile int32_t CalibrationState = NotCalibrated;
using Calibration = int (*)();
constinit Calibration StoredScaleCalibration = nullptr;

// NaN fails the first test and gives 0. The upper bound lies just under 2^63, so llround never
// gets a value it cannot represent.
int64_t RoundToInt64(float value)
{
  if (!(value > 0)) return 0;
  if (value >= 9.2e18f) return INT64_MAX;
  return std::llround(value);
}
} // namespace

// Integer division truncates: 10 MHz gives 100 ticks per 10 microseconds and a scale of 6, while
// anything under 1.6 MHz gives 0.
int TickScaleForFrequency(int64_t frequency)
{
  if (frequency <= 0) return 0;
  int64_t scale = frequency / 100000 / 16;
  return scale > INT32_MAX ? INT32_MAX : int(scale);
}

TimerDecision DecideTimer(const TimerReadings& r, bool useTsc)
{
  TimerDecision d{useTsc, r.frequency, 0};
  if (r.frequency <= 0)
  {
    d.frequency = 0;
    return d;
  }
  d.tickScale = TickScaleForFrequency(r.frequency);
  // Ratios need two samples and a performance counter that moved between
  // them; otherwise the performance counter stays.
  const TimerSample* s = r.samples;
  int n = r.sampleCount;
  if (!s || n < 2 || s[n - 1].counter - s[0].counter <= 0) return d;
  bool monotonic = true;
  for (int i = 0; i + 1 < n; i++)
  {
    if (s[i + 1].counter - s[i].counter <= 0) return d;
    if (s[i].tsc > s[i + 1].tsc) monotonic = false;
  }
  float overall = float(int64_t(s[n - 1].tsc - s[0].tsc)) / float(s[n - 1].counter - s[0].counter);
  float lowest = overall, highest = overall;
  for (int i = 0; i + 1 < n; i++)
  {
    // The signed cast turns a backward TSC step into a negative ratio instead of a huge one.
    float ratio = float(int64_t(s[i + 1].tsc - s[i].tsc)) / float(s[i + 1].counter - s[i].counter);
    if (ratio < lowest) lowest = ratio;
    if (ratio > highest) highest = ratio;
  }
  // The performance counter runs at the TSC's rate within 10 %: it is the TSC.
  uint32_t dT = uint32_t(r.t1 - r.t0);
  uint32_t outer = uint32_t(r.q3 - r.q0), inner = uint32_t(r.q2 - r.q1);
  // On one clock, outer encloses dT and dT encloses inner: for dT = 1000, outer must reach 900 and
  // inner stay within 1100. The frequency and scale set above then hold for both sources.
  if (outer >= dT / 10 * 9 && dT / 10 * 11 >= inner)
  {
    d.useTsc = monotonic;
    return d;
  }
  // With ratios from 270 to 300 the 0.7 limit (210) passes but the 0.95 limit (285) does not, so
  // only an invariant TSC is accepted.
  if (monotonic && lowest >= 0.7f * highest && (r.invariantTsc || lowest >= 0.95f * highest))
  {
    d.useTsc = true;
    // 300 TSC ticks per count at 10 MHz make 3 GHz and a scale of 1875.
    d.frequency = RoundToInt64(overall * float(r.frequency));
    d.tickScale = TickScaleForFrequency(d.frequency);
  }
  return d;
}

int64_t ReadPerformanceCounter()
{
  return Platform::PerformanceCounter();
}

int64_t ReadTimer()
{
  return TimerUsesTsc() ? int64_t(Platform::TimeStampCounter()) : Platform::PerformanceCounter();
}

bool TimerUsesTsc()
{
  return Platform::AtomicLoad(&UseTsc) != 0;
}

int CalibrateTimer()
{
  TimerReadings r{};
  r.frequency = Platform::PerformanceCounterFrequency();
  if (r.frequency <= 0) return 0;
  r.q0 = Platform::PerformanceCounter();
  r.t0 = Platform::TimeStampCounter();
  r.q1 = Platform::PerformanceCounter();

  uintptr_t mask = Platform::ProcessAffinityMask();
  // The caller's own mask comes back afterwards, not the process's: a thread
  // kept to some processors must stay there.
  uintptr_t own = Platform::CurrentThreadAffinity();
  // 100 microseconds in performance-counter ticks.
  int64_t interval = RoundToInt64(float(r.frequency) * 0.0001f);
  TimerSample samples[256];
  int n = 0;
  // Visiting the allowed processors in turn puts neighbouring samples on different ones, so TSCs
  // that disagree show up as a backward step or an uneven ratio.
  for (int round = 0; round < 8; round++)
  {
    for (int cpu = 0; cpu < 32; cpu++)
    {
      uintptr_t bit = uintptr_t(1) << cpu;
      if (!(mask & bit)) continue;
      Platform::SetCurrentThreadAffinity(bit);
      if (n < lenof(samples))
      {
        samples[n].counter = Platform::PerformanceCounter();
        samples[n].tsc = Platform::TimeStampCounter();
        n++;
      }
      int64_t from = Platform::PerformanceCounter();
      while (Platform::PerformanceCounter() - from < interval)
      {
      }
    }
    if (round == 0 || round == 4) Platform::SleepMilliseconds(5);
  }
  if (mask) Platform::SetCurrentThreadAffinity(own ? own : mask);
  r.q2 = Platform::PerformanceCounter();
  r.t1 = Platform::TimeStampCounter();
  r.q3 = Platform::PerformanceCounter();
  r.samples = samples;
  r.sampleCount = n;
  r.invariantTsc = Platform::HasInvariantTimeStampCounter();

  TimerDecision d = DecideTimer(r, TimerUsesTsc());
  Platform::AtomicExchange(&UseTsc, d.useTsc ? 1 : 0);
  return d.tickScale;
}

void InitPerfTickScale()
{
  if (Platform::AtomicCompareExchange(&CalibrationState, Calibrating, NotCalibrated) == NotCalibrated)
  {
    // The calibration must not call GetPerfTickScale: it would wait for a state that is set only
    // after it returns.
    Calibration calibrate = StoredScaleCalibration ? StoredScaleCalibration : CalibrateTimer;
    Platform::AtomicExchange(&PerfTickScale, calibrate());
    // Published after the scale; the other order would let a reader see Calibrated and still fetch
    // the old scale.
    Platform::AtomicExchange(&CalibrationState, Calibrated);
    return;
  }
  // Another thread calibrates (about 10 ms): its scale is the one to use.
  while (Platform::AtomicLoad(&CalibrationState) != Calibrated) Platform::SleepMilliseconds(1);
}

int GetPerfTickScale()
{
  if (Platform::AtomicLoad(&CalibrationState) != Calibrated) InitPerfTickScale();
  return Platform::AtomicLoad(&PerfTickScale);
}

void ResetPerfTickScale(int (*calibrate)())
{
  StoredScaleCalibration = calibrate;
  Platform::AtomicExchange(&PerfTickScale, 0);
  Platform::AtomicExchange(&CalibrationState, NotCalibrated);
}
