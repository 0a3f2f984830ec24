#pragma once
// Owned byte buffers: Buffer (counted, shared through RefPtr) and ByteBlock
// (plain, one owner).

#include "Es/Memory/refCount.hpp"

#include <cstring>
#include <new>

template <class T>
class Buffer : public RefCount
{
public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() override
  {
    delete[] _data;
    _data = nullptr;
    _size = 0;
  }

  double GetMemoryUsed() const override { return double(_size) * sizeof(T); }

  // Drops the old contents; size <= 0, or no memory, leaves the buffer empty.
  void Init(int size)
  {
    delete[] _data;
    _data = size > 0 ? new (std::nothrow) T[size] : nullptr;
    _size = _data ? size : 0;
  }

  T* Data() { return _data; }
  const T* Data() const { return _data; }
  int Size() const { return _size; }

private:
  int _size = 0;
  T* _data = nullptr;
};

class ByteBlock
{
public:
  constexpr ByteBlock() = default;
  ByteBlock(const ByteBlock&) = delete;
  ByteBlock& operator=(const ByteBlock&) = delete;
  ~ByteBlock() { Free(); }

  // Drops the old contents; size <= 0, or no memory, leaves the block empty.
  void Init(int size)
  {
    Free();
    _data = size > 0 ? new (std::nothrow) char[size] : nullptr;
    _size = _data ? size : 0;
  }
  // Keeps a copy of size bytes (none from a null pointer).
  void Init(const void* bytes, int size)
  {
    Init(bytes ? size : 0);
    if (bytes && _size > 0) memcpy(_data, bytes, size_t(_size));
  }
  void Free()
  {
    delete[] _data;
    _data = nullptr;
    _size = 0;
  }

  char* Data() { return _data; }
  const char* Data() const { return _data; }
  int Size() const { return _size; }

private:
  char* _data = nullptr;
  int _size = 0;
};
