// Test copy of the uninstaller with a traced start-up: the real entry, with a
// first step of its own that installs an output hook which appends every
// message as a line to the file KV_STARTUP_RECORD names. What the run leaves
// behind at exit comes from KV_STARTUP_RUN (words, any order), done after the
// start-up and before the entry:
//   late    a text interned and never released
//   leak    a request that still holds an event (from a pool of its own: the
//           uninstaller has none)
//   holder  a holder registered for release on demand and never taken off;
//           it was built before the first step, so it ends after every exit
//           action and records whether it was still linked
//   hook    records which preprocessor the configuration library reads with
// Started with "#@#" and a log that does not exist, the entry ends after its
// box, which the test answers.

#include "El/ParamFile/preprocessor.hpp"
#include "El/PreprocC/preprocC.hpp"
#include "El/QStream/fileBuffer.hpp"
#include "Es/Framework/startUp.hpp"
#include "Es/Strings/rStringB.hpp"
#include "Es/tests/support/startUpProbe.hpp"
#include "Es/Threads/multiSync.hpp"

#include <windows.h>

namespace
{
using namespace StartUpProbe;

// Made by this file's initialiser: after the start-up, before the entry.
bool LeaveBehind()
{
  if (RunHas("late")) new RStringB("probe text");
  if (RunHas("leak"))
  {
    auto* request = new FutureValue<uint32_t>(0, new EventPool);
    request->AddRef();
  }
  if (RunHas("holder")) LeaveHolderRegistered();
  if (RunHas("hook"))
    LogMessage("configuration preprocessor: %s",
               CurrentPreprocessorFunctions == &ConfigPreprocessorFunctions() ? "C-style" : "other");
  return true;
}

const bool leftBehind = LeaveBehind();
} // namespace

void StartUpTraceBegin()
{
  Begin();
}

const char* StartUpTraceSeen(const char* name)
{
  if (strcmp(name, "library search in System32") == 0) return SeenOfLibrarySearch(L"GameExplorerProvider.dll");
  return SeenOfCommonStep(name);
}
