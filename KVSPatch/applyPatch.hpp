#pragma once
// Applying the payload once the checks have let the run go on: the progress
// window, the working folder, the sets in their order, the commands, registry
// values, shortcuts and the uninstall log. Worker thread only.

#include "KVSPatch/consoleWindow.hpp"
#include "KVSPatch/patchRun.hpp"

// Applies what run's payload holds and gives the run's exit code: 0 done, 1
// failed (reported in the window's log or in a box). window is not owned and
// may be null. Until the sets are built, nothing is applied: the run says so
// in an error box and fails.
int ApplyPatchPayload(PatchRun& run, ConsoleWindowProgress* window);
