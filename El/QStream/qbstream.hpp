#pragma once
// Bank archives (".zbk"): read-only files that hold many files under relative
// names, mounted under path prefixes. QFBank is one opened bank: its
// properties, the lazily loaded table of entry headers and the content of
// its entries. The process-wide bank list and the bank-aware file functions
// answer ordinary relative paths from the mounted banks while GUseBanks is
// on, and from the disk otherwise.
//
// Layout, all integers 32-bit little-endian: an optional property header
// (empty name, method Vers, time stamp and stored size 0) with name/value
// pairs up to an empty name; entry headers (name and 0, method, unpacked
// size, reserved, time stamp, stored size); an end header (empty name); the
// data of every entry in header order; an optional trailer.

#include "El/QStream/bankLog.hpp"
#include "El/QStream/fileBuffer.hpp"
#include "El/QStream/qstream.hpp"
#include "Es/Containers/array.hpp"
#include "Es/Containers/mapStringToClass.hpp"
#include "Es/Memory/refCount.hpp"
#include "Es/Strings/rString.hpp"
#include "Es/Strings/rStringB.hpp"

#include <cstdint>

// Packing methods as the 32-bit value read from the file.
struct BankMethod
{
  static constexpr uint32_t Stored = 0;
  static constexpr uint32_t Cprs = 0x43707273; // LZSS
  static constexpr uint32_t Encr = 0x456e6372; // a registered decoder
  static constexpr uint32_t Vers = 0x56657273; // the property header only
};

// Names are kept 1023 characters long at most.
constexpr int BankNameLimit = 1023;

struct BankEntry
{
  RStringB name; // lower-cased, '\' separators
  uint32_t method = 0;
  uint32_t unpackedSize = 0;
  // From the start of the bank's data buffer; 64-bit, as the sums are.
  QFileSize offset = 0;
  uint32_t timeStamp = 0;
  uint32_t storedSize = 0;
  // A file of the same name in the bank's folder on disk is used instead.
  bool looseOverride = false;

  const char* GetKey() const { return name.CStr(); }
};

struct BankProperty
{
  RString name;
  RString value;
};

using BankTable = MapStringToClass<BankEntry>;

class QFBank;
// The caller's acceptance test of a bank; context is the caller's counted object.
using BankOpenCheck = bool (*)(QFBank* bank, RefCount* context);
using BankEntryFunction = void (*)(const BankEntry* entry, const BankTable* table, void* context);

class QFBank : public RefCount
{
public:
  QFBank();
  ~QFBank() override;
  QFBank(const QFBank&) = delete;
  QFBank& operator=(const QFBank&) = delete;

  // The file name followed by ".zbk".
  bool Open(const char* name, BankOpenCheck check = nullptr, RefCount* context = nullptr);
  // The bank stored at [start, start + size) of the file; size 0 is the whole
  // file. The window is made again whenever the bank reloads.
  bool OpenFile(const char* path, BankOpenCheck check, RefCount* context, QFileSize start, QFileSize size);
  // The caller's buffer as the bank data; such a bank never unloads.
  bool OpenOver(IFileBuffer* buffer, BankOpenCheck check = nullptr, RefCount* context = nullptr);

  bool ReadProperties();
  // Loads the table while locked and not failed.
  bool LoadHeaders();
  bool Lock();
  void Unlock();
  // Drops the table and the data buffer unless content is still open.
  void Unload();
  void UnloadIfLoaded();

  // The entry as loaded so far, else a shared empty entry. The name is cut to
  // 1023 characters and lower-cased; '/' stays '/'.
  const BankEntry& FindEntry(const char* name) const;
  // 0 when absent.
  QFileSize GetEntryOffset(const char* name) const;
  bool HasFile(const char* name);
  // The path begins with the prefix and the bank holds the rest.
  bool HasPath(const char* path);
  // The first property of that name, ignoring case; empty when absent.
  const RString& GetProperty(const char* name) const;
  // A prefix that could leave the current folder ("..", ':', a leading '\'
  // or '/') is refused: it names the log's and the loose files' folders.
  bool SetPrefix(const char* prefix);
  // Loaded, and nobody but the bank holds the data buffer.
  bool IsIdle() const;

  // --- Content ---
  // A window [start, start + size) of the entry's content (size
  // QFileSizeRest: to its end), or none.
  FileBufferRef ReadEntry(const char* name, QFileSize start = 0, QFileSize size = QFileSizeRest);
  // size bytes of the bank data at offset; false (reported) when fewer arrive.
  bool ReadStoredBytes(QFileSize offset, void* destination, size_t size, const char* entryName);
  // Marks the entries that a file below the prefix on disk overrides.
  void ApplyLooseFiles();
  void MakePermanent();
  // The file server's time stamp of the data buffer's handle; 0 without one.
  uint32_t GetBankFileTime() const;
  void ForEachEntry(BankEntryFunction function, void* context);
  // Smallest offset and largest offset + stored size; false when no entry
  // has data.
  bool GetDataRange(QFileSize& first, QFileSize& end) const;
  // The bytes after the data end and one separator byte.
  bool ReadTrailer(AutoArray<char>& buffer);
  // Entries whose data overlaps [from, to), joined with ",".
  RString NamesInRange(QFileSize from, QFileSize to) const;

  void SetLockable(bool value) { _lockable = value; }

  const RString& GetFileName() const { return _fileName; }
  const RString& GetPrefix() const { return _prefix; }
  bool IsLocked() const { return _locked; }
  bool IsLockable() const { return _lockable; }
  bool IsLoaded() const { return _loaded; }
  bool IsFailed() const { return _failed; }
  bool HasLooseOverrides() const { return _hasLooseOverrides; }
  const AutoArray<BankProperty>& GetProperties() const { return _properties; }
  const BankTable& GetTable() const { return _table; }
  IFileBuffer* GetData() const { return _data.GetRef(); }
  IBankLog* GetLog() const { return _log.GetRef(); }
  // Entries with data, in offset order.
  int DataEntryCount() const { return _byOffset.Size(); }
  const BankEntry& DataEntry(int i) const { return *_byOffset[i]; }

private:
  // Everything from an earlier open goes.
  void Reset();
  bool EnsureFileBuffer();
  void ClearTable();
  void LooseFolder(const char* folder, const char* relative);
  FileBufferRef Unpack(const BankEntry& entry, const char* name, QFileSize start, QFileSize size);

  RefPtr<IBankLog> _log;
  RString _fileName;
  BankOpenCheck _check = nullptr;
  RefPtr<RefCount> _checkContext;
  bool _locked = true;
  bool _lockable = false;
  bool _hasLooseOverrides = false;
  RString _prefix;
  BankTable _table;
  AutoArray<const BankEntry*> _byOffset;
  AutoArray<BankProperty> _properties;
  FileBufferRef _data;
  // OpenFile's window (size 0: the whole file), and OpenOver's buffer.
  QFileSize _windowStart = 0;
  QFileSize _windowSize = 0;
  bool _callerBuffer = false;
  bool _loaded = false;
  bool _failed = true;
};

// --- Decoders of 'Encr' entries ---------------------------------------------------

class BankDecoder : public RefCount
{
public:
  // Exactly size bytes into destination from the stored bytes.
  virtual bool Decode(void* destination, size_t size, QIStream& source) = 0;
};
using BankDecoderFactory = BankDecoder* (*)(int argument);

// Start-up: the end of the (empty) decoder registry joins the exit list now;
// otherwise its first use does so.
void InitBankDecoders();
// False (reported) when the name is registered already, ignoring case.
bool RegisterBankEncryption(const char* name, BankDecoderFactory factory);
// None (reported) when the name is not registered.
RefPtr<BankDecoder> CreateBankDecoder(const char* name, int argument);

// --- Bank list and bank-aware file access -----------------------------------------

// Look in the mounted banks (off); loose files on disk override entries and
// paths a bank lacks are looked for on disk (on).
extern bool GUseBanks;
extern bool GUsePlainFiles;

using BankAcceptCheck = bool (*)(QFBank* bank, RefCount* context);
using BankRemoveCallback = void (*)(QFBank* bank);

class BankList
{
public:
  constexpr BankList() = default;
  ~BankList() { Clear(); }
  BankList(const BankList&) = delete;
  BankList& operator=(const BankList&) = delete;

  // The mounted bank with the longest prefix that starts the path; the
  // earliest among equals. Never for an empty path or one with a drive.
  QFBank* FindBank(const char* path);
  // The same answer by bisection over the banks sorted by prefix.
  QFBank* FindBankSorted(const char* path);
  // Opens root + name + ".zbk"; without a prefix from its properties the
  // bank gets (name, or prefix root + name) + "\". The list holds the bank.
  QFBank* Mount(const char* root, const char* prefixRoot, const char* name, bool nameIsPrefix,
                BankOpenCheck openCheck, BankAcceptCheck acceptCheck, RefCount* context);
  // Appended whether or not it opened; the prefix is lower-cased and used as
  // given. Returns the bank's prefix.
  RString MountAs(const char* path, const char* prefix);
  void Append(QFBank* bank);
  // On the bank with exactly this prefix.
  bool Lock(const char* prefix);
  void Unlock(const char* prefix);
  void MakeLockable(const char* prefix, bool value);
  void Remove(const char* prefixRoot, const char* name, bool nameIsPrefix);
  void RemoveUnder(const char* text);
  bool RemoveBank(QFBank* bank);
  bool UnloadOneBank();
  RString NamesInRange(QFileHandle handle, QFileSize from, QFileSize to) const;
  // Told before RemoveBank or RemoveUnder takes a bank out.
  void AddRemoveCallback(BankRemoveCallback callback);
  // Clears the callbacks and releases every bank.
  void Clear();

  int Size() const { return _banks.Size(); }
  QFBank* operator[](int i) const { return _banks[i].GetRef(); }

private:
  int IndexOf(const QFBank* bank) const;
  void NotifyRemove(QFBank* bank);
  void Sort();

  AutoArray<RefPtr<QFBank>> _banks;
  bool _unsorted = false;
  AutoArray<BankRemoveCallback> _removeCallbacks;
};

// The process-wide list, built on first use.
BankList& GetBankList();

// Iterates over the bank files of a folder: names ending in ".zbk" that are
// neither folders nor reparse points.
class BankFolderScan
{
public:
  BankFolderScan() = default;
  ~BankFolderScan() { End(); }
  BankFolderScan(const BankFolderScan&) = delete;
  BankFolderScan& operator=(const BankFolderScan&) = delete;

  bool Begin(const char* folder);
  bool Next();
  // The current file name, empty when there is none.
  const char* Name() const;
  void End();

private:
  bool Acceptable() const;
  // From the current entry on, the first acceptable one.
  bool Settle();

  FixedText<1024> _path;
  Platform::FolderEntry _entry;
  bool _haveEntry = false;
  Platform::FolderFind _find = nullptr;
};

// Answers whether a caller may use a bank.
class IBankAccessTest
{
public:
  virtual bool CanUse(const QFBank* bank) const = 0;

protected:
  ~IBankAccessTest() = default;
};

FileBufferRef OpenFileThroughBanks(const char* path, QFileSize start = 0, QFileSize size = QFileSizeRest);
bool FileExist(const char* path, const IBankAccessTest* access = nullptr);
// Seconds since 1970; 0 when the file cannot be found.
uint32_t GetFileTimeThroughBanks(const char* path, const IBankAccessTest* access = nullptr);
// 0 when the file cannot be found.
QFileSize GetFileSizeThroughBanks(const char* path);
bool IsFileInBank(const char* path);
// For reading many files in the order they lie in their banks.
int ComparePathsInBankOrder(const char* a, const char* b);

// A stream over a file found in the mounted banks first.
class QIFStreamB : public QIStreamDataSource
{
public:
  QIFStreamB() = default;
  ~QIFStreamB() override = default;

  void Open(const char* path, QFileSize start = 0, QFileSize size = QFileSizeRest);
  void OpenFromBank(QFBank* bank, const char* name);
};

// A file window that resolves its path through the banks at every open.
class QFBankPointer : public RefCount
{
public:
  virtual FileBufferRef Open() = 0;
  virtual RString GetPath() = 0;
  virtual RefPtr<QFBankPointer> SubRange(QFileSize start, QFileSize size) = 0;
};

class QFBankPointerToAny : public QFBankPointer
{
public:
  QFBankPointerToAny(const RString& path, QFileSize start, QFileSize size);

  FileBufferRef Open() override;
  RString GetPath() override;
  RefPtr<QFBankPointer> SubRange(QFileSize start, QFileSize size) override;

  QFileSize GetStart() const { return _start; }
  QFileSize GetSize() const { return _size; }

private:
  RString _path;
  QFileSize _start;
  QFileSize _size;
};

RefPtr<QFBankPointer> MakeBankPointer(const char* path, QFileSize start = 0, QFileSize size = QFileSizeRest);
// Attaches the whole buffer that the pointer opens.
void AttachPointer(QIStreamDataSource& stream, QFBankPointer* pointer);
