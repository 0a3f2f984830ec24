#pragma once
// A program's start-up of its global objects: a table of steps that one static
// object of the program's start-up source runs before every other initialiser
// (init_priority 101). A step builds its object through the accessor, so the
// runtime puts the object's destructor on the exit list right then, or puts
// an exit action there itself; the exit list then runs in the reverse order.
// One start-up source per program, and only one file of it includes this.

#include "Es/Framework/appFrame.hpp"

#include <cstdlib>

struct StartUpStep
{
  const char* name;
  void (*run)();
  bool exitAction; // run puts something on the exit list
};

#ifdef KV_STARTUP_TRACE
// Test copies only, each defined by the test copy:
// its own first step, before the program's (its output hook, objects that
// must outlive every exit action);
void StartUpTraceBegin();
// the number of actions put on the exit list so far (it counts every call
// of atexit);
int StartUpTraceExitActions();
// what it sees of the object the step named name has just built, as a short
// text, or null when it has no check of that step.
const char* StartUpTraceSeen(const char* name);

namespace StartUpDetail
{
// Each step is logged when it is built, with what the test copy sees of it,
// and again right before its exit action runs, when it put one on the exit
// list: the trace's own action goes on the list just after the step's.
inline constinit const char* tracedExits[64] = {};
inline constinit int tracedExitCount = 0;

inline void TraceExit()
{
  LogMessage("exit: %s", tracedExits[--tracedExitCount]);
}

inline void Trace(const StartUpStep& step, int exitActionsBefore)
{
  bool joined = StartUpTraceExitActions() > exitActionsBefore;
  const char* seen = StartUpTraceSeen(step.name);
  if (seen)
    LogMessage("start-up: %s (%s)", step.name, seen);
  else
    LogMessage("start-up: %s", step.name);
  if (!joined || tracedExitCount == lenof(tracedExits)) return;
  tracedExits[tracedExitCount++] = step.name;
  atexit(TraceExit);
}
} // namespace StartUpDetail
#endif

// On the process's first thread, before any other thread exists.
template <int N>
void RunStartUp(const StartUpStep (&steps)[N])
{
#ifdef KV_STARTUP_TRACE
  StartUpTraceBegin();
#endif
  for (const StartUpStep& step : steps)
  {
#ifdef KV_STARTUP_TRACE
    int exitActions = StartUpTraceExitActions();
#endif
    step.run();
#ifdef KV_STARTUP_TRACE
    StartUpDetail::Trace(step, exitActions);
#endif
  }
}
