#pragma once
// The whole payload's member names, checked before the patch description is
// believed: only "VERSION.CFG" is signed, so a member whose name could make
// a set write, patch or delete a file outside the folder it installs into is
// a corrupted payload, refused as a whole before anything is written. Plain
// names in, verdicts out; any thread.

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

enum class PayloadNameKind
{
  Reserved, // "VERSION.CFG", "VERSION.CFG.SIGN", "XDELTA3.EXE": read by their names only
  Unused,   // fits no set prefix: no set takes it
  Member,   // every path a set makes of it stays below the set's folder
  Hostile   // some set would make a path of it that does not
};

// The kind of one RCDATA name (letter case ignored). Sets are taken by name
// prefix, and the installed version's folder is not known yet, so every name
// with a backslash is read as a member of the set named before its first
// backslash; a name beginning "DFF" is a delta, which must go on with a
// backslash. The part after that prefix must be a safe member path
// (payloadNames.hpp), and so must the file paths the sets cut from it: without
// a delta's ".!" suffix, without a variant suffix, and for a version step
// ("M.mm-M2.mm2\") without the action extension too.
PayloadNameKind ClassifyPayloadName(const char* name);

// Index of the first Hostile name; -1 when there is none.
int FindHostilePayloadName(const AutoArray<RString>& names);
