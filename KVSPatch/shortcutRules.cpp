/*
 * Turns the description's shortcut classes into plain records, picks those that apply to a
 * distribution and works out where each link lies. Paths must be made absolute before
 * ShortcutLinkPath is asked, because it uses source as it stands when there is no Start-menu
 * group.
 */
#include "KVSPatch/shortcutRules.hpp"

#include "KVSPatch/folderChainRules.hpp"
#include "KVSPatch/gamePaths.hpp"

#include "El/ParamFile/paramArray.hpp"
#include "Es/Strings/strFunctions.hpp"

namespace
{
bool Names(const AutoArray<RString>& list, const char* distribution)
{
  for (int i = 0; i < list.Size(); i++)
    if (EqualNoCase(list[i], distribution)) return true;
  return false;
}

// The error entry of a missing key would report a second time when read.
RString Text(ParamEntry& owner, const char* key)
{
  ParamEntryHandle entry = owner.GetMember(key);
  return entry->IsError() ? RString() : entry.ToString();
}

AutoArray<RString> List(ParamEntry& owner, const char* key)
{
  AutoArray<RString> items;
  ParamEntryHandle entry = owner.FindEntry(key, *DefaultVisibleTest);
  // A missing list comes back empty, which ShortcutApplies takes as no restriction.
  if (entry.IsNull()) return items;
  if (!entry.IsArray())
  {
    items.Add(entry.ToString());
    return items;
  }
  for (int i = 0; i < entry.Size(); i++) items.Add(entry[i].ToString());
  return items;
}
} // namespace

AutoArray<Shortcut> ReadShortcuts(const ParamEntryHandle& shortcuts)
{
  AutoArray<Shortcut> records;
  if (shortcuts.IsNull() || !shortcuts.IsClass()) return records;
  for (int i = 0; i < shortcuts->GetEntryCount(); i++)
  {
    ParamEntryHandle member = shortcuts->GetEntry(i);
    if (member.IsNull() || !member.IsClass()) continue;
    Shortcut shortcut;
    shortcut.name = member->GetName().CStr();
    shortcut.source = Text(*member, "source");
    shortcut.destination = Text(*member, "destination");
    shortcut.arguments = Text(*member, "arguments");
    shortcut.workingDirectory = Text(*member, "workingDirectory");
    shortcut.startMenuGroup = Text(*member, "startMenuGroup");
    shortcut.description = Text(*member, "description");
    // Must follow the reading of both name and description.
    if (shortcut.description.IsEmpty()) shortcut.description = shortcut.name;
    shortcut.includeDistributions = List(*member, "includeDistributions");
    shortcut.excludeDistributions = List(*member, "excludeDistributions");
    records.Add(shortcut);
  }
  return records;
}

bool ShortcutApplies(const Shortcut& shortcut, const char* distribution)
{
  if (shortcut.includeDistributions.Size() > 0 && !Names(shortcut.includeDistributions, distribution))
    return false;
  // Exclusion wins: a distribution named in both lists gets no shortcut.
  return !Names(shortcut.excludeDistributions, distribution);
}

void MakeShortcutPathsAbsolute(Shortcut& shortcut, const char* gameFolder)
{
  shortcut.workingDirectory = MakeAbsolute(shortcut.workingDirectory, gameFolder);
  shortcut.destination = MakeAbsolute(shortcut.destination, gameFolder);
  // With a group, source stays a bare name, since ShortcutLinkPath puts it behind the group's
  // folder; a full path there would give a broken one.
  if (shortcut.startMenuGroup.IsEmpty()) shortcut.source = MakeAbsolute(shortcut.source, gameFolder);
}

RString ShortcutLinkPath(const Shortcut& shortcut, const char* programsFolder)
{
  RString path;
  if (!shortcut.startMenuGroup.IsEmpty())
    path = AddTrailingBackslash(AddTrailingBackslash(programsFolder) + shortcut.startMenuGroup);
  // Programs folder "C:\P", group "G" and source "Play" give "C:\P\G\Play.lnk". Without a group
  // path is empty and source carries the whole path.
  return path + shortcut.source + ".lnk";
}
