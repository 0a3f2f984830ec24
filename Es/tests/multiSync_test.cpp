/*
 * Exercises the thread primitives: a recursive lock, a non-recursive lock that sleeps on an event,
 * raw and wrapped events, an atomic integer and a pool of reusable events. Blocking is checked by
 * letting another thread wait and looking at a flag after a short sleep. Exclusion is checked by
 * splitting an increment into a read and a write, so two threads inside at once could lose a
 * count. The pool tests also count open handles, because the pool closes the events it still holds
 * when it is destroyed.
 */
#include "Es/Threads/atomicInt.hpp"
#include "Es/Threads/multiSync.hpp"

#include "Es/tests/support/handleCount.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
template <class F>
void RunThreads(int n, F body)
{
  // Each thread gets its own copy of body and its index. All are joined before returning, so a
  // body may refer to the caller's locals.
  std::vector<std::thread> threads;
  for (int i = 0; i < n; i++) threads.emplace_back(body, i);
  for (auto& t : threads) t.join();
}

// True when a thread waiting on the event is still blocked a while later.
// Sets the event to release that thread.
bool StaysBlocked(Platform::Handle event)
{
  AtomicInt passed;
  std::thread waiter([&] {
    Platform::HandleWait(event);
    passed.SetOne();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // The flag is read before the event is set, since setting it lets the waiter through.
  bool blocked = !passed.IsSet();
  Platform::EventSet(event);
  waiter.join();
  return blocked;
}
} // namespace

// --- CriticalSectionLock ------------------------------------------------------------

TEST(CriticalSectionLock, IsRecursiveAndExcludesOtherThreads)
{
  CriticalSectionLock lock;
  lock.Enter();
  EXPECT_TRUE(lock.TryEnter()) << "the owner enters again";
  // The attempt must come from another thread, as the owner would always succeed. A successful
  // attempt is undone in the thread that made it.
  auto otherTry = [&] {
    bool got = false;
    std::thread([&] {
      got = lock.TryEnter();
      if (got) lock.Leave();
    }).join();
    return got;
  };
  EXPECT_FALSE(otherTry());
  lock.Leave();
  EXPECT_FALSE(otherTry()) << "still held once";
  lock.Leave();
  EXPECT_TRUE(otherTry());
}

TEST(CriticalSectionLock, SerialisesCounting)
{
  CriticalSectionLock lock;
  int total = 0;
  const int perThread = 20000;
  RunThreads(4, [&](int) {
    for (int i = 0; i < perThread; i++)
    {
      lock.Enter();
      // The second entry makes the inner Leave fall between the read and the write of total. If
      // that Leave gave up the lock, another thread could read the same value and a count would be
      // lost.
      lock.Enter();
      int v = total;
      lock.Leave();
      total = v + 1;
      lock.Leave();
    }
  });
  EXPECT_EQ(total, 4 * perThread);
}

TEST(CriticalSectionLock, DisabledNeverBlocks)
{
  CriticalSectionLock lock(false);
  lock.Enter();
  EXPECT_TRUE(lock.TryEnter());
  bool entered = false, tried = false;
  std::thread([&] {
    lock.Enter(); // would deadlock if it locked
    entered = true;
    tried = lock.TryEnter();
    lock.Leave();
  }).join();
  EXPECT_TRUE(entered);
  EXPECT_TRUE(tried);
  lock.Leave();
  lock.Leave();
}

// --- EventHandle ----------------------------------------------------------------------

TEST(EventHandle, WithoutHandleDoesNothing)
{
  EventHandle none;
  EXPECT_FALSE(none.Wait());
  none.Set();
  none.Reset();
  EXPECT_EQ(none.GetHandle(), nullptr);
}

TEST(EventHandle, SetReleasesAWaiterAndResetBlocksAgain)
{
  Platform::Handle h = Platform::EventCreate(true);
  ASSERT_NE(h, nullptr);
  EventHandle event(h);
  AtomicInt woke;
  std::thread waiter([&] {
    // It does not matter whether this wait starts before or after Set, because a manual-reset
    // event stays signalled.
    if (event.Wait()) woke.SetOne();
  });
  event.Set();
  waiter.join();
  EXPECT_TRUE(woke.IsSet());
  EXPECT_TRUE(event.Wait()) << "manual reset: stays signalled";
  event.Reset();
  EXPECT_TRUE(StaysBlocked(h));
  Platform::HandleClose(h);
}

TEST(Event, AutoResetReleasesOneWaitPerSet)
{
  Platform::Handle h = Platform::EventCreate(false);
  ASSERT_NE(h, nullptr);
  Platform::EventSet(h);
  EXPECT_TRUE(Platform::HandleWait(h));
  EXPECT_TRUE(StaysBlocked(h)) << "the first wait consumed the signal";
  Platform::HandleClose(h);
}

// --- AtomicInt ----------------------------------------------------------------------

struct CompareExchangeCase
{
  int start, expected, value;
  int old, after;
};

class AtomicIntCompareExchange : public testing::TestWithParam<CompareExchangeCase>
{
};

TEST_P(AtomicIntCompareExchange, ReturnsTheOldValue)
{
  const auto& c = GetParam();
  AtomicInt a(c.start);
  EXPECT_EQ(a.CompareExchange(c.expected, c.value), c.old);
  // Exchange returns the value that CompareExchange left behind.
  EXPECT_EQ(a.Exchange(0), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, AtomicIntCompareExchange,
                         testing::Values(CompareExchangeCase{1, 1, 0, 1, 0}, // match: swapped
                                         CompareExchangeCase{1, 0, 5, 1, 1}, // no match: unchanged
                                         CompareExchangeCase{-7, -7, 3, -7, 3}));

TEST(AtomicInt, SetOneAndIsSet)
{
  AtomicInt a;
  EXPECT_FALSE(a.IsSet());
  a.SetOne();
  EXPECT_TRUE(a.IsSet());
  EXPECT_EQ(a.Exchange(-2), 1);
  // Every value but zero counts as set, not just the 1 that SetOne stores.
  EXPECT_TRUE(a.IsSet());
  a.Set(0);
  EXPECT_FALSE(a.IsSet());
}

TEST(AtomicInt, WaitUntilSetReturnsOnceAnotherThreadSetsIt)
{
  AtomicInt flag;
  int payload = 0;
  std::thread setter([&] {
    payload = 99;
    flag.SetOne();
  });
  flag.WaitUntilSet();
  setter.join();
  EXPECT_EQ(payload, 99);
}

// --- EventLock ----------------------------------------------------------------------

TEST(EventLock, HeldLockFailsTryAndLockWithoutWait)
{
  EventLock lock;
  EXPECT_TRUE(lock.TryLock());
  EXPECT_FALSE(lock.TryLock()) << "not recursive";
  // Lock(false) gives up at once; with true this thread would wait for itself.
  EXPECT_FALSE(lock.Lock(false));
  // Starts as true, so the expected false can come only from the thread's attempt.
  bool otherGot = true;
  std::thread([&] { otherGot = lock.Lock(false); }).join();
  EXPECT_FALSE(otherGot);
  lock.Unlock();
  EXPECT_TRUE(lock.TryLock());
  lock.Unlock();
  EXPECT_TRUE(lock.Lock(false));
  lock.Unlock();
}

TEST(EventLock, WaiterSleepsUntilUnlock)
{
  EventLock lock;
  ASSERT_TRUE(lock.Lock(true));
  AtomicInt got;
  std::thread waiter([&] {
    if (lock.Lock(true)) got.SetOne();
    lock.Unlock();
  });
  // Long enough for the waiter to finish spinning and sleep on the event.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got.IsSet());
  lock.Unlock();
  waiter.join();
  EXPECT_TRUE(got.IsSet());
  // Succeeds only if the waiter, woken by the Unlock above, took the lock and released it again.
  EXPECT_TRUE(lock.TryLock()) << "the waiter unlocked";
  lock.Unlock();
}

TEST(EventLock, ThreadsCountingUnderTheLockLoseNothing)
{
  EventLock lock;
  int total = 0;
  // A plain int is enough because it changes only under the lock; a value other than 1 after the
  // increment means two threads are inside.
  int inside = 0;
  bool overlap = false;
  const int perThread = 1000;
  RunThreads(6, [&](int id) {
    for (int i = 0; i < perThread; i++)
    {
      ASSERT_TRUE(lock.Lock(true));
      if (++inside != 1) overlap = true;
      int v = total;
      // Hold now and then long enough that others exhaust their spins and sleep.
      if ((i + id) % 97 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      total = v + 1;
      --inside;
      lock.Unlock();
    }
  });
  EXPECT_FALSE(overlap);
  EXPECT_EQ(total, 6 * perThread);
}

// --- EventPool ----------------------------------------------------------------------

namespace
{
// Opens the pool's slots and count to the tests. SetCount can force a count that does not match
// the slots.
struct PoolProbe : EventPool
{
  int Count() const { return _count; }
  Platform::Handle Slot(int i) const { return _slots[i]; }
  void SetCount(int count) { _count = count; }
};
} // namespace

TEST(EventPool, PutFillsSlotZeroAndGetEmptiesItReset)
{
  PoolProbe pool;
  EXPECT_EQ(pool.Count(), 0);
  Platform::Handle h = Platform::EventCreate(true);
  ASSERT_NE(h, nullptr);
  // The event goes in signalled, so the blocked wait below shows that the pool reset it.
  Platform::EventSet(h);
  pool.Put(h);
  EXPECT_EQ(pool.Slot(0), h);
  EXPECT_EQ(pool.Count(), 1);
  EXPECT_EQ(pool.Get(), h);
  EXPECT_EQ(pool.Slot(0), nullptr);
  EXPECT_EQ(pool.Count(), 0);
  EXPECT_TRUE(StaysBlocked(h)) << "handed out reset";
  Platform::HandleClose(h);
}

TEST(EventPool, EmptyPoolMakesAManualResetEvent)
{
  HandleCount handles;
  Platform::Handle h;
  {
    EventPool pool;
    h = pool.Get();
    ASSERT_NE(h, nullptr);
    EXPECT_OPENED(handles, 1);
    EXPECT_TRUE(StaysBlocked(h)) << "not signalled";
    // StaysBlocked sets the event before it returns, so both waits pass at once; an auto-reset
    // event would block the second.
    EXPECT_TRUE(Platform::HandleWait(h));
    EXPECT_TRUE(Platform::HandleWait(h)) << "manual reset";
    pool.Put(h);
    EXPECT_HANDLE_OPEN(h, true);
  }
  EXPECT_OPENED(handles, 0) << "the pool closed it";
  EXPECT_HANDLE_OPEN(h, false);
}

TEST(EventPool, CountFollowsTheTopmostSlot)
{
  PoolProbe pool;
  // All three are held at the same time, so the empty pool has to create three different events.
  Platform::Handle a = pool.Get(), b = pool.Get(), c = pool.Get();
  pool.Put(a);
  pool.Put(b);
  pool.Put(c);
  EXPECT_EQ(pool.Count(), 3);
  // Get takes the lowest filled slot. a, b and c leave slots 0, 1 and 2 in turn, and the count
  // drops from 3 to 2 only when slot 2 is emptied.
  EXPECT_EQ(pool.Get(), a);
  EXPECT_EQ(pool.Count(), 3) << "slot 0 was not the topmost";
  EXPECT_EQ(pool.Get(), b);
  EXPECT_EQ(pool.Get(), c);
  EXPECT_EQ(pool.Count(), 2) << "only the topmost slot lowers the count";
  pool.Put(c);
  EXPECT_EQ(pool.Slot(0), c) << "the first free slot";
  // Slot 0 lies below the count of 2, so filling it does not raise the count.
  EXPECT_EQ(pool.Count(), 2);
  pool.Put(a);
  pool.Put(b);
  // a went into slot 1, so b lands in slot 2 and raises the count to 3 again.
  EXPECT_EQ(pool.Slot(2), b);
  EXPECT_EQ(pool.Count(), 3);
}

TEST(EventPool, PutBeyondTheLastSlotClosesTheEvent)
{
  HandleCount handles;
  std::vector<Platform::Handle> events;
  {
    PoolProbe pool;
    // The bound is inclusive, which makes 257 events for 256 slots.
    for (int i = 0; i <= EventPool::Slots; i++)
    {
      events.push_back(Platform::EventCreate(true));
      ASSERT_NE(events.back(), nullptr);
    }
    for (auto h : events) pool.Put(h);
    EXPECT_EQ(pool.Count(), 256);
    EXPECT_EQ(pool.Slot(255), events[255]);
    EXPECT_OPENED(handles, 256) << "the 257th was closed";
    EXPECT_HANDLE_OPEN(events[256], false);
    EXPECT_HANDLE_OPEN(events[255], true);
  }
  EXPECT_OPENED(handles, 0);
  for (auto h : events) EXPECT_HANDLE_OPEN(h, false);
}

TEST(EventPool, ClosesEverySlotEvenAboveTheCount)
{
  // A Get that empties the topmost slot and a Put that refills it at once can
  // leave a filled slot above the lowered count.
  HandleCount handles;
  Platform::Handle below = Platform::EventCreate(true), above = Platform::EventCreate(true);
  {
    PoolProbe pool;
    pool.Put(below);
    pool.Put(above);
    // Slot 1 is still filled but now lies above the count, so a destructor that stopped at the
    // count would leave its event open.
    pool.SetCount(1);
    EXPECT_OPENED(handles, 2);
  }
  EXPECT_OPENED(handles, 0);
  EXPECT_HANDLE_OPEN(below, false);
  EXPECT_HANDLE_OPEN(above, false);
}

TEST(EventPool, ConcurrentGetAndPutNeverShareAnEvent)
{
  HandleCount handles;
  {
    EventPool pool;
    std::mutex m;
    std::set<Platform::Handle> inUse;
    bool shared = false;
    RunThreads(8, [&](int) {
      for (int i = 0; i < 500; i++)
      {
        // Each thread holds three events at once, so up to 24 are out together and the threads
        // compete for the low slots.
        Platform::Handle h[3];
        for (auto& e : h)
        {
          e = pool.Get();
          // The mutex guards only the set and the flag. Get runs outside it, so the pool calls
          // really overlap.
          std::lock_guard<std::mutex> g(m);
          if (!e || !inUse.insert(e).second) shared = true;
        }
        for (auto e : h)
        {
          {
            std::lock_guard<std::mutex> g(m);
            // The event leaves the set before it goes back to the pool. In the other order another
            // thread could get it first, and its insert would fail as if the event were shared.
            inUse.erase(e);
          }
          pool.Put(e);
        }
      }
    });
    EXPECT_FALSE(shared);
  }
  EXPECT_OPENED(handles, 0) << "every event back in the pool and closed with it";
}
