/*
 * Tests AutoArray with its heap, inline and lent-buffer storage: growth, failure to grow,
 * shrinking, deletion, copying, moving and searching. CountingMemFunctions stands in for the
 * memory hook to count requests or refuse them, CaptureAppFrame collects reported failures, and
 * Tracked shows whether constructors and destructors balance. Many expected capacities follow one
 * growth rule, so a change to that rule shows up in several tests at once.
 */
#include "Es/Containers/array.hpp"
#include "Es/Platform/platform.hpp"
#include "Es/Strings/rString.hpp"
#include "Es/tests/support/captureAppFrame.hpp"
#include "Es/tests/support/countingMemFunctions.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Element with a constructor: counts live instances, no self pointers, so its
// bytes may move.
struct Tracked
{
  // Tests that check this set it to 0 first; afterwards it must match the number of elements that
  // exist, so a missed or doubled destructor shows.
  static int live;
  int value;
  // -1 tells a default-constructed element from memory that was merely zeroed.
  Tracked() : value(-1) { live++; }
  explicit Tracked(int v) : value(v) { live++; }
  Tracked(const Tracked& other) : value(other.value) { live++; }
  Tracked& operator=(const Tracked&) = default;
  ~Tracked() { live--; }
  bool operator==(const Tracked& other) const { return value == other.value; }
};
int Tracked::live = 0;

template <class A>
std::vector<int> Values(const AutoArray<int, A>& a)
{
  return std::vector<int>(a.Data(), a.Data() + a.Size());
}

AutoArray<int> Iota(int n)
{
  AutoArray<int> a;
  for (int i = 0; i < n; i++) a.Add(i);
  return a;
}

bool Inside(const void* p, const void* object, size_t size)
{
  // Compared as integers, because ordering pointers into unrelated objects has no specified
  // result.
  auto at = reinterpret_cast<uintptr_t>(p), begin = reinterpret_cast<uintptr_t>(object);
  return at >= begin && at < begin + size;
}

// Process-wide lists are constant-initialised, usable before any constructor ran.
constinit AutoArray<RString> startUpNames;

// Built while globals are constructed, before main.
struct BuiltAtStartUp
{
  AutoArray<int> values;
  BuiltAtStartUp()
  {
    // Forty elements exceed the first capacity of 32, so the array also has to grow before main.
    for (int i = 0; i < 40; i++) values.Add(i * i);
  }
} builtAtStartUp;
} // namespace

TEST(AutoArrayLayout, DataCountCapacityWithoutAllocatorState)
{
  // One pointer and two 32-bit counts: 4 + 4 + 4 or 8 + 4 + 4 bytes. An allocator without state
  // must add nothing.
  EXPECT_EQ(sizeof(AutoArray<int>), sizeof(void*) == 4 ? 12u : 16u);
}

TEST(AutoArray, WorksDuringStartUp)
{
  EXPECT_EQ(builtAtStartUp.values.Size(), 40);
  EXPECT_EQ(builtAtStartUp.values[39], 39 * 39);
  startUpNames.Add(RString("first"));
  EXPECT_EQ(startUpNames.FindNoCase("FIRST"), 0);
  // The list is global, so it is emptied to leave the same start for a repeated run.
  startUpNames.Clear();
}

// --- Growth ---------------------------------------------------------------------

struct GrowthCase
{
  int adds;
  int capacity;
};

class AutoArrayAddGrowth : public testing::TestWithParam<GrowthCase>
{
};

// A full array grows by half its capacity but by at least 32: 32 + 32 = 64, 64 + 32 = 96, 96 + 48
// = 144, 144 + 72 = 216, 216 + 108 = 324. The cases sit on both sides of these steps.
TEST_P(AutoArrayAddGrowth, GrowsByHalfAtLeast32)
{
  AutoArray<int> a = Iota(GetParam().adds);
  EXPECT_EQ(a.MaxSize(), GetParam().capacity);
  EXPECT_EQ(a.Size(), GetParam().adds);
  EXPECT_EQ(a[GetParam().adds - 1], GetParam().adds - 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, AutoArrayAddGrowth,
                         testing::Values(GrowthCase{1, 32}, GrowthCase{32, 32}, GrowthCase{33, 64}, GrowthCase{64, 64},
                                         GrowthCase{65, 96}, GrowthCase{97, 144}, GrowthCase{145, 216},
                                         GrowthCase{217, 324}));

TEST(AutoArrayGrowth, ResizeAndAccessGrowToNMinusOnePlusStep)
{
  AutoArray<int> a;
  a.Resize(100);
  // 100 - 1 + 32: the step is added to the last index, not to the count.
  EXPECT_EQ(a.MaxSize(), 131);
  EXPECT_EQ(a.Size(), 100);

  AutoArray<int> b;
  b.Access(99) = 5;
  EXPECT_EQ(b.MaxSize(), 131);
  EXPECT_EQ(b.Size(), 100);
  EXPECT_EQ(b[99], 5);
  b.Access(10) = 6; // inside: no change of count
  EXPECT_EQ(b.Size(), 100);

  AutoArray<int> c = Iota(32);
  c.Resize(200); // 199 + max(32, 16)
  EXPECT_EQ(c.MaxSize(), 231);
  c.Resize(240); // 239 + 231 / 2
  EXPECT_EQ(c.MaxSize(), 354);
}

TEST(AutoArrayGrowth, GoesThroughTheHookAndTriesInPlaceFirst)
{
  {
    // The hook cannot grow in place: allocate, copy, free.
    CountingMemFunctions hook;
    // Declared after the hook, so it is destroyed first, while the hook that supplied its block
    // still exists.
    AutoArray<int> a;
    for (int i = 0; i < 33; i++) a.Add(i);
    // The first Add allocates 32 elements. The 33rd asks once for growth in place, is refused, and
    // then allocates 64 and frees the old block.
    EXPECT_EQ(hook.news, 2);
    EXPECT_EQ(hook.resizes, 1);
    EXPECT_EQ(hook.deletes, 1);
    EXPECT_EQ(hook.lastNewSize, 64 * sizeof(int));
    EXPECT_EQ(Values(a), Values(Iota(33)));
  }
  {
    // Room in the block: the data stays where it is.
    CountingMemFunctions hook(4096);
    // The 4096 bytes have room for the largest capacity reached here, 500 - 1 + 32 = 531 ints or
    // 2124 bytes, so both growths succeed in place.
    AutoArray<int> a;
    for (int i = 0; i < 32; i++) a.Add(i);
    int* before = a.Data();
    a.Add(32);
    a.Resize(500);
    EXPECT_EQ(a.Data(), before);
    EXPECT_EQ(a.MaxSize(), 531);
    EXPECT_EQ(hook.news, 1);
    EXPECT_EQ(hook.resizes, 2);
    EXPECT_EQ(a[32], 32);
    a.Clear();
    EXPECT_EQ(hook.deletes, 1);
    EXPECT_EQ(hook.Live(), 0u);
  }
}

TEST(AutoArrayGrowth, FailedAllocationKeepsTheElements)
{
  CountingMemFunctions hook;
  AutoArray<int> a;
  for (int i = 0; i < 32; i++) a.Add(i);
  hook.failNew = true;
  // The array is full at 32, so Add and Append need memory and report the refusal as -1, while
  // Resize returns nothing and leaves the count as it was.
  EXPECT_EQ(a.Add(32), -1);
  EXPECT_EQ(a.Append(), -1);
  a.Resize(40);
  EXPECT_EQ(a.Size(), 32);
  EXPECT_EQ(a.MaxSize(), 32);
  hook.failNew = false;
  EXPECT_EQ(Values(a), Values(Iota(32)));
  EXPECT_EQ(a.Add(32), 32);
}

// --- Sizes near the largest count -----------------------------------------------

class AutoArrayNearTheLimit : public testing::TestWithParam<int>
{
};

// The room cannot be had (the hook refuses), so the array must stay as it was
// rather than shrink to a wrapped, negative size.
TEST_P(AutoArrayNearTheLimit, ResizeKeepsTheElements)
{
  CountingMemFunctions hook;
  AutoArray<int> a = Iota(40);
  const std::vector<int> before = Values(a);
  hook.failNew = true;
  a.Resize(GetParam());
  EXPECT_EQ(a.Size(), 40);
  EXPECT_EQ(Values(a), before);
  hook.failNew = false;
  // The capacity is still 64 from filling the array, so 41 elements fit without a new block.
  a.Resize(41);
  EXPECT_EQ(a[39], 39);
  EXPECT_EQ(a[40], 0);
}

// With a step of 32, INT_MAX - 30 is the smallest count whose grown capacity no longer fits an
// int: INT_MAX - 30 - 1 + 32 is INT_MAX + 1.
INSTANTIATE_TEST_SUITE_P(Counts, AutoArrayNearTheLimit,
                         testing::Values(INT_MAX, INT_MAX - 1, INT_MAX - 30));

TEST(AutoArrayGrowth, AccessThatCannotGrowHandsOutASpare)
{
  CaptureAppFrame capture;
  CountingMemFunctions hook;
  AutoArray<int> a = Iota(40);
  const std::vector<int> before = Values(a);
  hook.failNew = true;
  // Access returns a reference and so cannot signal failure by its result; the 7 goes into a spare
  // element outside the array.
  a.Access(1000) = 7;
  EXPECT_EQ(a.Access(INT_MAX), 0) << "the spare is empty each time";
  EXPECT_EQ(Values(a), before);
  // Index n needs n + 1 elements. For INT_MAX that is 2147483648, which must be reported without
  // wrapping to a negative number.
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Failure),
            (std::vector<std::string>{"Array cannot grow to 1001 elements", "Array cannot grow to 2147483648 elements"}));
  hook.failNew = false;
  a.Access(40) = 8;
  EXPECT_EQ(a.Size(), 41);
  EXPECT_EQ(a[40], 8);
}

namespace
{
// So large that 2^30 of them are SIZE_MAX + 1 bytes, as 2^30 four-byte
// elements are on 32-bit; the largest count is 2^30 - 1.
struct Huge
{
  // On 32-bit this is 3 + 1 = 4 bytes; on 64-bit it is 2^34 bytes, so the product overflows at the
  // same count.
  unsigned char bytes[(SIZE_MAX >> 30) + 1];
};
} // namespace

TEST(AutoArrayGrowth, NoRequestWhoseByteSizeWraps)
{
  const int tooMany = 1 << 30;
  CountingMemFunctions hook;
  // Refused requests still count in news, so the 0 expected below means that the size was rejected
  // before the hook was asked.
  hook.failNew = true;
  AutoArray<Huge> a;
  a.Resize(tooMany);
  a.Realloc(tooMany);
  a.ReserveAtLeast(tooMany);
  // The null source is never read if the count is rejected first.
  a.Copy(nullptr, tooMany);
  EXPECT_EQ(hook.news, 0);
  EXPECT_EQ(a.Size(), 0);

  // The largest count is asked for whole, not grown past it.
  a.Resize(tooMany - 1);
  EXPECT_EQ(hook.news, 1);
  EXPECT_EQ(hook.lastNewSize / sizeof(Huge), size_t(tooMany - 1));
  EXPECT_EQ(a.Size(), 0);
}

// --- Capacity -------------------------------------------------------------------

TEST(AutoArrayCapacity, ReserveShrinksAnOversizedBuffer)
{
  AutoArray<int> a;
  a.Realloc(50);
  for (int i = 0; i < 5; i++) a.Add(i);
  // The capacity of 50 lies above the upper bound, so it comes down to that bound, 20, and not to
  // the lower one.
  a.Reserve(10, 20);
  EXPECT_EQ(a.MaxSize(), 20);
  EXPECT_EQ(Values(a), (std::vector<int>{0, 1, 2, 3, 4}));
  a.Reserve(10, 40); // 20 lies within [10, 40]
  EXPECT_EQ(a.MaxSize(), 20);
  a.ReserveAtLeast(15);
  EXPECT_EQ(a.MaxSize(), 20);
  a.ReserveAtLeast(21);
  // Reserving takes exactly what is asked for, without the growth step that Add and Resize use.
  EXPECT_EQ(a.MaxSize(), 21);
}

TEST(AutoArrayCapacity, ShrinkingBelowCountDestroysTheSurplus)
{
  Tracked::live = 0;
  {
    AutoArray<Tracked> a;
    for (int i = 0; i < 30; i++) a.Add(Tracked(i));
    EXPECT_EQ(Tracked::live, 30);
    // Thirty elements do not fit into 20, so the last ten are destroyed and the first twenty keep
    // their values.
    a.Reserve(10, 20);
    EXPECT_EQ(a.Size(), 20);
    EXPECT_EQ(a.MaxSize(), 20);
    EXPECT_EQ(Tracked::live, 20);
    EXPECT_EQ(a[19].value, 19);
    a.Compact();
    a.Resize(5);
    EXPECT_EQ(Tracked::live, 5);
    // Resize gave up elements but kept the capacity of 20; Compact is what brings it down to the
    // count.
    a.Compact();
    EXPECT_EQ(a.MaxSize(), 5);
    a.Realloc(0);
    EXPECT_EQ(a.Data(), nullptr);
    EXPECT_EQ(Tracked::live, 0);
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(AutoArrayCapacity, NewElementsAreZeroOrDefault)
{
  AutoArray<int> a = Iota(10);
  a.Resize(1);
  // The slots 1 to 4 held the values 1 to 4 before the shrink; growing over them again must clear
  // them.
  a.Resize(5);
  EXPECT_EQ(Values(a), (std::vector<int>{0, 0, 0, 0, 0}));
  a[0] = 9;
  a.Resize(1);
  EXPECT_EQ(a.Append(), 1);
  EXPECT_EQ(Values(a), (std::vector<int>{9, 0}));

  AutoArray<Tracked> t;
  t.Resize(3);
  EXPECT_EQ(t.Append(), 3);
  // The three elements from Resize and the one from Append must all have run the default
  // constructor.
  for (int i = 0; i < 4; i++) EXPECT_EQ(t[i].value, -1);

  AutoArray<RString> s;
  s.Resize(2);
  EXPECT_STREQ(s[1], "");
}

TEST(AutoArrayCapacity, NegativeSizeIsClampedToEmpty)
{
  AutoArray<int> a = Iota(4);
  a.Resize(-3);
  EXPECT_EQ(a.Size(), 0);
  a.Realloc(-1);
  EXPECT_EQ(a.MaxSize(), 0);
}

// --- Delete ---------------------------------------------------------------------

struct DeleteCase
{
  int index, n;
  bool valid;
  std::vector<int> remaining;
};

class AutoArrayDelete : public testing::TestWithParam<DeleteCase>
{
};

TEST_P(AutoArrayDelete, RemovesTheRangeOrReportsIt)
{
  CaptureAppFrame capture;
  Tracked::live = 0;
  AutoArray<Tracked> a;
  for (int i = 0; i < 4; i++) a.Add(Tracked(i));
  const DeleteCase& c = GetParam();
  a.Delete(c.index, c.n);
  std::vector<int> values;
  for (int i = 0; i < a.Size(); i++) values.push_back(a[i].value);
  if (!c.valid)
  {
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2, 3}));
    // A rejected range is reported once and nothing is deleted, not even the part that lies inside
    // the array.
    EXPECT_EQ(capture.Texts(CaptureAppFrame::Failure),
              std::vector<std::string>{"Es/Containers/array(867) : Array index out of range"});
  }
  else
  {
    EXPECT_EQ(values, c.remaining);
    EXPECT_EQ(capture.Count(), 0u);
  }
  // Holds in both outcomes: deleted elements are destroyed once, and those that close the gap are
  // neither lost nor counted twice.
  EXPECT_EQ(Tracked::live, a.Size());
}

// Index 5 with n -1 ends at 4, inside the array, so checking the end alone would accept it. Index
// 1 with n 0x7fffffff overflows an int sum. Deleting nothing at the end, index 4 with n 0, is
// allowed.
INSTANTIATE_TEST_SUITE_P(Ranges, AutoArrayDelete,
                         testing::Values(DeleteCase{2, 3, false, {}}, DeleteCase{-1, 1, false, {}},
                                         DeleteCase{0, 5, false, {}}, DeleteCase{4, 1, false, {}},
                                         DeleteCase{1, -1, false, {}}, DeleteCase{5, -1, false, {}},
                                         DeleteCase{1, 0x7fffffff, false, {}}, DeleteCase{1, 2, true, {0, 3}},
                                         DeleteCase{0, 1, true, {1, 2, 3}}, DeleteCase{3, 1, true, {0, 1, 2}},
                                         DeleteCase{4, 0, true, {0, 1, 2, 3}}, DeleteCase{0, 4, true, {}}));

// --- Adding -----------------------------------------------------------------------

TEST(AutoArrayAdd, OwnElementSurvivesGrowth)
{
  AutoArray<RString> a;
  for (int i = 0; i < 32; i++) a.Add(RString(std::to_string(i * 1000).c_str()));
  // The array must be full here, or the next Add would not move the block and the case would go
  // untested.
  ASSERT_EQ(a.Size(), a.MaxSize());
  // The argument refers to an element in the old block, so its value has to survive until the new
  // element is built.
  EXPECT_EQ(a.Add(a[5]), 32);
  EXPECT_STREQ(a[32], "5000");
  EXPECT_STREQ(a[5], "5000");

  AutoArray<int> b = Iota(64);
  ASSERT_EQ(b.Size(), b.MaxSize());
  b.Add(b[63]);
  EXPECT_EQ(b[64], 63);
}

TEST(AutoArrayAdd, AddMoveTakesTheValueOver)
{
  AutoArray<RString> a;
  RString text("moved");
  EXPECT_EQ(a.AddMove(text), 0);
  EXPECT_STREQ(a[0], "moved");
  EXPECT_STREQ(text, "");

  for (int i = 1; i < 32; i++) a.Add(RString("x"));
  ASSERT_EQ(a.Size(), a.MaxSize());
  // The source lies in the array being grown: its text must reach the new last element, and the
  // emptied source must be the one in the new block.
  EXPECT_EQ(a.AddMove(a[0]), 32);
  EXPECT_STREQ(a[32], "moved");
  EXPECT_STREQ(a[0], "");
}

TEST(AutoArrayAdd, AddUniqueAddsOnlyNewValues)
{
  AutoArray<int> a = Iota(3);
  // -1 means that an equal value was already there; otherwise the result is the index of the new
  // element.
  EXPECT_EQ(a.AddUnique(1), -1);
  EXPECT_EQ(a.Size(), 3);
  EXPECT_EQ(a.AddUnique(7), 3);
  EXPECT_EQ(a.Size(), 4);
}

TEST(AutoArrayAdd, AddFastUsesReservedRoom)
{
  AutoArray<int> a;
  // Makes room for exactly three elements, which the three AddFast calls fill without changing the
  // capacity.
  a.Realloc(3);
  a.AddFast(4);
  a.AddFast(5);
  EXPECT_EQ(a.AddFast(6), 2);
  EXPECT_EQ(a.MaxSize(), 3);
  EXPECT_EQ(Values(a), (std::vector<int>{4, 5, 6}));
}

// --- Copy and Move --------------------------------------------------------------

TEST(AutoArrayCopy, CopiesAreIndependent)
{
  AutoArray<RString> a;
  a.Add(RString("one"));
  a.Add(RString("two"));
  AutoArray<RString> b(a);
  AutoArray<RString> c;
  c.Add(RString("old"));
  c = a;
  // Changing and then clearing the source must not show in either copy, whether made by
  // constructor or by assignment.
  a[0] = RString("changed");
  a.Clear();
  ASSERT_EQ(b.Size(), 2);
  EXPECT_STREQ(b[0], "one");
  EXPECT_STREQ(b[1], "two");
  ASSERT_EQ(c.Size(), 2);
  EXPECT_STREQ(c[0], "one");
  const AutoArray<RString>& same = c;
  // Self-assignment must not release the elements before they are copied.
  c = same;
  EXPECT_STREQ(c[1], "two");
}

TEST(AutoArrayCopy, CopyAssignsGrowsAndShrinks)
{
  const int source[] = {10, 11, 12, 13, 14};
  AutoArray<int> a = Iota(3);
  a.Copy(source, 5);
  EXPECT_EQ(Values(a), (std::vector<int>{10, 11, 12, 13, 14}));
  a.Copy(source, 2);
  EXPECT_EQ(Values(a), (std::vector<int>{10, 11}));

  AutoArray<int> empty;
  empty.Copy(source, 5);
  // An empty array takes exactly the copied count, without a growth step.
  EXPECT_EQ(empty.MaxSize(), 5);

  Tracked::live = 0;
  {
    Tracked t[3] = {Tracked(1), Tracked(2), Tracked(3)};
    AutoArray<Tracked> tracked;
    tracked.Copy(t, 3);
    tracked.Copy(t, 1);
    // Three elements in t and the one left in the array; the two surplus copies have been
    // destroyed.
    EXPECT_EQ(Tracked::live, 4);
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(AutoArrayMove, HeapStorageChangesHands)
{
  AutoArray<int> a = Iota(5);
  const int* data = a.Data();
  AutoArray<int> b = Iota(2);
  b.Move(a);
  // The same address shows that the block itself changed owner and no element was copied.
  EXPECT_EQ(b.Data(), data);
  EXPECT_EQ(Values(b), Values(Iota(5)));
  EXPECT_EQ(a.Size(), 0);
  EXPECT_EQ(a.MaxSize(), 0);
  EXPECT_EQ(a.Data(), nullptr);
}

TEST(AutoArrayMove, InlineStorageMovesTheElements)
{
  CountingMemFunctions hook;
  // Created on the heap so that it can be destroyed while b lives on.
  auto a = std::make_unique<AutoArray<char, MemAllocInline<1024>>>();
  CopyTextToArray(*a, "hello");
  AutoArray<char, MemAllocInline<1024>> b;
  b.Move(*a);
  EXPECT_STREQ(b.Data(), "hello");
  EXPECT_TRUE(Inside(b.Data(), &b, sizeof(b)));
  EXPECT_FALSE(Inside(b.Data(), a.get(), sizeof(*a)));
  EXPECT_EQ(a->Size(), 0);
  a.reset(); // b must not point into it
  EXPECT_STREQ(b.Data(), "hello");
  EXPECT_EQ(hook.news, 0);
}

TEST(AutoArrayMove, LentBufferMovesTheElements)
{
  CaptureAppFrame capture;
  AutoArray<int> b;
  {
    int buffer[64];
    // The allocator takes the buffer's size in bytes, here 256 for 64 ints.
    AutoArray<int, MemAllocBuffer> a(buffer, int(sizeof(buffer)));
    for (int i = 0; i < 10; i++) a.Add(i);
    ASSERT_EQ(a.Data(), buffer);
    AutoArray<int, MemAllocBuffer> c;
    c.Move(a);
    // The buffer ends with this scope and was lent to a, so c has to take the elements into
    // storage of its own.
    EXPECT_NE(c.Data(), buffer);
    EXPECT_EQ(Values(c), Values(Iota(10)));
    EXPECT_EQ(a.Size(), 0);
    a.Add(99); // the buffer is free again
    EXPECT_EQ(a.Data(), buffer);
  }
  EXPECT_EQ(capture.Count(), 0u);
}

// --- Local storage ----------------------------------------------------------------

TEST(AutoArrayInline, StaysInsideUpTo1024BytesThenMovesToTheHook)
{
  CountingMemFunctions hook;
  AutoArray<char, MemAllocInline<1024>> a;
  for (int i = 0; i < 1024; i++) a.Add(char('a' + i % 26));
  EXPECT_EQ(a.MaxSize(), 1024);
  EXPECT_TRUE(Inside(a.Data(), &a, sizeof(a)));
  EXPECT_EQ(hook.news, 0);

  a.Add('!');
  // 1024 + 512: growing by half applies to the inner storage as it does to a heap block.
  EXPECT_EQ(a.MaxSize(), 1536);
  EXPECT_FALSE(Inside(a.Data(), &a, sizeof(a)));
  EXPECT_EQ(hook.news, 1);
  EXPECT_EQ(hook.lastNewSize, 1536u);
  EXPECT_EQ(a[1023], char('a' + 1023 % 26));
  EXPECT_EQ(a[1024], '!');

  // The inner storage is free again: shrinking returns to it.
  hook.refuseResize = true;
  a.Resize(600);
  a.Compact();
  EXPECT_TRUE(Inside(a.Data(), &a, sizeof(a)));
  EXPECT_EQ(a[599], char('a' + 599 % 26));
  EXPECT_EQ(hook.deletes, 1);
}

TEST(AutoArrayBuffer, TakesTheLentBufferWholeThenMovesToTheHook)
{
  CountingMemFunctions hook;
  WChar16 buffer[1024];
  AutoArray<WChar16, MemAllocBuffer> a(buffer, int(sizeof(buffer)));
  // Asks for the whole buffer at once, so the Resize to 1000 below needs no memory from the hook.
  a.Realloc(1024);
  EXPECT_EQ(a.Data(), buffer);
  EXPECT_EQ(a.MaxSize(), 1024);
  a.Resize(1000);
  a[999] = u'z';
  EXPECT_EQ(hook.news, 0);

  a.Resize(1500);
  // The step is half of the 1024 elements, giving a capacity of 2011.
  EXPECT_EQ(a.MaxSize(), 1500 - 1 + 512);
  EXPECT_NE(a.Data(), buffer);
  EXPECT_EQ(a[999], u'z');
  EXPECT_EQ(a[1499], 0);
  EXPECT_EQ(hook.news, 1);
  // The lent buffer did not come from the hook, so the hook must not be asked to resize it.
  EXPECT_EQ(hook.resizes, 0);
}

// --- Search -----------------------------------------------------------------------

TEST(AutoArrayFind, FindsTheFirstEqualElement)
{
  AutoArray<int> a;
  for (int v : {5, 7, 5, 9}) a.Add(v);
  EXPECT_EQ(a.Find(5), 0);
  EXPECT_EQ(a.Find(9), 3);
  EXPECT_EQ(a.Find(6), -1);

  // Both values are 0, so finding &y would mean that the pointed-to values were compared instead
  // of the addresses.
  int x = 0, y = 0;
  AutoArray<int*> pointers;
  pointers.Add(&x);
  EXPECT_EQ(pointers.Find(&y), -1);
  EXPECT_EQ(pointers.Find(&x), 0);
}

struct NoCaseCase
{
  const char* text;
  int index;
};

class AutoArrayFindNoCase : public testing::TestWithParam<NoCaseCase>
{
};

TEST_P(AutoArrayFindNoCase, IgnoresCaseOfAsciiLetters)
{
  AutoArray<RString> names;
  for (const char* n : {"Alpha", "beta", "GAMMA", "beta", "x[1]"}) names.Add(RString(n));
  EXPECT_EQ(names.FindNoCase(GetParam().text), GetParam().index);

  AutoArray<const char*> plain;
  for (const char* n : {"Alpha", "beta", "GAMMA", "beta", "x[1]"}) plain.Add(n);
  EXPECT_EQ(plain.FindNoCase(GetParam().text), GetParam().index);
}

// "x{1}" must not match "x[1]": the brackets differ by the same bit as upper and lower case
// letters, so folding that bit blindly would equate them. "alph" and "alphas" rule out prefix
// matches in both directions, and "Beta" must give the first of its two entries.
INSTANTIATE_TEST_SUITE_P(Texts, AutoArrayFindNoCase,
                         testing::Values(NoCaseCase{"alpha", 0}, NoCaseCase{"ALPHA", 0}, NoCaseCase{"Beta", 1},
                                         NoCaseCase{"gamma", 2}, NoCaseCase{"X[1]", 4}, NoCaseCase{"x{1}", -1},
                                         NoCaseCase{"alph", -1}, NoCaseCase{"alphas", -1}, NoCaseCase{"", -1}));

// --- Text -------------------------------------------------------------------------

TEST(CopyTextToArray, CopiesTextAndTerminator)
{
  AutoArray<char> a;
  CopyTextToArray(a, "hello");
  EXPECT_EQ(a.Size(), 6);
  // Six elements with the terminator, grown as 6 - 1 + 32.
  EXPECT_EQ(a.MaxSize(), 5 + 32);
  EXPECT_STREQ(a.Data(), "hello");

  CopyTextToArray(a, "hi");
  EXPECT_EQ(a.Size(), 3);
  // A shorter text reuses the room already there.
  EXPECT_EQ(a.MaxSize(), 37);
  EXPECT_STREQ(a.Data(), "hi");

  std::string longer(100, 'q');
  CopyTextToArray(a, longer.c_str());
  EXPECT_EQ(a.Size(), 101);
  EXPECT_EQ(a.MaxSize(), 100 + 32);
  EXPECT_EQ(std::string(a.Data()), longer);

  CopyTextToArray(a, "");
  // Even an empty text leaves one element, the terminator, so Data() can be read as a text.
  EXPECT_EQ(a.Size(), 1);
  EXPECT_EQ(a[0], 0);
}

TEST(CopyTextToArray, InlineBufferTakesTheWholeStorage)
{
  CountingMemFunctions hook;
  AutoArray<char, MemAllocInline<1024>> a;
  CopyTextToArray(a, "token");
  // The inner storage is taken whole at the first use, whatever length is asked for.
  EXPECT_EQ(a.MaxSize(), 1024);
  EXPECT_STREQ(a.Data(), "token");
  std::string word(2000, 'w');
  CopyTextToArray(a, word.c_str());
  // 2001 elements with the terminator, grown as 2001 - 1 + 1024 / 2.
  EXPECT_EQ(a.MaxSize(), 2000 + 512);
  EXPECT_EQ(std::string(a.Data()), word);
  EXPECT_EQ(hook.news, 1);
}
