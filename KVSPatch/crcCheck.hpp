#pragma once
// Checking installed files against a version's checksum list
// ("crc\%d.%02d\crc.crc" in the payload module), with what it finds written
// to the progress window. Worker thread only; the Abort / Retry / Ignore box
// is owned by the progress window's dialog.

#include "KVSPatch/payload.hpp"

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

enum CrcCheckAnswer
{
  CrcCheckStop = 0,   // a file is missing, the user chose Abort, or the check could not finish
  CrcCheckPassed = 1, // or every problem was ignored or only a warning
  CrcCheckRetry = 2   // the user chose Retry
};

// Checks the files of the list below the context's rootFolder: the list of
// currentVersion (useCurrentVersion) or of patchVersion. distributions, when
// given, picks the variant lines (see ReadCrcList); onlyFile, when given,
// checks only the lines of that path. A missing list is a note in the log
// and a pass. A file that cannot be mapped (missing, unreadable, empty) is
// missing; a mismatch asks Abort / Retry / Ignore (Retry only with
// retryAllowed), and a mismatch ignored joins the context's files not
// updated. A list with an unsafe path is corrupted: logged, nothing
// opened, CrcCheckStop. A window closed before the last file was checked is
// no pass either. The context's window must be given.
CrcCheckAnswer VerifyCrcList(const PatchContext& context, const AutoArray<RString>* distributions,
                             bool useCurrentVersion, bool retryAllowed, const char* onlyFile);

// The same for the lines of onlyFile only, with the file at path checked in
// place of the one the list names (a held file's pending content), no
// distributions and Retry allowed. The messages name the file at path,
// relative to the context's rootFolder when it lies below it; a mismatch
// ignored still records onlyFile as left as it was.
CrcCheckAnswer VerifyCrcListAt(const PatchContext& context, bool useCurrentVersion, const char* onlyFile,
                               const char* path);

// The same for replacement, the content about to take the place of replaced
// (its temporary): the messages name replaced as VerifyCrcListAt names path,
// or with replaced null the listed file as the list names it.
CrcCheckAnswer VerifyCrcListOfReplacement(const PatchContext& context, bool useCurrentVersion, const char* onlyFile,
                                          const char* replacement, const char* replaced);

// The checksums that tell a member of the step to version from is done
// already: those of the lists of from and of every later version up to the
// context's patchVersion (same major version) that the payload carries.
DoneChecksums LoadDoneChecksums(const PatchContext& context, PatchVersionNumber from);

// Makes the context's rerun record forget what no run of this payload from
// the context's currentVersion wrote: the lines of members that are not
// among the payload's members of the steps from there to patchVersion
// (RerunRecord::KeepMembers), and what the checksum list of any version the
// run steps to contradicts (RerunRecord::DropContradicted).
void DropRecordedResultsOfNoRun(const PatchContext& context);
