// Checks on paths from outside input.

#include "Setup/Common/pathRules.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
struct PathCase
{
  const char* _path;
  bool _safe;
};

void PrintTo(const PathCase& c, std::ostream* os)
{
  *os << '"' << c._path << '"';
}

const PathCase absoluteCases[] = {
  {"C:\\Games\\Vosk\\game.exe", true},
  {"c:/Games/Vosk", true},
  {"C:\\Games\\Vosk\\", true}, // a folder may end with its separator
  {"Z:\\a", true},
  {"C:\\Games\\Vosk 2\\x.dat", true},
  {"C:\\", false}, // drive roots
  {"C:", false},
  {"C:\\\\", false},
  {"", false},
  {"game.exe", false}, // relative
  {"Games\\game.exe", false},
  {"\\Games\\game.exe", false}, // the current drive's root
  {"C:game.exe", false},        // the drive's current folder
  {"\\\\server\\share\\x", false},
  {"\\\\?\\C:\\x", false},
  {"\\\\.\\C:", false},
  {"1:\\x", false},
  {"C:\\Games\\..\\Windows", false},
  {"C:\\Games\\.\\x", false},
  {"C:\\Games\\...", false}, // names the folder Games
  {"C:\\Games\\x. ", false},
  {"C:\\Games\\\\x", false},
  {"C:\\Games\\x:stream", false},
  {"C:\\Games\\*.dat", false},
  {"C:\\Games\\a?b", false},
  {"C:\\Games\\a\tb", false},
};

class SafeAbsolutePath : public testing::TestWithParam<PathCase>
{
};

TEST_P(SafeAbsolutePath, TakesOnlyDrivePathsWithPlainParts)
{
  const PathCase& c = GetParam();
  EXPECT_EQ(IsSafeAbsolutePath(c._path), c._safe);
  std::u16string wide(c._path, c._path + strlen(c._path));
  EXPECT_EQ(IsSafeAbsolutePath(wide.c_str()), c._safe);
}

INSTANTIATE_TEST_SUITE_P(Paths, SafeAbsolutePath, testing::ValuesIn(absoluteCases));

TEST(SafeAbsolutePath, RefusesNull)
{
  EXPECT_FALSE(IsSafeAbsolutePath(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(IsSafeAbsolutePath(static_cast<const WChar16*>(nullptr)));
}

TEST(SafeAbsolutePath, TakesUnitsBeyondTheAnsiRange)
{
  EXPECT_TRUE(IsSafeAbsolutePath(u"C:\\Hry\\\u0160achy\\\u6e38\u620f.exe"));
}

const PathCase nameCases[] = {
  {"Vosk 2", true},  {"My Saves", true}, {"a.b", true}, {"", false},     {".", false},
  {"..", false},     {"...", false},    {"a.", false},  {"a ", false},   {"a\\b", false},
  {"a/b", false},    {"\\a", false},    {"C:", false},  {"a*", false},   {"a\x01", false},
};

class SafeFolderName : public testing::TestWithParam<PathCase>
{
};

TEST_P(SafeFolderName, TakesOneName)
{
  EXPECT_EQ(IsSafeFolderName(GetParam()._path), GetParam()._safe);
}

INSTANTIATE_TEST_SUITE_P(Names, SafeFolderName, testing::ValuesIn(nameCases));

struct BelowCase
{
  const char* _folder;
  const char* _path;
  bool _below;
};

void PrintTo(const BelowCase& c, std::ostream* os)
{
  *os << '"' << c._folder << "\" \"" << c._path << '"';
}

const BelowCase belowCases[] = {
  {"C:\\Docs\\", "C:\\Docs\\Vosk", true},
  {"C:\\Docs", "C:\\Docs\\Vosk", true},
  {"C:\\Docs", "c:/docs/Vosk/x", true},
  {"C:\\Docs\\", "C:\\Docs\\", false}, // the folder itself
  {"C:\\Docs\\", "C:\\Docs\\.", false},
  {"C:\\Docs\\", "C:\\Docs\\...", false},
  {"C:\\Docs\\", "C:\\Docs\\. .", false},
  {"C:\\Docs\\", "C:\\Docs\\..", false},
  {"C:\\Docs\\", "C:\\Docs\\a\\..\\..\\Windows", false},
  {"C:\\Docs\\", "C:\\Docs\\a\\..\\b", true},
  {"C:\\Docs\\", "C:\\Documents", false},
  {"C:\\Docs\\", "D:\\Docs\\x", false},
  {"C:\\Docs\\", "..\\..\\x", false},
  {"", "C:\\x", false},
};

class PathBelowFolder : public testing::TestWithParam<BelowCase>
{
};

TEST_P(PathBelowFolder, ResolvesAsWindowsDoes)
{
  const BelowCase& c = GetParam();
  EXPECT_EQ(IsPathBelowFolder(c._folder, c._path), c._below);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathBelowFolder, testing::ValuesIn(belowCases));
} // namespace
