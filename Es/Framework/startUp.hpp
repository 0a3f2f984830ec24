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
// Test copies only: the test copy's own first step, before the program's
// (its output hook, objects that must outlive every exit action).
void StartUpTraceBegin();

namespace StartUpDetail
{
// Each step is logged when it is built, and again right before its exit
// action runs: the trace's own action goes on the exit list just after it.
inline constinit const char* tracedExits[64] = {};
inline constinit int tracedExitCount = 0;

inline void TraceExit()
{
  LogMessage("exit: %s", tracedExits[--tracedExitCount]);
}

inline void Trace(const StartUpStep& step)
{
  LogMessage("start-up: %s", step.name);
  if (!step.exitAction || tracedExitCount == lenof(tracedExits)) return;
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
    step.run();
#ifdef KV_STARTUP_TRACE
    StartUpDetail::Trace(step);
#endif
  }
}
