/*
 * Implements the default memory hook on the C run-time heap, plus the out-of-line parts of two
 * storage allocators. Containers reach the hook through CurrentMemFunctions, while MemAllocGlobal
 * bypasses it and uses the platform's global heap, so blocks of the two must not be mixed.
 */
#include "Es/Memory/memAlloc.hpp"

#include "Es/Framework/appFrame.hpp"
#include "Es/Platform/platform.hpp"

#include <cstdlib>

void* MemFunctions::New(size_t size, const char*, int) { return malloc(size); }
void* MemFunctions::New(size_t size) { return malloc(size); }
void MemFunctions::Delete(void* mem, const char*, int) { free(mem); }
void MemFunctions::Delete(void* mem) { free(mem); }
void* MemFunctions::Realloc(void* mem, size_t size, const char*, int) { return realloc(mem, size); }
void* MemFunctions::Realloc(void* mem, size_t size) { return realloc(mem, size); }
// Null makes the caller allocate a new block and copy, since the C library has no resize that
// promises not to move.
void* MemFunctions::TryResizeInPlace(void*, size_t) { return nullptr; }
void* MemFunctions::New(size_t size, int32_t) { return malloc(size); }
void MemFunctions::Delete(void* mem, int32_t) { free(mem); }

size_t MemFunctions::PageSize() { return 4096; }
size_t MemFunctions::HeapUsed() { return 0; }
size_t MemFunctions::HeapCommitted() { return 0; }
// Goes through the virtual call, so overriding HeapCommitted changes this answer too.
size_t MemFunctions::HeapCommittedTotal() { return HeapCommitted(); }
size_t MemFunctions::FreeBlockCount() { return 0; }
int MemFunctions::CheckHeap() { return 1; }
int MemFunctions::CheckHeapFull() { return 1; }
void MemFunctions::CleanUp() {}
bool MemFunctions::IsThreadSafe() { return true; }
bool MemFunctions::IsTracking() { return false; }
void MemFunctions::OnFrame() {}
void MemFunctions::OnLowMemory() {}
void MemFunctions::OnThreadStart() {}
void MemFunctions::OnThreadEnd() {}
void MemFunctions::OnExit() {}

namespace
{
// Has no destructor to run, so containers destroyed late during exit can still free through it.
constinit MemFunctions DefaultMemFunctions;
} // namespace

// Allocators look this up on each call, so a block must be deleted while the hook that made it, or
// a compatible one, is current.
constinit MemFunctions* CurrentMemFunctions = &DefaultMemFunctions;

MemAllocBuffer::~MemAllocBuffer()
{
  // The owning array frees its storage first, so this only fires when the
  // buffer was handed out without going back through it.
  if (_busy) ReportAssertFailed("Es/Memory/memAlloc", 336, "!_busy");
  _buffer = nullptr;
  _size = 0;
}

void* MemAllocGlobal::AllocBytes(size_t bytes) { return Platform::GlobalHeapAlloc(bytes); }
void* MemAllocGlobal::ResizeBytes(void* p, size_t bytes) { return Platform::GlobalHeapResizeInPlace(p, bytes); }
void MemAllocGlobal::FreeBytes(void* p) { Platform::GlobalHeapFree(p); }
