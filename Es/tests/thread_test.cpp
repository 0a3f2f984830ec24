/*
 * Checks that threads start, hand back their exit codes, can be waited on through duplicated
 * handles and take priority levels. The routines at the top run on the started threads; a test
 * passes them either a number packed into the pointer or the address of one of its locals, which
 * must then outlive the thread. Gates keep a thread running while the test looks at it, and the
 * test opens them before it collects the result.
 */
#include "Es/Threads/atomicInt.hpp"
#include "Es/Threads/thread.hpp"

#include "Es/tests/support/handleCount.hpp"

#include <gtest/gtest.h>

#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace
{
// Runs until the gate is set, then returns the code it was given.
struct GatedWork
{
  AtomicInt gate;
  uint32_t code = 0;
};

// The code is read only after the gate opens, so the work has to stay in scope until a wait has
// shown that the thread ended.
uint32_t KV_THREAD_CALL GatedRoutine(void* parameter)
{
  auto* work = static_cast<GatedWork*>(parameter);
  work->gate.WaitUntilSet();
  return work->code;
}

// The pointer itself carries the number, so nothing has to outlive the thread; null gives exit
// code 0.
uint32_t KV_THREAD_CALL ReturnParameter(void* parameter)
{
  return uint32_t(reinterpret_cast<uintptr_t>(parameter));
}

// 64 KB of stack per level, every page touched, used again after the call so
// the call cannot become a jump.
__attribute__((noinline)) uint32_t Recurse(int depth)
{
  volatile char frame[64 * 1024];
  for (size_t i = 0; i < sizeof(frame); i += 1024) frame[i] = char(depth);
  if (depth == 0) return 0;
  uint32_t below = Recurse(depth - 1);
  // Index 64512 is the last one the loop wrote, so an intact frame adds 0 here and each level
  // counts for 1: depth 384 returns 384. An overwritten frame would make the sum too large.
  return below + 1 + uint32_t(frame[sizeof(frame) - 1024] != char(depth));
}

uint32_t KV_THREAD_CALL DeepRoutine(void* parameter)
{
  return Recurse(*static_cast<int*>(parameter));
}

struct Seen
{
  uint32_t id = 0;
};

uint32_t KV_THREAD_CALL RecordId(void* parameter)
{
  static_cast<Seen*>(parameter)->id = Platform::CurrentThreadId();
  return 77;
}

// The routine sets ready after it has filled self, so the test may read self once it sees ready;
// finish then lets the routine return.
struct SelfHandle
{
  ThreadHandle self;
  AtomicInt ready;
  AtomicInt finish;
};

uint32_t KV_THREAD_CALL TakeOwnHandle(void* parameter)
{
  auto* shared = static_cast<SelfHandle*>(parameter);
  GetCurrentThreadHandle(shared->self);
  shared->ready.SetOne();
  shared->finish.WaitUntilSet();
  return 31;
}
} // namespace

TEST(StartThread, WaitGivesTheRoutinesExitCodeAndIdMatchesTheThread)
{
  Seen seen;
  ThreadHandle thread;
  ASSERT_TRUE(StartThread(&thread, 0, RecordId, &seen));
  ASSERT_NE(thread.GetHandle(), nullptr);
  uint32_t code = 0;
  ASSERT_TRUE(WaitForThread(thread, &code));
  EXPECT_EQ(code, 77u);
  EXPECT_EQ(thread.GetId(), seen.id);
  EXPECT_NE(thread.GetId(), Platform::CurrentThreadId());
}

class ThreadExitCodes : public testing::TestWithParam<uint32_t>
{
};

TEST_P(ThreadExitCodes, ArriveUnchanged)
{
  ThreadHandle thread;
  ASSERT_TRUE(StartThread(&thread, 0, ReturnParameter, reinterpret_cast<void*>(uintptr_t(GetParam()))));
  // None of the tested codes, so a wait that leaves it alone fails the comparison.
  uint32_t code = 12345;
  ASSERT_TRUE(WaitForThread(thread, &code));
  EXPECT_EQ(code, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Codes, ThreadExitCodes, testing::Values(0u, 1u, 3u, 10u, 0x7FFFFFFFu, 0xFFFFFFFEu));

TEST(StartThread, TwoWaitersOnDuplicatesBothGetTheExitCode)
{
  GatedWork work;
  work.code = 10;
  ThreadHandle thread;
  ASSERT_TRUE(StartThread(&thread, 0, GatedRoutine, &work));

  ThreadHandle copies[2];
  uint32_t codes[2] = {0, 0};
  bool waited[2] = {false, false};
  std::thread waiters[2];
  for (int i = 0; i < 2; i++)
  {
    copies[i].Assign(thread);
    ASSERT_NE(copies[i].GetHandle(), nullptr);
    EXPECT_NE(copies[i].GetHandle(), thread.GetHandle()) << "a duplicate of its own";
    EXPECT_EQ(copies[i].GetId(), thread.GetId());
    // i is captured by value because the loop changes it; each waiter writes only its own slots of
    // the arrays.
    waiters[i] = std::thread([&, i] { waited[i] = WaitForThread(copies[i], &codes[i]); });
  }
  work.gate.SetOne();
  for (auto& w : waiters) w.join();
  for (int i = 0; i < 2; i++)
  {
    EXPECT_TRUE(waited[i]);
    EXPECT_EQ(codes[i], 10u);
  }
}

TEST(StartThread, ExitCodeIsKeptAfterTheOtherHandlesAreClosed)
{
  ThreadHandle kept;
  {
    ThreadHandle thread;
    ASSERT_TRUE(StartThread(&thread, 0, ReturnParameter, reinterpret_cast<void*>(uintptr_t(42))));
    ASSERT_TRUE(WaitForThread(thread, nullptr));
    // Duplicated from a thread that has already ended; the end of the inner block then closes the
    // first handle.
    kept.Assign(thread);
  }
  uint32_t code = 0;
  ASSERT_TRUE(WaitForThread(kept, &code));
  EXPECT_EQ(code, 42u);
  // Waiting again on an ended thread returns at once with the same code.
  code = 0;
  ASSERT_TRUE(WaitForThread(kept, &code));
  EXPECT_EQ(code, 42u);
}

TEST(StartThread, ExitCodeReadsStillActiveWhileTheThreadRuns)
{
  GatedWork work;
  work.code = 5;
  ThreadHandle thread;
  ASSERT_TRUE(StartThread(&thread, 0, GatedRoutine, &work));
  uint32_t code = 0;
  // The gate is still shut, so the thread cannot have ended and 5 cannot be read yet.
  ASSERT_TRUE(Platform::ThreadExitCode(thread.GetHandle(), &code));
  EXPECT_EQ(code, Platform::ThreadStillActive);
  work.gate.SetOne();
  ASSERT_TRUE(WaitForThread(thread, &code));
  EXPECT_EQ(code, 5u);
}

TEST(StartThread, NullRoutineFailsAndLeavesTheRecordUnchanged)
{
  ThreadHandle out;
  // Starts from a real handle and id, so that a failed start that cleared or replaced them would
  // show.
  GetCurrentThreadHandle(out);
  Platform::Handle before = out.GetHandle();
  uint32_t id = out.GetId();
  HandleCount handles;
  EXPECT_FALSE(StartThread(&out, 0, nullptr, nullptr));
  EXPECT_FALSE(StartThread(nullptr, -1, nullptr, nullptr));
  EXPECT_EQ(out.GetHandle(), before);
  EXPECT_EQ(out.GetId(), id);
  EXPECT_OPENED(handles, 0);
}

TEST(StartThread, WithoutRecordTheCreatedHandleIsClosed)
{
  HandleCount handles;
  // No record means no way to wait, so the routine must not use anything of the test's: it may
  // still run after the test has returned.
  ASSERT_TRUE(StartThread(nullptr, 0, ReturnParameter, nullptr));
  EXPECT_OPENED(handles, 0);
  // With a record: exactly the record's duplicate stays open.
  GatedWork second;
  {
    ThreadHandle thread;
    ASSERT_TRUE(StartThread(&thread, 0, GatedRoutine, &second));
    EXPECT_OPENED(handles, 1);
    second.gate.SetOne();
    EXPECT_TRUE(WaitForThread(thread, nullptr));
  }
  EXPECT_OPENED(handles, 0);
}

class StackSizes : public testing::TestWithParam<int>
{
};

TEST_P(StackSizes, ThreadRuns)
{
  ThreadHandle thread;
  // The routine needs hardly any stack, so this shows that each size is accepted, not how much
  // stack the thread got.
  ASSERT_TRUE(StartThread(&thread, GetParam(), ReturnParameter, reinterpret_cast<void*>(uintptr_t(9))));
  uint32_t code = 0;
  ASSERT_TRUE(WaitForThread(thread, &code));
  EXPECT_EQ(code, 9u);
}

// -1 is the default size; 1 is below any minimum the system has.
INSTANTIATE_TEST_SUITE_P(Sizes, StackSizes, testing::Values(-1, 0, 1, 64 * 1024, 0x2000000));

TEST(StartThread, ThirtyTwoMegabyteStackHoldsADeepRecursion)
{
  // 24 MB of frames: far beyond the default stack of either system.
  int depth = 24 * 16;
  ThreadHandle thread;
  // Depth 384 down to 0 makes 385 frames of 64 KB, a little over 24 MB, which leaves almost 8 of
  // the 32 MB for everything else. Too small a stack would end the whole process, not just fail an
  // expectation.
  ASSERT_TRUE(StartThread(&thread, 0x2000000, DeepRoutine, &depth));
  uint32_t code = 0;
  ASSERT_TRUE(WaitForThread(thread, &code));
  EXPECT_EQ(code, uint32_t(depth));
}

TEST(WaitForThread, EmptyRecordFails)
{
  ThreadHandle none;
  uint32_t code = 7;
  EXPECT_FALSE(WaitForThread(none, &code));
  EXPECT_FALSE(WaitForThread(none, nullptr));
  EXPECT_EQ(code, 7u);
}

TEST(ThreadHandle, AssignKeepsItsOwnDuplicate)
{
  ThreadHandle self;
  GetCurrentThreadHandle(self);
  // Counted from here, so self's own handle is left out and only what other holds shows up.
  HandleCount handles;
  ThreadHandle other;
  other.Assign(self);
  other.Assign(self); // the first duplicate is closed again
  EXPECT_OPENED(handles, 1);
  // Closing the old handle before duplicating the source would lose it here, since both are the
  // same record.
  other.Assign(other);
  EXPECT_NE(other.GetHandle(), nullptr) << "assigning itself keeps the handle";
  EXPECT_EQ(other.GetId(), self.GetId());

  ThreadHandle empty;
  other.Assign(empty);
  EXPECT_EQ(other.GetHandle(), nullptr);
  EXPECT_EQ(other.GetId(), 0u);
  EXPECT_OPENED(handles, 0);
}

// On Win32 GetCurrentThread gives a pseudo handle that means whichever thread uses it, so another
// thread could not wait on this one with it. The record has to hold a real duplicate.
TEST(GetCurrentThreadHandle, IsARealHandleOthersCanWaitOn)
{
  SelfHandle shared;
  ThreadHandle started;
  ASSERT_TRUE(StartThread(&started, 0, TakeOwnHandle, &shared));
  shared.ready.WaitUntilSet();
  EXPECT_EQ(shared.self.GetId(), started.GetId());
  EXPECT_NE(shared.self.GetHandle(), started.GetHandle());
  shared.finish.SetOne();
  uint32_t code = 0;
  ASSERT_TRUE(WaitForThread(shared.self, &code));
  EXPECT_EQ(code, 31u);
}

TEST(GetCurrentThreadHandle, WorksOnAThreadStartedElsewhere)
{
  ThreadHandle handle;
  AtomicInt finish;
  std::thread other([&] {
    GetCurrentThreadHandle(handle);
    EXPECT_EQ(handle.GetId(), Platform::CurrentThreadId());
    finish.WaitUntilSet();
  });
  while (!handle.GetHandle()) std::this_thread::yield();
  finish.SetOne();
  EXPECT_TRUE(WaitForThread(handle, nullptr)) << "the wait ends with that thread";
  other.join();
}

TEST(GetCurrentThreadHandle, ClosesTheOldHandle)
{
  ThreadHandle self;
  GetCurrentThreadHandle(self);
  HandleCount handles;
  // Opens a new handle and closes the one it replaces, so the count comes out even.
  GetCurrentThreadHandle(self);
  EXPECT_OPENED(handles, 0);
  EXPECT_EQ(self.GetId(), Platform::CurrentThreadId());
}

struct PriorityCase
{
  int level;
  int priority;
};

class ThreadPriority : public testing::TestWithParam<PriorityCase>
{
};

TEST_P(ThreadPriority, LevelMapsToTheWin32Value)
{
  EXPECT_EQ(ThreadPriorityForLevel(GetParam().level), GetParam().priority);
}

TEST_P(ThreadPriority, IsSetOnAThread)
{
  GatedWork work;
  ThreadHandle thread;
  ASSERT_TRUE(StartThread(&thread, 0, GatedRoutine, &work));
  EXPECT_TRUE(SetThreadPriorityLevel(thread, GetParam().level));
#ifdef _WIN32
  EXPECT_EQ(GetThreadPriority(thread.GetHandle()), GetParam().priority);
#endif
  work.gate.SetOne();
  EXPECT_TRUE(WaitForThread(thread, nullptr));
}

// Levels from -2 to 2 map to themselves; those below give -15 and those above 15, so -3 and -9 end
// alike, as do 3 and 7.
INSTANTIATE_TEST_SUITE_P(Levels, ThreadPriority,
                         testing::Values(PriorityCase{-9, -15}, PriorityCase{-3, -15}, PriorityCase{-2, -2},
                                         PriorityCase{-1, -1}, PriorityCase{0, 0}, PriorityCase{1, 1},
                                         PriorityCase{2, 2}, PriorityCase{3, 15}, PriorityCase{7, 15}));

TEST(ThreadPriority, CurrentThreadAndEmptyRecord)
{
  EXPECT_TRUE(SetCurrentThreadPriorityLevel(-1));
#ifdef _WIN32
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), -1);
#endif
  HandleCount handles;
  // Puts the test thread back to level 0 after the -1 above, so later tests do not run at the
  // lower priority.
  EXPECT_TRUE(SetCurrentThreadPriorityLevel(0));
  EXPECT_OPENED(handles, 0) << "the temporary handle is closed";
  ThreadHandle none;
  EXPECT_FALSE(SetThreadPriorityLevel(none, 0));
}
