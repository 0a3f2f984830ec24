#pragma once
// The profiler's process-wide counter sets, counter references, timing scopes
// and the buffer of timed events; the frame side: per-frame statistics, frame
// lines to the debugger and capture files, reports of the largest counters.

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"
#include "Es/Threads/multiSync.hpp"

#include <cstdint>
#include <cstdio>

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

// Where a set's frame lines go: the debugger output and/or a C-library file.
// Main thread only.
class PerfOutput
{
public:
  PerfOutput() = default;
  ~PerfOutput() { Close(); }
  PerfOutput(const PerfOutput&) = delete;
  PerfOutput& operator=(const PerfOutput&) = delete;

  // Closes the current file first; then nothing for an empty path, else the
  // file is created in text mode with a 32 KB buffer (no file when that fails).
  void Open(const char* path);
  void Close();
  void EnableDebugger() { _debugger = true; }
  bool HasFile() const { return _file != nullptr; }
  // Something receives the writes: a file or the debugger.
  bool IsOpen() const { return _file || _debugger; }

  // Every 256th write flushes the file.
  void Write(const char* text);
  void WriteInt(int value);     // "%6d"
  void WriteFloat(float value); // "%6.2f"
  // At most 1023 characters.
  void WriteFormat(const char* format, ...) KV_PRINTF(2, 3);

private:
  FILE* _file = nullptr;
  bool _debugger = false;
  int _writes = 0; // since the file was opened, modulo 256
  // Our own: not every C library takes the size without the buffer.
  char _buffer[0x8000];
};

// Room for the widest value text ("-2147483648", "2.15e+04s") and its terminator.
using CounterValueText = FixedText<16>;
// Six characters for the values of a report: with time (units of 10
// microseconds) seconds above 99999, else "k" above 99998 and "M" above 999998.
CounterValueText FormatCounterValue(int value, bool time);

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
  // The events of the last captured frame, copied at the frame end after it.
  const AutoArray<CapturedEvent>& CapturedCopy() const { return _captured; }

  // --- Frame side (main thread) ---------------------------------------------
  // Output on: from off, the statistics and the display start afresh. Off: the
  // next line gets a header.
  void Enable(bool on);
  bool IsOutputEnabled() const { return _outputEnabled; }
  // Every counter whose category is empty or contains text (case-sensitive).
  void EnableCategory(const char* text, bool on);
  // Nothing when no counter has that name. A hidden counter stays hidden.
  void ShowCounter(const char* name);
  void HideCounter(const char* name);
  void SetCounterScale(const char* name, int scale);
  // Frame lines also go to that file (a plain name: in the current folder)
  // once the next 3 frames have passed; an empty name only closes the file.
  void StartCapture(const char* fileName);
  void EnableDebugOutput() { _output.EnableDebugger(); }
  void CloseCaptureFile() { _output.Close(); }

  // Once per frame of the main loop: writes the frame line, then folds the
  // frame's values into the history, the peak snapshot and, every
  // averagingFrames frames, the averages; runs the capture of timed events.
  void FrameEnd(float frameRate, float frameTime, int averagingFrames);
  // Copies value and count to lastValue and lastCount and shows a counter
  // that got a value; then, while output is enabled and no frames are left to
  // skip, writes the frame line (frame rate, working set, every shown counter).
  void PrintFrameLine(float frameRate);
  // Logs two lists of the largest counters, three lines each for a timing
  // set (names, values, counts): those of the frame of the history that holds
  // the largest value (force: the newest frame), then the averages over the
  // frames that had values. Only while output is enabled, or with force.
  void Report(bool time, int columns, bool force);
  // This frame's largest counters as such a list, its lines joined by "\n";
  // empty while output is disabled.
  RString ReportText(bool time, int columns);
  // Adds each captured event's duration (saturating) and one count to its
  // counter.
  void ApplyCapturedEvents();

private:
  friend struct PerfCounterSetProbe; // tests
  void ResetStatistics();
  void ResetDisplay();
  void WriteHeader();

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
  PerfOutput _output;
  bool _headerRequested = false;
  bool _separatorRequested = false;
  int _linesSinceHeader = 0;
};

// The two sets, each built with its static records on the first call: start-up
// calls them in its order, events first.
PerfCounterSet& EventsCounterSet();  // 150 counters, no capture buffer
PerfCounterSet& TimingCounterSet();  // 450 counters, 100,000 captured events

// "events.spf" and "timing.spf" in the current folder for the two sets.
void StartCaptureFiles();
void CloseCaptureFiles();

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
