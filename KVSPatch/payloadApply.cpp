#include "KVSPatch/payloadApply.hpp"

#include "KVSPatch/applyStageRules.hpp"
#include "KVSPatch/crcCheck.hpp"
#include "KVSPatch/fileCrc.hpp"
#include "KVSPatch/fileUtils.hpp"
#include "KVSPatch/folderChain.hpp"
#include "KVSPatch/patchActionRules.hpp"
#include "KVSPatch/patchActions.hpp"
#include "KVSPatch/patchMessages.hpp"
#include "KVSPatch/payloadView.hpp"
#include "KVSPatch/rerunRecord.hpp"
#include "KVSPatch/uninstallLogWriter.hpp"
#include "KVSPatch/writeGuard.hpp"

#include "Es/Strings/strFunctions.hpp"
#include "Setup/Common/winHandles.hpp"

#include <cstring>

namespace
{
// Texts of the boxes: the program's own string resources.
HINSTANCE MessageModule()
{
  return GetModuleHandleA(nullptr);
}

uint64_t FileSize(const char* path)
{
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return 0;
  return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// path with its file name spelled as on disk. looked: path as it is looked
// up (SpelledAsHeld: one step where its folder is held).
RString SpelledAsOnDisk(const RString& path, const char* looked)
{
  WIN32_FIND_DATAA found;
  UniqueFindHandle find(FindFirstFileA(looked, &found));
  if (!find) return path;
  const char* name = GetFileName(path.CStr());
  return RString(path.CStr(), int(name - path.CStr())) + found.cFileName;
}

void Fail(PatchContext& context, const char* file)
{
  context._failed = true;
  context._errorFile.Assign(file);
}

// A write the disk had no room for is said before anything is asked, and
// the run's end tells it unless the run goes on past it. True when the run's
// full disk is this write's.
bool LogIfDiskFull(const PatchContext& context, PayloadWrite result, const char* path, const char* shown)
{
  if (result != PayloadWrite::DiskFull) return false;
  context._window->Log(41, DriveText(path).CStr(), shown);
  return RecordFullDisk(context, path);
}

// One delta or step member as it is applied.
struct MemberPlan
{
  DeltaMemberNames _names;
  DeltaMemberPaths _paths;
  PatchActionKind _kind = PatchActionKind::Unknown;
  // A held file: the result goes to its pending file (the destination),
  // which is also the source once an earlier step made it.
  bool _held = false;
  RString _target; // the file the member brings: the destination, held or not
};

// Neither xdelta3 nor the copy of a ".new" tells why it failed: a drive left
// with less room than the action was writing is said in the log. True as
// LogIfDiskFull.
bool LogIfRoomRanOut(const PatchContext& context, const MemberPlan& plan, const char* shown)
{
  const DeltaMemberPaths& paths = plan._paths;
  uint64_t writing = 0;
  if (plan._kind == PatchActionKind::Delta) writing = DeltaWriteBound(FileSize(paths._source));
  else if (plan._kind == PatchActionKind::Copy) writing = FileSize(paths._patchFile);
  if (!HasLessRoomThan(paths._temporary, writing)) return false;
  context._window->Log(41, DriveText(paths._temporary).CStr(), shown);
  return RecordFullDisk(context, paths._temporary);
}

MemberPlan PlanMember(const PatchContext& context, const char* member, DeltaSetMode mode)
{
  MemberPlan plan;
  plan._names = ReadDeltaMember(member, context._prefix, mode);
  if (plan._names._noStepVersion) return plan;
  plan._paths = PlanMemberOnDisk(context, plan._names, mode);
  if (plan._paths._usable) plan._kind = PatchActionFor(PatchActionExtension(plan._paths._patchFile));
  return plan;
}

bool WritesFile(PatchActionKind kind)
{
  return kind == PatchActionKind::Delta || kind == PatchActionKind::Copy;
}

bool RemovesFile(PatchActionKind kind)
{
  return kind == PatchActionKind::Delete || kind == PatchActionKind::DeleteSilent;
}

// The source spelled as on disk; a held file's result goes beside it.
void SettleSourceAndDestination(const PatchContext& context, MemberPlan& plan, DeltaSetMode mode)
{
  DeltaMemberPaths& paths = plan._paths;
  RString looked = SpelledAsHeld(paths._source);
  if (IsPlainFile(looked))
  {
    paths._source = SpelledAsOnDisk(paths._source, looked);
    if (paths._replacesSource) paths._destination = paths._source;
  }
  plan._target = paths._destination;
  if (mode != DeltaSetMode::Step || !WritesFile(plan._kind) || !context._heldFiles ||
      !IsHeldFile(*context._heldFiles, paths._destination))
    return;
  plan._held = true;
  RString pending = PendingPathOf(paths._destination);
  if (IsPlainFile(pending)) paths._source = pending;
  paths._destination = pending;
}

// The file a step member's done check looks at: a held file's pending
// content when there is one.
const char* CheckedFile(const MemberPlan& plan)
{
  return plan._held ? plan._paths._source.CStr() : plan._paths._destination.CStr();
}

// Whether a step member's file is where the member would bring it already
// (what an earlier run that was stopped did): by the lists, by a ".new"'s
// bytes, or by the rerun record.
bool IsMemberDone(const PatchContext& context, const char* member, const MemberPlan& plan, const DoneChecksums& done)
{
  const char* file = CheckedFile(plan);
  const RerunRecord* record = context._record ? &context._record->Earlier() : nullptr;
  bool recorded = record && record->KnowsFile(member);
  StepTargetState state;
  state._exists = IsPlainFile(file);
  if (state._exists && (WritesFile(plan._kind) || recorded))
  {
    uint32_t crc = FileCrc(file);
    state._listed = WritesFile(plan._kind) && done.Holds(plan._names._file, crc);
    state._holdsMember = plan._kind == PatchActionKind::Copy && crc == PayloadResourceCrc(member, context._module);
    state._recorded = recorded && record->ShowsStepDone(member, true, crc);
  }
  else if (!state._exists && recorded)
  {
    state._recorded = record->ShowsStepDone(member, false, 0);
  }
  return IsStepMemberDone(plan._paths._patchFile, state);
}

// path with every part below root spelled as on disk (a part not found as
// given).
RString PathAsOnDisk(const char* root, const RString& path)
{
  if (!StartsNoCase(path, root)) return path;
  RString spelled(root);
  for (const char* part = path.CStr() + strlen(root); *part;)
  {
    const char* end = strchr(part, '\\');
    RString name = end ? RString(part, int(end - part)) : RString(part);
    WIN32_FIND_DATAA found;
    UniqueFindHandle find(FindFirstFileA(spelled + name, &found));
    spelled = spelled + (find ? RString(found.cFileName) : name);
    if (!end) break;
    spelled = spelled + "\\";
    part = end + 1;
  }
  return spelled;
}

// A member passed over as done records what applying it would have: its
// folders and, for a file an action writes and logs, the file, as the run
// that wrote it spelled them.
void RecordDoneMember(const PatchContext& context, const MemberPlan& plan, bool inTargetDirectory)
{
  if (inTargetDirectory) MakePathLogged(plan._paths._finalPath, true, UninstallEntries);
  if (plan._kind != PatchActionKind::Copy && !(plan._kind == PatchActionKind::Delta && inTargetDirectory)) return;
  RString file = PathAsOnDisk(context._rootFolder, plan._target);
  if (!inTargetDirectory) MakePathLogged(file, true, UninstallEntries);
  UninstallEntries.Add(UninstallEntry{RString("F:") + file, UninstallEntryKind::Plain});
}

enum class StepCheck
{
  Passed,
  Ignored, // a mismatch the user went on past: among the files not updated
  Failed
};

// The step's check, before the result takes the file's place: the temporary
// against the list of the step's target version, named as the file it
// replaces (a held file's pending file as itself).
StepCheck CheckStepResult(const PatchContext& context, const MemberPlan& plan)
{
  PatchContext check = context;
  check._currentVersion._major = plan._names._targetMajor;
  check._currentVersion._minor = plan._names._targetMinor;
  if (!context._targetDirectory.IsEmpty())
  {
    check._rootFolder.Append(context._targetDirectory);
    check._rootFolder.Append("\\");
  }
  AutoArray<RString> ignored;
  check._notUpdated = &ignored;
  const DeltaMemberPaths& paths = plan._paths;
  CrcCheckAnswer answer = VerifyCrcListOfReplacement(check, true, paths._shownName, paths._temporary,
                                                     plan._held ? paths._destination.CStr() : nullptr);
  if (answer != CrcCheckPassed) return StepCheck::Failed;
  for (int i = 0; i < ignored.Size(); ++i) RecordNotUpdated(context, ignored[i]);
  return ignored.Size() > 0 ? StepCheck::Ignored : StepCheck::Passed;
}

enum class MemberEnd
{
  Next,    // go on with the next member
  Stopped, // failed and errorFile are set
  Ignored, // chain mode: the user chose to go on past a failed delta
  Left     // step mode: its record line could not be written, and the user went on past it
};

// A step member goes into the rerun record before its file changes: with
// what the temporary that takes the file's place holds, or as a removal. A
// run stopped in between leaves the file as it was, which a rerun applies
// the member to again, or as the record says, which it passes over. A line
// that cannot be written is a failed write of the member, which then does
// not change its file: said (a full disk as such) and asked about; Retry
// writes it again, Ignore leaves the file as it was (Left).
MemberEnd RecordMemberDone(PatchContext& context, const char* member, const MemberPlan& plan)
{
  if (!context._record) return MemberEnd::Next;
  RString line = RemovesFile(plan._kind) ? RerunRecordRemovedLine(member)
                                         : RerunRecordDoneLine(member, FileCrc(plan._paths._temporary));
  const char* shown = plan._paths._shownName;
  for (;;)
  {
    if (context._record->Add(line)) return MemberEnd::Next;
    DWORD error = GetLastError();
    const RString& record = context._record->Path();
    bool fullDisk = false;
    if (IsDiskFullError(0, error) || HasLessRoomThan(record, uint64_t(line.GetLength())))
    {
      context._window->Log(41, DriveText(record).CStr(), RerunRecordName);
      fullDisk = RecordFullDisk(context, record);
    }
    else
    {
      context._window->Log(23, member, Format("Cannot write file %s", record.CStr()).CStr());
    }
    int choice = AskAbortRetryIgnore(MessageModule(), context._window->GetDialog(), true, 30, shown);
    // Gone on past: whatever ends the run, it is not this write.
    if (fullDisk && (choice == AnswerRetry || choice == AnswerIgnore)) ForgetFullDisk(context);
    if (choice == AnswerRetry) continue;
    if (choice == AnswerIgnore)
    {
      RecordNotUpdated(context, shown);
      return MemberEnd::Left;
    }
    Fail(context, shown);
    return MemberEnd::Stopped;
  }
}

// What the answer of the member's action leads to.
MemberEnd FinishAction(PatchContext& context, const char* member, const MemberPlan& plan, DeltaSetMode mode,
                       int32_t answer)
{
  const DeltaMemberPaths& paths = plan._paths;
  const char* shown = paths._shownName;
  if (answer == PatchActionDone)
  {
    if (mode == DeltaSetMode::Step)
    {
      // A result its list disowns never takes the file's place, and is in no record.
      StepCheck check = CheckStepResult(context, plan);
      if (check == StepCheck::Ignored) return MemberEnd::Next;
      if (check == StepCheck::Failed)
      {
        Fail(context, shown);
        return MemberEnd::Stopped;
      }
      MemberEnd recorded = RecordMemberDone(context, member, plan);
      if (recorded != MemberEnd::Next) return recorded;
    }
    // A link found there now is never followed, not even to reset what it
    // leads to. The rename puts the whole new file in place of the old one
    // at once.
    if (!MayReplaceFileClearingAttributes(paths._destination))
    {
      Fail(context, shown);
      return MemberEnd::Stopped;
    }
    if (!MoveFileExA(SpelledAsHeld(paths._temporary), SpelledAsHeld(paths._destination), MOVEFILE_REPLACE_EXISTING))
    {
      Fail(context, shown);
      return MemberEnd::Stopped;
    }
    return MemberEnd::Next;
  }
  if (answer == PatchActionNothing)
  {
    // A chain's delta that is none ends the chain.
    if (mode == DeltaSetMode::Step) return MemberEnd::Next;
    Fail(context, shown);
    return MemberEnd::Stopped;
  }
  if (answer == PatchActionRemoved)
  {
    // Only the file being replaced: with a target directory the game
    // folder's own file stays.
    if (paths._replacesSource) DeleteFileItself(paths._source);
    return MemberEnd::Next;
  }
  Fail(context, shown);
  return MemberEnd::Stopped;
}

MemberEnd ApplyDeltaMember(PatchContext& context, const char* member, DeltaSetMode mode, const DoneChecksums& done)
{
  ConsoleWindowProgress* window = context._window;
  MemberPlan plan = PlanMember(context, member, mode);
  if (plan._names._noStepVersion) return MemberEnd::Next;
  if (!plan._paths._usable)
  {
    // A name the payload scan let through: corrupted, nothing written.
    Fail(context, member);
    return MemberEnd::Stopped;
  }
  DeltaMemberPaths& paths = plan._paths;
  const char* shown = paths._shownName;
  bool inTargetDirectory = mode == DeltaSetMode::Step && !context._targetDirectory.IsEmpty();
  // Its folders held until it is done: a link on its way is a corrupted payload too.
  WriteScope held;
  if (!HoldMemberPaths(held, paths))
  {
    Fail(context, member);
    return MemberEnd::Stopped;
  }

  window->SetStatusText("%s", shown);
  SettleSourceAndDestination(context, plan, mode);
  if (mode == DeltaSetMode::Step && IsMemberDone(context, member, plan, done))
  {
    RecordDoneMember(context, plan, inTargetDirectory);
    DWORD size = 0;
    FindPayloadResource(&size, context._module, member);
    window->Step(DeltaProgressStep(size, FileSize(paths._source)));
    return MemberEnd::Next;
  }
  // Every folder on the way of a file the action brings, for the uninstaller.
  if (inTargetDirectory) MakePathLogged(paths._finalPath, true, UninstallEntries);
  else if (plan._kind == PatchActionKind::Copy) MakePathLogged(paths._destination, true, UninstallEntries);
  PayloadWrite extracted = ExtractPayload(member, paths._patchFile, context._module);
  if (extracted != PayloadWrite::Written)
  {
    LogIfDiskFull(context, extracted, paths._patchFile, shown);
    Fail(context, paths._source);
    return MemberEnd::Stopped;
  }

  // The action writes its temporary by name: until its result is done with,
  // a file with no other name is held there, which nobody can replace (with
  // another name of a file outside the game, say, which the action would
  // then write).
  UniqueHandle temporary;
  if (WritesFile(plan._kind))
  {
    temporary = OpenSoleFile(paths._temporary, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!temporary)
    {
      DeleteFileItself(paths._patchFile);
      Fail(context, shown);
      return MemberEnd::Stopped;
    }
  }
  MemberEnd end = MemberEnd::Next;
  // A removal is recorded before the action removes the file, as a result
  // before it takes the file's place.
  if (mode == DeltaSetMode::Step && RemovesFile(plan._kind)) end = RecordMemberDone(context, member, plan);
  for (; end == MemberEnd::Next;)
  {
    std::unique_ptr<ApplyPatch> action = CreateApplyPatch(UninstallEntries, inTargetDirectory);
    int32_t answer = action->Do(paths._temporary, paths._patchFile, paths._source, 1);
    // Without a total (chains) a step's size moves nothing: not asked for.
    window->Step(window->CountsSteps() ? DeltaProgressStep(FileSize(paths._patchFile), FileSize(paths._source)) : 0);
    bool fullDisk = false;
    if (answer == PatchActionFailed)
    {
      window->Log(23, member, action->LastError());
      fullDisk = LogIfRoomRanOut(context, plan, shown);
    }
    action.reset();
    if (answer != PatchActionFailed)
    {
      // Renamed into place, or gone: no more the run's to hold.
      temporary.Reset();
      end = FinishAction(context, member, plan, mode, answer);
      break;
    }
    int choice = AskAbortRetryIgnore(MessageModule(), window->GetDialog(), true, 30, shown);
    // Gone on past: whatever ends the run, it is not this write.
    if (fullDisk && (choice == AnswerRetry || choice == AnswerIgnore)) ForgetFullDisk(context);
    if (choice == AnswerRetry) continue;
    if (choice == AnswerIgnore)
    {
      // Left as it was: the run goes on, and says so at its end.
      RecordNotUpdated(context, shown);
      if (mode == DeltaSetMode::Chain)
      {
        context._failed = true;
        end = MemberEnd::Ignored;
      }
    }
    else
    {
      Fail(context, shown);
      end = MemberEnd::Stopped;
    }
    break;
  }
  // What an action wrote and no rename took is no file of the game's; a
  // member whose action writes none leaves that name to the user.
  temporary.Reset();
  if (WritesFile(plan._kind)) DeleteFileItself(paths._temporary);
  DeleteFileItself(paths._patchFile);
  return end == MemberEnd::Left ? MemberEnd::Next : end;
}

// The done checksums of a step member's target version, loaded again only
// when the version changes.
void LoadDoneChecksumsFor(const PatchContext& context, const char* member, PatchVersionNumber& loaded,
                          DoneChecksums& done)
{
  DeltaMemberNames names = ReadDeltaMember(member, context._prefix, DeltaSetMode::Step);
  if (!names._usable || (names._targetMajor == loaded._major && names._targetMinor == loaded._minor)) return;
  loaded._major = names._targetMajor;
  loaded._minor = names._targetMinor;
  done = LoadDoneChecksums(context, loaded);
}

// ApplyDeltaSet, telling an ignored chain failure apart.
bool ApplyDeltaMembers(PatchContext& context, DeltaSetMode mode, bool& ignored)
{
  ignored = false;
  KeptFolders kept;
  DoneChecksums done;
  PatchVersionNumber loaded{-1, -1};
  for (int i = 0; i < context._names.Size(); ++i)
  {
    context._touched = true;
    if (mode == DeltaSetMode::Step) LoadDoneChecksumsFor(context, context._names[i], loaded, done);
    MemberEnd end = ApplyDeltaMember(context, context._names[i], mode, done);
    if (end == MemberEnd::Ignored) ignored = true;
    if (end != MemberEnd::Next) return false;
  }
  return true;
}

// One file's chain: the payload's deltas for its checksums.
class PayloadChainSteps : public IDeltaChainSteps
{
public:
  PayloadChainSteps(PatchContext& context, const char* member, const char* path,
                    const AutoArray<RString>& distributions)
    : _context(context), _member(member), _path(path), _distributions(distributions)
  {
  }

  Result Apply(uint32_t crc, uint32_t& newCrc) override
  {
    AutoArray<RString> candidates = ChainDeltaCandidates(_member, crc, _distributions);
    int found = -1;
    for (int i = 0; i < candidates.Size() && found < 0; ++i)
    {
      DWORD size = 0;
      if (FindPayloadResource(&size, _context._module, candidates[i])) found = i;
    }
    if (found < 0) return Result::NoDelta;

    // A copy per step: only the first failure of the phase goes back.
    PatchContext step = _context;
    step._names.Clear();
    step._names.Add(candidates[found]);
    step._targetDirectory = RString();
    step._failed = false;
    bool ignored = false;
    bool applied = ApplyDeltaMembers(step, DeltaSetMode::Chain, ignored);
    _context._touched = _context._touched || step._touched;
    if (applied)
    {
      // Its folder still held: looked up as the disk spells it.
      newCrc = FileCrc(SpelledAsHeld(_path));
      return Result::Applied;
    }
    if (ignored) return Result::Ignored;
    _errorFile = step._errorFile.CStr();
    return Result::Failed;
  }

  const RString& ErrorFile() const { return _errorFile; }

private:
  PatchContext& _context;
  const char* _member;
  const char* _path;
  const AutoArray<RString>& _distributions;
  RString _errorFile;
};

// A file that is there but cannot be read (held open by another program, or
// a folder in its place): its checksum, and so its deltas, cannot be told.
bool IsUnreadable(const char* path)
{
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) || !CanOpenForReading(path);
}

// Extracts one whole file and checks it, asking about what fails. False:
// the set stops.
bool InstallWholeFile(PatchContext& context, const PatchContext& copy, const char* member, const WholeFileMember& file,
                      MemberWriter* writer)
{
  ConsoleWindowProgress* window = context._window;
  // A held file's new content waits beside it.
  bool held = context._heldFiles && IsHeldFile(*context._heldFiles, file._destination);
  RString written = held ? PendingPathOf(file._destination) : file._destination;
  for (;;)
  {
    PayloadWrite result =
      writer ? writer->Write(member, written, copy._module) : ExtractPayload(member, written, copy._module);
    if (result != PayloadWrite::Written)
    {
      bool fullDisk = LogIfDiskFull(context, result, written, file._relative);
      int choice = AskAbortRetryIgnore(MessageModule(), window->GetDialog(), true, 21, member);
      // Gone on past: whatever ends the run, it is not this write.
      if (fullDisk && (choice == AnswerRetry || choice == AnswerIgnore)) ForgetFullDisk(context);
      if (choice == AnswerRetry) continue;
      if (choice != AnswerIgnore) return false;
      RecordNotUpdated(context, file._relative);
      return true;
    }
    CrcCheckAnswer answer = held ? VerifyCrcListAt(copy, false, file._relativePart, written)
                                 : VerifyCrcList(copy, nullptr, false, true, file._relativePart);
    if (answer == CrcCheckRetry) continue;
    return answer == CrcCheckPassed;
  }
}

// The set's root: rootFolder, with the target directory when there is one.
PatchContext WholeFileContext(const PatchContext& context)
{
  PatchContext copy = context;
  if (!context._targetDirectory.IsEmpty())
  {
    copy._rootFolder.Append(context._targetDirectory);
    copy._rootFolder.Append("\\");
  }
  return copy;
}

// The entries of each whole file of the set that chosen(member, file) takes:
// "D:" entries for its folders (made now), then its "F:" entry. The members
// it took.
template <class Choose>
AutoArray<RString> RecordWholeFiles(const PatchContext& context, Choose chosen)
{
  AutoArray<RString> recorded;
  PatchContext copy = WholeFileContext(context);
  for (int i = 0; i < copy._names.Size(); ++i)
  {
    WholeFileMember file = ReadWholeFileMember(copy._names[i], copy._prefix, copy._rootFolder);
    // One through a link is refused when its turn comes: never logged.
    if (!file._usable || !IsLinkFreePath(file._destination) || !chosen(copy._names[i].CStr(), file)) continue;
    MakePathLogged(file._destination, true, UninstallEntries);
    UninstallEntries.Add(UninstallEntry{RString("F:") + file._destination, UninstallEntryKind::Plain});
    recorded.Add(copy._names[i]);
  }
  return recorded;
}
} // namespace

void ApplyDeltaChains(PatchContext& context, const AutoArray<RString>& distributions)
{
  // The members come grouped by folder: each folder held once for its files.
  KeptFolders kept;
  // Held apart meanwhile, so that each step's copy of the context is small.
  AutoArray<RString> files;
  files.Move(context._names);
  for (int i = 0; i < files.Size(); ++i)
  {
    context._touched = true;
    const char* member = files[i];
    // The file the member's deltas change.
    DeltaMemberNames names = ReadDeltaMember(member, context._prefix, DeltaSetMode::Chain);
    DeltaMemberPaths paths = PlanDeltaMemberPaths(names, context._rootFolder, "", DeltaSetMode::Chain, true);
    if (!paths._usable)
    {
      if (!context._failed) Fail(context, member);
      continue;
    }
    // Read as the disk spells it while the folder is still held from the
    // file before.
    RString read = SpelledAsHeld(paths._source);
    if (IsUnreadable(read))
    {
      context._window->Log(42, paths._shownName.CStr());
      RecordNotUpdated(context, paths._shownName);
      continue;
    }
    PayloadChainSteps steps(context, member, paths._source, distributions);
    DeltaChainOutcome outcome = FollowDeltaChain(FileCrc(read), steps);
    if (context._failed) continue;
    if (outcome._end == DeltaChainEnd::Failed)
      Fail(context, steps.ErrorFile().IsEmpty() ? paths._shownName.CStr() : steps.ErrorFile().CStr());
    else if (outcome._end == DeltaChainEnd::Cycle)
      Fail(context, paths._shownName);
  }
  context._names.Move(files);
}

bool ApplyDeltaSet(PatchContext& context, DeltaSetMode mode)
{
  bool ignored = false;
  return ApplyDeltaMembers(context, mode, ignored);
}

AutoArray<RString> RecordNewWholeFiles(const PatchContext& context)
{
  return RecordWholeFiles(context, [](const char*, const WholeFileMember& file) {
    return GetFileAttributesA(file._destination) == INVALID_FILE_ATTRIBUTES;
  });
}

void RecordWholeFilesMadeEarlier(const PatchContext& context)
{
  if (!context._record) return;
  const RerunRecord& record = context._record->Earlier();
  RecordWholeFiles(context, [&record](const char* member, const WholeFileMember& file) {
    return record.ShowsMade(member) && IsPlainFile(file._destination);
  });
}

void RecordStepMembersDoneEarlier(const PatchContext& context)
{
  if (!context._record) return;
  const RerunRecord& record = context._record->Earlier();
  bool inTargetDirectory = !context._targetDirectory.IsEmpty();
  DoneChecksums none;
  for (int i = 0; i < context._names.Size(); ++i)
  {
    const char* member = context._names[i];
    if (!record.ShowsDone(member)) continue;
    MemberPlan plan = PlanMember(context, member, DeltaSetMode::Step);
    // Only a member that passing over names anything for, whose file is there.
    if (!plan._paths._usable || !(inTargetDirectory || plan._kind == PatchActionKind::Copy) ||
        !IsPlainFile(plan._paths._destination))
      continue;
    WriteScope held;
    if (!HoldMemberPaths(held, plan._paths)) continue;
    SettleSourceAndDestination(context, plan, DeltaSetMode::Step);
    if (IsMemberDone(context, member, plan, none)) RecordDoneMember(context, plan, inTargetDirectory);
  }
}

void InstallFileSet(PatchContext& context, bool logged, MemberWriter* writer)
{
  KeptFolders kept;
  if (logged) RecordNewWholeFiles(context);
  PatchContext copy = WholeFileContext(context);
  for (int i = 0; i < copy._names.Size(); ++i)
  {
    const char* member = copy._names[i];
    WholeFileMember file = ReadWholeFileMember(member, copy._prefix, copy._rootFolder);
    if (!file._usable || !IsLinkFreePath(file._destination))
    {
      Fail(context, member);
      return;
    }
    context._window->SetStatusText("%s", file._relative.CStr());
    if (!InstallWholeFile(context, copy, member, file, writer))
    {
      Fail(context, file._relative);
      return;
    }
  }
}

void CollectDeltaSetLeftovers(const PatchContext& context, DeltaSetMode mode, AutoArray<RString>& files,
                              AutoArray<RString>& folders)
{
  for (int i = 0; i < context._names.Size(); ++i)
  {
    DeltaMemberNames names = ReadDeltaMember(context._names[i], context._prefix, mode);
    DeltaMemberPaths paths = PlanMemberOnDisk(context, names, mode);
    if (!paths._usable) continue;
    AddDeltaMemberLeftovers(paths, files);
    folders.AddUnique(FolderOfPath(paths._patchFile));
  }
}

void CollectWholeFileSetFolders(const PatchContext& context, AutoArray<RString>& folders)
{
  PatchContext copy = WholeFileContext(context);
  for (int i = 0; i < copy._names.Size(); ++i)
  {
    WholeFileMember file = ReadWholeFileMember(copy._names[i], copy._prefix, copy._rootFolder);
    if (file._usable) folders.AddUnique(FolderOfPath(file._destination));
  }
}

void RemoveLeftoverFiles(const AutoArray<RString>& files, const AutoArray<RString>& folders)
{
  // Only what lies where no link leads: its folders held while it goes.
  for (int i = 0; i < files.Size(); ++i)
  {
    if (!IsPlainFile(files[i])) continue;
    WriteScope scope;
    if (scope.HoldFolderOf(files[i])) DeleteFileItself(files[i]);
  }
  for (int i = 0; i < folders.Size(); ++i)
  {
    WriteScope scope;
    if (GetFileAttributesA(folders[i]) == INVALID_FILE_ATTRIBUTES || !scope.HoldFolders(folders[i])) continue;
    WIN32_FIND_DATAA found;
    UniqueFindHandle find(FindFirstFileA(folders[i] + "kvx*.tmp", &found));
    if (!find) continue;
    do
    {
      if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
          !IsExtractionTemporaryName(found.cFileName))
        continue;
      DeleteFileItself(folders[i] + found.cFileName);
    } while (FindNextFileA(find.Get(), &found));
  }
}
