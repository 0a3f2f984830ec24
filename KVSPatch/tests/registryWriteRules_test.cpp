// What the description's file associations and registry values write.

#include "KVSPatch/registryWriteRules.hpp"

#include "El/ParamFile/tests/paramTextSupport.hpp"
#include "Es/tests/support/captureAppFrame.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Follows the description's file associations and registry values from text to the decision of
// what to write. Parsed text is read into records; an association's record is then weighed against
// what is already registered, giving a plan of keys and values, and a registry value's record is
// matched against the name of the distribution. Each stage is tested by itself, with small
// builders making its input, and the existing registration is passed in as plain data. The builder
// here gives version 3 unless told otherwise, which the version comparisons in the plan table
// count on.
FileAssociationRecord Record(const char* extension = ".kdr", const char* registryClass = "Vosk.Mission",
                             int32_t fileVersion = 3)
{
  FileAssociationRecord record;
  record.extension = extension;
  record.exeName = "game.exe";
  record.registryClass = registryClass;
  record.iconNumber = "1";
  record.productName = "Vosk Demo";
  record.fileVersion = fileVersion;
  return record;
}

// A null class name stands for no class at all, while an empty one would count as present. The
// version has its own flag, so a missing version differs from a stored 0.
ExistingAssociation Existing(const char* className, bool hasVersion = false, int32_t version = 0)
{
  ExistingAssociation existing;
  existing.hasClass = className != nullptr;
  existing.className = className;
  existing.hasVersion = hasVersion;
  existing.fileVersion = version;
  return existing;
}

// What a plan writes, in one line per key: "key: default [fileVersion]".
struct Writes
{
  std::string extension; // "" not written; else the class set or "-" when kept
  std::string appsTable;
  std::string command;
  std::string icon;
};

// An empty key in a plan means that nothing is written there, and its field stays "". An extension
// key that is written without changing its class gives ".kdr -", whereas an empty class being set
// gives ".kdr " with the space at its end.
Writes Summary(const FileAssociationPlan& plan)
{
  Writes w;
  if (!plan.extensionKey.IsEmpty())
    w.extension = std::string(plan.extensionKey) + " " + (plan.setExtensionClass ? plan.extensionClass.CStr() : "-");
  if (!plan.appsTableKey.IsEmpty()) w.appsTable = plan.appsTableKey;
  if (!plan.commandKey.IsEmpty()) w.command = plan.commandKey;
  if (!plan.iconKey.IsEmpty()) w.icon = plan.iconKey;
  return w;
}

struct PlanCase
{
  const char* _name;
  FileAssociationRecord _record;
  ExistingAssociation _existing;
  Writes _writes;
};

void PrintTo(const PlanCase& c, std::ostream* os)
{
  *os << c._name;
}

// The key expected from the default record: its extension, then AppsTable, then its product name.
// It has to change together with those defaults.
const char* const appsTable = ".kdr\\AppsTable\\Vosk Demo";

// The record's version 3 meets an existing 5, 3 or 2. Against 5 only the AppsTable key is written;
// against 3, or no version, the command and icon also go under the class already there; against 2
// the extension key is written as well, with its class kept. VersionWithoutClass shows that the
// two checks are separate: the class is set because none exists, yet the newer 5 still holds back
// command and icon.
const PlanCase planCases[] = {
  {"NotRegistered", Record(), ExistingAssociation(),
   {".kdr Vosk.Mission", appsTable, "Vosk.Mission\\shell\\open\\command", "Vosk.Mission\\DefaultIcon"}},
  {"OtherClassNewer", Record(), Existing("Other.Doc", true, 5), {"", appsTable, "", ""}},
  {"OtherClassSameVersion", Record(), Existing("Other.Doc", true, 3),
   {"", appsTable, "Other.Doc\\shell\\open\\command", "Other.Doc\\DefaultIcon"}},
  {"OtherClassOlder", Record(), Existing("Other.Doc", true, 2),
   {".kdr -", appsTable, "Other.Doc\\shell\\open\\command", "Other.Doc\\DefaultIcon"}},
  {"OtherClassWithoutVersion", Record(), Existing("Other.Doc"),
   {"", appsTable, "Other.Doc\\shell\\open\\command", "Other.Doc\\DefaultIcon"}},
  {"VersionWithoutClass", Record(), Existing(nullptr, true, 5), {".kdr Vosk.Mission", appsTable, "", ""}},
  // Nothing may land at the root of HKEY_CLASSES_ROOT.
  {"EmptyExtension", Record(""), ExistingAssociation(),
   {"", "", "Vosk.Mission\\shell\\open\\command", "Vosk.Mission\\DefaultIcon"}},
  {"EmptyClass", Record(".kdr", ""), ExistingAssociation(), {".kdr ", appsTable, "", ""}},
};

class PlanFileAssociationTable : public testing::TestWithParam<PlanCase>
{
};

TEST_P(PlanFileAssociationTable, WritesWhatTheVersionsAllow)
{
  const PlanCase& c = GetParam();
  // Only the keys are compared here; the values built from the folder have a test of their own.
  Writes w = Summary(PlanFileAssociation(c._record, "C:\\G", c._existing));
  EXPECT_EQ(w.extension, c._writes.extension);
  EXPECT_EQ(w.appsTable, c._writes.appsTable);
  EXPECT_EQ(w.command, c._writes.command);
  EXPECT_EQ(w.icon, c._writes.icon);
}

INSTANTIATE_TEST_SUITE_P(Associations, PlanFileAssociationTable, testing::ValuesIn(planCases));

TEST(PlanFileAssociation, QuotesTheExecutableInTheCommand)
{
  // With or without a backslash at its end, the folder must give a path with exactly one before
  // the file name.
  for (const char* folder : {"C:\\G", "C:\\G\\"})
  {
    FileAssociationPlan plan = PlanFileAssociation(Record(), folder, ExistingAssociation());
    EXPECT_STREQ(plan.exe, "C:\\G\\game.exe");
    EXPECT_STREQ(plan.icon, "C:\\G\\game.exe,1");
    // The quotes keep a path with spaces together as one argument, both for the program and for
    // the opened file that the shell puts in place of %1.
    EXPECT_STREQ(plan.command, "\"C:\\G\\game.exe\" \"%1\"");
    EXPECT_EQ(plan.fileVersion, 3);
  }
}

// The entry is "A:", the extension, a colon and the product name. It is the same even when a newer
// version 9 holds back most keys, and an empty extension leaves its place empty, giving two colons
// in a row.
TEST(PlanFileAssociation, RecordsTheEntryWhateverItWrites)
{
  EXPECT_STREQ(PlanFileAssociation(Record(), "C:\\G", Existing("Other.Doc", true, 9)).entry, "A:.kdr:Vosk Demo");
  EXPECT_STREQ(PlanFileAssociation(Record(""), "C:\\G", ExistingAssociation()).entry, "A::Vosk Demo");
}

// The flag is set apart from the list, so a test can tell a missing list from one that is present
// but empty.
RegistryValueRecord Value(bool hasDistributions, std::vector<const char*> distributions)
{
  RegistryValueRecord record;
  record.hasDistributions = hasDistributions;
  for (const char* d : distributions) record.distributions.Add(RString(d));
  return record;
}

// A missing list applies everywhere, even to an empty distribution name, while an empty list
// applies nowhere. Names are compared without case, so "retail" matches "Retail".
TEST(RegistryValueApplies, OnlyToTheDistributionsItNames)
{
  EXPECT_TRUE(RegistryValueApplies(Value(false, {}), "Steam"));
  EXPECT_TRUE(RegistryValueApplies(Value(false, {}), ""));
  RegistryValueRecord two = Value(true, {"Retail", "Steam"});
  EXPECT_TRUE(RegistryValueApplies(two, "Steam"));
  EXPECT_TRUE(RegistryValueApplies(two, "retail"));
  EXPECT_FALSE(RegistryValueApplies(two, "Demo"));
  EXPECT_FALSE(RegistryValueApplies(two, ""));
  EXPECT_FALSE(RegistryValueApplies(Value(true, {}), "Steam"));
  EXPECT_FALSE(RegistryValueApplies(Value(true, {}), ""));
}

// The raw string keeps each backslash single, as in a real description. The gaps are deliberate:
// note is a plain value among classes and must be skipped, Save has no fileVersion, Steam and None
// have no registryUser, and iconNumber comes once as a number and once as text.
const char* const description = R"(
class FileAssociations
{
  note = "not a class";
  class Mission
  {
    extension = ".kdr"; exeName = "game.exe"; registryClass = "Vosk.Mission";
    iconNumber = 1; productName = "Vosk Demo"; fileVersion = 3;
  };
  class Save { extension = ".kds"; exeName = "game.exe"; registryClass = "Vosk.Save";
    iconNumber = "2"; productName = "Vosk Saves"; };
};
class UpdateRegistry
{
  class Path { registryUser = 1; registryPath = "Software\Korvane\Test"; registryName = "Path";
    registryValue = "C:\G"; };
  class Steam { registryPath = "Software\Korvane\Test"; registryName = ""; registryValue = "x";
    distributions[] = {"Steam"}; };
  class None { registryPath = "P"; registryName = "N"; registryValue = "V"; distributions[] = {}; };
};
)";

TEST(ReadFileAssociations, ReadsTheMemberClassesInOrder)
{
  ParamFile file;
  ASSERT_EQ(ParamText::ParseString(file, description), 0);
  // Must exist before the reading starts, so that the report about the missing key lands in it and
  // can be counted below.
  CaptureAppFrame capture;
  AutoArray<FileAssociationRecord> records = ReadFileAssociations(file);
  ASSERT_EQ(records.Size(), 2);
  EXPECT_STREQ(records[0].extension, ".kdr");
  EXPECT_STREQ(records[0].iconNumber, "1");
  EXPECT_EQ(records[0].fileVersion, 3);
  EXPECT_STREQ(records[1].registryClass, "Vosk.Save");
  EXPECT_STREQ(records[1].productName, "Vosk Saves");
  // The missing key is reported once and reads as 0.
  EXPECT_EQ(records[1].fileVersion, 0);
  // Stops the test here if the count is wrong, since the next line reads the first message.
  ASSERT_EQ(capture.Messages().size(), 1u);
  EXPECT_NE(capture.Messages()[0].text.find("fileVersion"), std::string::npos) << capture.Messages()[0].text;
}

TEST(ReadRegistryValues, ReadsDistributionsWhenPresent)
{
  ParamFile file;
  ASSERT_EQ(ParamText::ParseString(file, description), 0);
  CaptureAppFrame capture;
  AutoArray<RegistryValueRecord> records = ReadRegistryValues(file);
  ASSERT_EQ(records.Size(), 3);
  EXPECT_TRUE(records[0].registryUser);
  EXPECT_STREQ(records[0].registryPath, "Software\\Korvane\\Test");
  EXPECT_STREQ(records[0].registryValue, "C:\\G");
  EXPECT_FALSE(records[0].hasDistributions);
  EXPECT_FALSE(records[1].registryUser); // missing: reported, false
  // An assert, as is the size check after it, because the element read below exists only if both
  // hold.
  ASSERT_TRUE(records[1].hasDistributions);
  ASSERT_EQ(records[1].distributions.Size(), 1);
  EXPECT_STREQ(records[1].distributions[0], "Steam");
  EXPECT_TRUE(records[2].hasDistributions);
  EXPECT_EQ(records[2].distributions.Size(), 0);
}

// A whole class that is missing is normal and gives an empty list without a message, unlike a key
// missing inside a class that is there.
TEST(ReadFileAssociations, GivesNoneWithoutTheClass)
{
  ParamFile file;
  ASSERT_EQ(ParamText::ParseString(file, "version = \"1.03\";"), 0);
  CaptureAppFrame capture;
  EXPECT_EQ(ReadFileAssociations(file).Size(), 0);
  EXPECT_EQ(ReadRegistryValues(file).Size(), 0);
  EXPECT_TRUE(capture.Messages().empty());
}
} // namespace
