/*
 * Tells whether a path or an open handle is on the entry it names or on something a link leads to,
 * and holds folders open to keep them in place. Handles are judged by their attributes and then by
 * their final path, compared below a FinalPathBase. HeldFolderChain works from the top down: it
 * splits a path into prefix lengths, keeps the folders shared with the way before, records the new
 * way and opens what remains. The base has to be taken before a folder is checked against it, and
 * the held handles, the recorded way, its form and the base must change together.
 */
#include "Setup/Common/pathLinks.hpp"

#include "Setup/Common/heldFolderIn.hpp"
#include "Setup/Common/pathRules.hpp"
#include "Setup/Common/widePath.hpp"

#include <utility>

namespace
{
const WChar16* Units(const wchar_t* text)
{
  return reinterpret_cast<const WChar16*>(text);
}

PathWalk Stopped(PathWalk::Stop stop, int component)
{
  PathWalk walk;
  walk._stop = stop;
  walk._component = component;
  return walk;
}

// Ordinal comparison that ignores case, independent of the user's language. IsFinalPathOf gets it
// as a callback.
bool SameNames(const WChar16* a, size_t aLength, const WChar16* b, size_t bLength)
{
  return CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a), int(aLength), reinterpret_cast<const wchar_t*>(b),
                              int(bLength), TRUE) == CSTR_EQUAL;
}

// A text from a function that answers as GetFullPathNameW does: its length
// when the buffer of size units held it, the size it needs when not, 0 on
// failure.
template <class Call>
bool ReadGrowing(WidePath& out, Call call)
{
  AutoArray<wchar_t> buffer;
  DWORD size = MAX_PATH;
  // A path of 300 units answers 301 to the first buffer of 260, and the second try then reads 300.
  // The third try is for a path that grew between two calls. out is changed only once a text was
  // read.
  for (int tries = 0; tries < 3; ++tries)
  {
    buffer.Resize(int(size));
    if (buffer.Size() != int(size)) return false;
    DWORD length = call(buffer.Data(), size);
    if (length == 0) return false;
    // A length equal to size is no success: the text's length leaves out the null, so a text that
    // fitted is always shorter than its buffer.
    if (length < size)
    {
      out.Cut(0);
      return out.Append(buffer.Data(), int(length));
    }
    size = length;
  }
  return false;
}

bool ReadFinalPath(HANDLE handle, WidePath& out)
{
  return ReadGrowing(out, [handle](wchar_t* buffer, DWORD size) {
    return GetFinalPathNameByHandleW(handle, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
}

// The path as the system reads it when it opens it (relative to the current
// folder, points and spaces that end a part dropped, '/' made '\').
bool ReadFullPath(const wchar_t* path, WidePath& out)
{
  return ReadGrowing(out, [path](wchar_t* buffer, DWORD size) { return GetFullPathNameW(path, size, buffer, nullptr); });
}

// The full path with each part in its long form: as a final path names it.
// The path must exist. The short names the system makes hold a '~', so only
// a path with one is looked up part by part (under Wine that lists each
// folder on the way); a short name without one would only differ from the
// final path's long name, and the handle be refused.
bool ReadLongPath(const wchar_t* path, WidePath& out)
{
  WidePath full;
  if (!ReadFullPath(path, full)) return false;
  if (!wcschr(full.CStr(), L'~'))
  {
    out.Cut(0);
    return out.Append(full.CStr());
  }
  return ReadGrowing(out, [&full](wchar_t* buffer, DWORD size) { return GetLongPathNameW(full.CStr(), buffer, size); });
}

// For a kind that already ended a walk. File and Folder fall to Failed as well: a file where a
// folder must be held is a folder that could not be had.
PathWalk::Stop StopFor(EntryKind kind)
{
  switch (kind)
  {
  case EntryKind::Missing:
    return PathWalk::Missing;
  case EntryKind::Link:
    return PathWalk::Link;
  default:
    return PathWalk::Failed;
  }
}
} // namespace

EntryKind GetPathKind(const wchar_t* path)
{
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES)
  {
    DWORD error = GetLastError();
    // Only these two errors prove that nothing is there. Anything else, such as access denied,
    // must not read as Missing, since a caller may go on to create what is missing.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EntryKind::Missing : EntryKind::Failed;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Link;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Folder : EntryKind::File;
}

EntryKind GetPathKind(const char* path)
{
  WidePath wide;
  return wide.AssignAnsi(path) ? GetPathKind(wide.CStr()) : EntryKind::Failed;
}

EntryKind GetHandleKind(HANDLE handle)
{
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) return EntryKind::Failed;
  // Tested before the directory bit, because a junction carries both and would otherwise pass as a
  // plain folder.
  if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Link;
  return (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Folder : EntryKind::File;
}

bool FinalPathBase::Take(const wchar_t* folder, HANDLE opened)
{
  // Emptied first, so that a failure at any later step leaves Final() empty and not holding the
  // path of an earlier base.
  _final.Cut(0);
  return ReadLongPath(folder, _path) && ReadFinalPath(opened, _final);
}

bool FinalPathBase::TakeDriveOf(const wchar_t* path)
{
  _final.Cut(0);
  WidePath full;
  if (!path || !ReadFullPath(path, full)) return false;
  const wchar_t* s = full.CStr();
  bool letter = (s[0] >= L'A' && s[0] <= L'Z') || (s[0] >= L'a' && s[0] <= L'z');
  if (!letter || s[1] != L':' || s[2] != L'\\') return false;
  wchar_t root[] = {s[0], L':', L'\\', 0};
  // Opened without FILE_FLAG_OPEN_REPARSE_POINT, since the base is whatever the drive leads to. A
  // folder can only be opened with FILE_FLAG_BACKUP_SEMANTICS.
  UniqueHandle opened(CreateFileW(root, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return opened && Take(root, opened.Get());
}

EntryKind GetHandleKind(HANDLE handle, const wchar_t* path, const FinalPathBase* base)
{
  EntryKind kind = GetHandleKind(handle);
  if (kind != EntryKind::File && kind != EntryKind::Folder) return kind;
  FinalPathBase drive;
  if (!base)
  {
    if (!drive.TakeDriveOf(path)) return EntryKind::Failed;
    base = &drive;
  }
  WidePath meant;
  WidePath final;
  // Both sides are brought to long names before they are compared. For C:\PROGRA~1\x below C:\,
  // the path meant becomes C:\Program Files\x, and the handle has to report \\?\C:\Program
  // Files\x; a handle that reports \\?\D:\t comes out as Link.
  if (!ReadLongPath(path, meant) || !ReadFinalPath(handle, final)) return EntryKind::Failed;
  // Under Wine a handle opened on a link is on its target: only this shows it.
  return IsFinalPathOf(Units(final.CStr()), Units(meant.CStr()), Units(base->Path()), Units(base->Final()),
                       SameNames)
           ? kind
           : EntryKind::Link;
}

bool DeleteByHandle(HANDLE handle)
{
  FILE_DISPOSITION_INFO disposition{};
  // This only marks the entry; the name goes once the last handle on it is closed, so the caller
  // has to close its own.
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

PathWalk FindLinkOnPath(const wchar_t* path)
{
  // Each end is the length of a prefix without its closing separator: C:\a\b gives 4 and 6, so
  // C:\a is checked and then C:\a\b.
  AutoArray<int> ends = AbsolutePathPartEnds(Units(path));
  if (ends.Size() == 0) return Stopped(PathWalk::Refused, 0);
  WidePath prefix;
  for (int i = 0; i < ends.Size(); ++i)
  {
    prefix.Cut(0);
    if (!prefix.Append(path, ends[i])) return Stopped(PathWalk::Failed, i + 1);
    EntryKind kind = GetPathKind(prefix.CStr());
    // A file in the middle of the path does not stop the walk here; the look-up of the next part
    // below it does.
    if (kind != EntryKind::File && kind != EntryKind::Folder) return Stopped(StopFor(kind), i + 1);
  }
  return PathWalk();
}

PathWalk FindLinkOnPath(const char* path)
{
  WidePath wide;
  return wide.AssignAnsi(path) ? FindLinkOnPath(wide.CStr()) : Stopped(PathWalk::Refused, 0);
}

UniqueHandle OpenItself(const wchar_t* path, DWORD access, DWORD share, DWORD creation, DWORD flags)
{
  return UniqueHandle(CreateFileW(path, access, share, nullptr, creation, flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

UniqueHandle OpenItself(const char* path, DWORD access, DWORD share, DWORD creation, DWORD flags)
{
  WidePath wide;
  if (!wide.AssignAnsi(path))
  {
    // No system call has failed at this point, so the error is set by hand for callers that read
    // GetLastError.
    SetLastError(ERROR_INVALID_NAME);
    return UniqueHandle();
  }
  return OpenItself(wide.CStr(), access, share, creation, flags);
}

namespace
{
// HoldFolder, checked below below when it is given; otherwise the folder's
// own final path is taken into taken.
EntryKind HoldChecked(const wchar_t* path, UniqueHandle& held, const FinalPathBase* below, FinalPathBase* taken)
{
  // Dropped before anything can fail, so that held never keeps a folder from an earlier call
  // beside a result other than Folder.
  held.Reset();
  // Listing access takes part in sharing checks (attributes alone would
  // not), so without delete sharing nobody can open the folder to rename or
  // delete it.
  UniqueHandle folder = OpenItself(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (!folder)
  {
    // The name is asked only to explain the failed open. A file or folder that exists but could
    // not be opened is reported as Failed, so that Folder is never returned without a handle.
    EntryKind kind = GetPathKind(path);
    return kind == EntryKind::Missing || kind == EntryKind::Link ? kind : EntryKind::Failed;
  }
  EntryKind byHandle = below ? GetHandleKind(folder.Get(), path, below) : GetHandleKind(folder.Get());
  if (byHandle != EntryKind::Folder) return byHandle;
  // Under Wine only the name shows a link; held, the name stays this folder's.
  EntryKind byName = GetPathKind(path);
  if (byName != EntryKind::Folder) return byName == EntryKind::Link ? byName : EntryKind::Failed;
  // The last step that can fail: until the move below, the handle belongs to the local folder and
  // is closed on return.
  if (taken && !taken->Take(path, folder.Get())) return EntryKind::Failed;
  held = std::move(folder);
  return EntryKind::Folder;
}
} // namespace

EntryKind HoldFolder(const wchar_t* path, UniqueHandle& held)
{
  FinalPathBase drive;
  if (!drive.TakeDriveOf(path))
  {
    // HoldChecked, which otherwise empties held, is not reached on this way out.
    held.Reset();
    return EntryKind::Failed;
  }
  return HoldChecked(path, held, &drive, nullptr);
}

EntryKind HoldFolder(const wchar_t* path, UniqueHandle& held, const FinalPathBase& below)
{
  return HoldChecked(path, held, &below, nullptr);
}

EntryKind HoldBaseFolder(const wchar_t* path, UniqueHandle& held, FinalPathBase& base)
{
  return HoldChecked(path, held, nullptr, &base);
}

// Opens a folder only after the one above it is held, so the way to it cannot be swapped in
// between. On a stop the folders already added stay in _held, although _way names the whole path;
// Keep allows for that by never counting beyond _held.
PathWalk HeldFolderChain::HoldFrom(const wchar_t* path, const AutoArray<int>& ends, int first, int component)
{
  WidePath prefix;
  for (int i = first; i < ends.Size(); ++i, ++component)
  {
    prefix.Cut(0);
    if (!prefix.Append(path, ends[i])) return Stopped(PathWalk::Failed, component);
    UniqueHandle folder;
    EntryKind kind = HoldFolder(prefix.CStr(), folder, _base);
    if (kind != EntryKind::Folder) return Stopped(StopFor(kind), component);
    if (_held.AddMove(folder) < 0) return Stopped(PathWalk::Failed, component);
  }
  return PathWalk();
}

// Compares part by part, exact in case, and stops at the first difference. With C:\a\b\c held
// (ends 4, 6, 8) and C:\a\bx\d wanted (ends 4, 7, 10), the first end and its text agree and 6
// differs from 7, so one folder is kept.
int HeldFolderChain::Keep(Form form, const wchar_t* path, const AutoArray<int>& ends, int first)
{
  int kept = 0;
  if (form == _form)
  {
    int from = 0;
    while (kept < _held.Size() && kept < _wayEnds.Size() && first + kept < ends.Size())
    {
      int end = ends[first + kept];
      // The ends are compared first, so the text compared lies inside both paths. Starting at from
      // is enough, as all before it has already matched; the first round covers the drive and, for
      // a base, all of its parts.
      if (end != _wayEnds[kept] || wmemcmp(path + from, _way.CStr() + from, size_t(end - from)) != 0) break;
      from = end;
      ++kept;
    }
  }
  // With nothing shared the recorded way is cleared too. Otherwise only the handles are cut back
  // here, and the caller must follow with Remember to bring the way into line.
  if (kept == 0)
    Release();
  else
    _held.Resize(kept);
  return kept;
}

// Runs before the new folders are opened, so _wayEnds may list more than _held holds. After a
// failure the record is incomplete, and callers release the chain so that no later Keep matches
// against it.
bool HeldFolderChain::Remember(Form form, const wchar_t* path, const AutoArray<int>& ends, int first)
{
  _form = form;
  _way.Cut(0);
  _wayEnds.Clear();
  if (!_way.Append(path)) return false;
  for (int i = first; i < ends.Size(); ++i)
    if (_wayEnds.Add(ends[i]) < 0) return false;
  return true;
}

void HeldFolderChain::Release()
{
  _held.Clear();
  _form = Form::None;
  _way.Cut(0);
  _wayEnds.Clear();
}

bool HeldFolderChain::BeginAtDrive(const wchar_t* folder, AutoArray<int>& ends, int& kept, PathWalk& stopped)
{
  ends = AbsolutePathPartEnds(Units(folder));
  if (ends.Size() == 0)
  {
    Release();
    stopped = Stopped(PathWalk::Refused, 0);
    return false;
  }
  kept = Keep(Form::Drive, folder, ends, 0);
  // A kept folder shares the drive as well, since its prefix matched from the first unit, so the
  // base taken earlier still fits. With none kept, Keep has already emptied the chain and a
  // failure here leaves nothing held.
  if (kept == 0 && !_base.TakeDriveOf(folder))
  {
    stopped = Stopped(PathWalk::Failed, 1);
    return false;
  }
  if (!Remember(Form::Drive, folder, ends, 0))
  {
    Release();
    stopped = Stopped(PathWalk::Failed, kept + 1);
    return false;
  }
  return true;
}

PathWalk HeldFolderChain::Hold(const wchar_t* folder)
{
  AutoArray<int> ends;
  int kept = 0;
  PathWalk stopped;
  if (!BeginAtDrive(folder, ends, kept, stopped)) return stopped;
  // Indexes count from 0 and components from 1: with two folders kept, the walk goes on at
  // ends[2], which is component 3.
  return HoldFrom(folder, ends, kept, kept + 1);
}

PathWalk HeldFolderChain::Hold(const char* folder)
{
  WidePath wide;
  if (wide.AssignAnsi(folder)) return Hold(wide.CStr());
  // A refused path empties the chain in this form too, as it does in the wide one.
  Release();
  return Stopped(PathWalk::Refused, 0);
}

PathWalk HeldFolderChain::Hold(const wchar_t* base, const wchar_t* relative)
{
  AutoArray<int> baseEnds = AbsolutePathPartEnds(Units(base));
  WidePath full;
  AutoArray<int> ends;
  // A base that is refused or a null relative leaves ends empty and so ends as Refused below; an
  // empty relative is allowed and holds base alone.
  if (baseEnds.Size() > 0 && relative)
  {
    // The base is cut at the end of its last part, so exactly one separator joins it to relative.
    if (!full.Append(base, baseEnds[baseEnds.Size() - 1]) ||
        (*relative && !(full.Append(L"\\") && full.Append(relative))))
    {
      Release();
      return Stopped(PathWalk::Failed, 0);
    }
    ends = AbsolutePathPartEnds(Units(full.CStr()));
  }
  if (ends.Size() == 0)
  {
    Release();
    return Stopped(PathWalk::Refused, 0);
  }
  // Base is one component however many parts it has: its last part's.
  int first = baseEnds.Size() - 1;
  // For base C:\g\m and relative x\y, first is 1: _held[0] is C:\g\m as component 0, and x at
  // ends[2] is component 1.
  int kept = Keep(Form::Base, full.CStr(), ends, first);
  if (kept == 0)
  {
    WidePath prefix;
    if (!prefix.Append(full.CStr(), ends[first])) return Stopped(PathWalk::Failed, 0);
    UniqueHandle held;
    // Fills _base, against which HoldFrom checks each folder below. When the base folder was kept,
    // _base is still the one taken with it.
    EntryKind kind = HoldBaseFolder(prefix.CStr(), held, _base);
    if (kind != EntryKind::Folder) return Stopped(StopFor(kind), 0);
    if (_held.AddMove(held) < 0) return Stopped(PathWalk::Failed, 0);
    kept = 1;
  }
  if (!Remember(Form::Base, full.CStr(), ends, first))
  {
    Release();
    return Stopped(PathWalk::Failed, 0);
  }
  return HoldFrom(full.CStr(), ends, first + kept, kept);
}

PathWalk HeldFolderChain::Hold(const char* base, const char* relative)
{
  WidePath wideBase;
  WidePath wideRelative;
  if (wideBase.AssignAnsi(base) && wideRelative.AssignAnsi(relative)) return Hold(wideBase.CStr(), wideRelative.CStr());
  Release();
  return Stopped(PathWalk::Refused, 0);
}

PathWalk HeldFolderChain::HoldBelow(const FinalPathBase& base, const wchar_t* folder, int baseParts)
{
  AutoArray<int> ends = AbsolutePathPartEnds(Units(folder));
  if (ends.Size() == 0 || baseParts < 1 || baseParts > ends.Size())
  {
    Release();
    return Stopped(PathWalk::Refused, 0);
  }
  // Both texts must agree: the same path with another final path leads to another place, and
  // folders checked below the old one say nothing about the new.
  bool sameBase = _form == Form::Below && wcscmp(_base.Path(), base.Path()) == 0 &&
                  wcscmp(_base.Final(), base.Final()) == 0;
  int kept = sameBase ? Keep(Form::Below, folder, ends, baseParts) : 0;
  if (!sameBase)
  {
    // Keep is not called for a new base, so the old folders are released here, before _base stops
    // describing what they were checked below.
    Release();
    _base = base;
  }
  if (!Remember(Form::Below, folder, ends, baseParts))
  {
    Release();
    return Stopped(PathWalk::Failed, kept + 1);
  }
  // With baseParts 2 and C:\g\m\x nothing is kept at first, so the walk starts at ends[2], which
  // is x, as component 1.
  return HoldFrom(folder, ends, baseParts + kept, kept + 1);
}

// Carries two spellings of the way: prefix as the caller wrote it, for the final path check, and
// onDisk for looking up attributes by name.
PathWalk HeldFolderChain::HoldFromThrough(const wchar_t* path, const AutoArray<int>& ends, int first,
                                          const Spelling& spell)
{
  WidePath prefix;
  WidePath above;
  WidePath part;
  // The way held so far as the disk spells it, from the final path of the
  // folder held above: a name looked up there is one step at each part.
  WidePath onDisk;
  for (int i = first; i < ends.Size(); ++i)
  {
    int component = i + 1;
    prefix.Cut(0);
    if (!prefix.Append(path, ends[i])) return Stopped(PathWalk::Failed, component);
    UniqueHandle folder;
    if (i == 0)
    {
      EntryKind kind = HoldFolder(prefix.CStr(), folder, _base);
      if (kind != EntryKind::Folder) return Stopped(StopFor(kind), component);
    }
    else
    {
      above.Cut(0);
      part.Cut(0);
      // Skips the separator on both counts: in C:\GAME\Data (ends 7 and 12) the part starts at 8
      // and is 12 - 7 - 1 = 4 units long.
      if (!above.Append(path, ends[i - 1]) || !part.Append(path + ends[i - 1] + 1, ends[i] - ends[i - 1] - 1))
        return Stopped(PathWalk::Failed, component);
      HANDLE parent = Last();
      // Read from the handle only once, at the first folder opened through another; after that
      // each name is appended to it.
      if (onDisk.Length() == 0 && !ReadFinalPath(parent, onDisk)) return Stopped(PathWalk::Failed, component);
      // An empty spell means the caller's own spelling. The text returned has to stay valid until
      // the open below has used it.
      const wchar_t* name = spell ? spell(parent, above.CStr(), part.CStr()) : part.CStr();
      if (!onDisk.Append(L"\\") || !onDisk.Append(name)) return Stopped(PathWalk::Failed, component);
      // As HoldChecked: listing access without delete sharing keeps it there.
      folder = OpenItselfIn(parent, name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, true);
      EntryKind kind = EntryKind::Folder;
      if (!folder)
        kind = GetPathKind(onDisk.CStr());
      else
      {
        kind = GetHandleKind(folder.Get(), prefix.CStr(), &_base);
        // Under Wine only the name shows a link; the folders above are held.
        if (kind == EntryKind::Folder) kind = GetPathKind(onDisk.CStr());
      }
      if (kind != EntryKind::Folder)
        return Stopped(StopFor(kind == EntryKind::Missing || kind == EntryKind::Link ? kind : EntryKind::Failed),
                       component);
    }
    if (_held.AddMove(folder) < 0) return Stopped(PathWalk::Failed, component);
  }
  return PathWalk();
}

PathWalk HeldFolderChain::HoldThrough(const wchar_t* folder, const Spelling& spell)
{
  AutoArray<int> ends;
  int kept = 0;
  PathWalk stopped;
  if (!BeginAtDrive(folder, ends, kept, stopped)) return stopped;
  return HoldFromThrough(folder, ends, kept, spell);
}
