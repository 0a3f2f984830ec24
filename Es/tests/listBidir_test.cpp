#include "Es/Containers/listBidir.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// The node is not the first base, so reaching the object needs the offset.
struct Payload
{
  virtual ~Payload() = default;
  int padding[5] = {};
};
struct Listed : Payload, TLinkBidir<0>, TLinkBidir<1>
{
  explicit Listed(int v) : value(v) {}
  int value;
};
using List = LinkBidirList<Listed>;
using SecondList = LinkBidirList<Listed, TLinkBidir<1>>;

std::vector<int> Forward(const List& list)
{
  std::vector<int> values;
  for (Listed* item = list.First(); item; item = list.Next(item)) values.push_back(item->value);
  return values;
}

std::vector<int> Backward(const List& list)
{
  std::vector<int> values;
  for (Listed* item = list.Last(); item; item = list.Prev(item)) values.push_back(item->value);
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
  list.Clear();
  EXPECT_EQ(list.Size(), 0);
}

TEST(LinkBidirList, InsertAppendsAndInsertBeforePlacesTheItem)
{
  Listed a(1), b(2), c(3), d(4);
  List list;
  list.Insert(&a);
  list.Insert(&c);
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
  EXPECT_FALSE(b.TLinkBidir<0>::IsLinked());
  EXPECT_EQ(Forward(list), (std::vector<int>{1, 3}));
  EXPECT_EQ(list.Size(), 2);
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
  item.reset(); // nothing to unlink, no stale list touched (ASan)
}

TEST(LinkBidirList, OneObjectOnTwoListsThroughTwoNodes)
{
  Listed a(1), b(2);
  List first;
  SecondList second;
  first.Insert(&a);
  first.Insert(&b);
  second.Insert(&b);
  second.Insert(&a);
  EXPECT_EQ(second.First(), &b);
  EXPECT_EQ(second.Next(&b), &a);
  first.Delete(&a);
  EXPECT_EQ(second.Size(), 2);
  EXPECT_EQ(first.Size(), 1);
}

TEST(LinkBidirList, CopyOfAListedObjectIsOnNoList)
{
  Listed a(1);
  List list;
  list.Insert(&a);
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
  startUpList.Delete(&a);
  EXPECT_EQ(startUpList.Size(), 0);
}
