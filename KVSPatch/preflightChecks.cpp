#include "KVSPatch/preflightChecks.hpp"

#include "KVSPatch/applyStageRules.hpp"
#include "KVSPatch/commands.hpp"
#include "KVSPatch/distributionDialog.hpp"
#include "KVSPatch/fileUtils.hpp"
#include "KVSPatch/gameFolder.hpp"
#include "KVSPatch/gamePaths.hpp"
#include "KVSPatch/preflightRules.hpp"
#include "KVSPatch/patchMessages.hpp"
#include "KVSPatch/patchPublicKey.hpp"
#include "KVSPatch/payload.hpp"
#include "KVSPatch/payloadScan.hpp"
#include "KVSPatch/payloadView.hpp"
#include "KVSPatch/registryWrites.hpp"
#include "KVSPatch/uninstallLogWriter.hpp"
#include "KVSPatch/version.hpp"
#include "KVSPatch/workingFolder.hpp"
#include "KVSPatch/writeGuard.hpp"

#include "Es/Framework/appFrame.hpp"
#include "Setup/Common/widePath.hpp"

#include <cstdio>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace
{
// Message id of instance loaded into a buffer of size bytes.
RString Message(HINSTANCE instance, int id, int size, bool asFormat = false)
{
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[size_t(size)]);
  if (!buffer) return RString();
  if (asFormat)
    LoadLocalizedFormat(instance, id, buffer.get(), size);
  else
    LoadLocalizedString(instance, id, buffer.get(), size);
  return RString(buffer.get());
}

// Shows the refusal's box with text, unless the refusal keeps quiet in a
// silent run, and gives its exit code.
int Refuse(const PatchRun& run, PatchRefusal refusal, const char* text = "")
{
  const PatchRefusalRule& rule = RuleOfRefusal(refusal);
  if (!(rule._hiddenBySilent && run._options.silent))
  {
    if (rule._box == RefusalBox::Error)
      ShowErrorMessage(run._instance, text, MB_ICONERROR);
    else if (rule._box == RefusalBox::SteamWarning)
      PatchMessageBox(nullptr, text, "Patch error", MB_ICONERROR);
  }
  return rule._exitCode;
}

int RefuseFixed(const PatchRun& run, PatchRefusal refusal)
{
  return Refuse(run, refusal, RefusalText(refusal));
}

int RefuseNotInstalled(const PatchRun& run, int bufferSize)
{
  return Refuse(run, PatchRefusal::NotInstalled, Message(run._instance, 2, bufferSize));
}

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param)
{
  if (!IS_INTRESOURCE(name)) reinterpret_cast<AutoArray<RString>*>(param)->Add(RString(name));
  return TRUE;
}

// Every RCDATA name of the payload module, as the sets will see them.
AutoArray<RString> PayloadNames(HMODULE module)
{
  AutoArray<RString> names;
  EnumResourceNamesA(module ? module : GetModuleHandleA(nullptr), RT_RCDATA, CollectName,
                     reinterpret_cast<LONG_PTR>(&names));
  return names;
}

// A file (not a folder) matching "*.vdf" in folder, which ends with a backslash.
bool HoldsSteamFiles(const char* folder)
{
  WIN32_FIND_DATAA found;
  UniqueFindHandle find(FindFirstFileA(RString(folder) + "*.vdf", &found));
  if (!find) return false;
  do
  {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  } while (FindNextFileA(find.Get(), &found));
  return false;
}

// The module path's file, held for reading alone before it is loaded by the
// same name: what is loaded is what stays held. Nothing when either fails.
void LoadPayloadModule(PatchRun& run, const char* path)
{
  WidePath wide;
  if (!wide.AssignAnsi(path)) return;
  UniqueHandle file(
    CreateFileW(wide.CStr(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  run._module.Reset(LoadLibraryExW(wide.CStr(), nullptr, LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE));
  if (run._module) run._moduleFile = std::move(file);
}

// The options, the payload module, the description and its signature, the tree.
int ReadSignedDescription(PatchRun& run, const char* commandLine)
{
  run._options = ParsePatchOptions(commandLine);

  if (IsPayloadModulePath(commandLine)) LoadPayloadModule(run, commandLine);
  // A command line that does not load leaves the payload in the program
  // itself: its image, and its file held since the start. Its name is never
  // read again, since by now another file may stand there.
  if (!run._module && !IsProgramPayloadHeld()) return RefuseFixed(run, PatchRefusal::CorruptedPayload);

  DWORD descriptionSize = 0;
  const void* description = FindPayloadResource(&descriptionSize, run.PayloadModule(), "version.cfg");
  if (!description) return RefuseFixed(run, PatchRefusal::NoDescription);

  run._signature.publicKey.Init(PatchPublicKey, PatchPublicKeyLength);
  DWORD signatureSize = 0;
  const void* signature = FindPayloadResource(&signatureSize, run.PayloadModule(), "version.cfg.sign");
  if (!signature) return RefuseFixed(run, PatchRefusal::NoSignature);
  run._signature.signature.Init(signature, int(signatureSize));
  int verified = VerifyPatchSignature(description, uint32_t(descriptionSize), run._signature);
  if (verified != PatchSignatureOk)
  {
    DWORD error = GetLastError();
    return Refuse(run, PatchRefusal::BadSignature, BadSignatureText(verified, uint32_t(error)));
  }

  // What was read stays; the keys a damaged tree lacks read as missing.
  LoadPatchDescription(run._descriptionFile, description, descriptionSize);
  return PreflightPassed;
}

// The game folder, its executables and the versions.
int FindTheGame(PatchRun& run)
{
  const PatchDescription& description = run._description;
  if (!FindGameFolder(description, run._descriptionFile, run._options, &run._gameFolder))
    return RefuseNotInstalled(run, 256);
  if (description.hasAppName)
  {
    run._executables = FindExecutables(description, run._gameFolder);
    if (run._executables.Size() == 0) return RefuseNotInstalled(run, 1024);
    run._installedVersionText = VersionOfFirstExecutable(run._executables);
    if (run._installedVersionText.IsEmpty()) return RefuseNotInstalled(run, 1024);
  }
  else
  {
    run._installedVersionText = description.version;
  }

  run._patchVersionText = description.version;
  run._patchVersion = ParseVersion(run._patchVersionText);
  run._installedVersion = ParseVersion(run._installedVersionText);
  run._addonName = description.name;
  run._requiredForAddons = description.requiredForAddons;
  run._requiredForPatch = description.requiredForPatch;
  run._isPatch = description.isPatch;
  return PreflightPassed;
}

// What the payload's paths are made of.
PayloadTargetFacts PayloadTargets(const PatchRun& run)
{
  PayloadTargetFacts facts;
  facts._gameFolder = run._gameFolder;
  facts._targetDirectory = run._description.targetDirectory;
  facts._installedVersionText = run._installedVersionText;
  facts._installedVersion = run._installedVersion;
  facts._patchVersion = run._patchVersion;
  return facts;
}

PatchVersionFacts VersionFacts(const PatchRun& run)
{
  PatchVersionFacts facts;
  facts._isPatch = run._isPatch;
  facts._installedText = run._installedVersionText;
  facts._installed = run._installedVersion;
  facts._patchText = run._patchVersionText;
  facts._patch = run._patchVersion;
  facts._requiredForPatch = run._requiredForPatch;
  facts._requiredForAddons = run._requiredForAddons;
  return facts;
}

// The version rules: a required version, the same version, a newer one.
int CheckVersions(PatchRun& run)
{
  PatchVersionVerdict verdict = CheckPatchVersions(VersionFacts(run));
  run._sameVersion = verdict._sameVersion;

  char text[2048];
  if (verdict._refusal == PatchRefusal::VersionRequired)
  {
    RString format = Message(run._instance, 19, 1024, true);
    snprintf(text, sizeof text, format, int(verdict._required / 100), int(verdict._required % 100),
             int(run._installedVersion / 100), int(run._installedVersion % 100));
    return Refuse(run, verdict._refusal, text);
  }
  if (verdict._refusal == PatchRefusal::VersionNotNewer)
  {
    RString format = Message(run._instance, 5, 1024, true);
    snprintf(text, sizeof text, format, run._installedVersionText.CStr(), run._patchVersionText.CStr());
    return Refuse(run, verdict._refusal, text);
  }
  return PreflightPassed;
}

// Each command of a run that runs them can be started as the run would
// start it, with the working folder in the temporary folder and TEMP as the
// run will name it: else the run would stop at its commands with every
// file patched. A run the version rules refuse runs none; one without a
// temporary folder stops before it changes anything.
int CheckCommandsCanStart(const PatchRun& run)
{
  PatchVersionVerdict verdict = CheckPatchVersions(VersionFacts(run));
  if (verdict._refusal != PatchRefusal::None ||
      !RunsCommands(KindOfPatchRun(run._isPatch, verdict._sameVersion), run._description.forceInstallAllFolder))
    return PreflightPassed;
  TemporaryNaming naming = NameTemporaryFolder();
  if (naming._temporary.IsEmpty()) return PreflightPassed;
  RString line = FirstCommandNotStarted(run._description, WorkingFolderOf(naming._temporary), naming._plain);
  if (line.IsEmpty()) return PreflightPassed;
  // Room for the whole line, however long.
  RString format = Message(run._instance, 45, 1024, true);
  std::vector<char> text(size_t(format.GetLength()) + size_t(line.GetLength()) + 1);
  snprintf(text.data(), text.size(), format, line.CStr());
  return Refuse(run, PatchRefusal::CommandNotStarted, text.data());
}

// The confirmation, then the distribution: forced or chosen.
int ConfirmAndChoose(PatchRun& run, ConsoleWindowProgress* window)
{
  if (!run._options.silent)
  {
    RString question = Message(run._instance, 25, 2048) + "\n" + Message(run._instance, 26, 2048);
    RString caption = Message(run._instance, 1, 256);
    if (!IsConfirmed(PatchMessageBox(nullptr, question, caption, MB_YESNO | MB_ICONQUESTION)))
      return Refuse(run, PatchRefusal::Declined);
  }

  run._chosenDistributions.Clear();
  if (run._candidates.Size() > 1)
  {
    RString chosen = run._description.forceDistribution;
    if (chosen.IsEmpty())
    {
      DistributionDialog dialog(run._instance, run._distributionRecords, run._candidates);
      chosen = dialog.Chosen();
    }
    if (chosen.IsEmpty()) return Refuse(run, PatchRefusal::NoDistribution);
    run._chosenDistributions.Add(chosen);
  }
  else if (run._candidates.Size() == 1)
  {
    run._chosenDistributions.Add(run._candidates[0]);
  }
  AddParentDistributions(run._distributionRecords, run._chosenDistributions, window);
  return PreflightPassed;
}
} // namespace

int RunPreflightChecks(PatchRun& run, HINSTANCE instance, const char* commandLine, ConsoleWindowProgress* window)
{
  run._instance = instance;
  int code = ReadSignedDescription(run, commandLine);
  if (code != PreflightPassed) return code;

  // Only the description is signed: a member name that could lead a set out
  // of its folder refuses the payload before anything is believed or written.
  AutoArray<RString> names = PayloadNames(run.PayloadModule());
  int hostile = FindHostilePayloadName(names);
  if (hostile >= 0)
  {
    LogMessage("Payload member refused: %s", names[hostile].CStr());
    return RefuseFixed(run, PatchRefusal::CorruptedPayload);
  }

  run._description = ReadPatchDescription(run._descriptionFile);
  SetVersionValue(run._description.version);
  if (!run._description.displayName.IsEmpty()) SetAppNameValue(run._description.displayName);

  code = FindTheGame(run);
  if (code != PreflightPassed) return code;

  // Below the game folder nothing is written through a link; a member whose
  // path runs through one refuses the payload before anything is written.
  SetGuardedGameFolder(run._gameFolder);
  RString linked = FindLinkedPayloadTarget(names, run.PayloadModule(), PayloadTargets(run));
  if (!linked.IsEmpty())
  {
    LogMessage("Payload target refused: %s", linked.CStr());
    return RefuseFixed(run, PatchRefusal::CorruptedPayload);
  }

  // Before anything is written: a run refused for its commands changes nothing.
  code = CheckCommandsCanStart(run);
  if (code != PreflightPassed) return code;

  // Before the running check and the confirmation: a refused or declined run
  // may have written them.
  WriteFileAssociations(run._descriptionFile, run._gameFolder + run._description.targetDirectory, UninstallEntries);

  int running = FindRunningExecutable(run._executables);
  if (running >= 0) return Refuse(run, PatchRefusal::GameRunning, GameRunningText(run._executables[running]));

  code = CheckVersions(run);
  if (code != PreflightPassed) return code;

  ReadDistributions(run._descriptionFile, run._distributionRecords, run._candidates);
  if (run._candidates.Size() > 0) RecogniseDistribution(run._descriptionFile, run._gameFolder, run._candidates);

  run._uninstallLogName = run._description.uninstallLog;

  if (run._description.doNotInstallIntoSteam &&
      HoldsSteamFiles(AddTrailingBackslash(run._gameFolder + run._description.targetDirectory)))
    return RefuseFixed(run, PatchRefusal::Steam);

  return ConfirmAndChoose(run, window);
}
