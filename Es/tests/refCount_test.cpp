/*
 * Checks objects that carry their own reference count, the pointers that hold them, and arrays of
 * such pointers. The tests watch two things: the count in the object and an int that the object's
 * destructor raises. The int belongs to the test and outlives the object, so it tells of deletion
 * after the object is gone, while the count may be read only as long as the object lives. Direct
 * AddRef and Release calls come first, then assignment, threads, single ownership, and last the
 * arrays, where growth, copying and removal must keep the same balance.
 */
#include "Es/Containers/array.hpp"
#include "Es/Containers/smartPtr.hpp"
#include "Es/Memory/refCount.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Counts its destructions in a counter the test owns.
class Counted : public RefCount
{
public:
  // The counter must outlive the object; with null the destruction goes unrecorded.
  explicit Counted(int* destroyed = nullptr) : _destroyed(destroyed) {}
  ~Counted() override
  {
    if (_destroyed) ++*_destroyed;
  }

private:
  int* _destroyed;
};

// Returns itself to a cache instead of dying with its last reference.
class Cached : public RefCount
{
public:
  // Runs when the count falls to 0. As it does not delete, the object may live on the stack and be
  // held again.
  void OnUnused() const override { unusedCalls++; }
  // Mutable because OnUnused is const.
  mutable int unusedCalls = 0;
};

// The counted part is the second base, as for the progress window.
class FirstBase
{
public:
  virtual ~FirstBase() = default;
  // Gives the first base some size, so that the RefCount part lies further into the object and its
  // address differs from the object's own.
  int filler[3] = {1, 2, 3};
};
class SecondBaseCounted : public FirstBase, public RefCount
{
public:
  explicit SecondBaseCounted(int* destroyed) : _destroyed(destroyed) {}
  ~SecondBaseCounted() override { ++*_destroyed; }

private:
  int* _destroyed;
};

// Has no count, so its one owner alone decides when it ends.
class Owned
{
public:
  explicit Owned(int* destroyed) : _destroyed(destroyed) {}
  virtual ~Owned() { ++*_destroyed; }

private:
  int* _destroyed;
};

class SafeCounted : public RefCountSafe
{
public:
  explicit SafeCounted(int* destroyed) : _destroyed(destroyed) {}
  ~SafeCounted() override { ++*_destroyed; }

private:
  int* _destroyed;
};
} // namespace

// With the size of a raw pointer there is no room for a count or a deleter beside it; the count
// has to live in the object.
static_assert(sizeof(RefPtr<Counted>) == sizeof(void*));
static_assert(sizeof(OwnedPtr<Owned>) == sizeof(void*));

// --- RefCount ----------------------------------------------------------------------

TEST(RefCount, CountsAndDeletesWithTheLastRelease)
{
  int destroyed = 0;
  Counted* object = new Counted(&destroyed);
  EXPECT_EQ(object->GetRefCount(), 0) << "created unheld";
  EXPECT_EQ(object->AddRef(), 1);
  EXPECT_EQ(object->AddRef(), 2);
  EXPECT_EQ(object->Release(), 1);
  EXPECT_EQ(destroyed, 0);
  // The Release that returns 0 deletes the object, so from here on only destroyed may be read.
  EXPECT_EQ(object->Release(), 0);
  EXPECT_EQ(destroyed, 1);
}

TEST(RefCount, CopyOfAnObjectStartsUnheld)
{
  Counted original;
  // These two references are never released: original is on the stack, and the Release that
  // reached 0 would delete it.
  original.AddRef();
  original.AddRef();
  Counted copy(original);
  // A copied count of 2 would stand for holders the copy does not have, and later releases could
  // not bring it to 0.
  EXPECT_EQ(copy.GetRefCount(), 0);
  copy = original;
  EXPECT_EQ(copy.GetRefCount(), 0) << "assignment keeps the target's own count";
  EXPECT_EQ(original.GetRefCount(), 2);
}

TEST(RefCount, OnUnusedOverrideKeepsTheObjectForALaterHolder)
{
  Cached cached;
  {
    RefPtr<Cached> holder(&cached);
    EXPECT_EQ(cached.GetRefCount(), 1);
  }
  EXPECT_EQ(cached.unusedCalls, 1);
  EXPECT_EQ(cached.GetRefCount(), 0);
  // Takes the count from 0 to 1 again, just as for a new object.
  RefPtr<Cached> again(&cached);
  EXPECT_EQ(cached.GetRefCount(), 1);
  again.Free();
  EXPECT_EQ(cached.unusedCalls, 2);
}

TEST(RefCount, DefaultMemoryUsedIsZero)
{
  int destroyed = 0;
  Counted object;
  SafeCounted safe(&destroyed);
  EXPECT_EQ(object.GetMemoryUsed(), 0.0);
  EXPECT_EQ(safe.GetMemoryUsed(), 0.0);
}

TEST(RefCountSafe, LastReleaseDeletes)
{
  int destroyed = 0;
  SafeCounted* object = new SafeCounted(&destroyed);
  EXPECT_EQ(object->AddRef(), 1);
  EXPECT_EQ(object->AddRef(), 2);
  EXPECT_EQ(object->Release(), 1);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(object->Release(), 0);
  EXPECT_EQ(destroyed, 1);
}

// --- RefPtr ------------------------------------------------------------------------

TEST(RefPtr, CopiesShareOneObjectDeletedOnce)
{
  int destroyed = 0;
  Counted* object = new Counted(&destroyed);
  {
    RefPtr<Counted> first(object);
    EXPECT_EQ(object->GetRefCount(), 1);
    {
      RefPtr<Counted> second(first);
      EXPECT_EQ(object->GetRefCount(), 2);
      EXPECT_EQ(second.GetRef(), object);
    }
    EXPECT_EQ(object->GetRefCount(), 1);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(RefPtr, NullHoldsNothing)
{
  // Without an object there is no count to touch, so copying, assigning and freeing must all pass
  // over null.
  RefPtr<Counted> empty;
  RefPtr<Counted> fromNull(nullptr);
  RefPtr<Counted> copy(empty);
  EXPECT_TRUE(empty.IsNull());
  EXPECT_TRUE(fromNull.IsNull());
  EXPECT_TRUE(copy.IsNull());
  copy = empty;
  copy.Free();
  EXPECT_TRUE(copy.IsNull());
}

namespace
{
// Each case assigns to a holder of object A (the only holder unless the case
// adds one) and checks A's count and whether A survived.
struct AssignCase
{
  const char* name;
  // Gets A and B as raw pointers, so that a case can assign them directly or build further holders
  // from them.
  std::function<void(RefPtr<Counted>& holder, Counted* a, Counted* b)> assign;
  int countOfA;  // after the assignment, -1 when A is gone
  bool holdsA;   // the holder points to A afterwards
};
void PrintTo(const AssignCase& c, std::ostream* os)
{
  *os << c.name;
}

class RefPtrAssign : public ::testing::TestWithParam<AssignCase>
{
};

TEST_P(RefPtrAssign, KeepsCountsRight)
{
  const AssignCase& c = GetParam();
  int destroyedA = 0, destroyedB = 0;
  Counted* a = new Counted(&destroyedA);
  Counted* b = new Counted(&destroyedB);
  // Keeps B alive through the whole test: its count is 1 before the assignment and 2 if holder
  // takes it.
  RefPtr<Counted> keepB(b);
  {
    RefPtr<Counted> holder(a);
    c.assign(holder, a, b);
    // When A is gone, a dangles. Only destroyedA is read then, and below the pointer is compared
    // but not followed.
    if (c.countOfA < 0)
    {
      EXPECT_EQ(destroyedA, 1) << "A was released exactly once";
    }
    else
    {
      EXPECT_EQ(destroyedA, 0);
      EXPECT_EQ(a->GetRefCount(), c.countOfA);
    }
    EXPECT_EQ(holder.GetRef() == a, c.holdsA);
    // holder has neither A nor null, so it must have B, held by keepB and holder.
    if (!c.holdsA && !holder.IsNull())
    {
      EXPECT_EQ(b->GetRefCount(), 2);
    }
    EXPECT_EQ(destroyedB, 0);
  }
  // Here holder was A's only holder when the block ended, so its destructor must have deleted A.
  if (c.countOfA >= 0 && c.holdsA)
  {
    EXPECT_EQ(destroyedA, 1) << "the holder's end frees A";
  }
  keepB.Free();
  EXPECT_EQ(destroyedB, 1);
}
} // namespace

// The function at the end names each case. GoogleTest accepts only letters, digits and underscores
// in such names, and they must be unique.
INSTANTIATE_TEST_SUITE_P(
  Cases, RefPtrAssign,
  ::testing::Values(
    AssignCase{"SelfAssignment",
               [](RefPtr<Counted>& h, Counted*, Counted*) {
                 RefPtr<Counted>& same = h;
                 // Releasing before taking would bring A's count from 1 to 0 and delete it while h
                 // still points to it.
                 h = same;
               },
               1, true},
    AssignCase{"SameRawPointer", [](RefPtr<Counted>& h, Counted* a, Counted*) { h = a; }, 1, true},
    AssignCase{"OwnRawPointer", [](RefPtr<Counted>& h, Counted*, Counted*) { h = h.GetRef(); }, 1, true},
    AssignCase{"OtherHolderOfSameObject",
               [](RefPtr<Counted>& h, Counted* a, Counted*) {
                 // While other lives, A has two holders. It ends with the lambda, which leaves the
                 // 1 that the table expects.
                 RefPtr<Counted> other(a);
                 h = other;
                 EXPECT_EQ(a->GetRefCount(), 2);
               },
               1, true},
    AssignCase{"OtherObjectReleasesTheOld", [](RefPtr<Counted>& h, Counted*, Counted* b) { h = b; }, -1, false},
    AssignCase{"OtherHolderReleasesTheOld",
               [](RefPtr<Counted>& h, Counted*, Counted* b) {
                 // Its reference to B ends with the lambda; keepB and h remain, which makes the 2
                 // checked after the call.
                 RefPtr<Counted> other(b);
                 h = other;
               },
               -1, false},
    AssignCase{"NullReleasesTheOld", [](RefPtr<Counted>& h, Counted*, Counted*) { h = nullptr; }, -1, false},
    AssignCase{"FreeReleases", [](RefPtr<Counted>& h, Counted*, Counted*) { h.Free(); }, -1, false}),
  [](const ::testing::TestParamInfo<AssignCase>& info) { return std::string(info.param.name); });

namespace
{
// The assignment that drops the last reference to the old object while the
// new one is reached through it: the new reference must be taken first.
class Node : public RefCount
{
public:
  RefPtr<Node> next;
};
} // namespace

TEST(RefPtr, AssigningAnObjectReachedThroughTheOldOne)
{
  RefPtr<Node> head(new Node);
  head->next = new Node;
  Node* second = head->next.GetRef();
  // The second node's count goes from 1 to 2 as head takes it, and back to 1 when the first node's
  // next is destroyed.
  head = head->next; // the first node dies, taking its "next" holder with it
  EXPECT_EQ(head.GetRef(), second);
  EXPECT_EQ(second->GetRefCount(), 1);
}

TEST(RefPtr, ReachesTheCountThroughASecondBase)
{
  int destroyed = 0;
  auto* object = new SecondBaseCounted(&destroyed);
  {
    RefPtr<SecondBaseCounted> first(object);
    // Points to the RefCount part and not to the start of the object, yet raises the same count as
    // first.
    RefPtr<RefCount> asCount(object);
    EXPECT_EQ(object->GetRefCount(), 2);
    // Reads through first to show that its pointer still leads to the whole object and was not
    // shifted to the counted base.
    EXPECT_EQ(first->filler[2], 3);
  }
  EXPECT_EQ(destroyed, 1) << "the whole object is deleted through the counted base";
}

TEST(RefPtr, TwoThreadsTakingAndDroppingReferences)
{
  int destroyed = 0;
  RefPtr<Counted> shared(new Counted(&destroyed));
  // Two threads with 100000 rounds and two references a round make 400000 increments and as many
  // decrements on one count. shared keeps a reference throughout, so the count must never reach 0
  // here.
  auto work = [&shared] {
    for (int i = 0; i < 100000; i++)
    {
      RefPtr<Counted> local(shared);
      RefPtr<Counted> other;
      other = local;
    }
  };
  std::thread t1(work), t2(work);
  t1.join();
  t2.join();
  EXPECT_EQ(shared->GetRefCount(), 1);
  EXPECT_EQ(destroyed, 0);
  shared.Free();
  EXPECT_EQ(destroyed, 1);
}

TEST(RefPtr, TwoThreadsDroppingTheLastReferencesDeleteOnce)
{
  // The two releases overlap only by chance, so the race is run 200 times, each time with a new
  // object.
  for (int round = 0; round < 200; round++)
  {
    int destroyed = 0;
    auto* object = new Counted(&destroyed);
    // The holders are on the heap so that each thread can end one by deleting it. Both exist
    // before the threads start, so the count begins at 2.
    auto* a = new RefPtr<Counted>(object);
    auto* b = new RefPtr<Counted>(object);
    std::thread t1([a] { delete a; }), t2([b] { delete b; });
    t1.join();
    t2.join();
    // The joins order the destructor's write before this read, so a plain int will do. 0 would
    // mean a leak, 2 a double deletion.
    ASSERT_EQ(destroyed, 1) << "round " << round;
  }
}

// --- OwnedPtr ----------------------------------------------------------------------

TEST(OwnedPtr, AssignmentDeletesTheOldObjectOnlyWhenItChanges)
{
  int first = 0, second = 0;
  Owned* a = new Owned(&first);
  {
    OwnedPtr<Owned> owner(a);
    // Deleting the old object without comparing first would leave owner with a dangling pointer.
    owner = a;
    EXPECT_EQ(first, 0) << "its own pointer again";
    owner = new Owned(&second);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
  }
  // Still 1: the end of owner deletes only the object it holds now.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST(OwnedPtr, MoveTakesTheObjectAndClearsTheSource)
{
  int first = 0, second = 0;
  OwnedPtr<Owned> target(new Owned(&first));
  OwnedPtr<Owned> source(new Owned(&second));
  Owned* moved = source.GetRef();
  // Deletes the target's old object, takes over the source's pointer and leaves null there, so
  // that two owners never delete the same object.
  target.Move(source);
  EXPECT_EQ(first, 1);
  EXPECT_TRUE(source.IsNull());
  EXPECT_EQ(target.GetRef(), moved);
  // Source and target are the same here: freeing the target or clearing the source without a check
  // would lose the object.
  target.Move(target);
  EXPECT_EQ(second, 0) << "moving into itself keeps the object";
  target.Free();
  EXPECT_EQ(second, 1);
  EXPECT_TRUE(target.IsNull());
  // A second Free finds null and deletes nothing.
  target.Free();
  EXPECT_EQ(second, 1);
}

// --- Arrays of pointers ------------------------------------------------------------

TEST(RefPtrArray, ElementsHoldOneReferenceEachThroughGrowthCopyAndDelete)
{
  int destroyed = 0;
  Counted* object = new Counted(&destroyed);
  RefPtr<Counted> keep(object);
  {
    AutoArray<RefPtr<Counted>> array;
    for (int i = 0; i < 40; i++) array.Add(keep); // grows past 32: elements move by their bytes
    // 40 elements and keep. Moving elements by their bytes leaves the count alone, as each
    // reference just changes its address.
    EXPECT_EQ(object->GetRefCount(), 41);
    // The argument refers to the array's own storage, not to a separate holder.
    array.Add(array[0]);
    EXPECT_EQ(object->GetRefCount(), 42);
    {
      AutoArray<RefPtr<Counted>> copy(array);
      // 42 and one more for each of the 41 copied elements: 83.
      EXPECT_EQ(object->GetRefCount(), 83);
      copy = array; // assigns element by element
      // Each assignment replaces a reference by another to the same object, so the sum stays.
      EXPECT_EQ(object->GetRefCount(), 83);
    }
    // The arguments are the first index and the number to remove: 41 - 10 = 31 elements, and keep
    // makes 32.
    array.Delete(3, 10);
    EXPECT_EQ(object->GetRefCount(), 32);
    // Shrinking releases the elements cut off: 5 are left, and keep makes 6.
    array.Resize(5);
    EXPECT_EQ(object->GetRefCount(), 6);
  }
  EXPECT_EQ(object->GetRefCount(), 1);
  keep.Free();
  EXPECT_EQ(destroyed, 1);
}

TEST(RefPtrArray, AssigningArraysReleasesReplacedObjects)
{
  int destroyedA = 0, destroyedB = 0;
  AutoArray<RefPtr<Counted>> target, source;
  // The temporary holder ends with the statement, so the array element is then the only holder.
  target.Add(RefPtr<Counted>(new Counted(&destroyedA)));
  source.Add(RefPtr<Counted>(new Counted(&destroyedB)));
  target = source;
  EXPECT_EQ(destroyedA, 1);
  EXPECT_EQ(source[0]->GetRefCount(), 2);
  // Takes B from 2 to 1; clearing target then drops the last reference.
  source.Clear();
  target.Clear();
  EXPECT_EQ(destroyedB, 1);
}

TEST(OwnedPtrArray, AddsByMovingAndDeletesRemovedElements)
{
  int destroyed = 0;
  {
    AutoArray<OwnedPtr<Owned>> array;
    for (int i = 0; i < 40; i++)
    {
      OwnedPtr<Owned> item(new Owned(&destroyed));
      // An owner cannot be copied without two deletions, so the element takes the pointer and
      // item's destructor finds null.
      array.AddMove(item);
      EXPECT_TRUE(item.IsNull()) << "the source gives its object up";
    }
    EXPECT_EQ(destroyed, 0);
    array.Delete(0, 5);
    EXPECT_EQ(destroyed, 5);
    EXPECT_EQ(array.Size(), 35);
  }
  // 5 by Delete and 35 with the array. More than 40 would mean that growth or closing the gap had
  // deleted an element twice.
  EXPECT_EQ(destroyed, 40);
}
