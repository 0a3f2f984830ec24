/*
 * Turns the facts of a run into plain decisions and texts, without touching a file or a window.
 * The kind of run picks the list of payload sets, which the caller works through in the order
 * given here; the version steps are named separately, one prefix for each step. Versions are
 * numbers made of the major version times 100 plus the minor.
 */
#include "KVSPatch/applyStageRules.hpp"

#include "Es/Strings/strFunctions.hpp"

namespace
{
PlannedSet Set(PayloadSetKind kind, const RString& prefix, int32_t phase, int32_t variantMode, bool logged = true)
{
  PlannedSet set;
  set._kind = kind;
  set._prefix = prefix;
  set._phase = phase;
  set._variantMode = variantMode;
  set._logged = logged;
  return set;
}
} // namespace

PatchRunKind KindOfPatchRun(bool isPatch, bool sameVersion)
{
  if (!isPatch) return PatchRunKind::Addon;
  return sameVersion ? PatchRunKind::SameVersion : PatchRunKind::Patch;
}

// 101 to 103 can be reached; 199 to 201 cannot, as the majors differ, and neither can a version
// from itself.
bool VersionStepsReach(int32_t installed, int32_t patch)
{
  return installed / 100 == patch / 100 && installed % 100 < patch % 100;
}

AutoArray<RString> VersionStepPrefixes(int32_t installed, int32_t patch)
{
  AutoArray<RString> prefixes;
  // The majors must match first: from 150 to 260 the loop alone would name steps 1.50 to 1.59.
  if (!VersionStepsReach(installed, patch)) return prefixes;
  for (int32_t minor = installed % 100; minor < patch % 100; ++minor)
    prefixes.Add(Format("%d.%02d-", int(installed / 100), int(minor)));
  return prefixes;
}

AutoArray<PlannedSet> PlanPayloadSets(const PatchSetFacts& facts)
{
  const RString installed = RString(facts._installedVersionText) + "\\";
  AutoArray<PlannedSet> sets;
  sets.Add(Set(PayloadSetKind::DeltaChains, "DFF", PhaseDeltas, 1));
  switch (facts._kind)
  {
  case PatchRunKind::Patch:
    sets.Add(Set(PayloadSetKind::VersionSteps, RString(), PhaseDeltas, 1));
    sets.Add(Set(PayloadSetKind::WholeFiles, installed, PhaseInstalledFiles, 0));
    sets.Add(Set(PayloadSetKind::WholeFiles, "All\\", PhaseAllFiles, 0));
    // Files for the commands only: the uninstaller has nothing to remove.
    sets.Add(Set(PayloadSetKind::WorkingFiles, "Tmp\\", PhaseWorkingFolder, 0, false));
    sets.Add(Set(PayloadSetKind::WholeFiles, "Add\\", PhaseAddonFiles, 0));
    break;
  case PatchRunKind::SameVersion:
    if (facts._forceInstallAllFolder)
    {
      // Phase 0 makes the caller go on past a failure, since the check added below judges the
      // result.
      sets.Add(Set(PayloadSetKind::WholeFiles, installed, 0, 0));
      sets.Add(Set(PayloadSetKind::WholeFiles, "All\\", 0, 0));
    }
    sets.Add(Set(PayloadSetKind::Verify, RString(), PhaseSameVersionCheck, 0));
    break;
  case PatchRunKind::Addon:
    sets.Add(Set(PayloadSetKind::WholeFiles, installed, PhaseInstalledFiles, 0));
    sets.Add(Set(PayloadSetKind::WholeFiles, "Add\\", PhaseAddonFiles, 0));
    break;
  }
  return sets;
}

bool RunsCommands(PatchRunKind kind, bool forceInstallAllFolder)
{
  return kind == PatchRunKind::Patch || (kind == PatchRunKind::SameVersion && forceInstallAllFolder);
}

int32_t TitleMessageId(const char* addonName, const char* installedText, const char* patchText)
{
  // An add-on's name wins even when the two versions are equal.
  if (addonName && *addonName) return 17;
  return EqualNoCase(installedText ? installedText : "", patchText ? patchText : "") ? 31 : 16;
}

RString WorkingFolderOf(const char* temporaryFolder)
{
  return RString(temporaryFolder) + "KVPatch";
}

RString Xdelta3PathOf(const char* temporaryFolder)
{
  return WorkingFolderOf(temporaryFolder) + "\\xdelta3.exe";
}

RString DriveText(const char* gameFolder)
{
  // A null or empty folder gives "?:".
  char drive = gameFolder && *gameFolder ? gameFolder[0] : '?';
  return Format("%c:", drive);
}

RString NotUpdatedFilesText(const AutoArray<RString>& files, int limit)
{
  AutoArray<RString> distinct;
  for (int i = 0; i < files.Size(); ++i)
    if (distinct.FindNoCase(files[i]) < 0) distinct.Add(files[i]);
  RString text;
  for (int i = 0; i < distinct.Size(); ++i)
  {
    RString next = i == 0 ? distinct[i] : text + ", " + distinct[i];
    // The text so far is kept when the next name does not fit, and the dots are not counted: with
    // limit 6, "a.pbo" and "bc" give "a.pbo, ...", 10 characters long.
    if (next.GetLength() > limit)
    {
      text = text + (i == 0 ? "..." : ", ...");
      break;
    }
    text = next;
  }
  return text;
}
