#pragma once
// The patch description: the binarized configuration file "VERSION.CFG" that
// drives a patch or add-on, parsed from memory, and the record of its keys.
// Read only after its signature was checked (signature.hpp).

#include "El/ParamFile/paramFile.hpp"
#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

#include <cstddef>
#include <cstdint>

// Every key of a description. Required keys are read with the member look-up:
// a missing one is reported ("No entry '%s'.") through the output hook and
// reads as empty, false or 0. Optional keys are read only when the find
// operation (default visibility test) finds them: absent, they take the
// default below without a report. Texts are the entries' texts ("$STR" values
// localised); version keys are converted with ParseVersion.
struct PatchDescription
{
  // Required.
  RString configApp;   // registry key below HKEY_LOCAL_MACHINE whose value "MAIN" is the game folder
  RString displayName; // the #APPNAME value; empty: it stays the default
  RString version;     // the version the patch brings, such as 1.03
  bool isPatch = false; // false: an add-on

  // Optional.
  RString targetDirectory; // sub-folder of the game folder, usually empty
  bool hasAppName = false; // appName exists
  AutoArray<RString> appName; // a text gives one name, an array the texts of its items
  RString name;               // the add-on's name
  int32_t requiredForPatch = 0; // version numbers
  int32_t requiredForAddons = 0;
  bool forceInstallAllFolder = false;
  bool doNotInstallIntoSteam = false;
  RString forceDistribution;
  RString uninstallLog = "UnInstall.log";

  // Optional classes, read by the operations that use them: empty handles
  // (null entry) when absent. Each handle keeps its class loaded.
  ParamEntryHandle distributions;
  ParamEntryHandle whatDistribution;
  ParamEntryHandle fileAssociations;
  ParamEntryHandle updateRegistry;
  ParamEntryHandle shortcuts;
  ParamEntryHandle commands;
};

// Required keys that are read only when the registry names no game folder, so
// that their reports appear only then.
struct PatchSteamKeys
{
  RString steamApp;        // registry key below HKEY_LOCAL_MACHINE of the Steam installation
  RString steamRegKey;     // value name under steamApp holding the Steam folder
  RString steamToVoskPath; // path from the Steam folder to the game folder
};

// Empties file, names it "VERSION.CFG" (reports name entries by that) and
// loads the binarized description from the caller's bytes (read during the
// call only). True when the whole file loaded; the patcher does not look: what
// was read stays, and the keys it lacks read as missing.
bool LoadPatchDescription(ParamFile& file, const void* data, size_t size);

// Reads every key of the description's root (a ParamFile). The handles of the
// record lock classes of that tree: the tree must outlive the record. One
// thread at a time, like every configuration tree.
PatchDescription ReadPatchDescription(ParamEntry& description);

PatchSteamKeys ReadPatchSteamKeys(ParamEntry& description);
