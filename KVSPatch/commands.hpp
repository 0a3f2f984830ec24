#pragma once
// The programs that the patch description asks to run (its class Commands),
// as it lists them: the description is signed. Where each program comes from
// is ResolveCommandStart's (commandRules.hpp): the system folder's, or the
// working folder's. Worker thread only; each run blocks it with no time
// limit while the user-interface thread keeps the progress window alive.

#include "KVSPatch/patchDescription.hpp"
#include "KVSPatch/payload.hpp"

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

// Runs each command of the description (ReadPatchCommands) in order and
// waits for it to end: started by its program's absolute path, handles
// inherited, the patcher's environment, in its "directory" or else in the
// context's rootFolder (the game folder), which is the current directory
// meanwhile, so relative names resolve there. workingFolder is the run's
// (where the "Tmp\" set lies), empty when there is none. A command whose
// line names no program that may run is not started; one that cannot start
// writes "CreateProcess failed, error 0x%x" through the output hook's log;
// either way the next one runs. The exit code of a command that started is
// not examined. The process's current directory is restored afterwards.
// Without temporaryPlain (TEMP and TMP name no plain word for it) no line
// through the command processor is started. Gives the command lines that
// were not run, in order.
AutoArray<RString> RunCommands(const PatchDescription& description, const PatchContext& context,
                               const char* workingFolder, bool temporaryPlain = true);

// The first command line of the description that RunCommands would not
// start (MayStartCommand) with that working folder and temporaryPlain; empty
// when it would start each.
RString FirstCommandNotStarted(const PatchDescription& description, const char* workingFolder, bool temporaryPlain);
