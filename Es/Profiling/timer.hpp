#pragma once
// The profiling timer: the time-stamp counter once calibration has proved it
// usable, else the performance counter.

#include <cstdint>

// Performance counter, then time-stamp counter, read on one processor.
struct TimerSample
{
  int64_t counter;
  uint64_t tsc;
};

// What calibration reads: the performance counter's frequency, the samples
// (in order), and the counters around the whole run: q0, t0, q1 before it,
// q2, t1, q3 after it.
struct TimerReadings
{
  int64_t frequency;
  const TimerSample* samples;
  int sampleCount;
  int64_t q0, q1, q2, q3;
  uint64_t t0, t1;
  bool invariantTsc;
};

struct TimerDecision
{
  bool useTsc;
  int64_t frequency; // of the chosen timer
  int tickScale;     // (ticks / 16) per 10 microseconds
};

// The decision from the readings; useTsc is the flag before calibration,
// kept where no rule sets it.
TimerDecision DecideTimer(const TimerReadings& readings, bool useTsc);
int TickScaleForFrequency(int64_t frequency);

int64_t ReadPerformanceCounter();
int64_t ReadTimer();
bool TimerUsesTsc();

// Samples the counters on every processor (about 10 ms), sets the timer
// source and returns the tick scale; 0 without a performance counter. The
// calling thread gets its own processor mask back afterwards.
int CalibrateTimer();
// Start-up: calibrate and store the scale for GetPerfTickScale, once per
// process, whichever thread comes first; the others wait for its result.
// Nothing when already done, even when the result was 0.
void InitPerfTickScale();
// The stored scale; calibrates first (InitPerfTickScale) while none is stored.
int GetPerfTickScale();
// For tests: forget the stored scale, so the next use calibrates again with
// calibrate (null: CalibrateTimer). Not while another thread uses the scale.
void ResetPerfTickScale(int (*calibrate)());
