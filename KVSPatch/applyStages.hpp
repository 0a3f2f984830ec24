#pragma once
// Applying the payload once the checks have let the run go on: the progress
// window, the working folder, the sets in their order, the commands, registry
// values, shortcuts and the uninstall log. Worker thread only.

#include "KVSPatch/consoleWindow.hpp"
#include "KVSPatch/preflightChecks.hpp"

// Shows the window and applies the payload's sets in their order
// (applyStageRules.hpp), then the registry values, shortcuts and the final
// message; gives the run's exit code: 0 done, 1 failed (reported in the
// window's log, or in a box: a patch without a version step for each version
// on the way or with nothing in it (message 3), a disk too full for a step
// (message 7)). The uninstall entries of what was done are appended to the
// game's uninstall log on every path. window is not owned; without one
// nothing is applied and the run fails. The current folder moves during the
// run (folder chains).
int ApplyPatchStages(PatchRun& run, ConsoleWindowProgress* window);
