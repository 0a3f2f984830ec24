// Version texts read as numbers and written back.

#include "KVSPatch/version.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct ParseCase
{
  const char* _text;
  int32_t _number;
};

// The number after the point is a plain integer, not a decimal fraction: 1.3 and 1.03 both give
// 103, and 1.100 gives 100 + 100 = 200, the same as 2.00.
const ParseCase parseCases[] = {
  {"1.03", 103},   {"1.3", 103},     {"1.10", 110},  {"2", 200},     {"1.03.5", 103}, {"", 0},
  {"1.100", 200},  {"2.00", 200},    {"  1.02", 102}, {"0.99", 99},  {"1.", 100},     {"1.x", 100},
  {"abc", 0},      {"+1.05", 105},   {"12.34beta", 1234},
};

class ParseVersionTable : public testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseVersionTable, ReadsMajorTimesHundredPlusMinor)
{
  EXPECT_EQ(ParseVersion(GetParam()._text), GetParam()._number) << GetParam()._text;
}

INSTANTIATE_TEST_SUITE_P(Versions, ParseVersionTable, testing::ValuesIn(parseCases));

TEST(ParseVersion, NullReadsAsZero)
{
  EXPECT_EQ(ParseVersion(nullptr), 0);
}

// Every build reads a number past 32 bits the same way.
TEST(ParseVersion, WrapsAtThirtyTwoBitsInEveryBuild)
{
  // 42949673 * 100 is 4294967300, which is 4 past 2^32, so both sides come to 4. The expected
  // product is unsigned because signed overflow would be undefined.
  EXPECT_EQ(ParseVersion("42949673.00"), int32_t(uint32_t(42949673u * 100u)));
}

struct FormatCase
{
  int32_t _number;
  const char* _text;
};

const FormatCase formatCases[] = {
  {103, "1.03"}, {110, "1.10"}, {200, "2.00"}, {99, "0.99"}, {0, "0.00"}, {1234, "12.34"},
};

class FormatVersionTable : public testing::TestWithParam<FormatCase>
{
};

TEST_P(FormatVersionTable, WritesMajorPointTwoDigitMinor)
{
  char buffer[32];
  FormatVersion(GetParam()._number, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, GetParam()._text);
  // Reading the text back returns the number because each minor part here stays below 100 and
  // keeps two digits.
  EXPECT_EQ(ParseVersion(buffer), GetParam()._number);
}

INSTANTIATE_TEST_SUITE_P(Versions, FormatVersionTable, testing::ValuesIn(formatCases));

TEST(FormatVersion, CutsToTheBufferAndTerminates)
{
  // Filled with a non-zero character, so that a missing terminator cannot pass unnoticed. Three
  // bytes leave room for two characters and the zero.
  char buffer[3] = {'x', 'x', 'x'};
  FormatVersion(103, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "1.");
}
} // namespace
