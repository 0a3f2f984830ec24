#pragma once
// Test hook: counts the container memory calls and installs itself as
// CurrentMemFunctions for its scope. Blocks get room for growth (rounded up to
// `slack` bytes), so TryResizeInPlace succeeds within that room unless
// refuseResize is set; failNew makes New fail.

#include "Es/Memory/memAlloc.hpp"

#include <cstdlib>
#include <map>

class CountingMemFunctions : public MemFunctions
{
public:
  explicit CountingMemFunctions(size_t slack = 0) : _slack(slack), _previous(CurrentMemFunctions)
  {
    CurrentMemFunctions = this;
  }
  ~CountingMemFunctions() { CurrentMemFunctions = _previous; }
  CountingMemFunctions(const CountingMemFunctions&) = delete;
  CountingMemFunctions& operator=(const CountingMemFunctions&) = delete;

  using MemFunctions::Delete;
  using MemFunctions::New;

  void* New(size_t size) override
  {
    news++;
    lastNewSize = size;
    if (failNew) return nullptr;
    size_t room = _slack ? (size + _slack - 1) / _slack * _slack : size;
    void* p = malloc(room ? room : 1);
    _room[p] = room;
    return p;
  }
  void Delete(void* mem) override
  {
    deletes++;
    if (!mem) return;
    _room.erase(mem);
    free(mem);
  }
  void* TryResizeInPlace(void* mem, size_t size) override
  {
    resizes++;
    auto it = _room.find(mem);
    return !refuseResize && it != _room.end() && size <= it->second ? mem : nullptr;
  }

  // Blocks allocated and not yet deleted.
  size_t Live() const { return _room.size(); }

  int news = 0;
  int deletes = 0;
  int resizes = 0;
  size_t lastNewSize = 0;
  bool failNew = false;
  bool refuseResize = false;

private:
  size_t _slack;
  MemFunctions* _previous;
  std::map<void*, size_t> _room;
};
