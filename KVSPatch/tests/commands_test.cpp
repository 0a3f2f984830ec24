// The description's commands run through a helper that records where and
// with what it was started.

#include "KVSPatch/commands.hpp"

#include "KVSPatch/tests/shellTestSupport.hpp"

#include "El/ParamFile/tests/paramTextSupport.hpp"
#include "Es/tests/support/captureAppFrame.hpp"
#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winTestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{
std::vector<std::string> Lines(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class RunCommandsTest : public testing::Test
{
protected:
  RunCommandsTest()
    : _game(_dir.Path().string()), _elsewhere(_other.Path().string()), _log(_other.File("log.txt")),
      _recorder(ProgramFolder() + "\\commandRecorder.exe")
  {
    CreateDirectoryA((_game + "\\bin").c_str(), nullptr);
    _context._rootFolder.Assign((_game + "\\").c_str());
  }

  PatchDescription Description(const std::string& commands)
  {
    EXPECT_EQ(ParamText::ParseString(_file, "class Commands {" + commands + "};"), 0);
    PatchDescription description;
    description.commands = _file.FindEntry("Commands", *DefaultVisibleTest);
    return description;
  }

  // A command line that records into the log.
  std::string Record(const std::string& program, const std::string& arguments) const
  {
    return program + " " + _log + " " + arguments;
  }

  TempDir _dir;
  TempDir _other;
  CurrentFolder _current;
  std::string _game;
  std::string _elsewhere;
  std::string _log;
  std::string _recorder;
  ParamFile _file;
  PatchContext _context;
};

TEST_F(RunCommandsTest, RunsEachCommandInOrderAndWaitsForIt)
{
  // A program named relative to the game folder.
  ASSERT_TRUE(CopyFileA(_recorder.c_str(), (_game + "\\bin\\rec.exe").c_str(), FALSE));
  PatchDescription description = Description(R"(
    class First { commandLine = ")" + Record("bin\\rec.exe", "one two") + R"("; };
    note = "not a class";
    class Empty { commandLine = ""; };
    class InBin { commandLine = ")" + Record(_recorder, "three") + R"("; directory = "bin"; };
    class EmptyDirectory { commandLine = ")" + Record(_recorder, "four") + R"("; directory = ""; };
    class Elsewhere { commandLine = ")" + Record(_recorder, "five") + R"("; directory = ")" + _elsewhere + R"("; };)");
  ASSERT_TRUE(SetCurrentDirectoryA(_elsewhere.c_str()));
  RunCommands(description, _context);

  // Each line is there when RunCommands returns: it waited for every run.
  EXPECT_EQ(Lines(_log), std::vector<std::string>({_game + "|one|two", _game + "\\bin|three", _game + "|four",
                                                    _elsewhere + "|five"}));
  EXPECT_EQ(CurrentFolderText(), _elsewhere);
}

TEST_F(RunCommandsTest, ACommandThatCannotStartIsLoggedAndTheNextRuns)
{
  PatchDescription description = Description(R"(
    class Missing { commandLine = ")" + _game + R"(\missing.exe"; };
    class Next { commandLine = ")" + Record(_recorder, "next") + R"("; };)");
  CaptureAppFrame capture;
  RunCommands(description, _context);
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Log),
            std::vector<std::string>({"CreateProcess failed, error 0x" + std::to_string(ERROR_FILE_NOT_FOUND)}));
  EXPECT_EQ(Lines(_log), std::vector<std::string>({_game + "|next"}));
}

TEST_F(RunCommandsTest, NoCommandsLeaveTheCurrentFolder)
{
  ASSERT_TRUE(SetCurrentDirectoryA(_elsewhere.c_str()));
  RunCommands(PatchDescription(), _context);
  EXPECT_EQ(CurrentFolderText(), _elsewhere);
}
} // namespace
