/*
 * Exercises the memory hook behind CurrentMemFunctions and the storage allocators built on it. The
 * allocators take the element count by reference and may raise it to what the block really holds;
 * their Realloc works only in place, returning null and leaving the block valid when it can't.
 * MemAllocInline and MemAllocBuffer lend their local storage to one block at a time and go to the
 * hook for the rest, which the counting hook makes visible.
 */
#include "Es/Memory/memAlloc.hpp"
#include "Es/tests/support/captureAppFrame.hpp"
#include "Es/tests/support/countingMemFunctions.hpp"

#include <gtest/gtest.h>

#include <cstring>

// --- Default hook -----------------------------------------------------------------

TEST(MemFunctionsDefault, NeverResizesInPlace)
{
  MemFunctions& hook = *CurrentMemFunctions;
  void* block = hook.New(64);
  ASSERT_NE(block, nullptr);
  memset(block, 0x5a, 64);
  // Even shrinking, or asking for the same 64 bytes, gives null, so callers of the default hook
  // must be ready to move the block.
  for (size_t size : {size_t(0), size_t(1), size_t(32), size_t(64), size_t(65), size_t(1) << 20})
    EXPECT_EQ(hook.TryResizeInPlace(block, size), nullptr) << size;
  hook.Delete(block);
}

TEST(MemFunctionsDefault, ReallocKeepsContent)
{
  MemFunctions& hook = *CurrentMemFunctions;
  char* block = static_cast<char*>(hook.New(16, "file", 1));
  memcpy(block, "0123456789abcdef", 16);
  block = static_cast<char*>(hook.Realloc(block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(memcmp(block, "0123456789abcdef", 16), 0);
  hook.Delete(block, "file", 1);
}

TEST(MemFunctionsHook, StorageAllocatorsGoThroughTheCurrentHook)
{
  CountingMemFunctions hook;
  MemAllocD alloc;
  int n = 10;
  int* p = alloc.Alloc<int>(n);
  EXPECT_EQ(n, 10);
  EXPECT_EQ(hook.lastNewSize, 10 * sizeof(int));
  int wanted = 20;
  // The request reaches the hook, which declines. p stays valid at its old size, so it is freed
  // with n and not with wanted.
  EXPECT_EQ(alloc.Realloc(p, n, wanted), nullptr);
  alloc.Free(p, n);
  EXPECT_EQ(hook.news, 1);
  EXPECT_EQ(hook.resizes, 1);
  EXPECT_EQ(hook.deletes, 1);

  int zero = 0;
  EXPECT_EQ(alloc.Alloc<int>(zero), nullptr);
  EXPECT_EQ(hook.news, 1);
}

// --- Local storage ----------------------------------------------------------------

TEST(MemAllocInline, TakesTheWholeStorageOnceThenTheHook)
{
  CountingMemFunctions hook;
  MemAllocInline<1024> alloc;
  int n = 3;
  int* inner = alloc.Alloc<int>(n);
  // The caller asked for 3 but gets the whole storage: 1024 bytes are 256 ints.
  EXPECT_EQ(n, 1024 / int(sizeof(int)));
  EXPECT_TRUE(alloc.IsLocal(inner));
  EXPECT_TRUE(alloc.Busy());
  EXPECT_EQ(hook.news, 0);

  // Busy: a second block comes from the hook even though it would fit.
  int m = 3;
  int* outer = alloc.Alloc<int>(m);
  EXPECT_EQ(m, 3);
  EXPECT_FALSE(alloc.IsLocal(outer));
  EXPECT_EQ(hook.news, 1);
  alloc.Free(outer, m);

  // 256 ints fill the 1024 bytes exactly and keep the address; 257 would need 1028.
  int fits = 256, tooBig = 257;
  EXPECT_EQ(alloc.Realloc(inner, n, fits), inner);
  EXPECT_EQ(alloc.Realloc(inner, n, tooBig), nullptr);
  alloc.Free(inner, n);
  EXPECT_FALSE(alloc.Busy());
  // Only the outer block came from the hook. Freeing the inner one just makes the local storage
  // available again.
  EXPECT_EQ(hook.deletes, 1);
}

TEST(MemAllocInline, RequestAboveTheStorageGoesToTheHook)
{
  CountingMemFunctions hook;
  MemAllocInline<1024> alloc;
  int n = 1025;
  char* p = alloc.Alloc<char>(n);
  EXPECT_FALSE(alloc.IsLocal(p));
  EXPECT_FALSE(alloc.Busy());
  EXPECT_EQ(n, 1025);
  alloc.Free(p, n);
  EXPECT_EQ(hook.news, 1);
  EXPECT_EQ(hook.deletes, 1);
}

TEST(MemAllocBuffer, LendsTheBufferWholeAndNeverResizes)
{
  CountingMemFunctions hook(4096);
  alignas(8) unsigned char buffer[256];
  MemAllocBuffer alloc(buffer, sizeof(buffer));
  int n = 10;
  int* p = alloc.Alloc<int>(n);
  EXPECT_EQ(static_cast<void*>(p), static_cast<void*>(buffer));
  // 256 bytes hold 64 ints, so 10 is raised to 64.
  EXPECT_EQ(n, 64);
  int smaller = 20;
  // Refused although 20 ints would fit: this allocator does not resize even a block in its buffer.
  EXPECT_EQ(alloc.Realloc(p, n, smaller), nullptr);
  alloc.Free(p, n);
  EXPECT_FALSE(alloc.Busy());

  // Too big for the buffer: a heap block, which is not resized in place either
  // although the hook could.
  int big = 65;
  int* heap = alloc.Alloc<int>(big);
  EXPECT_NE(static_cast<void*>(heap), static_cast<void*>(buffer));
  int more = 66;
  EXPECT_EQ(alloc.Realloc(heap, big, more), nullptr);
  alloc.Free(heap, big);
  EXPECT_EQ(hook.news, 1);
  EXPECT_EQ(hook.deletes, 1);
  EXPECT_EQ(hook.resizes, 0);
}

TEST(MemAllocBuffer, DestroyedWhileBusyReportsAndForgets)
{
  CaptureAppFrame capture;
  unsigned char buffer[64];
  {
    MemAllocBuffer alloc(buffer, sizeof(buffer));
    int n = 4;
    // The block is deliberately not freed, so the allocator is destroyed while its buffer is lent
    // out.
    alloc.Alloc<char>(n);
  }
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Failure),
            std::vector<std::string>{"Es/Memory/memAlloc(336) : Assertion failed '!_busy'"});

  // Drops the first report, so the final count covers only the scope that frees its block.
  capture.Clear();
  {
    MemAllocBuffer alloc(buffer, sizeof(buffer));
    int n = 4;
    char* p = alloc.Alloc<char>(n);
    alloc.Free(p, n);
  }
  EXPECT_EQ(capture.Count(), 0u);
}

TEST(MemAllocGlobal, AllocatesAndResizesOnlyInPlace)
{
  MemAllocGlobal alloc;
  int n = 4096;
  char* p = alloc.Alloc<char>(n);
  ASSERT_NE(p, nullptr);
  memset(p, 7, size_t(n));
  int smaller = 1024;
  EXPECT_EQ(alloc.Realloc(p, n, smaller), p);
  EXPECT_EQ(p[1023], 7);
  int huge = 256 << 20;
  EXPECT_EQ(alloc.Realloc(p, smaller, huge), nullptr);
  EXPECT_EQ(p[0], 7);
  // The shrink succeeded and the huge request did not, so the block's size is still 1024.
  alloc.Free(p, smaller);
  int zero = 0;
  EXPECT_EQ(alloc.Alloc<char>(zero), nullptr);
}
