#pragma once
// The checks that may refuse a patch before anything is applied: the version
// rules, and what each refusal shows and which exit code it gives. Decisions
// over plain data; the patch run (preflightChecks.hpp) carries them out. Any thread.

#include "Es/Strings/rString.hpp"

#include <cstdint>

// Exit codes of a patch run.
constexpr int PatchExitDone = 0;
constexpr int PatchExitFailed = 1;
constexpr int PatchExitDeclined = 10;

enum class PatchRefusal
{
  None,
  NoDescription,    // no "VERSION.CFG"
  NoSignature,      // no "VERSION.CFG.SIGN"
  BadSignature,     // the signature check failed
  CorruptedPayload, // a member name could reach outside its folder
  NotInstalled,     // no game folder, no executable, no version text
  GameRunning,
  VersionRequired,  // the installed version is below the one asked for
  VersionNotNewer,  // a patch not above the installed version
  Steam,            // a Steam folder and doNotInstallIntoSteam
  CommandNotStarted, // a command of the run could not be started (message 45)
  Declined,         // the confirmation was not answered Yes
  NoDistribution    // the distribution choice was cancelled
};

enum class RefusalBox
{
  None,         // nothing is shown
  Error,        // an error box captioned with message 1
  SteamWarning  // the box captioned "Patch error"
};

struct PatchRefusalRule
{
  RefusalBox _box;
  int _messageId;      // the numbered message shown; 0: the fixed text
  const char* _text;   // the fixed text (a format where it takes values); null: none
  bool _hiddenBySilent;
  int _exitCode;
};

// What the refusal shows and the code the run ends with. None gives no box
// and PatchExitDone.
const PatchRefusalRule& RuleOfRefusal(PatchRefusal refusal);

// The fixed text of a refusal that shows no values; empty for the others.
RString RefusalText(PatchRefusal refusal);
// The two fixed texts with values: the failed step's code and the system's
// error code (shown as a signed number), and the running executable's path.
RString BadSignatureText(int code, uint32_t systemError);
RString GameRunningText(const char* executable);

// What the version rules look at.
struct PatchVersionFacts
{
  bool _isPatch = false;
  const char* _installedText = ""; // the installed version's text
  int32_t _installed = 0;          // and its number (major * 100 + minor)
  const char* _patchText = "";     // the description's version
  int32_t _patch = 0;
  int32_t _requiredForPatch = 0;   // 0 or less: any installed version
  int32_t _requiredForAddons = 0;
};

struct PatchVersionVerdict
{
  PatchRefusal _refusal = PatchRefusal::None; // None, VersionRequired or VersionNotNewer
  int32_t _required = 0;                      // VersionRequired: the version asked for
  bool _sameVersion = false;                  // a patch of the installed version's text
};

// A patch: refused below requiredForPatch (when that is at least 1); the same
// version text (ASCII letters without case) is a same-version run; otherwise
// the patch's number must be above the installed one (1.10 is above 1.9).
// An add-on: refused below requiredForAddons, any version otherwise.
PatchVersionVerdict CheckPatchVersions(const PatchVersionFacts& facts);

// Whether a confirmation box's answer (MessageBoxA's: 6 is Yes) lets the
// run go on. A box that could not be shown (0 or -1) counts as No.
bool IsConfirmed(int answer);
