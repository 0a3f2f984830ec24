#pragma once
// Intrusive reference counts. The count lives in the object; holders (RefPtr)
// add and drop references, and the object decides what happens when the last
// one goes.

#include "Es/Platform/platform.hpp"

#include <cstdint>

// Holds the count. Copying an object never copies its count: the copy is a new
// object nobody holds yet.
template <int Kind>
class RefCountBaseT
{
public:
  constexpr RefCountBaseT() = default;
  RefCountBaseT(const RefCountBaseT&) {}
  RefCountBaseT& operator=(const RefCountBaseT&) { return *this; }

  // A plain read: exact only while no other thread changes the count.
  int GetRefCount() const { return _count; }

protected:
  ~RefCountBaseT() = default;
  int IncrementCount() const { return Platform::AtomicIncrement(&_count); }
  int DecrementCount() const { return Platform::AtomicDecrement(&_count); }

private:
  mutable volatile int32_t _count = 0;
};

// Base of every counted object. Created with count 0: the first holder takes
// the first reference. The virtual operations keep this order; derived classes
// append theirs.
class RefCount : public RefCountBaseT<1>
{
public:
  constexpr RefCount() = default;
  virtual ~RefCount();
  // Runs on the thread that dropped the last reference. The default deletes
  // the object; a class that returns itself to a cache overrides it.
  virtual void OnUnused() const;
  virtual double GetMemoryUsed() const;

  // Both return the new count.
  int AddRef() const { return IncrementCount(); }
  int Release() const
  {
    int count = DecrementCount();
    if (count == 0) OnUnused();
    return count;
  }
};

// A separate counted base (no release hook: the last release deletes).
class RefCountSafe : public RefCountBaseT<0>
{
public:
  constexpr RefCountSafe() = default;
  virtual ~RefCountSafe();
  virtual double GetMemoryUsed() const;

  int AddRef() const { return IncrementCount(); }
  int Release() const
  {
    int count = DecrementCount();
    if (count == 0) delete this;
    return count;
  }
};
