#include "KVSPatch/patchWorker.hpp"

#include "KVSPatch/applyStages.hpp"
#include "KVSPatch/patchActions.hpp"
#include "KVSPatch/preflightChecks.hpp"

int RunPatch(HINSTANCE instance, HINSTANCE /*previousInstance*/, const char* commandLine, int /*showCommand*/,
             RefPtr<ConsoleWindowProgress> window)
{
  PatchRun run;
  int code = RunPreflightChecks(run, instance, commandLine, window.GetRef());
  if (code != PreflightPassed) return code;
  // Known now: the patch actions' failures go to the game folder's patch log.
  SetPatchLogFolder(run._gameFolder);
  return ApplyPatchStages(run, window.GetRef());
}
