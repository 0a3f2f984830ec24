#pragma once
// Threads: start with a chosen stack size, wait for the end and the exit code,
// and a seven-step priority scale.

#include "Es/Platform/platform.hpp"

// Owns a duplicated thread handle; closing it never stops the thread.
class ThreadHandle
{
public:
  ThreadHandle() = default;
  ~ThreadHandle();
  ThreadHandle(const ThreadHandle&) = delete;
  ThreadHandle& operator=(const ThreadHandle&) = delete;

  // Takes the other's id and a duplicate of its handle.
  void Assign(const ThreadHandle& other);

  Platform::Handle GetHandle() const { return _handle; }
  uint32_t GetId() const { return _id; }

private:
  friend bool StartThread(ThreadHandle* out, int stackSize, Platform::ThreadRoutine routine, void* parameter);
  friend void GetCurrentThreadHandle(ThreadHandle& out);

  Platform::Handle _handle = nullptr;
  uint32_t _id = 0;
};

// A negative stack size is the default size (0). When out is given it gets a
// duplicate of the new thread's handle; it is left unchanged on failure.
bool StartThread(ThreadHandle* out, int stackSize, Platform::ThreadRoutine routine, void* parameter);
// Waits without time-out; with exitCode, the answer of reading the exit code.
bool WaitForThread(ThreadHandle& thread, uint32_t* exitCode);
void GetCurrentThreadHandle(ThreadHandle& out);

// Levels -3 (idle) ... 3 (time-critical), clamped, as Win32 priority values.
int ThreadPriorityForLevel(int level);
bool SetThreadPriorityLevel(ThreadHandle& thread, int level);
bool SetCurrentThreadPriorityLevel(int level);
