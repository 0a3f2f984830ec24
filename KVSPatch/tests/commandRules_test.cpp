// Which programs the description's Commands run.

#include "KVSPatch/commandRules.hpp"

#include "El/ParamFile/tests/paramTextSupport.hpp"
#include "Es/tests/support/captureAppFrame.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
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

TEST(ReadPatchCommands, ReadsTheCommandsToRunInOrder)
{
  ParamFile file;
  ASSERT_EQ(ParamText::ParseString(file, description), 0);
  CaptureAppFrame capture;
  AutoArray<PatchCommand> commands = ReadPatchCommands(file.FindEntry("Commands", *DefaultVisibleTest));
  ASSERT_EQ(commands.Size(), 3);
  EXPECT_STREQ(commands[0].commandLine, "setup.exe -quiet");
  EXPECT_STREQ(commands[0].directory, "bin");
  EXPECT_STREQ(commands[1].commandLine, "here.exe");
  EXPECT_STREQ(commands[1].directory, "");
  EXPECT_STREQ(commands[2].commandLine, "empty.exe");
  EXPECT_STREQ(commands[2].directory, "");
  // Only the missing command line is reported; "directory" is optional.
  std::vector<std::string> reports = capture.Texts();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("Missing.commandLine"), std::string::npos) << reports[0];
}

TEST(ReadPatchCommands, NoClassGivesNone)
{
  ParamFile file;
  ASSERT_EQ(ParamText::ParseString(file, "Commands = \"x.exe\";"), 0);
  EXPECT_EQ(ReadPatchCommands(file.FindEntry("Commands", *DefaultVisibleTest)).Size(), 0);
  EXPECT_EQ(ReadPatchCommands(ParamEntryHandle()).Size(), 0);
}
} // namespace
