/*
 * Builds the locks and the event pool on the Platform calls. EventLock keeps its state in _free,
 * where 1 means unlocked; the event only wakes sleepers, which then compete for the flag again.
 * EventPool passes ownership of an event to the caller of Get and takes it back in Put, using one
 * interlocked exchange per slot instead of a lock.
 */
#include "Es/Threads/multiSync.hpp"

#include <new>

// --- CriticalSectionLock ---------------------------------------------------------

CriticalSectionLock::CriticalSectionLock() : _enabled(true)
{
  Platform::CriticalSectionInit(_section);
}

CriticalSectionLock::CriticalSectionLock(bool enabled) : _enabled(enabled)
{
  // A disabled lock leaves _section uninitialised, which is why the other methods test _enabled
  // before touching it.
  if (_enabled) Platform::CriticalSectionInit(_section);
}

CriticalSectionLock::~CriticalSectionLock()
{
  if (_enabled) Platform::CriticalSectionDelete(_section);
}

void CriticalSectionLock::Enter()
{
  if (_enabled) Platform::CriticalSectionEnter(_section);
}

void CriticalSectionLock::Leave()
{
  if (_enabled) Platform::CriticalSectionLeave(_section);
}

bool CriticalSectionLock::TryEnter()
{
  return !_enabled || Platform::CriticalSectionTryEnter(_section);
}

// --- EventHandle --------------------------------------------------------------------

bool EventHandle::Wait()
{
  return _handle && Platform::HandleWait(_handle);
}

void EventHandle::Set()
{
  if (_handle) Platform::EventSet(_handle);
}

void EventHandle::Reset()
{
  if (_handle) Platform::EventReset(_handle);
}

// --- EventLock ----------------------------------------------------------------------

// Auto-reset: an Unlock wakes one sleeper.
EventLock::EventLock() : _event(Platform::EventCreate(false)) {}

EventLock::~EventLock()
{
  Platform::HandleClose(_event);
}

bool EventLock::TryLock()
{
  // A plain read turns away callers while the lock is held, without an interlocked write on each
  // spin.
  if (Platform::AtomicLoad(&_free) == 0) return false;
  if (Platform::AtomicCompareExchange(&_free, 0, 1) != 1) return false;
  Platform::EventReset(_event);
  // An Unlock between the exchange and the reset must not be lost.
  if (Platform::AtomicLoad(&_free) == 1) Platform::EventSet(_event);
  return true;
}

bool EventLock::Lock(bool wait)
{
  for (int i = 0; i < SpinTries; i++)
  {
    if (TryLock())
    {
      Platform::EventReset(_event);
      return true;
    }
    Platform::CpuPause();
  }
  if (!wait) return false;
  for (;;)
  {
    // Without an event this spins instead of sleeping.
    Platform::HandleWait(_event);
    // Waking does not hand over the lock: a spinning thread may have taken the flag first, so the
    // sleeper has to try again.
    if (TryLock()) return true;
  }
}

void EventLock::Unlock()
{
  // The flag must be free before the event is set; otherwise a woken thread could find it taken
  // and sleep again with the signal used up.
  Platform::AtomicExchange(&_free, 1);
  Platform::EventSet(_event);
}

// --- EventPool ----------------------------------------------------------------------

EventPool::EventPool() : _slots(new (std::nothrow) Platform::Handle[Slots]()) {}

EventPool& GetEventPool()
{
  static EventPool pool;
  return pool;
}

EventPool::~EventPool()
{
  // Null when the constructor's allocation failed; Get and Put then simply create and close
  // events.
  if (!_slots) return;
  // Every slot, not only those below the count: a Get that lowers the count
  // can race with a Put into the slot it just emptied.
  for (int i = 0; i < Slots; i++)
    if (_slots[i]) Platform::HandleClose(_slots[i]);
  delete[] const_cast<Platform::Handle*>(_slots);
}

Platform::Handle EventPool::Get()
{
  if (_slots)
  {
    int count = Platform::AtomicLoad(&_count);
    for (int i = 0; i < count; i++)
    {
      Platform::Handle event = Platform::AtomicExchangePointer(&_slots[i], nullptr);
      if (!event) continue;
      // Emptying the last counted slot lowers the count, say from 3 to 2, but only if no other
      // thread has changed it meanwhile.
      if (i == count - 1) Platform::AtomicCompareExchange(&_count, i, i + 1);
      // Put stores events as they come, possibly signalled, so the reset happens here.
      Platform::EventReset(event);
      return event;
    }
  }
  return Platform::EventCreate(true);
}

void EventPool::Put(Platform::Handle event)
{
  if (_slots)
    for (int i = 0; i < Slots; i++)
    {
      if (Platform::AtomicCompareExchangePointer(&_slots[i], event, nullptr) != nullptr) continue;
      // Raises the count to cover slot i and never lowers it: filling slot 4 with a count of 2
      // makes it 5. A lost exchange reads the count again.
      for (;;)
      {
        int count = Platform::AtomicLoad(&_count);
        if (count >= i + 1 || Platform::AtomicCompareExchange(&_count, i + 1, count) == count) break;
      }
      return;
    }
  Platform::HandleClose(event);
}
