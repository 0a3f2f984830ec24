#pragma once
// Leak checks for kernel handles. Where the system does not count handles
// (Wine), EXPECT_OPENED checks nothing and EXPECT_HANDLE_OPEN asks about the
// handle value itself; elsewhere a closed handle is gone and only the count
// can tell.

#include "Es/Platform/platform.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

class HandleCount
{
public:
  HandleCount() : _start(Platform::OpenHandleCount()) {}
  bool Counted() const { return _start >= 0; }
  // Handles opened since construction and still open.
  int Opened() const { return Platform::OpenHandleCount() - _start; }

private:
  int _start;
};

// Takes a streamed message like the EXPECT macros.
#define EXPECT_OPENED(count, n) \
  if (!(count).Counted())       \
  {                             \
  }                             \
  else                          \
    EXPECT_EQ((count).Opened(), n)

// Valid only while no other handle has been opened since a close.
#ifdef _WIN32
inline bool IsOpenHandle(Platform::Handle handle)
{
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != 0;
}
#define EXPECT_HANDLE_OPEN(handle, open) EXPECT_EQ(IsOpenHandle(handle), open)
#else
#define EXPECT_HANDLE_OPEN(handle, open) static_cast<void>(handle)
#endif
