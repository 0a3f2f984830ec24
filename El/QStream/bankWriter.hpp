#pragma once
// Writes bank archives in the layout QFBank reads: an optional property
// block, the entry headers in the order added, the end header, then the
// data. Entries are stored as given, LZSS-packed, or coded by the caller.

#include "El/QStream/qbstream.hpp"
#include "El/QStream/qstream.hpp"
#include "Es/Containers/array.hpp"
#include "Es/Containers/buffer.hpp"
#include "Es/Containers/smartPtr.hpp"
#include "Es/Strings/rString.hpp"

#include <cstddef>
#include <cstdint>

class BankWriter
{
public:
  // Names of entries: 1 to 1022 characters, written as given (the reader
  // lower-cases them and takes '/' for '\'). Property texts: at most 1023
  // characters, names not empty.
  static constexpr int MaxNameLength = BankNameLimit - 1;

  BankWriter() = default;
  BankWriter(const BankWriter&) = delete;
  BankWriter& operator=(const BankWriter&) = delete;

  // Pairs in the order added; any property makes the property block.
  bool AddProperty(const char* name, const char* value);
  bool AddStored(const char* name, const void* data, size_t size, uint32_t timeStamp = 0);
  bool AddPacked(const char* name, const void* data, size_t size, uint32_t timeStamp = 0);
  // Bytes coded by the caller, stored under method with the unpacked size
  // given (an 'Encr' entry for a registered decoder, for instance).
  bool AddCoded(const char* name, uint32_t method, uint32_t unpackedSize, uint32_t timeStamp, const void* data,
                size_t size);

  int EntryCount() const { return _entries.Size(); }
  // The bytes stored for an entry (packed ones as packed).
  uint32_t StoredSize(int i) const { return uint32_t(_entries[i].data.GetRef() ? _entries[i].data->Size() : 0); }

  // The whole bank; false when the stream failed.
  bool Write(QOStream& out) const;
  // A new file; false when it could not be written completely.
  bool WriteFile(const char* path) const;

private:
  struct Entry
  {
    RString name;
    uint32_t method = 0;
    uint32_t unpackedSize = 0;
    uint32_t timeStamp = 0;
    RefPtr<Buffer<char>> data;
  };

  static bool ValidName(const char* name);
  bool Add(const char* name, uint32_t method, uint32_t unpackedSize, uint32_t timeStamp, const void* data,
           size_t size);

  AutoArray<Entry> _entries;
  AutoArray<BankProperty> _properties;
};
