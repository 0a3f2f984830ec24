#include "KVSPatch/patchDescription.hpp"

#include "El/QStream/qstream.hpp"
#include "KVSPatch/version.hpp"

namespace
{
// The member look-up reports a missing key; its error entry would report
// again when read as a value, so a miss reads as the neutral value here.
ParamEntryHandle Required(ParamEntry& description, const char* key)
{
  ParamEntryHandle found = description.GetMember(key);
  return found->IsError() ? ParamEntryHandle() : found;
}

ParamEntryHandle Optional(ParamEntry& description, const char* key)
{
  return description.FindEntry(key, *DefaultVisibleTest);
}

RString Text(const ParamEntryHandle& entry, const char* absent = "")
{
  return entry.IsNull() ? RString(absent) : entry.ToString();
}

bool Bool(const ParamEntryHandle& entry) { return !entry.IsNull() && entry.ToBool(); }

int32_t VersionNumber(const ParamEntryHandle& entry)
{
  return entry.IsNull() ? 0 : ParseVersion(entry.GetValue().CStr());
}

void ReadNames(const ParamEntryHandle& entry, AutoArray<RString>& names)
{
  if (!entry.IsArray())
  {
    names.Add(entry.ToString());
    return;
  }
  for (int i = 0; i < entry.Size(); i++) names.Add(entry[i].ToString());
}
} // namespace

bool LoadPatchDescription(ParamFile& file, const void* data, size_t size)
{
  QIStrStream in(data, data ? size : 0);
  // The tree's name starts the context path of every report about its entries.
  file.SetName(RStringB("VERSION.CFG"));
  return file.LoadBinFromStream(in, nullptr);
}

PatchDescription ReadPatchDescription(ParamEntry& description)
{
  PatchDescription d;
  d.configApp = Text(Required(description, "configApp"));
  d.targetDirectory = Text(Optional(description, "targetDirectory"));
  d.displayName = Text(Required(description, "displayName"));
  d.version = Text(Required(description, "version"));

  ParamEntryHandle appName = Optional(description, "appName");
  d.hasAppName = !appName.IsNull();
  if (d.hasAppName) ReadNames(appName, d.appName);

  d.name = Text(Optional(description, "name"));
  d.requiredForPatch = VersionNumber(Optional(description, "requiredForPatch"));
  d.requiredForAddons = VersionNumber(Optional(description, "requiredForAddons"));
  d.isPatch = Bool(Required(description, "isPatch"));
  d.forceInstallAllFolder = Bool(Optional(description, "forceInstallAllFolder"));
  d.doNotInstallIntoSteam = Bool(Optional(description, "doNotInstallIntoSteam"));
  d.forceDistribution = Text(Optional(description, "forceDistribution"));
  d.uninstallLog = Text(Optional(description, "uninstallLog"), "UnInstall.log");

  d.distributions = Optional(description, "Distributions");
  d.whatDistribution = Optional(description, "WhatDistribution");
  d.fileAssociations = Optional(description, "FileAssociations");
  d.updateRegistry = Optional(description, "UpdateRegistry");
  d.shortcuts = Optional(description, "Shortcuts");
  d.commands = Optional(description, "Commands");
  return d;
}

PatchSteamKeys ReadPatchSteamKeys(ParamEntry& description)
{
  PatchSteamKeys keys;
  keys.steamApp = Text(Required(description, "steamApp"));
  keys.steamRegKey = Text(Required(description, "steamRegKey"));
  keys.steamToVoskPath = Text(Required(description, "steamToVoskPath"));
  return keys;
}
