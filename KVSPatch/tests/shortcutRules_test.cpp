// Which shortcuts the description's Shortcuts make, and where.

#include "KVSPatch/shortcutRules.hpp"

#include "El/ParamFile/tests/paramTextSupport.hpp"
#include "Es/tests/support/captureAppFrame.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace
{
// Follows a shortcut from the description's text to the path of its link. ReadShortcuts turns this
// text, parsed by ParamText::ParseString, into Shortcut records; ShortcutApplies then decides by
// distribution, MakeShortcutPathsAbsolute joins relative paths to the game folder, and
// ShortcutLinkPath names the .lnk file. The later tests build their records by hand with Filtered
// and Paths, so they do not depend on the parser.
const char* const description = R"(
class Shortcuts
{
  note = "not a class";
  class Play
  {
    source = "Play"; destination = "bin\game.exe"; arguments = "-window";
    workingDirectory = "bin"; startMenuGroup = "Games\Demo"; description = "Play the demo";
    includeDistributions[] = {"Retail", "Demo"};
  };
  class Editor
  {
    source = "Editor"; destination = "C:\Tools\edit.exe"; arguments = "";
    workingDirectory = "C:\Tools\x"; startMenuGroup = ""; description = "";
    excludeDistributions[] = {"Steam"};
  };
  class Bare { source = "Bare"; };
  class Single { source = "S"; destination = ""; arguments = ""; workingDirectory = ""; startMenuGroup = "";
    description = "d"; includeDistributions = "Steam"; };
};
)";

// Joins the items with commas so that one comparison covers both content and order: "Retail" then
// ",Demo" gives "Retail,Demo". An empty list gives an empty text.
std::string Items(const AutoArray<RString>& list)
{
  std::string text;
  for (int i = 0; i < list.Size(); i++) text += (i ? "," : "") + std::string(list[i].CStr());
  return text;
}

TEST(ReadShortcuts, ReadsTheMemberClassesInOrder)
{
  ParamFile file;
  ASSERT_EQ(ParamText::ParseString(file, description), 0);
  // The capture must exist before ReadShortcuts runs, since the reports of missing keys are
  // counted below.
  CaptureAppFrame capture;
  AutoArray<Shortcut> shortcuts = ReadShortcuts(file.FindEntry("Shortcuts", *DefaultVisibleTest));
  // The class has five members, but note is a plain value and is passed over, which leaves four.
  ASSERT_EQ(shortcuts.Size(), 4);

  const Shortcut& play = shortcuts[0];
  EXPECT_STREQ(play.name, "Play");
  EXPECT_STREQ(play.source, "Play");
  // The description is a raw string, so its single backslash reaches the parser as it stands and
  // must come out single again.
  EXPECT_STREQ(play.destination, "bin\\game.exe");
  EXPECT_STREQ(play.arguments, "-window");
  EXPECT_STREQ(play.workingDirectory, "bin");
  EXPECT_STREQ(play.startMenuGroup, "Games\\Demo");
  EXPECT_STREQ(play.description, "Play the demo");
  EXPECT_EQ(Items(play.includeDistributions), "Retail,Demo");
  EXPECT_EQ(Items(play.excludeDistributions), "");

  // An empty description takes the class's name.
  EXPECT_STREQ(shortcuts[1].description, "Editor");
  EXPECT_EQ(Items(shortcuts[1].excludeDistributions), "Steam");
  // Single gives one value instead of an array, and it is read as a list of one.
  EXPECT_EQ(Items(shortcuts[3].includeDistributions), "Steam");

  // Every text key is required: Bare's five missing keys are each reported
  // once and read as empty; the distribution lists are optional.
  const Shortcut& bare = shortcuts[2];
  EXPECT_STREQ(bare.destination, "");
  EXPECT_STREQ(bare.startMenuGroup, "");
  EXPECT_STREQ(bare.description, "Bare");
  std::vector<std::string> reports = capture.Texts();
  // The other three classes have all five keys, some of them empty, so an empty value is not
  // reported as missing. The count is asserted first because the loop indexes keys by report.
  ASSERT_EQ(reports.size(), 5u);
  const char* keys[] = {"destination", "arguments", "workingDirectory", "startMenuGroup", "description"};
  for (size_t i = 0; i < reports.size(); i++)
    EXPECT_NE(reports[i].find(std::string("Bare.") + keys[i]), std::string::npos) << reports[i];
}

TEST(ReadShortcuts, NoClassGivesNone)
{
  ParamFile file;
  // Here the entry exists but is a value, not a class; the last check passes a handle made without
  // any entry.
  ASSERT_EQ(ParamText::ParseString(file, "Shortcuts = 1;"), 0);
  EXPECT_EQ(ReadShortcuts(file.FindEntry("Shortcuts", *DefaultVisibleTest)).Size(), 0);
  EXPECT_EQ(ReadShortcuts(ParamEntryHandle()).Size(), 0);
}
} // namespace

namespace
{
// Fills just the two lists, so the answer in the table depends on nothing else.
Shortcut Filtered(std::initializer_list<const char*> include, std::initializer_list<const char*> exclude)
{
  Shortcut shortcut;
  for (const char* d : include) shortcut.includeDistributions.Add(RString(d));
  for (const char* d : exclude) shortcut.excludeDistributions.Add(RString(d));
  return shortcut;
}

struct FilterCase
{
  // Becomes the last part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  Shortcut shortcut;
  const char* distribution;
  bool applies;
};

// GoogleTest finds this by argument type and prints the case's name in place of the struct's
// bytes.
void PrintTo(const FilterCase& c, std::ostream* os)
{
  *os << c.name;
}

// An include list that is not empty admits just its own names, an exclude list rejects its names,
// and exclusion wins when both match; case is ignored. An empty distribution matches no name, so
// it fails {"Retail"} as an include list but passes {"Steam"} as an exclude list.
const FilterCase filterCases[] = {
  {"NoLists", Filtered({}, {}), "Steam", true},
  {"NoListsNoDistribution", Filtered({}, {}), "", true},
  {"IncludedOther", Filtered({"Retail"}, {}), "Steam", false},
  {"Included", Filtered({"Retail", "Steam"}, {}), "Steam", true},
  {"IncludedOtherCase", Filtered({"Retail"}, {}), "rETAIL", true},
  {"IncludeWithoutDistribution", Filtered({"Retail"}, {}), "", false},
  {"Excluded", Filtered({}, {"Steam"}), "Steam", false},
  {"ExcludedOtherCase", Filtered({}, {"Steam"}), "STEAM", false},
  {"ExcludedOther", Filtered({}, {"Steam"}), "Retail", true},
  {"ExcludeWithoutDistribution", Filtered({}, {"Steam"}), "", true},
  {"IncludedAndExcluded", Filtered({"Steam"}, {"Steam"}), "Steam", false},
  {"IncludedNotExcluded", Filtered({"Retail"}, {"Steam"}), "Retail", true},
};

class ShortcutAppliesTable : public testing::TestWithParam<FilterCase>
{
};

TEST_P(ShortcutAppliesTable, FollowsTheDistributionLists)
{
  const FilterCase& c = GetParam();
  EXPECT_EQ(ShortcutApplies(c.shortcut, c.distribution), c.applies);
}

INSTANTIATE_TEST_SUITE_P(Distributions, ShortcutAppliesTable, testing::ValuesIn(filterCases),
                         [](const testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

// All four parameters are plain text, so a swapped pair still compiles: keep to source,
// destination, working folder, group.
Shortcut Paths(const char* source, const char* destination, const char* workingDirectory, const char* group)
{
  Shortcut shortcut;
  shortcut.source = source;
  shortcut.destination = destination;
  shortcut.workingDirectory = workingDirectory;
  shortcut.startMenuGroup = group;
  return shortcut;
}

TEST(MakeShortcutPathsAbsolute, UsesTheGameFolder)
{
  Shortcut inGroup = Paths("Play", "bin\\game.exe", "bin", "Games\\Demo");
  // The game folder comes with a trailing backslash here and without one below; both must join
  // with exactly one.
  MakeShortcutPathsAbsolute(inGroup, "C:\\G\\");
  EXPECT_STREQ(inGroup.destination, "C:\\G\\bin\\game.exe");
  EXPECT_STREQ(inGroup.workingDirectory, "C:\\G\\bin");
  EXPECT_STREQ(inGroup.source, "Play"); // a name inside the group

  // With an empty group the source is itself a path, so it is joined to the game folder too, while
  // a destination with a drive stays as it is.
  Shortcut inFolder = Paths("Play", "C:\\x.exe", "..\\w", "");
  MakeShortcutPathsAbsolute(inFolder, "C:\\G");
  EXPECT_STREQ(inFolder.source, "C:\\G\\Play");
  EXPECT_STREQ(inFolder.destination, "C:\\x.exe");
  // A path that starts with ".." is neither joined nor resolved.
  EXPECT_STREQ(inFolder.workingDirectory, "..\\w");
}

TEST(ShortcutLinkPath, InTheGroupOrAtTheSource)
{
  const char* programs = "C:\\ProgramData\\Start Menu\\Programs";
  EXPECT_STREQ(ShortcutLinkPath(Paths("Play", "", "", "Games\\Demo"), programs),
               "C:\\ProgramData\\Start Menu\\Programs\\Games\\Demo\\Play.lnk");
  // Trailing backslashes on the group and on the programs folder are not doubled.
  EXPECT_STREQ(ShortcutLinkPath(Paths("Play", "", "", "Games\\Demo\\"), "C:\\P\\"), "C:\\P\\Games\\Demo\\Play.lnk");
  // A source may name a subfolder, which then lies inside the group.
  EXPECT_STREQ(ShortcutLinkPath(Paths("Sub\\Play", "", "", "Games"), "C:\\P"), "C:\\P\\Games\\Sub\\Play.lnk");
  // Without a group the programs folder plays no part.
  EXPECT_STREQ(ShortcutLinkPath(Paths("C:\\G\\Play", "", "", ""), programs), "C:\\G\\Play.lnk");
}
} // namespace
