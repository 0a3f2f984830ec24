#pragma once
// A hash index of a class's entry names, so that a name is found without
// scanning the entries. Names match without regard to letter case.

#include "El/ParamFile/paramClass.hpp"
#include "Es/Containers/mapStringToClass.hpp"

#include <cstdint>

struct ParamEntryIndexItem
{
  RStringB name;
  int32_t position = -1;

  const char* GetKey() const { return name.CStr(); }
};

class ParamEntryIndex final : public IParamEntryIndex
{
public:
  // Indexes these entries by their positions.
  explicit ParamEntryIndex(const AutoArray<OwnedPtr<ParamEntry>>& entries);

  int Find(const char* name) const override;
  bool Remove(const char* name) override;
  void Add(const RStringB& name, int position) override;

  int Count() const { return _map.NItems(); }
  int BucketCount() const { return _map.TableSize(); }

  // The bucket count that holds that many names, growing from buckets.
  static int BucketsFor(int count, int buckets);

private:
  using Map = MapStringToClass<ParamEntryIndexItem, AutoArray<ParamEntryIndexItem>,
                               MapClassTraitsNoCase<ParamEntryIndexItem>>;

  Map _map;
};
