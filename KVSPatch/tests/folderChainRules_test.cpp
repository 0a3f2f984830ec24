// Path decisions of the folder chains and shortcuts.

#include "KVSPatch/folderChainRules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Pins the text rules that the folder chains rest on: joining a path to a folder, cutting a path
// at its last separator, and splitting a path into its folders. The tests handle strings alone and
// create nothing on disk. Two of the rules are driven by tables, where each row becomes one test
// and a mismatch is shown through PrintTo; the cut has its few cases written out.
struct AbsoluteCase
{
  const char* path;
  const char* folder;
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AbsoluteCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const AbsoluteCase& c, std::ostream* os)
{
  *os << c.path << " in " << c.folder;
}

const AbsoluteCase absoluteCases[] = {
  {"bin\\game.exe", "C:\\G", "C:\\G\\bin\\game.exe"},
  {"bin\\game.exe", "C:\\G\\", "C:\\G\\bin\\game.exe"},
  {"bin\\game.exe", "C:\\G/", "C:\\G/bin\\game.exe"},
  {"game.exe", "C:\\My Games\\G", "C:\\My Games\\G\\game.exe"},
  {"", "C:\\G", "C:\\G\\"},
  // Already absolute, or left as the description gives it.
  {"C:\\x.exe", "C:\\G", "C:\\x.exe"},
  {"\\x.exe", "C:\\G", "\\x.exe"},
  {"/x.exe", "C:\\G", "/x.exe"},
  {"..\\x.exe", "C:\\G", "..\\x.exe"},
  {"bin\\..\\x.exe", "C:\\G", "bin\\..\\x.exe"},
  {"bin\\a:b", "C:\\G", "bin\\a:b"},
  {"\\\\server\\share\\x.exe", "C:\\G", "\\\\server\\share\\x.exe"},
};

class MakeAbsoluteTable : public testing::TestWithParam<AbsoluteCase>
{
};

TEST_P(MakeAbsoluteTable, JoinsOnlyPlainRelativePaths)
{
  const AbsoluteCase& c = GetParam();
  EXPECT_STREQ(MakeAbsolute(c.path, c.folder), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, MakeAbsoluteTable, testing::ValuesIn(absoluteCases));

TEST(CutAtLastSeparator, KeepsWhatComesBeforeTheLastSeparator)
{
  EXPECT_STREQ(CutAtLastSeparator("C:\\G\\bin"), "C:\\G");
  EXPECT_STREQ(CutAtLastSeparator("C:\\G\\bin\\"), "C:\\G\\bin");
  EXPECT_STREQ(CutAtLastSeparator("C:\\G/bin"), "C:\\G");
  // Both kinds of separator count, and the later one wins: the slash before game.exe is cut, the
  // earlier backslash stays.
  EXPECT_STREQ(CutAtLastSeparator("C:/G\\bin/game.exe"), "C:/G\\bin");
  EXPECT_STREQ(CutAtLastSeparator("C:\\file.dat"), "C:");
  // Nothing to cut: no separator, or only one at the first position.
  EXPECT_STREQ(CutAtLastSeparator("bin"), "bin");
  // Cutting here would leave an empty path, so the text comes back whole.
  EXPECT_STREQ(CutAtLastSeparator("\\bin"), "\\bin");
  EXPECT_STREQ(CutAtLastSeparator(""), "");
}

struct FoldersCase
{
  const char* name;
  const char* path;
  // Decides whether the last component counts: the same path ending in file.dat gives three
  // folders when true and four when false.
  bool isFile;
  std::vector<std::string> folders;
};

void PrintTo(const FoldersCase& c, std::ostream* os)
{
  *os << c.name;
}

const FoldersCase foldersCases[] = {
  {"File", "C:\\Games\\A\\B\\file.dat", true, {"C:\\Games", "C:\\Games\\A", "C:\\Games\\A\\B"}},
  {"Folder", "C:\\Games\\A\\B\\file.dat", false,
   {"C:\\Games", "C:\\Games\\A", "C:\\Games\\A\\B", "C:\\Games\\A\\B\\file.dat"}},
  {"FolderWithTrailingSeparator", "C:\\Games\\A\\", false, {"C:\\Games", "C:\\Games\\A"}},
  {"Slashes", "C:/Games/A/f", true, {"C:/Games", "C:/Games/A"}},
  {"EmptyComponent", "C:\\Games\\\\A\\f", true, {"C:\\Games", "C:\\Games\\\\A"}},
  // The root is never a folder of the chain.
  {"FileInTheRoot", "C:\\file.dat", true, {}},
  {"Root", "C:\\", false, {}},
  {"Drive", "C:", false, {}},
  {"OneFolder", "C:\\Games", false, {"C:\\Games"}},
  {"Network", "\\\\server\\share\\A\\f", true, {"\\\\server", "\\\\server\\share", "\\\\server\\share\\A"}},
  {"Empty", "", false, {}},
};

class FoldersOnPathTable : public testing::TestWithParam<FoldersCase>
{
};

TEST_P(FoldersOnPathTable, ListsTheFoldersBelowTheRootInOrder)
{
  const FoldersCase& c = GetParam();
  AutoArray<RString> folders = FoldersOnPath(c.path, c.isFile);
  std::vector<std::string> got;
  // Copied to standard strings so that EXPECT_EQ compares the texts, order included, and prints
  // both lists on failure.
  for (int i = 0; i < folders.Size(); i++) got.push_back(folders[i].CStr());
  EXPECT_EQ(got, c.folders);
}

INSTANTIATE_TEST_SUITE_P(Paths, FoldersOnPathTable, testing::ValuesIn(foldersCases));
} // namespace
