#pragma once
// The shortcuts that the patch description lists (its class Shortcuts): what
// to read, which apply to the installed distribution and where each link
// lies, decided over plain data. shortcuts.hpp writes them.

#include "El/ParamFile/paramEntry.hpp"
#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

// One member class of Shortcuts.
struct Shortcut
{
  RString name;             // the member class's name
  RString source;           // the link's name without ".lnk"
  RString destination;      // what the link opens
  RString arguments;
  RString workingDirectory; // the link starts in the part before its last separator
  RString startMenuGroup;   // folder below the common Start-menu programs; empty: none
  RString description;      // empty in the description: name
  AutoArray<RString> includeDistributions;
  AutoArray<RString> excludeDistributions;
};

// The member classes of the class handle (the description's Shortcuts), in
// index order; members that are not classes are skipped, and a null or
// non-class handle gives none. The texts are read with the member look-up (a
// missing key is reported and reads as empty); the two distribution lists
// are optional, each item's text (a single text gives one item).
AutoArray<Shortcut> ReadShortcuts(const ParamEntryHandle& shortcuts);

// Not when includeDistributions is not empty and names no distribution, nor
// when excludeDistributions names it (ASCII letters without case).
bool ShortcutApplies(const Shortcut& shortcut, const char* distribution);

// workingDirectory and destination, and source when there is no Start-menu
// group, made absolute with the game folder (MakeAbsolute).
void MakeShortcutPathsAbsolute(Shortcut& shortcut, const char* gameFolder);

// Where the link goes: with a Start-menu group the programs folder and the
// group, each with a backslash ensured, then source; without, source alone.
// Then ".lnk".
RString ShortcutLinkPath(const Shortcut& shortcut, const char* programsFolder);
