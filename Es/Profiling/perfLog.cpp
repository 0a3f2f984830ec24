/*
 * Collects named counters and timed events during a frame and turns them into frame lines,
 * averages and reports of the largest values. PerfCounterRef adds amounts to records held by a
 * PerfCounterSet, while PerfScope puts its duration into the timing set's event buffer, from where
 * ApplyCapturedEvents adds it to the counters. FrameEnd closes the frame: it prints the live
 * values, moves them into the history and zeroes them. ReportText therefore has to run before
 * FrameEnd, whereas Report reads the history and sees a frame only afterwards.
 */
#include "Es/Profiling/perfLog.hpp"

#include "Es/Algorithms/qsort.hpp"
#include "Es/Framework/appFrame.hpp"
#include "Es/Profiling/memoryStats.hpp"
#include "Es/Profiling/timer.hpp"

#include <cmath>
#include <cstdarg>
#include <cstring>

namespace
{
int Saturate(int64_t value)
{
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return int(value);
}

// Out-of-range and NaN inputs must not reach an undefined conversion.
int RoundToInt(double value)
{
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return int(std::llround(value));
}
} // namespace

// --- PerfOutput ------------------------------------------------------------------------

void PerfOutput::Open(const char* path)
{
  Close();
  if (!path || !path[0]) return;
  _file = fopen(path, "w");
  _writes = 0;
  // setvbuf has to come before the first write to the stream. The buffer is a member, so the file
  // must be closed before the object goes, which the destructor does.
  if (_file) setvbuf(_file, _buffer, _IOFBF, sizeof(_buffer));
}

void PerfOutput::Close()
{
  if (!_file) return;
  fclose(_file);
  _file = nullptr;
}

void PerfOutput::Write(const char* text)
{
  if (_debugger) Platform::DebugOutput(text);
  if (_file) fwrite(text, 1, strlen(text), _file);
  // The mask brings the count back to 0 after 255, which is the flush point. Writes count even
  // without a file.
  _writes = (_writes + 1) & 255;
  if (_writes == 0 && _file) fflush(_file);
}

void PerfOutput::WriteInt(int value)
{
  if (!IsOpen()) return;
  char text[80];
  snprintf(text, sizeof(text), "%6d", value);
  Write(text);
}

void PerfOutput::WriteFloat(float value)
{
  if (!IsOpen()) return;
  char text[80];
  snprintf(text, sizeof(text), "%6.2f", double(value));
  Write(text);
}

void PerfOutput::WriteFormat(const char* format, ...)
{
  char text[1024];
  va_list arg;
  va_start(arg, format);
  // A negative result means the formatting failed and the buffer can't be relied on, so an empty
  // text is written.
  if (vsnprintf(text, sizeof(text), format, arg) < 0) text[0] = 0;
  va_end(arg);
  text[sizeof(text) - 1] = 0;
  Write(text);
}

// The suffix takes the sixth place after a five-wide number: with time, 250000 gives "  2.5s";
// without, 123456 gives "  123k" and 1500000 gives "  1.5M". Large negative values take the plain
// branch and can be wider than six characters.
CounterValueText FormatCounterValue(int value, bool time)
{
  char text[16];
  if (time && value > 99999)
    snprintf(text, sizeof(text), "%5.3gs", value * 0.00001);
  else if (!time && value > 999998)
    snprintf(text, sizeof(text), "%5.3gM", value * 0.000001);
  else if (!time && value > 99998)
    snprintf(text, sizeof(text), "%5.3gk", value * 0.001);
  else
    snprintf(text, sizeof(text), "%6d", value);
  CounterValueText out;
  out.Assign(text);
  return out;
}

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
  PrintFrameLine(0); // nothing while output is disabled
  _active = false;
  _output.Close();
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

void PerfCounterSet::ResetDisplay()
{
  _headerRequested = true;
  _separatorRequested = true;
  _linesSinceHeader = 0;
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
  // A category that starts with an asterisk enables its counter at once; others wait for
  // EnableCategory.
  c.enabled = category[0] == '*';
  return slot;
}

void PerfCounterSet::CaptureEvent(int64_t start, int64_t end, const RString& name, const PerfCounterRef& counter)
{
  const int capacity = _captureCapacity;
  if (capacity <= 0) return; // no buffer, not even an overflow slot
  // A scope may have begun before the base. Clamping keeps the relative start from going negative
  // and counts only the part after the base.
  if (start < _captureBase) start = _captureBase;
  // Each time is shifted before the subtraction: base 500, start 1000 and end 1100 become 31, 62
  // and 68, giving a relative start of 31 and a duration of 6.
  int64_t s = start >> 4, b = _captureBase >> 4, e = end >> 4;
  int32_t relative = int32_t(s - b);
  int32_t duration = int32_t(e - s);

  // Once the buffer is half full, short events are dropped in proportion to
  // the time since the base.
  int n = CaptureCount();
  // With a capacity of 100000 and 75000 events taken, an event shorter than a quarter of the time
  // since the base is dropped. Up to 50000 the left side isn't positive, so nothing is. Doubles
  // keep the products from overflowing.
  if (double(n - capacity / 2) * double(e - b) > double(capacity) * double(duration)) return;

  // The atomic increment gives each thread its own number, counted from 1, so event k goes to slot
  // k - 1. Events numbered capacity and above compete for the last slot.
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
  // The first test avoids the lock for events that can't win. It is repeated inside because
  // another thread may have stored a longer event in the meantime.
  if (duration > last.duration)
  {
    _lock.Enter();
    if (duration > last.duration) fill(last);
    _lock.Leave();
  }
}

// --- Frame side ----------------------------------------------------------------------

void PerfCounterSet::Enable(bool on)
{
  if (on && !_outputEnabled)
  {
    ResetStatistics();
    ResetDisplay();
  }
  _outputEnabled = on;
  if (!on) _headerRequested = true;
}

void PerfCounterSet::EnableCategory(const char* text, bool on)
{
  // An empty text is found in every category, so null or "" switches all counters.
  if (!text) text = "";
  int n = CounterCount();
  for (int i = 0; i < n; i++)
  {
    PerfCounter& c = _counters[i];
    if (c.category[0] == 0 || strstr(c.category, text)) c.enabled = on;
  }
}

void PerfCounterSet::ShowCounter(const char* name)
{
  int i = FindCounter(name);
  if (i >= 0) _counters[i].shown = true;
}

void PerfCounterSet::HideCounter(const char* name)
{
  int i = FindCounter(name);
  if (i >= 0) _counters[i].hidden = true;
}

void PerfCounterSet::SetCounterScale(const char* name, int scale)
{
  int i = FindCounter(name);
  if (i >= 0) _counters[i].scale = scale;
}

void PerfCounterSet::StartCapture(const char* fileName)
{
  _output.Open(fileName);
  _framesToSkip = 3;
}

void PerfCounterSet::FrameEnd(float frameRate, float frameTime, int averagingFrames)
{
  // Tells whether the frame now ending was a captured one. The flag is then cleared, so capturing
  // goes on only if the trigger sets it again.
  const bool captured = _captureThisFrame;
  _captureThisFrame = false;
  int events = CaptureCount();
  if (events > _captureCapacity)
  {
    LogMessage("Capture overflow: too many items (%d>%d)", events, _captureCapacity);
    events = _captureCapacity;
    Platform::AtomicExchange(&_captureCount, events);
  }

  PrintFrameLine(frameRate);

  if (_captureCapacity > 0)
  {
    if (_triggerFrames > 0)
    {
      if (--_triggerFrames == 0) _captureThisFrame = true;
    }
    else if (_triggerArmed && !_triggerName.IsEmpty())
    {
      // While armed, each coming frame is captured and its events are discarded until the counter
      // reaches the threshold. The frame that reaches it disarms the trigger, and if it was
      // captured its events are kept. With a scale of 1 and a threshold of 0.05, a value of 6000
      // (0.06 seconds) does it.
      int i = FindCounter(_triggerName);
      if (i >= 0)
      {
        const PerfCounter& c = _counters[i];
        // The threshold is in seconds, values in units of 10 microseconds.
        if (c.scale != 0 && _triggerThreshold <= float(c.value) / float(c.scale) * 0.00001f) _triggerArmed = false;
        _captureThisFrame = _triggerArmed;
      }
    }

    int64_t now = ReadTimer();
    // The events were left in the buffer at the previous frame end. PerfScope starts no
    // measurement in this state, so that they are still there to copy.
    if (_captureState == 1)
    {
      _captured.Copy(_capture, events);
      _captureState = 2;
    }
    else if (captured && !_captureThisFrame)
    {
      // The captured frame's events stay in the buffer until the next frame end.
      _captureState = 1;
      _captureBase = _lastFrameEnd;
      _captureStart = now;
    }
    if (_captureState != 1)
    {
      for (int i = 0; i < events; i++) _capture[i].name.Free();
      CapturedEvent& last = _capture[_captureCapacity - 1];
      // A duration of 0 lets the first longer event that doesn't fit take this slot.
      last.start = INT32_MAX;
      last.duration = 0;
      Platform::AtomicExchange(&_captureCount, 0);
    }
    _lastFrameEnd = now;
    // While idle the base follows the frames, so event starts count from the start of their frame.
    if (_captureState == 0) _captureBase = now;
  }

  int sincePeak = _framesSincePeak++;
  _framesSinceAverage++;
  const int n = CounterCount();
  // The snapshot takes all counters from the slowest frame, not each counter's own maximum. When
  // no slower frame comes, the 201st frame after the last snapshot replaces it, so an old peak
  // expires.
  if (frameTime > _peakFrameTime || sincePeak + 1 > 200)
  {
    for (int i = 0; i < n; i++)
    {
      _counters[i].peakValue = _counters[i].value;
      _counters[i].peakCount = _counters[i].count;
    }
    _peakFrameTime = frameTime;
    _framesSincePeak = 0;
  }

  // At least 1 after the increment above, so the division below can't be by zero even when
  // averagingFrames is 0.
  const int frames = _framesSinceAverage;
  const bool average = frames >= averagingFrames;
  const int mark = GetFrameMark();
  for (int i = 0; i < n; i++)
  {
    PerfCounter& c = _counters[i];
    if (c.value != 0) c.lastFrame = mark;
    const int last = lenof(c.valueHistory) - 1;
    memmove(c.valueHistory, c.valueHistory + 1, last * sizeof(c.valueHistory[0]));
    memmove(c.countHistory, c.countHistory + 1, last * sizeof(c.countHistory[0]));
    c.valueHistory[last] = c.value;
    c.countHistory[last] = c.count;
    // Sums in display units, so a later change of scale doesn't affect what was already added. A
    // counter with scale 0 adds nothing.
    if (c.scale != 0) c.accumulator += float(c.value) / float(c.scale);
    if (average)
    {
      c.average = RoundToInt(c.accumulator / float(frames));
      c.accumulator = 0;
    }
    c.value = c.count = 0;
  }
  if (average)
  {
    _framesSinceAverage = 0;
    _reportDone = false;
  }
}

void PerfCounterSet::WriteHeader()
{
  _output.Write("   fps");
  _output.Write("  wset");
  _output.Write(" Alloc");
  _output.Write(" NFree");
  int n = CounterCount();
  for (int i = 0; i < n; i++)
  {
    const PerfCounter& c = _counters[i];
    if (!c.hidden && c.shown) _output.WriteFormat("%6.6s", c.name);
  }
  _output.Write("\n");
}

void PerfCounterSet::PrintFrameLine(float frameRate)
{
  const int n = CounterCount();
  for (int i = 0; i < n; i++)
  {
    PerfCounter& c = _counters[i];
    c.lastValue = c.value;
    c.lastCount = c.count;
    if (!c.hidden && !c.shown && c.value != 0) c.shown = true;
  }
  if (!_outputEnabled) return;
  if (_framesToSkip > 0)
  {
    _framesToSkip--;
    return;
  }

  // After a header the count restarts at 0, so 29 more lines follow before the 30th asks for the
  // next one.
  if (++_linesSinceHeader > 29) _headerRequested = true;
  if (_headerRequested)
  {
    _headerRequested = false;
    _linesSinceHeader = 0;
    if (_output.IsOpen()) WriteHeader();
  }
  if (_separatorRequested)
  {
    _separatorRequested = false;
    _output.Write("----------------------------------------------------");
    _output.Write("-----------------------------------------\n");
  }
  if (!_output.IsOpen()) return;
  // The cap keeps the text within six characters ("999.00"). A NaN fails the comparison and also
  // prints as 999.
  _output.WriteFloat(frameRate < 999 ? frameRate : 999);
  _output.WriteInt(int(GetWorkingSetSize() >> 20));
  // The allocation columns.
  _output.WriteInt(1);
  _output.WriteInt(1);
  for (int i = 0; i < n; i++)
  {
    const PerfCounter& c = _counters[i];
    // Integer division cuts the fraction: a value of 3000 at scale 1024 prints as 2.
    if (!c.hidden && c.shown && c.scale != 0) _output.WriteInt(c.value / c.scale);
  }
  _output.Write("\n");
}

namespace
{
// One candidate column of a report. The key is separate from the value because ReportText sorts by
// the unscaled value but shows the scaled one.
struct ReportItem
{
  const char* name;
  int key; // sorted by, largest first
  int value;
  int count;
};

// Up to 64 entries without a heap allocation.
using ReportList = AutoArray<ReportItem, MemAllocInline<64 * sizeof(ReportItem)>>;

int LargestFirst(const ReportItem* a, const ReportItem* b)
{
  // Compares instead of subtracting, since the difference of two ints can overflow.
  return a->key > b->key ? -1 : a->key < b->key ? 1 : 0;
}

struct ReportLines
{
  FixedText<512> names, values, counts; // up to 511 characters each
};

// Sorts the list and lays out at most columns of its entries.
void LayOutReport(ReportList& list, bool time, int columns, ReportLines& lines)
{
  QSort(list.Data(), list.Size(), LargestFirst);
  int n = list.Size() < columns ? list.Size() : columns;
  for (int i = 0; i < n; i++)
  {
    const ReportItem& item = list[i];
    char name[8];
    snprintf(name, sizeof(name), "%6.6s", item.name);
    lines.names.Append(name);
    lines.values.Append(FormatCounterValue(item.value, time));
    lines.counts.Append(FormatCounterValue(item.count, time));
  }
}

void LogReport(ReportList& list, bool time, int columns, bool counts)
{
  ReportLines lines;
  LayOutReport(list, time, columns, lines);
  LogMessage("%s", lines.names.CStr());
  LogMessage("%s", lines.values.CStr());
  if (counts) LogMessage("%s", lines.counts.CStr());
}
} // namespace

void PerfCounterSet::Report(bool time, int columns, bool force)
{
  if (!_outputEnabled && !force) return;
  _reportDone = true;
  const int n = CounterCount();
  const int historyLength = lenof(_counters[0].valueHistory);

  // The frame that holds the largest single value; the later one on ties.
  int largestFrame = -1, largest = 0, framesWithValues = 0;
  for (int f = 0; f < historyLength; f++)
  {
    bool any = false;
    for (int i = 0; i < n; i++)
    {
      const PerfCounter& c = _counters[i];
      if (c.hidden) continue;
      int v = c.valueHistory[f];
      if (v <= 0) continue;
      any = true;
      if (v >= largest)
      {
        largest = v;
        largestFrame = f;
      }
    }
    if (any) framesWithValues++;
  }
  // Also guards the code below: without values largestFrame is still -1 and the average would
  // divide by 0.
  if (framesWithValues == 0) return;
  const int frame = force ? historyLength - 1 : largestFrame;

  // A scale of 0 has no display units: such counters are left out.
  ReportList list;
  for (int i = 0; i < n; i++)
  {
    const PerfCounter& c = _counters[i];
    if (c.hidden || c.scale == 0) continue;
    int v = RoundToInt(double(c.valueHistory[frame]) / c.scale);
    if (v > 0) list.Add({c.name, v, v, c.countHistory[frame]});
  }
  LogReport(list, time, columns, _isTimingSet);

  list.Resize(0);
  for (int i = 0; i < n; i++)
  {
    const PerfCounter& c = _counters[i];
    if (c.hidden || c.scale == 0) continue;
    int64_t sum = 0, countSum = 0;
    for (int f = 0; f < historyLength; f++)
    {
      sum += c.valueHistory[f];
      countSum += c.countHistory[f];
    }
    // Divides by the frames that had values, not by the history length: a sum of 6144 at scale
    // 1024 over 3 such frames gives 2.
    int v = RoundToInt(double(sum) / (double(c.scale) * framesWithValues));
    if (v > 0) list.Add({c.name, v, v, Saturate(countSum / framesWithValues)});
  }
  LogReport(list, time, columns, _isTimingSet);
}

RString PerfCounterSet::ReportText(bool time, int columns)
{
  if (!_outputEnabled) return RString();
  ReportList list;
  const int n = CounterCount();
  for (int i = 0; i < n; i++)
  {
    const PerfCounter& c = _counters[i];
    if (c.hidden || c.value == 0 || c.scale == 0) continue;
    // A value smaller than its scale is still listed and shows as 0, unlike in Report, which drops
    // results that round to 0.
    list.Add({c.name, c.value, c.value / c.scale, c.count});
  }
  ReportLines lines;
  LayOutReport(list, time, columns, lines);
  if (_isTimingSet) return Format("%s\n%s\n%s", lines.names.CStr(), lines.values.CStr(), lines.counts.CStr());
  return Format("%s\n%s", lines.names.CStr(), lines.values.CStr());
}

// Leaves the buffer as it is, so a second call on the same events would add their durations again.
void PerfCounterSet::ApplyCapturedEvents()
{
  int events = CaptureCount();
  if (events > _captureCapacity) events = _captureCapacity;
  const int n = CounterCount();
  for (int i = 0; i < events; i++)
  {
    const CapturedEvent& e = _capture[i];
    // -1: the event's counter was never registered.
    if (e.counter < 0 || e.counter >= n) continue;
    PerfCounter& c = _counters[e.counter];
    c.value = Saturate(int64_t(c.value) + e.duration);
    c.count = int32_t(uint32_t(c.count) + 1);
  }
}

// --- The two sets -------------------------------------------------------------------

PerfCounterSet& EventsCounterSet()
{
  // Declared ahead of the set, whose constructor already writes records here and whose destructor
  // still reads them.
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
// Stays 0 until SetPerfMainThread runs; constinit puts that value in place before any start-up
// code.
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

void StartCaptureFiles()
{
  EventsCounterSet().StartCapture("events.spf");
  TimingCounterSet().StartCapture("timing.spf");
}

void CloseCaptureFiles()
{
  EventsCounterSet().CloseCaptureFile();
  TimingCounterSet().CloseCaptureFile();
}

// --- PerfCounterRef -------------------------------------------------------------------

PerfCounterRef::PerfCounterRef(PerfCounterSet& set, const char* name, const char* category, int scale)
  : _set(&set), _name(name), _category(category), _scale(scale)
{
  // Name and category are kept as pointers for a later retry in Add, so the strings must outlive
  // this object.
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
  // While the set is full, each call tries again and logs the warning again.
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
  // In state 1 nothing is measured, because the buffer holds events waiting to be copied. During a
  // capture, scopes on every thread measure, enabled or not; otherwise only enabled ones on the
  // main thread do.
  _active = timing.CaptureState() != 1 &&
            (timing.CapturesThisFrame() || (enabled && Platform::CurrentThreadId() == GetPerfMainThreadId()));
  _start = _active ? ReadTimer() : 0;
}

PerfScope::~PerfScope()
{
  PerfCounterSet& timing = TimingCounterSet();
  // A scope that was inactive when built may end inside a captured frame. CaptureEvent then raises
  // its start of 0 to the base, so it counts from there.
  if (_active || timing.CapturesThisFrame()) timing.CaptureEvent(_start, ReadTimer(), _name, _counter);
  _name.Free();
}
