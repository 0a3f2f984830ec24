#include "Es/Profiling/perfLog.hpp"

#include "Es/Framework/appFrame.hpp"
#include "Es/Profiling/timer.hpp"

#include <cstring>

// --- PerfCounterSet -------------------------------------------------------------------

PerfCounterSet::PerfCounterSet(bool isTimingSet, int counterCapacity, PerfCounter* counters, int captureCapacity,
                               CapturedEvent* capture)
  : _active(true), _framesToSkip(5), _isTimingSet(isTimingSet), _counterCapacity(counterCapacity),
    _counters(counters), _capture(capture), _captureCapacity(capture ? captureCapacity : 0)
{
  ResetStatistics();
  if (!_isTimingSet)
  {
    RegisterCounter("mSize", "\"other\"", 1024);
    RegisterCounter("tHeap", "\"other\"", 1024);
    RegisterCounter("tGRAM", "\"other\"", 1024);
  }
}

PerfCounterSet::~PerfCounterSet()
{
  // Output stays disabled here, so there is no final line to print.
  _active = false;
  _triggerName.Free();
  _captured.Clear();
}

void PerfCounterSet::ResetStatistics()
{
  _framesSinceAverage = 0;
  _reportDone = false;
  int n = CounterCount();
  for (int i = 0; i < n; i++)
  {
    PerfCounter& c = _counters[i];
    c.value = c.count = c.lastValue = c.lastCount = 0;
    c.average = c.peakValue = c.peakCount = 0;
    c.accumulator = 0;
    c.lastFrame = 0;
    memset(c.valueHistory, 0, sizeof(c.valueHistory));
    memset(c.countHistory, 0, sizeof(c.countHistory));
  }
}

int PerfCounterSet::CounterCount() const
{
  int n = Platform::AtomicLoad(&_counterCount);
  return n < _counterCapacity ? n : _counterCapacity;
}

int PerfCounterSet::CaptureCount() const
{
  return Platform::AtomicLoad(&_captureCount);
}

int PerfCounterSet::FindCounter(const char* name) const
{
  int n = CounterCount();
  for (int i = 0; i < n; i++)
    if (strcmp(_counters[i].name, name) == 0) return i;
  return -1;
}

int PerfCounterSet::RegisterCounter(const char* name, const char* category, int scale)
{
  if (!_active) return -1;
  int found = FindCounter(name);
  if (found >= 0) return found;
  // The count stays raised on overflow, so later new names fail too.
  int slot = Platform::AtomicIncrement(&_counterCount) - 1;
  if (slot + 1 > _counterCapacity)
  {
    ReportWarning("No more counters enabled %d/%d, %s ignored", slot + 1, _counterCapacity, name);
    return -1;
  }
  PerfCounter& c = _counters[slot];
  CopyBounded(c.name, name, sizeof(c.name));
  CopyBounded(c.category, category, sizeof(c.category));
  c.scale = scale;
  c.lastFrame = 0;
  c.enabled = category[0] == '*';
  return slot;
}

void PerfCounterSet::CaptureEvent(int64_t start, int64_t end, const RString& name, const PerfCounterRef& counter)
{
  const int capacity = _captureCapacity;
  if (capacity <= 0) return; // no buffer, not even an overflow slot
  if (start < _captureBase) start = _captureBase;
  int64_t s = start >> 4, b = _captureBase >> 4, e = end >> 4;
  int32_t relative = int32_t(s - b);
  int32_t duration = int32_t(e - s);

  // Once the buffer is half full, short events are dropped in proportion to
  // the time since the base.
  int n = CaptureCount();
  if (double(n - capacity / 2) * double(e - b) > double(capacity) * double(duration)) return;

  int k = Platform::AtomicIncrement(&_captureCount);
  auto fill = [&](CapturedEvent& item) {
    item.start = relative;
    item.duration = duration;
    item.counter = counter.Index();
    item.threadId = Platform::CurrentThreadId();
    item.name = name;
  };
  if (k < capacity)
  {
    fill(_capture[k - 1]);
    return;
  }
  // The last slot keeps the longest of the events that did not fit.
  CapturedEvent& last = _capture[capacity - 1];
  if (duration > last.duration)
  {
    _lock.Enter();
    if (duration > last.duration) fill(last);
    _lock.Leave();
  }
}

// --- The two sets -------------------------------------------------------------------

PerfCounterSet& EventsCounterSet()
{
  static PerfCounter counters[150];
  static PerfCounterSet set(false, lenof(counters), counters, 0, nullptr);
  return set;
}

PerfCounterSet& TimingCounterSet()
{
  static PerfCounter counters[450];
  // Destroyed last slot first, after the set.
  static CapturedEvent capture[100000];
  static PerfCounterSet set(true, lenof(counters), counters, lenof(capture), capture);
  return set;
}

namespace
{
constinit volatile int32_t PerfMainThread = 0;
} // namespace

void SetPerfMainThread()
{
  Platform::AtomicExchange(&PerfMainThread, int32_t(Platform::CurrentThreadId()));
}

uint32_t GetPerfMainThreadId()
{
  return uint32_t(Platform::AtomicLoad(&PerfMainThread));
}

// --- PerfCounterRef -------------------------------------------------------------------

PerfCounterRef::PerfCounterRef(PerfCounterSet& set, const char* name, const char* category, int scale)
  : _set(&set), _name(name), _category(category), _scale(scale)
{
  _index = _set->RegisterCounter(_name, _category, _scale);
}

bool PerfCounterRef::IsLive() const
{
  return _index >= 0 && _set->IsActive() && _set->Counter(_index).name[0] != 0;
}

bool PerfCounterRef::IsEnabled() const
{
  return IsLive() && _set->Counter(_index).enabled;
}

int PerfCounterRef::Value() const
{
  return IsLive() ? _set->Counter(_index).value : 0;
}

void PerfCounterRef::Add(int amount)
{
  if (_index < 0) _index = _set->RegisterCounter(_name, _category, _scale);
  if (_index < 0 || !_set->IsActive()) return;
  PerfCounter& c = _set->Counter(_index);
  // A 32-bit sum: wraps rather than overflows.
  c.value = int32_t(uint32_t(c.value) + uint32_t(amount));
  c.count = int32_t(uint32_t(c.count) + 1);
}

// --- PerfScope --------------------------------------------------------------------------

PerfScope::PerfScope(const PerfCounterRef& counter, bool enabled) : _counter(counter), _enabled(enabled)
{
  PerfCounterSet& timing = TimingCounterSet();
  _active = timing.CaptureState() != 1 &&
            (timing.CapturesThisFrame() || (enabled && Platform::CurrentThreadId() == GetPerfMainThreadId()));
  _start = _active ? ReadTimer() : 0;
}

PerfScope::~PerfScope()
{
  PerfCounterSet& timing = TimingCounterSet();
  if (_active || timing.CapturesThisFrame()) timing.CaptureEvent(_start, ReadTimer(), _name, _counter);
  _name.Free();
}
