#pragma once
// The growable array. Elements are moved between and within buffers by their
// bytes, never by copy construction: every element type must stay valid when
// its bytes move (counted strings, counted and owning pointers, plain records).

#include "Es/Memory/memAlloc.hpp"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace ArrayDetail
{
// "Array index out of range" as an internal fault.
void ReportIndexOutOfRange();
// Access could not grow the array to n elements.
void ReportCannotGrow(int64_t n);
// stricmp: ASCII letters compare without case.
bool EqualNoCase(const char* a, const char* b);
} // namespace ArrayDetail

template <class T, class Allocator = MemAllocD>
class AutoArray
{
public:
  // The largest count an array can have: its bytes must fit in size_t, which
  // is below INT_MAX elements on 32-bit for elements of more than one byte.
  static constexpr int MaxCount = SIZE_MAX / sizeof(T) < size_t(INT_MAX) ? int(SIZE_MAX / sizeof(T)) : INT_MAX;

  constexpr AutoArray() = default;
  // Arguments for the allocator, e.g. the buffer a MemAllocBuffer lends.
  template <class... Args>
    requires(sizeof...(Args) > 0 && std::is_constructible_v<Allocator, Args...>)
  explicit AutoArray(Args&&... args) : _alloc(std::forward<Args>(args)...)
  {
  }
  // The copy gets storage of its own allocator, never the source's local one.
  AutoArray(const AutoArray& source) { Copy(source._data, source._n); }
  AutoArray& operator=(const AutoArray& source)
  {
    if (this != &source) Copy(source._data, source._n);
    return *this;
  }
  ~AutoArray() { Clear(); }

  // Takes over the other's elements and leaves it empty. Elements held in the
  // other's local storage are moved into storage of our own.
  void Move(AutoArray& other)
  {
    if (this == &other) return;
    Clear();
    if (!other._data) return;
    if (IsLocalStorage(other))
    {
      if (other._n > 0)
      {
        Realloc(other._n);
        if (_maxN < other._n) return; // out of memory: the other keeps its elements
        RawCopy(_data, other._data, other._n);
        _n = other._n;
        other._n = 0;
      }
      other.Clear();
      return;
    }
    _data = other._data;
    _n = other._n;
    _maxN = other._maxN;
    other._data = nullptr;
    other._n = 0;
    other._maxN = 0;
  }

  T& operator[](int i) { return _data[i]; }
  const T& operator[](int i) const { return _data[i]; }
  T* Data() { return _data; }
  const T* Data() const { return _data; }
  int Size() const { return _n; }
  int MaxSize() const { return _maxN; }

  // Element i, growing the array to i + 1 elements first. When it cannot grow
  // (no memory, or more than MaxCount), that is reported and a spare element
  // that belongs to no array is returned, empty each time.
  T& Access(int i)
  {
    if (i >= _n && !ResizeTo(int64_t(i) + 1))
    {
      ArrayDetail::ReportCannotGrow(int64_t(i) + 1);
      return Spare();
    }
    return _data[i];
  }

  // -1 when no room could be allocated; the elements stay as they were.
  int Add(const T& value)
  {
    if (_n >= _maxN)
    {
      // The value may be one of our own elements: find it again after growing.
      int self = IndexOf(&value);
      if (!GrowTo(int64_t(_n) + 1, int64_t(_n) + Grow())) return -1;
      if (self >= 0) return AddFast(_data[self]);
    }
    return AddFast(value);
  }
  int AddFast(const T& value)
  {
    ::new (static_cast<void*>(_data + _n)) T(value);
    return _n++;
  }
  // Takes the value over by its bytes; the source is left empty.
  int AddMove(T& value)
  {
    T* source = &value;
    if (_n >= _maxN)
    {
      int self = IndexOf(source);
      if (!GrowTo(int64_t(_n) + 1, int64_t(_n) + Grow())) return -1;
      if (self >= 0) source = _data + self;
    }
    RawCopy(_data + _n, source, 1);
    ConstructEmpty(source, 1);
    return _n++;
  }
  int Append()
  {
    if (_n < _maxN)
    {
      ConstructEmpty(_data + _n, 1);
      return _n++;
    }
    int index = _n;
    return ResizeTo(int64_t(_n) + 1) ? index : -1;
  }
  int AddUnique(const T& value)
  {
    if (Find(value) >= 0) return -1;
    return Add(value);
  }

  // Unchanged when the room cannot be had: check Size.
  void Resize(int n) { ResizeTo(n); }

  // Sets the capacity to exactly n (or what the allocator grants above it).
  // More than MaxCount, or no memory: unchanged.
  void Realloc(int n)
  {
    if (n < 0) n = 0;
    if (n == _maxN || n > MaxCount) return;
    if (n < _n) Resize(n);
    if (_data && n > 0)
    {
      int granted = n;
      if (_alloc.template Realloc<T>(_data, _maxN, granted))
      {
        _maxN = granted;
        return;
      }
    }
    int granted = n;
    T* block = n > 0 ? _alloc.template Alloc<T>(granted) : nullptr;
    // Out of memory: keep the old block and its elements.
    if (n > 0 && !block) return;
    if (_n > 0) RawCopy(block, _data, _n);
    if (_data) _alloc.template Free<T>(_data, _maxN);
    _data = block;
    _maxN = block ? granted : 0;
  }

  // Also shrinks a buffer that is larger than wanted.
  void Reserve(int minimum, int wanted)
  {
    if (_maxN < minimum || _maxN > wanted) Realloc(wanted);
  }
  void ReserveAtLeast(int n)
  {
    if (_maxN < n) Realloc(n);
  }

  void Copy(const T* source, int n)
  {
    if (n < 0) n = 0;
    if (_maxN < n)
    {
      Realloc(n);
      if (_maxN < n) return;
    }
    int common = n < _n ? n : _n;
    for (int i = 0; i < common; i++) _data[i] = source[i];
    if (_n < n)
    {
      for (int i = _n; i < n; i++) ::new (static_cast<void*>(_data + i)) T(source[i]);
      _n = n;
    }
    else
    {
      Resize(n);
    }
  }

  void Delete(int index, int n = 1)
  {
    if (index < 0 || n < 0 || index > _n || n > _n - index)
    {
      ArrayDetail::ReportIndexOutOfRange();
      return;
    }
    Destroy(_data + index, n);
    int tail = _n - index - n;
    if (tail > 0) memmove(static_cast<void*>(_data + index), static_cast<const void*>(_data + index + n), size_t(tail) * sizeof(T));
    _n -= n;
  }

  void Clear()
  {
    Destroy(_data, _n);
    _n = 0;
    if (_data) _alloc.template Free<T>(_data, _maxN);
    _data = nullptr;
    _maxN = 0;
  }

  void Compact() { Realloc(_n); }

  int Find(const T& value) const
  {
    for (int i = 0; i < _n; i++)
      if (_data[i] == value) return i;
    return -1;
  }

  // For elements that convert to const char* (RString).
  int FindNoCase(const char* text) const
  {
    for (int i = 0; i < _n; i++)
      if (ArrayDetail::EqualNoCase(static_cast<const char*>(_data[i]), text)) return i;
    return -1;
  }

private:
  int Grow() const
  {
    int half = _maxN / 2;
    return Allocator::MinGrow() > half ? Allocator::MinGrow() : half;
  }

  // Room for at least minimum elements, wanted if it fits. The sums are done
  // in 64 bits: near INT_MAX they would wrap to a negative size, and shrinking
  // to it would destroy every element. False, and nothing changed, when the
  // room cannot be had.
  bool GrowTo(int64_t minimum, int64_t wanted)
  {
    if (minimum > MaxCount) return false;
    if (wanted > MaxCount) wanted = MaxCount;
    if (wanted < minimum) wanted = minimum;
    Reserve(int(minimum), int(wanted));
    return _maxN >= minimum;
  }

  bool ResizeTo(int64_t n)
  {
    if (n < 0) n = 0;
    if (_maxN < n && !GrowTo(n, n - 1 + Grow())) return false;
    if (n > _n)
      ConstructEmpty(_data + _n, int(n) - _n);
    else
      Destroy(_data + n, _n - int(n));
    _n = int(n);
    return true;
  }

  // What a failed Access hands out: one per thread, so that no other array's
  // element is written through it.
  static T& Spare()
  {
    thread_local T spare{};
    spare = T{};
    return spare;
  }

  // Index of an element of ours at that address, -1 when it is not one.
  int IndexOf(const T* p) const
  {
    uintptr_t at = reinterpret_cast<uintptr_t>(p);
    uintptr_t begin = reinterpret_cast<uintptr_t>(_data);
    if (!_data || at < begin || at >= begin + size_t(_n) * sizeof(T)) return -1;
    return int((at - begin) / sizeof(T));
  }

  static bool IsLocalStorage(const AutoArray& array)
  {
    if constexpr (requires(const Allocator& a, const T* p) { a.IsLocal(p); })
      return array._alloc.IsLocal(array._data);
    else
      return false;
  }

  static void RawCopy(T* to, const T* from, int n)
  {
    memcpy(static_cast<void*>(to), static_cast<const void*>(from), size_t(n) * sizeof(T));
  }

  // All-zero bytes for types without a constructor, default construction else.
  static void ConstructEmpty(T* at, int n)
  {
    if (n <= 0) return;
    if constexpr (std::is_trivially_default_constructible_v<T>)
      memset(static_cast<void*>(at), 0, size_t(n) * sizeof(T));
    else
      for (int i = 0; i < n; i++) ::new (static_cast<void*>(at + i)) T();
  }

  static void Destroy(T* at, int n)
  {
    if constexpr (!std::is_trivially_destructible_v<T>)
      for (int i = 0; i < n; i++) at[i].~T();
  }

  T* _data = nullptr;
  int _n = 0;
  [[no_unique_address]] Allocator _alloc;
  int _maxN = 0;
};

// Copies a zero-terminated text, terminator included, into a byte array.
// Unchanged when there is no room for it (or it is longer than MaxCount - 1).
template <class Allocator>
void CopyTextToArray(AutoArray<char, Allocator>& array, const char* text)
{
  size_t length = strlen(text);
  if (length >= size_t(AutoArray<char, Allocator>::MaxCount)) return;
  int n = int(length) + 1;
  if (array.MaxSize() < n)
  {
    int half = array.MaxSize() / 2;
    int64_t wanted = int64_t(length) + (Allocator::MinGrow() > half ? Allocator::MinGrow() : half);
    if (wanted > AutoArray<char, Allocator>::MaxCount) wanted = AutoArray<char, Allocator>::MaxCount;
    array.Reserve(n, int(wanted));
    if (array.MaxSize() < n) return;
  }
  array.Resize(n);
  memcpy(array.Data(), text, length + 1);
}
