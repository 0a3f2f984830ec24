/*
 * Maps entry names to positions in a class's entry array; removing a name leaves the other
 * positions as they are, so the owner must keep both in step.
 */
#include "El/ParamFile/paramIndex.hpp"

// Allows 16 names per bucket. With 15 buckets and 300 names, 240 is too few; n becomes 16, 16 * 32
// - 16 = 496 is enough, and the result is 31.
int ParamEntryIndex::BucketsFor(int count, int buckets)
{
  if (buckets <= 0 || int64_t(count) <= int64_t(buckets) * 16) return buckets;
  int64_t n = int64_t(buckets) + 1;
  while (n * 32 - 16 < count) n *= 2;
  return int(2 * n - 1);
}

ParamEntryIndex::ParamEntryIndex(const AutoArray<OwnedPtr<ParamEntry>>& entries)
{
  // Sized once for all names, so that building never rehashes.
  int buckets = BucketsFor(entries.Size(), _map.TableSize());
  if (buckets != _map.TableSize()) _map.Rehash(buckets);
  for (int i = 0; i < entries.Size(); i++) Add(entries[i]->GetName(), i);
  _map.Compact();
}

int ParamEntryIndex::Find(const char* name) const
{
  const ParamEntryIndexItem* item = _map.Get(name);
  return Map::IsNull(item) ? -1 : item->position;
}

bool ParamEntryIndex::Remove(const char* name) { return _map.Remove(name); }

void ParamEntryIndex::Add(const RStringB& name, int position)
{
  ParamEntryIndexItem item;
  item.name = name;
  item.position = position;
  _map.Add(item);
}
