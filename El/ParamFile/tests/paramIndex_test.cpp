/*
 * Checks that a name index gives the position of an entry by name, ignoring case, as names are
 * added and removed. The first tests drive a bare index by hand, with positions chosen by the
 * test, and look at how its table grows and resets. The later ones go through a class, where
 * OptimizeFind builds the index and each Add or Delete after it must keep the stored positions
 * equal to the real ones. A plain scan through the entries serves as the reference there.
 */
#include "El/ParamFile/paramIndex.hpp"
#include "El/ParamFile/tests/paramTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace ParamTest;

namespace
{
RStringB Name(int i) { return RStringB(("n" + std::to_string(i)).c_str()); }

TEST(EntryIndex, FindsNamesWithoutCase)
{
  AutoArray<OwnedPtr<ParamEntry>> none;
  ParamEntryIndex index(none);
  EXPECT_EQ(index.Find("x"), -1);
  index.Add(RStringB("Alpha"), 3);
  index.Add(RStringB("beta"), 4);
  EXPECT_EQ(index.Find("ALPHA"), 3);
  EXPECT_EQ(index.Find("Beta"), 4);
  EXPECT_EQ(index.Find("gamma"), -1);
  // An existing name takes the new position.
  index.Add(RStringB("ALPHA"), 7);
  EXPECT_EQ(index.Count(), 2);
  EXPECT_EQ(index.Find("alpha"), 7);
  EXPECT_FALSE(index.Remove("gamma"));
  EXPECT_TRUE(index.Remove("aLpHa"));
  EXPECT_EQ(index.Find("alpha"), -1);
}

struct GrowthCase
{
  int items;
  int buckets;
};

class EntryIndexGrowth : public testing::TestWithParam<GrowthCase>
{
};

// Looks up each name after the growth as well, since a name put in the wrong bucket of the larger
// table would no longer be found.
TEST_P(EntryIndexGrowth, GrowsPast16PerBucket)
{
  AutoArray<OwnedPtr<ParamEntry>> none;
  ParamEntryIndex index(none);
  for (int i = 0; i < GetParam().items; i++) index.Add(Name(i), i);
  EXPECT_EQ(index.BucketCount(), GetParam().buckets);
  for (int i = 0; i < GetParam().items; i++) ASSERT_EQ(index.Find(Name(i).CStr()), i);
}

// The pairs sit on both sides of each limit of 16 names per bucket: 15 * 16 = 240, 31 * 16 = 496
// and 63 * 16 = 1008. One name more moves to twice the buckets plus one.
const GrowthCase GrowthCases[] = {{1, 15}, {240, 15}, {241, 31}, {496, 31}, {497, 63}, {1008, 63}, {1009, 127}};

INSTANTIATE_TEST_SUITE_P(Sizes, EntryIndexGrowth, testing::ValuesIn(GrowthCases));

TEST(EntryIndex, BuildingSizesTheTableForAllNames)
{
  AutoArray<OwnedPtr<ParamEntry>> entries;
  for (int i = 0; i < 600; i++)
  {
    int k = entries.Append();
    entries[k] = new ParamValueSpec<ParamRawValueInt>(Name(i), ParamRawValueInt{i});
  }
  ParamEntryIndex index(entries);
  // 31 buckets hold 496 names and 63 hold 1008, so 600 entries need 63.
  EXPECT_EQ(index.BucketCount(), 63);
  EXPECT_EQ(index.Count(), 600);
  EXPECT_EQ(index.Find("N599"), 599);
  EXPECT_EQ(ParamEntryIndex::BucketsFor(240, 15), 15);
  EXPECT_EQ(ParamEntryIndex::BucketsFor(241, 15), 31);
  // 255 * 16 = 4080 is too small for 5000, and 511 * 16 = 8176 is enough.
  EXPECT_EQ(ParamEntryIndex::BucketsFor(5000, 15), 511);
}

TEST(EntryIndex, RemovingTheLastItemResetsTheTable)
{
  AutoArray<OwnedPtr<ParamEntry>> none;
  ParamEntryIndex index(none);
  for (int i = 0; i < 300; i++) index.Add(Name(i), i);
  ASSERT_EQ(index.BucketCount(), 31);
  for (int i = 0; i < 300; i++) ASSERT_TRUE(index.Remove(Name(i).CStr()));
  EXPECT_EQ(index.Count(), 0);
  EXPECT_EQ(index.BucketCount(), 15);
  EXPECT_EQ(index.Find("n1"), -1);
  index.Add(RStringB("again"), 0);
  EXPECT_EQ(index.Find("AGAIN"), 0);
}

// A class with an index answers like the linear scan through its entries.
int LinearFind(ParamClass& cls, const char* name)
{
  for (int i = 0; i < cls.GetEntryCount(); i++)
  {
    const char* own = cls.GetEntry(i)->GetName().CStr();
    // With equal lengths, the end of one name is also the end of the other, so the loop below
    // needs to test only one of them.
    bool same = strlen(own) == strlen(name);
    for (size_t k = 0; same && own[k]; k++) same = tolower(own[k]) == tolower(name[k]);
    if (same) return i;
  }
  return -1;
}

TEST(EntryIndex, AgreesWithALinearScanAfterRandomAddsAndDeletes)
{
  // The fixed seed makes a failing step repeatable.
  std::mt19937 random(12345);
  ParamClass cls(RStringB("C"));
  for (int i = 0; i < 20; i++) cls.Add(Name(i), i);
  cls.OptimizeFind();
  int next = 20;
  std::vector<int> present;
  for (int i = 0; i < 20; i++) present.push_back(i);
  for (int step = 0; step < 3000; step++)
  {
    // Mostly adds, so the class passes 241 and 497 entries and the index
    // grows while deletions shift positions.
    if (present.empty() || random() % 4 != 0)
    {
      std::string name = "n" + std::to_string(next);
      // Half the names are stored with a capital, while the deletes below use the small letter, so
      // both spellings must reach the same entry.
      if (random() % 2) name[0] = 'N';
      cls.Add(RStringB(name.c_str()), next);
      present.push_back(next++);
    }
    else
    {
      size_t k = random() % present.size();
      cls.Delete(Name(present[k]).CStr());
      present.erase(present.begin() + long(k));
    }
    if (step % 97 == 0 || cls.GetEntryCount() == 241 || cls.GetEntryCount() == 497)
    {
      // The probes run past the highest number used, so names deleted or not yet added are
      // compared too, where both searches must give -1.
      for (int probe = 0; probe < next + 3; probe += 1 + int(random() % 3))
      {
        std::string name = "N" + std::to_string(probe);
        ASSERT_EQ(cls.FindIndex(name.c_str()), LinearFind(cls, name.c_str())) << name << " at step " << step;
      }
    }
  }
  EXPECT_GT(cls.GetEntryCount(), 497);
  for (int i = 0; i < cls.GetEntryCount(); i++)
    ASSERT_EQ(cls.FindIndex(cls.GetEntry(i)->GetName().CStr()), i);
}

class UnloadableSource : public ParamClassOwnerNoUnload
{
public:
  UnloadableSource() : ParamClassOwnerNoUnload(RStringB("src")) {}
  bool CanUnload() const override { return true; }
};

TEST(EntryIndex, RestorableClassOnlyWarns)
{
  ParamFile file;
  file.SetName(RStringB("cfg"));
  ParamClassLockPtr cls = file.AddClass(RStringB("C"));
  cls->Add(RStringB("x"), 1);
  cls->SetSource(new UnloadableSource, false);
  CaptureAppFrame frame;
  cls->OptimizeFind();
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Warning),
            std::vector<std::string>{"cfg/C/: Cannot optimize entry find for restorable classes"});
  // The source has to go first: while it reports that it can unload, OptimizeFind only warns.
  cls->SetSource(nullptr, false);
  // The same class without a restorable source is indexed.
  cls->OptimizeFind();
  cls->Add(RStringB("y"), 2);
  EXPECT_EQ(cls->FindIndex("Y"), 1);
}
} // namespace
