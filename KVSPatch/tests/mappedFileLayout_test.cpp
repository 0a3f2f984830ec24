// The windows of a mapped file.

#include "KVSPatch/mappedFileLayout.hpp"

#include <gtest/gtest.h>

namespace
{
// Checks the window arithmetic on plain numbers, without opening a file. WindowLayoutFor turns an
// allocation granularity into a window size and its shift, and the other functions take that
// layout to derive the window count of a range, the length of a window and the number of windows a
// byte limit allows.
struct GranularityCase
{
  uint32_t _granularity;
  int32_t _size;
  int32_t _shift;
};

// The size is the smallest power of two that is at least 262144 and at least the granularity:
// 300000 gives 524288, and 0 still gives 262144.
const GranularityCase granularityCases[] = {
  {65536, 262144, 18}, {4096, 262144, 18}, {262144, 262144, 18}, {524288, 524288, 19},
  {1048576, 1048576, 20}, {0, 262144, 18}, {300000, 524288, 19},
};

class WindowSize : public testing::TestWithParam<GranularityCase>
{
};

TEST_P(WindowSize, PowerOfTwoOfAtLeast256KB)
{
  MappedWindowLayout layout = WindowLayoutFor(GetParam()._granularity);
  EXPECT_EQ(layout._windowSize, GetParam()._size);
  EXPECT_EQ(layout._windowShift, GetParam()._shift);
  EXPECT_EQ(1 << layout._windowShift, layout._windowSize);
}

INSTANTIATE_TEST_SUITE_P(Table, WindowSize, testing::ValuesIn(granularityCases));

TEST(Windows, SixHundredThousandBytesMakeThreeWindows)
{
  MappedWindowLayout layout = WindowLayoutFor(65536);
  EXPECT_EQ(WindowCount(layout, 600000), 3);
  EXPECT_EQ(WindowLength(layout, 600000, 0), 262144);
  EXPECT_EQ(WindowLength(layout, 600000, 1), 262144);
  // Two full windows cover 524288 bytes, which leaves 75712 of the 600000.
  EXPECT_EQ(WindowLength(layout, 600000, 2), 75712);
  EXPECT_EQ(WindowLength(layout, 600000, 3), 0);
  EXPECT_EQ(WindowLength(layout, 600000, -1), 0);
}

TEST(Windows, CountAtTheEdges)
{
  MappedWindowLayout layout = WindowLayoutFor(65536);
  EXPECT_EQ(WindowCount(layout, 0), 0);
  EXPECT_EQ(WindowCount(layout, -5), 0);
  EXPECT_EQ(WindowCount(layout, 1), 1);
  EXPECT_EQ(WindowCount(layout, 262144), 1);
  EXPECT_EQ(WindowCount(layout, 262145), 2);
  EXPECT_EQ(WindowLength(layout, 262145, 1), 1);
  // The largest range: no sum overflows.
  EXPECT_EQ(WindowCount(layout, 2147483647), 8192);
  // 8192 windows of 262144 would hold 2147483648 bytes, one more than the range, so the last is
  // one byte short.
  EXPECT_EQ(WindowLength(layout, 2147483647, 8191), 262143);
}

TEST(Windows, LimitOfEightHundredMegabytes)
{
  EXPECT_EQ(WindowLimit(WindowLayoutFor(65536), DefaultMappedBytesLimit), 3200);
  EXPECT_EQ(WindowLimit(WindowLayoutFor(524288), DefaultMappedBytesLimit), 1600);
  EXPECT_EQ(WindowLimit(WindowLayoutFor(65536), 3 * 262144), 3);
  // 1000 bytes are less than one window, but the limit does not fall below 1.
  EXPECT_EQ(WindowLimit(WindowLayoutFor(65536), 1000), 1);
}
} // namespace
