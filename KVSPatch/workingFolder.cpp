#include "KVSPatch/workingFolder.hpp"

#include "KVSPatch/applyStageRules.hpp"
#include "KVSPatch/commandRules.hpp"
#include "KVSPatch/fileUtils.hpp"
#include "KVSPatch/payloadApplyRules.hpp"
#include "KVSPatch/payloadNames.hpp"
#include "KVSPatch/payloadView.hpp"
#include "KVSPatch/patchMessages.hpp"
#include "KVSPatch/xdelta3Runner.hpp"

#include "Es/Strings/strFunctions.hpp"
#include "Setup/Common/accessList.hpp"
#include "Setup/Common/adminFolder.hpp"
#include "Setup/Common/folderTree.hpp"

#include <aclapi.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace
{
// A folder (no link) whose owner is the administrators, the system or this
// process's user: what a run of ours made. An ordinary user can make neither
// of them the owner of a folder.
bool IsOurFolder(const wchar_t* folder)
{
  UniqueHandle itself = OpenItself(folder, READ_CONTROL | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS);
  if (!itself || GetHandleKind(itself.Get()) != EntryKind::Folder || GetPathKind(folder) != EntryKind::Folder)
    return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR read = nullptr;
  if (GetSecurityInfo(itself.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &read) != ERROR_SUCCESS)
    return false;
  UniqueLocalMemory descriptor(read);
  if (!owner) return false;
  if (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid)) return true;
  AutoArray<unsigned char> buffer;
  PSID user = nullptr;
  return ReadProcessUser(buffer, &user) && EqualSid(owner, user);
}

// What stays of a folder of ours after its removal holds a link (which the
// removal leaves in place), or lies too deep to tell.
bool HoldsALink(const WidePath& folder, int depth)
{
  WidePath pattern;
  if (depth > 256 || !pattern.Append(folder.CStr()) || !pattern.Append(L"\\*")) return true;
  WIN32_FIND_DATAW found;
  UniqueFindHandle find(FindFirstFileW(pattern.CStr(), &found));
  if (!find) return false;
  do
  {
    FolderTreeStep step = ClassifyFolderTreeEntry(reinterpret_cast<const WChar16*>(found.cFileName), found.dwFileAttributes);
    if (step == FolderTreeStep::LeaveAlone) return true;
    if (step != FolderTreeStep::RemoveTree) continue;
    WidePath below;
    if (!below.Append(folder.CStr()) || !below.Append(L"\\") || !below.Append(found.cFileName) ||
        HoldsALink(below, depth + 1))
      return true;
  } while (FindNextFileW(find.Get(), &found));
  return false;
}

RString WithoutBackslash(const RString& folder)
{
  int length = folder.GetLength();
  return length > 0 && folder[length - 1] == '\\' ? RString(folder.CStr(), length - 1) : folder;
}
} // namespace

RString TemporaryFolder()
{
  wchar_t path[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, path);
  if (length == 0 || length > MAX_PATH) return RString();
  // The ANSI form must name the same folder: no character stands in for another.
  char ansi[4 * (MAX_PATH + 1)];
  BOOL substituted = FALSE;
  int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path, int(length), ansi, int(sizeof ansi), nullptr,
                                  &substituted);
  if (bytes <= 0 || substituted) return RString();
  RString folder(ansi, bytes);
  WidePath back;
  if (!back.AssignAnsi(folder) || back.Length() != int(length) || wcsncmp(back.CStr(), path, length) != 0)
    return RString();
  return folder[bytes - 1] == '\\' ? folder : folder + "\\";
}

TemporaryNaming NameTemporaryFolder()
{
  TemporaryNaming naming;
  naming._temporary = TemporaryFolder();
  if (naming._temporary.IsEmpty()) return naming;
  naming._named = WithoutBackslash(naming._temporary);
  naming._plain = IsPlainForCommandProcessor(naming._named);
  if (naming._plain) return naming;
  // A path that a command processor would split or act on (a blank in it)
  // is named by its short form when that one is plain.
  char shortForm[MAX_PATH];
  // Wine now and then finds no folder of the path when it is loaded; asked again, it does.
  DWORD length = 0;
  for (int attempt = 0; attempt < 5 && length == 0; ++attempt)
    length = GetShortPathNameA(naming._named, shortForm, MAX_PATH);
  if (length > 0 && length < MAX_PATH && IsPlainForCommandProcessor(shortForm))
  {
    naming._named = RString(shortForm, int(length));
    naming._plain = true;
  }
  return naming;
}

WorkingFolderStart WorkingFolder::Make(const char* temporaryFolder, HMODULE module)
{
  Remove();
  if (!temporaryFolder || !*temporaryFolder) return WorkingFolderStart::NoFolder;
  RString folder = WorkingFolderOf(temporaryFolder);
  // Held, the temporary folder stays where it was checked to be: no link on
  // its way, none of its folders renamed or replaced while the run lasts.
  if (!_wide.AssignAnsi(folder) || _above.Hold(temporaryFolder)._stop != PathWalk::End)
    return WorkingFolderStart::NoFolder;

  switch (GetPathKind(_wide.CStr()))
  {
  case EntryKind::Missing:
    break;
  case EntryKind::Folder:
    // An earlier run's, left when it was stopped: it goes whole, or the
    // name stays taken.
    if (!IsOurFolder(_wide.CStr())) return WorkingFolderStart::NoFolder;
    DeleteFolderTree(_wide.CStr(), true);
    if (GetPathKind(_wide.CStr()) == EntryKind::Missing) break;
    // Without a link in what stayed, what keeps it is a program of that
    // run that still has its files open.
    return IsOurFolder(_wide.CStr()) && !HoldsALink(_wide, 0) ? WorkingFolderStart::EarlierRunWorking
                                                               : WorkingFolderStart::NoFolder;
  default:
    return WorkingFolderStart::NoFolder;
  }
  // Made inside the held temporary folder and held in the same step: it
  // fails for anything there now (a leftover that stayed, or whatever took
  // its place), and from its first moment the folder is the run's.
  _itself = CreateHeldFolderIn(_above.Last(), L"KVPatch");
  if (!_itself) return WorkingFolderStart::NoFolder;
  _folder = folder;

  RString xdelta3 = _folder + "\\xdelta3.exe";
  PayloadWrite written = Write("XDELTA3.EXE", xdelta3, module);
  if (written == PayloadWrite::DiskFull) return WorkingFolderStart::DiskFull;
  if (written != PayloadWrite::Written) return WorkingFolderStart::NoXdelta3;
  SetXdelta3Path(xdelta3);
  return WorkingFolderStart::Made;
}

WorkingFolderStart WorkingFolder::MakeForRun(HMODULE module)
{
  TemporaryNaming naming = NameTemporaryFolder();
  if (naming._temporary.IsEmpty()) return WorkingFolderStart::NoFolder;
  _plainlyNamed = naming._plain;
  WidePath variable;
  if (!variable.AssignAnsi(naming._named)) return WorkingFolderStart::NoFolder;
  SetEnvironmentVariableW(L"TEMP", variable.CStr());
  SetEnvironmentVariableW(L"TMP", variable.CStr());
  return Make(naming._temporary, module);
}

HANDLE WorkingFolder::HoldInner(const RString& relative)
{
  if (relative.IsEmpty()) return _itself.Get();
  for (int i = 0; i < _innerNames.Size(); ++i)
    if (EqualNoCase(_innerNames[i], relative)) return _innerHeld[i].Get();
  // Its parent first, then the folder itself through the parent's handle.
  const char* last = strrchr(relative, '\\');
  HANDLE parent = HoldInner(last ? RString(relative.CStr(), int(last - relative.CStr())) : RString());
  WidePath name;
  if (!parent || !name.AssignAnsi(last ? last + 1 : relative.CStr())) return nullptr;
  UniqueHandle held = CreateHeldFolderIn(parent, name.CStr());
  if (!held) return nullptr;
  HANDLE handle = held.Get();
  if (_innerHeld.AddMove(held) < 0) return nullptr;
  _innerNames.Add(relative);
  return handle;
}

PayloadWrite WorkingFolder::Write(const char* member, const char* path, HMODULE module)
{
  RString below = _folder + "\\";
  if (!IsMade() || !path || !StartsNoCase(path, below) || !IsSafeMemberPath(path + below.GetLength()))
    return PayloadWrite::Failed;
  RString relative(path + below.GetLength());
  for (int i = 0; i < _fileNames.Size(); ++i)
    if (EqualNoCase(_fileNames[i], relative)) return PayloadWrite::Written;

  DWORD size = 0;
  const void* data = FindPayloadResource(&size, module, member);
  if (!data)
  {
    ShowResourceError(Format("resource: %s", member));
    return PayloadWrite::Failed;
  }
  const char* last = strrchr(relative, '\\');
  HANDLE folder = HoldInner(last ? RString(relative.CStr(), int(last - relative.CStr())) : RString());
  WidePath name;
  if (!folder || !name.AssignAnsi(last ? last + 1 : relative.CStr())) return PayloadWrite::Failed;
  PayloadBytes bytes(module, data, size);
  MemorySource source(bytes.Data(), size);
  UniqueHandle file = WriteHeldFile(folder, name.CStr(), source);
  if (!file)
  {
    DWORD error = GetLastError();
    if (!IsDiskFullError(0, error) && !HasLessRoomThan(path, size)) return PayloadWrite::Failed;
    // Said as a write the C library's disk-full error stopped.
    char text[1024];
    snprintf(text, sizeof text, "errno = %d (0x%x), %s", ENOSPC, unsigned(ENOSPC), path);
    PatchMessageBox(nullptr, text, "Error in write", MB_OK | MB_ICONINFORMATION);
    return PayloadWrite::DiskFull;
  }
  if (_files.AddMove(file) < 0) return PayloadWrite::Failed;
  _fileNames.Add(relative);
  return PayloadWrite::Written;
}

void WorkingFolder::Remove()
{
  _files.Clear();
  _fileNames.Clear();
  // Inner folders go with the tree, which none of their holds may keep.
  _innerHeld.Clear();
  _innerNames.Clear();
  if (_itself) RemoveHeldFolder(_wide.CStr(), _itself);
  _itself.Reset();
  _above.Release();
  _folder = RString();
  _wide.Cut(0);
}
