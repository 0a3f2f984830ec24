#pragma once
// One heap block: reference count, element count, then the elements. The
// shared storage of the string handles (8-bit and 16-bit texts).

#include "Es/Platform/platform.hpp"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

// Reports that a block went through a delete expression (never freed that way).
void CompactBufDeleteFault();

template <class T>
class compactBuf
{
  static_assert(std::is_trivially_copyable_v<T>, "elements are copied as bytes");
  static_assert(alignof(T) <= alignof(int32_t) * 2, "elements follow the 8-byte header");

public:
  // A new block of size elements (contents uninitialised) with count 0: the
  // handle that receives it takes the first reference at once.
  static compactBuf* New(int size)
  {
    if (size < 0) size = 0;
    void* memory = ::operator new(sizeof(compactBuf) + size_t(size) * sizeof(T));
    return ::new (memory) compactBuf(size);
  }

  // Returns the new count.
  int AddRef() { return Platform::AtomicIncrement(&_refCount); }
  // Returns the new count; the release that reaches 0 frees the block.
  int Release()
  {
    int count = Platform::AtomicDecrement(&_refCount);
    if (count == 0) ::operator delete(static_cast<void*>(this));
    return count;
  }

  // A plain read: only meaningful while no other thread changes the count.
  int RefCounter() const { return _refCount; }
  int Size() const { return _size; }
  T* Data() { return reinterpret_cast<T*>(reinterpret_cast<char*>(this) + sizeof(compactBuf)); }
  const T* Data() const { return reinterpret_cast<const T*>(reinterpret_cast<const char*>(this) + sizeof(compactBuf)); }

  compactBuf(const compactBuf&) = delete;
  compactBuf& operator=(const compactBuf&) = delete;

  // Blocks live and die by their count; a delete expression must not free one
  // that other handles may still share.
  static void operator delete(void*) { CompactBufDeleteFault(); }
  ~compactBuf() = default;

private:
  explicit compactBuf(int size) : _refCount(0), _size(size) {}

  volatile int32_t _refCount;
  int32_t _size;
};
