#include "KVSPatch/applyStages.hpp"

#include "KVSPatch/applyStageRules.hpp"
#include "KVSPatch/commands.hpp"
#include "KVSPatch/crcCheck.hpp"
#include "KVSPatch/distributions.hpp"
#include "KVSPatch/preflightRules.hpp"
#include "KVSPatch/patchMessages.hpp"
#include "KVSPatch/payload.hpp"
#include "KVSPatch/payloadApply.hpp"
#include "KVSPatch/registryWrites.hpp"
#include "KVSPatch/shortcuts.hpp"
#include "KVSPatch/uninstallLogWriter.hpp"
#include "KVSPatch/workingFolder.hpp"

#include <cstdio>

namespace
{
class PatchApplication
{
public:
  PatchApplication(PatchRun& run, ConsoleWindowProgress* window) : _run(run), _window(window)
  {
    _context._currentVersion._major = run._installedVersion / 100;
    _context._currentVersion._minor = run._installedVersion % 100;
    _context._patchVersion._major = run._patchVersion / 100;
    _context._patchVersion._minor = run._patchVersion % 100;
    _context._window = window;
    _context._module = run.PayloadModule();
    if (run._chosenDistributions.Size() > 0) _context._distribution = run._chosenDistributions[0];
    _context._targetDirectory = run._description.targetDirectory;
  }

  int Run();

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

  // The run's working folder, with xdelta3 in it: made at the first set
  // that needs it, removed when the run ends.
  bool PrepareWorkingFolder();
  // The version steps cover the way from the installed version to the patch's.
  bool StepsCoverTheVersions() const;
  int DeltaChains(const PlannedSet& set);
  int VersionSteps(const PlannedSet& set);
  int WholeFiles(const PlannedSet& set);
  int WorkingFiles(const PlannedSet& set);
  int SameVersionCheck();
  int Finish();

  PatchRun& _run;
  ConsoleWindowProgress* _window;
  PatchContext _context;
  WorkingFolder _working;
};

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
  int64_t total = 0;
  if (CheckPayloadSpace(_context, total))
  {
    _window->SetTotal(total);
    ChainMemberFiles(_context._names);
    ApplyDeltaChains(_context, _run._chosenDistributions);
  }
  if (_context._failed)
  {
    ReportPatchError(_window, _context._errorFile, set._phase);
    return PatchExitFailed;
  }
  return PreflightPassed;
}

int PatchApplication::VersionSteps(const PlannedSet& set)
{
  if (!PrepareWorkingFolder()) return PatchExitFailed;
  AutoArray<RString> prefixes = VersionStepPrefixes(_run._installedVersion, _run._patchVersion);
  int64_t total = 0;
  for (int i = 0; i < prefixes.Size(); ++i)
  {
    CollectSet(_context, _run._gameFolder, prefixes[i], set._variantMode);
    if (!CheckPayloadSpace(_context, total))
    {
      ShowMessageBox(MessageText(7, DriveText(_run._gameFolder).CStr()));
      return PatchExitFailed;
    }
  }
  _window->SetTotal(total);
  for (int i = 0; i < prefixes.Size(); ++i)
  {
    CollectSet(_context, _run._gameFolder, prefixes[i], set._variantMode);
    if (!ApplyDeltaSet(_context, DeltaSetMode::Step)) break;
  }
  if (_context._failed)
  {
    ReportPatchError(_window, _context._errorFile, set._phase);
    return PatchExitFailed;
  }
  return PreflightPassed;
}

int PatchApplication::WholeFiles(const PlannedSet& set)
{
  CollectSet(_context, _run._gameFolder, set._prefix, set._variantMode);
  InstallFileSet(_context, set._logged);
  if (set._phase == 0)
  {
    // Not examined: the check of the whole installation that follows tells.
    _context._failed = false;
    return PreflightPassed;
  }
  if (_context._failed)
  {
    ReportPatchError(_window, _context._errorFile, set._phase);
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
  InstallFileSet(_context, set._logged);
  _context._targetDirectory = targetDirectory;
  // What the commands start stays what was extracted until the run ends.
  RString held;
  if (!_context._failed && !_working.HoldSetFiles(_context, held))
  {
    _context._failed = true;
    _context._errorFile.Assign(held);
  }
  if (_context._failed)
  {
    ReportPatchError(_window, _context._errorFile, set._phase);
    return PatchExitFailed;
  }
  _context._rootFolder.Assign(_run._gameFolder);
  RunCommands(_run._description, _context);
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
  if (answer == CrcCheckPassed)
  {
    if (force) _window->Log(6, _run._patchVersionText.CStr());
    else _window->Log(4, _run._installedVersionText.CStr());
  }
  else
  {
    ReportPatchError(_window, _run._installedVersionText, PhaseSameVersionCheck);
  }
  _window->SetFinished();
  if (force)
  {
    RunCommands(_run._description, _context);
    WriteShortcuts(_run._description, _window->GetDialog(), _run._gameFolder, UninstallEntries,
                   _context._distribution);
  }
  return answer == CrcCheckPassed ? PatchExitDone : PatchExitFailed;
}

int PatchApplication::Finish()
{
  if (!_context._touched)
  {
    ShowMessageBox(MessageText(3, _run._installedVersionText.CStr(), _run._patchVersionText.CStr()));
    return PatchExitFailed;
  }
  WriteRegistryValues(_run._descriptionFile, _context._distribution);
  WriteShortcuts(_run._description, _window->GetDialog(), _run._gameFolder, UninstallEntries, _context._distribution);
  _window->SetStatusText("%s", "");
  _window->StopAnimation();
  if (!_run._addonName.IsEmpty()) _window->Log(8, _run._addonName.CStr());
  else _window->Log(6, _run._patchVersionText.CStr());
  _window->SetFinished();
  return PatchExitDone;
}

int PatchApplication::Run()
{
  PatchRunKind kind = KindOfPatchRun(_run._isPatch, _run._sameVersion);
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

  PatchSetFacts facts;
  facts._kind = kind;
  facts._installedVersionText = _run._installedVersionText;
  facts._forceInstallAllFolder = _run._description.forceInstallAllFolder;
  AutoArray<PlannedSet> sets = PlanPayloadSets(facts);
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
  int code = PatchApplication(run, window).Run();
  // What was done is the uninstaller's, also when the run failed.
  WriteUninstallLog(UninstallEntries, run._gameFolder, run._uninstallLogName, AppNameValue(), window);
  return code;
}
