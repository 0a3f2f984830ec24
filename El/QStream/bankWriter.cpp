/*
 * Collects bank entries in memory and writes them out as one archive. The Add methods check their
 * input and copy or pack the bytes at once, so the caller's buffer is free again when they return.
 * Write is const and can be repeated; it emits the property block, all headers, an end header and
 * then the data. Headers hold sizes but no offsets, so headers and data must follow the same entry
 * order.
 */
#include "El/QStream/bankWriter.hpp"

#include "El/QStream/ssCompress.hpp"

#include <climits>
#include <cstring>

namespace
{
void PutWord(QOStream& out, uint32_t value)
{
  // Lowest byte first on every platform: 0x12345678 is written as 78 56 34 12.
  char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
  out.Write(bytes, 4);
}

void PutText(QOStream& out, const char* text)
{
  // The terminating zero is written too, so an empty text is a single zero byte.
  out.Write(text, strlen(text) + 1);
}

void PutHeader(QOStream& out, const char* name, uint32_t method, uint32_t unpackedSize, uint32_t timeStamp,
               uint32_t storedSize)
{
  // An empty name makes the shortest header: 1 byte of text and five words, 21 bytes.
  PutText(out, name);
  PutWord(out, method);
  PutWord(out, unpackedSize);
  PutWord(out, 0); // reserved
  PutWord(out, timeStamp);
  PutWord(out, storedSize);
}

// The written bytes of a memory stream.
RefPtr<Buffer<char>> TakeBytes(QOStrStream& out)
{
  RefPtr<Buffer<char>> bytes(new Buffer<char>());
  QFileSize size = out.GetSize();
  // Buffer counts in int, so a larger stream yields a null reference instead of a cut size.
  if (size > QFileSize(INT_MAX)) return RefPtr<Buffer<char>>();
  bytes->Init(int(size));
  if (bytes->Size() != int(size)) return RefPtr<Buffer<char>>();
  QIStrStream in;
  in.InitFromOStream(out);
  if (size > 0) in.Read(bytes->Data(), size_t(size));
  return bytes;
}
} // namespace

bool BankWriter::ValidName(const char* name)
{
  if (!name) return false;
  size_t length = strlen(name);
  return length > 0 && length <= size_t(MaxNameLength);
}

bool BankWriter::AddProperty(const char* name, const char* value)
{
  // An empty name is refused because an empty text ends the property list in the written block.
  if (!name || !*name || strlen(name) > size_t(BankNameLimit)) return false;
  if (value && strlen(value) > size_t(BankNameLimit)) return false;
  return _properties.Add(BankProperty{RString(name), RString(value)}) >= 0;
}

bool BankWriter::Add(const char* name, uint32_t method, uint32_t unpackedSize, uint32_t timeStamp,
                     const void* data, size_t size)
{
  // Null data is accepted only together with size 0.
  if (!ValidName(name) || size > size_t(INT_MAX) || (size > 0 && !data)) return false;
  Entry entry;
  entry.name = name;
  entry.method = method;
  entry.unpackedSize = unpackedSize;
  entry.timeStamp = timeStamp;
  entry.data = new Buffer<char>();
  entry.data->Init(int(size));
  if (entry.data->Size() != int(size)) return false;
  if (size > 0) memcpy(entry.data->Data(), data, size);
  return _entries.Add(entry) >= 0;
}

bool BankWriter::AddStored(const char* name, const void* data, size_t size, uint32_t timeStamp)
{
  return Add(name, BankMethod::Stored, 0, timeStamp, data, size);
}

bool BankWriter::AddPacked(const char* name, const void* data, size_t size, uint32_t timeStamp)
{
  if (!ValidName(name) || size > size_t(INT_MAX) || (size > 0 && !data)) return false;
  QOStrStream packed;
  LzssEncodeBlock(packed, data, size);
  RefPtr<Buffer<char>> bytes = TakeBytes(packed);
  if (!bytes.GetRef()) return false;
  Entry entry;
  entry.name = name;
  entry.method = BankMethod::Cprs;
  // The size before packing; the packed size is taken from the buffer by StoredSize.
  entry.unpackedSize = uint32_t(size);
  entry.timeStamp = timeStamp;
  entry.data = bytes;
  return _entries.Add(entry) >= 0;
}

bool BankWriter::AddCoded(const char* name, uint32_t method, uint32_t unpackedSize, uint32_t timeStamp,
                          const void* data, size_t size)
{
  return Add(name, method, unpackedSize, timeStamp, data, size);
}

bool BankWriter::Write(QOStream& out) const
{
  if (_properties.Size() > 0)
  {
    // The empty name with method Vers marks the property block; the end header has an empty name
    // and method 0. One property "prefix" = "ui" takes 21 + 7 + 3 + 1 = 32 bytes.
    PutHeader(out, "", BankMethod::Vers, 0, 0, 0);
    for (int i = 0; i < _properties.Size(); ++i)
    {
      PutText(out, _properties[i].name);
      PutText(out, _properties[i].value);
    }
    PutText(out, "");
  }
  for (int i = 0; i < _entries.Size(); ++i)
  {
    const Entry& e = _entries[i];
    PutHeader(out, e.name, e.method, e.unpackedSize, e.timeStamp, StoredSize(i));
  }
  PutHeader(out, "", 0, 0, 0, 0);
  // With stored sizes 10 and 20, the second entry's data begins 10 bytes after the end header.
  for (int i = 0; i < _entries.Size(); ++i)
  {
    const Entry& e = _entries[i];
    if (e.data.GetRef() && e.data->Size() > 0) out.Write(e.data->Data(), size_t(e.data->Size()));
  }
  return !out.Fail();
}

bool BankWriter::WriteFile(const char* path) const
{
  QOFStream out;
  out.Open(path);
  if (out.Fail()) return false;
  bool ok = Write(out);
  // Close stands first so that it runs even when Write failed.
  return out.Close() && ok;
}
