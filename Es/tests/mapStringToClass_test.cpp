/*
 * Exercises MapStringToClass, a hash table of buckets that finds records by the text from GetKey.
 * The tests follow a table from its first record, which allocates it, through rehashing as records
 * are added, to the removal of the last record, which frees it. CountingMemFunctions counts the
 * allocations behind this and can make them fail, while the reference count of an RString key
 * shows when a record is destroyed. A failed look-up gives a shared null record and not a null
 * pointer, so the tests ask IsNull or NotNull.
 */
#include "Es/Containers/mapStringToClass.hpp"
#include "Es/Strings/rString.hpp"
#include "Es/tests/support/captureAppFrame.hpp"
#include "Es/tests/support/countingMemFunctions.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace
{
struct Item
{
  RString key;
  int value = 0;
  const char* GetKey() const { return key.CStr(); }
};

using Map = MapStringToClass<Item>;
using MapNoCase = MapStringToClass<Item, AutoArray<Item>, MapClassTraitsNoCase<Item>>;

Item MakeItem(const std::string& key, int value)
{
  return Item{RString(key.c_str()), value};
}

std::string Key(int i)
{
  return "key" + std::to_string(i);
}

void AddKeys(Map& map, int from, int to)
{
  // Each value equals the number in its key, and to is excluded, so later look-ups can tell
  // whether a record was mixed up or lost.
  for (int i = from; i < to; i++) map.Add(MakeItem(Key(i), i));
}

// Keys that all fall into one bucket of a map of the given size.
std::vector<std::string> CollidingKeys(const Map& map, int bucket, int n)
{
  std::vector<std::string> keys;
  // Tries key0, key1 and so on against the map's present table size, so the keys share a bucket
  // only until the next rehash. The bucket must be below the table size, or no key ever matches.
  for (int i = 0; int(keys.size()) < n; i++)
    if (map.HashIndex(Key(i).c_str()) == bucket) keys.push_back(Key(i));
  return keys;
}
} // namespace

TEST(MapStringToClass, StartsWithoutTableAndGetGivesTheNullRecord)
{
  CountingMemFunctions memory;
  Map map;
  // The size is reported before any table exists; it is what the first Add will allocate.
  EXPECT_EQ(map.TableSize(), 15);
  EXPECT_EQ(map.NItems(), 0);
  Item* found = map.Get("anything");
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(map.IsNull(found));
  EXPECT_FALSE(map.NotNull(found));
  EXPECT_EQ(found, MapClassTraits<Item>::GetNull());
  EXPECT_EQ(memory.news, 0) << "no table for a look-up";
}

TEST(MapStringToClass, HashIsTheTextHashModuloTheTableSize)
{
  Map map;
  // 'a' is 97 and 'b' is 98, so the hash is 97 * 33 + 98 = 3299, which gives bucket 14 of 15 and
  // bucket 13 of 31.
  EXPECT_EQ(map.HashIndex("ab"), int((97u * 33u + 98u) % 15u));
  EXPECT_EQ(map.HashIndex("ab", 31), int((97u * 33u + 98u) % 31u));
  MapNoCase noCase;
  // Keys that compare equal without case must also hash alike, or a look-up would search the wrong
  // bucket.
  EXPECT_EQ(noCase.HashIndex("AB"), map.HashIndex("ab"));
}

TEST(MapStringToClass, TableComesFromTheMemoryHook)
{
  CountingMemFunctions memory;
  {
    Map map;
    map.Add(MakeItem("a", 1));
    EXPECT_EQ(memory.news, 2) << "the table, then the bucket";
    // "a" falls into bucket 97 % 15 = 7 and "b" into bucket 8, so two buckets and the table have
    // to be freed at the end of the scope.
    map.Add(MakeItem("b", 2));
  }
  EXPECT_EQ(memory.Live(), 0u);
}

// --- Growth points -----------------------------------------------------------------

namespace
{
struct GrowthCase
{
  int initialSize; // -1: the default 15
  int keys;
  int tableSize;
};
// GoogleTest finds this through the argument's namespace and uses it to print the case when a test
// fails.
void PrintTo(const GrowthCase& c, std::ostream* os)
{
  *os << c.keys << " keys from " << c.initialSize;
}

class MapGrowth : public ::testing::TestWithParam<GrowthCase>
{
};
} // namespace

TEST_P(MapGrowth, RehashesAtSixteenRecordsPerBucket)
{
  const GrowthCase& c = GetParam();
  Map map;
  // A case with -1 skips Init and keeps the default size. Calling Init(-1) is a different matter,
  // tested below.
  if (c.initialSize >= 0) map.Init(c.initialSize);
  AddKeys(map, 0, c.keys);
  EXPECT_EQ(map.TableSize(), c.tableSize);
  EXPECT_EQ(map.NItems(), c.keys);
  // Looking up each key after the growth shows that rehashing moved every record to the bucket its
  // hash now selects.
  for (int i = 0; i < c.keys; i++)
  {
    Item* item = map.Get(Key(i).c_str());
    ASSERT_TRUE(map.NotNull(item)) << Key(i);
    EXPECT_EQ(item->value, i);
  }
}

// A table of n buckets takes 16 * n records, and the next one raises it to 2 * n + 1. So 15
// buckets hold 240 and the 241st record gives 31; 31 hold 496 and the 497th gives 63. From none
// the sizes go 1, 3, 7, with steps at records 1, 17 and 49.
INSTANTIATE_TEST_SUITE_P(Points, MapGrowth,
                         ::testing::Values(GrowthCase{-1, 1, 15}, GrowthCase{-1, 240, 15}, GrowthCase{-1, 241, 31},
                                           GrowthCase{-1, 496, 31}, GrowthCase{-1, 497, 63}, GrowthCase{-1, 1008, 63},
                                           GrowthCase{-1, 1009, 127},
                                           // an empty table of no buckets: its first record makes one
                                           GrowthCase{0, 1, 1}, GrowthCase{0, 16, 1}, GrowthCase{0, 17, 3},
                                           GrowthCase{0, 49, 7}));

TEST(MapStringToClass, NegativeSizeAddsNothing)
{
  Map map;
  map.Init(-1);
  EXPECT_EQ(map.Add(MakeItem("a", 1)), -1);
  EXPECT_EQ(map.NItems(), 0);
  EXPECT_TRUE(map.IsNull(map.Get("a")));
}

TEST(MapStringToClass, AddReturnsMinusOneWhenTheTableCannotBeAllocated)
{
  CountingMemFunctions memory;
  memory.failNew = true;
  Map map;
  EXPECT_EQ(map.Add(MakeItem("a", 1)), -1);
  EXPECT_EQ(map.NItems(), 0);
  // The failed Add must leave the map able to allocate its table on a later call.
  memory.failNew = false;
  EXPECT_GE(map.Add(MakeItem("a", 1)), 0);
  EXPECT_EQ(map.NItems(), 1);
}

TEST(MapStringToClass, RehashWithoutBucketsKeepsTheRecords)
{
  Map map;
  AddKeys(map, 0, 20);
  // A request for no buckets is ignored, while the one for 7 below is obeyed although it is
  // smaller than the present 15.
  map.Rehash(0);
  EXPECT_EQ(map.TableSize(), 15);
  map.Rehash(7);
  EXPECT_EQ(map.TableSize(), 7);
  for (int i = 0; i < 20; i++) EXPECT_EQ(map.Get(Key(i).c_str())->value, i);
}

TEST(MapStringToClass, BucketCapacityDoubles)
{
  CountingMemFunctions memory;
  Map map;
  // Five records are far below the 240 that cause a rehash, so all of them stay in bucket 4.
  std::vector<std::string> keys = CollidingKeys(map, 4, 5);
  // Capacity after each record: the third raises it from 2 to 4, so the fourth fits without an
  // allocation and the fifth needs 8.
  const int expected[] = {1, 2, 4, 4, 8};
  for (int i = 0; i < 5; i++)
  {
    int newsBefore = memory.news;
    EXPECT_EQ(map.Add(MakeItem(keys[i], i)), 4);
    bool grew = expected[i] != (i > 0 ? expected[i - 1] : 0);
    EXPECT_EQ(memory.news > newsBefore, grew) << "record " << i + 1;
    if (grew)
    {
      // The first record allocates the table and then the bucket, so the last size seen is the
      // bucket's in that case too.
      EXPECT_EQ(memory.lastNewSize, expected[i] * sizeof(Item)) << "record " << i + 1;
    }
  }
}

// --- Replace and remove ------------------------------------------------------------

TEST(MapStringToClass, AddingAPresentKeyReplacesTheRecord)
{
  Map map;
  RString oldKey("same");
  int bucket = map.Add(Item{oldKey, 1});
  // One reference is oldKey and the other is the record in the map; the temporary Item is already
  // gone.
  EXPECT_EQ(oldKey.GetRefCount(), 2);
  EXPECT_EQ(map.Add(MakeItem("same", 2)), bucket);
  EXPECT_EQ(map.NItems(), 1);
  EXPECT_EQ(map.Get("same")->value, 2);
  EXPECT_EQ(oldKey.GetRefCount(), 1) << "the replaced record was destroyed";
}

TEST(MapStringToClass, RemoveDeletesOneRecord)
{
  Map map;
  AddKeys(map, 0, 10);
  // Holding the key's text keeps it alive past the removal, so its count can show that the record
  // let go of it.
  RString held(map.Get("key3")->key);
  EXPECT_EQ(held.GetRefCount(), 2);
  EXPECT_FALSE(map.Remove("missing"));
  EXPECT_TRUE(map.Remove("key3"));
  EXPECT_FALSE(map.Remove("key3"));
  EXPECT_EQ(map.NItems(), 9);
  EXPECT_TRUE(map.IsNull(map.Get("key3")));
  EXPECT_EQ(held.GetRefCount(), 1);
  EXPECT_EQ(map.Get("key4")->value, 4);
}

TEST(MapStringToClass, RemovingTheLastRecordFreesTheTableAndResetsTheSize)
{
  CountingMemFunctions memory;
  Map map;
  // 300 records exceed the 240 that 15 buckets take, so the table has grown and the later return
  // to 15 can be seen.
  AddKeys(map, 0, 300);
  ASSERT_EQ(map.TableSize(), 31);
  for (int i = 0; i < 300; i++) ASSERT_TRUE(map.Remove(Key(i).c_str()));
  EXPECT_EQ(map.NItems(), 0);
  EXPECT_EQ(map.TableSize(), 15);
  EXPECT_EQ(memory.Live(), 0u);
}

TEST(MapStringToClass, ClearKeepsOrResetsTheSize)
{
  CountingMemFunctions memory;
  Map map;
  AddKeys(map, 0, 300);
  // Clear frees the storage in both forms; the argument decides only whether the size stays at 31
  // or returns to 15.
  map.Clear(false);
  EXPECT_EQ(map.TableSize(), 31);
  EXPECT_EQ(memory.Live(), 0u);
  AddKeys(map, 0, 3);
  map.Clear(true);
  EXPECT_EQ(map.TableSize(), 15);
  EXPECT_EQ(memory.Live(), 0u);
}

TEST(MapStringToClass, CompactKeepsTheRecords)
{
  Map map;
  AddKeys(map, 0, 100);
  map.Compact();
  for (int i = 0; i < 100; i++) EXPECT_EQ(map.Get(Key(i).c_str())->value, i);
  // Adding after Compact checks that buckets can still grow.
  AddKeys(map, 100, 110);
  EXPECT_EQ(map.Get("key105")->value, 105);
}

// --- Case-insensitive traits -------------------------------------------------------

TEST(MapStringToClassNoCase, FindsAndReplacesWithoutRegardToCase)
{
  MapNoCase map;
  map.Add(MakeItem("Config", 1));
  EXPECT_EQ(map.Get("CONFIG")->value, 1);
  EXPECT_EQ(map.Get("config")->value, 1);
  map.Add(MakeItem("CONFIG", 2));
  EXPECT_EQ(map.NItems(), 1);
  // The new record replaces the old one whole, so the stored key now has the new spelling.
  EXPECT_STREQ(map.Get("config")->GetKey(), "CONFIG");
  EXPECT_TRUE(map.IsNull(map.Get("configs")));
  // Only ASCII letters fold: '[' (0x5B) is not '{' (0x7B).
  map.Add(MakeItem("[", 3));
  EXPECT_TRUE(map.IsNull(map.Get("{")));
  EXPECT_TRUE(map.Remove("cOnFiG"));
}

TEST(MapStringToClassNoCase, CompareOrdersLikeStricmp)
{
  EXPECT_EQ(MapDetail::CompareNoCase("abc", "ABC"), 0);
  EXPECT_LT(MapDetail::CompareNoCase("abc", "ABD"), 0);
  EXPECT_GT(MapDetail::CompareNoCase("abcd", "ABC"), 0);
  // 0xE9 is 233 as an unsigned byte and sorts after 'a' (97); as a signed char it would be
  // negative and sort before it.
  EXPECT_GT(MapDetail::CompareNoCase("\xE9", "a"), 0) << "bytes compare unsigned";
}

// --- ForEach -----------------------------------------------------------------------

TEST(MapStringToClass, ForEachVisitsEveryRecordOnce)
{
  Map map;
  AddKeys(map, 0, 300);
  // A multiset keeps duplicates, so a record visited twice would show as a count of 2.
  std::multiset<int> seen;
  map.ForEach([](Item* item, Map*, std::multiset<int>* out) { out->insert(item->value); }, &seen);
  ASSERT_EQ(seen.size(), 300u);
  for (int i = 0; i < 300; i++) EXPECT_EQ(seen.count(i), 1u);
}

TEST(MapStringToClass, ForEachRestartsAfterTheFunctionChangesTheMap)
{
  // Removing each visited record restarts its bucket; the last removal frees
  // the table and ends the walk.
  Map map;
  AddKeys(map, 0, 100);
  int calls = 0;
  map.ForEach(
    [](Item* item, Map* m, int* n) {
      ++*n;
      // The key is copied first because Remove destroys the record that owns the text.
      std::string key = item->GetKey();
      m->Remove(key.c_str());
    },
    &calls);
  EXPECT_EQ(calls, 100);
  EXPECT_EQ(map.NItems(), 0);

  // A rehash during the walk starts it again from the first bucket.
  AddKeys(map, 0, 240);
  std::multiset<int> seen;
  struct Context
  {
    std::multiset<int>* seen;
    bool added;
  } context{&seen, false};
  map.ForEach(
    [](Item* item, Map* m, Context* c) {
      // The value is read before the Add below, whose rehash moves the records and can leave item
      // pointing at none.
      c->seen->insert(item->value);
      if (!c->added)
      {
        c->added = true;
        // The map holds 240 records in 15 buckets, exactly its limit, so this 241st one forces the
        // rehash to 31.
        m->Add(MakeItem("extra", 1000));
      }
    },
    &context);
  EXPECT_EQ(map.TableSize(), 31);
  std::set<int> distinct(seen.begin(), seen.end());
  EXPECT_EQ(distinct.size(), 241u) << "every record, the added one included";
  EXPECT_EQ(seen.size(), 242u) << "the first record is seen again after the restart";
}
