#pragma once
// Fixed-size block allocators: pages ("chunks") carved into equal elements kept
// on free lists. One thread at a time; no locking.

#include <cstdint>

class FastAlloc
{
public:
  // Chunk header, followed by the extra header bytes and the elements.
  struct Chunk
  {
    int32_t null1; // always 0: a check word
    FastAlloc* owner;
    int32_t used;
    void* freeHead;
    Chunk* next;
    Chunk* prev;
  };

  // pageSize <= 0: the page grows until at most 1/20 of it is unused. A size
  // whose page would not fit in 32 bits is reported, and Alloc then always
  // returns null.
  FastAlloc(int size, const char* name, int extraHeader = 0, int pageSize = 0);
  FastAlloc(const FastAlloc&) = delete;
  FastAlloc& operator=(const FastAlloc&) = delete;

  // Element size minus one word usable bytes; null when no chunk could be had.
  void* Alloc();
  void Free(void* data);

  int MemoryUsed() const;
  bool Validate() const;

  const char* Name() const { return _name; }
  int ElementSize() const { return _elementSize; }
  int ChunkSize() const { return _chunkSize; }
  int ElementsPerChunk() const { return _perChunk; }
  int RefCount() const { return _refCount; }
  int PartialChunks() const { return _partial.count; }
  int EmptyChunks() const { return _empty.count; }
  int FullChunks() const { return _full.count; }
  // While set, empty chunks are never released by Free.
  void SetKeepEmpty(bool keep) { _keepEmpty = keep; }

protected:
  virtual Chunk* NewChunk();
  virtual void DeleteChunk(Chunk* chunk);
  virtual void FreeAll();

public:
  // Drops one reference; the last one frees every chunk.
  virtual void Release();
  // Chunks still holding elements stay allocated so the elements stay valid.
  virtual ~FastAlloc();

private:
  struct ChunkList
  {
    Chunk* first = nullptr;
    Chunk* last = nullptr;
    int count = 0;

    void Append(Chunk* chunk);
    void Remove(Chunk* chunk);
  };

  ChunkList& ListOf(Chunk* chunk);
  void MoveToEnd(Chunk* chunk, ChunkList& from, ChunkList& to);
  bool AddChunk();
  int ElementOffset() const;

  ChunkList _partial;
  ChunkList _empty;
  ChunkList _full;
  const char* _name;
  int32_t _extraHeader;
  int32_t _elementSize;
  int32_t _chunkSize;
  int32_t _perChunk;
  int32_t _refCount;
  bool _keepEmpty;
};

// A FastAlloc listed in the process-wide registry (at most 256) for the
// statistics.
class FastCAlloc : public FastAlloc
{
public:
  FastCAlloc(int size, const char* name);
  ~FastCAlloc() override;
};

// One line per listed FastCAlloc that holds memory, largest first.
void LogFastCAllocStatistics();
