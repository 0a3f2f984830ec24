#include "KVSPatch/applyStages.hpp"

#include "KVSPatch/applyStageRules.hpp"
#include "KVSPatch/commands.hpp"
#include "KVSPatch/crcCheck.hpp"
#include "KVSPatch/distributions.hpp"
#include "KVSPatch/fileUtils.hpp"
#include "KVSPatch/preflightRules.hpp"
#include "KVSPatch/patchActions.hpp"
#include "KVSPatch/patchMessages.hpp"
#include "KVSPatch/payload.hpp"
#include "KVSPatch/payloadApply.hpp"
#include "KVSPatch/registryWrites.hpp"
#include "KVSPatch/rerunRecord.hpp"
#include "KVSPatch/shortcuts.hpp"
#include "KVSPatch/uninstallLogWriter.hpp"
#include "KVSPatch/workingFolder.hpp"
#include "KVSPatch/writeGuard.hpp"

#include "Es/Strings/strFunctions.hpp"

#include <cstdio>

namespace
{
class PatchApplication
{
public:
  PatchApplication(PatchRun& run, ConsoleWindowProgress* window)
    : _run(run), _window(window),
      _record(run._gameFolder, PayloadResourceCrc("version.cfg", run.PayloadModule()), UninstallEntries)
  {
    _context._currentVersion._major = run._installedVersion / 100;
    _context._currentVersion._minor = run._installedVersion % 100;
    _context._patchVersion._major = run._patchVersion / 100;
    _context._patchVersion._minor = run._patchVersion % 100;
    _context._window = window;
    _context._module = run.PayloadModule();
    if (run._chosenDistributions.Size() > 0) _context._distribution = run._chosenDistributions[0];
    _context._targetDirectory = run._description.targetDirectory;
    _kind = KindOfPatchRun(run._isPatch, run._sameVersion);
    // The version a run reads must not run ahead of the files: what a patch
    // brings to the executables that tell it waits until the end.
    if (_kind == PatchRunKind::Patch) _held = run._executables;
    _context._heldFiles = &_held;
    _context._notUpdated = &_notUpdated;
    _context._fullDisk = &_fullDisk;
    _context._record = &_record;
    DropRecordedResultsOfNoRun(_context);
  }
  PatchApplication(const PatchApplication&) = delete;
  PatchApplication& operator=(const PatchApplication&) = delete;

  // The sets, then the shortcuts; the exit code. A run that got that far
  // (a same-version check that passed included) leaves the rest to Complete.
  int Run();
  // After the uninstall log (log: its update): the held files go into
  // place, then the registry values that tell the new version, and the run
  // says how it ended. A log that could not take what the run did ends it
  // failed before any of that, as a run stopped there: the version it reads
  // stays, and so does its record, so that a rerun repeats the end and logs
  // it. code: Run's.
  int Complete(int code, const UninstallLogUpdate& log);
  // A run that completed needs its rerun record no more.
  void RemoveRecord() { _record.Remove(); }
  // The run stopped before it changed anything: an earlier one still works.
  bool ChangedNothing() const { return _changedNothing; }

private:
  // Root, prefix and names of a set, its variants chosen for the distributions.
  void CollectSet(PatchContext& context, const char* rootFolder, const char* prefix, int variantMode) const
  {
    context._rootFolder.Assign(rootFolder);
    context._prefix.Assign(prefix);
    CollectPayloadSet(context);
    SelectDistributionVariants(context._names, _run._chosenDistributions, variantMode);
  }

  // A message of the program used as a format, with its values.
  template <class... Args>
  RString MessageText(int id, Args... args) const
  {
    char format[1024];
    LoadLocalizedFormat(_run._instance, id, format, sizeof format);
    char text[2048];
    snprintf(text, sizeof text, format, args...);
    return RString(text);
  }

  void ShowMessageBox(const RString& text) const { ShowErrorMessage(_run._instance, text, MB_ICONERROR); }

  // The sets of this run, in order, with the step prefixes of a patch.
  AutoArray<PlannedSet> PlannedSets() const;
  AutoArray<RString> StepPrefixes() const { return VersionStepPrefixes(_run._installedVersion, _run._patchVersion); }

  // The run's working folder, with xdelta3 in it: made before anything else
  // is done, removed when the run ends; false with the failure reported.
  bool PrepareWorkingFolder();
  // The version steps cover the way from the installed version to the patch's.
  bool StepsCoverTheVersions() const;
  // What a run stopped short left beside the files this payload writes.
  void RemoveLeftovers() const;
  // What an earlier run of the patch made and the uninstall log may not
  // name yet: its patch log, the files its rerun record shows.
  void RecordWhatAnEarlierRunMade() const;
  // The game's drive has room for everything a patch writes at its peak.
  bool HasRoomForTheRun() const;
  int DeltaChains(const PlannedSet& set);
  int VersionSteps(const PlannedSet& set);
  int WholeFiles(const PlannedSet& set);
  int WorkingFiles(const PlannedSet& set);
  int SameVersionCheck();
  // The description's commands; each that was not run is said in the log.
  // False when one was not.
  bool RunTheCommands();
  int Finish();
  // The error report of a set that failed: on a full disk the end says so.
  void ReportSetFailure(int phase);
  // The held files' new content in their place, each checked before it goes
  // in, and those without new content where they are; false (the error
  // reported) when one could not be put there or failed its check. One whose
  // mismatch the user ignored stays as it was, among the files not updated.
  bool PlaceHeldFiles();
  void DiscardHeldFiles() const;
  // The log line that names the files an error left as they were, once.
  void LogNotUpdated();

  PatchRun& _run;
  ConsoleWindowProgress* _window;
  PatchContext _context;
  PatchRunKind _kind = PatchRunKind::Patch;
  AutoArray<RString> _held;
  AutoArray<RString> _notUpdated;
  bool _listedNotUpdated = false;
  RString _fullDisk;       // the drive a write found full; empty: none did, or the run went on past it
  bool _finishing = false; // Run reached the end: Complete finishes it
  bool _verified = false;  // a same-version check passed: Complete says so
  bool _changedNothing = false;
  WorkingFolder _working;
  RerunRecordFile _record;
};

AutoArray<PlannedSet> PatchApplication::PlannedSets() const
{
  PatchSetFacts facts;
  facts._kind = _kind;
  facts._installedVersionText = _run._installedVersionText;
  facts._forceInstallAllFolder = _run._description.forceInstallAllFolder;
  return PlanPayloadSets(facts);
}

void PatchApplication::RemoveLeftovers() const
{
  AutoArray<RString> files;
  AutoArray<RString> folders;
  AutoArray<PlannedSet> sets = PlannedSets();
  // Every member as the payload holds it: another run may have chosen
  // another distribution's variant.
  PatchContext probe = _context;
  auto collect = [&](const char* prefix) {
    probe._rootFolder.Assign(_run._gameFolder);
    probe._prefix.Assign(prefix);
    CollectPayloadSet(probe);
  };
  for (int i = 0; i < sets.Size(); ++i)
  {
    const PlannedSet& set = sets[i];
    if (set._kind == PayloadSetKind::DeltaChains)
    {
      collect(set._prefix);
      CollectDeltaSetLeftovers(probe, DeltaSetMode::Chain, files, folders);
    }
    else if (set._kind == PayloadSetKind::VersionSteps)
    {
      AutoArray<RString> prefixes = StepPrefixes();
      for (int k = 0; k < prefixes.Size(); ++k)
      {
        collect(prefixes[k]);
        CollectDeltaSetLeftovers(probe, DeltaSetMode::Step, files, folders);
      }
    }
    else if (set._kind == PayloadSetKind::WholeFiles)
    {
      collect(set._prefix);
      CollectWholeFileSetFolders(probe, folders);
    }
  }
  for (int i = 0; i < _held.Size(); ++i) files.Add(PendingPathOf(_held[i]));
  // The new record and uninstall log of a run cut short before they took
  // their names.
  if (!_record.Path().IsEmpty()) files.Add(RerunRecordTemporaryOf(_record.Path()));
  files.Add(UninstallLogTemporaryOf(RString(_run._gameFolder) + _run._uninstallLogName));
  RemoveLeftoverFiles(files, folders);
}

void PatchApplication::RecordWhatAnEarlierRunMade() const
{
  RecordFoundPatchLog(UninstallEntries);
  PatchContext probe = _context;
  AutoArray<PlannedSet> sets = PlannedSets();
  for (int i = 0; i < sets.Size(); ++i)
  {
    const PlannedSet& set = sets[i];
    if (set._kind == PayloadSetKind::VersionSteps)
    {
      AutoArray<RString> prefixes = StepPrefixes();
      for (int k = 0; k < prefixes.Size(); ++k)
      {
        CollectSet(probe, _run._gameFolder, prefixes[k], set._variantMode);
        RecordStepMembersDoneEarlier(probe);
      }
    }
    else if (set._kind == PayloadSetKind::WholeFiles && set._logged)
    {
      CollectSet(probe, _run._gameFolder, set._prefix, set._variantMode);
      RecordWholeFilesMadeEarlier(probe);
    }
  }
}

bool PatchApplication::HasRoomForTheRun() const
{
  RunSpace space;
  AutoArray<RString> held;
  PatchContext probe = _context;
  AutoArray<PlannedSet> sets = PlannedSets();
  for (int i = 0; i < sets.Size(); ++i)
  {
    const PlannedSet& set = sets[i];
    if (set._kind == PayloadSetKind::DeltaChains)
    {
      CollectSet(probe, _run._gameFolder, set._prefix, set._variantMode);
      CountChainSpace(probe, space);
    }
    else if (set._kind == PayloadSetKind::VersionSteps)
    {
      AutoArray<RString> prefixes = StepPrefixes();
      for (int k = 0; k < prefixes.Size(); ++k)
      {
        CollectSet(probe, _run._gameFolder, prefixes[k], set._variantMode);
        CountStepSpace(probe, space, held);
      }
    }
    else if (set._kind == PayloadSetKind::WholeFiles)
    {
      CollectSet(probe, _run._gameFolder, set._prefix, set._variantMode);
      CountWholeFileSpace(probe, space);
    }
    // "Tmp\" goes to the working folder, on the temporary folder's drive.
  }
  return HasFreeSpace(_run._gameFolder, space.Needed());
}

bool PatchApplication::PrepareWorkingFolder()
{
  if (_working.IsMade()) return true;
  switch (_working.MakeForRun(_context._module))
  {
  case WorkingFolderStart::Made:
    return true;
  case WorkingFolderStart::NoFolder:
    ReportPatchError(_window, "Temporary directory", PhaseWorkingFolder);
    return false;
  case WorkingFolderStart::NoXdelta3:
    break;
  case WorkingFolderStart::DiskFull:
    _window->Log(43, DriveText(_working.Path()).CStr());
    _window->SetFinished();
    return false;
  case WorkingFolderStart::EarlierRunWorking:
    // No damage of the patch's: the user waits for the other run and tries again.
    _changedNothing = true;
    _window->Log(44);
    _window->SetFinished();
    return false;
  }
  ReportPatchError(_window, "cannot find xdelta3.exe", PhaseWorkingFolder);
  return false;
}

bool PatchApplication::StepsCoverTheVersions() const
{
  if (!VersionStepsReach(_run._installedVersion, _run._patchVersion)) return false;
  AutoArray<RString> prefixes = VersionStepPrefixes(_run._installedVersion, _run._patchVersion);
  PatchContext probe = _context;
  for (int i = 0; i < prefixes.Size(); ++i)
  {
    CollectSet(probe, _run._gameFolder, prefixes[i], VariantsOfSteps);
    if (probe._names.Size() == 0) return false;
  }
  return true;
}

int PatchApplication::DeltaChains(const PlannedSet& set)
{
  if (!PrepareWorkingFolder()) return PatchExitFailed;
  CollectSet(_context, _run._gameFolder, set._prefix, set._variantMode);
  // Chains add nothing to the progress total.
  _window->SetTotal(0);
  ChainMemberFiles(_context._names);
  ApplyDeltaChains(_context, _run._chosenDistributions);
  if (_context._failed)
  {
    ReportSetFailure(set._phase);
    return PatchExitFailed;
  }
  return PreflightPassed;
}

int PatchApplication::VersionSteps(const PlannedSet& set)
{
  if (!PrepareWorkingFolder()) return PatchExitFailed;
  AutoArray<RString> prefixes = StepPrefixes();
  int64_t total = 0;
  for (int i = 0; i < prefixes.Size(); ++i)
  {
    CollectSet(_context, _run._gameFolder, prefixes[i], set._variantMode);
    CountStepProgress(_context, total);
  }
  _window->SetTotal(total);
  for (int i = 0; i < prefixes.Size(); ++i)
  {
    CollectSet(_context, _run._gameFolder, prefixes[i], set._variantMode);
    if (!ApplyDeltaSet(_context, DeltaSetMode::Step)) break;
  }
  if (_context._failed)
  {
    ReportSetFailure(set._phase);
    return PatchExitFailed;
  }
  return PreflightPassed;
}

int PatchApplication::WholeFiles(const PlannedSet& set)
{
  CollectSet(_context, _run._gameFolder, set._prefix, set._variantMode);
  if (set._logged)
  {
    // In the log before they are written: a run stopped meanwhile leaves
    // them behind as files that were there, which a second run logs no more.
    // A log that cannot take them now is said at the end, when it is written
    // again; meanwhile the rerun record keeps them for a rerun to name.
    AutoArray<RString> made = RecordNewWholeFiles(_context);
    if (UpdateUninstallLog(UninstallEntries, _run._gameFolder, _run._uninstallLogName, AppNameValue()).failed &&
        made.Size() > 0)
    {
      RString lines;
      for (int i = 0; i < made.Size(); ++i) lines = lines + RerunRecordMadeLine(made[i]);
      // Neither the log nor the record could name them: none is made.
      if (!_record.Add(lines))
      {
        const RString& record = _record.Path();
        if (IsDiskFullError(0, GetLastError()) || HasLessRoomThan(record, uint64_t(lines.GetLength())))
        {
          _window->Log(41, DriveText(record).CStr(), RerunRecordName);
          RecordFullDisk(_context, record);
        }
        _context._failed = true;
        _context._errorFile.Assign(RerunRecordName);
        ReportSetFailure(set._phase);
        return PatchExitFailed;
      }
    }
  }
  InstallFileSet(_context, false);
  if (set._phase == 0)
  {
    // Not examined: the check of the whole installation that follows tells.
    _context._failed = false;
    return PreflightPassed;
  }
  if (_context._failed)
  {
    ReportSetFailure(set._phase);
    return PatchExitFailed;
  }
  return PreflightPassed;
}

int PatchApplication::WorkingFiles(const PlannedSet& set)
{
  if (!PrepareWorkingFolder()) return PatchExitFailed;
  CollectSet(_context, _working.Path() + "\\", set._prefix, set._variantMode);
  // The working folder is no part of the game: no target directory there.
  RString targetDirectory = _context._targetDirectory;
  _context._targetDirectory = RString();
  // Written and held through the held folder: what the commands start is
  // what was written, until the run ends.
  InstallFileSet(_context, set._logged, &_working);
  _context._targetDirectory = targetDirectory;
  if (_context._failed)
  {
    ReportSetFailure(set._phase);
    return PatchExitFailed;
  }
  _context._rootFolder.Assign(_run._gameFolder);
  if (!RunTheCommands())
  {
    _window->SetFinished();
    return PatchExitFailed;
  }
  return PreflightPassed;
}

int PatchApplication::SameVersionCheck()
{
  _window->Log(11, int(_context._patchVersion._major), int(_context._patchVersion._minor));
  _context._prefix.Assign(RString(_run._installedVersionText) + "\\");
  RString root = _run._gameFolder;
  if (!_context._targetDirectory.IsEmpty()) root = root + _context._targetDirectory + "\\";
  _context._rootFolder.Assign(root);
  CrcCheckAnswer answer = VerifyCrcList(_context, &_run._chosenDistributions, false, false, nullptr);
  _context._rootFolder.Assign(_run._gameFolder);

  bool force = _run._description.forceInstallAllFolder;
  // Before the run says how it ended: a command that was not run fails it.
  bool commandsRan = true;
  if (force)
  {
    commandsRan = RunTheCommands();
    WriteShortcuts(_run._description, _window->GetDialog(), _run._gameFolder, UninstallEntries,
                   _context._distribution);
  }
  if (answer == CrcCheckPassed && _notUpdated.Size() > 0)
  {
    LogNotUpdated();
    answer = CrcCheckStop;
  }
  else if (answer == CrcCheckPassed && !commandsRan)
  {
    answer = CrcCheckStop;
  }
  else if (answer == CrcCheckPassed)
  {
    // Said once the uninstall log took what the run did.
    _verified = true;
    return PatchExitDone;
  }
  else
  {
    ReportPatchError(_window, _run._installedVersionText, PhaseSameVersionCheck);
  }
  _window->SetFinished();
  return PatchExitFailed;
}

bool PatchApplication::RunTheCommands()
{
  AutoArray<RString> notRun =
    RunCommands(_run._description, _context, _working.Path(), _working.TemporaryNamedPlainly());
  for (int i = 0; i < notRun.Size(); ++i) _window->Log(45, notRun[i].CStr());
  return notRun.Size() == 0;
}

int PatchApplication::Finish()
{
  if (!_context._touched)
  {
    ShowMessageBox(MessageText(3, _run._installedVersionText.CStr(), _run._patchVersionText.CStr()));
    return PatchExitFailed;
  }
  WriteShortcuts(_run._description, _window->GetDialog(), _run._gameFolder, UninstallEntries, _context._distribution);
  _finishing = true;
  return PatchExitDone;
}

void PatchApplication::ReportSetFailure(int phase)
{
  if (_fullDisk.IsEmpty())
  {
    ReportPatchError(_window, _context._errorFile, phase);
    return;
  }
  // Not a damaged patch: room on the disk lets a second run go on.
  _window->Log(43, _fullDisk.CStr());
  _window->SetFinished();
}

bool PatchApplication::PlaceHeldFiles()
{
  RString root = _run._gameFolder;
  RString targetRoot = _context._targetDirectory.IsEmpty() ? RString() : root + _context._targetDirectory + "\\";
  const int notUpdated = _notUpdated.Size();
  // The first executable tells the version: it goes last, and only when
  // every other took its new content; else the version stays, and a second
  // run repeats the end.
  for (int i = _held.Size() - 1; i >= 0; --i)
  {
    if (i == 0 && _notUpdated.Size() > notUpdated) break;
    RString pending = PendingPathOf(_held[i]);
    // Checked as the lists name it: below the target directory or the game folder.
    RString folder = !targetRoot.IsEmpty() && StartsNoCase(_held[i], targetRoot) ? targetRoot : root;
    const char* name = StartsNoCase(_held[i], folder) ? _held[i].CStr() + folder.GetLength() : _held[i].CStr();
    PatchContext check = _context;
    check._rootFolder.Assign(folder);
    if (GetFileAttributesA(pending) == INVALID_FILE_ATTRIBUTES)
    {
      // Nothing of the run's waits for it: it must already be as the patch
      // brings it (a pending file that went missing leaves it short).
      if (VerifyCrcList(check, nullptr, false, false, name) == CrcCheckPassed) continue;
      ReportPatchError(_window, name, PhaseDeltas);
      return false;
    }
    // Its folders held and neither file a link, as for every other write.
    WriteScope folders;
    if (!folders.HoldFolderOf(_held[i]) || !MayReplaceFile(_held[i]) || !MayReplaceFile(pending))
    {
      ReportPatchError(_window, name, PhaseDeltas);
      return false;
    }
    // What goes in is checked first: a pending file changed since it was
    // written never takes the executable's place.
    int ignored = _notUpdated.Size();
    CrcCheckAnswer answer = CrcCheckRetry;
    while (answer == CrcCheckRetry) answer = VerifyCrcListAt(check, false, name, pending);
    if (answer != CrcCheckPassed)
    {
      ReportPatchError(_window, name, PhaseDeltas);
      return false;
    }
    if (_notUpdated.Size() > ignored) continue;
    ClearAttributesOfSoleName(_held[i]);
    if (!MoveFileExA(pending, _held[i], MOVEFILE_REPLACE_EXISTING))
    {
      ReportPatchError(_window, name, PhaseDeltas);
      return false;
    }
  }
  return true;
}

void PatchApplication::DiscardHeldFiles() const
{
  for (int i = 0; i < _held.Size(); ++i)
  {
    RString pending = PendingPathOf(_held[i]);
    WriteScope folders;
    if (GetFileAttributesA(pending) != INVALID_FILE_ATTRIBUTES && folders.HoldFolderOf(pending))
      DeleteFileItself(pending);
  }
}

void PatchApplication::LogNotUpdated()
{
  if (_notUpdated.Size() == 0 || _listedNotUpdated) return;
  _listedNotUpdated = true;
  _window->Log(40, NotUpdatedFilesText(_notUpdated, 1536).CStr());
}

int PatchApplication::Complete(int code, const UninstallLogUpdate& log)
{
  // What an earlier run that still works has waiting is its own.
  if (_changedNothing) return code;
  if (_verified)
  {
    if (log.failed)
    {
      // Not applied while the log lacks what the run did: its record stays too.
      if (log.diskFull) _window->Log(43, DriveText(log.path).CStr());
      _window->SetFinished();
      return PatchExitFailed;
    }
    if (_record.Earlier().WholeLength() > 0)
    {
      // An earlier run of this patch gave the executables their new content
      // and was stopped before the values that tell it: this run ends it.
      WriteRegistryValues(_run._descriptionFile, _context._distribution);
      _window->Log(6, _run._patchVersionText.CStr());
    }
    else if (_run._description.forceInstallAllFolder)
    {
      _window->Log(6, _run._patchVersionText.CStr());
    }
    else
    {
      _window->Log(4, _run._installedVersionText.CStr());
    }
    _window->SetFinished();
    return PatchExitDone;
  }
  if (!_finishing)
  {
    DiscardHeldFiles();
    // What an error left as it was is said on a failed end too.
    LogNotUpdated();
    return code;
  }
  // A file left as it was: the version stays, so that a second run repeats
  // it; so it does while the uninstall log lacks what the run did.
  bool complete = !log.failed && _notUpdated.Size() == 0 && PlaceHeldFiles() && _notUpdated.Size() == 0;
  if (!complete) DiscardHeldFiles();
  // The values that tell the version a run brought, once the executables
  // that tell it hold their new content.
  if (complete) WriteRegistryValues(_run._descriptionFile, _context._distribution);
  _window->SetStatusText("%s", "");
  _window->StopAnimation();
  if (_notUpdated.Size() > 0) LogNotUpdated();
  else if (complete && !_run._addonName.IsEmpty()) _window->Log(8, _run._addonName.CStr());
  else if (complete) _window->Log(6, _run._patchVersionText.CStr());
  else if (log.diskFull) _window->Log(43, DriveText(log.path).CStr());
  _window->SetFinished();
  return complete ? PatchExitDone : PatchExitFailed;
}

int PatchApplication::Run()
{
  PatchRunKind kind = _kind;
  // A patch that has no step for every version on the way would leave the
  // installation short of its version: refused before anything is written.
  if (kind == PatchRunKind::Patch && !StepsCoverTheVersions())
  {
    ShowMessageBox(MessageText(3, _run._installedVersionText.CStr(), _run._patchVersionText.CStr()));
    return PatchExitFailed;
  }

  _window->Show(true);
  int title = TitleMessageId(_run._addonName, _run._installedVersionText, _run._patchVersionText);
  if (title == 17) _window->SetTitle(17, _run._addonName.CStr());
  else if (title == 31) _window->SetTitle(31, _run._installedVersionText.CStr());
  else _window->SetTitle(16, _run._installedVersionText.CStr(), _run._patchVersionText.CStr());
  _window->SetTotal(0);
  _window->Step(0);

  // First of all: while an earlier run still works, nothing of the game's is touched.
  if (!PrepareWorkingFolder()) return PatchExitFailed;
  RemoveLeftovers();
  RecordWhatAnEarlierRunMade();
  if (kind == PatchRunKind::Patch && !HasRoomForTheRun())
  {
    ShowMessageBox(MessageText(7, DriveText(_run._gameFolder).CStr()));
    return PatchExitFailed;
  }
  AutoArray<PlannedSet> sets = PlannedSets();
  for (int i = 0; i < sets.Size(); ++i)
  {
    const PlannedSet& set = sets[i];
    int code = PreflightPassed;
    switch (set._kind)
    {
    case PayloadSetKind::DeltaChains:
      code = DeltaChains(set);
      if (code == PreflightPassed && kind != PatchRunKind::SameVersion)
      {
        if (!_run._addonName.IsEmpty()) _window->Log(17, _run._addonName.CStr());
        else _window->Log(16, _run._installedVersionText.CStr(), _run._patchVersionText.CStr());
      }
      break;
    case PayloadSetKind::VersionSteps: code = VersionSteps(set); break;
    case PayloadSetKind::WholeFiles: code = WholeFiles(set); break;
    case PayloadSetKind::WorkingFiles: code = WorkingFiles(set); break;
    case PayloadSetKind::Verify: return SameVersionCheck();
    }
    if (code != PreflightPassed) return code;
  }
  return Finish();
}
} // namespace

int ApplyPatchStages(PatchRun& run, ConsoleWindowProgress* window)
{
  // Without the window nothing could be shown or checked.
  if (!window) return PatchExitFailed;
  PatchApplication application(run, window);
  int code = application.Run();
  // What was done is the uninstaller's, also when the run failed; before the
  // held files, so that a run stopped before them repeats everything, and
  // one whose log could not take it ends as such a run. A run that changed
  // nothing leaves the log as it was.
  UninstallLogUpdate log;
  if (!application.ChangedNothing())
    log = WriteUninstallLog(UninstallEntries, run._gameFolder, run._uninstallLogName, AppNameValue(), window);
  code = application.Complete(code, log);
  if (code == PatchExitDone) application.RemoveRecord();
  return code;
}
