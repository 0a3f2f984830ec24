#pragma once
// Memory release on demand. Holders of rebuildable caches register in one
// process-wide list, kept in ascending order of priority; a release asks them
// to give items back, one at a time, from the holder furthest above its share.

#include "Es/Containers/listBidir.hpp"
#include "Es/Strings/rString.hpp"

#include <cstdint>

// Its own link number, so that an object can also be on a list through
// TLinkBidir<0> (the configuration file is one of its own unload list's kind).
class IMemoryFreeOnDemand : public TLinkBidir<1>
{
public:
  IMemoryFreeOnDemand() = default;

  // Releases items until at least amount bytes are released or nothing is
  // left; returns the bytes released.
  virtual uint32_t Free(uint32_t amount) = 0;
  virtual uint32_t FreeAll() = 0;
  // A higher priority keeps more of its memory.
  virtual float Priority() = 0;
  virtual RString GetDebugName() = 0;
  // Bytes that could be released now.
  virtual uint32_t MemoryControlled() = 0;
  virtual bool QueryFlag();
  virtual int QueryValue();
  virtual void Notify();
  // Leaves the release list when still on it.
  virtual ~IMemoryFreeOnDemand();
};

// Free and FreeAll over a release of one item at a time.
class MemoryFreeOnDemandHelper : public IMemoryFreeOnDemand
{
public:
  uint32_t Free(uint32_t amount) override;
  uint32_t FreeAll() override;
  ~MemoryFreeOnDemandHelper() override;
  // Releases one item; its size in bytes, 0 when nothing is left.
  virtual uint32_t FreeOneItem() = 0;
};

// One holder taking part in a release.
struct FreeOnDemandItem
{
  IMemoryFreeOnDemand* holder = nullptr;
  uint32_t amount = 0; // releasable bytes still held
  bool active = false;
  bool counted = false; // its releases go to the caller's counted total
};

// Start-up: the release list's end (unlinking every holder still listed)
// joins the exit list now; otherwise its first use does so.
void InitReleaseList();
// Before the first listed holder of strictly greater priority, else at the
// end: equal priorities keep the order of registration.
void RegisterFreeOnDemand(IMemoryFreeOnDemand* holder);
IMemoryFreeOnDemand* FirstFreeOnDemand();
IMemoryFreeOnDemand* NextFreeOnDemand(IMemoryFreeOnDemand* holder);

// Releases about amount bytes from the listed holders; the bytes released.
uint32_t FreeOnDemand(uint32_t amount);
// The release policy over the given items. Other holders (not asked to
// release) may raise the request so that the items do not end up further
// above their share than those holders. countedTotal may be null.
uint64_t ReleaseOnDemand(int64_t amount, FreeOnDemandItem* items, int itemCount, IMemoryFreeOnDemand* const* others,
                         int otherCount, uint64_t* countedTotal);
uint32_t FreeAllOnDemand();
void NotifyFreeOnDemand();
