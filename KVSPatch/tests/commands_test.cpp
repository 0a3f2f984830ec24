// The description's commands run through a helper that records where and
// with what it was started; stand-ins planted where Windows would look for a
// program leave a mark when they run.

#include "KVSPatch/commands.hpp"

#include "KVSPatch/tests/patchTestSupport.hpp"
#include "KVSPatch/tests/plantedSupport.hpp"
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

// A text of the description: its quotation marks doubled.
std::string Quoted(const std::string& text)
{
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::vector<std::string> Texts(const AutoArray<RString>& list)
{
  std::vector<std::string> texts;
  for (int i = 0; i < list.Size(); i++) texts.push_back(list[i].CStr());
  return texts;
}

class RunCommandsTest : public testing::Test
{
protected:
  RunCommandsTest()
    : _game(_dir.Path().string()), _elsewhere(_other.Path().string()), _working(_tmp.Path().string()),
      _log(_other.File("log.txt")), _recorder(ProgramFolder() + "\\commandRecorder.exe")
  {
    CreateDirectoryA((_game + "\\bin").c_str(), nullptr);
    CreateDirectoryA((_working + "\\sub").c_str(), nullptr);
    // The "Tmp\" set's programs, as the run extracts them.
    EXPECT_TRUE(CopyFileA(_recorder.c_str(), (_working + "\\rec.exe").c_str(), FALSE));
    EXPECT_TRUE(CopyFileA(_recorder.c_str(), (_working + "\\sub\\rec.exe").c_str(), FALSE));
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
  TempDir _tmp;
  TempDir _user;
  CurrentFolder _current;
  std::string _game;
  std::string _elsewhere;
  std::string _working;
  std::string _log;
  std::string _recorder;
  ParamFile _file;
  PatchContext _context;
};

TEST_F(RunCommandsTest, RunsEachCommandInOrderAndWaitsForIt)
{
  PatchDescription description = Description(R"(
    class First { commandLine = ")" + Record("Tmp\\rec.exe", "one two") + R"("; };
    note = "not a class";
    class Empty { commandLine = ""; };
    class InBin { commandLine = ")" + Record("Tmp\\rec.exe", "three") + R"("; directory = "bin"; };
    class EmptyDirectory { commandLine = ")" + Record("tmp\\sub\\rec", "four") + R"("; directory = ""; };
    class Elsewhere { commandLine = ")" + Record("Tmp\\rec.exe", "five") + R"("; directory = ")" + _elsewhere + R"("; };
    class System { commandLine = "cmd.exe /c )" + Record(_recorder, "six") + R"("; };)");
  ASSERT_TRUE(SetCurrentDirectoryA(_elsewhere.c_str()));
  EXPECT_EQ(Texts(RunCommands(description, _context, _working.c_str())), std::vector<std::string>());

  // Each line is there when RunCommands returns: it waited for every run.
  EXPECT_EQ(Lines(_log), std::vector<std::string>({_game + "|one|two", _game + "\\bin|three", _game + "|four",
                                                    _elsewhere + "|five", _game + "|six"}));
  EXPECT_EQ(CurrentFolderText(), _elsewhere);
}

// Only the system folder's programs and the working folder's run: a line
// that names any other is not started, and the next one runs.
TEST_F(RunCommandsTest, ACommandThatNamesNoProgramThatMayRunIsNotStarted)
{
  ASSERT_TRUE(CopyFileA(_recorder.c_str(), (_game + "\\bin\\rec.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(_recorder.c_str(), (_game + "\\rec.exe").c_str(), FALSE));
  const std::vector<std::string> refused = {
    Record("bin\\rec.exe", "relative"),
    Record(".\\rec.exe", "current"),
    Record("Tmp\\..\\" + _dir.Path().filename().string() + "\\rec.exe", "above"),
    Record(_recorder, "absolute"),
    Record("\"" + _game + "\\rec.exe\"", "quoted"),
    Record("rec.exe", "bare"), // no such program in the system folder
  };
  std::string commands;
  for (size_t i = 0; i < refused.size(); ++i)
    commands += "class C" + std::to_string(i) + " { commandLine = " + Quoted(refused[i]) + "; };\n";
  commands += "class Next { commandLine = " + Quoted(Record("Tmp\\rec.exe", "next")) + "; };";
  PatchDescription description = Description(commands);
  CaptureAppFrame capture;
  EXPECT_EQ(Texts(RunCommands(description, _context, _working.c_str())), refused);
  EXPECT_EQ(Lines(_log), std::vector<std::string>({_game + "|next"}));
  // Only the system folder's missing program was asked for at all.
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Log),
            std::vector<std::string>({"CreateProcess failed, error 0x" + std::to_string(ERROR_FILE_NOT_FOUND)}));
}

TEST_F(RunCommandsTest, AWorkingFolderProgramWithoutAWorkingFolderIsNotStarted)
{
  PatchDescription description = Description(R"(class First { commandLine = ")" + Record("Tmp\\rec.exe", "one") +
                                             R"("; };)");
  EXPECT_EQ(Texts(RunCommands(description, _context, "")),
            std::vector<std::string>({Record("Tmp\\rec.exe", "one")}));
  EXPECT_EQ(Lines(_log), std::vector<std::string>());
}

// A cmd.exe in the game folder (the current folder while the commands run),
// in the folder current before, and in a folder on PATH never runs in place
// of the system's; nor does a program of the bare name in the game folder.
TEST_F(RunCommandsTest, PlantedProgramsNeverRunInPlaceOfTheCommands)
{
  PlantedFiles planted;
  planted.Program(_game + "\\cmd.exe");
  planted.Program(_elsewhere + "\\cmd.exe");
  planted.Program(_user.File("cmd.exe"));
  planted.Program(_game + "\\setup.exe");
  Environment environment;
  environment.Set("PATH", _user.Path().string() + ";" + Environment::Get("PATH").second);
  PatchDescription description = Description(R"(
    class Trace { commandLine = "cmd.exe /c )" + Record(_recorder, "seven") + R"("; };
    class Bare { commandLine = "cmd /c )" + Record(_recorder, "eight") + R"("; };
    class Setup { commandLine = "setup.exe -quiet"; };)");
  ASSERT_TRUE(SetCurrentDirectoryA(_elsewhere.c_str()));
  EXPECT_EQ(Texts(RunCommands(description, _context, _working.c_str())),
            std::vector<std::string>({"setup.exe -quiet"}));
  EXPECT_EQ(Lines(_log), std::vector<std::string>({_game + "|seven", _game + "|eight"}));
  EXPECT_EQ(planted.Ran(), std::vector<std::string>());
}

TEST_F(RunCommandsTest, NoCommandsLeaveTheCurrentFolder)
{
  ASSERT_TRUE(SetCurrentDirectoryA(_elsewhere.c_str()));
  EXPECT_EQ(RunCommands(PatchDescription(), _context, _working.c_str()).Size(), 0);
  EXPECT_EQ(CurrentFolderText(), _elsewhere);
}
} // namespace
