/*
 * Exercises LinkBidirList, a list whose links live in the TLinkBidir bases of the items, so one
 * object can be on one list per node type. Most tests link a few local objects, change the list,
 * then compare walks from both ends with the expected values, because a wrong back link shows only
 * in the backward walk. The items belong to the tests: lists link and unlink them, and either side
 * may be destroyed first. The parameterised tests try links that must be refused, expecting one
 * captured failure report and two unchanged lists.
 */
#include "Es/Containers/listBidir.hpp"
#include "Es/tests/support/captureAppFrame.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The node is not the first base, so reaching the object needs the offset.
struct Payload
{
  virtual ~Payload() = default;
  int padding[5] = {};
};
// The two node types have different tags, so each keeps its own links and the object can be on a
// List and a SecondList at once.
struct Listed : Payload, TLinkBidir<0>, TLinkBidir<1>
{
  explicit Listed(int v) : value(v) {}
  int value;
};
using List = LinkBidirList<Listed>;
using SecondList = LinkBidirList<Listed, TLinkBidir<1>>;

// A broken list may be a cycle: the walks stop after 64 items.
std::vector<int> Forward(const List& list)
{
  std::vector<int> values;
  // With a cycle the result holds 64 values, so the comparison with the few expected ones fails
  // instead of the test hanging.
  for (Listed* item = list.First(); item && values.size() < 64; item = list.Next(item)) values.push_back(item->value);
  return values;
}

std::vector<int> Backward(const List& list)
{
  std::vector<int> values;
  for (Listed* item = list.Last(); item && values.size() < 64; item = list.Prev(item)) values.push_back(item->value);
  return values;
}

// Process-wide heads are constant-initialised.
constinit List startUpList;
} // namespace

TEST(LinkBidirList, EmptyList)
{
  List list;
  EXPECT_EQ(list.Size(), 0);
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
  // Clearing a list that has no items must leave it empty and usable.
  list.Clear();
  EXPECT_EQ(list.Size(), 0);
}

TEST(LinkBidirList, InsertAppendsAndInsertBeforePlacesTheItem)
{
  Listed a(1), b(2), c(3), d(4);
  List list;
  list.Insert(&a);
  list.Insert(&c);
  // The list is 1, 3 here. Placing 2 before 3 gives 1, 2, 3, and placing 4 before 1 then has to
  // move the first item as well.
  list.InsertBefore(&c, &b);  // between
  list.InsertBefore(&a, &d);  // new first
  EXPECT_EQ(Forward(list), (std::vector<int>{4, 1, 2, 3}));
  EXPECT_EQ(Backward(list), (std::vector<int>{3, 2, 1, 4}));
  EXPECT_EQ(list.Size(), 4);
  Listed e(5);
  list.InsertBefore(nullptr, &e);  // at the end
  EXPECT_EQ(list.Last(), &e);
  EXPECT_EQ(list.Size(), 5);
}

TEST(LinkBidirList, DeleteUnlinksAndClearsTheNode)
{
  Listed a(1), b(2), c(3);
  List list;
  list.Insert(&a);
  list.Insert(&b);
  list.Insert(&c);
  list.Delete(&b);
  // Listed inherits IsLinked from both node types, so the call has to name the base or it is
  // ambiguous.
  EXPECT_FALSE(b.TLinkBidir<0>::IsLinked());
  EXPECT_EQ(Forward(list), (std::vector<int>{1, 3}));
  EXPECT_EQ(list.Size(), 2);
  // Deleting an item that is on no list must not lower the count a second time.
  list.Delete(&b); // already off the list
  EXPECT_EQ(list.Size(), 2);
  list.Delete(&a);
  list.Delete(&c);
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Size(), 0);
}

TEST(LinkBidirList, DestroyedItemLeavesItsListAndLowersTheCount)
{
  List list;
  auto first = std::make_unique<Listed>(1);
  Listed second(2);
  list.Insert(first.get());
  list.Insert(&second);
  // Nothing is called on the list here: the item's own destruction has to join its neighbours and
  // also bring the list's count from 2 to 1.
  first.reset();
  EXPECT_EQ(list.First(), &second);
  EXPECT_EQ(list.Last(), &second);
  EXPECT_EQ(list.Size(), 1);
}

TEST(LinkBidirList, ClearUnlinksEveryItemWithoutDestroyingIt)
{
  Listed a(1), b(2);
  {
    List list;
    list.Insert(&a);
    list.Insert(&b);
    list.Clear();
    EXPECT_EQ(list.Size(), 0);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_FALSE(a.TLinkBidir<0>::IsLinked());
    // Linking a again shows that Clear left its node reusable, and gives the list's destructor an
    // item to unlink.
    list.Insert(&a);
  } // the list's end unlinks a
  EXPECT_FALSE(a.TLinkBidir<0>::IsLinked());
  EXPECT_EQ(a.value, 1);
}

TEST(LinkBidirList, ItemOutlivingItsListFindsItselfUnlinked)
{
  auto item = std::make_unique<Listed>(1);
  {
    List list;
    list.Insert(item.get());
  }
  EXPECT_FALSE(item->TLinkBidir<0>::IsLinked());
  item.reset(); // nothing to unlink, no stale list touched (ASan)
}

TEST(LinkBidirList, OneObjectOnTwoListsThroughTwoNodes)
{
  Listed a(1), b(2);
  List first;
  SecondList second;
  first.Insert(&a);
  first.Insert(&b);
  // The order is the reverse of the first list, so a mix-up of the two nodes would show in First
  // and Next.
  second.Insert(&b);
  second.Insert(&a);
  EXPECT_EQ(second.First(), &b);
  EXPECT_EQ(second.Next(&b), &a);
  // This touches only the TLinkBidir<0> node, so the second list still counts both items.
  first.Delete(&a);
  EXPECT_EQ(second.Size(), 2);
  EXPECT_EQ(first.Size(), 1);
}

TEST(LinkBidirList, CopyOfAListedObjectIsOnNoList)
{
  Listed a(1);
  List list;
  list.Insert(&a);
  // A copied link would point at neighbours that do not point back, so the copy must start
  // unlinked, and the assignment below must not bring links over either.
  Listed copy(a);
  EXPECT_FALSE(copy.TLinkBidir<0>::IsLinked());
  copy = a;
  EXPECT_FALSE(copy.TLinkBidir<0>::IsLinked());
  EXPECT_EQ(list.Size(), 1);
}

TEST(LinkBidirList, ProcessWideHeadWorksFromLoad)
{
  Listed a(7);
  startUpList.Insert(&a);
  EXPECT_EQ(startUpList.First(), &a);
  // The head outlives this test while a does not, so the item is taken off before the function
  // ends.
  startUpList.Delete(&a);
  EXPECT_EQ(startUpList.Size(), 0);
}

// --- Refused links --------------------------------------------------------------

namespace
{
// items[0..2] on one, items[3..4] on two, items[5] and items[6] on none.
struct RefusedCase
{
  const char* name;
  void (*link)(List& one, List& two, Listed* items);
  const char* report;
};

std::string RefusedName(const testing::TestParamInfo<RefusedCase>& info)
{
  // The text becomes part of the test's name, so it must be unique in the suite and hold only
  // letters, digits and underscores.
  return info.param.name;
}
} // namespace

class LinkBidirListRefused : public testing::TestWithParam<RefusedCase>
{
};

TEST_P(LinkBidirListRefused, ReportsAndLeavesBothListsAsTheyWere)
{
  CaptureAppFrame capture;
  // The value is the index plus one: list one gets 1, 2, 3 and list two gets 4, 5.
  Listed items[] = {Listed(1), Listed(2), Listed(3), Listed(4), Listed(5), Listed(6), Listed(7)};
  List one, two;
  for (int i = 0; i < 3; i++) one.Insert(&items[i]);
  for (int i = 3; i < 5; i++) two.Insert(&items[i]);

  GetParam().link(one, two, items);

  EXPECT_EQ(capture.Texts(CaptureAppFrame::Failure), std::vector<std::string>{GetParam().report});
  EXPECT_EQ(Forward(one), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Backward(one), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(Forward(two), (std::vector<int>{4, 5}));
  EXPECT_EQ(Backward(two), (std::vector<int>{5, 4}));
  EXPECT_EQ(one.Size(), 3);
  EXPECT_EQ(two.Size(), 2);
  // A refused insert must not leave the free item half linked.
  EXPECT_FALSE(items[5].TLinkBidir<0>::IsLinked());
  EXPECT_FALSE(items[6].TLinkBidir<0>::IsLinked());
}

// The first four cases pass an item that is already linked, to this list or the other. The last
// two pass the free items[5], so only the place can be the reason for the refusal.
INSTANTIATE_TEST_SUITE_P(
  Links, LinkBidirListRefused,
  testing::Values(
    RefusedCase{"InsertItemOfThisList", [](List& one, List&, Listed* items) { one.Insert(&items[1]); },
                "LinkBidirList: item already linked"},
    RefusedCase{"InsertItemOfAnotherList", [](List& one, List&, Listed* items) { one.Insert(&items[3]); },
                "LinkBidirList: item already linked"},
    RefusedCase{"InsertBeforeWithItemOfThisList",
                [](List& one, List&, Listed* items) { one.InsertBefore(&items[0], &items[2]); },
                "LinkBidirList: item already linked"},
    RefusedCase{"InsertBeforeWithItemOfAnotherList",
                [](List& one, List&, Listed* items) { one.InsertBefore(&items[0], &items[4]); },
                "LinkBidirList: item already linked"},
    RefusedCase{"InsertBeforeAnItemOfAnotherList",
                [](List& one, List&, Listed* items) { one.InsertBefore(&items[3], &items[5]); },
                "LinkBidirList: place not on this list"},
    RefusedCase{"InsertBeforeAnItemOnNoList",
                [](List& one, List&, Listed* items) { one.InsertBefore(&items[6], &items[5]); },
                "LinkBidirList: place not on this list"}),
  RefusedName);

TEST(LinkBidirList, ItemTakenOffItsListCanBeLinkedAgain)
{
  CaptureAppFrame capture;
  Listed a(1), b(2);
  List one, two;
  one.Insert(&a);
  one.Insert(&b);
  one.Delete(&a);
  two.Insert(&a);
  one.InsertBefore(&b, &a); // refused: a is on two now
  EXPECT_EQ(Forward(one), (std::vector<int>{2}));
  EXPECT_EQ(Forward(two), (std::vector<int>{1}));
  two.Delete(&a);
  one.InsertBefore(&b, &a);
  EXPECT_EQ(Forward(one), (std::vector<int>{1, 2}));
  EXPECT_EQ(two.Size(), 0);
  // Just one link is refused. The second InsertBefore succeeds because a was taken off list two
  // first.
  EXPECT_EQ(capture.Count(), 1u);
}
