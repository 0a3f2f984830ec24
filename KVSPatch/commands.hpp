#pragma once
// The programs that the patch description asks to run (its class Commands),
// as it lists them: the description is signed. Worker thread only; each run
// blocks it with no time limit while the user-interface thread keeps the
// progress window alive.

#include "KVSPatch/patchDescription.hpp"
#include "KVSPatch/payload.hpp"

// Runs each command of the description (ReadPatchCommands) in order and
// waits for it to end: handles inherited, the patcher's environment, started
// in its "directory" or else in the context's rootFolder (the game folder),
// which is the current directory meanwhile, so relative names resolve there.
// A command that cannot start writes "CreateProcess failed, error 0x%x"
// through the output hook's log and the next one runs. The process's current
// directory is restored afterwards.
void RunCommands(const PatchDescription& description, const PatchContext& context);
