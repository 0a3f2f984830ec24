#include "Es/Memory/fastAlloc.hpp"

#include "Es/Algorithms/qsort.hpp"
#include "Es/Containers/array.hpp"
#include "Es/Framework/appFrame.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int Word = int(sizeof(void*));

int64_t AlignUp(int64_t value, int to)
{
  return (value + to - 1) / to * to;
}

// Registry of the FastCAlloc instances, for the statistics.
constexpr int MaxFastCAllocs = 256;
constinit FastCAlloc* FastCAllocs[MaxFastCAllocs] = {};
constinit int FastCAllocCount = 0;
} // namespace

// --- Chunk lists ----------------------------------------------------------------

void FastAlloc::ChunkList::Append(Chunk* chunk)
{
  chunk->next = nullptr;
  chunk->prev = last;
  if (last)
    last->next = chunk;
  else
    first = chunk;
  last = chunk;
  count++;
}

void FastAlloc::ChunkList::Remove(Chunk* chunk)
{
  if (chunk->prev)
    chunk->prev->next = chunk->next;
  else
    first = chunk->next;
  if (chunk->next)
    chunk->next->prev = chunk->prev;
  else
    last = chunk->prev;
  chunk->next = chunk->prev = nullptr;
  count--;
}

// Which list a chunk is on follows from its state.
FastAlloc::ChunkList& FastAlloc::ListOf(Chunk* chunk)
{
  if (chunk->used == 0) return _empty;
  if (!chunk->freeHead) return _full;
  return _partial;
}

void FastAlloc::MoveToEnd(Chunk* chunk, ChunkList& from, ChunkList& to)
{
  from.Remove(chunk);
  to.Append(chunk);
}

// --- FastAlloc --------------------------------------------------------------------

int FastAlloc::ElementOffset() const
{
  // Keeps the element words aligned when the extra header is not a whole
  // number of words (12 bytes on 64-bit).
  return int(AlignUp(int64_t(sizeof(Chunk)) + _extraHeader, Word));
}

FastAlloc::FastAlloc(int size, const char* name, int extraHeader, int pageSize)
  : _name(name), _extraHeader(extraHeader > 0 ? extraHeader : 0), _elementSize(0), _chunkSize(0), _perChunk(0),
    _refCount(1), _keepEmpty(false)
{
  // One word in front of the data; a free element needs two (next, chunk).
  int64_t s = int64_t(size) + Word;
  if (s < 2 * Word) s = 2 * Word;
  s = AlignUp(s, Word);
  int64_t offset = ElementOffset();
  int64_t page = pageSize > 0 ? pageSize : 4096;
  auto perPage = [&] { return page > offset ? (page - offset) / s : 0; };
  int64_t n = perPage();
  if (pageSize <= 0)
  {
    // At most a twentieth of the page may go unused, header included.
    while ((page - n * s) * 20 > page)
    {
      page *= 2;
      n = perPage();
    }
  }
  if (n < 1)
  {
    // An explicit page too small for one element would give chunks with no
    // element at all: make it just big enough for one.
    page = offset + s;
    n = 1;
  }
  if (page > INT32_MAX)
  {
    // A chunk size that wraps would give chunks too small for their own
    // header: this allocator hands out nothing instead.
    ReportFailure("FastAlloc %s: elements of %d bytes do not fit in a page", _name, size);
    return;
  }
  _elementSize = int32_t(s);
  _chunkSize = int32_t(page);
  _perChunk = int32_t(n);
}

FastAlloc::~FastAlloc()
{
  Release();
  // Chunks with live elements are deliberately forgotten, not freed.
  _partial = ChunkList();
  _empty = ChunkList();
  _full = ChunkList();
}

FastAlloc::Chunk* FastAlloc::NewChunk()
{
  Chunk* chunk = static_cast<Chunk*>(malloc(size_t(_chunkSize)));
  if (!chunk) return nullptr;
  chunk->next = nullptr;
  chunk->prev = nullptr;
  return chunk;
}

void FastAlloc::DeleteChunk(Chunk* chunk)
{
  ListOf(chunk).Remove(chunk);
  free(chunk);
}

void FastAlloc::FreeAll()
{
  while (_empty.last) DeleteChunk(_empty.last);
  while (_partial.last) DeleteChunk(_partial.last);
  while (_full.last) DeleteChunk(_full.last);
}

void FastAlloc::Release()
{
  if (_refCount == 0) return;
  if (_refCount-- == 1)
    FreeAll();
  else
    LogMessage("FastAlloc %s not free when destructed.", _name);
}

bool FastAlloc::AddChunk()
{
  if (_perChunk < 1) return false; // refused at construction
  Chunk* chunk = NewChunk();
  if (!chunk) return false;
  chunk->null1 = 0;
  chunk->owner = this;
  chunk->used = 0;
  char* base = reinterpret_cast<char*>(chunk) + ElementOffset();
  for (int i = 0; i < _perChunk; i++)
  {
    void** element = reinterpret_cast<void**>(base + size_t(i) * size_t(_elementSize));
    element[0] = i + 1 < _perChunk ? base + size_t(i + 1) * size_t(_elementSize) : nullptr;
    element[1] = chunk;
  }
  chunk->freeHead = base;
  _empty.Append(chunk);
  return true;
}

void* FastAlloc::Alloc()
{
  _refCount++;
  Chunk* chunk;
  ChunkList* from;
  if (_partial.last)
  {
    chunk = _partial.last;
    from = &_partial;
  }
  else
  {
    if (!_empty.last && !AddChunk())
    {
      // Nothing was handed out, so no reference is held for it.
      _refCount--;
      return nullptr;
    }
    chunk = _empty.last;
    from = &_empty;
  }
  void** element = static_cast<void**>(chunk->freeHead);
  chunk->freeHead = element[0];
  chunk->used++;
  if (!chunk->freeHead)
    MoveToEnd(chunk, *from, _full);
  else if (from == &_empty)
    MoveToEnd(chunk, _empty, _partial);
  element[0] = chunk;
  return element + 1;
}

void FastAlloc::Free(void* data)
{
  if (!data) return;
  void** element = static_cast<void**>(data) - 1;
  Chunk* chunk = static_cast<Chunk*>(element[0]);
  if (chunk->null1 != 0)
  {
    ReportInternalFault("Es/Memory/fastAlloc", 337, "FastAlloc chunk header corrupted.");
    ReportWarning("Chunk %x, null %x", unsigned(uintptr_t(chunk)), unsigned(chunk->null1));
    return;
  }
  bool wasFull = !chunk->freeHead;
  element[0] = chunk->freeHead;
  element[1] = chunk;
  chunk->freeHead = element;
  chunk->used--;
  if (wasFull)
    MoveToEnd(chunk, _full, chunk->used == 0 ? _empty : _partial);
  else if (chunk->used == 0)
    MoveToEnd(chunk, _partial, _empty);
  // A single empty chunk with no partial one stays for the next Alloc.
  if (!_keepEmpty && _empty.count > 0 && _empty.count + _partial.count > 1)
    while (_empty.last) DeleteChunk(_empty.last);
  if (--_refCount == 0) FreeAll();
}

int FastAlloc::MemoryUsed() const
{
  return _chunkSize * (_partial.count + _empty.count + _full.count);
}

bool FastAlloc::Validate() const
{
  bool valid = true;
  for (const Chunk* chunk = _partial.last; chunk; chunk = chunk->prev)
  {
    uintptr_t begin = reinterpret_cast<uintptr_t>(chunk) + sizeof(Chunk);
    uintptr_t end = reinterpret_cast<uintptr_t>(chunk) + uintptr_t(_chunkSize);
    const void* from = &chunk->freeHead;
    const void* link = chunk->freeHead;
    // A chunk has _perChunk elements: a longer free list is a cycle.
    for (int steps = 0; link; steps++)
    {
      uintptr_t at = reinterpret_cast<uintptr_t>(link);
      if (at < begin || at + sizeof(void*) > end || steps >= _perChunk)
      {
        LogMessage("Bad pointer %p on %p", link, from);
        LogMessage("Chunk %p in %s not valid", static_cast<const void*>(chunk), _name);
        valid = false;
        break;
      }
      from = link;
      memcpy(&link, link, sizeof(link)); // the link may be misaligned garbage
    }
  }
  return valid;
}

// --- FastCAlloc -------------------------------------------------------------------

FastCAlloc::FastCAlloc(int size, const char* name) : FastAlloc(size, name, 12, 0)
{
  if (FastCAllocCount < MaxFastCAllocs)
    FastCAllocs[FastCAllocCount++] = this;
  else
    ReportInternalFault("Es/Memory/fastAlloc", 634, "Out of FastCAlloc slots");
}

FastCAlloc::~FastCAlloc()
{
  for (int i = 0; i < FastCAllocCount; i++)
  {
    if (FastCAllocs[i] != this) continue;
    for (int j = i + 1; j < FastCAllocCount; j++) FastCAllocs[j - 1] = FastCAllocs[j];
    FastCAllocs[--FastCAllocCount] = nullptr;
    return;
  }
  ReportInternalFault("Es/Memory/fastAlloc", 672, "FastCAlloc not listed?");
}

namespace
{
int64_t Weight(const FastCAlloc* alloc)
{
  return int64_t(alloc->ElementSize()) * alloc->RefCount();
}

// Largest first.
int CompareWeight(FastCAlloc* const* a, FastCAlloc* const* b)
{
  int64_t wa = Weight(*a), wb = Weight(*b);
  return wa > wb ? -1 : wa < wb ? 1 : 0;
}
} // namespace

void LogFastCAllocStatistics()
{
  FastCAlloc* buffer[MaxFastCAllocs];
  AutoArray<FastCAlloc*, MemAllocBuffer> listed(buffer, int(sizeof(buffer)));
  for (int i = 0; i < FastCAllocCount; i++)
    if (FastCAllocs[i]->MemoryUsed() != 0) listed.Add(FastCAllocs[i]);
  QSort(listed.Data(), listed.Size(), CompareWeight);
  for (int i = 0; i < listed.Size(); i++)
  {
    const FastCAlloc* alloc = listed[i];
    LogMessage("%10s: requested %d, allocated %d", alloc->Name(), (alloc->ElementSize() - Word) * alloc->RefCount(),
               alloc->MemoryUsed());
  }
}
