#pragma once
// Hash table of records found by a text key. Each bucket is a growable array
// of the records whose key hashes to it; the table of buckets exists only
// while the map holds records.

#include "Es/Containers/array.hpp"
#include "Es/Framework/exitList.hpp"
#include "Es/Strings/strFunctions.hpp"

#include <cstdint>
#include <cstring>
#include <new>

namespace MapDetail
{
// stricmp: only 'A'..'Z' fold to lower case.
inline int CompareNoCase(const char* a, const char* b)
{
  for (;; a++, b++)
  {
    int ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
    if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
    if (ca != cb || ca == 0) return ca - cb;
  }
}
} // namespace MapDetail

// Traits of records that answer GetKey () with their text. Look-ups that find
// nothing return the shared null record, which is constant-initialised (so T
// needs a constexpr default constructor) and usable from load.
template <class T>
struct MapClassTraits
{
  static const char* GetKey(const T& item)
  {
    const char* key = item.GetKey();
    return key ? key : "";
  }
  static unsigned CalculateHashValue(const char* key) { return HashText(key); }
  static int CmpKey(const char* a, const char* b) { return strcmp(a, b); }

  static T* GetNull() { return &nullRecord.object; }
  static bool IsNull(const T* item) { return item == &nullRecord.object; }
  static bool NotNull(const T* item) { return item != &nullRecord.object; }
  // Start-up: the null record's end joins the exit list now; never otherwise.
  static void InitNullRecord() { JoinExitList<nullRecord>(); }

  static constinit inline LoadTimeObject<T> nullRecord{};
};

template <class T>
struct MapClassTraitsNoCase : MapClassTraits<T>
{
  static unsigned CalculateHashValue(const char* key) { return HashTextNoCase(key); }
  static int CmpKey(const char* a, const char* b) { return MapDetail::CompareNoCase(a, b); }
};

// Container is the bucket type; Allocator gives the table of buckets.
template <class T, class Container = AutoArray<T>, class Traits = MapClassTraits<T>, class Allocator = MemAllocD>
class MapStringToClass
{
public:
  static constexpr int DefaultTableSize = 15;

  constexpr explicit MapStringToClass(int size = DefaultTableSize) : _tableSize(size) {}
  MapStringToClass(const MapStringToClass&) = delete;
  MapStringToClass& operator=(const MapStringToClass&) = delete;
  ~MapStringToClass() { Clear(true); }

  int NItems() const { return _count; }
  int TableSize() const { return _tableSize; }

  static T* Null() { return Traits::GetNull(); }
  static bool IsNull(const T* item) { return Traits::IsNull(item); }
  static bool NotNull(const T* item) { return Traits::NotNull(item); }

  // The record with the key, else the null record (never null).
  T* Get(const char* key) const
  {
    if (_count == 0) return Traits::GetNull();
    Container& bucket = _table[HashIndex(key)];
    for (int i = 0; i < bucket.Size(); i++)
      if (Traits::CmpKey(Traits::GetKey(bucket[i]), key) == 0) return &bucket[i];
    return Traits::GetNull();
  }

  // Inserts, or replaces the record with the same key. Returns the bucket
  // index, -1 when nothing was added.
  int Add(const T& record)
  {
    const char* key = Traits::GetKey(record);
    if (_count > 0)
    {
      int index = HashIndex(key);
      Container& bucket = _table[index];
      for (int i = 0; i < bucket.Size(); i++)
        if (Traits::CmpKey(Traits::GetKey(bucket[i]), key) == 0)
        {
          bucket[i] = record;
          return index;
        }
    }
    // Grow to 2n - 1 buckets (31, 63, 127, ...) once the average bucket would
    // pass 16 records. A negative size never grows (it would loop forever).
    if (_tableSize >= 0 && int64_t(_count) + 1 > int64_t(_tableSize) * 16)
    {
      int64_t n = int64_t(_tableSize) + 1;
      while ((2 * n - 1) * 16 < int64_t(_count) + 1) n *= 2;
      Rehash(int(2 * n - 1));
    }
    if (!_table)
    {
      if (_tableSize <= 0) return -1;
      _table = NewTable(_tableSize);
      if (!_table) return -1;
    }
    int index = HashIndex(key);
    if (!Place(_table[index], record)) return -1;
    _count++;
    return index;
  }

  // Deletes the first record with the key; the last record frees the table.
  bool Remove(const char* key)
  {
    if (_count == 0) return false;
    Container& bucket = _table[HashIndex(key)];
    for (int i = 0; i < bucket.Size(); i++)
      if (Traits::CmpKey(Traits::GetKey(bucket[i]), key) == 0)
      {
        bucket.Delete(i);
        if (--_count == 0) Clear(true);
        return true;
      }
    return false;
  }

  void Clear(bool resetSize = true)
  {
    if (_table) FreeTable(_table, _tableSize);
    _table = nullptr;
    _count = 0;
    if (resetSize) _tableSize = DefaultTableSize;
  }

  void Init(int size)
  {
    Clear(true);
    _tableSize = size;
  }

  // Without a table only the size changes. A table that cannot be made (no
  // memory, or no buckets for the records) leaves the map as it was.
  void Rehash(int newSize)
  {
    if (_table)
    {
      if (newSize <= 0) return;
      Container* table = NewTable(newSize);
      if (!table) return;
      for (int b = 0; b < _tableSize; b++)
      {
        Container& bucket = _table[b];
        for (int i = 0; i < bucket.Size(); i++)
          if (!Place(table[HashIndex(Traits::GetKey(bucket[i]), newSize)], bucket[i]))
          {
            FreeTable(table, newSize);
            return;
          }
      }
      FreeTable(_table, _tableSize);
      _table = table;
    }
    _tableSize = newSize;
  }

  void Compact()
  {
    if (!_table) return;
    for (int b = 0; b < _tableSize; b++) _table[b].Compact();
  }

  // Calls func (T* record, MapStringToClass* map, context) for every record.
  // After a call that changed the bucket count the walk starts again from the
  // first bucket; after one that changed the current bucket's size, from that
  // bucket's first record.
  template <class Func, class Context>
  void ForEach(Func func, Context context)
  {
    for (int b = 0; _table && b < _tableSize; b++)
    {
      int tableSize = _tableSize;
      int size = _table[b].Size();
      for (int i = 0; i < _table[b].Size(); i++)
      {
        func(&_table[b][i], this, context);
        if (!_table) return;
        if (_tableSize != tableSize)
        {
          b = -1;
          break;
        }
        if (_table[b].Size() != size)
        {
          size = _table[b].Size();
          i = -1;
        }
      }
    }
  }

  // Modulo the given size, or the map's when size <= 0.
  int HashIndex(const char* key, int size = 0) const
  {
    if (size <= 0) size = _tableSize;
    if (size <= 0) return 0;
    return int(Traits::CalculateHashValue(key) % unsigned(size));
  }

private:
  // Appends, growing the bucket's capacity by doubling (1, 2, 4, 8, ...).
  static bool Place(Container& bucket, const T& record)
  {
    int needed = bucket.Size() + 1;
    if (bucket.MaxSize() < needed)
    {
      int capacity = bucket.MaxSize() > 0 ? bucket.MaxSize() : 1;
      while (capacity < needed) capacity *= 2;
      bucket.Realloc(capacity);
      if (bucket.MaxSize() < needed) return false;
    }
    bucket.AddFast(record);
    return true;
  }

  Container* NewTable(int size)
  {
    int n = size;
    Container* table = _alloc.template Alloc<Container>(n);
    if (!table) return nullptr;
    for (int b = 0; b < size; b++) ::new (static_cast<void*>(table + b)) Container();
    return table;
  }

  void FreeTable(Container* table, int size)
  {
    for (int b = 0; b < size; b++)
    {
      table[b].Clear();
      table[b].~Container();
    }
    _alloc.template Free<Container>(table, size);
  }

  Container* _table = nullptr;
  int _tableSize;
  int _count = 0;
  [[no_unique_address]] Allocator _alloc;
};
