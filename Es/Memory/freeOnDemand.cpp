/*
 * Gets memory back from holders of rebuildable data, which sit in one process-wide list.
 * FreeOnDemand copies the list into an array of items for ReleaseOnDemand, which picks the holder
 * furthest above its share, asks it for a minimal amount and scores again after the answer.
 * MemoryFreeOnDemandHelper turns such a request into calls of FreeOneItem. FreeAllOnDemand and
 * NotifyFreeOnDemand walk the list directly, without the policy.
 */
#include "Es/Memory/freeOnDemand.hpp"

#include "Es/Containers/array.hpp"
#include "Es/Profiling/perfLog.hpp"
#include "Es/Profiling/timer.hpp"

#include <cmath>

namespace
{
using HolderList = LinkBidirList<IMemoryFreeOnDemand, TLinkBidir<1>>;

// Exists from load; its end, registered by the first call, unlinks whatever is
// still listed, so a holder destroyed later finds itself unlinked.
HolderList& ReleaseList()
{
  static constinit HolderList list;
  return list;
}

const PerfCounterRef& ReleaseCounter()
{
  static PerfCounterRef counter(TimingCounterSet(), "gbFre", "mem", GetPerfTickScale());
  return counter;
}

const PerfCounterRef& ReleaseOneCounter()
{
  static PerfCounterRef counter(TimingCounterSet(), "gbFr1", "mem", GetPerfTickScale());
  return counter;
}

// Largest extra request that other holders may add.
constexpr int64_t MaxExtraRequest = 0x200000;
} // namespace

// --- Holders ----------------------------------------------------------------------

bool IMemoryFreeOnDemand::QueryFlag()
{
  return true;
}

int IMemoryFreeOnDemand::QueryValue()
{
  return 0;
}

void IMemoryFreeOnDemand::Notify() {}

IMemoryFreeOnDemand::~IMemoryFreeOnDemand() = default; // the link leaves its list

// The test comes after the release, so one item goes even for amount 0 and the last one may
// overshoot: with items of 40 bytes, a request for 100 frees three and returns 120.
uint32_t MemoryFreeOnDemandHelper::Free(uint32_t amount)
{
  uint32_t released = 0;
  for (;;)
  {
    uint32_t size = FreeOneItem();
    if (size == 0) break;
    released += size;
    if (released >= amount) break;
  }
  return released;
}

uint32_t MemoryFreeOnDemandHelper::FreeAll()
{
  return Free(0xFFFFFFFFu);
}

MemoryFreeOnDemandHelper::~MemoryFreeOnDemandHelper() = default;

// --- Release list -----------------------------------------------------------------

void InitReleaseList()
{
  ReleaseList();
}

// The list is not sorted again, so a priority that changes after registration does not move its
// holder.
void RegisterFreeOnDemand(IMemoryFreeOnDemand* holder)
{
  float priority = holder->Priority();
  IMemoryFreeOnDemand* before = ReleaseList().First();
  while (before && !(before->Priority() > priority)) before = ReleaseList().Next(before);
  ReleaseList().InsertBefore(before, holder);
}

IMemoryFreeOnDemand* FirstFreeOnDemand()
{
  return ReleaseList().First();
}

IMemoryFreeOnDemand* NextFreeOnDemand(IMemoryFreeOnDemand* holder)
{
  return ReleaseList().Next(holder);
}

uint32_t FreeOnDemand(uint32_t amount)
{
  // Up to 128 holders without touching the heap.
  alignas(FreeOnDemandItem) unsigned char local[128 * sizeof(FreeOnDemandItem)];
  AutoArray<FreeOnDemandItem, MemAllocBuffer> items(local, int(sizeof(local)));
  items.Realloc(ReleaseList().Size());
  for (IMemoryFreeOnDemand* holder = FirstFreeOnDemand(); holder; holder = NextFreeOnDemand(holder))
  {
    FreeOnDemandItem item;
    item.holder = holder;
    items.Add(item);
  }
  return uint32_t(ReleaseOnDemand(amount, items.Data(), items.Size(), nullptr, 0, nullptr));
}

uint32_t FreeAllOnDemand()
{
  uint32_t released = 0;
  for (IMemoryFreeOnDemand* holder = FirstFreeOnDemand(); holder;)
  {
    // Fetched before the call because the holder may leave the list while it frees; the successor
    // itself has to stay listed until its turn.
    IMemoryFreeOnDemand* next = NextFreeOnDemand(holder);
    released += holder->FreeAll();
    holder = next;
  }
  return released;
}

void NotifyFreeOnDemand()
{
  for (IMemoryFreeOnDemand* holder = FirstFreeOnDemand(); holder;)
  {
    IMemoryFreeOnDemand* next = NextFreeOnDemand(holder);
    holder->Notify();
    holder = next;
  }
}

// --- Release policy ---------------------------------------------------------------

uint64_t ReleaseOnDemand(int64_t amount, FreeOnDemandItem* items, int itemCount, IMemoryFreeOnDemand* const* others,
                         int otherCount, uint64_t* countedTotal)
{
  // Cleared ahead of the early returns, so the caller reads 0 when nothing is released.
  if (countedTotal) *countedTotal = 0;
  if (itemCount <= 0) return 0;

  int64_t total = 0;
  float prioritySum = 0;
  float pressure = 0;
  for (int i = 0; i < itemCount; i++)
  {
    FreeOnDemandItem& item = items[i];
    item.amount = item.holder->MemoryControlled();
    item.active = item.amount != 0;
    total += item.amount;
    float priority = item.holder->Priority();
    prioritySum += priority;
    // Bytes per unit of priority; the highest one among the items becomes the pressure. Priorities
    // must be above zero, as they divide here and below.
    float ratio = float(item.amount) / priority;
    if (ratio > pressure) pressure = ratio;
  }

  // A holder outside the release that is further below its share than the
  // items raises the request, so that the items come down to its level.
  if (others && otherCount > 0)
  {
    // A negative request counts as extra bytes held by each other holder: with amount -100, one
    // that controls 50 weighs as 150.
    int64_t m = amount < 0 ? amount : 0;
    IMemoryFreeOnDemand* lowest = nullptr;
    float lowestRatio = 0;
    for (int i = 0; i < otherCount; i++)
    {
      float ratio = float(int64_t(others[i]->MemoryControlled()) - m) / others[i]->Priority();
      // Despite its name, lowest ends up as the other holder with the highest ratio.
      if (!lowest || ratio > lowestRatio)
      {
        lowest = others[i];
        lowestRatio = ratio;
      }
    }
    if (lowest && lowestRatio < pressure)
    {
      int64_t w = int64_t(lowest->MemoryControlled()) - m;
      // What that holder would have at the items' pressure; the difference is added to the
      // request. With pressure 4 and a holder of 100 bytes at priority 50 (ratio 2), a is 200 and
      // the request grows by 100. A holder with 0 bytes gives NaN, the comparison fails and
      // nothing is added.
      float a = float(w) * (pressure / lowestRatio);
      if (float(w) < a)
      {
        // Limited before the conversion: a can be huge or infinite.
        float extra = std::nearbyint(a) - float(w);
        amount += extra >= float(MaxExtraRequest) ? MaxExtraRequest : int64_t(extra);
      }
    }
  }

  if (amount <= 0) return 0;
  // A request for everything keeps 1 byte rather than 0, because keep is part of a divisor in the
  // loop.
  int64_t keep = total > amount ? total - amount : 1;
  if (keep >= total) return 0;

  // Opened after the early returns, so calls that release nothing by then are not timed.
  PerfScope scope(ReleaseCounter(), ReleaseCounter().IsEnabled());
  if (TimingCounterSet().CapturesThisFrame()) scope.SetName(Format("Total %d, releasing %d", int(total), int(total - keep)));

  uint64_t released = 0;
  for (;;)
  {
    // Example: two holders of 300 bytes with priorities 1 and 2, keep 300. Their shares are 100
    // and 200, their values 3 and 1.5, so the first is asked.
    FreeOnDemandItem* best = nullptr;
    float bestValue = 0;
    for (int i = 0; i < itemCount; i++)
    {
      FreeOnDemandItem& item = items[i];
      if (!item.active) continue;
      // How far the holder is above its share of what is kept.
      float value = float(item.amount) / (float(keep) * item.holder->Priority() / prioritySum);
      if (!best || value > bestValue)
      {
        best = &item;
        bestValue = value;
      }
    }
    if (!best) break;

    uint32_t size;
    {
      PerfScope one(ReleaseOneCounter(), ReleaseOneCounter().IsEnabled());
      // One byte is the smallest request, which the helper answers with a single item; the choice
      // is then made afresh.
      size = best->holder->Free(1);
    }
    if (size == 0)
    {
      // Excluding a holder that gave nothing is what lets the loop end when keep cannot be
      // reached.
      best->active = false;
    }
    else
    {
      // A holder that gives more than it announced ends at 0, not wrapped.
      best->amount = size < best->amount ? best->amount - size : 0;
      total -= size;
      released += size;
      if (best->counted && countedTotal) *countedTotal += size;
    }
    if (total <= keep) break;
  }
  return released;
}
