#pragma once
// Locks and events shared between threads.

#include "Es/Platform/platform.hpp"

// A recursive critical section that can be switched off at construction;
// switched off, every operation does nothing and TryEnter succeeds.
class CriticalSectionLock
{
public:
  CriticalSectionLock();
  explicit CriticalSectionLock(bool enabled);
  ~CriticalSectionLock();
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

  void Enter();
  void Leave();
  bool TryEnter();

private:
  Platform::CriticalSectionStorage _section;
  bool _enabled;
};

// One event handle; the holder (or the event pool) closes it, not this.
class EventHandle
{
public:
  constexpr EventHandle() = default;
  explicit constexpr EventHandle(Platform::Handle handle) : _handle(handle) {}

  Platform::Handle GetHandle() const { return _handle; }
  bool Wait();
  void Set();
  void Reset();

private:
  Platform::Handle _handle = nullptr;
};

// A lock from a flag and an event: spins before it sleeps. Not recursive;
// only the holder unlocks.
class EventLock
{
public:
  static constexpr int SpinTries = 4999;

  EventLock();
  ~EventLock();
  EventLock(const EventLock&) = delete;
  EventLock& operator=(const EventLock&) = delete;

  bool TryLock();
  // Without wait, gives up after the spin tries.
  bool Lock(bool wait);
  void Unlock();

private:
  Platform::Handle _event;
  volatile int32_t _free = 1;
};

// Recycles manual-reset events without a lock: each slot is taken and filled
// with one interlocked operation; the high-water count only bounds Get's search.
class EventPool
{
public:
  static constexpr int Slots = 256;

  EventPool();
  ~EventPool();
  EventPool(const EventPool&) = delete;
  EventPool& operator=(const EventPool&) = delete;

  // A non-signalled event; null only when a new one cannot be created.
  Platform::Handle Get();
  // Keeps the event for a later Get, or closes it when every slot is full.
  void Put(Platform::Handle event);

protected:
  Platform::Handle volatile* _slots;
  volatile int32_t _count = 0;
};

// The process-wide pool, built by the first call (the start-up makes it);
// destroyed at exit, closing the events it still holds.
EventPool& GetEventPool();
