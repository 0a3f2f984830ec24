/*
 * Reads bank files: a table of entry headers followed by the stored bytes of the entries. An open
 * call chooses the source and reads the properties; the table is read on demand by LoadHeaders,
 * which needs the bank locked. ReadEntry then looks up an entry and returns a window over _data,
 * an unpacked memory block or a loose file that replaces the entry. The reference count of _data
 * tells Unload whether buffers are still out. _byOffset points into _table, so it is cleared
 * before the table and rebuilt after it.
 */
#include "El/QStream/qbstream.hpp"

#include "El/QStream/ssCompress.hpp"
#include "Es/Framework/appFrame.hpp"
#include "Es/Strings/strFunctions.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace
{
const char SourcePath[] = "El\\QStream\\qbstream";

constexpr int TextSize = BankNameLimit + 1;

// One entry header as read; an empty name ends the table.
struct BankHeader
{
  char name[TextSize];
  uint32_t method = 0;
  uint32_t unpackedSize = 0;
  uint32_t reserved = 0;
  uint32_t timeStamp = 0;
  uint32_t storedSize = 0;
  bool property = false;
};

uint32_t ReadWord(QIStream& in)
{
  int32_t value = 0;
  in.ReadInt32(value);
  return uint32_t(value);
}

// Up to the zero byte, at most 1023 characters: the byte after the 1023rd is
// left unread (a longer name misaligns what follows, as the format has it).
// False when the data ends before the zero byte.
bool ReadHeaderName(QIStream& in, char* name)
{
  int n = 0;
  for (;;)
  {
    if (n == BankNameLimit) break;
    int c = in.Get();
    if (c < 0)
    {
      name[0] = 0;
      return false;
    }
    if (c == 0) break;
    name[n++] = char(c);
  }
  name[n] = 0;
  return true;
}

void ReadBankEntryHeader(QIStream& in, BankHeader& header)
{
  // Cleared first, so a name cut off by the end of the data leaves every field 0 and property
  // false. Callers then see a plain end header, and a truncated table ends their loops.
  header = BankHeader();
  if (!ReadHeaderName(in, header.name)) return;
  // Keys are stored in lower case, to match what CutLower makes of the names looked up.
  for (char* c = header.name; *c; ++c) *c = ToLowerChar(*c);
  header.method = ReadWord(in);
  header.unpackedSize = ReadWord(in);
  header.reserved = ReadWord(in);
  header.timeStamp = ReadWord(in);
  header.storedSize = ReadWord(in);
  // Means something only together with an empty name, which the callers test as well: then name
  // and value pairs follow instead of the data area.
  header.property = header.method == BankMethod::Vers && header.storedSize == 0 && header.timeStamp == 0;
}

// A property text: up to the zero byte (or the end of data), the first 1023
// characters kept.
RString ReadPropertyText(QIStream& in)
{
  char text[TextSize];
  int n = 0;
  for (;;)
  {
    int c = in.Get();
    if (c <= 0) break;
    // Characters beyond the limit are still consumed, unlike in ReadHeaderName, so the next text
    // starts at the right byte.
    if (n < BankNameLimit) text[n++] = char(c);
  }
  text[n] = 0;
  return RString(text);
}

void SkipPropertyPairs(QIStream& in)
{
  for (;;)
  {
    // An empty name ends the pairs, while an empty value does not. The end of the data also reads
    // as an empty text, so a truncated list stops here too.
    if (ReadPropertyText(in).IsEmpty()) return;
    ReadPropertyText(in);
  }
}

// Headers with a name, up to the first without one.
int CountHeaders(QIStream& in)
{
  int count = 0;
  BankHeader header;
  for (;;)
  {
    ReadBankEntryHeader(in, header);
    if (!header.name[0]) return count;
    ++count;
  }
}

// The table's buckets for count entries: no rehash while they are added.
int TableSizeFor(int count)
{
  // Grows until 16 entries per bucket are enough. Starting from 15 buckets, 1000 entries would go
  // 15 (240), 31 (496), 63 (1008) and stop at 63. The product is taken in 64 bits, and the INT_MAX
  // / 2 bound keeps size * 2 + 1 within int.
  int size = BankTable::DefaultTableSize;
  while (int64_t(size) * 16 < count && size < INT_MAX / 2) size = size * 2 + 1;
  return size;
}

void CutLower(const char* name, char* out)
{
  int n = 0;
  for (; name && name[n] && n < BankNameLimit; ++n) out[n] = ToLowerChar(name[n]);
  out[n] = 0;
}

// What LZSS can expand stored bytes to: 8 pairs of 18 bytes for every 17
// coded bytes.
uint64_t LzssExpansionLimit(uint32_t storedSize)
{
  // The division rounds up to whole groups: 34 stored bytes make 50 / 17 = 2 groups and a limit of
  // 306, 35 bytes make 3 groups and 450.
  return 144 * ((uint64_t(storedSize) + 16) / 17) + 18;
}

struct DecoderRecord
{
  RString name;
  BankDecoderFactory factory = nullptr;
};

// Exists from load; the first call puts its end (emptied) on the exit list.
AutoArray<DecoderRecord>& Decoders()
{
  static constinit AutoArray<DecoderRecord> decoders;
  return decoders;
}

// Compares without regard to case and takes a null name as an empty one; -1 means not found.
int FindDecoder(const char* name)
{
  for (int i = 0; i < Decoders().Size(); ++i)
    if (MapDetail::CompareNoCase(Decoders()[i].name.CStr(), name ? name : "") == 0) return i;
  return -1;
}
} // namespace

// --- Opening ------------------------------------------------------------------------

QFBank::QFBank() = default;

QFBank::~QFBank()
{
  _byOffset.Clear();
  _table.Clear(true);
  _data.Free();
  _properties.Clear();
  _prefix.Free();
  _checkContext.Free();
  _fileName.Free();
  _log.Free();
}

void QFBank::ClearTable()
{
  _byOffset.Clear();
  _table.Clear(true);
}

// Leaves _prefix, _locked, _failed and _properties alone. A prefix set before opening therefore
// survives and wins over the one in the file, and ReadProperties clears the old properties itself.
void QFBank::Reset()
{
  ClearTable();
  _data.Free();
  _loaded = false;
  _windowStart = 0;
  _windowSize = 0;
  _callerBuffer = false;
}

bool QFBank::Open(const char* name, BankOpenCheck check, RefCount* context)
{
  FixedText<TextSize> path;
  path.Assign(name ? name : "");
  path.Append(".zbk");
  // Tested before Reset: the former data and table stay in place, but _failed makes LoadHeaders
  // refuse until another open clears it.
  if (!FileExists(path))
  {
    ReportError("Cannot open file '%s'", path.CStr());
    _failed = true;
    return false;
  }
  Reset();
  _fileName = path.CStr();
  _check = check;
  _checkContext = context;
  _failed = false;
  return ReadProperties();
}

bool QFBank::OpenFile(const char* path, BankOpenCheck check, RefCount* context, QFileSize start, QFileSize size)
{
  if (!FileExists(path))
  {
    ReportError("Cannot open file '%s'", path ? path : "");
    _failed = true;
    return false;
  }
  Reset();
  _fileName = path;
  _check = check;
  _checkContext = context;
  _failed = false;
  // Size 0 stands for the whole file, and start is then ignored. The window members must be set
  // before EnsureFileBuffer, which cuts the window when it opens the file.
  if (size != 0)
  {
    _windowStart = start;
    _windowSize = size;
    if (!EnsureFileBuffer()) return false;
  }
  return ReadProperties();
}

bool QFBank::OpenOver(IFileBuffer* buffer, BankOpenCheck check, RefCount* context)
{
  // Holds the buffer across Reset: it may be the very one in _data, whose last reference Reset
  // could drop.
  FileBufferRef keep(buffer);
  Reset();
  _check = check;
  _checkContext = context;
  _data = buffer;
  _callerBuffer = true;
  _failed = false;
  return ReadProperties();
}

bool QFBank::EnsureFileBuffer()
{
  // Unload frees _data but keeps the file name and the window, so a later LoadHeaders gets the
  // same source back through here.
  if (_data.GetRef() && !_data->IsError()) return true;
  if (_callerBuffer)
  {
    // The caller's buffer is the only source there is.
    ReportError("Error opening bank %s", _fileName.CStr());
    _failed = true;
    return false;
  }
  LogMessage("Load bank %s", _fileName.CStr());
  FileBufferRef file(new FileBufferLoading(_fileName));
  if (_windowSize != 0 && !file->IsError()) file = new FileBufferSub(file.GetRef(), _windowStart, _windowSize);
  if (file->IsError())
  {
    ReportError("Error opening bank %s", _fileName.CStr());
    _failed = true;
    return false;
  }
  _data = file;
  return true;
}

bool QFBank::ReadProperties()
{
  if (!EnsureFileBuffer()) return false;
  _properties.Clear();
  {
    QIStreamDataSource in;
    in.Attach(_data.GetRef());
    BankHeader header;
    ReadBankEntryHeader(in, header);
    if (!header.name[0] && header.property)
    {
      for (;;)
      {
        RString name = ReadPropertyText(in);
        if (name.IsEmpty()) break;
        RString value = ReadPropertyText(in);
        if (MapDetail::CompareNoCase(name, "prefix") == 0)
        {
          // The prefix is kept apart and does not show up in GetProperty. The backslash is added
          // because HasPath cuts the prefix off by its length and the loose file paths are built
          // by plain joining.
          if (_prefix.IsEmpty()) SetPrefix(value + "\\");
          continue;
        }
        _properties.Add(BankProperty{name, value});
      }
    }
  }
  // Properties and prefix are known to the check at this point, while the table may not be read
  // yet. A refusal sets _failed, which blocks LoadHeaders until the next open.
  if (_check && !_check(this, _checkContext.GetRef()))
  {
    _failed = true;
    return false;
  }
  return true;
}

// --- Table --------------------------------------------------------------------------

namespace
{
// The second pass: entries get their offsets from the start of the data area.
// Returns the count read; sum takes every stored size, the end header's too.
int ReadHeadersInto(QIStream& in, BankTable& table, uint64_t& sum, bool& stoppedAtProperty)
{
  int read = 0;
  BankHeader header;
  for (;;)
  {
    ReadBankEntryHeader(in, header);
    if (!header.name[0])
    {
      sum += header.storedSize;
      stoppedAtProperty = header.property;
      return read;
    }
    // Table keys use backslashes. CutLower changes only the case of a name, so lookups should
    // already come with backslashes.
    for (char* c = header.name; *c; ++c)
      if (*c == '/') *c = '\\';
    BankEntry entry;
    entry.name = RStringB(header.name);
    entry.method = header.method;
    entry.unpackedSize = header.unpackedSize;
    // Relative to the data area for now, as its start is known only after the last header. Stored
    // sizes 100, 50 and 30 give offsets 0, 100 and 150. The sum grows whatever Add does with the
    // entry, so a repeated name does not shift those behind it.
    entry.offset = sum;
    entry.timeStamp = header.timeStamp;
    entry.storedSize = header.storedSize;
    sum += header.storedSize;
    table.Add(entry);
    ++read;
  }
}

void AddDataStart(BankEntry* entry, BankTable*, QFileSize dataStart)
{
  entry->offset += dataStart;
}

void CollectWithData(BankEntry* entry, BankTable*, AutoArray<const BankEntry*>* list)
{
  // An entry without stored bytes has the same offset as the one after it and covers no range, so
  // it would only get in the way in the index.
  if (entry->storedSize != 0) list->Add(entry);
}
} // namespace

bool QFBank::LoadHeaders()
{
  if (!_locked)
  {
    ReportWarning("Cannot open bank %s that is not locked", _prefix.CStr());
    return false;
  }
  if (_failed) return false;
  if (_loaded) return true;

  ClearTable();
  if (!EnsureFileBuffer()) return false;
  QIStreamDataSource in;
  in.Attach(_data.GetRef());

  // The headers are read twice: once to count them, so that the table can be sized, and again from
  // the start to fill it.
  int count = CountHeaders(in);
  _table.Rehash(TableSizeFor(count));
  in.SeekG(0);
  uint64_t sum = 0;
  bool stoppedAtProperty = false;
  int read = ReadHeadersInto(in, _table, sum, stoppedAtProperty);
  // Reading nothing and stopping at a property header means that the bank begins with one;
  // anything else is taken as the whole table.
  if (read > 0 || !stoppedAtProperty)
  {
    if (_check && !_check(this, _checkContext.GetRef()))
    {
      ClearTable();
      _failed = true;
      return false;
    }
  }
  else
  {
    // A property header first: the entries follow its pairs.
    SkipPropertyPairs(in);
    QFileSize afterPairs = in.TellG();
    count = CountHeaders(in);
    _table.Rehash(TableSizeFor(count));
    in.SeekG(afterPairs);
    sum = 0;
    ReadHeadersInto(in, _table, sum, stoppedAtProperty);
  }

  QFileSize dataStart = in.TellG();
  _table.ForEach(AddDataStart, dataStart);

  QFileSize expected = dataStart + sum;
  // Seeking to where the last entry should end shows how far the data really goes. A short file is
  // reported, yet loading continues.
  in.SeekG(expected);
  QFileSize reached = in.TellG();
  if (reached < expected)
    ReportError("Data file too short '%s'. Expected %d B, got %d B", _fileName.CStr(), int(expected), int(reached));
  in.Close();

  if (GUsePlainFiles) ApplyLooseFiles();

  _table.Compact();
  // The index keeps pointers to the table's entries, so it is filled only after the last Add and
  // after Compact. Changing the table later without rebuilding the index could leave them
  // dangling.
  _table.ForEach(CollectWithData, &_byOffset);
  std::sort(_byOffset.Data(), _byOffset.Data() + _byOffset.Size(),
            [](const BankEntry* a, const BankEntry* b) { return a->offset < b->offset; });
  // Equal offsets keep the first.
  int kept = 0;
  for (int i = 0; i < _byOffset.Size(); ++i)
    if (kept == 0 || _byOffset[kept - 1]->offset != _byOffset[i]->offset) _byOffset[kept++] = _byOffset[i];
  _byOffset.Resize(kept);

  _loaded = true;
  return true;
}

bool QFBank::Lock()
{
  _locked = true;
  return LoadHeaders();
}

void QFBank::Unlock()
{
  _locked = false;
  // With buffers still out the bank stays loaded, and a later Unload or UnloadIfLoaded can drop
  // it.
  if (IsIdle() && _loaded) Unload();
}

void QFBank::Unload()
{
  if (_failed || !_loaded) return;
  // Nothing could load it again.
  if (_callerBuffer) return;
  // The count includes the bank's own reference: with 3 references, 2 files are reported as open
  // and nothing is freed.
  int holders = _data.GetRef() ? _data->GetRefCount() : 0;
  if (holders > 1)
  {
    LogMessage("Cannot unload bank %s, %d files are still open", _fileName.CStr(), holders - 1);
    return;
  }
  LogMessage("Unload bank %s", _fileName.CStr());
  _data.Free();
  _loaded = false;
  ClearTable();
}

void QFBank::UnloadIfLoaded()
{
  if (_loaded) Unload();
}

const BankEntry& QFBank::FindEntry(const char* name) const
{
  char key[TextSize];
  CutLower(name, key);
  // An unknown name gives the table's null entry, not a null pointer; callers tell it by its empty
  // name. The reference points into the table and must not be kept across ClearTable.
  return *_table.Get(key);
}

QFileSize QFBank::GetEntryOffset(const char* name) const
{
  // Unlike HasFile this does not load the table, so the bank must be loaded before the call.
  return FindEntry(name).offset;
}

bool QFBank::HasFile(const char* name)
{
  if (!LoadHeaders()) return false;
  return !FindEntry(name).name.IsEmpty();
}

bool QFBank::HasPath(const char* path)
{
  // With the prefix "x\", the path "X\a.txt" is looked up as "a.txt".
  if (!path || !StartsWithNoCase(path, _prefix)) return false;
  return HasFile(path + _prefix.GetLength());
}

const RString& QFBank::GetProperty(const char* name) const
{
  for (int i = 0; i < _properties.Size(); ++i)
    if (MapDetail::CompareNoCase(_properties[i].name, name ? name : "") == 0) return _properties[i].value;
  // Static, so that a reference can be returned for a missing property and stays valid after the
  // bank is gone.
  static const RString empty;
  return empty;
}

bool QFBank::SetPrefix(const char* prefix)
{
  // ReadEntry and LooseFolder also use the prefix as a folder on disk, so a path that is not
  // relative is refused and the old prefix kept. Null and empty pass.
  if (prefix && *prefix && !IsRelativePath(prefix))
  {
    ReportError("Bank prefix '%s' refused", prefix);
    return false;
  }
  _prefix = prefix;
  if (GLogUsedFiles)
  {
    RefPtr<IBankLog> log(new QFBankLog());
    log->Open(_prefix);
    _log = log;
  }
  return true;
}

bool QFBank::IsIdle() const
{
  // A count of 1 means that the bank alone holds the data. A caller's buffer never counts as idle,
  // as it could not be loaded again.
  return _data.GetRef() && _data->GetRefCount() == 1 && _loaded && !_callerBuffer;
}

// --- Content ------------------------------------------------------------------------

FileBufferRef QFBank::ReadEntry(const char* name, QFileSize start, QFileSize size)
{
  if (!LoadHeaders()) return FileBufferRef();
  if (!name) name = "";
  // Logged before the lookup, so names the bank does not have are recorded too.
  if (_log.GetRef()) _log->LogFile(name);
  const BankEntry& entry = FindEntry(name);
  if (entry.name.IsEmpty()) return FileBufferRef();

  if (entry.looseOverride)
  {
    // If the loose file cannot be opened any more, the entry in the bank is used instead.
    FileBufferRef loose(new FileBufferLoading(_prefix + name));
    if (!loose->IsError()) return MakeWindow(loose.GetRef(), start, size);
  }

  switch (entry.method)
  {
    case BankMethod::Stored:
    {
      // A start past the entry gives an empty window at its end.
      QFileSize from = std::min<QFileSize>(start, entry.storedSize);
      // Start 80 and size 50 in an entry of 100 stored bytes give a window of 20.
      QFileSize length = std::min<QFileSize>(size, entry.storedSize - from);
      return FileBufferRef(new FileBufferSub(_data.GetRef(), entry.offset + from, length));
    }
    case BankMethod::Cprs:
    case BankMethod::Encr: return Unpack(entry, name, start, size);
    default: ReportInternalFault(SourcePath, __LINE__, "Unknown compression manager"); return FileBufferRef();
  }
}

FileBufferRef QFBank::Unpack(const BankEntry& entry, const char* name, QFileSize start, QFileSize size)
{
  RefPtr<BankDecoder> decoder;
  // The bank's "encryption" property names the decoder for all its encrypted entries. An
  // unregistered name gives an empty reference and so ends in the decoding warning below.
  if (entry.method == BankMethod::Encr) decoder = CreateBankDecoder(GetProperty("encryption"), 0);
  bool ok = entry.method == BankMethod::Cprs || decoder.GetRef();

  // The stored bytes must lie in the file, and what they unpack to within
  // what the coder can produce from them.
  QFileSize dataSize = _data->GetSize();
  // Written as a subtraction so that no sum can wrap; the first test keeps the difference from
  // going below zero. With 1000 bytes of data, offset 990 leaves 10, and an entry of 20 fails.
  if (ok && (entry.offset > dataSize || entry.storedSize > dataSize - entry.offset)) ok = false;
  if (ok && entry.method == BankMethod::Cprs && entry.unpackedSize > LzssExpansionLimit(entry.storedSize))
    ok = false;
  // The memory buffer and the LZSS decoder take an int length, which a larger size would turn
  // negative.
  if (ok && entry.unpackedSize > uint32_t(INT_MAX)) ok = false;

  std::unique_ptr<char[]> stored;
  if (ok && entry.storedSize > 0)
  {
    stored.reset(new (std::nothrow) char[entry.storedSize]);
    ok = stored && ReadStoredBytes(entry.offset, stored.get(), entry.storedSize, name);
  }
  RefPtr<FileBufferMemory> content;
  if (ok)
  {
    content = new FileBufferMemory(int(entry.unpackedSize));
    // Memory that could not be had shows here as a size other than the one asked for.
    ok = content->GetSize() == entry.unpackedSize;
  }
  if (ok)
  {
    if (decoder.GetRef())
    {
      QIStrStream in(stored.get(), entry.storedSize);
      ok = decoder->Decode(content->GetData(), entry.unpackedSize, in);
    }
    else
    {
      std::unique_ptr<LzssWork> work(new (std::nothrow) LzssWork);
      ok = work && LzssDecodeMemory(*work, content->GetData(), int(entry.unpackedSize), stored.get(),
                                    entry.storedSize);
    }
  }
  if (!ok)
  {
    ReportWarning("Error decoding %s from %s", name, _prefix.CStr());
    return FileBufferRef();
  }
  if (start == 0 && size >= entry.storedSize) return FileBufferRef(content.GetRef());
  return FileBufferRef(new FileBufferSub(content.GetRef(), start, size));
}

bool QFBank::ReadStoredBytes(QFileSize offset, void* destination, size_t size, const char* entryName)
{
  // Through the data buffer, so that windows and caller buffers read alike.
  size_t got = _data.GetRef() ? _data->Read(destination, offset, size) : 0;
  if (got < size)
  {
    ReportError("Data file read error (%s, %s).", entryName ? entryName : "", _fileName.CStr());
    return false;
  }
  return true;
}

// Walks a folder tree and marks the entries that have a loose file. folder is the path on disk and
// relative the same place below the prefix in lower case, both ending in a backslash unless empty.
// A.txt in "x\Sub\" with relative "sub\" is looked up as "sub\a.txt".
void QFBank::LooseFolder(const char* folder, const char* relative)
{
  FixedText<TextSize> pattern;
  pattern.Assign(folder);
  pattern.Append("*.*");
  Platform::FolderEntry found;
  Platform::FolderFind find = Platform::FolderFindFirst(pattern, &found);
  if (!find) return;
  // A continue in this loop jumps to the condition at its end, so a skipped item still moves the
  // search on.
  do
  {
    // A link could lead back up the tree.
    if (found.attributes & Platform::FileAttributeReparsePoint) continue;
    char lower[sizeof(found.name)];
    CutLower(found.name, lower);
    if (found.attributes & Platform::FileAttributeDirectory)
    {
      // Following these two would walk the same folders again without end.
      if (strcmp(found.name, ".") == 0 || strcmp(found.name, "..") == 0) continue;
      // A path that no longer fits is not followed.
      if (strlen(folder) + strlen(found.name) + 1 >= size_t(BankNameLimit) ||
          strlen(relative) + strlen(lower) + 1 >= size_t(BankNameLimit))
        continue;
      FixedText<TextSize> subFolder, subRelative;
      subFolder.Assign(folder);
      subFolder.Append(found.name);
      subFolder.Append("\\");
      subRelative.Assign(relative);
      subRelative.Append(lower);
      subRelative.Append("\\");
      LooseFolder(subFolder, subRelative);
      continue;
    }
    FixedText<TextSize> name;
    name.Assign(relative);
    name.Append(lower);
    BankEntry* entry = _table.Get(name);
    // A loose file can replace an entry but not add one.
    if (_table.IsNull(entry)) continue;
    LogMessage("Plain file version of %s used", name.CStr());
    entry->looseOverride = true;
    _hasLooseOverrides = true;
  } while (Platform::FolderFindNext(find, &found));
  Platform::FolderFindClose(find);
}

void QFBank::ApplyLooseFiles()
{
  // An empty prefix would make the pattern "*.*" and walk the whole current folder.
  if (_prefix.IsEmpty()) return;
  LooseFolder(_prefix, "");
}

void QFBank::MakePermanent()
{
  if (!_data.GetRef())
  {
    LogMessage("Permanent ignored for %s, not loaded", _fileName.CStr());
    return;
  }
  GFileServerFunctions->MakePermanent(_data->GetHandle());
}

uint32_t QFBank::GetBankFileTime() const
{
  if (!_data.GetRef()) return 0;
  return uint32_t(GFileServerFunctions->GetTimeStamp(_data->GetHandle()));
}

void QFBank::ForEachEntry(BankEntryFunction function, void* context)
{
  LoadHeaders();
  // ForEach hands on a single extra argument, so the function and its context travel together.
  struct Call
  {
    BankEntryFunction function;
    void* context;
  } call{function, context};
  _table.ForEach([](BankEntry* entry, BankTable* table, Call* c) { c->function(entry, table, c->context); }, &call);
}

bool QFBank::GetDataRange(QFileSize& first, QFileSize& end) const
{
  struct Range
  {
    // Starts inside out, so the first entry sets both ends; without entries end stays 0 and the
    // result is false. Entries at 200 with 100 bytes and at 300 with 50 give 200 and 350.
    QFileSize first = ~QFileSize(0);
    QFileSize end = 0;
  } range;
  const_cast<BankTable&>(_table).ForEach(
    [](BankEntry* entry, BankTable*, Range* r) {
      r->first = std::min(r->first, entry->offset);
      r->end = std::max(r->end, entry->offset + entry->storedSize);
    },
    &range);
  first = range.first == ~QFileSize(0) ? 0x7FFFFFFF : range.first;
  end = range.end;
  return end > 0;
}

bool QFBank::ReadTrailer(AutoArray<char>& buffer)
{
  QFileSize first = 0, end = 0;
  if (!_loaded || !GetDataRange(first, end) || !_data.GetRef()) return false;
  QFileSize size = _data->GetSize();
  // One separator byte after the data.
  QFileSize from = end + 1;
  // With data up to 350 in a file of 371 bytes, from is 351 and 20 bytes are read. A file of 351
  // bytes or fewer has no trailer.
  if (from >= size) return false;
  QFileSize n = size - from;
  if (n > QFileSize(INT_MAX)) return false;
  buffer.Resize(int(n));
  if (buffer.Size() != int(n)) return false;
  size_t got = _data->Read(buffer.Data(), from, size_t(n));
  // A short read cuts the buffer to what arrived and still counts as success, unless nothing came.
  buffer.Resize(int(got));
  return got > 0;
}

RString QFBank::NamesInRange(QFileSize from, QFileSize to) const
{
  int n = _byOffset.Size();
  if (!_loaded || n == 0) return RString();
  // Binary search for the first indexed entry at or behind offset; n when there is none.
  auto position = [this, n](QFileSize offset) {
    int lo = 0, hi = n;
    while (lo < hi)
    {
      int mid = (lo + hi) / 2;
      if (_byOffset[mid]->offset < offset) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  // One step back, as the entry before may reach into the range; the overlap test below drops
  // those that do not. Take entries at 0, 100 and 150 with sizes 100, 50 and 30: the range 120 to
  // 160 gives first = 2 - 1 = 1 and last = min(3, 2) = 2, and both overlap.
  int first = std::max(position(from) - 1, 0);
  int last = std::min(position(to), n - 1);
  RString names;
  for (int i = first; i <= last; ++i)
  {
    const BankEntry& entry = *_byOffset[i];
    if (entry.offset < to && entry.offset + entry.storedSize > from)
    {
      if (!names.IsEmpty()) names = names + ",";
      names = names + entry.name.CStr();
    }
  }
  return names;
}

// --- Decoders ---------------------------------------------------------------------

void InitBankDecoders()
{
  // Called for its side effect: the list's destructor is registered now, so whatever registers
  // later is destroyed before the list.
  Decoders();
}

bool RegisterBankEncryption(const char* name, BankDecoderFactory factory)
{
  // Names are unique without regard to case; the first registration stays.
  if (FindDecoder(name) >= 0)
  {
    ReportFailure("Ecryption %s already registered", name ? name : "");
    return false;
  }
  return Decoders().Add(DecoderRecord{RString(name), factory}) >= 0;
}

RefPtr<BankDecoder> CreateBankDecoder(const char* name, int argument)
{
  int i = FindDecoder(name);
  if (i < 0)
  {
    ReportFailure("Unknown encryption %s", name ? name : "");
    return RefPtr<BankDecoder>();
  }
  // A null factory gives an empty reference, just as an unknown name does, but without a report.
  return RefPtr<BankDecoder>(Decoders()[i].factory ? Decoders()[i].factory(argument) : nullptr);
}
