// Which programs the description's Commands run.

#include "KVSPatch/commandRules.hpp"

#include "El/ParamFile/tests/paramTextSupport.hpp"
#include "Es/tests/support/captureAppFrame.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Checks how the description's commands are read and which program, if any, each command line
// leads to. ReadPatchCommands turns a parsed Commands class into a list, ResolveCommandStart turns
// one line and two folders into a program, a full command line and the source it came from, and
// MayStartCommand decides on that result together with whether the temporary folder's text is
// plain. The tests compare only what these functions return or report; they do not run the
// resolved commands. System and Working are the folders that the resolving tests share.
const char* const description = R"(
class Commands
{
  note = "not a class";
  class Setup { commandLine = "setup.exe -quiet"; directory = "bin"; };
  class Here { commandLine = "here.exe"; };
  class EmptyDirectory { commandLine = "empty.exe"; directory = ""; };
  class Nothing { commandLine = ""; directory = "bin"; };
  class Missing { directory = "bin"; };
};
)";

// Of the five classes three come out: Nothing has an empty command line and Missing has none,
// while note is a value and not a class. The order is that of the text.
TEST(ReadPatchCommands, ReadsTheCommandsToRunInOrder)
{
  ParamFile file;
  ASSERT_EQ(ParamText::ParseString(file, description), 0);
  // Set up after the parse and before the reading, so that the reports counted below are those of
  // the reading.
  CaptureAppFrame capture;
  AutoArray<PatchCommand> commands = ReadPatchCommands(file.FindEntry("Commands", *DefaultVisibleTest));
  ASSERT_EQ(commands.Size(), 3);
  EXPECT_STREQ(commands[0].commandLine, "setup.exe -quiet");
  EXPECT_STREQ(commands[0].directory, "bin");
  EXPECT_STREQ(commands[1].commandLine, "here.exe");
  // A directory left out and one given as empty read the same, so a caller cannot tell them apart.
  EXPECT_STREQ(commands[1].directory, "");
  EXPECT_STREQ(commands[2].commandLine, "empty.exe");
  EXPECT_STREQ(commands[2].directory, "");
  // Only the missing command line is reported; "directory" is optional.
  std::vector<std::string> reports = capture.Texts();
  // The single report is for Missing; the empty command line of Nothing is passed over silently.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("Missing.commandLine"), std::string::npos) << reports[0];
}

// Neither an entry of that name that is a plain value nor a handle to no entry is an error: both
// give an empty list.
TEST(ReadPatchCommands, NoClassGivesNone)
{
  ParamFile file;
  ASSERT_EQ(ParamText::ParseString(file, "Commands = \"x.exe\";"), 0);
  EXPECT_EQ(ReadPatchCommands(file.FindEntry("Commands", *DefaultVisibleTest)).Size(), 0);
  EXPECT_EQ(ReadPatchCommands(ParamEntryHandle()).Size(), 0);
}
} // namespace

namespace
{
// Written without a trailing backslash, since the table test adds one itself in its second pass.
const char* const System = "C:\\Windows\\system32";
const char* const Working = "C:\\Temp\\KVPatch";

struct StartCase
{
  // Becomes the gtest name of the row, so it must be unique and hold no spaces or punctuation.
  const char* _name;
  const char* _line;
  // None goes with an empty program and an empty command line in the rows below.
  CommandSource _source;
  const char* _program;     // "" when not started
  // Begins with the resolved path in quotes, so that a path with spaces, such as that of "my
  // tool.exe", still reads as one program name.
  const char* _commandLine; // "" when not started
};

// Tracing "cmd /c dir": the bare name has no extension and gets ".exe", the system folder goes in
// front, "/D" follows because it is the command processor, and the rest is kept as written, giving
// "C:\Windows\system32\cmd.exe" in quotes and then /D /c dir. A name below "Tmp\" goes to the
// working folder instead, with "Tmp\" itself dropped; other paths resolve to nothing. The lookup
// is by text, so a row's program need not exist.
const StartCase startCases[] = {
  {"BareName", "cmd.exe /c %TEMP%\\KVPatch\\x.exe 1.03", CommandSource::SystemFolder, "C:\\Windows\\system32\\cmd.exe",
   "\"C:\\Windows\\system32\\cmd.exe\" /D /c %TEMP%\\KVPatch\\x.exe 1.03"},
  {"BareNameGetsExe", "cmd /c dir", CommandSource::SystemFolder, "C:\\Windows\\system32\\cmd.exe",
   "\"C:\\Windows\\system32\\cmd.exe\" /D /c dir"},
  {"OtherExtensionKept", "setup.com -q", CommandSource::SystemFolder, "C:\\Windows\\system32\\setup.com",
   "\"C:\\Windows\\system32\\setup.com\" -q"},
  {"BareNameAlone", "regedit.exe", CommandSource::SystemFolder, "C:\\Windows\\system32\\regedit.exe",
   "\"C:\\Windows\\system32\\regedit.exe\""},
  {"LeadingBlanksAndTabAfter", " \t cmd.exe\t/c x", CommandSource::SystemFolder, "C:\\Windows\\system32\\cmd.exe",
   "\"C:\\Windows\\system32\\cmd.exe\" /D\t/c x"},
  {"QuotedName", "\"cmd.exe\" /c x", CommandSource::SystemFolder, "C:\\Windows\\system32\\cmd.exe",
   "\"C:\\Windows\\system32\\cmd.exe\" /D /c x"},
  // The command processor takes no AutoRun command of the user's.
  {"CommandProcessorAnyCase", "CMD /c x", CommandSource::SystemFolder, "C:\\Windows\\system32\\CMD.exe",
   "\"C:\\Windows\\system32\\CMD.exe\" /D /c x"},
  {"CommandProcessorAlone", "cmd.exe", CommandSource::SystemFolder, "C:\\Windows\\system32\\cmd.exe",
   "\"C:\\Windows\\system32\\cmd.exe\" /D"},
  {"WorkingFolderCmdIsNoCommandProcessor", "Tmp\\cmd.exe /c x", CommandSource::WorkingFolder,
   "C:\\Temp\\KVPatch\\cmd.exe", "\"C:\\Temp\\KVPatch\\cmd.exe\" /c x"},
  {"QuotedNameWithSpaces", "\"my tool.exe\" -x \"a b\"", CommandSource::SystemFolder,
   "C:\\Windows\\system32\\my tool.exe", "\"C:\\Windows\\system32\\my tool.exe\" -x \"a b\""},
  // Unquoted, the first space ends the name: Windows would also try the
  // longer names in turn.
  {"UnquotedNameEndsAtTheSpace", "my tool.exe -x", CommandSource::SystemFolder, "C:\\Windows\\system32\\my.exe",
   "\"C:\\Windows\\system32\\my.exe\" tool.exe -x"},
  {"WorkingFolderProgram", "Tmp\\setup.exe /q", CommandSource::WorkingFolder, "C:\\Temp\\KVPatch\\setup.exe",
   "\"C:\\Temp\\KVPatch\\setup.exe\" /q"},
  {"WorkingFolderAnyCaseAndSlash", "TMP/bin/setup", CommandSource::WorkingFolder,
   "C:\\Temp\\KVPatch\\bin\\setup.exe", "\"C:\\Temp\\KVPatch\\bin\\setup.exe\""},
  {"WorkingFolderQuotedWithSpaces", "\"tmp\\my setup.exe\" 1.03", CommandSource::WorkingFolder,
   "C:\\Temp\\KVPatch\\my setup.exe", "\"C:\\Temp\\KVPatch\\my setup.exe\" 1.03"},
  {"WorkingFolderNameWithPointKept", "Tmp\\v1.2\\run.bat x", CommandSource::WorkingFolder,
   "C:\\Temp\\KVPatch\\v1.2\\run.bat", "\"C:\\Temp\\KVPatch\\v1.2\\run.bat\" x"},
  // The game folder, and the folders above and beside it.
  {"RelativeIntoTheGameFolder", "bin\\setup.exe", CommandSource::None, "", ""},
  {"CurrentFolder", ".\\setup.exe", CommandSource::None, "", ""},
  {"FolderAbove", "..\\setup.exe", CommandSource::None, "", ""},
  {"WorkingFolderLeft", "Tmp\\..\\setup.exe", CommandSource::None, "", ""},
  {"WorkingFolderLeftWithPoints", "Tmp\\...\\setup.exe", CommandSource::None, "", ""},
  {"WorkingFolderItself", "Tmp\\ x", CommandSource::None, "", ""},
  {"WorkingFolderEmptyPart", "Tmp\\\\setup.exe", CommandSource::None, "", ""},
  {"WorkingFolderNameWithColon", "Tmp\\C:setup.exe", CommandSource::None, "", ""},
  {"TmpWithoutSeparator", "Tmpsetup.exe", CommandSource::SystemFolder, "C:\\Windows\\system32\\Tmpsetup.exe",
   "\"C:\\Windows\\system32\\Tmpsetup.exe\""},
  {"AbsolutePath", "C:\\Windows\\system32\\cmd.exe /c x", CommandSource::None, "", ""},
  {"AbsoluteQuoted", "\"C:\\Games\\Vosk\\setup.exe\" -q", CommandSource::None, "", ""},
  {"RootedPath", "\\setup.exe", CommandSource::None, "", ""},
  {"ShareOrDevicePath", "\\\\server\\share\\setup.exe", CommandSource::None, "", ""},
  {"DriveRelative", "C:setup.exe", CommandSource::None, "", ""},
  {"DeviceName", "nul x", CommandSource::None, "", ""},
  {"NameEndingInAPoint", "cmd. /c x", CommandSource::None, "", ""},
  {"EmptyLine", "", CommandSource::None, "", ""},
  {"BlanksOnly", "  \t ", CommandSource::None, "", ""},
  {"EmptyQuotes", "\"\" /c x", CommandSource::None, "", ""},
  {"QuoteNeverClosed", "\"cmd.exe /c x", CommandSource::None, "", ""},
};

// Makes gtest show the row's name in a failure instead of its bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c._name; }

class ResolveCommandStartTest : public testing::TestWithParam<StartCase>
{
};

TEST_P(ResolveCommandStartTest, StartsOnlyTheSystemsAndTheWorkingFoldersPrograms)
{
  const StartCase& c = GetParam();
  // The folders' trailing backslash makes no difference.
  for (const char* suffix : {"", "\\"})
  {
    // The joined folder texts live only until the end of this statement, so the result must not
    // point into them: it is read afterwards.
    CommandStart start = ResolveCommandStart(c._line, (std::string(System) + suffix).c_str(),
                                             (std::string(Working) + suffix).c_str());
    EXPECT_EQ(start._source, c._source) << "suffix \"" << suffix << "\"";
    EXPECT_STREQ(start._program, c._program) << "suffix \"" << suffix << "\"";
    EXPECT_STREQ(start._commandLine, c._commandLine) << "suffix \"" << suffix << "\"";
    // The expected flag is derived from the row: only the system's command processor has "/D"
    // right after its quoted path. The search is case-sensitive and knows the two spellings in the
    // table, so a row with "Cmd" would need its own. A row that starts nothing has an empty
    // command line and so expects false.
    EXPECT_EQ(start._commandProcessor, strstr(c._commandLine, "cmd.exe\" /D") || strstr(c._commandLine, "CMD.exe\" /D"))
      << "suffix \"" << suffix << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, ResolveCommandStartTest, testing::ValuesIn(startCases),
                         [](const testing::TestParamInfo<StartCase>& info) { return info.param._name; });

// What %TEMP% stands for in a command processor's line stays one word.
TEST(CommandProcessor, PlainTextIsOneWordToIt)
{
  // Short names with "~" pass, and so does an empty text, as there is nothing in it to split.
  for (const char* plain : {"C:\\Users\\ann\\AppData\\Local\\Temp", "C:\\DOCUME~1\\ann\\LOCALS~1\\Temp", "", "a.b-c_d~1"})
    EXPECT_TRUE(IsPlainForCommandProcessor(plain)) << plain;
  // Each text holds something that the command processor would split at, act on or expand: blanks,
  // operators, brackets, separators, quotes, "%" or "!".
  for (const char* split : {"C:\\Users\\my dir\\Temp", "C:\\a&b", "C:\\a\tb", "C:\\a|b", "C:\\a<b", "C:\\a>b",
                            "C:\\a^b", "C:\\(x86)", "C:\\a,b", "C:\\a;b", "C:\\a=b", "C:\\a\"b", "C:\\%PATH%", "C:\\a!b!"})
    EXPECT_FALSE(IsPlainForCommandProcessor(split)) << split;
  EXPECT_TRUE(IsPlainForCommandProcessor(nullptr));
}

// A command is started only when it names a program that may run, and goes
// through the command processor only where %TEMP% stays one word for it.
TEST(MayStartCommand, OnlyAProgramThatMayRunAndNoSplitTemporaryFolder)
{
  // Plainness counts only for the command processor: the same cmd.exe line starts with a plain
  // folder and not without, while "Tmp\setup.exe" and reg.exe start either way. "cmd /c echo x" is
  // refused although it never mentions %TEMP%, so the line's arguments are not looked at. A line
  // that resolves to no program stays refused even when the folder is plain.
  struct
  {
    const char* _line;
    bool _plain;
    bool _starts;
  } const cases[] = {
    {"cmd.exe /c %TEMP%\\KVPatch\\x.exe", true, true},
    {"cmd.exe /c %TEMP%\\KVPatch\\x.exe", false, false},
    {"cmd /c echo x", false, false},
    {"Tmp\\setup.exe -quiet", false, true},
    {"reg.exe add x", false, true},
    {"bin\\setup.exe", true, false},
    {"..\\setup.exe", true, false},
    {"", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MayStartCommand(ResolveCommandStart(c._line, System, Working), c._plain), c._starts)
      << c._line << (c._plain ? "" : " (TEMP not plain)");
}

// A folder that is not given starts nothing from it.
TEST(ResolveCommandStart, NoFolderNoProgram)
{
  // Each of the first three calls lacks just the folder its line needs and has the other, so the
  // refusal can come only from the missing one. Joined to an empty folder, the name would become
  // "\cmd.exe", a path from the root of the current drive.
  EXPECT_EQ(ResolveCommandStart("cmd.exe /c x", "", Working)._source, CommandSource::None);
  EXPECT_EQ(ResolveCommandStart("Tmp\\setup.exe", System, "")._source, CommandSource::None);
  EXPECT_EQ(ResolveCommandStart("Tmp\\setup.exe", System, nullptr)._source, CommandSource::None);
  // With both folders given, a null line counts as an empty one.
  EXPECT_EQ(ResolveCommandStart(nullptr, System, Working)._source, CommandSource::None);
}
} // namespace
