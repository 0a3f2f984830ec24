/*
 * Tests releasing memory on demand: holders sit in one program-wide list ordered by priority, and
 * a request takes items from the holder with the most memory for its priority. That pressure,
 * controlled bytes divided by priority, falls as items go, so holders can alternate. The test
 * Holder gives out items of known sizes and records what it was asked, which makes the order of
 * releases visible. Because the list is shared, the fixture checks that it is empty before and
 * after a test.
 */
#include "Es/Memory/freeOnDemand.hpp"
#include "Es/Profiling/perfLog.hpp"
#include "Es/tests/support/countingMemFunctions.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
// Holds items of given sizes and releases them last first; records every
// release in a shared journal as its name.
class Holder : public MemoryFreeOnDemandHelper
{
public:
  Holder(std::string name, float priority, std::vector<uint32_t> items, std::vector<std::string>* journal = nullptr)
    : _name(std::move(name)), _priority(priority), _items(std::move(items)), _journal(journal)
  {
  }

  // Counts the request before looking for an item, so a refusal shows in asked too. Zero tells the
  // caller that nothing is left; otherwise the back of the vector goes first.
  uint32_t FreeOneItem() override
  {
    asked++;
    if (_items.empty()) return 0;
    uint32_t size = _items.back();
    _items.pop_back();
    if (_journal) _journal->push_back(_name);
    return size;
  }
  float Priority() override { return _priority; }
  RString GetDebugName() override { return RString(_name.c_str()); }
  uint32_t MemoryControlled() override
  {
    if (reportNothing) return 0;
    uint32_t sum = 0;
    for (uint32_t size : _items) sum += size;
    return sum;
  }
  void Notify() override
  {
    if (_journal) _journal->push_back("notify " + _name);
  }

  int asked = 0;
  bool reportNothing = false;

private:
  std::string _name;
  float _priority;
  std::vector<uint32_t> _items;
  std::vector<std::string>* _journal;
};

std::vector<uint32_t> Items(int n, uint32_t size)
{
  return std::vector<uint32_t>(size_t(n), size);
}

std::vector<std::string> ListedNames()
{
  std::vector<std::string> names;
  for (IMemoryFreeOnDemand* h = FirstFreeOnDemand(); h; h = NextFreeOnDemand(h)) names.push_back(h->GetDebugName().CStr());
  return names;
}

// amount is not set here; after ReleaseOnDemand it holds the bytes the holder still has.
FreeOnDemandItem ItemOf(IMemoryFreeOnDemand* holder, bool counted = false)
{
  FreeOnDemandItem item;
  item.holder = holder;
  item.counted = counted;
  return item;
}

// The list outlives a single test. Holders are locals of the test body and are destroyed before
// TearDown, so an entry found there means a destructor did not unregister its holder.
class FreeOnDemandTest : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_EQ(FirstFreeOnDemand(), nullptr) << "the release list starts empty"; }
  void TearDown() override { EXPECT_EQ(FirstFreeOnDemand(), nullptr) << "every holder left the list"; }
};
} // namespace

// --- Holders and the list ----------------------------------------------------------

TEST_F(FreeOnDemandTest, HelperReleasesItemsUntilTheAmountIsReached)
{
  Holder holder("h", 1, {10, 20, 30, 40});
  // Items are not split: 40 is short of 50, so 30 follows and 70 is released.
  EXPECT_EQ(holder.Free(50), 70u) << "40, then 30";
  EXPECT_EQ(holder.asked, 2);
  EXPECT_EQ(holder.FreeAll(), 30u);
  EXPECT_EQ(holder.Free(1), 0u);
  EXPECT_TRUE(holder.QueryFlag());
  EXPECT_EQ(holder.QueryValue(), 0);
}

namespace
{
struct RegisterCase
{
  const char* name;
  std::vector<float> priorities; // registered in this order, named "0", "1", ...
  std::vector<std::string> listed;
};
void PrintTo(const RegisterCase& c, std::ostream* os)
{
  *os << c.name;
}

class RegisterOrder : public FreeOnDemandTest, public ::testing::WithParamInterface<RegisterCase>
{
};
} // namespace

TEST_P(RegisterOrder, KeepsAscendingPriorityAndRegistrationOrder)
{
  std::vector<std::unique_ptr<Holder>> holders;
  for (size_t i = 0; i < GetParam().priorities.size(); i++)
  {
    holders.push_back(std::make_unique<Holder>(std::to_string(i), GetParam().priorities[i], Items(1, 1)));
    RegisterFreeOnDemand(holders.back().get());
  }
  EXPECT_EQ(ListedNames(), GetParam().listed);
}

// An equal priority goes behind its equals. In BetweenEquals, 4 with 0.2 comes after 0 and 1 but
// before 3 with 0.5, although it was registered last.
INSTANTIATE_TEST_SUITE_P(
  Cases, RegisterOrder,
  ::testing::Values(RegisterCase{"LowerGoesFirstEqualKeepOrder", {1.0f, 0.2f, 1.0f}, {"1", "0", "2"}},
                    RegisterCase{"Ascending", {0.1f, 0.5f, 0.9f}, {"0", "1", "2"}},
                    RegisterCase{"Descending", {0.9f, 0.5f, 0.1f}, {"2", "1", "0"}},
                    RegisterCase{"AllEqual", {0.2f, 0.2f, 0.2f}, {"0", "1", "2"}},
                    RegisterCase{"BetweenEquals", {0.2f, 0.2f, 1.0f, 0.5f, 0.2f}, {"0", "1", "4", "3", "2"}}),
  [](const ::testing::TestParamInfo<RegisterCase>& info) { return std::string(info.param.name); });

TEST_F(FreeOnDemandTest, DestroyedHolderLeavesTheList)
{
  auto first = std::make_unique<Holder>("first", 0.5f, Items(1, 1));
  Holder second("second", 1, Items(1, 1));
  RegisterFreeOnDemand(first.get());
  RegisterFreeOnDemand(&second);
  first.reset();
  EXPECT_EQ(ListedNames(), std::vector<std::string>{"second"});
  // Registering once more after the removal uses a list whose first entry is gone; 0.1 sorts ahead
  // of second.
  Holder third("third", 0.1f, Items(1, 1));
  RegisterFreeOnDemand(&third);
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"third", "second"}));
}

TEST_F(FreeOnDemandTest, FreeAllAndNotifyVisitEveryHolderInOrder)
{
  std::vector<std::string> journal;
  // b is visited first because 0.2 is below 1, although a is registered first. The two entries for
  // a show that it is emptied item by item.
  Holder a("a", 1, {5, 5}, &journal), b("b", 0.2f, {7}, &journal);
  RegisterFreeOnDemand(&a);
  RegisterFreeOnDemand(&b);
  NotifyFreeOnDemand();
  EXPECT_EQ(FreeAllOnDemand(), 17u);
  EXPECT_EQ(journal, (std::vector<std::string>{"notify b", "notify a", "b", "a", "a"}));
}

// --- Release policy ----------------------------------------------------------------

TEST_F(FreeOnDemandTest, LowPriorityHolderGivesUntilItIsBelowTheOther)
{
  std::vector<std::string> journal;
  Holder low("low", 0.2f, Items(10, 100), &journal), high("high", 1.0f, Items(11, 100), &journal);
  RegisterFreeOnDemand(&high);
  RegisterFreeOnDemand(&low);
  // The two hold 2100, so 900 is to remain. Low starts at 1000 / 0.2 = 5000 against 1100 for high.
  // After seven items it stands at 300 / 0.2 = 1500, still above; the eighth brings it to 1000 and
  // high is next.
  EXPECT_EQ(FreeOnDemand(1200), 1200u);
  ASSERT_EQ(journal.size(), 12u) << "one item per step, down to the level to keep";
  // 200 / 0.2 is no longer above 1100 / 1.0: the high holder's turn.
  for (int i = 0; i < 8; i++) EXPECT_EQ(journal[size_t(i)], "low") << "step " << i;
  EXPECT_EQ(journal[8], "high");
  // From then on each takes turns at its share: low keeps a fifth of high.
  EXPECT_LE(low.MemoryControlled() * 5, high.MemoryControlled() + 500);
}

TEST_F(FreeOnDemandTest, RequestAboveEverythingReleasesAll)
{
  Holder a("a", 1, Items(3, 100)), b("b", 0.5f, Items(2, 50));
  RegisterFreeOnDemand(&a);
  RegisterFreeOnDemand(&b);
  EXPECT_EQ(FreeOnDemand(1000000), 400u);
  EXPECT_EQ(a.MemoryControlled() + b.MemoryControlled(), 0u);
}

TEST_F(FreeOnDemandTest, HolderThatGivesNothingIsAskedNoMore)
{
  Holder full("full", 1, Items(4, 10));
  // Announces memory it cannot give.
  struct Liar : Holder
  {
    using Holder::Holder;
    // The claim never falls, so 1000 / 0.1 = 10000 would keep this holder ahead of full, at 40,
    // for good. Dropping it after its empty answer is what lets the request move on.
    uint32_t MemoryControlled() override { return 1000; }
  } liar("liar", 0.1f, {});
  RegisterFreeOnDemand(&liar);
  RegisterFreeOnDemand(&full);
  EXPECT_EQ(FreeOnDemand(30), 30u);
  EXPECT_EQ(liar.asked, 1) << "one empty answer makes it inactive";
}

TEST_F(FreeOnDemandTest, HolderReportingNothingIsNeverAsked)
{
  // At 500 / 0.01 = 50000 quiet would be the first choice by far, had it not reported zero.
  Holder quiet("quiet", 0.01f, Items(5, 100)), other("other", 1, Items(5, 100));
  quiet.reportNothing = true;
  RegisterFreeOnDemand(&quiet);
  RegisterFreeOnDemand(&other);
  EXPECT_EQ(FreeOnDemand(5000), 500u);
  EXPECT_EQ(quiet.asked, 0);
}

namespace
{
struct NothingCase
{
  const char* name;
  std::vector<uint32_t> items;
  uint32_t request;
};
void PrintTo(const NothingCase& c, std::ostream* os)
{
  *os << c.name;
}

class ReleasesNothing : public FreeOnDemandTest, public ::testing::WithParamInterface<NothingCase>
{
};
} // namespace

// The outcome must follow from the request and the reported total, before a holder is asked. A
// total of one byte counts as nothing to release, even when 1000 are requested.
TEST_P(ReleasesNothing, WithoutAskingAnyHolder)
{
  Holder holder("h", 1, GetParam().items);
  RegisterFreeOnDemand(&holder);
  EXPECT_EQ(FreeOnDemand(GetParam().request), 0u);
  EXPECT_EQ(holder.asked, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReleasesNothing,
                         ::testing::Values(NothingCase{"ZeroRequest", {100}, 0},
                                           NothingCase{"OneByteTotalIsKept", {1}, 1},
                                           NothingCase{"OneByteTotalLargeRequest", {1}, 1000},
                                           NothingCase{"NothingHeld", {}, 100}),
                         [](const ::testing::TestParamInfo<NothingCase>& info) { return std::string(info.param.name); });

TEST_F(FreeOnDemandTest, NoHoldersReleaseNothing)
{
  EXPECT_EQ(FreeOnDemand(100), 0u);
  uint64_t counted = 99;
  EXPECT_EQ(ReleaseOnDemand(100, nullptr, 0, nullptr, 0, &counted), 0u);
  EXPECT_EQ(counted, 0u);
}

TEST_F(FreeOnDemandTest, CountedTotalHoldsOnlyCountedItems)
{
  Holder a("a", 1, Items(5, 100)), b("b", 1, Items(5, 100));
  // Both start at 500 / 1, so they alternate and give 200 each; counted gets a's share alone. The
  // amounts end at 500 - 200 = 300.
  FreeOnDemandItem items[] = {ItemOf(&a, true), ItemOf(&b, false)};
  uint64_t counted = 12345;
  EXPECT_EQ(ReleaseOnDemand(400, items, 2, nullptr, 0, &counted), 400u);
  EXPECT_EQ(counted, 200u) << "a and b take turns";
  EXPECT_EQ(items[0].amount, 300u);
  EXPECT_EQ(items[1].amount, 300u);
}

namespace
{
// Other holders: items hold 1000 bytes at priority 1 (pressure 1000).
struct OthersCase
{
  const char* name;
  int64_t request;
  uint32_t otherHeld; // priority 1
  uint64_t released;
};
void PrintTo(const OthersCase& c, std::ostream* os)
{
  *os << c.name;
}

class OtherHolders : public FreeOnDemandTest, public ::testing::WithParamInterface<OthersCase>
{
};
} // namespace

// The other holder's memory per priority is compared with the items' pressure of 1000. Below it,
// the request is raised by the gap; at or above it, the request stays. With 400 held and a request
// of -100 the gap is 1000 - 500 = 500, so -100 + 500 = 400 is released.
TEST_P(OtherHolders, RaiseTheRequestTowardsTheirLevel)
{
  const OthersCase& c = GetParam();
  Holder items("items", 1, Items(10, 100));
  Holder other("other", 1, Items(1, c.otherHeld));
  IMemoryFreeOnDemand* others[] = {&other};
  FreeOnDemandItem list[] = {ItemOf(&items)};
  EXPECT_EQ(ReleaseOnDemand(c.request, list, 1, others, 1, nullptr), c.released);
  EXPECT_EQ(other.asked, 0) << "other holders are only weighed";
}

INSTANTIATE_TEST_SUITE_P(
  Cases, OtherHolders,
  ::testing::Values(OthersCase{"AboveThePressureChangesNothing", 100, 5000, 100},
                    OthersCase{"AtThePressureChangesNothing", 100, 1000, 100},
                    // w = 500, A = 500 x (1000 / 500) = 1000: 500 more
                    OthersCase{"BelowRaisesByTheGap", 100, 500, 600},
                    // a negative request counts against the other holder: w = 400 + 100
                    OthersCase{"NegativeRequestRaisedAboveZero", -100, 400, 400},
                    OthersCase{"NegativeRequestWithoutRaiseReleasesNothing", -100, 5000, 0}),
  [](const ::testing::TestParamInfo<OthersCase>& info) { return std::string(info.param.name); });

TEST_F(FreeOnDemandTest, RaiseByOtherHoldersIsAtMostTwoMebibytes)
{
  const uint32_t mib = 1024 * 1024;
  // The items stand at 100 MiB against 2 MiB for rich, so without the limit the raise would be
  // many MiB.
  Holder items("items", 1, Items(100, mib));
  Holder poor("poor", 1, Items(1, mib));
  Holder rich("rich", 0.5f, Items(1, mib)); // ratio 2 MiB: the one that counts
  IMemoryFreeOnDemand* others[] = {&poor, &rich};
  FreeOnDemandItem list[] = {ItemOf(&items)};
  // 1 + 2 MiB requested: three whole items.
  EXPECT_EQ(ReleaseOnDemand(1, list, 1, others, 2, nullptr), 3u * mib);
}

TEST_F(FreeOnDemandTest, OpensItsProfilingScopesOnTheMemoryCounters)
{
  Holder holder("h", 1, Items(4, 10));
  RegisterFreeOnDemand(&holder);
  // The release has to run first, because the counters are registered on first use.
  EXPECT_EQ(FreeOnDemand(10), 10u);
  for (const char* name : {"gbFre", "gbFr1"})
  {
    int index = TimingCounterSet().FindCounter(name);
    ASSERT_GE(index, 0) << name;
    EXPECT_STREQ(TimingCounterSet().Counter(index).category, "mem");
  }
}

TEST_F(FreeOnDemandTest, UpTo128HoldersNeedNoHeap)
{
  std::vector<std::unique_ptr<Holder>> holders;
  // Holder 128 is built here too but registered later, so its own allocations fall outside the
  // counted scopes. No journal is passed, since recording a name could allocate during the
  // release.
  for (int i = 0; i < 129; i++) holders.push_back(std::make_unique<Holder>(std::to_string(i), 1, Items(2, 10)));
  for (int i = 0; i < 128; i++) RegisterFreeOnDemand(holders[size_t(i)].get());
  FreeOnDemand(10); // first use registers the counters
  {
    CountingMemFunctions memory;
    EXPECT_EQ(FreeOnDemand(10), 10u);
    EXPECT_EQ(memory.news, 0);
  }
  RegisterFreeOnDemand(holders[128].get());
  {
    CountingMemFunctions memory;
    EXPECT_EQ(FreeOnDemand(10), 10u);
    // One holder more than 128 takes a single heap block with room for the 129 items; Live being
    // zero shows that it was given back.
    EXPECT_EQ(memory.news, 1);
    EXPECT_EQ(memory.lastNewSize, 129 * sizeof(FreeOnDemandItem));
    EXPECT_EQ(memory.Live(), 0u);
  }
}
