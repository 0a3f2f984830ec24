#pragma once
// One patch run: what the checks before the confirmation learn, kept for the
// part that applies the payload (applyStages.hpp). Worker thread only: the
// run lives on its stack from the first check to the exit code.

#include "KVSPatch/consoleWindow.hpp"
#include "KVSPatch/distributions.hpp"
#include "KVSPatch/patchDescription.hpp"
#include "KVSPatch/patchOptions.hpp"
#include "KVSPatch/signature.hpp"

#include "El/ParamFile/paramFile.hpp"
#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"
#include "Setup/Common/winHandles.hpp"

#include <cstdint>

#include <windows.h>

struct PatchRun
{
  PatchRun() = default;
  PatchRun(const PatchRun&) = delete;
  PatchRun& operator=(const PatchRun&) = delete;

  // The payload module; null: the patcher's own executable. The resources
  // found in it belong to it, so it is freed only with the run.
  HMODULE PayloadModule() const { return _module.Get(); }

  HINSTANCE _instance = nullptr; // the program: string resources and dialogs
  PatchOptions _options;
  // The payload module's file, held from before it was loaded until after
  // it is freed: no write, rename or delete meanwhile.
  UniqueHandle _moduleFile;
  UniqueModule _module;

  // The description's tree before the record whose handles lock its classes.
  ParamFile _descriptionFile;
  PatchSignature _signature;
  PatchDescription _description;

  RString _gameFolder; // ends with a backslash
  AutoArray<RString> _executables;
  RString _installedVersionText;
  int32_t _installedVersion = 0; // major * 100 + minor
  RString _patchVersionText;
  int32_t _patchVersion = 0;
  RString _addonName; // empty: a patch, not an add-on installation
  int32_t _requiredForAddons = 0;
  int32_t _requiredForPatch = 0;
  bool _isPatch = false;
  bool _sameVersion = false; // a patch of the installed version's text
  RString _uninstallLogName;

  AutoArray<DistributionRecord> _distributionRecords;
  AutoArray<RString> _candidates;          // the distributions the marker files left
  AutoArray<RString> _chosenDistributions; // the chosen one, then its parents
};

// What RunPreflightChecks returns when the payload is to be applied.
constexpr int PreflightPassed = -1;

// Everything before the payload is applied: the options, the payload module
// (commandLine, when it names one by its absolute path and it loads as a
// data file; else the program itself, whose file HoldProgramPayload must
// hold, or the payload is refused as corrupted), the signed description, the
// member names, the game, its version, the file associations (their entries
// join UninstallEntries), the refusals, the confirmation and the choice of
// the distribution. Fills run as it goes; a refusal shows its box and gives
// its exit code, else PreflightPassed. window, not owned and possibly null, gets
// only the chosen distribution's name in its log; it stays hidden.
int RunPreflightChecks(PatchRun& run, HINSTANCE instance, const char* commandLine, ConsoleWindowProgress* window);
