/*
 * Decides which refusal a patch run gets from its versions, and what each refusal shows and
 * returns, without touching the registry, files or windows. CheckPatchVersions turns plain numbers
 * and texts into a PatchRefusal, and that value is the row index by which RuleOfRefusal finds the
 * box, the message and the exit code. Rows whose text takes values are filled in by
 * BadSignatureText and GameRunningText, while RefusalText serves the fixed ones.
 */
#include "KVSPatch/preflightRules.hpp"

#include "Es/Strings/strFunctions.hpp"

namespace
{
// In the order of PatchRefusal.
const PatchRefusalRule refusalRules[] = {
  {RefusalBox::None, 0, nullptr, false, PatchExitDone},
  {RefusalBox::Error, 0, "Patch file is corrupted, error 1.", false, PatchExitFailed},
  {RefusalBox::Error, 0, "Patch file is corrupted, error 2.", false, PatchExitFailed},
  {RefusalBox::Error, 0, "Patch file is corrupted, error %d/%d.", false, PatchExitFailed},
  {RefusalBox::Error, 0, "Patch file is corrupted, error 8.", false, PatchExitFailed},
  {RefusalBox::Error, 2, nullptr, true, PatchExitFailed},
  {RefusalBox::Error, 0, "Couldn't apply patch, because %s is running.", false, PatchExitFailed},
  {RefusalBox::Error, 19, nullptr, false, PatchExitFailed},
  {RefusalBox::Error, 5, nullptr, false, PatchExitFailed},
  {RefusalBox::SteamWarning, 0, "This patch will not work with Steam version of the game.", false, PatchExitFailed},
  {RefusalBox::Error, 45, nullptr, false, PatchExitFailed},
  {RefusalBox::None, 0, nullptr, false, PatchExitDeclined},
  {RefusalBox::None, 0, nullptr, false, PatchExitFailed},
};
// NoDistribution has to stay the last enumerator for this count to hold. Only the number of rows
// is checked, not that each stands at its enumerator's place.
static_assert(sizeof refusalRules / sizeof refusalRules[0] == size_t(PatchRefusal::NoDistribution) + 1);

} // namespace

const PatchRefusalRule& RuleOfRefusal(PatchRefusal refusal)
{
  size_t index = size_t(refusal);
  // A value outside the enum, a negative one included since it becomes a huge size_t, reads row 0
  // instead of memory past the table.
  if (index >= sizeof refusalRules / sizeof refusalRules[0]) index = 0;
  return refusalRules[index];
}

RString RefusalText(PatchRefusal refusal)
{
  // The rows of these two hold %d or %s, which would be shown raw.
  if (refusal == PatchRefusal::BadSignature || refusal == PatchRefusal::GameRunning) return RString();
  const char* text = RuleOfRefusal(refusal)._text;
  return RString(text ? text : "");
}

RString BadSignatureText(int code, uint32_t systemError)
{
  // The system's code as the signed number it was always shown as.
  return Format(RuleOfRefusal(PatchRefusal::BadSignature)._text, code, int(systemError));
}

RString GameRunningText(const char* executable)
{
  // Joined rather than formatted: a path may be longer than Format keeps.
  return RString("Couldn't apply patch, because ") + (executable ? executable : "") + " is running.";
}

PatchVersionVerdict CheckPatchVersions(const PatchVersionFacts& facts)
{
  PatchVersionVerdict verdict;
  const char* installedText = facts._installedText ? facts._installedText : "";
  const char* patchText = facts._patchText ? facts._patchText : "";
  if (!facts._isPatch)
  {
    if (facts._installed < facts._requiredForAddons)
    {
      verdict._refusal = PatchRefusal::VersionRequired;
      verdict._required = facts._requiredForAddons;
    }
    return verdict;
  }
  if (facts._requiredForPatch >= 1 && facts._installed < facts._requiredForPatch)
  {
    verdict._refusal = PatchRefusal::VersionRequired;
    verdict._required = facts._requiredForPatch;
    return verdict;
  }
  // The texts are compared before the numbers, because a rerun of the installed version has equal
  // numbers and would be refused below. Text "1.5" against "1.05", both numbered 105, is no such
  // rerun and gives VersionNotNewer; 110 over 109 passes.
  if (EqualNoCase(patchText, installedText))
    verdict._sameVersion = true;
  else if (facts._patch <= facts._installed)
    verdict._refusal = PatchRefusal::VersionNotNewer;
  return verdict;
}

bool IsConfirmed(int answer)
{
  return answer == 6; // IDYES
}
