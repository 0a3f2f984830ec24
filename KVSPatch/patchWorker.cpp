#include "KVSPatch/patchWorker.hpp"

#include "KVSPatch/applyStages.hpp"
#include "KVSPatch/preflightChecks.hpp"

int RunPatch(HINSTANCE instance, HINSTANCE /*previousInstance*/, const char* commandLine, int /*showCommand*/,
             RefPtr<ConsoleWindowProgress> window)
{
  PatchRun run;
  int code = RunPreflightChecks(run, instance, commandLine, window.GetRef());
  if (code != PreflightPassed) return code;
  return ApplyPatchStages(run, window.GetRef());
}
