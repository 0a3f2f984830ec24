/*
 * Drives a reference-counted Buffer held through RefPtr, and a ByteBlock used directly as a local
 * value, through a run of Init calls. Most steps start from the state the previous one left, so
 * the order of the calls is part of what is checked.
 */
#include "Es/Containers/buffer.hpp"
#include "Es/Containers/smartPtr.hpp"

#include <gtest/gtest.h>

#include <cstring>

TEST(Buffer, InitReplacesTheDataAndReportsItsSizeAsMemoryUsed)
{
  RefPtr<Buffer<char>> buffer(new Buffer<char>);
  EXPECT_EQ(buffer->Size(), 0);
  EXPECT_EQ(buffer->Data(), nullptr);
  buffer->Init(100);
  ASSERT_NE(buffer->Data(), nullptr);
  memset(buffer->Data(), 'x', 100); // the whole size is writable (ASan)
  EXPECT_EQ(buffer->Size(), 100);
  EXPECT_EQ(buffer->GetMemoryUsed(), 100.0);
  buffer->Init(10);
  EXPECT_EQ(buffer->Size(), 10);
  buffer->Init(0);
  EXPECT_EQ(buffer->Size(), 0);
  EXPECT_EQ(buffer->Data(), nullptr);
  // A negative size is taken like zero: the buffer ends up empty.
  buffer->Init(-5);
  EXPECT_EQ(buffer->Size(), 0);
}

TEST(Buffer, IsSharedAndFreedWithItsLastHolder)
{
  RefPtr<Buffer<char>> first(new Buffer<char>);
  first->Init(16);
  RefPtr<Buffer<char>> second(first);
  EXPECT_EQ(first->GetRefCount(), 2);
  first.Free();
  // Eleven bytes are the ten characters plus the terminator that the string comparison below
  // needs; they fit in the 16 allocated.
  memcpy(second->Data(), "still here", 11);
  EXPECT_STREQ(second->Data(), "still here");
} // the last holder frees the object and its data (ASan checks for a leak)

TEST(ByteBlock, InitFreeAndCopy)
{
  ByteBlock block;
  EXPECT_EQ(block.Size(), 0);
  EXPECT_EQ(block.Data(), nullptr);
  block.Init(8);
  EXPECT_EQ(block.Size(), 8);
  memset(block.Data(), 0, 8);
  const char bytes[] = {1, 2, 0, 4};
  block.Init(bytes, 4);
  ASSERT_EQ(block.Size(), 4);
  EXPECT_EQ(memcmp(block.Data(), bytes, 4), 0);
  EXPECT_NE(block.Data(), bytes) << "a copy, not the caller's bytes";
  block.Free();
  EXPECT_EQ(block.Size(), 0);
  EXPECT_EQ(block.Data(), nullptr);
  block.Init(nullptr, 0);
  EXPECT_EQ(block.Size(), 0);
}
