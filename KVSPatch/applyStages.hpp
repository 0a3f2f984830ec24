#pragma once
// Applying the payload once the checks have let the run go on: the progress
// window, the working folder, the sets in their order, the commands, registry
// values, shortcuts and the uninstall log. Worker thread only.

#include "KVSPatch/consoleWindow.hpp"
#include "KVSPatch/preflightChecks.hpp"

// Shows the window and applies the payload's sets in their order
// (applyStageRules.hpp), then the shortcuts, the registry values and the final
// message; gives the run's exit code: 0 done, 1 failed (reported in the
// window's log, or in a box: a patch without a version step for each version on
// the way or with nothing in it (message 3), a disk too small for all a patch
// writes (message 7, before anything is written)). A run that finds an earlier
// one still working in its working folder changes nothing (its uninstall log
// included) and says so. A run that went on past an error ends failed too,
// without registry values, its last log line naming the files left as they
// were; one that a write the disk had no room for stopped says that the disk is
// full. A command that could not be run is said in the log and fails the run
// where the commands are. What an earlier run stopped short left beside the
// game's files is removed first, and files already where a step brings them are
// passed over, so that the same patch can be run again. The game's executables
// (appName) take the new version last of all, after the uninstall log, each
// checked before it goes in, the first (which tells the version) only when
// every other did, and only then are the registry values written: a run stopped
// or failed before reads the old version, with no value that claims the new
// one, and repeats the patch. The uninstall entries of what was done are
// appended to the game's uninstall log on every other path. window is not
// owned; without one nothing is applied and the run fails. The current folder
// moves during the run (folder chains).
int ApplyPatchStages(PatchRun& run, ConsoleWindowProgress* window);
