#pragma once
// The programs that the patch description asks to run (its class Commands),
// read over plain data. commands.hpp runs them.

#include "El/ParamFile/paramEntry.hpp"
#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

// One member class of Commands.
struct PatchCommand
{
  RString commandLine;
  RString directory; // the program's starting folder; empty: the current one
};

// The member classes of the class handle (the description's Commands) whose
// "commandLine" is not empty, in index order; members that are not classes
// are skipped, and a null or non-class handle gives none. "commandLine" is
// read with the member look-up (a missing one is reported and reads as
// empty), "directory" only when the find operation finds it.
AutoArray<PatchCommand> ReadPatchCommands(const ParamEntryHandle& commands);
