/*
 * Decides which mounted bank serves a path and sends opens and file queries there or to plain
 * files. Mounting gives a bank a prefix and adds it to the list; a lookup picks the bank with the
 * longest prefix that starts the path, and the rest of the path names the entry inside it. The
 * access functions share two switches, GUseBanks and GUsePlainFiles, and the streams and bank
 * pointers at the end open through the same route. Adding a bank marks the list unsorted, and the
 * sorted lookup restores the order when it next needs it. A separate folder scan lists bank files
 * on disk.
 */
#include "El/QStream/qbstream.hpp"

#include "Es/Framework/appFrame.hpp"
#include "Es/Profiling/perfLog.hpp"
#include "Es/Profiling/timer.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

// While this is off, the open and query functions go straight to plain files. FindBank and
// ComparePathsInBankOrder do not look at it.
constinit bool GUseBanks = false;
// Governs only the fallback for a path whose bank lacks the file. A path that no bank claims is
// looked up as a plain file whatever this says.
constinit bool GUsePlainFiles = true;

namespace
{
int FoldCase(unsigned char c)
{
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// Case-insensitive order, A to Z folded, every other byte exact: the order
// in which a prefix sorts before every path it starts.
int ComparePrefix(const char* a, const char* b)
{
  for (;; ++a, ++b)
  {
    int ca = FoldCase(static_cast<unsigned char>(*a)), cb = FoldCase(static_cast<unsigned char>(*b));
    // The terminator is 0, below any other byte, so the text that ends first is the smaller; texts
    // ending together give 0.
    if (ca != cb || ca == 0) return ca - cb;
  }
}

// Characters the two texts share from their start, case folded.
size_t CommonLength(const char* a, const char* b)
{
  size_t n = 0;
  while (a[n] && FoldCase(static_cast<unsigned char>(a[n])) == FoldCase(static_cast<unsigned char>(b[n]))) ++n;
  return n;
}

// An empty path or one with a drive letter, such as c:\x, belongs to no bank. The test for empty
// comes first, so path[1] is at worst the terminator.
bool HasNoBank(const char* path)
{
  return !path || !*path || path[1] == ':';
}

RString MountPrefix(const char* prefixRoot, const char* name, bool nameIsPrefix)
{
  RString prefix = nameIsPrefix ? RString(name) : RString(prefixRoot) + (name ? name : "");
  return prefix + "\\";
}

const char* RelativePart(QFBank* bank, const char* path)
{
  return path + bank->GetPrefix().GetLength();
}
} // namespace

// --- Bank list --------------------------------------------------------------------

BankList& GetBankList()
{
  // The list goes before the string bank that its entries' names live in.
  GetRStringBank();
  static BankList list;
  return list;
}

QFBank* BankList::FindBank(const char* path)
{
  if (HasNoBank(path)) return nullptr;
  QFBank* best = nullptr;
  int bestLength = 0;
  for (int i = 0; i < _banks.Size(); ++i)
  {
    QFBank* bank = _banks[i].GetRef();
    const RString& prefix = bank->GetPrefix();
    int length = prefix.GetLength();
    if (length > bestLength && StartsWithNoCase(path, prefix))
    {
      best = bank;
      bestLength = length;
    }
  }
  return best;
}

// Reorders the list itself, so methods that take the first suitable bank then go by prefix order
// rather than mounting order.
void BankList::Sort()
{
  // Stable: equal prefixes keep their mounting order, so the earliest still wins.
  std::stable_sort(_banks.Data(), _banks.Data() + _banks.Size(), [](const RefPtr<QFBank>& a, const RefPtr<QFBank>& b) {
    return ComparePrefix(a->GetPrefix(), b->GetPrefix()) < 0;
  });
  _unsorted = false;
}

QFBank* BankList::FindBankSorted(const char* path)
{
  if (HasNoBank(path)) return nullptr;
  if (_unsorted) Sort();
  // Every prefix that starts the path sorts at or before it, and the longer
  // of two such prefixes sorts later: walking back from the first prefix
  // after the path, the first match is the longest. The text shared with the
  // path only shrinks on the way back, so the walk stops when none is left.
  int lo = 0, hi = _banks.Size();
  while (lo < hi)
  {
    int mid = (lo + hi) / 2;
    if (ComparePrefix(_banks[mid]->GetPrefix(), path) <= 0) lo = mid + 1;
    else hi = mid;
  }
  for (int i = lo - 1; i >= 0; --i)
  {
    const RString& prefix = _banks[i]->GetPrefix();
    size_t length = size_t(prefix.GetLength());
    // Empty prefixes sort before the others, so nothing that could match is left.
    if (length == 0) break;
    size_t common = CommonLength(prefix, path);
    if (common == length)
    {
      // Among equal prefixes the one mounted first.
      while (i > 0 && ComparePrefix(_banks[i - 1]->GetPrefix(), prefix) == 0) --i;
      return _banks[i].GetRef();
    }
    if (common == 0) break;
  }
  return nullptr;
}

// Opens the bank, settles its prefix, asks the accept check and only then adds it, so a refusal at
// any step returns null and leaves the list as this method found it. The returned pointer is
// borrowed: the list holds the reference.
QFBank* BankList::Mount(const char* root, const char* prefixRoot, const char* name, bool nameIsPrefix,
                        BankOpenCheck openCheck, BankAcceptCheck acceptCheck, RefCount* context)
{
  RefPtr<QFBank> bank(new QFBank());
  RString path = RString(root) + (name ? name : "");
  if (!bank->Open(path, openCheck, context)) return nullptr;
  if (bank->IsFailed() && !bank->IsLoaded()) return nullptr;
  // A prefix that is refused leaves a bank that no path could reach.
  if (bank->GetPrefix().IsEmpty() && !bank->SetPrefix(MountPrefix(prefixRoot, name, nameIsPrefix))) return nullptr;
  if (acceptCheck && !acceptCheck(bank.GetRef(), context)) return nullptr;
  Append(bank.GetRef());
  return bank.GetRef();
}

// Takes the prefix as given apart from lower case, without the backslash that Mount appends. The
// returned spelling is the one to pass to Lock, Unlock and MakeLockable, which compare exact
// bytes.
RString BankList::MountAs(const char* path, const char* prefix)
{
  RefPtr<QFBank> bank(new QFBank());
  bank->Open(path);
  RString lower(prefix);
  lower.Lower();
  bank->SetPrefix(lower);
  Append(bank.GetRef());
  return bank->GetPrefix();
}

void BankList::Append(QFBank* bank)
{
  if (!bank) return;
  _unsorted = true;
  _banks.Add(RefPtr<QFBank>(bank));
}

// The prefix must match byte for byte, case and closing backslash included, unlike in path lookup.
// False means either no such bank or that the bank's own Lock gave false.
bool BankList::Lock(const char* prefix)
{
  for (int i = 0; i < _banks.Size(); ++i)
    if (strcmp(_banks[i]->GetPrefix(), prefix ? prefix : "") == 0) return _banks[i]->Lock();
  LogMessage("Lock: Bank %s not found", prefix ? prefix : "");
  return false;
}

void BankList::Unlock(const char* prefix)
{
  for (int i = 0; i < _banks.Size(); ++i)
    if (strcmp(_banks[i]->GetPrefix(), prefix ? prefix : "") == 0)
    {
      _banks[i]->Unlock();
      return;
    }
  LogMessage("Unlock: Bank %s not found", prefix ? prefix : "");
}

void BankList::MakeLockable(const char* prefix, bool value)
{
  for (int i = 0; i < _banks.Size(); ++i)
    if (strcmp(_banks[i]->GetPrefix(), prefix ? prefix : "") == 0)
    {
      _banks[i]->SetLockable(value);
      return;
    }
  LogMessage("MakeLockable: Bank %s not found", prefix ? prefix : "");
}

// Runs no remove callbacks, unlike RemoveBank and RemoveUnder. A bank that kept a prefix of its
// own is found only if that equals the one built here.
void BankList::Remove(const char* prefixRoot, const char* name, bool nameIsPrefix)
{
  RString prefix = MountPrefix(prefixRoot, name, nameIsPrefix);
  for (int i = 0; i < _banks.Size(); ++i)
    if (strcmp(_banks[i]->GetPrefix(), prefix) == 0)
    {
      _banks.Delete(i);
      return;
    }
}

int BankList::IndexOf(const QFBank* bank) const
{
  for (int i = 0; i < _banks.Size(); ++i)
    if (_banks[i].GetRef() == bank) return i;
  return -1;
}

// Runs while the bank is still in the list. The size is read again on each turn, so a callback may
// add another.
void BankList::NotifyRemove(QFBank* bank)
{
  for (int i = 0; i < _removeCallbacks.Size(); ++i) _removeCallbacks[i](bank);
}

void BankList::RemoveUnder(const char* text)
{
  for (int i = 0; i < _banks.Size();)
  {
    if (StartsWithNoCase(_banks[i]->GetPrefix(), text ? text : ""))
    {
      // This reference keeps the bank alive through the callbacks and the deletion, even if the
      // list held the last other one.
      RefPtr<QFBank> bank = _banks[i];
      NotifyRemove(bank.GetRef());
      // A callback may have changed the list.
      int at = IndexOf(bank.GetRef());
      if (at >= 0) _banks.Delete(at);
      // The index stays, because after the deletion another bank stands in this place.
      continue;
    }
    ++i;
  }
}

// False means the bank was not in the list and no callback ran. If a callback takes the bank out
// itself, the result is still true.
bool BankList::RemoveBank(QFBank* bank)
{
  if (IndexOf(bank) < 0) return false;
  RefPtr<QFBank> keep(bank);
  NotifyRemove(bank);
  int at = IndexOf(bank);
  if (at >= 0) _banks.Delete(at);
  return true;
}

// Unloads at most one bank a call, preferring an idle one that is not locked. The bank stays in
// the list, so paths still resolve to it.
bool BankList::UnloadOneBank()
{
  for (int i = 0; i < _banks.Size(); ++i)
  {
    QFBank* bank = _banks[i].GetRef();
    if (!bank->IsLocked() && bank->IsIdle())
    {
      LogMessage("Unloading bank %s", bank->GetPrefix().CStr());
      bank->Unload();
      return true;
    }
  }
  // Reached only when no unlocked bank was idle; a lock gives way here, but a bank in use is still
  // left alone.
  for (int i = 0; i < _banks.Size(); ++i)
  {
    QFBank* bank = _banks[i].GetRef();
    if (bank->IsIdle())
    {
      LogMessage("Unloading locked bank %s", bank->GetPrefix().CStr());
      bank->Unload();
      return true;
    }
  }
  return false;
}

RString BankList::NamesInRange(QFileHandle handle, QFileSize from, QFileSize to) const
{
  for (int i = 0; i < _banks.Size(); ++i)
  {
    IFileBuffer* data = _banks[i]->GetData();
    // A bank may have no data buffer at the moment, and then it has no handle to compare.
    if (data && data->GetHandle() == handle) return _banks[i]->NamesInRange(from, to);
  }
  return RString();
}

void BankList::AddRemoveCallback(BankRemoveCallback callback)
{
  // Dropping null here lets NotifyRemove call each entry without a test.
  if (callback) _removeCallbacks.Add(callback);
}

// The banks go without notification, and callbacks must be registered again afterwards.
void BankList::Clear()
{
  _removeCallbacks.Clear();
  _banks.Clear();
  _unsorted = false;
}

// --- Folder scan ------------------------------------------------------------------

bool BankFolderScan::Begin(const char* folder)
{
  // Closes a search left from an earlier Begin before its handle is overwritten.
  End();
  _path.Assign(folder ? folder : "");
  FixedText<1024> pattern;
  pattern.Assign(_path);
  pattern.Append("\\*.zbk");
  _find = Platform::FolderFindFirst(pattern, &_entry);
  if (!_find) return false;
  _haveEntry = true;
  return Settle();
}

bool BankFolderScan::Acceptable() const
{
  // The system's mask also matches longer extensions through short names.
  size_t length = strlen(_entry.name);
  // The length test keeps the pointer inside the name. For a.zbk the comparison starts at index 1;
  // a.zbkold is refused, as it ends in kold.
  if (length < 4 || !StartsWithNoCase(_entry.name + length - 4, ".zbk")) return false;
  return (_entry.attributes & (Platform::FileAttributeDirectory | Platform::FileAttributeReparsePoint)) == 0;
}

// Stays on the current entry if it is acceptable and otherwise moves forward to one that is. Next
// must therefore step once itself, or it would return the same entry again.
bool BankFolderScan::Settle()
{
  while (_haveEntry && !Acceptable()) _haveEntry = Platform::FolderFindNext(_find, &_entry);
  return _haveEntry;
}

bool BankFolderScan::Next()
{
  if (!_find || !_haveEntry) return false;
  _haveEntry = Platform::FolderFindNext(_find, &_entry);
  return Settle();
}

// The text belongs to the current entry, which Next refills, so a caller that needs it longer must
// copy it.
const char* BankFolderScan::Name() const
{
  return _haveEntry ? _entry.name : "";
}

void BankFolderScan::End()
{
  Platform::FolderFindClose(_find);
  _find = nullptr;
  _haveEntry = false;
}

// --- File access ------------------------------------------------------------------

FileBufferRef OpenFileThroughBanks(const char* path, QFileSize start, QFileSize size)
{
  if (GUseBanks)
  {
    if (QFBank* bank = GetBankList().FindBank(path))
    {
      FileBufferRef buffer = bank->ReadEntry(RelativePart(bank, path), start, size);
      if (buffer.GetRef()) return buffer;
      if (!GUsePlainFiles) return FileBufferRef();
      LogMessage("File %s not in bank", path);
    }
  }
  return OpenFileWindow(path, start, size);
}

bool FileExist(const char* path, const IBankAccessTest* access)
{
  QFBank* bank = GUseBanks ? GetBankList().FindBank(path) : nullptr;
  if (!bank) return FileExists(path);
  const char* name = RelativePart(bank, path);
  // A refusal is final: the plain file is not tried, even with GUsePlainFiles on.
  if (access && !access->CanUse(bank))
  {
    if (!bank->HasFile(name)) LogMessage("FileExist %s: access denied", path);
    return false;
  }
  if (bank->HasFile(name)) return true;
  return GUsePlainFiles && FileExists(path);
}

uint32_t GetFileTimeThroughBanks(const char* path, const IBankAccessTest* access)
{
  QFBank* bank = GUseBanks ? GetBankList().FindBank(path) : nullptr;
  if (!bank) return GetFileTimeStamp(path);
  const BankEntry& entry = bank->FindEntry(RelativePart(bank, path));
  if (access && !access->CanUse(bank))
  {
    if (entry.name.IsEmpty()) LogMessage("FileExist %s: access denied", path);
    return 0;
  }
  // FindEntry reports a missing file as an entry with an empty name. A result of 0 stands for no
  // time.
  if (entry.name.IsEmpty()) return GUsePlainFiles ? GetFileTimeStamp(path) : 0;
  if (entry.looseOverride) return GetFileTimeStamp(path);
  return entry.timeStamp;
}

QFileSize GetFileSizeThroughBanks(const char* path)
{
  QFBank* bank = GUseBanks ? GetBankList().FindBank(path) : nullptr;
  if (!bank) return GetFileSizeByName(path);
  const BankEntry& entry = bank->FindEntry(RelativePart(bank, path));
  if (entry.name.IsEmpty()) return GUsePlainFiles ? GetFileSizeByName(path) : 0;
  if (entry.looseOverride) return GetFileSizeByName(path);
  // Gives the length of the contents as read: a stored entry takes up just that in the bank, a
  // packed one has it recorded separately.
  return entry.method == BankMethod::Stored ? entry.storedSize : entry.unpackedSize;
}

bool IsFileInBank(const char* path)
{
  QFBank* bank = GUseBanks ? GetBankList().FindBank(path) : nullptr;
  if (!bank) return false;
  const BankEntry& entry = bank->FindEntry(RelativePart(bank, path));
  if (entry.name.IsEmpty()) return false;
  // An overridden entry counts as outside the bank only while plain files may be used.
  return !GUsePlainFiles || !entry.looseOverride;
}

// Groups paths by bank and orders each group by entry offset, with paths outside banks first.
// Those compare equal to each other, so only a stable sort keeps their order.
int ComparePathsInBankOrder(const char* a, const char* b)
{
  BankList& list = GetBankList();
  QFBank* bankA = list.FindBank(a);
  QFBank* bankB = list.FindBank(b);
  if (bankA != bankB)
  {
    if (!bankA) return -1;
    if (!bankB) return 1;
    // Unrelated pointers have a dependable order only through std::less. It follows addresses, so
    // the order of the banks can differ from run to run.
    return std::less<QFBank*>()(bankA, bankB) ? -1 : 1;
  }
  if (!bankA) return 0;
  QFileSize offsetA = bankA->GetEntryOffset(RelativePart(bankA, a));
  QFileSize offsetB = bankA->GetEntryOffset(RelativePart(bankA, b));
  return offsetA < offsetB ? -1 : offsetA > offsetB ? 1 : 0;
}

// --- Streams and pointers ---------------------------------------------------------

namespace
{
const PerfCounterRef& OpenCounter()
{
  static PerfCounterRef counter(TimingCounterSet(), "qfAOp", "file", GetPerfTickScale());
  return counter;
}
} // namespace

void QIFStreamB::Open(const char* path, QFileSize start, QFileSize size)
{
  PerfScope scope(OpenCounter(), OpenCounter().IsEnabled());
  FileBufferRef buffer = OpenFileThroughBanks(path, start, size);
  // The buffer already holds just the requested window, so it is attached from 0; applying start
  // again would skip data twice.
  Attach(buffer.GetRef(), 0, QFileSizeRest);
}

// The name is relative to the bank, without its prefix, and there is no fallback to a plain file.
void QIFStreamB::OpenFromBank(QFBank* bank, const char* name)
{
  FileBufferRef buffer = bank ? bank->ReadEntry(name, 0, QFileSizeRest) : FileBufferRef();
  Attach(buffer.GetRef(), 0, QFileSizeRest);
}

QFBankPointerToAny::QFBankPointerToAny(const RString& path, QFileSize start, QFileSize size)
  : _path(path), _start(start), _size(size)
{
}

FileBufferRef QFBankPointerToAny::Open()
{
  // The bank is looked up at each opening, not when the pointer is made, so banks mounted or
  // removed in between count.
  return OpenFileThroughBanks(_path, _start, _size);
}

RString QFBankPointerToAny::GetPath()
{
  return _path;
}

RefPtr<QFBankPointer> QFBankPointerToAny::SubRange(QFileSize start, QFileSize size)
{
  // The range is relative to this pointer's window and is clamped to it. In a window of 50 bytes
  // at 100, a request for 100 bytes at 20 gives 30 bytes at 120, and a start of 80 gives an empty
  // range at 150.
  QFileSize from = std::min(start, _size);
  return RefPtr<QFBankPointer>(new QFBankPointerToAny(_path, _start + from, std::min(_size - from, size)));
}

RefPtr<QFBankPointer> MakeBankPointer(const char* path, QFileSize start, QFileSize size)
{
  return RefPtr<QFBankPointer>(new QFBankPointerToAny(RString(path), start, size));
}

void AttachPointer(QIStreamDataSource& stream, QFBankPointer* pointer)
{
  FileBufferRef buffer = pointer ? pointer->Open() : FileBufferRef();
  stream.Attach(buffer.GetRef(), 0, QFileSizeRest);
}
