#include "KVSPatch/payload.hpp"

#include "KVSPatch/applyStageRules.hpp"
#include "KVSPatch/fileUtils.hpp"
#include "KVSPatch/gameFolder.hpp"
#include "KVSPatch/patchActionRules.hpp"
#include "KVSPatch/patchMessages.hpp"
#include "KVSPatch/payloadNames.hpp"
#include "KVSPatch/payloadSets.hpp"
#include "KVSPatch/payloadView.hpp"
#include "KVSPatch/writeGuard.hpp"
#include "Setup/Common/winHandles.hpp"

#include "El/QStream/crc32.hpp"
#include "Es/Strings/strFunctions.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace
{
constexpr size_t WriteBlock = 1048576;

// The length of a file that opens for reading.
bool ReadableFileSize(const char* path, uint64_t& size)
{
  UniqueHandle file(
    CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER length;
  size = GetFileSizeEx(file.Get(), &length) && length.QuadPart > 0 ? uint64_t(length.QuadPart) : 0;
  return true;
}

// The folder part of path with its separator, "." for a bare name.
RString FolderOf(const char* path)
{
  const char* last = nullptr;
  for (const char* s = path; *s; ++s)
    if (*s == '\\' || *s == '/') last = s;
  return last ? RString(path, int(last - path) + 1) : RString(".");
}
} // namespace

BOOL CALLBACK CollectPayloadName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param)
{
  PatchContext& context = *reinterpret_cast<PatchContext*>(param);
  if (IS_INTRESOURCE(name)) return TRUE;
  const char* prefix = context._prefix;
  if (_strnicmp(name, prefix, strlen(prefix)) == 0)
  {
    context._touched = true;
    context._names.Add(RString(name));
  }
  return TRUE;
}

void CollectPayloadSet(PatchContext& context)
{
  context._names.Clear();
  HMODULE module = context._module ? context._module : GetModuleHandleA(nullptr);
  EnumResourceNamesA(module, RT_RCDATA, CollectPayloadName, reinterpret_cast<LONG_PTR>(&context));
}

void ShowResourceError(const char* text)
{
  DWORD error = GetLastError();
  char system[1024] = "";
  if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                      MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), system, sizeof system, nullptr))
    system[0] = 0;
  RString message = RString(system) + " " + (text ? text : "");
  PatchMessageBox(nullptr, message, "Error", MB_OK | MB_ICONINFORMATION);
}

uint32_t PayloadResourceCrc(const char* name, HMODULE module)
{
  DWORD size = 0;
  const void* data = FindPayloadResource(&size, module, name);
  if (!data) return 0;
  PayloadBytes bytes(module, data, size);
  CrcCalculator calculator;
  calculator.Reset();
  calculator.Add(bytes.Data(), ptrdiff_t(size));
  return calculator.Result();
}

uint32_t PayloadResourceSize(const char* name, HMODULE module)
{
  DWORD size = 0;
  if (!FindPayloadResource(&size, module, name))
  {
    RString upper(name);
    upper.Upper();
    ShowResourceError(Format("resource: %s", upper.CStr()));
    return 0;
  }
  return size;
}

PayloadWrite ExtractPayload(const char* name, const char* path, HMODULE module)
{
  DWORD size = 0;
  const void* data = FindPayloadResource(&size, module, name);
  if (!data)
  {
    ShowResourceError(Format("resource: %s", name));
    return PayloadWrite::Failed;
  }
  PayloadBytes bytes(module, data, size);
  return WritePayloadBytes(path, bytes.Data(), size);
}

bool ExtractPayloadResource(const char* name, const char* path, HMODULE module)
{
  return ExtractPayload(name, path, module) == PayloadWrite::Written;
}

namespace
{
// Why a write failed, read before anything else can change errno and the
// system's last error: the codes of a full disk, or a drive with less room
// than what was left to write (the C library reports a short write with
// whatever code came last).
PayloadWrite WriteFailure(int error, const char* path, uint64_t left)
{
  if (IsDiskFullError(error, GetLastError())) return PayloadWrite::DiskFull;
  return HasLessRoomThan(path, left) ? PayloadWrite::DiskFull : PayloadWrite::Failed;
}
} // namespace

PayloadWrite WritePayloadBytes(const char* path, const void* data, size_t size)
{
  if (!path || !*path) return PayloadWrite::Failed;
  // The folders on the way stay held until the file is in place: no link among them.
  WriteScope folders;
  if (!folders.HoldFolderOf(path)) return PayloadWrite::Failed;
  // The new bytes go to a file of their own first: the old file stays until
  // they are all written.
  char temporary[MAX_PATH];
  if (!GetTempFileNameA(FolderOf(path), "kvx", 0, temporary)) return WriteFailure(0, path, size);
  // Opened again by its name: written only when that is still the one file
  // made there, no name of another file's (a hard link) put in its place.
  UniqueHandle made = OpenItself(temporary, GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (!made || LinkCountOf(made.Get()) != 1 || !MayReplaceFile(temporary) || !SetEndOfFile(made.Get()))
  {
    PayloadWrite failure = made ? PayloadWrite::Failed : WriteFailure(0, path, size);
    made.Reset();
    DeleteFileItself(temporary);
    return failure;
  }
  int file = _open_osfhandle(intptr_t(made.Get()), _O_BINARY | _O_WRONLY);
  if (file < 0)
  {
    made.Reset();
    DeleteFileItself(temporary);
    return PayloadWrite::Failed;
  }
  made.Release();
  PayloadWrite result = PayloadWrite::Written;
  const char* bytes = static_cast<const char*>(data);
  for (size_t done = 0; done < size;)
  {
    size_t block = size - done < WriteBlock ? size - done : WriteBlock;
    // A write cut short is written on: the write that fails says why (a
    // full disk: ENOSPC), not a code left over from before.
    errno = 0;
    SetLastError(ERROR_SUCCESS);
    int wrote = _write(file, bytes + done, unsigned(block));
    // Wine's C library tells a write cut short as failed, with no error of
    // the system's: how far it got is where the file now stands.
    if (wrote < 0 && GetLastError() == ERROR_SUCCESS)
    {
      int64_t at = _lseeki64(file, 0, SEEK_CUR);
      if (at > int64_t(done)) wrote = int(at - int64_t(done));
    }
    if (wrote <= 0)
    {
      int error = errno;
      result = WriteFailure(error, path, size - done);
      char text[1024];
      snprintf(text, sizeof text, "errno = %d (0x%x), %s", error, unsigned(error), path);
      PatchMessageBox(nullptr, text, "Error in write", MB_OK | MB_ICONINFORMATION);
      break;
    }
    done += size_t(wrote);
  }
  if (_close(file) != 0 && result == PayloadWrite::Written) result = WriteFailure(errno, path, 0);
  if (result == PayloadWrite::Written)
  {
    // A read-only file is replaced as well, its attribute cleared where
    // this is its one name (ClearAttributesOfSoleName); a link is not.
    if (!MayReplaceFileClearingAttributes(path) ||
        !MoveFileExA(SpelledAsHeld(temporary), SpelledAsHeld(path), MOVEFILE_REPLACE_EXISTING))
      result = PayloadWrite::Failed;
  }
  if (result != PayloadWrite::Written) DeleteFileItself(temporary);
  return result;
}

bool WritePayloadFile(const char* path, const void* data, size_t size)
{
  return WritePayloadBytes(path, data, size) == PayloadWrite::Written;
}

void CountStepProgress(PatchContext& context, int64_t& total)
{
  const size_t prefixLength = strlen(context._prefix);
  for (int i = 0; i < context._names.Size(); ++i)
  {
    context._touched = true;
    const char* member = context._names[i];
    if (strlen(member) < prefixLength) continue;
    int32_t major = 0;
    int32_t minor = 0;
    const char* relative = nullptr;
    if (!ParseStepMember(member + prefixLength, major, minor, relative)) continue;
    RString target;
    if (!JoinMemberPath(context._rootFolder, relative, target)) continue;
    int suffix = VariantSuffixStart(target);
    if (suffix >= 0) target = RString(target.CStr(), suffix);
    target = RString(target.CStr(), int(GetFileExtension(target.CStr()) - target.CStr()));

    uint32_t resourceSize = PayloadResourceSize(member, context._module);
    uint64_t targetSize = 0;
    bool exists = ReadableFileSize(target, targetSize);
    total += int64_t(StepMemberProgress(resourceSize, exists, targetSize));
  }
}

DeltaMemberPaths PlanMemberOnDisk(const PatchContext& context, const DeltaMemberNames& names, DeltaSetMode mode)
{
  // A chain patches the game folder's file where it is.
  const char* targetDirectory = mode == DeltaSetMode::Step ? context._targetDirectory.CStr() : "";
  RString probe = DeltaProbePath(names, context._rootFolder, targetDirectory, mode);
  bool probeExists = !probe.IsEmpty() && IsPlainFile(probe);
  return PlanDeltaMemberPaths(names, context._rootFolder, targetDirectory, mode, probeExists);
}

namespace
{
// The bytes of a member; 0 (and no box) when it is missing.
uint64_t MemberSize(const PatchContext& context, const char* member)
{
  DWORD size = 0;
  return FindPayloadResource(&size, context._module, member) ? size : 0;
}

// A file's size, and whether it is there.
bool SizeOfFile(const char* path, uint64_t& size)
{
  size = 0;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}
} // namespace

void CountChainSpace(const PatchContext& context, RunSpace& space)
{
  for (int i = 0; i < context._names.Size(); ++i)
  {
    DeltaMemberNames names = ReadDeltaMember(context._names[i], context._prefix, DeltaSetMode::Chain);
    DeltaMemberPaths paths = PlanMemberOnDisk(context, names, DeltaSetMode::Chain);
    if (!paths._usable) continue;
    uint64_t fileSize = 0;
    bool exists = SizeOfFile(paths._source, fileSize);
    space.Add(DeltaWriteSpace(MemberSize(context, context._names[i]), exists, fileSize));
  }
}

void CountStepSpace(const PatchContext& context, RunSpace& space, AutoArray<RString>& held)
{
  for (int i = 0; i < context._names.Size(); ++i)
  {
    const char* member = context._names[i];
    DeltaMemberNames names = ReadDeltaMember(member, context._prefix, DeltaSetMode::Step);
    DeltaMemberPaths paths = PlanMemberOnDisk(context, names, DeltaSetMode::Step);
    if (!paths._usable) continue;
    uint64_t size = MemberSize(context, member);
    uint64_t sourceSize = 0;
    bool sourceExists = SizeOfFile(paths._source, sourceSize);
    uint64_t destinationSize = 0;
    bool destinationExists = SizeOfFile(paths._destination, destinationSize);
    PatchActionKind kind = PatchActionFor(PatchActionExtension(paths._patchFile));
    if (kind == PatchActionKind::Delta) space.Add(DeltaWriteSpace(size, sourceExists, sourceSize));
    else if (kind == PatchActionKind::Copy) space.Add(NewFileWriteSpace(size, destinationExists, destinationSize));
    else space.Add(MarkerWriteSpace(size));

    bool writes = kind == PatchActionKind::Delta || kind == PatchActionKind::Copy;
    if (writes && context._heldFiles && IsHeldFile(*context._heldFiles, paths._destination) &&
        !IsHeldFile(held, paths._destination))
    {
      held.Add(paths._destination);
      space.Keep(kind == PatchActionKind::Copy ? size : DeltaResultEstimate(sourceSize));
    }
  }
}

void CountWholeFileSpace(const PatchContext& context, RunSpace& space)
{
  RString root = context._rootFolder.CStr();
  if (!context._targetDirectory.IsEmpty()) root = root + context._targetDirectory + "\\";
  for (int i = 0; i < context._names.Size(); ++i)
  {
    WholeFileMember file = ReadWholeFileMember(context._names[i], context._prefix, root);
    if (!file._usable) continue;
    uint64_t existing = 0;
    bool exists = SizeOfFile(file._destination, existing);
    space.Add(WholeFileWriteSpace(MemberSize(context, context._names[i]), exists, existing));
  }
}

void RecordNotUpdated(const PatchContext& context, const char* file)
{
  if (context._notUpdated && file) context._notUpdated->Add(RString(file));
}

bool RecordFullDisk(const PatchContext& context, const char* path)
{
  if (!context._fullDisk || !context._fullDisk->IsEmpty() || !path) return false;
  *context._fullDisk = DriveText(path);
  return true;
}

void ForgetFullDisk(const PatchContext& context)
{
  if (context._fullDisk) *context._fullDisk = RString();
}

RString VersionOfFirstExecutable(const AutoArray<RString>& executables)
{
  for (int i = 0; i < executables.Size(); ++i)
  {
    RString version = ReadFileVersion(executables[i]);
    if (!version.IsEmpty()) return version;
  }
  return RString();
}
