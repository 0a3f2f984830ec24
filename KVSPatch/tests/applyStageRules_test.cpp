// Which sets a run applies in which order, the version steps between two
// versions, the phases of the error reports and the title of the window.

#include "KVSPatch/applyStageRules.hpp"
#include "KVSPatch/tests/portableTestSupport.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{
// Table checks of the rules that plan a patch run: plain values go in, and the returned lists,
// numbers and texts are compared with what a row expects. StepCase rows drive VersionSteps and
// PlanCase rows drive SetPlans, where Written first turns each planned set into a text so that a
// whole plan compares as one list. Run kinds, phase numbers, title ids, folder texts and the list
// of files not updated have tests of their own. The tests share only constant tables, so their
// order does not matter.
struct StepCase
{
  // Names the test in gtest too, so it must be unique within the table and made of letters and
  // digits.
  const char* _label;
  // A version is the major times 100 plus the minor: 101 is 1.01 and 111 is 1.11.
  int32_t _installed;
  int32_t _patch;
  std::vector<std::string> _prefixes;
  bool _reaches;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of StepCase;
// without it a failure would print the row's raw bytes.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c._label; }

// A prefix names the version a step starts from, so the last step begins one minor below the
// patch: 109 to 111 gives "1.09-" and "1.10-", but no "1.11-".
const StepCase stepCases[] = {
  {"TwoSteps", 101, 103, {"1.01-", "1.02-"}, true},
  {"OneStep", 103, 104, {"1.03-"}, true},
  {"TwoDigitMinors", 109, 111, {"1.09-", "1.10-"}, true},
  {"SameVersion", 103, 103, {}, false},
  {"Older", 105, 103, {}, false},
  // The steps count minors within the installed major version only.
  {"AnotherMajor", 199, 200, {}, false},
  {"AnotherMajorHigherMinor", 101, 205, {}, false},
};

class VersionSteps : public testing::TestWithParam<StepCase>
{
};

TEST_P(VersionSteps, OneMinorAtATimeFromTheInstalledVersion)
{
  const StepCase& c = GetParam();
  EXPECT_EQ(Strings(VersionStepPrefixes(c._installed, c._patch)), c._prefixes);
  EXPECT_EQ(VersionStepsReach(c._installed, c._patch), c._reaches);
}

INSTANTIATE_TEST_SUITE_P(Table, VersionSteps, testing::ValuesIn(stepCases),
                         [](const testing::TestParamInfo<StepCase>& info) { return info.param._label; });

TEST(PatchRunKinds, ASameVersionRunIsAPatchOfTheInstalledVersion)
{
  EXPECT_EQ(KindOfPatchRun(true, false), PatchRunKind::Patch);
  EXPECT_EQ(KindOfPatchRun(true, true), PatchRunKind::SameVersion);
  EXPECT_EQ(KindOfPatchRun(false, false), PatchRunKind::Addon);
  EXPECT_EQ(KindOfPatchRun(false, true), PatchRunKind::Addon);
}

// The commands run with "Tmp\\" in a patch, and in a same-version run only
// with forceInstallAllFolder; never in an add-on.
TEST(PatchRunKinds, RunCommandsInAPatchAndAForcedRepair)
{
  EXPECT_TRUE(RunsCommands(PatchRunKind::Patch, false));
  EXPECT_TRUE(RunsCommands(PatchRunKind::Patch, true));
  EXPECT_TRUE(RunsCommands(PatchRunKind::SameVersion, true));
  EXPECT_FALSE(RunsCommands(PatchRunKind::SameVersion, false));
  EXPECT_FALSE(RunsCommands(PatchRunKind::Addon, true));
  EXPECT_FALSE(RunsCommands(PatchRunKind::Addon, false));
}

// A planned set written as kind:prefix:phase:mode, with "-" for a set whose
// entries are not logged.
std::string Written(const PlannedSet& set)
{
  // Indexed by the kind's number, so the order must follow the enumerators, and a kind added at
  // their end needs a name here or the read runs past the array.
  const char* kinds[] = {"chains", "steps", "files", "working", "verify"};
  std::string text = std::string(kinds[int(set._kind)]) + ":" + set._prefix.CStr() + ":" +
                     std::to_string(set._phase) + ":" + std::to_string(set._variantMode);
  return set._logged ? text : text + ":-";
}

struct PlanCase
{
  const char* _label;
  PatchRunKind _kind;
  bool _force;
  std::vector<std::string> _sets;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c._label; }

// The order of the texts is part of the check and does not follow the phase numbers: "Tmp\" with
// phase 5 comes before "Add\" with phase 4.
const PlanCase planCases[] = {
  {"Patch",
   PatchRunKind::Patch,
   false,
   {"chains:DFF:1:1", "steps::1:1", "files:1.01\\:2:0", "files:All\\:3:0", "working:Tmp\\:5:0:-",
    "files:Add\\:4:0"}},
  {"PatchIgnoresForce",
   PatchRunKind::Patch,
   true,
   {"chains:DFF:1:1", "steps::1:1", "files:1.01\\:2:0", "files:All\\:3:0", "working:Tmp\\:5:0:-",
    "files:Add\\:4:0"}},
  {"SameVersion", PatchRunKind::SameVersion, false, {"chains:DFF:1:1", "verify::10:0"}},
  // The repair's failures are not examined: the check after them tells.
  {"SameVersionForced",
   PatchRunKind::SameVersion,
   true,
   {"chains:DFF:1:1", "files:1.01\\:0:0", "files:All\\:0:0", "verify::10:0"}},
  // No steps, no "All\", no "Tmp\" and so no commands.
  {"Addon", PatchRunKind::Addon, true, {"chains:DFF:1:1", "files:1.01\\:2:0", "files:Add\\:4:0"}},
};

class SetPlans : public testing::TestWithParam<PlanCase>
{
};

TEST_P(SetPlans, RunInTheirOrderWithTheirPhases)
{
  const PlanCase& c = GetParam();
  PatchSetFacts facts;
  facts._kind = c._kind;
  // The source of the "1.01\" prefix that the rows expect.
  facts._installedVersionText = "1.01";
  facts._forceInstallAllFolder = c._force;
  AutoArray<PlannedSet> sets = PlanPayloadSets(facts);
  std::vector<std::string> written;
  for (int i = 0; i < sets.Size(); ++i) written.push_back(Written(sets[i]));
  EXPECT_EQ(written, c._sets);
}

INSTANTIATE_TEST_SUITE_P(Table, SetPlans, testing::ValuesIn(planCases),
                         [](const testing::TestParamInfo<PlanCase>& info) { return info.param._label; });

TEST(PatchPhases, AreTheNumbersTheReportsShow)
{
  EXPECT_EQ(PhaseDeltas, 1);
  EXPECT_EQ(PhaseInstalledFiles, 2);
  EXPECT_EQ(PhaseAllFiles, 3);
  EXPECT_EQ(PhaseAddonFiles, 4);
  EXPECT_EQ(PhaseWorkingFolder, 5);
  EXPECT_EQ(PhaseSameVersionCheck, 10);
}

struct TitleCase
{
  const char* _addon;
  const char* _installed;
  const char* _patch;
  int32_t _id;
};

// An add-on's name decides first: "Bonus" gives 17 even for equal versions. Without one the
// versions compare as text, ignoring case: "1.03a" equals "1.03A" (31), but "1.3" is not "1.03"
// (16).
TEST(PatchTitle, AddonSameVersionOrUpdate)
{
  const TitleCase cases[] = {
    {"Bonus", "1.01", "1.03", 17}, {"Bonus", "1.03", "1.03", 17}, {"", "1.03", "1.03", 31},
    {"", "1.03a", "1.03A", 31},    {"", "1.01", "1.03", 16},      {"", "1.3", "1.03", 16},
  };
  for (const TitleCase& c : cases)
    EXPECT_EQ(TitleMessageId(c._addon, c._installed, c._patch), c._id) << c._addon << c._installed << c._patch;
}

TEST(WorkingFolder, LiesBelowTheTemporaryFolder)
{
  EXPECT_STREQ(WorkingFolderOf("C:\\Temp\\"), "C:\\Temp\\KVPatch");
  EXPECT_STREQ(Xdelta3PathOf("C:\\Temp\\"), "C:\\Temp\\KVPatch\\xdelta3.exe");
  EXPECT_STREQ(DriveText("D:\\Games\\X\\"), "D:");
  EXPECT_STREQ(DriveText(""), "?:");
}

// Names that differ only in case count as one, and the first spelling stays. The limit does not
// count the closing mark: the first two names take 20 characters and fit in 22, the third would
// make 37, and the result with ", ..." is 25 long.
TEST(NotUpdatedFiles, EachOnceInOrderCutAtTheLimit)
{
  AutoArray<RString> files;
  for (const char* file : {"data\\a.txt", "game.exe", "DATA\\A.TXT", "docs\\readme.txt"}) files.Add(file);
  EXPECT_STREQ(NotUpdatedFilesText(files, 100), "data\\a.txt, game.exe, docs\\readme.txt");
  EXPECT_STREQ(NotUpdatedFilesText(files, 22), "data\\a.txt, game.exe, ...");
  EXPECT_STREQ(NotUpdatedFilesText(files, 5), "...");
  EXPECT_STREQ(NotUpdatedFilesText(AutoArray<RString>(), 5), "");
}
} // namespace
