#pragma once
// Container memory: the replaceable hook every container buffer goes through,
// and the storage allocators an AutoArray takes as its template argument.

#include <cstddef>
#include <cstdint>

// The memory hook. Container storage comes from CurrentMemFunctions so that a
// program can route it into a heap of its own; the default uses the run-time
// heap. The order of the virtual operations is part of the interface.
class MemFunctions
{
public:
  constexpr MemFunctions() = default;

  virtual void* New(size_t size, const char* file, int line);
  virtual void* New(size_t size);
  virtual void Delete(void* mem, const char* file, int line);
  virtual void Delete(void* mem);
  virtual void* Realloc(void* mem, size_t size, const char* file, int line);
  virtual void* Realloc(void* mem, size_t size);
  // The same pointer when the block now has the new size without moving,
  // null when that is not possible (the caller then allocates and copies).
  virtual void* TryResizeInPlace(void* mem, size_t size);
  virtual void* New(size_t size, int32_t extra);
  virtual void Delete(void* mem, int32_t extra);

  // Queries and notifications no caller of this system uses.
  virtual size_t PageSize();
  virtual size_t HeapUsed();
  virtual size_t HeapCommitted();
  virtual size_t HeapCommittedTotal();
  virtual size_t FreeBlockCount();
  virtual int CheckHeap();
  virtual int CheckHeapFull();
  virtual void CleanUp();
  virtual bool IsThreadSafe();
  virtual bool IsTracking();
  virtual void OnFrame();
  virtual void OnLowMemory();
  virtual void OnThreadStart();
  virtual void OnThreadEnd();
  virtual void OnExit();
};

// Valid from load: constant-initialised, so containers work while other
// globals are being constructed.
extern MemFunctions* CurrentMemFunctions;

// --- Storage allocators -------------------------------------------------------
// Alloc (n): room for at least n elements, n may be raised to what was given;
// n = 0 gives null. Realloc (p, oldN, newN): resize in place, the same pointer
// or null. Free (p, n). MinGrow: smallest growth step of an array.

struct MemAllocD
{
  constexpr MemAllocD() = default;

  template <class T>
  T* Alloc(int& n)
  {
    if (n <= 0) return nullptr;
    return static_cast<T*>(CurrentMemFunctions->New(size_t(n) * sizeof(T)));
  }
  template <class T>
  T* Realloc(T* p, int /*oldN*/, int& newN)
  {
    return static_cast<T*>(CurrentMemFunctions->TryResizeInPlace(p, size_t(newN) * sizeof(T)));
  }
  template <class T>
  void Free(T* p, int /*n*/)
  {
    CurrentMemFunctions->Delete(p);
  }
  static constexpr int MinGrow() { return 32; }
};

// N bytes inside the owner; the hook once they do not suffice.
template <int N>
class MemAllocInline
{
public:
  constexpr MemAllocInline() = default;
  MemAllocInline(const MemAllocInline&) = delete;
  MemAllocInline& operator=(const MemAllocInline&) = delete;

  template <class T>
  T* Alloc(int& n)
  {
    if (n <= 0) return nullptr;
    size_t bytes = size_t(n) * sizeof(T);
    if (bytes <= size_t(N) && !_busy)
    {
      _busy = true;
      n = int(size_t(N) / sizeof(T));
      return reinterpret_cast<T*>(_storage);
    }
    return static_cast<T*>(CurrentMemFunctions->New(bytes));
  }
  template <class T>
  T* Realloc(T* p, int /*oldN*/, int& newN)
  {
    size_t bytes = size_t(newN) * sizeof(T);
    if (IsLocal(p)) return bytes <= size_t(N) ? p : nullptr;
    return static_cast<T*>(CurrentMemFunctions->TryResizeInPlace(p, bytes));
  }
  template <class T>
  void Free(T* p, int /*n*/)
  {
    if (IsLocal(p))
      _busy = false;
    else
      CurrentMemFunctions->Delete(p);
  }
  static constexpr int MinGrow() { return 1; }

  bool IsLocal(const void* p) const { return p == static_cast<const void*>(_storage); }
  bool Busy() const { return _busy; }

private:
  alignas(std::max_align_t) unsigned char _storage[N];
  bool _busy = false;
};

// A buffer lent by the caller (usually on its stack); the hook once it does not
// suffice. The buffer must outlive the allocator.
class MemAllocBuffer
{
public:
  constexpr MemAllocBuffer() = default;
  MemAllocBuffer(void* buffer, int bytes) : _buffer(buffer), _size(bytes > 0 ? bytes : 0) {}
  MemAllocBuffer(const MemAllocBuffer&) = delete;
  MemAllocBuffer& operator=(const MemAllocBuffer&) = delete;
  ~MemAllocBuffer();

  template <class T>
  T* Alloc(int& n)
  {
    if (n <= 0) return nullptr;
    size_t bytes = size_t(n) * sizeof(T);
    if (_buffer && bytes <= size_t(_size) && !_busy)
    {
      _busy = true;
      n = int(size_t(_size) / sizeof(T));
      return static_cast<T*>(_buffer);
    }
    return static_cast<T*>(CurrentMemFunctions->New(bytes));
  }
  // Never in place: the lent buffer has a fixed size and heap blocks are
  // simply reallocated.
  template <class T>
  T* Realloc(T* /*p*/, int /*oldN*/, int& /*newN*/)
  {
    return nullptr;
  }
  template <class T>
  void Free(T* p, int /*n*/)
  {
    if (IsLocal(p))
      _busy = false;
    else
      CurrentMemFunctions->Delete(p);
  }
  static constexpr int MinGrow() { return 32; }

  bool IsLocal(const void* p) const { return _buffer && p == _buffer; }
  bool Busy() const { return _busy; }

private:
  void* _buffer = nullptr;
  int _size = 0;
  bool _busy = false;
};

// Byte storage on the Windows global heap (GMEM_FIXED).
struct MemAllocGlobal
{
  constexpr MemAllocGlobal() = default;

  template <class T>
  T* Alloc(int& n)
  {
    if (n <= 0) return nullptr;
    return static_cast<T*>(AllocBytes(size_t(n) * sizeof(T)));
  }
  // The global heap is asked not to move the block: success means in place.
  template <class T>
  T* Realloc(T* p, int /*oldN*/, int& newN)
  {
    return static_cast<T*>(ResizeBytes(p, size_t(newN) * sizeof(T)));
  }
  template <class T>
  void Free(T* p, int /*n*/)
  {
    FreeBytes(p);
  }

private:
  static void* AllocBytes(size_t bytes);
  static void* ResizeBytes(void* p, size_t bytes);
  static void FreeBytes(void* p);
};
