#pragma once
// Owners of Win32 handles: each closes its handle in its destructor, cannot be
// copied, and can be moved or give its handle up. Early returns cannot leak.

#include <utility>

#include <windows.h>
#include <wincrypt.h>

template <class Traits>
class UniqueResource
{
public:
  using Type = typename Traits::Type;

  UniqueResource() = default;
  explicit UniqueResource(Type value) : _value(value) {}
  ~UniqueResource() { Reset(); }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : _value(other.Release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept
  {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  Type Get() const { return _value; }
  bool IsValid() const { return Traits::IsValid(_value); }
  explicit operator bool() const { return IsValid(); }

  // For out parameters: closes what is held and returns where to store the new one.
  Type* Put()
  {
    Reset();
    return &_value;
  }
  // The caller takes the handle over.
  Type Release() { return std::exchange(_value, Traits::Invalid()); }
  void Reset(Type value = Traits::Invalid())
  {
    Type old = std::exchange(_value, value);
    if (Traits::IsValid(old)) Traits::Close(old);
  }

private:
  Type _value = Traits::Invalid();
};

namespace WinHandleTraits
{
// Kernel objects: files, mappings, processes, threads, snapshots, events.
struct Kernel
{
  using Type = HANDLE;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Type h) { CloseHandle(h); }
};
struct Find
{
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Type h) { FindClose(h); }
};
struct RegistryKey
{
  using Type = HKEY;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr; }
  static void Close(Type h) { RegCloseKey(h); }
};
struct View
{
  using Type = const void*;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type p) { return p != nullptr; }
  static void Close(Type p) { UnmapViewOfFile(p); }
};
struct Module
{
  using Type = HMODULE;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr; }
  static void Close(Type h) { FreeLibrary(h); }
};
struct CryptContext
{
  using Type = HCRYPTPROV;
  static Type Invalid() { return 0; }
  static bool IsValid(Type h) { return h != 0; }
  static void Close(Type h) { CryptReleaseContext(h, 0); }
};
struct CryptKey
{
  using Type = HCRYPTKEY;
  static Type Invalid() { return 0; }
  static bool IsValid(Type h) { return h != 0; }
  static void Close(Type h) { CryptDestroyKey(h); }
};
struct CryptHash
{
  using Type = HCRYPTHASH;
  static Type Invalid() { return 0; }
  static bool IsValid(Type h) { return h != 0; }
  static void Close(Type h) { CryptDestroyHash(h); }
};
// Memory the system allocated for the caller with LocalAlloc (security
// descriptors from SDDL, formatted messages).
struct LocalMemory
{
  using Type = HLOCAL;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type p) { return p != nullptr; }
  static void Close(Type p) { LocalFree(p); }
};
} // namespace WinHandleTraits

using UniqueHandle = UniqueResource<WinHandleTraits::Kernel>;
using UniqueFindHandle = UniqueResource<WinHandleTraits::Find>;
using UniqueRegKey = UniqueResource<WinHandleTraits::RegistryKey>;
using UniqueView = UniqueResource<WinHandleTraits::View>;
using UniqueModule = UniqueResource<WinHandleTraits::Module>;
using UniqueCryptContext = UniqueResource<WinHandleTraits::CryptContext>;
using UniqueCryptKey = UniqueResource<WinHandleTraits::CryptKey>;
using UniqueCryptHash = UniqueResource<WinHandleTraits::CryptHash>;
using UniqueLocalMemory = UniqueResource<WinHandleTraits::LocalMemory>;

// A COM interface pointer that releases its reference.
template <class T>
class ComPtr
{
public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : _p(std::exchange(other._p, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept
  {
    if (this != &other)
    {
      Reset();
      _p = std::exchange(other._p, nullptr);
    }
    return *this;
  }

  T* Get() const { return _p; }
  T* operator->() const { return _p; }
  explicit operator bool() const { return _p != nullptr; }
  // For out parameters of CoCreateInstance and QueryInterface.
  T** Put()
  {
    Reset();
    return &_p;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  void Reset()
  {
    if (T* p = std::exchange(_p, nullptr)) p->Release();
  }

private:
  T* _p = nullptr;
};
