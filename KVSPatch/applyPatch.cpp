#include "KVSPatch/applyPatch.hpp"

#include "KVSPatch/patchChecks.hpp"
#include "KVSPatch/patchMessages.hpp"

int ApplyPatchPayload(PatchRun& run, ConsoleWindowProgress* /*window*/)
{
  // A run that applies nothing must never report success.
  ShowErrorMessage(run._instance, "The patch was not applied.", MB_ICONERROR);
  return PatchExitFailed;
}
