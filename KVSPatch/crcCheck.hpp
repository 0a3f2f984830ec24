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
// retryAllowed). A list with an unsafe path is corrupted: logged, nothing
// opened, CrcCheckStop. A window closed before the last file was checked is
// no pass either. The context's window must be given.
CrcCheckAnswer VerifyCrcList(const PatchContext& context, const AutoArray<RString>* distributions,
                             bool useCurrentVersion, bool retryAllowed, const char* onlyFile);
