#include "KVSPatch/workingFolder.hpp"

#include "KVSPatch/applyStageRules.hpp"
#include "KVSPatch/commandRules.hpp"
#include "KVSPatch/fileUtils.hpp"
#include "KVSPatch/payloadApplyRules.hpp"
#include "KVSPatch/payloadView.hpp"
#include "KVSPatch/xdelta3Runner.hpp"

#include "Setup/Common/accessList.hpp"
#include "Setup/Common/adminFolder.hpp"
#include "Setup/Common/folderTree.hpp"

#include <aclapi.h>

#include <cstring>
#include <utility>

namespace
{
constexpr DWORD CompareBlock = 1 << 16;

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

// The bytes of an open file are size bytes equal to data.
bool HasBytes(HANDLE file, const void* data, DWORD size)
{
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(file, &length) || length.QuadPart != LONGLONG(size)) return false;
  AutoArray<unsigned char> block;
  block.Resize(int(size < CompareBlock ? size : CompareBlock));
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (DWORD at = 0; at < size;)
  {
    DWORD want = size - at < CompareBlock ? size - at : CompareBlock;
    DWORD done = 0;
    if (block.Size() < int(want) || !ReadFile(file, block.Data(), want, &done, nullptr) || done != want ||
        memcmp(block.Data(), bytes + at, want) != 0)
      return false;
    at += done;
  }
  return true;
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
  // Fails for anything there now: a leftover that stayed, or whatever took
  // its place.
  if (!CreateAdminOnlyFolder(_wide.CStr())) return WorkingFolderStart::NoFolder;
  // Held from here on; what is held must be the folder just made.
  if (HoldFolder(_wide.CStr(), _itself) != EntryKind::Folder || !IsOurFolder(_wide.CStr()))
  {
    _itself.Reset();
    return WorkingFolderStart::NoFolder;
  }
  _folder = folder;

  RString xdelta3 = _folder + "\\xdelta3.exe";
  PayloadWrite written = ExtractPayload("XDELTA3.EXE", xdelta3, module);
  if (written == PayloadWrite::DiskFull) return WorkingFolderStart::DiskFull;
  if (written != PayloadWrite::Written || !HoldExtracted(xdelta3, "XDELTA3.EXE", module))
    return WorkingFolderStart::NoXdelta3;
  SetXdelta3Path(xdelta3);
  return WorkingFolderStart::Made;
}

WorkingFolderStart WorkingFolder::MakeForRun(HMODULE module)
{
  RString temporary = TemporaryFolder();
  if (temporary.IsEmpty()) return WorkingFolderStart::NoFolder;
  RString named = WithoutBackslash(temporary);
  _plainlyNamed = IsPlainForCommandProcessor(named);
  if (!_plainlyNamed)
  {
    char shortForm[MAX_PATH];
    // Wine now and then finds no folder of the path when it is loaded; asked again, it does.
    DWORD length = 0;
    for (int attempt = 0; attempt < 5 && length == 0; ++attempt) length = GetShortPathNameA(named, shortForm, MAX_PATH);
    if (length > 0 && length < MAX_PATH && IsPlainForCommandProcessor(shortForm))
    {
      named = RString(shortForm, int(length));
      _plainlyNamed = true;
    }
  }
  WidePath variable;
  if (!variable.AssignAnsi(named)) return WorkingFolderStart::NoFolder;
  SetEnvironmentVariableW(L"TEMP", variable.CStr());
  SetEnvironmentVariableW(L"TMP", variable.CStr());
  return Make(temporary, module);
}

bool WorkingFolder::HoldExtracted(const char* path, const char* member, HMODULE module)
{
  WidePath wide;
  DWORD size = 0;
  const void* data = FindPayloadResource(&size, module, member);
  if (!IsMade() || !data || !wide.AssignAnsi(path)) return false;
  // Sharing reading (and so running) only: no write, rename or delete
  // while it is held.
  UniqueHandle file = OpenItself(wide.CStr(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (!file || GetHandleKind(file.Get()) != EntryKind::File || GetPathKind(wide.CStr()) != EntryKind::File ||
      !HasBytes(file.Get(), PayloadBytes(module, data, size).Data(), size))
    return false;
  return _programs.AddMove(file) >= 0;
}

bool WorkingFolder::HoldSetFiles(const PatchContext& context, RString& failed)
{
  for (int i = 0; i < context._names.Size(); ++i)
  {
    WholeFileMember file = ReadWholeFileMember(context._names[i], context._prefix, context._rootFolder);
    if (!file._usable || !HoldExtracted(file._destination, context._names[i], context._module))
    {
      failed = file._usable ? file._relative : context._names[i];
      return false;
    }
  }
  return true;
}

void WorkingFolder::Remove()
{
  _programs.Clear();
  _itself.Reset();
  if (IsMade()) DeleteFolderTree(_wide.CStr(), true);
  _above.Release();
  _folder = RString();
  _wide.Cut(0);
}
