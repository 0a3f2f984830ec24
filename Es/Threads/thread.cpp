/*
 * Starts, waits for and prioritises threads through the Platform calls. Each ThreadHandle owns its
 * handle and closes it when destroyed or overwritten, so handles are shared by duplicating them,
 * not by copying the value.
 */
#include "Es/Threads/thread.hpp"

ThreadHandle::~ThreadHandle()
{
  if (_handle) Platform::HandleClose(_handle);
}

void ThreadHandle::Assign(const ThreadHandle& other)
{
  // Closing first would lose the handle to duplicate.
  if (&other == this) return;
  _id = other._id;
  if (_handle) Platform::HandleClose(_handle);
  _handle = Platform::HandleDuplicate(other._handle);
}

bool StartThread(ThreadHandle* out, int stackSize, Platform::ThreadRoutine routine, void* parameter)
{
  if (!routine) return false;
  if (stackSize < 0) stackSize = 0;
  ThreadHandle created;
  created._handle = Platform::ThreadCreate(size_t(stackSize), routine, parameter, &created._id);
  if (!created._handle) return false;
  // out receives its own duplicate; the original handle is closed when created goes out of scope.
  if (out) out->Assign(created);
  return true;
}

bool WaitForThread(ThreadHandle& thread, uint32_t* exitCode)
{
  // A null handle or a failed wait returns false and leaves exitCode untouched.
  if (!thread.GetHandle() || !Platform::HandleWait(thread.GetHandle())) return false;
  if (exitCode) return Platform::ThreadExitCode(thread.GetHandle(), exitCode);
  return true;
}

void GetCurrentThreadHandle(ThreadHandle& out)
{
  out._id = Platform::CurrentThreadId();
  if (out._handle) Platform::HandleClose(out._handle);
  out._handle = Platform::ThreadCurrentDuplicate();
}

int ThreadPriorityForLevel(int level)
{
  // Indexed by level + 3, so the clamping below also keeps the index within 0 to 6.
  static const int priorities[7] = {-15, -2, -1, 0, 1, 2, 15};
  if (level < -3) level = -3;
  if (level > 3) level = 3;
  return priorities[level + 3];
}

bool SetThreadPriorityLevel(ThreadHandle& thread, int level)
{
  return Platform::ThreadSetPriority(thread.GetHandle(), ThreadPriorityForLevel(level));
}

bool SetCurrentThreadPriorityLevel(int level)
{
  // Holds a duplicate that is closed on return; the priority stays with the thread.
  ThreadHandle self;
  GetCurrentThreadHandle(self);
  return SetThreadPriorityLevel(self, level);
}
