/*
 * Runs QSort over int arrays and counted strings and compares the outcome with std::sort or a
 * written-out list. The int cases are sorted with two opposite comparisons. The string test checks
 * that elements are moved without disturbing their reference counts, and the last test that a
 * comparison without any consistent order still leaves the same set of items.
 */
#include "Es/Algorithms/qsort.hpp"
#include "Es/Strings/rString.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// Compares instead of subtracting, since a difference of two ints can overflow.
int Ascending(const int* a, const int* b)
{
  return *a < *b ? -1 : *a > *b ? 1 : 0;
}

int Descending(const int* a, const int* b)
{
  return Ascending(b, a);
}

// Gives values from 0 to range - 1. The fixed seed makes a failing case repeat with the same items
// on the next run.
std::vector<int> Random(int n, int range, unsigned seed)
{
  std::mt19937 random(seed);
  std::vector<int> v(static_cast<size_t>(n));
  for (int& x : v) x = int(random() % unsigned(range));
  return v;
}

struct SortCase
{
  const char* name;
  std::vector<int> items;
};

std::vector<SortCase> Cases()
{
  std::vector<SortCase> cases = {
    {"empty", {}},
    {"one", {4}},
    {"two", {2, 1}},
    {"eight", {5, 3, 8, 1, 7, 2, 6, 4}},
    {"nine", {9, 5, 3, 8, 1, 7, 2, 6, 4}},
    {"equal", std::vector<int>(100, 7)},
  };
  std::vector<int> sorted(1000), reversed(1000), organ(1001);
  for (int i = 0; i < 1000; i++)
  {
    sorted[size_t(i)] = i;
    reversed[size_t(i)] = 1000 - i;
  }
  // Rises from 0 to 499, reaches 500 at index 500 and falls back to 0 at index 1000, so nearly all
  // values occur twice, far apart.
  for (int i = 0; i <= 1000; i++) organ[size_t(i)] = i < 500 ? i : 1000 - i;
  cases.push_back({"sorted", sorted});
  cases.push_back({"reversed", reversed});
  cases.push_back({"organ pipe", organ});
  cases.push_back({"few values", Random(2000, 3, 1)});
  cases.push_back({"random", Random(5000, 1 << 30, 2)});
  cases.push_back({"random small", Random(17, 100, 3)});
  return cases;
}

class QSortOrders : public testing::TestWithParam<SortCase>
{
};
} // namespace

TEST_P(QSortOrders, MatchesAReferenceSortBothWays)
{
  std::vector<int> up = GetParam().items, down = GetParam().items;
  QSort(up.data(), int(up.size()), Ascending);
  QSort(down.data(), int(down.size()), Descending);
  std::vector<int> expected = GetParam().items;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(up, expected);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(down, expected);
}

INSTANTIATE_TEST_SUITE_P(Inputs, QSortOrders, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<SortCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "organ pipe" has to become "organ_pipe".
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

namespace
{
int ByText(const RString* a, const RString* b)
{
  return strcmp(*a, *b);
}

int Inconsistent(const int*, const int*)
{
  // The generator is static, so its state runs on between calls and the same pair can get -1, 0 or
  // 1 at different times. The arguments are not looked at.
  static std::mt19937 random(7);
  return int(random() % 3) - 1;
}
} // namespace

TEST(QSort, MovesCountedStringsWithoutTouchingTheirCounts)
{
  std::vector<RString> items;
  for (const char* t : {"pear", "apple", "fig", "kiwi", "date", "plum", "lime", "apple", "cherry", "banana", "grape"})
    items.push_back(RString(t));
  // Shares the block of "pear", which gives that block a count of 2 before the sort.
  RString extra = items[0];
  QSort(items.data(), int(items.size()), ByText);
  std::vector<std::string> texts;
  for (auto& s : items) texts.push_back(s.CStr());
  EXPECT_EQ(texts, (std::vector<std::string>{"apple", "apple", "banana", "cherry", "date", "fig", "grape", "kiwi",
                                             "lime", "pear", "plum"}));
  // Still one reference from the array and one from extra. An element copied without its count, or
  // released once too often, would show here.
  EXPECT_EQ(extra.GetRefCount(), 2);
}

TEST(QSort, InconsistentComparisonStaysInsideTheItems)
{
  // Only the bounds matter here: the sanitizers catch any access outside.
  std::vector<int> items = Random(3000, 50, 4);
  std::vector<int> before = items;
  QSort(items.data(), int(items.size()), Inconsistent);
  // The order after such a sort means nothing, so both arrays are put in order first. They are
  // then equal only if no item was lost or duplicated.
  std::sort(items.begin(), items.end());
  std::sort(before.begin(), before.end());
  EXPECT_EQ(items, before);
}
