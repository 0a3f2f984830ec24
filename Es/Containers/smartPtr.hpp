#pragma once
// The two pointer classes: RefPtr holds one reference to a counted object,
// OwnedPtr is the only owner of its object. Both are one pointer and stay
// valid when arrays move them by their bytes; an all-zero one is null.

#include <type_traits>

template <class T>
class RefPtr
{
public:
  constexpr RefPtr() = default;
  RefPtr(T* object) : _ref(object)
  {
    if (object) object->AddRef();
  }
  RefPtr(const RefPtr& source) : RefPtr(source._ref) {}
  ~RefPtr() { Free(); }

  // The new object gains its reference before the old one loses its own, so
  // assigning the object already held cannot free it.
  RefPtr& operator=(T* object)
  {
    if (object) object->AddRef();
    T* old = _ref;
    _ref = object;
    if (old) old->Release();
    return *this;
  }
  RefPtr& operator=(const RefPtr& source) { return *this = source._ref; }

  void Free()
  {
    T* old = _ref;
    _ref = nullptr;
    if (old) old->Release();
  }

  T* operator->() const { return _ref; }
  T& operator*() const { return *_ref; }
  T* GetRef() const { return _ref; }
  bool IsNull() const { return _ref == nullptr; }

private:
  T* _ref = nullptr;
};

template <class T>
class OwnedPtr
{
public:
  constexpr OwnedPtr() = default;
  OwnedPtr(T* object) : _ptr(object) {}
  OwnedPtr(const OwnedPtr&) = delete;
  OwnedPtr& operator=(const OwnedPtr&) = delete;
  ~OwnedPtr() { Free(); }

  // Owning the same object again deletes nothing.
  OwnedPtr& operator=(T* object)
  {
    if (object != _ptr)
    {
      T* old = _ptr;
      _ptr = object;
      Delete(old);
    }
    return *this;
  }
  // Takes the other's object and leaves the other null.
  void Move(OwnedPtr& other)
  {
    if (other._ptr == _ptr) return;
    T* old = _ptr;
    _ptr = other._ptr;
    other._ptr = nullptr;
    Delete(old);
  }
  void Free()
  {
    T* old = _ptr;
    _ptr = nullptr;
    Delete(old);
  }

  T* operator->() const { return _ptr; }
  T& operator*() const { return *_ptr; }
  T* GetRef() const { return _ptr; }
  bool IsNull() const { return _ptr == nullptr; }

private:
  static void Delete(T* object)
  {
    static_assert(std::has_virtual_destructor_v<T>, "owned objects are deleted through their virtual destructor");
    delete object;
  }

  T* _ptr = nullptr;
};
