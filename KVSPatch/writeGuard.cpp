#include "KVSPatch/writeGuard.hpp"

#include "KVSPatch/fileUtils.hpp"

#include "Es/Strings/strFunctions.hpp"
#include "Setup/Common/heldFolderIn.hpp"
#include "Setup/Common/pathLinks.hpp"
#include "Setup/Common/pathRules.hpp"
#include "Setup/Common/widePath.hpp"

#include <memory>
#include <set>
#include <string>
#include <utility>

namespace
{
RString GuardedGameFolder;

const WChar16* Units(const wchar_t* text)
{
  return reinterpret_cast<const WChar16*>(text);
}

bool Refuse(DWORD error)
{
  SetLastError(error);
  return false;
}

// The full path of an ANSI path in UTF-16: "." and ".." resolved, doubled
// separators and the points and spaces that end a part dropped, as the
// system reads the path when it acts on it.
bool FullPathOf(const char* path, WidePath& full)
{
  WidePath wide;
  if (!path || !wide.AssignAnsi(path)) return Refuse(ERROR_INVALID_NAME);
  AutoArray<wchar_t> buffer;
  DWORD length = GetFullPathNameW(wide.CStr(), 0, nullptr, nullptr);
  for (int tries = 0; tries < 2 && length > 0; ++tries)
  {
    buffer.Resize(int(length));
    if (buffer.Size() != int(length)) return Refuse(ERROR_NOT_ENOUGH_MEMORY);
    DWORD written = GetFullPathNameW(wide.CStr(), length, buffer.Data(), nullptr);
    if (written > 0 && written < length)
    {
      full.Cut(0);
      return full.Append(buffer.Data(), int(written)) || Refuse(ERROR_NOT_ENOUGH_MEMORY);
    }
    length = written;
  }
  return Refuse(ERROR_INVALID_NAME);
}

// The first part of full that is checked: the one below the game folder
// when full is the game folder or lies below it, else the drive's first
// folder. -1: full is no path to act on. gameFolder may be null or empty.
int FirstCheckedPart(const wchar_t* full, const char* gameFolder)
{
  if (AbsolutePathPartEnds(Units(full)).Size() == 0) return -1;
  WidePath game;
  if (!gameFolder || !*gameFolder || !FullPathOf(gameFolder, game)) return 0;
  int parts = LeadingFolderParts(Units(game.CStr()), Units(full));
  return parts > 0 ? parts : 0;
}

bool Prefix(const wchar_t* full, int length, WidePath& prefix)
{
  prefix.Cut(0);
  return prefix.Append(full, length) || Refuse(ERROR_NOT_ENOUGH_MEMORY);
}

// Nothing at all is at path, which reads as missing by name. Under Wine a
// link whose target is missing reads so too (its name is followed), and
// whatever creates a file or folder by that name creates its target; only an
// exclusive create sees the link. What the probe makes goes as its handle
// closes, however this process ends. A probe that fails otherwise (no
// folder, no right to create) shows no link.
bool NothingAt(const wchar_t* path)
{
  UniqueHandle probe = OpenItself(path, DELETE, 0, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
  if (probe) return true;
  DWORD error = GetLastError();
  return error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS;
}

// By names: no part of full from part first on is a link (or unreadable).
// checked, when given, is a folder whose parts were all found so (empty:
// none): those full begins with are not asked again, and it becomes full's
// folder once its parts are found so.
bool NoLinkFrom(const wchar_t* full, int first, WidePath* checked = nullptr)
{
  AutoArray<int> ends = AbsolutePathPartEnds(Units(full));
  WidePath prefix;
  int from = first;
  if (checked && checked->Length() > 0)
  {
    int length = checked->Length();
    for (int i = from; i < ends.Size() - 1; ++i)
      if (ends[i] == length && wcsncmp(full, checked->CStr(), size_t(length)) == 0) from = i + 1;
  }
  for (int i = from; i < ends.Size(); ++i)
  {
    if (!Prefix(full, ends[i], prefix)) return false;
    switch (GetPathKind(prefix.CStr()))
    {
    case EntryKind::Missing:
      // Nothing exists below it, when nothing is at it.
      return NothingAt(prefix.CStr()) || Refuse(ERROR_CANT_ACCESS_FILE);
    case EntryKind::File:
    case EntryKind::Folder:
      break;
    default:
      return Refuse(ERROR_CANT_ACCESS_FILE);
    }
  }
  // Every part was there: the folders above the last one were folders.
  if (checked && ends.Size() >= 2 && ends.Size() - 1 > first)
  {
    checked->Cut(0);
    checked->Append(full, ends[ends.Size() - 2]);
  }
  return true;
}

// The game folder at game (a full path), followed through a link at it or
// above it, held: its own final path into base.
bool HoldGameFolder(const wchar_t* game, UniqueHandle& held, FinalPathBase& base)
{
  // Opened through a link at it: the link is the installer's. Held, the
  // folder it leads to stays there.
  held.Reset(CreateFileW(game, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr));
  if (!held) return false;
  if (GetHandleKind(held.Get()) != EntryKind::Folder) return Refuse(ERROR_DIRECTORY);
  return base.Take(game, held.Get()) || Refuse(ERROR_CANT_ACCESS_FILE);
}

// What a KeptFolders scope holds: the run's game folder, taken once, and the
// way below it of the last write, kept from one write to the next.
struct KeptWays
{
  int _scopes = 0;    // KeptFolders alive
  int _pins = 0;      // WriteScopes alive that rely on _way staying held
  WidePath _gameFull; // the game folder as the paths spell it; empty: not taken
  UniqueHandle _game;
  FinalPathBase _base;
  HeldFolderChain _folders;
  WidePath _way; // the folder whose way _folders holds in full
  // _way as the disk spells it, and the names in it then, read once a way.
  WidePath _spelledFor; // the _way they were read for; empty: not read
  WidePath _spelled;
  DiskNames _names;

  void Release()
  {
    _folders.Release();
    _way.Cut(0);
    _game.Reset();
    _gameFull.Cut(0);
    Forget();
  }

  void Forget()
  {
    _spelledFor.Cut(0);
    _spelled.Cut(0);
    _names.Clear();
  }

  // The held way's spelling and listing, read at its first use: its
  // final path below the game folder's, put after the game folder as the
  // paths spell it. False when it cannot be read or reads otherwise than
  // the way by names (then paths stay as they are given).
  bool Spell()
  {
    if (_spelledFor.Length() > 0) return _spelled.Length() > 0;
    if (!_spelledFor.Append(_way.CStr())) return false;
    HANDLE last = _folders.Last();
    if (!last) return false;
    wchar_t buffer[MAX_PATH + 1];
    DWORD length = GetFinalPathNameByHandleW(last, buffer, MAX_PATH, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    int baseLength = int(wcslen(_base.Final()));
    if (length == 0 || length >= MAX_PATH || int(length) < baseLength) return false;
    const wchar_t* below = buffer + baseLength;
    int belowLength = int(length) - baseLength;
    int gameLength = _gameFull.Length();
    if (_way.Length() != gameLength + belowLength ||
        CompareStringOrdinal(below, belowLength, _way.CStr() + gameLength, belowLength, TRUE) != CSTR_EQUAL)
      return false;
    if (!_spelled.Append(_gameFull.CStr()) || !_spelled.Append(below, belowLength))
    {
      _spelled.Cut(0);
      return false;
    }
    // Through the held handle: no name above it is looked up again.
    _names.Read(last);
    return true;
  }

  // The name in the held way that name is, as the disk spells it; null when
  // none was there.
  const wchar_t* Listed(const wchar_t* name) const { return _names.Find(name); }
};
KeptWays Kept;

// full, a file in the way a KeptFolders scope holds, spelled as the disk
// spells that way and the file's name, where known: under Wine each part
// spelled otherwise costs a listing of its folder at each open, and the
// handle's checks are the same either way. Else full as it is.
void Respell(WidePath& full)
{
  if (Kept._scopes == 0 || Kept._way.Length() == 0) return;
  const wchar_t* path = full.CStr();
  const wchar_t* name = wcsrchr(path, L'\\');
  if (!name || int(name - path) != Kept._way.Length() || !name[1] ||
      CompareStringOrdinal(path, Kept._way.Length(), Kept._way.CStr(), Kept._way.Length(), TRUE) != CSTR_EQUAL)
    return;
  if (!Kept.Spell()) return;
  const wchar_t* listed = Kept.Listed(name + 1);
  WidePath spelled;
  if (!spelled.Append(Kept._spelled.CStr()) || !spelled.Append(L"\\") || !spelled.Append(listed ? listed : name + 1))
    return;
  full.Cut(0);
  full.Append(spelled.CStr());
}

// FullPathOf, respelled.
bool SpelledFullPathOf(const char* path, WidePath& full)
{
  if (!FullPathOf(path, full)) return false;
  Respell(full);
  return true;
}

// The kept base of the game folder at game (a full path) when a
// KeptFolders scope is alive and gameFolder is the run's: taken at its first
// use, then the same for every path below it. Null otherwise.
const FinalPathBase* KeptGameBase(const wchar_t* game, const char* gameFolder)
{
  if (Kept._scopes == 0 || !gameFolder || strcmp(gameFolder, GuardedGameFolder) != 0) return nullptr;
  if (Kept._gameFull.Length() > 0 && wcscmp(Kept._gameFull.CStr(), game) == 0) return &Kept._base;
  // Another spelling, or the first: taken afresh, what was kept let go
  // unless a write in progress relies on it.
  if (Kept._pins > 0) return nullptr;
  Kept.Release();
  if (!HoldGameFolder(game, Kept._game, Kept._base) || !Kept._gameFull.Append(game))
  {
    Kept.Release();
    return nullptr;
  }
  return &Kept._base;
}

// The base below which full is checked by final paths: the game folder
// (gameFolder, null or empty: none) when full lies in it, else full's drive
// root, in base. held keeps the game folder open meanwhile, or the kept one
// is used (then the answer points to it). Null on failure.
const FinalPathBase* BaseFor(const wchar_t* full, const char* gameFolder, UniqueHandle& held, FinalPathBase& base)
{
  int first = FirstCheckedPart(full, gameFolder);
  if (first < 0)
  {
    Refuse(ERROR_INVALID_NAME);
    return nullptr;
  }
  if (first == 0) return base.TakeDriveOf(full) || Refuse(ERROR_CANT_ACCESS_FILE) ? &base : nullptr;
  WidePath game;
  if (!Prefix(full, AbsolutePathPartEnds(Units(full))[first - 1], game)) return nullptr;
  if (const FinalPathBase* kept = KeptGameBase(game.CStr(), gameFolder)) return kept;
  return HoldGameFolder(game.CStr(), held, base) ? &base : nullptr;
}

// full, a file by its name, is that file itself on a handle opened on it as
// well, below the game folder as it leads (or full's drive root): under Wine
// a link to a file shows nowhere else.
bool IsFileItself(const wchar_t* full, const char* gameFolder)
{
  UniqueHandle itself =
    OpenItself(full, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0);
  if (!itself) return GetLastError() == ERROR_FILE_NOT_FOUND;
  UniqueHandle game;
  FinalPathBase taken;
  const FinalPathBase* base = BaseFor(full, gameFolder, game, taken);
  if (!base) return false;
  return GetHandleKind(itself.Get(), full, base) == EntryKind::File || Refuse(ERROR_CANT_ACCESS_FILE);
}

// What handle is on is a file at full itself (by its final path), below the
// run's game folder or full's drive root.
bool HandleIsFileAt(HANDLE handle, const wchar_t* full)
{
  UniqueHandle game;
  FinalPathBase taken;
  const FinalPathBase* base = BaseFor(full, GuardedGameFolder, game, taken);
  if (!base) return false;
  return GetHandleKind(handle, full, base) == EntryKind::File || Refuse(ERROR_CANT_ACCESS_FILE);
}

bool SetAttributesByHandle(HANDLE handle, DWORD attributes)
{
  FILE_BASIC_INFO info{};
  info.FileAttributes = attributes;
  return SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) != FALSE;
}

// spelled: path's names looked up as the disk spells the way a KeptFolders
// scope holds (SpelledFullPathOf), where path lies in it.
bool PathHasNoLink(const char* path, const char* gameFolder, WidePath* checked = nullptr, bool spelled = false)
{
  WidePath full;
  if (!(spelled ? SpelledFullPathOf(path, full) : FullPathOf(path, full))) return false;
  int first = FirstCheckedPart(full.CStr(), gameFolder);
  if (first < 0) return Refuse(ERROR_INVALID_NAME);
  if (!NoLinkFrom(full.CStr(), first, checked)) return false;
  return GetPathKind(full.CStr()) != EntryKind::File || IsFileItself(full.CStr(), gameFolder);
}
} // namespace

void SetGuardedGameFolder(const char* gameFolder)
{
  GuardedGameFolder = RString(gameFolder ? gameFolder : "");
}

RString FindLinkedPayloadTarget(const AutoArray<RString>& names, HMODULE module, const PayloadTargetFacts& facts)
{
  AutoArray<RString> lists;
  for (int i = 0; i < names.Size(); ++i)
    if (StartsNoCase(names[i], "crc\\")) lists.Add(LoadPayloadText(names[i], module));
  AutoArray<RString> paths = PayloadTargetPaths(names, lists, facts);
  // The paths come grouped by folder: each folder's parts are asked once,
  // and the game folder's final path is taken once.
  KeptFolders kept;
  WidePath checked;
  // Each folder is held and listed once, where it is there and reads as no
  // link, so that each name below it is looked up in one step (the payload
  // spells them in upper case, its lists as they come); checked by its names
  // all the same. The folder held (spelled as the first path below it gave
  // it), and the paths checked so far as the disk spells them.
  std::wstring wayFolder;
  std::unique_ptr<WriteScope> way;
  bool spelled = false;
  std::set<std::wstring> done;
  for (int i = 0; i < paths.Size(); ++i)
  {
    WidePath full;
    if (!FullPathOf(paths[i], full)) return paths[i];
    const wchar_t* name = wcsrchr(full.CStr(), L'\\');
    std::wstring folder(full.CStr(), name ? size_t(name - full.CStr()) : 0);
    if (!way || CompareStringOrdinal(folder.c_str(), -1, wayFolder.c_str(), -1, TRUE) != CSTR_EQUAL)
    {
      // Let go first: the next way is then kept, not held beside this one.
      way.reset();
      way = std::make_unique<WriteScope>();
      spelled = IsInGuardedGameFolder(paths[i]) && way->HoldFolderOf(paths[i], facts._gameFolder, false);
      wayFolder = folder;
    }
    // Another spelling of a path checked already: the same check again.
    WidePath asOnDisk;
    if (spelled && SpelledFullPathOf(paths[i], asOnDisk) && !done.insert(asOnDisk.CStr()).second) continue;
    if (!PathHasNoLink(paths[i], facts._gameFolder, &checked, spelled)) return paths[i];
  }
  return RString();
}

bool WriteScope::Hold(const wchar_t* folder, bool make, const FinalPathBase& base)
{
  UniqueHandle held;
  EntryKind kind = HoldFolder(folder, held, base);
  if (kind == EntryKind::Missing && make)
  {
    // Made inside a held folder: what is made is where it was checked to be.
    if (!CreateDirectoryW(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    kind = HoldFolder(folder, held, base);
  }
  switch (kind)
  {
  case EntryKind::Folder:
    break;
  case EntryKind::Missing:
    return Refuse(ERROR_PATH_NOT_FOUND);
  case EntryKind::File:
    return Refuse(ERROR_DIRECTORY);
  default:
    return Refuse(ERROR_CANT_ACCESS_FILE);
  }
  return _held.AddMove(held) >= 0 || Refuse(ERROR_NOT_ENOUGH_MEMORY);
}

bool WriteScope::HoldFolderOf(const char* file)
{
  return HoldWay(file, true, GuardedGameFolder, true);
}

bool WriteScope::HoldFolders(const char* folder)
{
  return HoldWay(folder, false, GuardedGameFolder, true);
}

bool WriteScope::HoldFolderOf(const char* file, const char* gameFolder, bool make)
{
  return HoldWay(file, true, gameFolder, make);
}

bool WriteScope::HoldWay(const char* path, bool file, const char* gameFolder, bool make)
{
  WidePath full;
  if (!FullPathOf(path, full)) return false;
  int first = FirstCheckedPart(full.CStr(), gameFolder);
  if (first < 0) return Refuse(ERROR_INVALID_NAME);
  AutoArray<int> ends = AbsolutePathPartEnds(Units(full.CStr()));
  int count = file ? ends.Size() - 1 : ends.Size();
  UniqueHandle game;
  FinalPathBase taken;
  const FinalPathBase* base = BaseFor(full.CStr(), gameFolder, game, taken);
  if (!base) return false;
  if (base == &Kept._base) return HoldKeptWay(full.CStr(), ends, first, count, make);
  if (game && _held.AddMove(game) < 0) return Refuse(ERROR_NOT_ENOUGH_MEMORY);
  WidePath prefix;
  for (int i = first; i < count; ++i)
    if (!(Prefix(full.CStr(), ends[i], prefix) && Hold(prefix.CStr(), make, *base))) return false;
  return true;
}

WriteScope::~WriteScope()
{
  if (_pinned) --Kept._pins;
}

bool WriteScope::HoldKeptWay(const wchar_t* full, const AutoArray<int>& ends, int first, int count, bool make)
{
  // The game folder alone: the kept scope holds it.
  if (count <= first) return true;
  WidePath way;
  if (!Prefix(full, ends[count - 1], way)) return false;
  // A way that leaves the one a write in progress relies on is held here,
  // as without a kept scope; one that goes on below it keeps it whole.
  const wchar_t* now = Kept._way.CStr();
  size_t length = wcslen(now);
  const wchar_t* next = way.CStr();
  bool extends = length > 0 && wcsncmp(next, now, length) == 0 && (next[length] == 0 || next[length] == L'\\');
  if (Kept._pins > 0 && !extends)
  {
    WidePath prefix;
    for (int i = first; i < count; ++i)
      if (!(Prefix(full, ends[i], prefix) && Hold(prefix.CStr(), make, Kept._base))) return false;
    return true;
  }
  PathWalk walk = Kept._folders.HoldBelow(Kept._base, way.CStr(), first);
  for (int made = -1; walk._stop == PathWalk::Missing && make && walk._component != made;)
  {
    // Made inside a held folder: what is made is where it was checked to be.
    made = walk._component;
    WidePath prefix;
    if (!Prefix(full, ends[first + made - 1], prefix)) return false;
    if (!CreateDirectoryW(prefix.CStr(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    walk = Kept._folders.HoldBelow(Kept._base, way.CStr(), first);
  }
  if (walk._stop == PathWalk::End)
  {
    if (wcscmp(Kept._way.CStr(), way.CStr()) != 0) Kept.Forget();
    Kept._way.Cut(0);
    if (!Kept._way.Append(way.CStr()))
    {
      Kept._folders.Release();
      return Refuse(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (!_pinned) ++Kept._pins;
    _pinned = true;
    return true;
  }
  // What is still held is what the writes in progress rely on, if any.
  if (Kept._pins == 0)
  {
    Kept._folders.Release();
    Kept._way.Cut(0);
    Kept.Forget();
  }
  switch (walk._stop)
  {
  case PathWalk::Missing:
    return Refuse(ERROR_PATH_NOT_FOUND);
  case PathWalk::Refused:
    return Refuse(ERROR_INVALID_NAME);
  case PathWalk::Failed:
  {
    WidePath prefix;
    bool file = walk._component > 0 && Prefix(full, ends[first + walk._component - 1], prefix) &&
                GetPathKind(prefix.CStr()) == EntryKind::File;
    return Refuse(file ? ERROR_DIRECTORY : ERROR_CANT_ACCESS_FILE);
  }
  default:
    return Refuse(ERROR_CANT_ACCESS_FILE);
  }
}

KeptFolders::KeptFolders()
{
  ++Kept._scopes;
}

KeptFolders::~KeptFolders()
{
  if (--Kept._scopes == 0) Kept.Release();
}

bool IsInGuardedGameFolder(const char* path)
{
  WidePath full;
  return FullPathOf(path, full) && FirstCheckedPart(full.CStr(), GuardedGameFolder) > 0;
}

bool MayReplaceFile(const char* path)
{
  WidePath full;
  if (!SpelledFullPathOf(path, full)) return false;
  EntryKind byName = GetPathKind(full.CStr());
  if (byName == EntryKind::Missing) return NothingAt(full.CStr()) || Refuse(ERROR_CANT_ACCESS_FILE);
  if (byName != EntryKind::File) return Refuse(ERROR_CANT_ACCESS_FILE);
  return IsFileItself(full.CStr(), GuardedGameFolder);
}

RString SpelledAsHeld(const char* path)
{
  WidePath full;
  if (!SpelledFullPathOf(path, full)) return path;
  // Only a spelling the ANSI code page gives back exactly.
  int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, full.CStr(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return path;
  AutoArray<char> buffer;
  buffer.Resize(bytes);
  BOOL lossy = FALSE;
  if (buffer.Size() != bytes ||
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, full.CStr(), -1, buffer.Data(), bytes, nullptr, &lossy) != bytes ||
      lossy)
    return path;
  WidePath back;
  if (!back.AssignAnsi(buffer.Data()) || wcscmp(back.CStr(), full.CStr()) != 0) return path;
  return RString(buffer.Data());
}

bool IsLinkFreePath(const char* path)
{
  return PathHasNoLink(path, GuardedGameFolder);
}

bool HoldMemberPaths(WriteScope& scope, const DeltaMemberPaths& paths)
{
  for (const RString* written : {&paths._patchFile, &paths._temporary, &paths._destination})
    if (!scope.HoldFolderOf(*written) || !MayReplaceFile(*written)) return false;
  // Read, and with a ".del" member deleted. The file it replaces was just
  // checked so, its way held and checked by handles: not asked again.
  if (strcmp(paths._source, paths._destination) == 0) return true;
  return IsLinkFreePath(paths._source) && MayReplaceFile(paths._source);
}

DWORD LinkCountOf(HANDLE file)
{
  // Not GetFileInformationByHandle: under Wine it asks for the volume too,
  // which costs a hundred times more than the count.
  FILE_STANDARD_INFO info;
  return GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) ? info.NumberOfLinks : 0;
}

bool MayReplaceFileClearingAttributes(const char* path)
{
  WidePath full;
  if (!SpelledFullPathOf(path, full)) return false;
  EntryKind byName = GetPathKind(full.CStr());
  if (byName == EntryKind::Missing) return NothingAt(full.CStr()) || Refuse(ERROR_CANT_ACCESS_FILE);
  if (byName != EntryKind::File) return Refuse(ERROR_CANT_ACCESS_FILE);
  UniqueHandle file = OpenItself(full.CStr(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0);
  // One that may not be changed is checked as MayReplaceFile checks it.
  if (!file) return IsFileItself(full.CStr(), GuardedGameFolder);
  if (!HandleIsFileAt(file.Get(), full.CStr())) return false;
  if (LinkCountOf(file.Get()) == 1) SetAttributesByHandle(file.Get(), FILE_ATTRIBUTE_NORMAL);
  return true;
}

void ClearAttributesOfSoleName(const char* path)
{
  WidePath full;
  if (!SpelledFullPathOf(path, full)) return;
  UniqueHandle file = OpenItself(full.CStr(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0);
  if (!file || LinkCountOf(file.Get()) != 1 || !HandleIsFileAt(file.Get(), full.CStr())) return;
  SetAttributesByHandle(file.Get(), FILE_ATTRIBUTE_NORMAL);
}

bool DeleteFileItself(const char* path)
{
  WidePath full;
  if (!SpelledFullPathOf(path, full)) return false;
  UniqueHandle file = OpenItself(full.CStr(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0);
  if (!file)
  {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  FILE_BASIC_INFO info;
  if (!HandleIsFileAt(file.Get(), full.CStr()) ||
      !GetFileInformationByHandleEx(file.Get(), FileBasicInfo, &info, sizeof info))
    return false;
  if (info.FileAttributes & FILE_ATTRIBUTE_READONLY)
  {
    // Cleared, it would be so for the other names too.
    if (LinkCountOf(file.Get()) != 1) return Refuse(ERROR_ACCESS_DENIED);
    if (!SetAttributesByHandle(file.Get(), FILE_ATTRIBUTE_NORMAL)) return false;
  }
  return DeleteByHandle(file.Get());
}

UniqueHandle CreateFreshFile(const char* path, DWORD access, DWORD share)
{
  WidePath full;
  if (!SpelledFullPathOf(path, full) || !DeleteFileItself(path)) return UniqueHandle();
  return OpenItself(full.CStr(), access, share, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
}

UniqueHandle OpenSoleFile(const char* path, DWORD access, DWORD share)
{
  WidePath full;
  if (!SpelledFullPathOf(path, full)) return UniqueHandle();
  UniqueHandle file = OpenItself(full.CStr(), access | FILE_READ_ATTRIBUTES, share, OPEN_EXISTING, 0);
  if (file)
  {
    if (!HandleIsFileAt(file.Get(), full.CStr())) return UniqueHandle();
    if (LinkCountOf(file.Get()) == 1) return file;
    file.Reset();
    if (!DeleteFileItself(path)) return UniqueHandle();
  }
  else if (GetLastError() != ERROR_FILE_NOT_FOUND)
  {
    return UniqueHandle();
  }
  return OpenItself(full.CStr(), access | FILE_READ_ATTRIBUTES, share, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
}

bool ReplaceByHandle(HANDLE file, const char* target)
{
  // An NT name, which the call takes as it is whether or not it converts a
  // DOS one first.
  WidePath full;
  if (!SpelledFullPathOf(target, full)) return false;
  const wchar_t* rest = full.CStr();
  const wchar_t* prefix = L"\\??\\";
  if (wcsncmp(rest, L"\\\\?\\", 4) == 0) rest += 4;
  else if (wcsncmp(rest, L"\\\\", 2) == 0)
  {
    prefix = L"\\??\\UNC\\";
    rest += 2;
  }
  WidePath name;
  if (!name.Append(prefix) || !name.Append(rest)) return Refuse(ERROR_NOT_ENOUGH_MEMORY);
  DWORD nameBytes = DWORD(name.Length()) * DWORD(sizeof(wchar_t));
  AutoArray<FILE_RENAME_INFO> buffer;
  buffer.Resize(int((sizeof(FILE_RENAME_INFO) + nameBytes) / sizeof(FILE_RENAME_INFO)) + 1);
  if (buffer.Size() == 0) return Refuse(ERROR_NOT_ENOUGH_MEMORY);
  FILE_RENAME_INFO* info = buffer.Data();
  memset(info, 0, size_t(buffer.Size()) * sizeof(FILE_RENAME_INFO));
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = nameBytes;
  memcpy(info->FileName, name.CStr(), nameBytes);
  return SetFileInformationByHandle(file, FileRenameInfo, info, DWORD(sizeof(FILE_RENAME_INFO) + nameBytes)) != FALSE;
}

UniqueHandle OpenGameFolderLog(const char* gameFolder, const char* name, GameLogAccess access)
{
  if (!gameFolder || !*gameFolder || !name || !*name)
  {
    SetLastError(ERROR_INVALID_NAME);
    return UniqueHandle();
  }
  size_t length = strlen(gameFolder);
  if (gameFolder[length - 1] == '\\' || gameFolder[length - 1] == '/') --length;
  RString path = RString(gameFolder, int(length)) + "\\" + name;
  WriteScope scope;
  WidePath full;
  if (!scope.HoldFolderOf(path, gameFolder, false) || !FullPathOf(path, full)) return UniqueHandle();

  DWORD rights = GENERIC_READ;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (access != GameLogAccess::Read)
  {
    rights = access == GameLogAccess::Write ? GENERIC_WRITE : FILE_APPEND_DATA | SYNCHRONIZE;
    share = FILE_SHARE_READ;
  }
  rights |= FILE_READ_ATTRIBUTES;
  UniqueHandle game;
  FinalPathBase taken;
  const FinalPathBase* base = BaseFor(full.CStr(), gameFolder, game, taken);
  if (!base) return UniqueHandle();
  // The log itself, a link included (then it is not used).
  UniqueHandle log = OpenItself(full.CStr(), rights, share, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (!log && access != GameLogAccess::Read && GetLastError() == ERROR_FILE_NOT_FOUND)
  {
    // Made only where nothing is: under Wine a link whose target is missing
    // reads as missing, and any other create makes that target.
    log = OpenItself(full.CStr(), rights, share, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (!log && GetLastError() == ERROR_FILE_EXISTS)
    {
      // Made meanwhile, or such a link.
      log = OpenItself(full.CStr(), rights, share, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
      if (!log && GetLastError() == ERROR_FILE_NOT_FOUND) SetLastError(ERROR_CANT_ACCESS_FILE);
    }
  }
  if (!log) return log;
  // A write through one name of a hard link changes what its other names hold.
  if (GetHandleKind(log.Get(), full.CStr(), base) != EntryKind::File || GetPathKind(full.CStr()) != EntryKind::File ||
      (access != GameLogAccess::Read && LinkCountOf(log.Get()) != 1))
  {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return UniqueHandle();
  }
  return log;
}
