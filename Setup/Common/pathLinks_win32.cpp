#include "Setup/Common/pathLinks.hpp"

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
  if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Link;
  return (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Folder : EntryKind::File;
}

PathWalk FindLinkOnPath(const wchar_t* path)
{
  AutoArray<int> ends = AbsolutePathPartEnds(Units(path));
  if (ends.Size() == 0) return Stopped(PathWalk::Refused, 0);
  WidePath prefix;
  for (int i = 0; i < ends.Size(); ++i)
  {
    prefix.Cut(0);
    if (!prefix.Append(path, ends[i])) return Stopped(PathWalk::Failed, i + 1);
    EntryKind kind = GetPathKind(prefix.CStr());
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
    SetLastError(ERROR_INVALID_NAME);
    return UniqueHandle();
  }
  return OpenItself(wide.CStr(), access, share, creation, flags);
}

EntryKind HoldFolder(const wchar_t* path, UniqueHandle& held)
{
  held.Reset();
  // Listing access takes part in sharing checks (attributes alone would
  // not), so without delete sharing nobody can open the folder to rename or
  // delete it.
  UniqueHandle folder = OpenItself(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (!folder)
  {
    EntryKind kind = GetPathKind(path);
    return kind == EntryKind::Missing || kind == EntryKind::Link ? kind : EntryKind::Failed;
  }
  EntryKind byHandle = GetHandleKind(folder.Get());
  if (byHandle != EntryKind::Folder) return byHandle;
  // Under Wine only the name shows a link; held, the name stays this folder's.
  EntryKind byName = GetPathKind(path);
  if (byName != EntryKind::Folder) return byName == EntryKind::Link ? byName : EntryKind::Failed;
  held = std::move(folder);
  return EntryKind::Folder;
}

PathWalk HeldFolderChain::HoldFrom(const wchar_t* path, const AutoArray<int>& ends, int first, int component)
{
  WidePath prefix;
  for (int i = first; i < ends.Size(); ++i, ++component)
  {
    prefix.Cut(0);
    if (!prefix.Append(path, ends[i])) return Stopped(PathWalk::Failed, component);
    UniqueHandle folder;
    EntryKind kind = HoldFolder(prefix.CStr(), folder);
    if (kind != EntryKind::Folder) return Stopped(StopFor(kind), component);
    if (_held.AddMove(folder) < 0) return Stopped(PathWalk::Failed, component);
  }
  return PathWalk();
}

PathWalk HeldFolderChain::Hold(const wchar_t* folder)
{
  Release();
  AutoArray<int> ends = AbsolutePathPartEnds(Units(folder));
  if (ends.Size() == 0) return Stopped(PathWalk::Refused, 0);
  return HoldFrom(folder, ends, 0, 1);
}

PathWalk HeldFolderChain::Hold(const char* folder)
{
  Release();
  WidePath wide;
  return wide.AssignAnsi(folder) ? Hold(wide.CStr()) : Stopped(PathWalk::Refused, 0);
}

PathWalk HeldFolderChain::Hold(const wchar_t* base, const wchar_t* relative)
{
  Release();
  AutoArray<int> baseEnds = AbsolutePathPartEnds(Units(base));
  if (baseEnds.Size() == 0 || !relative) return Stopped(PathWalk::Refused, 0);
  int baseEnd = baseEnds[baseEnds.Size() - 1];
  WidePath full;
  if (!full.Append(base, baseEnd)) return Stopped(PathWalk::Failed, 0);
  if (*relative && !(full.Append(L"\\") && full.Append(relative))) return Stopped(PathWalk::Failed, 0);
  AutoArray<int> ends = AbsolutePathPartEnds(Units(full.CStr()));
  if (ends.Size() == 0) return Stopped(PathWalk::Refused, 0);
  // Base is one component however many parts it has: its last part's.
  return HoldFrom(full.CStr(), ends, baseEnds.Size() - 1, 0);
}

PathWalk HeldFolderChain::Hold(const char* base, const char* relative)
{
  Release();
  WidePath wideBase;
  WidePath wideRelative;
  if (!wideBase.AssignAnsi(base) || !wideRelative.AssignAnsi(relative)) return Stopped(PathWalk::Refused, 0);
  return Hold(wideBase.CStr(), wideRelative.CStr());
}
