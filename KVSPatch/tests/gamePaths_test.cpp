// The path decisions of the game-folder search.

#include "KVSPatch/gamePaths.hpp"
#include "KVSPatch/tests/portableTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Checks the text decisions of the game folder search: which backslashes are added or dropped,
// which folder texts are accepted, in what order executables are tried and when a module path
// counts as a given executable. No test touches the registry or the disk, so the paths need not
// exist. Table rows become one test each and are printed through PrintTo; List builds the name
// lists that the executable candidates take.
AutoArray<RString> List(std::vector<const char*> texts)
{
  AutoArray<RString> list;
  for (const char* text : texts) list.Add(RString(text));
  return list;
}

struct TextCase
{
  const char* _in;
  const char* _out;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
  *os << '"' << c._in << '"';
}

const TextCase trailingCases[] = {
  {"", ""}, {"C:\\G", "C:\\G\\"}, {"C:\\G\\", "C:\\G\\"}, {"C:/G/", "C:/G/"}, {"G", "G\\"},
};

class AddTrailingBackslashTable : public testing::TestWithParam<TextCase>
{
};

TEST_P(AddTrailingBackslashTable, AppendsOneUnlessThereIsASeparator)
{
  // A slash counts as a separator too, so C:/G/ stays as it is. Empty text stays empty, since a
  // lone backslash would name the root of the current drive.
  EXPECT_STREQ(AddTrailingBackslash(GetParam()._in), GetParam()._out);
}

INSTANTIATE_TEST_SUITE_P(Paths, AddTrailingBackslashTable, testing::ValuesIn(trailingCases));

TEST(EndWithBackslash, GivesTheGameFolderItsBackslash)
{
  EXPECT_STREQ(EndWithBackslash("D:\\Games\\X"), "D:\\Games\\X\\");
  EXPECT_STREQ(EndWithBackslash("D:\\Games\\X\\"), "D:\\Games\\X\\");
}

struct SteamCase
{
  const char* _steam;
  const char* _path;
  const char* _candidate;
};

void PrintTo(const SteamCase& c, std::ostream* os)
{
  *os << '"' << c._steam << "\" \"" << c._path << '"';
}

const SteamCase steamCases[] = {
  {"C:\\Steam", "\\steamapps\\common\\X", "C:\\Steam\\steamapps\\common\\X\\"},
  {"C:\\Steam\\", "\\steamapps\\common\\X", "C:\\Steam\\steamapps\\common\\X\\"},
  {"C:\\Steam", "steamapps\\common\\X\\", "C:\\Steam\\steamapps\\common\\X\\"},
  {"C:\\Steam\\", "steamapps\\common\\X\\", "C:\\Steam\\steamapps\\common\\X\\"},
  {"C:\\Steam", "\\\\X", "C:\\Steam\\\\X\\"}, // only one leading backslash goes
  {"C:/Steam", "X", "C:/Steam\\X\\"},
};

class SteamGameFolderCandidateTable : public testing::TestWithParam<SteamCase>
{
};

TEST_P(SteamGameFolderCandidateTable, JoinsTheSteamFolderAndThePathWithOneBackslash)
{
  // The backslash ending the Steam folder and one leading backslash of the path merge into one,
  // and the result ends in a backslash in every row. A Steam folder written with slashes keeps
  // them.
  EXPECT_STREQ(SteamGameFolderCandidate(GetParam()._steam, GetParam()._path), GetParam()._candidate);
}

INSTANTIATE_TEST_SUITE_P(Paths, SteamGameFolderCandidateTable, testing::ValuesIn(steamCases));

struct FolderCase
{
  const char* _folder;
  bool _usable;
};

void PrintTo(const FolderCase& c, std::ostream* os)
{
  *os << '"' << c._folder << '"';
}

const FolderCase folderCases[] = {
  {"D:\\Games\\X", true},
  {"D:\\Games\\X\\", true},
  {"d:/games/x", true},
  {"C:\\Steam\\steamapps\\common\\X\\", true},
  // Relative: each would follow the current folder, which the folder chains move.
  {"Game", false},
  {"Games\\X\\", false},
  {"C:relative", false},
  {"\\Games\\X", false},
  {"..\\Games", false},
  // Not a local drive.
  {"\\\\host\\share\\Game", false},
  {"//host/share/Game", false},
  {"\\\\?\\C:\\Games\\X", false},
  // No folder of its own, or one that reads as another.
  {"", false},
  {"D:\\", false},
  {"D:\\Games\\..\\X", false},
  {"C:\\Steam\\\\X\\", false},
};

class IsGameFolderPathTable : public testing::TestWithParam<FolderCase>
{
};

TEST_P(IsGameFolderPathTable, TakesOnlyAnAbsoluteLocalPath)
{
  // The rule goes by text alone: a drive letter, a colon and a separator have to come first, and a
  // bare root, a .. component or a doubled separator is refused too.
  EXPECT_EQ(IsGameFolderPath(GetParam()._folder), GetParam()._usable);
}

INSTANTIATE_TEST_SUITE_P(Paths, IsGameFolderPathTable, testing::ValuesIn(folderCases));

TEST(ExecutableCandidates, TriesTheTargetDirectoryFirstForEachName)
{
  using V = std::vector<std::string>;
  // The names set the outer order and the folders the inner one: both places for game.exe come
  // before any for server.exe.
  EXPECT_EQ(Strings(ExecutableCandidates("C:\\G\\", "Expansion", List({"game.exe", "server.exe"}))),
            (V{"C:\\G\\Expansion\\game.exe", "C:\\G\\game.exe", "C:\\G\\Expansion\\server.exe", "C:\\G\\server.exe"}));
  // An empty target directory gives one candidate per name, not the same path twice.
  EXPECT_EQ(Strings(ExecutableCandidates("C:\\G\\", "", List({"game.exe", "server.exe"}))),
            (V{"C:\\G\\game.exe", "C:\\G\\server.exe"}));
  EXPECT_EQ(Strings(ExecutableCandidates("C:\\G\\", "Expansion", AutoArray<RString>())), V{});
}

struct ModuleCase
{
  const char* _module;
  const char* _executable;
  bool _matches;
};

void PrintTo(const ModuleCase& c, std::ostream* os)
{
  *os << '"' << c._module << "\" \"" << c._executable << '"';
}

const ModuleCase moduleCases[] = {
  {"C:\\Games\\X\\game.exe", "c:\\games\\x\\game.exe", true},
  {"C:\\Games\\X\\game.exe", "C:\\Games\\X\\game.exe", true},
  {"C:\\Games\\X\\game.exe", "C:\\Games\\X\\GAME.EXE", true},
  {"C:\\Games\\X\\game.exe.bak", "C:\\Games\\X\\game.exe", true}, // a prefix is enough
  {"C:\\Games\\X\\game.ex", "C:\\Games\\X\\game.exe", false},
  {"C:\\Games\\Y\\game.exe", "C:\\Games\\X\\game.exe", false},
  {"", "C:\\Games\\X\\game.exe", false},
};

class ModulePathMatchesTable : public testing::TestWithParam<ModuleCase>
{
};

TEST_P(ModulePathMatchesTable, ComparesThePrefixWithoutCase)
{
  // The module has to begin with the whole executable path, not the other way round: game.ex is
  // too short to match game.exe, while game.exe.bak matches.
  EXPECT_EQ(ModulePathMatches(GetParam()._module, GetParam()._executable), GetParam()._matches);
}

INSTANTIATE_TEST_SUITE_P(Paths, ModulePathMatchesTable, testing::ValuesIn(moduleCases));
} // namespace
