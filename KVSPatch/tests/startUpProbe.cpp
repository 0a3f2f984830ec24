// Test copy of the patcher with a traced start-up: the real entry, window and
// resources, with a first step of its own that installs an output hook which
// appends every message as a line to the file KV_STARTUP_RECORD names. What
// the run leaves behind at exit comes from KV_STARTUP_RUN (words, any order):
//   late    a text interned and never released
//   leak    a request that still holds an event from the pool
//   holder  a holder registered for release on demand and never taken off;
//           it was built before the first step, so it ends after every exit
//           action and records whether it was still linked
// The run returns 6, which ends the program without waiting for the window.

#include "El/QStream/fileBuffer.hpp"
#include "Es/Framework/startUp.hpp"
#include "Es/Strings/rStringB.hpp"
#include "Es/tests/support/startUpProbe.hpp"
#include "Es/Threads/multiSync.hpp"
#include "KVSPatch/patchWorker.hpp"

#include <windows.h>

using namespace StartUpProbe;

void StartUpTraceBegin()
{
  Begin();
}

const char* StartUpTraceSeen(const char* name)
{
  // A resource-only library that lies beside the test copy.
  if (strcmp(name, "library search in System32") == 0) return SeenOfLibrarySearch(L"KVSPatchTestPayload.dll");
  if (strcmp(name, "main thread of AppFrameFunctions") == 0)
    return DefaultAppFrameFunctions().GetMainThreadId() == GetCurrentThreadId() ? "this thread" : "not this thread";
  return SeenOfCommonStep(name);
}

int RunPatch(HINSTANCE, HINSTANCE, const char*, int, RefPtr<ConsoleWindowProgress>)
{
  if (RunHas("late")) new RStringB("probe text");
  if (RunHas("leak"))
  {
    auto* request = new FutureValue<uint32_t>(0, &GetEventPool());
    request->AddRef();
  }
  if (RunHas("holder")) LeaveHolderRegistered();
  return 6;
}
