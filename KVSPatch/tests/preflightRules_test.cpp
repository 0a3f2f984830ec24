// The decisions of a patch run before anything is applied: the options, the
// version rules, the confirmation's answer and what each refusal shows.

#include "KVSPatch/preflightRules.hpp"
#include "KVSPatch/patchOptions.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Checks the decisions a patch run makes before it applies anything, mostly with tables of cases.
// Each row holds the input of one rule function and the answer expected of it; a parameterized
// test passes the row through that function and compares field by field. The command line goes
// through option parsing, the version facts through a verdict, and each refusal through a fixed
// rule and text. Plain tests cover what a table row would not show well: null input, texts built
// from values, and the answer of the confirmation box. No test depends on another or on their
// order.
struct OptionCase
{
  const char* _commandLine;
  bool _silent;
  bool _inCurrentFolder;
  bool _inWorkingFolder;
};

// The three flags are expected in the order silent, current folder, working folder. The leading
// dash is part of what is searched for, so "silent -in -current" sets nothing, while
// "-silent-inworkingfolder" sets two options without a space between them. A payload path that
// contains "-silent" sets the option too.
const OptionCase optionCases[] = {
  {"", false, false, false},
  {"-silent", true, false, false},
  {"-SILENT", true, false, false},
  {"-Silently", true, false, false}, // a plain substring test
  {"-inworkingfolder -incurrentfolder", false, true, true},
  {"-InCurrentFolder", false, true, false},
  {"C:\\Patches\\-silent\\patch.dll", true, false, false},
  {"silent -in -current", false, false, false},
  {"-silent-inworkingfolder", true, false, true},
};

class PatchOptionsTable : public testing::TestWithParam<OptionCase>
{
};

TEST_P(PatchOptionsTable, AreFoundAnywhereWithoutCase)
{
  PatchOptions options = ParsePatchOptions(GetParam()._commandLine);
  EXPECT_EQ(options.silent, GetParam()._silent);
  EXPECT_EQ(options.inCurrentFolder, GetParam()._inCurrentFolder);
  EXPECT_EQ(options.inWorkingFolder, GetParam()._inWorkingFolder);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, PatchOptionsTable, testing::ValuesIn(optionCases));

// Absolute means a drive letter, a colon and a slash of either kind, or two backslashes with
// something after them. "C:patch.dll" depends on the current folder of drive C and
// "\Patches\patch.dll" on the current drive, so both are turned down. A quoted path fails because
// the quote comes first: the quotes must be gone before the check.
TEST(PatchOptions, OnlyAnAbsolutePathNamesThePayloadModule)
{
  struct
  {
    const char* _commandLine;
    bool _module;
  } const cases[] = {
    {"C:\\Patches\\patch.dll", true},
    {"z:/patches/patch.dll", true},
    {"\\\\server\\share\\patch.dll", true},
    {"C:\\Patches\\-silent\\patch.dll", true},
    {"-silent", false},
    {"-inworkingfolder", false},
    {"patch.dll", false},
    {"Patches\\patch.dll", false},
    {"C:patch.dll", false},
    {"\\Patches\\patch.dll", false},
    {"\"C:\\Patches\\patch.dll\"", false},
    {"\\\\", false},
    {"", false},
    {nullptr, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsPayloadModulePath(c._commandLine), c._module) << (c._commandLine ? c._commandLine : "null");
}

// A null command line must read like an empty one, with every option off, and must not be
// dereferenced.
TEST(PatchOptions, NullIsNoOption)
{
  PatchOptions options = ParsePatchOptions(nullptr);
  EXPECT_FALSE(options.silent || options.inCurrentFolder || options.inWorkingFolder);
}

// Text and number of a version are given separately, so a row can make them disagree: "1.3" and
// "1.03" both carry 103. _required is the version the verdict reports back, and is 0 in the rows
// that are not refused for a required version.
struct VersionCase
{
  const char* _name;
  bool _isPatch;
  const char* _installed;
  int32_t _installedNumber;
  const char* _patch;
  int32_t _patchNumber;
  int32_t _requiredForPatch;
  int32_t _requiredForAddons;
  PatchRefusal _refusal;
  int32_t _required;
  bool _sameVersion;
};

// gtest finds this by argument lookup and uses it to print a failing row; without it the struct
// would show as raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c._name; }

// The required version is checked first: with 103 installed and 104 required, even a patch of the
// same text is refused. Then equal texts, ignoring case, make a same-version run, and otherwise
// the patch number must be higher. Add-ons skip both of these later checks and look only at their
// own requirement: AddonBelowRequired reports 103, not the 300 set for patches.
const VersionCase versionCases[] = {
  {"SameVersion", true, "1.03", 103, "1.03", 103, 0, 0, PatchRefusal::None, 0, true},
  {"SameVersionIgnoringCase", true, "v1.03b", 103, "V1.03B", 103, 0, 0, PatchRefusal::None, 0, true},
  {"Newer", true, "1.02", 102, "1.03", 103, 0, 0, PatchRefusal::None, 0, false},
  {"OlderRefused", true, "1.10", 110, "1.03", 103, 0, 0, PatchRefusal::VersionNotNewer, 0, false},
  // As numbers: 1.10 is above 1.9, though "1.10" sorts before "1.9".
  {"TenAboveNine", true, "1.9", 109, "1.10", 110, 0, 0, PatchRefusal::None, 0, false},
  {"NineBelowTen", true, "1.10", 110, "1.9", 109, 0, 0, PatchRefusal::VersionNotNewer, 0, false},
  {"EqualNumberOtherTextRefused", true, "1.3", 103, "1.03", 103, 0, 0, PatchRefusal::VersionNotNewer, 0, false},
  {"BelowRequired", true, "0.99", 99, "1.03", 103, 100, 0, PatchRefusal::VersionRequired, 100, false},
  {"AtRequired", true, "1.00", 100, "1.03", 103, 100, 0, PatchRefusal::None, 0, false},
  {"RequiredBeforeSameVersion", true, "1.03", 103, "1.03", 103, 104, 0, PatchRefusal::VersionRequired, 104, false},
  {"NegativeRequiredIsAny", true, "0.01", 1, "1.03", 103, -5, 0, PatchRefusal::None, 0, false},
  {"PatchIgnoresRequiredForAddons", true, "1.02", 102, "1.03", 103, 0, 200, PatchRefusal::None, 0, false},
  {"AddonAnyVersion", false, "2.00", 200, "1.00", 100, 0, 0, PatchRefusal::None, 0, false},
  {"AddonBelowRequired", false, "1.02", 102, "1.00", 100, 300, 103, PatchRefusal::VersionRequired, 103, false},
  {"AddonAtRequired", false, "1.03", 103, "1.00", 100, 0, 103, PatchRefusal::None, 0, false},
  {"AddonIsNoSameVersionRun", false, "1.03", 103, "1.03", 103, 0, 0, PatchRefusal::None, 0, false},
};

class PatchVersionRules : public testing::TestWithParam<VersionCase>
{
};

TEST_P(PatchVersionRules, RefuseOrGoOn)
{
  const VersionCase& c = GetParam();
  PatchVersionFacts facts;
  facts._isPatch = c._isPatch;
  facts._installedText = c._installed;
  facts._installed = c._installedNumber;
  facts._patchText = c._patch;
  facts._patch = c._patchNumber;
  facts._requiredForPatch = c._requiredForPatch;
  facts._requiredForAddons = c._requiredForAddons;
  PatchVersionVerdict verdict = CheckPatchVersions(facts);
  // Compared as int so that a failure prints the numbers of the two refusals.
  EXPECT_EQ(int(verdict._refusal), int(c._refusal));
  EXPECT_EQ(verdict._required, c._required);
  EXPECT_EQ(verdict._sameVersion, c._sameVersion);
}

// The row's name becomes the end of the test's name, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Versions, PatchVersionRules, testing::ValuesIn(versionCases),
                         [](const testing::TestParamInfo<VersionCase>& info) { return info.param._name; });

// A box takes its words either from a numbered message or from a fixed text, so no row sets both.
// Where a box is shown with id 0 and an empty text, the words are built from values at run time.
struct RefusalCase
{
  PatchRefusal _refusal;
  RefusalBox _box;
  int _messageId;
  const char* _text;
  bool _hiddenBySilent;
  int _exitCode;
};

// Only NotInstalled is hidden by the silent option; the other errors show even then. Having no box
// does not mean success: Declined ends with 10 and NoDistribution with 1, and only None gives 0. A
// caller that reads the exit code relies on these differences.
const RefusalCase refusalCases[] = {
  {PatchRefusal::NoDescription, RefusalBox::Error, 0, "Patch file is corrupted, error 1.", false, 1},
  {PatchRefusal::NoSignature, RefusalBox::Error, 0, "Patch file is corrupted, error 2.", false, 1},
  {PatchRefusal::BadSignature, RefusalBox::Error, 0, "", false, 1}, // BadSignatureText
  {PatchRefusal::CorruptedPayload, RefusalBox::Error, 0, "Patch file is corrupted, error 8.", false, 1},
  {PatchRefusal::NotInstalled, RefusalBox::Error, 2, "", true, 1},
  {PatchRefusal::GameRunning, RefusalBox::Error, 0, "", false, 1}, // GameRunningText
  {PatchRefusal::VersionRequired, RefusalBox::Error, 19, "", false, 1},
  {PatchRefusal::VersionNotNewer, RefusalBox::Error, 5, "", false, 1},
  {PatchRefusal::Steam, RefusalBox::SteamWarning, 0, "This patch will not work with Steam version of the game.",
   false, 1},
  {PatchRefusal::CommandNotStarted, RefusalBox::Error, 45, "", false, 1},
  {PatchRefusal::Declined, RefusalBox::None, 0, "", false, 10},
  {PatchRefusal::NoDistribution, RefusalBox::None, 0, "", false, 1},
  {PatchRefusal::None, RefusalBox::None, 0, "", false, 0},
};

class PatchRefusalRules : public testing::TestWithParam<RefusalCase>
{
};

TEST_P(PatchRefusalRules, ShowTheirBoxAndGiveTheirCode)
{
  const RefusalCase& c = GetParam();
  const PatchRefusalRule& rule = RuleOfRefusal(c._refusal);
  EXPECT_EQ(int(rule._box), int(c._box));
  EXPECT_EQ(rule._messageId, c._messageId);
  EXPECT_EQ(rule._hiddenBySilent, c._hiddenBySilent);
  EXPECT_EQ(rule._exitCode, c._exitCode);
  EXPECT_STREQ(RefusalText(c._refusal), c._text);
}

INSTANTIATE_TEST_SUITE_P(Refusals, PatchRefusalRules, testing::ValuesIn(refusalCases));

// 0x80090006 is 2148073478 unsigned; less 2 to the 32nd, 4294967296, it gives the -2146893818
// expected here. A code below 2 to the 31st, such as 87, stays as it is.
TEST(PatchRefusalTexts, CarryTheirValues)
{
  // The system's code shows as the signed number of its 32 bits.
  EXPECT_STREQ(BadSignatureText(7, 0x80090006u), "Patch file is corrupted, error 7/-2146893818.");
  EXPECT_STREQ(BadSignatureText(3, 87), "Patch file is corrupted, error 3/87.");
  EXPECT_STREQ(GameRunningText("C:\\Games\\X\\game.exe"),
               "Couldn't apply patch, because C:\\Games\\X\\game.exe is running.");
  // A path is joined, never used as a format.
  EXPECT_STREQ(GameRunningText("C:\\100%s\\g.exe"), "Couldn't apply patch, because C:\\100%s\\g.exe is running.");
  // 1503 characters, far beyond MAX_PATH, so a text cut off at a fixed buffer of that size would
  // fail the comparison.
  std::string longPath = "C:\\" + std::string(1500, 'x');
  EXPECT_EQ(std::string(GameRunningText(longPath.c_str()).CStr()),
            "Couldn't apply patch, because " + longPath + " is running.");
}

// MessageBoxA answers Yes with 6, No with 7; 0 and -1 say no box was shown.
TEST(PatchConfirmation, OnlyYesGoesOn)
{
  // Going on needs exactly 6, not just a nonzero answer: -1 would pass a plain truth test though
  // no box was shown. 1 and 2 are the OK and Cancel answers of MessageBoxA, and they do not
  // confirm either.
  EXPECT_TRUE(IsConfirmed(6));
  for (int answer : {7, 0, -1, 1, 2})
    EXPECT_FALSE(IsConfirmed(answer)) << answer;
}
} // namespace
