/*
 * Lets threads share a flag or small state value: the exchanges report what they replaced, so one
 * caller can tell that it made the change, and WaitUntilSet spins without sleeping until the value
 * is non-zero.
 */
#pragma once
// A 32-bit integer changed only with interlocked operations.

#include "Es/Platform/platform.hpp"

class AtomicInt
{
public:
  constexpr AtomicInt(int value = 0) : _value(value) {}
  AtomicInt(const AtomicInt&) = delete;
  AtomicInt& operator=(const AtomicInt&) = delete;

  void Set(int value) { _value = value; }
  // Both return the previous value.
  int CompareExchange(int expected, int value) { return Platform::AtomicCompareExchange(&_value, value, expected); }
  int Exchange(int value) { return Platform::AtomicExchange(&_value, value); }
  void SetOne() { _value = 1; }
  bool IsSet() const { return Platform::AtomicLoad(&_value) != 0; }
  void WaitUntilSet() const
  {
    while (!IsSet()) Platform::CpuPause();
  }

private:
  volatile int32_t _value;
};
