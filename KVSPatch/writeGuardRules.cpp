/*
 * Works out from plain texts which paths a payload run could touch, and how one absolute path lies
 * relative to another. Member names are matched against set prefixes without regard to case, and
 * the matching planner or reader turns each into paths; checksum lists add the paths they name.
 * The result is a union in no useful order and may repeat a path, so callers must not take it as a
 * plan of work.
 */
#include "KVSPatch/writeGuardRules.hpp"

#include "KVSPatch/applyStageRules.hpp"
#include "KVSPatch/crcList.hpp"
#include "KVSPatch/payloadApplyRules.hpp"

#include "Es/Strings/strFunctions.hpp"
#include "Setup/Common/pathRules.hpp"

namespace
{
void AddPath(AutoArray<RString>& paths, const RString& path)
{
  if (!path.IsEmpty()) paths.Add(path);
}

// Adds nothing for a member whose name cannot be read under this prefix and mode.
void AddDeltaMember(AutoArray<RString>& paths, const char* member, const char* prefix, DeltaSetMode mode,
                    const PayloadTargetFacts& facts)
{
  DeltaMemberNames names = ReadDeltaMember(member, prefix, mode);
  if (!names._usable) return;
  // The plan depends on whether a file is already there, which is not known here, so both answers
  // are planned and their paths added.
  for (bool probeExists : {false, true})
  {
    DeltaMemberPaths plan = PlanDeltaMemberPaths(names, facts._gameFolder, facts._targetDirectory, mode, probeExists);
    if (!plan._usable) continue;
    AddPath(paths, plan._patchFile);
    AddPath(paths, plan._source);
    AddPath(paths, plan._temporary);
    AddPath(paths, plan._destination);
    AddPath(paths, plan._finalPath);
  }
}

// Where the whole-file sets and the checks of a run take their paths from.
RString InstallRoot(const PayloadTargetFacts& facts)
{
  // Ends with a backslash either way, so member names can be appended directly: "C:\Game\" with
  // "Mod" gives "C:\Game\Mod\".
  if (facts._targetDirectory.IsEmpty()) return facts._gameFolder;
  return facts._gameFolder + facts._targetDirectory + "\\";
}

template <class Unit>
Unit AsciiUpper(Unit c)
{
  return c >= Unit('a') && c <= Unit('z') ? Unit(c - Unit('a') + Unit('A')) : c;
}
} // namespace

AutoArray<RString> PayloadTargetPaths(const AutoArray<RString>& names, const AutoArray<RString>& checksumLists,
                                      const PayloadTargetFacts& facts)
{
  AutoArray<RString> paths;
  AutoArray<RString> steps = VersionStepPrefixes(facts._installedVersion, facts._patchVersion);
  const RString wholeSets[] = {facts._installedVersionText + "\\", "All\\", "Add\\"};
  RString installRoot = InstallRoot(facts);
  for (int i = 0; i < names.Size(); ++i)
  {
    const char* name = names[i];
    if (StartsNoCase(name, "DFF")) AddDeltaMember(paths, name, "DFF", DeltaSetMode::Chain, facts);
    for (int k = 0; k < steps.Size(); ++k)
      if (StartsNoCase(name, steps[k])) AddDeltaMember(paths, name, steps[k], DeltaSetMode::Step, facts);
    for (const RString& prefix : wholeSets)
    {
      if (!StartsNoCase(name, prefix)) continue;
      WholeFileMember file = ReadWholeFileMember(name, prefix, installRoot);
      if (file._usable) paths.Add(file._destination);
    }
  }
  for (int i = 0; i < checksumLists.Size(); ++i)
  {
    AutoArray<CrcListEntry> entries;
    RString refused;
    // A list that refuses a line is refused by its check too, before any file is read.
    const RString& list = checksumLists[i];
    if (!ReadCrcList(list, size_t(list.GetLength()), installRoot, nullptr, nullptr, entries, refused)) continue;
    for (int k = 0; k < entries.Size(); ++k) paths.Add(entries[k]._path);
  }
  return paths;
}

int LeadingFolderParts(const WChar16* folder, const WChar16* path)
{
  AutoArray<int> folderEnds = AbsolutePathPartEnds(folder);
  AutoArray<int> pathEnds = AbsolutePathPartEnds(path);
  int parts = folderEnds.Size();
  // Also keeps the index into pathEnds below in range.
  if (parts == 0 || pathEnds.Size() < parts) return -1;
  // The drive and every part up to folder's last end: the same text, but
  // for the letter case and which separator.
  int end = folderEnds[parts - 1];
  // Stops a sibling that merely begins alike: "C:\Game" ends at 7, but the same part of
  // "C:\Games\a" at 8.
  if (pathEnds[parts - 1] != end) return -1;
  for (int i = 0; i < end; ++i)
  {
    bool separators = (folder[i] == u'\\' || folder[i] == u'/') && (path[i] == u'\\' || path[i] == u'/');
    if (!separators && AsciiUpper(folder[i]) != AsciiUpper(path[i])) return -1;
  }
  return parts;
}
