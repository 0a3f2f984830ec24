#include "Setup/UnInstall/logReplay.hpp"

#include "El/WindowsFirewall/firewall.hpp"
#include "Setup/Common/accessList.hpp"
#include "Setup/Common/heldFolderIn.hpp"
#include "Setup/Common/pathLinks.hpp"
#include "Setup/Common/pathRules.hpp"
#include "Setup/Common/widePath.hpp"
#include "Setup/Common/winHandles.hpp"
#include "Setup/UnInstall/gameDirs.hpp"

#include <objbase.h>


namespace
{
const wchar_t* Wide(const WChar16* text)
{
  return reinterpret_cast<const wchar_t*>(text);
}

HKEY RootKey(RegistryRoot root)
{
  switch (root)
  {
  case RegistryRoot::LocalMachine:
    return HKEY_LOCAL_MACHINE;
  case RegistryRoot::CurrentUser:
    return HKEY_CURRENT_USER;
  case RegistryRoot::ClassesRoot:
  default:
    return HKEY_CLASSES_ROOT;
  }
}

using ProviderCall = HRESULT(WINAPI*)(GUID*);

ProviderCall ProviderExport(HMODULE module, const char* name)
{
  return reinterpret_cast<ProviderCall>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

bool IsGone(LONG error)
{
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

LineOutcome Outcome(bool done)
{
  return done ? LineOutcome::Done : LineOutcome::Failed;
}

// The folders on the way to path (a safe absolute path, ends its parts'
// ends), each checked and held: no name above the last part can lead
// elsewhere while chain holds them. Done when one of them is gone (so is
// path), Refused when one is a link, Failed when one cannot be checked;
// NotCounted when the way is clear. With way, its chain keeps what the way
// shares with the line before, and a folder found missing is remembered for
// the lines below it.
LineOutcome HoldTheWay(const wchar_t* path, const AutoArray<int>& ends, HeldFolderChain& chain, ReplayWay* way)
{
  if (ends.Size() == 0) return LineOutcome::Refused;
  // A part right below the root has no folder above it to hold.
  if (ends.Size() == 1)
  {
    chain.Release();
    if (way) way->SetHeld(nullptr, 0);
    return LineOutcome::NotCounted;
  }
  if (way && way->BelowMissing(path)) return LineOutcome::Done;
  int aboveLength = ends[ends.Size() - 2];
  // The chain holds this very way already: a walk would keep every folder
  // and neither open nor check one.
  if (way && chain.Size() == ends.Size() - 1 && way->HoldsWay(path, aboveLength)) return LineOutcome::NotCounted;
  WidePath above;
  if (!above.Append(path, aboveLength)) return LineOutcome::Failed;
  if (way) way->SetHeld(nullptr, 0);
  PathWalk walk = way ? chain.HoldThrough(above.CStr(),
                                          [way](HANDLE held, const wchar_t* folder, const wchar_t* name) {
                                            return way->DiskName(held, folder, int(wcslen(folder)), name);
                                          })
                      : chain.Hold(above.CStr());
  switch (walk._stop)
  {
  case PathWalk::End:
    if (way) way->SetHeld(path, aboveLength);
    return LineOutcome::NotCounted;
  case PathWalk::Missing:
    if (way && walk._component >= 1 && walk._component <= ends.Size())
      way->SetMissing(path, ends[walk._component - 1]);
    return LineOutcome::Done;
  case PathWalk::Link:
  case PathWalk::Refused:
    return LineOutcome::Refused;
  case PathWalk::Failed:
    break;
  }
  return LineOutcome::Failed;
}

// The start of the last part of a safe absolute path whose parts end at ends.
const wchar_t* LastPart(const wchar_t* path, const AutoArray<int>& ends)
{
  if (ends.Size() == 0) return path;
  int start = ends.Size() > 1 ? ends[ends.Size() - 2] + 1 : 3;
  return path + start;
}

// Whether the provider file and the folder it loads from let nobody but the
// trusted change them: whoever could would run code with our rights, the
// provider's or a library it loads from beside itself. The folder is the
// last one chain holds (none for a file right below a drive's root), looked
// at through a second handle on it. NotCounted when so; Refused when someone
// else may change either, Failed when either cannot be read.
LineOutcome ProviderTrust(HANDLE file, const HeldFolderChain& chain)
{
  ObjectTrust trust[2] = {GetObjectTrust(file), ObjectTrust::Unreadable};
  if (chain.Last())
  {
    UniqueHandle folder(ReOpenFile(chain.Last(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   FILE_FLAG_BACKUP_SEMANTICS));
    if (folder) trust[1] = GetObjectTrust(folder.Get());
  }
  if (trust[0] == ObjectTrust::Changeable || trust[1] == ObjectTrust::Changeable) return LineOutcome::Refused;
  if (trust[0] == ObjectTrust::Unreadable || trust[1] == ObjectTrust::Unreadable) return LineOutcome::Failed;
  return LineOutcome::NotCounted;
}

// What path names itself, by its name and then by a handle opened on it
// (not on a link's target): the outcome when it cannot be acted on as kind,
// NotCounted with *handle open otherwise. A link is refused however it shows.
LineOutcome OpenToAct(const wchar_t* path, EntryKind kind, DWORD access, DWORD share, DWORD flags,
                      UniqueHandle* handle)
{
  EntryKind byName = GetPathKind(path);
  if (byName == EntryKind::Missing) return LineOutcome::Done;
  if (byName == EntryKind::Link) return LineOutcome::Refused;
  if (byName != kind) return LineOutcome::Failed;
  *handle = OpenItself(path, access, share, OPEN_EXISTING, flags);
  if (!*handle) return IsGone(LONG(GetLastError())) ? LineOutcome::Done : LineOutcome::Failed;
  EntryKind byHandle = GetHandleKind(handle->Get(), path);
  if (byHandle == EntryKind::Link) return LineOutcome::Refused;
  return byHandle == kind ? LineOutcome::NotCounted : LineOutcome::Failed;
}

// OpenToAct for path's last part name inside the folder chain holds last,
// through its handle, checked below the chain's base: the folders above are
// neither walked nor looked up again. A handle opened on a link shows it,
// by its attributes on Windows and by its final path under Wine; only what
// could not be opened as kind is looked at by its name, to tell a link.
LineOutcome OpenToActIn(const HeldFolderChain& chain, const wchar_t* path, const wchar_t* name, EntryKind kind,
                        DWORD access, DWORD share, UniqueHandle* handle)
{
  *handle = OpenItselfIn(chain.Last(), name, access, share, kind == EntryKind::Folder);
  if (!*handle)
  {
    if (IsGone(LONG(GetLastError()))) return LineOutcome::Done;
    EntryKind byName = GetPathKind(path);
    if (byName == EntryKind::Missing) return LineOutcome::Done;
    return byName == EntryKind::Link ? LineOutcome::Refused : LineOutcome::Failed;
  }
  EntryKind byHandle = GetHandleKind(handle->Get(), path, chain.Base());
  if (byHandle == EntryKind::Link) return LineOutcome::Refused;
  if (byHandle == kind) return LineOutcome::NotCounted;
  handle->Reset();
  return GetPathKind(path) == EntryKind::Link ? LineOutcome::Refused : LineOutcome::Failed;
}

// What path names (its parts ending at ends), for an action on it as kind:
// through the folder the chain holds last when it holds one, else by its
// full path.
LineOutcome OpenToActOn(const HeldFolderChain& chain, ReplayWay* way, const wchar_t* path, const AutoArray<int>& ends,
                        EntryKind kind, DWORD access, DWORD share, UniqueHandle* handle)
{
  if (!chain.Last())
    return OpenToAct(path, kind, access, share, kind == EntryKind::Folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, handle);
  const wchar_t* name = LastPart(path, ends);
  if (way) name = way->DiskName(chain.Last(), path, int(name - path - 1), name);
  return OpenToActIn(chain, path, name, kind, access, share, handle);
}

AutoArray<int> PartEnds(const wchar_t* path)
{
  return AbsolutePathPartEnds(reinterpret_cast<const WChar16*>(path));
}
} // namespace

LineOutcome DeleteRegistryValue(HKEY root, const wchar_t* keyPath, const wchar_t* valueName)
{
  UniqueRegKey key;
  LONG opened = RegOpenKeyExW(root, keyPath, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, key.Put());
  if (opened != ERROR_SUCCESS) return Outcome(IsGone(opened));
  LONG deleted = RegDeleteValueW(key.Get(), valueName);
  return Outcome(deleted == ERROR_SUCCESS || IsGone(deleted));
}

LineOutcome DeleteRegistryKeyIfEmpty(HKEY root, const wchar_t* keyPath)
{
  DWORD subkeys = 0;
  {
    UniqueRegKey key;
    LONG opened = RegOpenKeyExW(root, keyPath, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.Put());
    if (opened != ERROR_SUCCESS) return Outcome(IsGone(opened));
    if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      return LineOutcome::Failed;
  }
  if (subkeys > 0) return LineOutcome::Done;
  LONG deleted = RegDeleteKeyExW(root, keyPath, KEY_WOW64_32KEY, 0);
  return Outcome(deleted == ERROR_SUCCESS || IsGone(deleted));
}

LineOutcome RemoveEmptyFolder(const wchar_t* path, ReplayWay* way)
{
  // Not a fixed drive's root: the system folder always exists.
  wchar_t system[MAX_PATH];
  UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length > 0 && length < MAX_PATH) SetCurrentDirectoryW(system);
  // Holding the folder above lets go of the folder itself and of all below
  // it that the chain held: its own holds cannot keep it from going.
  HeldFolderChain own;
  HeldFolderChain& chain = way ? way->Chain() : own;
  AutoArray<int> ends = PartEnds(path);
  LineOutcome held = HoldTheWay(path, ends, chain, way);
  if (held != LineOutcome::NotCounted) return held;
  UniqueHandle folder;
  LineOutcome opened = OpenToActOn(chain, way, path, ends, EntryKind::Folder, DELETE | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &folder);
  if (opened != LineOutcome::NotCounted) return opened;
  if (DeleteByHandle(folder.Get())) return LineOutcome::Done;
  // A folder that still holds something keeps it, as the log's order means.
  return Outcome(GetLastError() == ERROR_DIR_NOT_EMPTY);
}

LineOutcome DeleteLoggedFile(const wchar_t* path, ReplayWay* way)
{
  HeldFolderChain own;
  HeldFolderChain& chain = way ? way->Chain() : own;
  AutoArray<int> ends = PartEnds(path);
  LineOutcome held = HoldTheWay(path, ends, chain, way);
  if (held != LineOutcome::NotCounted) return held;
  UniqueHandle file;
  LineOutcome opened = OpenToActOn(chain, way, path, ends, EntryKind::File, DELETE | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &file);
  if (opened != LineOutcome::NotCounted) return opened;
  return Outcome(DeleteByHandle(file.Get()));
}

LineOutcome RemoveGameExplorerEntry(const wchar_t* library, const GameExplorerGuid& guid, ReplayWay* way)
{
  HeldFolderChain own;
  HeldFolderChain& chain = way ? way->Chain() : own;
  AutoArray<int> ends = PartEnds(library);
  LineOutcome wayHeld = HoldTheWay(library, ends, chain, way);
  // A provider that is gone cannot remove its entry.
  if (wayHeld != LineOutcome::NotCounted) return wayHeld == LineOutcome::Done ? LineOutcome::Failed : wayHeld;
  // Held for reading without write or delete sharing while it loads: the
  // file checked is the file loaded.
  UniqueHandle held;
  LineOutcome opened = OpenToActOn(chain, way, library, ends, EntryKind::File,
                                   FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_SHARE_READ, &held);
  if (opened != LineOutcome::NotCounted) return opened == LineOutcome::Done ? LineOutcome::Failed : opened;
  LineOutcome trusted = ProviderTrust(held.Get(), chain);
  if (trusted != LineOutcome::NotCounted) return trusted;
  bool called = false;
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    // What the provider itself loads comes from its own folder or the
    // system's.
    UniqueModule module(
      LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
    // A system without those flags (Windows 7 before KB2533623).
    if (!module && GetLastError() == ERROR_INVALID_PARAMETER)
      module.Reset(LoadLibraryExW(library, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (module)
    {
      GUID id;
      id.Data1 = guid.data1;
      id.Data2 = guid.data2;
      id.Data3 = guid.data3;
      for (int i = 0; i < 8; ++i) id.Data4[i] = guid.data4[i];
      if (ProviderCall remove = ProviderExport(module.Get(), "RemoveFromGameExplorer"))
      {
        remove(&id);
        called = true;
      }
      if (ProviderCall tasks = ProviderExport(module.Get(), "RemoveTasks"))
      {
        tasks(&id);
        called = true;
      }
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return Outcome(called);
}

LineOutcome ApplyLogAction(const LogAction& action, UserFilesInfo& info, ReplayWay* way)
{
  switch (action.kind)
  {
  case LogActionKind::RegistryKey:
    return DeleteRegistryKeyIfEmpty(RootKey(action.root), Wide(action.text));
  case LogActionKind::RegistryValue:
    return DeleteRegistryValue(RootKey(action.root), Wide(action.text), Wide(action.valueName));
  case LogActionKind::Folder:
    return RemoveEmptyFolder(Wide(action.text), way);
  case LogActionKind::File:
    return DeleteLoggedFile(Wide(action.text), way);
  case LogActionKind::GameExplorer:
    return RemoveGameExplorerEntry(Wide(action.text), action.guid, way);
  case LogActionKind::UserFolders:
    switch (info.ProcessLine(action.text))
    {
    case UserLineResult::Stored:
      return LineOutcome::Done;
    case UserLineResult::Refused:
      return LineOutcome::Refused;
    case UserLineResult::Ignored:
      return LineOutcome::NotCounted;
    }
    return LineOutcome::NotCounted;
  case LogActionKind::Firewall:
    // Not listed fails as a removal does: whether it is still there cannot
    // be told, and an exception left over removes nothing of anyone's.
    FirewallRemoveApp(Wide(action.text));
    return LineOutcome::Done;
  case LogActionKind::Refused:
    return LineOutcome::Refused;
  case LogActionKind::Skip:
    break;
  }
  return LineOutcome::NotCounted;
}

LineOutcome ProcessLogLine(const char* line, size_t length, const char* ownFolder, UserFilesInfo& info,
                           ReplayWay* way)
{
  return ApplyLogAction(ParseLogAction(line, length, ownFolder), info, way);
}

const wchar_t* ReplayWay::DiskName(HANDLE held, const wchar_t* folder, int length, const wchar_t* name)
{
  Listing* listing = nullptr;
  for (int i = 0; i < 2; ++i)
  {
    Listing& l = _listings[i];
    if (l.held == held && l.folder.Length() == length && wmemcmp(l.folder.CStr(), folder, size_t(length)) == 0)
    {
      listing = &l;
      // The one used last stays: the folder above is asked between the
      // files of each folder below it, and must not be listed again each time.
      _newest = i;
    }
  }
  if (!listing)
  {
    _newest = 1 - _newest;
    listing = &_listings[_newest];
    listing->held = held;
    listing->names.Clear();
    listing->folder.Cut(0);
    if (!listing->folder.Append(folder, length))
    {
      listing->held = nullptr;
      return name;
    }
    // Through the handle: the names above the folder are not looked up again.
    listing->names.Read(held);
  }
  const wchar_t* found = listing->names.Find(name);
  return found ? found : name;
}

bool ReplayWay::HoldsWay(const wchar_t* path, int length) const
{
  return _held.Length() == length && length > 0 && wmemcmp(_held.CStr(), path, size_t(length)) == 0;
}

void ReplayWay::SetHeld(const wchar_t* folder, int length)
{
  _held.Cut(0);
  if (folder && !_held.Append(folder, length)) _held.Cut(0);
}

bool ReplayWay::BelowMissing(const wchar_t* path) const
{
  int length = _missing.Length();
  return length > 0 && wcsncmp(path, _missing.CStr(), size_t(length)) == 0 &&
         (path[length] == L'\\' || path[length] == L'/');
}

void ReplayWay::SetMissing(const wchar_t* folder, int length)
{
  _missing.Cut(0);
  if (!_missing.Append(folder, length)) _missing.Cut(0);
}

LogFileRead HoldUninstallLogFile(const wchar_t* path, UniqueHandle* file)
{
  file->Reset(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (*file) return LogFileRead::Read;
  return IsGone(LONG(GetLastError())) ? LogFileRead::Missing : LogFileRead::NotRead;
}

LogFileRead ReadUninstallLog(HANDLE file, UninstallLogContent* content)
{
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) return LogFileRead::NotRead;
  if (size.QuadPart > UninstallLogMaxBytes) return LogFileRead::TooLarge;
  UninstallLogContentReader reader;
  int64_t total = 0;
  char buffer[64 * 1024];
  for (;;)
  {
    OVERLAPPED at{};
    at.Offset = DWORD(total);
    at.OffsetHigh = DWORD(uint64_t(total) >> 32);
    DWORD read = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &read, &at))
    {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return LogFileRead::NotRead;
    }
    if (read == 0) break;
    total += read;
    if (total > UninstallLogMaxBytes) return LogFileRead::TooLarge;
    reader.Read(buffer, read);
  }
  reader.Finish(content);
  return LogFileRead::Read;
}

LogFileRead ReadUninstallLogFile(const wchar_t* path, UninstallLogContent* content)
{
  UniqueHandle file;
  LogFileRead held = HoldUninstallLogFile(path, &file);
  return held == LogFileRead::Read ? ReadUninstallLog(file.Get(), content) : held;
}

ReplayTally ReplayUninstallLog(const UninstallLogContent& content, const char* ownFolder, UserFilesInfo& info)
{
  ReplayTally tally;
  for (int i = 0; i < content.refusedLines + content.damagedLines; ++i) tally.Add(LineOutcome::Refused);
  int secondPass = 0;
  AutoArray<RString> order = ReplayOrder(content.lines, &secondPass);
  ReplayWay way;
  for (int i = 0; i < order.Size(); ++i)
  {
    // Once every P line is known: the configuration would give the same
    // names however often it were read. One that does not load leaves its
    // folders where they are: the end must not say all went.
    if (i == secondPass && !info.ReadFolderNames()) tally.Add(LineOutcome::Failed);
    tally.Add(ProcessLogLine(order[i], size_t(order[i].GetLength()), ownFolder, info, &way));
  }
  if (secondPass == order.Size() && !info.ReadFolderNames()) tally.Add(LineOutcome::Failed);
  return tally;
}
