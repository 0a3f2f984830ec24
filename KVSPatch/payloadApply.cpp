#include "KVSPatch/payloadApply.hpp"

#include "KVSPatch/crcCheck.hpp"
#include "KVSPatch/fileCrc.hpp"
#include "KVSPatch/fileUtils.hpp"
#include "KVSPatch/folderChain.hpp"
#include "KVSPatch/patchActions.hpp"
#include "KVSPatch/patchMessages.hpp"
#include "KVSPatch/uninstallLogWriter.hpp"
#include "KVSPatch/writeGuard.hpp"

#include "Es/Strings/strFunctions.hpp"
#include "Setup/Common/winHandles.hpp"

namespace
{
// Texts of the boxes: the program's own string resources.
HINSTANCE MessageModule()
{
  return GetModuleHandleA(nullptr);
}

bool IsPlainFile(const char* path)
{
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

uint64_t FileSize(const char* path)
{
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return 0;
  return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// path with its file name spelled as on disk.
RString SpelledAsOnDisk(const RString& path)
{
  WIN32_FIND_DATAA found;
  UniqueFindHandle find(FindFirstFileA(path, &found));
  if (!find) return path;
  const char* name = GetFileName(path.CStr());
  return RString(path.CStr(), int(name - path.CStr())) + found.cFileName;
}

void Fail(PatchContext& context, const char* file)
{
  context._failed = true;
  context._errorFile.Assign(file);
}

// The step's check: the file against the list of the step's target version.
bool CheckStepResult(const PatchContext& context, const DeltaMemberNames& names, const char* shownName)
{
  PatchContext check = context;
  check._currentVersion._major = names._targetMajor;
  check._currentVersion._minor = names._targetMinor;
  if (!context._targetDirectory.IsEmpty())
  {
    check._rootFolder.Append(context._targetDirectory);
    check._rootFolder.Append("\\");
  }
  return VerifyCrcList(check, nullptr, true, true, shownName) == CrcCheckPassed;
}

enum class MemberEnd
{
  Next,    // go on with the next member
  Stopped, // failed and errorFile are set
  Ignored  // chain mode: the user chose to go on past a failed delta
};

MemberEnd ApplyDeltaMember(PatchContext& context, const char* member, DeltaSetMode mode)
{
  ConsoleWindowProgress* window = context._window;
  DeltaMemberNames names = ReadDeltaMember(member, context._prefix, mode);
  if (names._noStepVersion) return MemberEnd::Next;
  // A chain patches the game folder's file where it is.
  const char* targetDirectory = mode == DeltaSetMode::Step ? context._targetDirectory.CStr() : "";
  bool inTargetDirectory = *targetDirectory != 0;
  RString probe = DeltaProbePath(names, context._rootFolder, targetDirectory, mode);
  DeltaMemberPaths paths =
    PlanDeltaMemberPaths(names, context._rootFolder, targetDirectory, mode, !probe.IsEmpty() && IsPlainFile(probe));
  if (!paths._usable)
  {
    // A name the payload scan let through: corrupted, nothing written.
    Fail(context, member);
    return MemberEnd::Stopped;
  }
  const char* shown = paths._shownName;
  // Its folders held until it is done: a link on its way is a corrupted payload too.
  WriteScope held;
  if (!HoldMemberPaths(held, paths))
  {
    Fail(context, member);
    return MemberEnd::Stopped;
  }

  // Every folder on the way of a file the action brings, for the uninstaller.
  PatchActionKind kind = PatchActionFor(PatchActionExtension(paths._patchFile));
  if (inTargetDirectory) MakePathLogged(paths._finalPath, true, UninstallEntries);
  else if (kind == PatchActionKind::Copy) MakePathLogged(paths._destination, true, UninstallEntries);

  window->SetStatusText("%s", shown);
  if (!ExtractPayloadResource(member, paths._patchFile, context._module))
  {
    Fail(context, paths._source);
    return MemberEnd::Stopped;
  }
  if (IsPlainFile(paths._source))
  {
    paths._source = SpelledAsOnDisk(paths._source);
    if (paths._replacesSource) paths._destination = paths._source;
  }

  MemberEnd end = MemberEnd::Next;
  for (;;)
  {
    std::unique_ptr<ApplyPatch> action = CreateApplyPatch(UninstallEntries, inTargetDirectory);
    int32_t answer = action->Do(paths._temporary, paths._patchFile, paths._source, 1);
    window->Step(DeltaProgressStep(FileSize(paths._patchFile), FileSize(paths._source)));
    if (answer == PatchActionFailed) window->Log(23, member, action->LastError());
    action.reset();

    if (answer == PatchActionFailed)
    {
      int choice = AskAbortRetryIgnore(MessageModule(), window->GetDialog(), true, 30, shown);
      if (choice == AnswerRetry) continue;
      if (choice == AnswerIgnore)
      {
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
    }
    else if (answer == PatchActionDone)
    {
      // The rename puts the whole new file in place of the old one at once.
      SetFileAttributesA(paths._destination, FILE_ATTRIBUTE_NORMAL);
      if (!MayReplaceFile(paths._destination) ||
          !MoveFileExA(paths._temporary, paths._destination, MOVEFILE_REPLACE_EXISTING))
      {
        Fail(context, shown);
        end = MemberEnd::Stopped;
      }
      else if (mode == DeltaSetMode::Step && !CheckStepResult(context, names, shown))
      {
        Fail(context, shown);
        end = MemberEnd::Stopped;
      }
    }
    else if (answer == PatchActionNothing)
    {
      // A chain's delta that is none ends the chain.
      if (mode == DeltaSetMode::Chain)
      {
        Fail(context, shown);
        end = MemberEnd::Stopped;
      }
    }
    else if (answer == PatchActionRemoved)
    {
      // Only the file being replaced: with a target directory the game
      // folder's own file stays.
      if (paths._replacesSource && MayReplaceFile(paths._source))
      {
        SetFileAttributesA(paths._source, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(paths._source);
      }
    }
    else
    {
      Fail(context, shown);
      end = MemberEnd::Stopped;
    }
    break;
  }
  // What an action wrote and no rename took is no file of the game's.
  DeleteFileA(paths._temporary);
  DeleteFileA(paths._patchFile);
  return end;
}

// ApplyDeltaSet, telling an ignored chain failure apart.
bool ApplyDeltaMembers(PatchContext& context, DeltaSetMode mode, bool& ignored)
{
  ignored = false;
  for (int i = 0; i < context._names.Size(); ++i)
  {
    context._touched = true;
    MemberEnd end = ApplyDeltaMember(context, context._names[i], mode);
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
      newCrc = FileCrc(_path);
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
} // namespace

void ApplyDeltaChains(PatchContext& context, const AutoArray<RString>& distributions)
{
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
    PayloadChainSteps steps(context, member, paths._source, distributions);
    DeltaChainOutcome outcome = FollowDeltaChain(FileCrc(paths._source), steps);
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

void InstallFileSet(PatchContext& context, bool logged)
{
  ConsoleWindowProgress* window = context._window;
  PatchContext copy = context;
  if (!context._targetDirectory.IsEmpty())
  {
    copy._rootFolder.Append(context._targetDirectory);
    copy._rootFolder.Append("\\");
  }
  for (int i = 0; i < copy._names.Size(); ++i)
  {
    const char* member = copy._names[i];
    WholeFileMember file = ReadWholeFileMember(member, copy._prefix, copy._rootFolder);
    if (!file._usable || !IsLinkFreePath(file._destination))
    {
      Fail(context, member);
      return;
    }
    window->SetStatusText("%s", file._relative.CStr());
    bool existed = IsPlainFile(file._destination);
    if (!existed && logged) MakePathLogged(file._destination, true, UninstallEntries);

    bool written = false;
    bool stop = false;
    for (;;)
    {
      if (!ExtractPayloadResource(member, file._destination, copy._module))
      {
        int choice = AskAbortRetryIgnore(MessageModule(), window->GetDialog(), true, 21, member);
        if (choice == AnswerRetry) continue;
        stop = choice != AnswerIgnore;
        break;
      }
      written = true;
      CrcCheckAnswer answer = VerifyCrcList(copy, nullptr, false, true, file._relativePart);
      if (answer == CrcCheckRetry) continue;
      stop = answer != CrcCheckPassed;
      break;
    }
    // A file that is there now is the uninstaller's, checked or not.
    if (!existed && written && logged)
      UninstallEntries.Add(UninstallEntry{RString("F:") + file._destination, UninstallEntryKind::Plain});
    if (stop)
    {
      Fail(context, file._relative);
      return;
    }
  }
}
