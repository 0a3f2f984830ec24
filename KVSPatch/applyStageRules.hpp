#pragma once
// The decisions of applying a patch, over plain data: which payload sets run
// in which order for a patch, a same-version run and an add-on, the version
// steps between two versions, the phase numbers of the error reports and
// which message a run shows. applyStages.cpp carries them out. Any thread.

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

#include <cstdint>

// Phase numbers of the error reports (message 9).
enum PatchPhase : int32_t
{
  PhaseDeltas = 1,           // the delta chains, or a version step
  PhaseInstalledFiles = 2,   // the installed version's whole files
  PhaseAllFiles = 3,         // "All\"
  PhaseAddonFiles = 4,       // "Add\"
  PhaseWorkingFolder = 5,    // the temporary folder, xdelta3, or "Tmp\"
  PhaseSameVersionCheck = 10 // the check of a same-version run
};

enum class PatchRunKind
{
  Patch,       // a newer version: version steps and every whole-file set
  SameVersion, // a patch of the installed version: repair and check
  Addon        // not a patch: the installed version's and the add-on's files
};

// A same-version run is a patch whose version text is the installed one.
PatchRunKind KindOfPatchRun(bool isPatch, bool sameVersion);

// The prefixes ("%d.%02d-") of the version steps from installed to patch,
// one minor version at a time within the installed major version, in order:
// 1.01 to 1.03 gives "1.01-", "1.02-". Empty when patch is not above
// installed in the same major version.
AutoArray<RString> VersionStepPrefixes(int32_t installed, int32_t patch);

// Whether steps can bring installed up to patch at all: the same major
// version, patch's minor above installed's.
bool VersionStepsReach(int32_t installed, int32_t patch);

enum class PayloadSetKind
{
  DeltaChains,  // "DFF": deltas named by the checksum of the file they apply to
  VersionSteps, // one set per step prefix
  WholeFiles,   // whole files into the game folder
  WorkingFiles, // "Tmp\": whole files into the working folder, then the commands
  Verify        // the same-version check of the whole installation
};

struct PlannedSet
{
  PayloadSetKind _kind = PayloadSetKind::DeltaChains;
  RString _prefix;      // the set's name prefix; empty for VersionSteps and Verify
  int32_t _phase = 0;   // reported when the set fails; 0: its failure is not examined
  int32_t _variantMode = 0; // SelectDistributionVariants mode: 1 for deltas and steps
  bool _logged = true;  // what it adds becomes uninstall entries
};

struct PatchSetFacts
{
  PatchRunKind _kind = PatchRunKind::Patch;
  const char* _installedVersionText = ""; // the installed version's set is named by it
  bool _forceInstallAllFolder = false;
};

// The sets in the order they run. A patch: the delta chains, the version
// steps, the installed version's files, "All\", "Tmp\" (with the commands)
// and "Add\". A same-version run: the delta chains, with
// forceInstallAllFolder the installed version's files and "All\" (failures
// not examined), then the check. An add-on: the delta chains, the installed
// version's files and "Add\".
AutoArray<PlannedSet> PlanPayloadSets(const PatchSetFacts& facts);

// Whether a run of that kind runs the description's commands: a patch (with
// "Tmp\"), and a same-version run with forceInstallAllFolder.
bool RunsCommands(PatchRunKind kind, bool forceInstallAllFolder);

// The progress window's title (and first log line): message 17 with the
// add-on's name, 31 with the installed version for the same version text
// (ASCII letters without case), else 16 with both versions.
int32_t TitleMessageId(const char* addonName, const char* installedText, const char* patchText);

// The working folder below the temporary folder (which ends with a
// backslash), without a trailing backslash; its xdelta3.
RString WorkingFolderOf(const char* temporaryFolder);
RString Xdelta3PathOf(const char* temporaryFolder);

// "X:" of the game folder's first character, for message 7.
RString DriveText(const char* gameFolder);

// The files an error left as they were, for the last log line: each once
// (letter case ignored) in the order met, separated by ", ", cut with "..."
// once the text would pass limit characters.
RString NotUpdatedFilesText(const AutoArray<RString>& files, int limit);
