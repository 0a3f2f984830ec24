// Member names from the payload and the checksum lists: only names of files
// below the folder a set installs into are taken.

#include "KVSPatch/payloadNames.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Checks four path helpers: one judges a member name alone, one judges a full path against a
// folder, one joins the two, and one finds a variant suffix. Each table row runs as its own
// parameterized test, which compares the helper's answer with the row's expected value. The join
// tests call their helper directly, because they also check what a refusal leaves in the output.
// The tables are constant, so the tests can run in any order.
struct NameCase
{
  const char* _path;
  bool _safe;
};

// Bytes such as \xE9 are negative where char is signed, so a plain test for values below 32 would
// refuse the accented names along with \x01. COMX and LPT10 come close to device names without
// being one.
const NameCase nameCases[] = {
  {"DATA\\X.DAT", true},
  {"X.DAT", true},
  {"A\\B\\C\\D.PBO", true},
  {"DFF\\A\\B.DAT.!0000ABCD", true},
  {"ADDONS\\EXTRA.DAT.#STEAM", true},
  {"Program Files\\x y.txt", true},
  {"caf\xE9\\na\xEFve.txt", true}, // ANSI letters
  {"..foo\\bar..baz", true},       // points inside a name are no ".."
  {"CONSOLE.TXT", true},
  {"COMX", true},
  {"LPT10", true},
  // Leaving the folder.
  {"..\\X.DAT", false},
  {"A\\..\\..\\X.DAT", false},
  {"A\\..", false},
  {"A/../../X.DAT", false},
  {"..", false},
  {".", false},
  {"A\\.\\B", false},
  {"\\Windows\\X.DAT", false},
  {"/etc/passwd", false},
  {"\\\\server\\share\\X", false},
  {"\\\\?\\C:\\X", false},
  {"C:\\Windows\\X.DAT", false},
  {"C:X.DAT", false},
  {"A\\X.DAT:stream", false},
  // Windows drops trailing points and spaces, so these read as "..".
  {"...\\X.DAT", false},
  {".. \\X.DAT", false},
  {"A.\\X.DAT", false},
  {"A\\X.DAT ", false},
  // Forbidden characters.
  {"A\\X<1>.DAT", false},
  {"A\\X\".DAT", false},
  {"A\\X|Y", false},
  {"A\\X?.DAT", false},
  {"A\\*.DAT", false},
  {"A\\X\tY", false},
  {"A\\X\x01Y", false},
  // Empty parts.
  {"", false},
  {"A\\\\B", false},
  {"A\\", false},
  // Devices, also with an extension or in a folder.
  {"CON", false},
  {"nul", false},
  {"A\\NUL.TXT", false},
  {"AUX.dat", false},
  {"PRN", false},
  {"COM1", false},
  {"lpt9.log", false},
  {"CONIN$", false},
  {"CONOUT$", false},
  {"COM\xB9", false},
  {"CON .TXT", false},
};

// GoogleTest finds this through the argument's type, so it must stay in the namespace of NameCase.
// The quotes make a trailing space visible.
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c._path << '"'; }

class MemberNames : public testing::TestWithParam<NameCase>
{
};

TEST_P(MemberNames, OnlyNamesBelowTheFolderAreSafe)
{
  EXPECT_EQ(IsSafeMemberPath(GetParam()._path), GetParam()._safe);
}

INSTANTIATE_TEST_SUITE_P(Table, MemberNames, testing::ValuesIn(nameCases));

// Kept out of the table because PrintTo streams _path, and streaming a null char pointer is
// undefined.
TEST(MemberNames, NullIsNotSafe)
{
  EXPECT_FALSE(IsSafeMemberPath(nullptr));
}

struct InsideCase
{
  const char* _folder;
  const char* _full;
  bool _inside;
};

// In X\a\..\..\a.pbo the first ".." cancels a and the second cancels X, which leaves
// C:\Games\a.pbo. The XY row shows that a common text prefix is not enough: the match has to end
// at a folder boundary.
const InsideCase insideCases[] = {
  {"C:\\Games\\X\\", "C:\\Games\\X\\data\\a.pbo", true},
  {"C:\\Games\\X\\", "c:\\games\\x\\A.PBO", true},
  {"C:\\Games\\X", "C:\\Games\\X\\a.pbo", true},
  {"C:\\Games\\X\\", "C:\\Games\\X\\a\\..\\b.pbo", true},
  {"C:\\Games\\X\\", "C:\\Games\\X\\.\\b.pbo", true},
  {"", "a.pbo", true},
  {"C:\\Games\\X\\", "C:\\Games\\X\\", false},
  {"C:\\Games\\X\\", "C:\\Games\\X\\..\\Y\\a.pbo", false},
  {"C:\\Games\\X\\", "C:\\Games\\X\\a\\..\\..\\a.pbo", false},
  {"C:\\Games\\X\\", "C:\\Games\\XY\\a.pbo", false},
  {"C:\\Games\\X\\", "D:\\Games\\X\\a.pbo", false},
  {"C:\\Games\\X\\", "C:\\Games\\X/../../a.pbo", false},
  {"", "..\\a.pbo", false},
};

void PrintTo(const InsideCase& c, std::ostream* os) { *os << '"' << c._full << "\" in \"" << c._folder << '"'; }

class InsideFolder : public testing::TestWithParam<InsideCase>
{
};

TEST_P(InsideFolder, ResolvesPointsAsText)
{
  EXPECT_EQ(IsPathInsideFolder(GetParam()._folder, GetParam()._full), GetParam()._inside);
}

INSTANTIATE_TEST_SUITE_P(Table, InsideFolder, testing::ValuesIn(insideCases));

TEST(JoinMemberPath, JoinsASafeName)
{
  char buffer[64];
  ASSERT_TRUE(JoinMemberPath("C:\\Games\\X\\", "DATA\\A.PBO", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "C:\\Games\\X\\DATA\\A.PBO");
  RString path;
  ASSERT_TRUE(JoinMemberPath("C:\\Games\\X\\", "DATA\\A.PBO", path));
  EXPECT_STREQ(path, "C:\\Games\\X\\DATA\\A.PBO");
}

TEST(JoinMemberPath, RefusesHostileNamesWithAnEmptyResult)
{
  // Filled beforehand, so the check for an empty string fails if a refusal leaves the buffer
  // alone.
  char buffer[64] = "left over";
  EXPECT_FALSE(JoinMemberPath("C:\\Games\\X\\", "..\\..\\Windows\\win.ini", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
  RString path = "left over";
  EXPECT_FALSE(JoinMemberPath("C:\\Games\\X\\", "C:\\Windows\\win.ini", path));
  EXPECT_TRUE(path.IsEmpty());
}

// A folder without its backslash would join into a sibling folder.
TEST(JoinMemberPath, RefusesAResultOutsideTheFolder)
{
  char buffer[64];
  EXPECT_FALSE(JoinMemberPath("C:\\Games\\X", "Y\\a.pbo", buffer, sizeof buffer));
}

// Cut to the buffer, the path would name another file.
TEST(JoinMemberPath, RefusesAPathThatDoesNotFit)
{
  const std::string folder = "C:\\Games\\";
  const std::string name = "ABCDEFGH.PBO";
  // 9 characters of folder, 12 of name and the terminator make 22: that size is accepted, 21 is
  // refused.
  std::string buffer(folder.size() + name.size() + 1, '\0');
  EXPECT_TRUE(JoinMemberPath(folder.c_str(), name.c_str(), buffer.data(), int(buffer.size())));
  EXPECT_FALSE(JoinMemberPath(folder.c_str(), name.c_str(), buffer.data(), int(buffer.size()) - 1));
  // The first call left the whole path here, so an empty string proves that the refusal cleared
  // it.
  EXPECT_STREQ(buffer.c_str(), "");
}

struct SuffixCase
{
  const char* _name;
  int _start;
};

// Offsets count from 0: ALL\X.DAT takes 0 to 8, so the point of .#STEAM is at 9.
const SuffixCase suffixCases[] = {
  {"ALL\\X.DAT.#STEAM", 9},
  {"ALL\\X.DAT", -1},
  {"ALL\\X.DAT.#", 9},
  {"ALL\\X.#A.DAT", -1},     // not at the end
  {"ALL\\D.#A\\X", -1},      // a folder's point
  {"DFF\\X.DAT.!0000ABCD", -1},
  {"X#STEAM", -1},
  {"", -1},
};

class VariantSuffix : public testing::TestWithParam<SuffixCase>
{
};

TEST_P(VariantSuffix, StartsAtTheLastPointBeforeAHash)
{
  // The name goes into the message because SuffixCase has no PrintTo.
  EXPECT_EQ(VariantSuffixStart(GetParam()._name), GetParam()._start) << GetParam()._name;
}

INSTANTIATE_TEST_SUITE_P(Table, VariantSuffix, testing::ValuesIn(suffixCases));
} // namespace
