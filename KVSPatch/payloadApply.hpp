#pragma once
// Applying one payload set below the context's rootFolder: the delta chains,
// the members of a delta or version-step set through the patch actions, and
// whole files. Every changed file is put in place of the old one by a rename
// of a complete temporary, so a run stopped at any point leaves each file
// old or new. Problems are asked as Abort / Retry / Ignore; the checks go to
// the progress window. Worker thread only; the context's window must be
// given and its module outlives the call. The paths decided are
// payloadApplyRules.hpp's.

#include "KVSPatch/payload.hpp"
#include "KVSPatch/payloadApplyRules.hpp"

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

// The delta-chain phase over the context's names, the files of the "DFF" set
// (ChainMemberFiles): for each, the delta for its checksum (the variant of
// each of distributions, the chosen one first, then the plain delta) is
// applied in chain mode, again and again until none fits. A chain that fails
// or goes round ends that file's chain and the next file goes on; the first
// such failure reaches the context's failed and errorFile once every file was
// tried. A failure the user chose to ignore ends its chain only. Chains patch
// the files where they are: the target directory does not apply to them.
void ApplyDeltaChains(PatchContext& context, const AutoArray<RString>& distributions);

// Applies each member of the context's names (prefix "DFF" in chain mode, a
// step prefix in step mode) with an ApplyPatch: its bytes are extracted to
// its patch file, the action writes a temporary that then replaces the file
// (a new one gets a lower-case name, an existing one keeps its spelling), and
// in step mode the result is checked against the step's target version.
// Folders on the way of a ".new" member, and of every member in a target
// directory, become "D:" entries. A failed action is asked about (Retry
// applies the same patch file again). True when the whole set was processed;
// false when it stopped, with failed and errorFile set.
bool ApplyDeltaSet(PatchContext& context, DeltaSetMode mode);

// Extracts each member of the context's names (rootFolder, or with a target
// directory rootFolder + targetDirectory) and checks it against the patch
// version's list; a failed extraction is asked about. A file that did not
// exist gets "D:" entries for its folders and an "F:" entry when logged.
// Stops with failed and errorFile set on the context given.
void InstallFileSet(PatchContext& context, bool logged = true);
