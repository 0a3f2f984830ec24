/*
 * Looks up a version's checksum list in the payload and compares the installed files with it, one
 * entry after another, reporting to the progress window. The three Verify functions share
 * CheckListedFiles and differ in the path that is read and the name that is shown. Abort, Retry or
 * a missing required file ends the loop at once, while an ignored mismatch is recorded and the
 * check goes on. The same lists also serve repeated runs: they supply the checksums of finished
 * members and prune what the rerun record holds.
 */
#include "KVSPatch/crcCheck.hpp"

#include "KVSPatch/applyStageRules.hpp"
#include "KVSPatch/crcList.hpp"
#include "KVSPatch/fileCrc.hpp"
#include "KVSPatch/fileUtils.hpp"
#include "KVSPatch/mappedFile.hpp"
#include "KVSPatch/patchMessages.hpp"
#include "KVSPatch/rerunRecord.hpp"

#include <cstring>

namespace
{
// The payload's checksum list of a version; null when it carries none.
const char* FindCrcList(const PatchContext& context, int32_t major, int32_t minor, DWORD& size)
{
  size = 0;
  // Version 1.5 looks for "crc\1.05\crc.crc"; a minor number of three digits is written in full.
  RString listName = Format("crc\\%d.%02d\\crc.crc", major, minor);
  return static_cast<const char*>(FindPayloadResource(&size, context._module, listName));
}

// Texts of the log and the box: the program's own string resources.
HINSTANCE MessageModule()
{
  // A null name gives the running program's module, not the payload module that holds the lists.
  return GetModuleHandleA(nullptr);
}

// VerifyCrcList, with the one file at checkedPath (not null) checked in place
// of the listed one and named as namedPath, relative to the root folder when
// it lies below it (null: as the list names the file).
CrcCheckAnswer CheckListedFiles(const PatchContext& context, const AutoArray<RString>* distributions,
                                bool useCurrentVersion, bool retryAllowed, const char* onlyFile,
                                const char* checkedPath, const char* namedPath)
{
  ConsoleWindowProgress* window = context._window;
  if (!window) return CrcCheckStop;
  const PatchVersionNumber& version = useCurrentVersion ? context._currentVersion : context._patchVersion;

  DWORD size = 0;
  const char* text = FindCrcList(context, version._major, version._minor, size);
  if (!text)
  {
    if (onlyFile) window->Log(15, onlyFile, version._major, version._minor);
    else window->Log(13, version._major, version._minor);
    return CrcCheckPassed;
  }

  AutoArray<CrcListEntry> entries;
  RString refused;
  if (!ReadCrcList(text, size, context._rootFolder, distributions, onlyFile, entries, refused))
  {
    window->Log(21, refused.CStr());
    return CrcCheckStop;
  }

  RString checkedName;
  if (checkedPath)
  {
    // onlyFile leaves at most one entry here, so one path can stand for all. _name keeps the
    // listed name, which the record of files not updated needs.
    for (int i = 0; i < entries.Size(); ++i) entries[i]._path = checkedPath;
    size_t root = strlen(context._rootFolder);
    // With the root "D:\Game\", the path "D:\Game\bin\a.dll" is shown as "bin\a.dll"; a path
    // outside the root is shown whole.
    if (namedPath) checkedName = _strnicmp(namedPath, context._rootFolder, root) == 0 ? namedPath + root : namedPath;
  }

  CrcCheckAnswer answer = CrcCheckPassed;
  for (int i = 0; i < entries.Size(); ++i)
  {
    const CrcListEntry& entry = entries[i];
    const char* shown = checkedPath && namedPath ? checkedName.CStr() : entry._name.CStr();
    window->SetStatus(18, shown);
    MappedFile file;
    file.Open(entry._path, 0, 2147483647);
    if (!file.HasMapping())
    {
      // A warn-only file that is missing passes without a log line; only a wrong checksum is
      // logged for it.
      if (!entry._warnOnly)
      {
        window->Log(10, shown);
        answer = CrcCheckStop;
        break;
      }
    }
    else if (entry._crcs.Size() > 0)
    {
      // Reached only when the list gives values; for an entry without them it is enough that the
      // file can be mapped. The mapping served as that test and is closed before FileCrc reads the
      // file by its path.
      file.Close();
      uint32_t crc = FileCrc(entry._path);
      bool matches = false;
      // One matching value is enough, as a file may have several valid contents; the messages name
      // only the first.
      for (int k = 0; k < entry._crcs.Size() && !matches; ++k) matches = entry._crcs[k] == crc;
      if (!matches)
      {
        unsigned listed = entry._crcs[0];
        if (entry._warnOnly) window->Log(20, shown, listed, unsigned(crc));
        else
        {
          window->Log(12, shown, listed, unsigned(crc));
          int choice =
            AskAbortRetryIgnore(MessageModule(), window->GetDialog(), retryAllowed, 12, shown, listed, unsigned(crc));
          if (choice == AnswerAbort)
          {
            answer = CrcCheckStop;
            break;
          }
          // Nothing is repeated here: the caller has to act on the answer and start the check
          // again. Any choice other than Abort and Retry counts as Ignore.
          if (choice == AnswerRetry)
          {
            answer = CrcCheckRetry;
            break;
          }
          // The listed name, not the shown one, which may be that of another path checked in its
          // place.
          RecordNotUpdated(context, entry._name);
        }
      }
    }
    file.Release();
    // With three entries, a window closed during the second gives CrcCheckStop; closed during the
    // third, the answer reached so far stands.
    if (!window->GetDialog())
    {
      // Files left unchecked: the check did not pass.
      if (i + 1 < entries.Size()) answer = CrcCheckStop;
      break;
    }
  }
  window->SetStatusText("%s", "");
  return answer;
}
} // namespace

CrcCheckAnswer VerifyCrcList(const PatchContext& context, const AutoArray<RString>* distributions,
                             bool useCurrentVersion, bool retryAllowed, const char* onlyFile)
{
  return CheckListedFiles(context, distributions, useCurrentVersion, retryAllowed, onlyFile, nullptr, nullptr);
}

CrcCheckAnswer VerifyCrcListAt(const PatchContext& context, bool useCurrentVersion, const char* onlyFile,
                               const char* path)
{
  return CheckListedFiles(context, nullptr, useCurrentVersion, true, onlyFile, path, path);
}

CrcCheckAnswer VerifyCrcListOfReplacement(const PatchContext& context, bool useCurrentVersion, const char* onlyFile,
                                          const char* replacement, const char* replaced)
{
  return CheckListedFiles(context, nullptr, useCurrentVersion, true, onlyFile, replacement, replaced);
}

DoneChecksums LoadDoneChecksums(const PatchContext& context, PatchVersionNumber from)
{
  DoneChecksums done;
  if (from._major != context._patchVersion._major) return done;
  // Starts at from itself: from 1.02 to 1.04 the lists of 1.02, 1.03 and 1.04 are added. When from
  // is later than the patch, nothing is.
  for (int32_t minor = from._minor; minor <= context._patchVersion._minor; ++minor)
  {
    DWORD size = 0;
    const char* text = FindCrcList(context, from._major, minor, size);
    // A corrupted list adds nothing: its files are applied, and their check says the rest.
    if (text) done.AddList(text, size);
  }
  return done;
}

void DropRecordedResultsOfNoRun(const PatchContext& context)
{
  if (!context._record) return;
  // Every variant the payload holds: a run may have chosen another.
  AutoArray<RString> members;
  // Each prefix is set on this copy, so the caller's context keeps the variant and the names it
  // has chosen.
  PatchContext probe = context;
  // Versions are passed as one number, 1.05 as 105.
  AutoArray<RString> prefixes =
    VersionStepPrefixes(context._currentVersion._major * 100 + context._currentVersion._minor,
                        context._patchVersion._major * 100 + context._patchVersion._minor);
  for (int i = 0; i < prefixes.Size(); ++i)
  {
    probe._prefix.Assign(prefixes[i]);
    CollectPayloadSet(probe);
    for (int k = 0; k < probe._names.Size(); ++k) members.Add(probe._names[k]);
  }
  // Called once, after the members of every step are gathered; called per step, it would forget
  // the lines of the other steps.
  context._record->KeepMembers(members);
  if (context._currentVersion._major != context._patchVersion._major) return;
  // Starts one above the installed version, as the run writes no files for the version it starts
  // from.
  for (int32_t minor = context._currentVersion._minor + 1; minor <= context._patchVersion._minor; ++minor)
  {
    DWORD size = 0;
    const char* text = FindCrcList(context, context._patchVersion._major, minor, size);
    if (!text) continue;
    // Read as the step's check reads it; a corrupted list contradicts nothing.
    AutoArray<CrcListEntry> entries;
    RString refused;
    // No file is opened, so the root is empty; without distributions the variant lines are kept as
    // well.
    if (ReadCrcList(text, size, "", nullptr, nullptr, entries, refused))
      context._record->DropContradicted(context._patchVersion._major, minor, entries);
  }
}
