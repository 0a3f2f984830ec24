/*
 * Checks helpers for paths, characters, hashes and numbers, mostly from tables of inputs and
 * expected results. The path functions return pointers into the caller's text, so their cases
 * store offsets, which OffsetOf turns into places to compare with. The tables lean on the edges:
 * empty and one-character texts, bytes above 0x7F, the ends of the int range and floats that no
 * int can hold. One test changes the rounding mode of the running thread and restores it before it
 * checks its results.
 */
#include "Es/Strings/strFunctions.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

// Everything here is local: other test files use the same case names.
namespace
{
// --- Paths --------------------------------------------------------------------

struct PathCase
{
  const char* path;
  int offset; // where the answer points into path; -1 for the terminator
};

void PrintTo(const PathCase& c, std::ostream* os)
{
  *os << '"' << c.path << '"';
}

// For "C:\\dir\\" the -1 becomes its length, 7, the place of the terminator.
int OffsetOf(const PathCase& c)
{
  return c.offset < 0 ? int(strlen(c.path)) : c.offset;
}

class GetFileNameTest : public testing::TestWithParam<PathCase>
{
};

TEST_P(GetFileNameTest, PointsIntoTheCallersText)
{
  const PathCase& c = GetParam();
  // Compares addresses, not characters: an equal text in another buffer would fail.
  EXPECT_EQ(GetFileName(c.path), c.path + OffsetOf(c));
}

// In the first case the last backslash is at 6, so the name starts at 7. "C:file" has no
// backslash, so the colon at 1 ends the prefix and gives 2.
INSTANTIATE_TEST_SUITE_P(Paths, GetFileNameTest,
                         testing::Values(PathCase{"C:\\dir\\file.txt", 7},
                                         PathCase{"C:file", 2},
                                         PathCase{"dir/file", 0}, // the slash is no separator here
                                         PathCase{"file", 0},
                                         PathCase{"a", 0},        // no read past a one-character text
                                         PathCase{"", 0},
                                         PathCase{"C:\\dir\\", -1},
                                         PathCase{"\\\\server\\share\\x", 15},
                                         PathCase{"a\\b:c", 2})); // the last '\' wins over a later ':'

class GetFileExtensionTest : public testing::TestWithParam<PathCase>
{
};

TEST_P(GetFileExtensionTest, LastDotOfTheFileNameOrTheTerminator)
{
  const PathCase& c = GetParam();
  EXPECT_EQ(GetFileExtension(c.path), c.path + OffsetOf(c));
}

// The answer points to the dot itself, not behind it: "a.b.zbk" has dots at 1 and 3 and gives 3. A
// dot before the last backslash belongs to a folder, and a name that starts or ends with its only
// dot still has an extension.
INSTANTIATE_TEST_SUITE_P(Paths, GetFileExtensionTest,
                         testing::Values(PathCase{"C:\\dir.d\\name", -1}, // the folder's dot does not count
                                         PathCase{"a.b.zbk", 3},
                                         PathCase{"C:x.txt", 3},
                                         PathCase{"C:.d\\x", -1},
                                         PathCase{"dir\\name.", 8},
                                         PathCase{"dir\\.hidden", 4},
                                         PathCase{"C:\\dir\\", -1},
                                         PathCase{"", -1}));

TEST(GetFileExtension, WritableTextCanBeCut)
{
  // An array and not a pointer to a literal, since writing to a literal is undefined. The zero
  // replaces the dot, so the dot goes too.
  char path[] = "C:\\dir\\name.txt";
  *GetFileExtension(path) = 0;
  EXPECT_STREQ(path, "C:\\dir\\name");
  EXPECT_STREQ(GetFileName(path), "name");
}

struct TerminateCase
{
  const char* text;
  char c;
  const char* expected;
};

void PrintTo(const TerminateCase& c, std::ostream* os)
{
  *os << '"' << c.text << "\" + '" << c.c << '\'';
}

class TerminateByTest : public testing::TestWithParam<TerminateCase>
{
};

TEST_P(TerminateByTest, AppendsOnceAndWritesNothingBeyond)
{
  const TerminateCase& c = GetParam();
  // Must hold the longest text, one added character, the terminator and one byte to check.
  char buffer[32];
  // The filler is not zero, so a stray write behind the terminator can be seen.
  memset(buffer, 'x', sizeof buffer);
  strcpy(buffer, c.text);
  TerminateBy(buffer, c.c);
  EXPECT_STREQ(buffer, c.expected);
  // For "C:\\dir\\" the terminator is at 7, so the byte at 8 must still be filler.
  EXPECT_EQ(buffer[strlen(c.expected) + 1], 'x') << "wrote past the terminator";
}

// A text that already ends with the character stays as it is. A slash does not count as a
// backslash, and an empty text has no last character to look at, so it just gets the new one.
INSTANTIATE_TEST_SUITE_P(Paths, TerminateByTest,
                         testing::Values(TerminateCase{"C:\\dir\\", '\\', "C:\\dir\\"},
                                         TerminateCase{"C:\\dir", '\\', "C:\\dir\\"},
                                         TerminateCase{"", '\\', "\\"},
                                         TerminateCase{"a/", '\\', "a/\\"},
                                         TerminateCase{"line", '\n', "line\n"}));

struct RelativeCase
{
  const char* path;
  bool relative;
};

void PrintTo(const RelativeCase& c, std::ostream* os)
{
  *os << '"' << c.path << '"';
}

class IsRelativePathTest : public testing::TestWithParam<RelativeCase>
{
};

TEST_P(IsRelativePathTest, StaysBelowItsFolder)
{
  EXPECT_EQ(IsRelativePath(GetParam().path), GetParam().relative);
}

// Two dots are refused even at the end of a name, and a colon even behind a folder; a leading
// slash of either kind is refused too. A single dot as a folder passes.
INSTANTIATE_TEST_SUITE_P(Paths, IsRelativePathTest,
                         testing::Values(RelativeCase{"a\\b.txt", true},
                                         RelativeCase{"a\\.\\b", true},
                                         RelativeCase{"a/b", true},
                                         RelativeCase{"name", true},
                                         RelativeCase{"a\\..\\b", false},
                                         RelativeCase{"..", false},
                                         RelativeCase{"a\\b..", false},
                                         RelativeCase{"/a", false},
                                         RelativeCase{"\\a", false},
                                         RelativeCase{"C:\\a", false},
                                         RelativeCase{"C:a", false},
                                         RelativeCase{"a\\b:stream", false}));

// --- Characters and texts -----------------------------------------------------

TEST(ToLowerChar, OnlyAsciiCapitalsChange)
{
  // Goes through every byte value, including those that are negative where char is signed.
  for (int i = 0; i < 256; i++)
  {
    char c = char(i);
    char expected = i >= 'A' && i <= 'Z' ? char(i + 32) : c;
    EXPECT_EQ(ToLowerChar(c), expected) << "byte " << i;
  }
}

TEST(IsLowerCaseText, OnlyAsciiCapitalsCount)
{
  EXPECT_TRUE(IsLowerCaseText(""));
  // The four signs at the end are the direct neighbours of 'A' to 'Z' and 'a' to 'z', where a
  // range that is off by one would show.
  EXPECT_TRUE(IsLowerCaseText("abc 123 @[`{"));
  EXPECT_TRUE(IsLowerCaseText("\xC0\xC9")); // code-page capitals are not looked at
  EXPECT_FALSE(IsLowerCaseText("abC"));
  EXPECT_FALSE(IsLowerCaseText("A"));
  // The byte above 0x7F must not end the search: the capital comes after it.
  EXPECT_FALSE(IsLowerCaseText("z\xC0Z"));
}

struct HashCase
{
  const char* text;
  unsigned hash;
  unsigned hashNoCase;
};

void PrintTo(const HashCase& c, std::ostream* os)
{
  *os << '"' << c.text << '"';
}

class HashTextTest : public testing::TestWithParam<HashCase>
{
};

TEST_P(HashTextTest, TimesThirtyThreePlusUnsignedByte)
{
  EXPECT_EQ(HashText(GetParam().text), GetParam().hash);
  EXPECT_EQ(HashTextNoCase(GetParam().text), GetParam().hashNoCase);
}

// Each step is hash * 33 + byte: "ab" gives 97 * 33 + 98 = 3299, and "Ab" 65 * 33 + 98 = 2243.
// "\xFF\x80" gives 255 * 33 + 128 = 8543; with signed bytes the sum would be negative.
INSTANTIATE_TEST_SUITE_P(Texts, HashTextTest,
                         testing::Values(HashCase{"", 0, 0},
                                         HashCase{"a", 97, 97},
                                         HashCase{"A", 65, 97},
                                         HashCase{"ab", 3299, 3299},
                                         HashCase{"Ab", 2243, 3299},
                                         HashCase{"@[", 2203, 2203},          // neighbours of 'A'..'Z' stay
                                         HashCase{"\xFF\x80", 8543, 8543},    // bytes count as unsigned
                                         HashCase{"abcdefghijklmnop", 977873800u, 977873800u})); // wraps at 32 bits

TEST(HashTextNoCase, EqualsTheHashOfTheLowerCaseText)
{
  EXPECT_EQ(HashTextNoCase("Config\\CfgVehicles.HPP"), HashText("config\\cfgvehicles.hpp"));
  // 0xC0 and 0xE0 are 32 apart like 'A' and 'a', so folding without a range check would make these
  // hashes equal.
  EXPECT_NE(HashTextNoCase("\xC0"), HashText("\xE0")) << "only ASCII letters fold";
}

// --- Numbers ------------------------------------------------------------------

TEST(MinMax, SignedInt32)
{
  // Compared as unsigned, -1 would be the largest value and both results would swap.
  EXPECT_EQ(Min(-1, 1), -1);
  EXPECT_EQ(Max(-1, 1), 1);
  EXPECT_EQ(Min(INT_MIN, INT_MAX), INT_MIN);
  EXPECT_EQ(Max(INT_MIN, INT_MAX), INT_MAX);
  EXPECT_EQ(Min(7, 7), 7);
}

TEST(Clamp, RaisesThenLowers)
{
  struct
  {
    int v, lo, hi, expected;
  } cases[] = {
      {5, 0, 10, 5}, {-3, 0, 10, 0}, {12, 0, 10, 10}, {0, 0, 10, 0}, {10, 0, 10, 10},
      {5, 8, 2, 2}, // lo above hi: the upper bound is applied last
  };
  for (auto& c : cases)
  {
    int v = c.v;
    // Changes v in place. With bounds 8 and 2, the value 5 is raised to 8 and then lowered to 2;
    // the other order would end at 8.
    Clamp(v, c.lo, c.hi);
    EXPECT_EQ(v, c.expected) << c.v << " in [" << c.lo << ", " << c.hi << "]";
  }
}

TEST(KeepSmaller, TakesOnlyASmallerValue)
{
  int v = 5;
  KeepSmaller(v, 7);
  EXPECT_EQ(v, 5);
  KeepSmaller(v, 5);
  EXPECT_EQ(v, 5);
  KeepSmaller(v, -2);
  EXPECT_EQ(v, -2);
}

TEST(HighestBit, IndexOfTheTopBitOrIntMin)
{
  struct
  {
    // 1023 is 2^10 - 1, so its top bit is 9, while 1024 has bit 10. Zero has no set bit, and
    // negative numbers give the same INT_MIN although their sign bit is set.
    int v, expected;
  } cases[] = {{1, 0}, {2, 1}, {3, 1}, {1023, 9}, {1024, 10}, {1025, 10}, {INT_MAX, 30},
               {0, INT_MIN}, {-1, INT_MIN}, {INT_MIN, INT_MIN}};
  for (auto& c : cases) EXPECT_EQ(HighestBit(c.v), c.expected) << c.v;
}

TEST(NearestInt, HalvesGoToTheEvenNeighbour)
{
  struct
  {
    float x;
    int expected;
  } cases[] = {{0.5f, 0}, {1.5f, 2}, {2.5f, 2}, {-0.5f, 0}, {-1.5f, -2}, {-2.5f, -2},
               {1.4f, 1}, {1.6f, 2}, {-1.6f, -2}, {0.0f, 0}, {2147483520.0f, 2147483520},
               {-2147483648.0f, INT_MIN}};
  for (auto& c : cases) EXPECT_EQ(NearestInt(c.x), c.expected) << c.x;
}

TEST(NearestInt, FollowsTheCurrentRoundingMode)
{
  // The mode outlives the test, so it is saved here and put back before the checks.
  int saved = fegetround();
  ASSERT_EQ(fesetround(FE_UPWARD), 0);
  // The three inputs are chosen so that rounding to nearest would give 1, -2 and 2, each different
  // from the result expected.
  int up = NearestInt(1.1f);
  ASSERT_EQ(fesetround(FE_TOWARDZERO), 0);
  int towardZero = NearestInt(-1.9f);
  ASSERT_EQ(fesetround(FE_DOWNWARD), 0);
  int down = NearestInt(1.9f);
  fesetround(saved);
  EXPECT_EQ(up, 2);
  EXPECT_EQ(towardZero, -1);
  EXPECT_EQ(down, 1);
}

TEST(NearestInt, OutOfRangeGivesIntegerIndefinite)
{
  // 2^31 is one more than INT_MAX. A plain cast of these values is undefined in C++, so the result
  // has to be fixed by the function. INT_MIN is also the proper answer for -2^31, so the result
  // alone does not tell an error.
  EXPECT_EQ(NearestInt(2147483648.0f), INT_MIN);
  EXPECT_EQ(NearestInt(-3e9f), INT_MIN);
  EXPECT_EQ(NearestInt(std::numeric_limits<float>::infinity()), INT_MIN);
  EXPECT_EQ(NearestInt(std::numeric_limits<float>::quiet_NaN()), INT_MIN);
}

TEST(PowF, DoublePrecisionRoundedToFloat)
{
  EXPECT_EQ(PowF(2.0f, 10.0f), 1024.0f);
  EXPECT_EQ(PowF(-2.0f, 3.0f), -8.0f);
  EXPECT_EQ(PowF(5.0f, 0.0f), 1.0f);
  EXPECT_EQ(PowF(2.0f, 0.5f), float(std::sqrt(2.0)));
  EXPECT_EQ(PowF(10.0f, -2.0f), float(0.01));
  // The cast starts from the float nearest to 1.0001, as the function does. The large exponent
  // magnifies a relative error in the base about 10000 times, so a less exact calculation would
  // show.
  EXPECT_EQ(PowF(1.0001f, 10000.0f), float(std::pow(double(1.0001f), 10000.0)));
  // A negative base with a fractional exponent has no real result. NaN is not equal even to
  // itself, so an equality check could not pass.
  EXPECT_TRUE(std::isnan(PowF(-2.0f, 0.5f)));
}
} // namespace
