#pragma once
// The profiler's process-wide counter sets, counter references, timing scopes
// and the buffer of timed events.

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"
#include "Es/Threads/multiSync.hpp"

#include <cstdint>

struct PerfCounter
{
  char name[32] = {}; // empty: a free record
  char category[16] = {};
  int32_t value = 0;
  int32_t count = 0;
  int32_t lastValue = 0;
  int32_t lastCount = 0;
  int32_t scale = 1;
  int32_t lastFrame = 0;
  bool hidden = false;
  bool shown = true;
  bool enabled = false;
  int32_t average = 0;
  int32_t peakValue = 0;
  int32_t peakCount = 0;
  float accumulator = 0;
  int32_t valueHistory[16] = {}; // newest last
  int32_t countHistory[16] = {};
};

static_assert(sizeof(PerfCounter) == 220);

// Times are timer ticks / 16, the start relative to the set's capture base.
struct CapturedEvent
{
  int32_t start = 0;
  int32_t duration = 0;
  int32_t counter = 0;
  uint32_t threadId = 0;
  RString name;
};

static_assert(sizeof(void*) != 4 || sizeof(CapturedEvent) == 20);

class PerfCounterRef;

class PerfCounterSet
{
public:
  PerfCounterSet(bool isTimingSet, int counterCapacity, PerfCounter* counters, int captureCapacity,
                 CapturedEvent* capture);
  ~PerfCounterSet();
  PerfCounterSet(const PerfCounterSet&) = delete;
  PerfCounterSet& operator=(const PerfCounterSet&) = delete;

  // Index, or -1 (set not active, or no free record: a warning).
  int RegisterCounter(const char* name, const char* category, int scale);
  // Exact, case-sensitive; -1 when not registered.
  int FindCounter(const char* name) const;
  void CaptureEvent(int64_t start, int64_t end, const RString& name, const PerfCounterRef& counter);

  bool IsActive() const { return _active; }
  bool IsTimingSet() const { return _isTimingSet; }
  // Registered records (the count may run past the capacity).
  int CounterCount() const;
  const PerfCounter& Counter(int index) const { return _counters[index]; }
  PerfCounter& Counter(int index) { return _counters[index]; }
  int CaptureCapacity() const { return _captureCapacity; }
  // Events taken since the buffer was last cleared, overflow included.
  int CaptureCount() const;
  const CapturedEvent& Captured(int index) const { return _capture[index]; }
  bool CapturesThisFrame() const { return _captureThisFrame; }
  int CaptureState() const { return _captureState; }

private:
  friend struct PerfCounterSetProbe; // tests
  void ResetStatistics();

  bool _active;
  int _framesToSkip;
  bool _outputEnabled = false;
  bool _isTimingSet;
  bool _reportDone = false;
  int _framesSinceAverage = 0;
  int _framesSincePeak = 0;
  float _peakFrameTime = 0;
  int _counterCapacity;
  PerfCounter* _counters;
  volatile int32_t _counterCount = 0;
  CriticalSectionLock _lock{true};
  CapturedEvent* _capture;
  int _captureCapacity;
  volatile int32_t _captureCount = 0;
  AutoArray<CapturedEvent> _captured;
  int64_t _captureBase = 0;
  int64_t _captureStart = 0;
  // Capture trigger.
  int _triggerFrames = 0;
  RString _triggerName;
  float _triggerThreshold = 0;
  bool _triggerArmed = false;
  bool _captureThisFrame = false;
  int _captureState = 0; // 0 idle, 1 copy pending, 2 copied
  int64_t _lastFrameEnd = 0;
  int64_t _previousFrameEnd = 0;
  // Output lines.
  bool _headerRequested = false;
  bool _separatorRequested = false;
  int _linesSinceHeader = 0;
};

// The two sets, each built with its static records on the first call: start-up
// calls them in its order, events first.
PerfCounterSet& EventsCounterSet();  // 150 counters, no capture buffer
PerfCounterSet& TimingCounterSet();  // 450 counters, 100,000 captured events

// The thread whose scopes measure: the one that ran the start-up.
void SetPerfMainThread();
uint32_t GetPerfMainThreadId();

// One static instance per place of use; registers when it is built (the first
// use) and again on Add while not registered.
class PerfCounterRef
{
public:
  PerfCounterRef(PerfCounterSet& set, const char* name, const char* category, int scale);

  bool IsEnabled() const;
  int Value() const;
  void Add(int amount);
  int Index() const { return _index; }

private:
  bool IsLive() const;

  PerfCounterSet* _set;
  const char* _name;
  const char* _category;
  int _index = -1;
  int _scale;
};

// Times its own lifetime against a counter of the timing set. Pass the
// counter's IsEnabled() as the flag.
class PerfScope
{
public:
  PerfScope(const PerfCounterRef& counter, bool enabled);
  ~PerfScope();
  PerfScope(const PerfScope&) = delete;
  PerfScope& operator=(const PerfScope&) = delete;

  void SetName(const RString& name) { _name = name; }
  bool IsActive() const { return _active; }

private:
  int64_t _start;
  const PerfCounterRef& _counter;
  [[maybe_unused]] bool _enabled; // kept from construction; only _active is read
  bool _active;
  RString _name;
};
