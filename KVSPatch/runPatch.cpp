/*
 * Runs the checks, then applies the payload with the state they filled; any code but PatchRunGoOn
 * ends the run there.
 */
#include "KVSPatch/runPatch.hpp"

#include "KVSPatch/applyPatch.hpp"
#include "KVSPatch/patchRun.hpp"

int RunPatch(HINSTANCE instance, HINSTANCE /*previousInstance*/, const char* commandLine, int /*showCommand*/,
             RefPtr<ConsoleWindowProgress> window)
{
  PatchRun run;
  int code = RunPatchChecks(run, instance, commandLine, window.GetRef());
  if (code != PatchRunGoOn) return code;
  return ApplyPatchPayload(run, window.GetRef());
}
