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
// tried. A failure the user chose to ignore ends its chain only, and so does
// a file that is there but cannot be read (logged); both join the files not
// updated. Chains patch the files where they are: the target directory does
// not apply to them.
void ApplyDeltaChains(PatchContext& context, const AutoArray<RString>& distributions);

// Applies each member of the context's names (prefix "DFF" in chain mode, a
// step prefix in step mode) with an ApplyPatch: its bytes are extracted to
// its patch file, the action writes a temporary that then replaces the file
// (a new one gets a lower-case name, an existing one keeps its spelling); in
// step mode the temporary is checked against the step's target version
// first, and one its list disowns never replaces the file (ignored, the file
// joins the files not updated).
// A step member whose file is already where it would bring it (by the lists
// of LoadDoneChecksums, or a ".new" whose file holds its bytes, or a ".del"
// whose file is gone, or by the context's rerun record) is passed over,
// recording the entries applying it would; one applied goes into the rerun
// record before its file changes. A held file's result goes to its pending
// file, which later steps read. Folders on the way of a ".new" member, and
// of every member in a target directory, become "D:" entries. A failed
// action is asked about (Retry applies the same patch file again; Ignore
// leaves the file, which joins the files not updated). True when the whole
// set was processed; false when it stopped, with failed and errorFile set.
bool ApplyDeltaSet(PatchContext& context, DeltaSetMode mode);

// Writes a whole-file member where a caller holds the folder: in place of
// ExtractPayload, with its results.
class MemberWriter
{
public:
  virtual PayloadWrite Write(const char* member, const char* path, HMODULE module) = 0;

protected:
  ~MemberWriter() = default;
};

// Extracts each member of the context's names (rootFolder, or with a target
// directory rootFolder + targetDirectory) and checks it against the patch
// version's list; a failed extraction is asked about (a full disk said in
// the log first; Ignore leaves the file, which joins the files not updated).
// A held file's content goes to its pending file. When
// logged, RecordNewWholeFiles first. Stops with failed and errorFile set on
// the context given. writer, when given, writes each member.
void InstallFileSet(PatchContext& context, bool logged = true, MemberWriter* writer = nullptr);

// For each member of a whole-file set whose file is not there yet: "D:"
// entries for its folders (made now) and an "F:" entry, before anything is
// written, so that a caller can put them in the log before the files exist.
// The members recorded.
AutoArray<RString> RecordNewWholeFiles(const PatchContext& context);

// What an earlier run of the patch made, by the context's rerun record (none:
// nothing), named now, so that a run that fails before it comes to them
// still leaves them to the uninstaller: each member of a version-step set
// (as collected, variants chosen) recorded done whose file is as the record
// says gets the entries passing over it records; each member of a
// whole-file set recorded made whose file is there, the entries
// RecordNewWholeFiles gives a new one.
void RecordStepMembersDoneEarlier(const PatchContext& context);
void RecordWholeFilesMadeEarlier(const PatchContext& context);

// What an earlier run of this payload stopped short may have left for the
// members of the context's names (as collected, every variant): the patch
// files and temporaries beside their targets (AddDeltaMemberLeftovers), and
// the folders where the extraction's temporaries may lie.
void CollectDeltaSetLeftovers(const PatchContext& context, DeltaSetMode mode, AutoArray<RString>& files,
                              AutoArray<RString>& folders);
void CollectWholeFileSetFolders(const PatchContext& context, AutoArray<RString>& folders);
// Deletes each of files that is a file, and in each of folders the files
// named as the extraction's temporaries (IsExtractionTemporaryName). Nothing
// else is touched.
void RemoveLeftoverFiles(const AutoArray<RString>& files, const AutoArray<RString>& folders);
