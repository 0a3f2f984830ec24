#include "Setup/Common/adminFolder.hpp"

#include "Setup/Common/folderTree.hpp"
#include "Setup/Common/ntCreate_win32.hpp"
#include "Setup/Common/widePath.hpp"

#include <cstring>

#include <winternl.h>

#include <sddl.h>

UniqueLocalMemory AdminOnlyFolderSecurity()
{
  // 0x1200a9: FILE_GENERIC_READ | FILE_GENERIC_EXECUTE.
  static const wchar_t sddl[] = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
    return UniqueLocalMemory();
  return UniqueLocalMemory(descriptor);
}

bool CreateAdminOnlyFolder(const wchar_t* path)
{
  UniqueLocalMemory descriptor = AdminOnlyFolderSecurity();
  if (!descriptor) return false;
  SECURITY_ATTRIBUTES security{};
  security.nLength = sizeof security;
  security.lpSecurityDescriptor = descriptor.Get();
  security.bInheritHandle = FALSE;
  return CreateDirectoryW(path, &security) != FALSE;
}

bool CreateAdminOnlyFolder(const char* path)
{
  WidePath wide;
  if (!wide.AssignAnsi(path))
  {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return CreateAdminOnlyFolder(wide.CStr());
}

namespace
{
// What is open must stay: no delete sharing.
constexpr ULONG FolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
// No delete access: other holds of the folder (HoldFolder) share with it.
constexpr ACCESS_MASK FolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

UniqueHandle CreateHeldFolder(HANDLE root, const wchar_t* path)
{
  WidePath name;
  if (!NtName(path, root != nullptr, name))
  {
    SetLastError(ERROR_INVALID_NAME);
    return UniqueHandle();
  }
  UniqueLocalMemory descriptor = AdminOnlyFolderSecurity();
  if (!descriptor) return UniqueHandle();
  return NtCreate(root, name, FolderAccess, FILE_ATTRIBUTE_NORMAL, FolderShare, FILE_CREATE,
                  FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, descriptor.Get());
}

bool SetDeleted(HANDLE handle)
{
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// source's bytes, read in pieces, through check: false at the first that fails.
template <class Check>
bool EachPiece(HeldFileSource& source, AutoArray<unsigned char>& piece, Check check)
{
  uint64_t size = source.Size();
  for (uint64_t at = 0; at < size;)
  {
    uint32_t want = size - at < uint64_t(piece.Size()) ? uint32_t(size - at) : uint32_t(piece.Size());
    if (!source.Read(at, piece.Data(), want) || !check(piece.Data(), want)) return false;
    at += want;
  }
  return true;
}
} // namespace

UniqueHandle CreateHeldAdminFolder(const wchar_t* path)
{
  return CreateHeldFolder(nullptr, path);
}

UniqueHandle CreateHeldFolderIn(HANDLE parent, const wchar_t* name)
{
  if (!parent)
  {
    SetLastError(ERROR_INVALID_HANDLE);
    return UniqueHandle();
  }
  return CreateHeldFolder(parent, name);
}

bool MemorySource::Read(uint64_t at, void* to, uint32_t size)
{
  if (at > _size || size > _size - at) return false;
  if (size > 0) memcpy(to, _data + at, size);
  return true;
}

HandleSource::HandleSource(HANDLE file) : _file(file)
{
  LARGE_INTEGER size{};
  _valid = file && file != INVALID_HANDLE_VALUE && GetFileSizeEx(file, &size) && size.QuadPart >= 0;
  _size = _valid ? uint64_t(size.QuadPart) : 0;
}

bool HandleSource::Read(uint64_t at, void* to, uint32_t size)
{
  if (!_valid) return false;
  OVERLAPPED where{};
  where.Offset = DWORD(at);
  where.OffsetHigh = DWORD(at >> 32);
  DWORD done = 0;
  return (size == 0 || ReadFile(_file, to, size, &done, &where)) && done == size;
}

UniqueHandle WriteHeldFile(HANDLE folder, const wchar_t* name, HeldFileSource& source)
{
  WidePath relative;
  if (!folder || !NtName(name, true, relative))
  {
    SetLastError(ERROR_INVALID_NAME);
    return UniqueHandle();
  }
  // Written through a handle that shares reading alone. Without delete
  // access of its own, so that the handles below may share with it.
  UniqueHandle written = NtCreate(folder, relative, GENERIC_READ | GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL,
                                  FILE_SHARE_READ, FILE_CREATE, FILE_NON_DIRECTORY_FILE, nullptr);
  if (!written) return written;
  // What was made goes through the folder's handle: the name leads only here.
  auto removeMade = [&] {
    UniqueHandle doomed = NtCreate(folder, relative, DELETE, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, nullptr);
    if (doomed) SetDeleted(doomed.Get());
  };
  DWORD error = ERROR_SUCCESS;
  auto fail = [&](DWORD why) {
    written.Reset();
    removeMade();
    SetLastError(why);
    return UniqueHandle();
  };
  constexpr int PieceBytes = 1 << 16;
  AutoArray<unsigned char> piece;
  piece.Resize(PieceBytes);
  if (piece.Size() != PieceBytes) return fail(ERROR_NOT_ENOUGH_MEMORY);
  bool complete = EachPiece(source, piece, [&](const unsigned char* data, uint32_t size) {
    DWORD done = 0;
    if (WriteFile(written.Get(), data, size, &done, nullptr) && done == size) return true;
    error = GetLastError();
    return false;
  });
  if (!complete) return fail(error == ERROR_SUCCESS ? ERROR_READ_FAULT : error);
  if (!FlushFileBuffers(written.Get())) return fail(GetLastError());

  // The hold: a second handle on the same file, opened through the first
  // (no name is read), sharing writing only while the first is open. Once
  // the first is closed a third that shares reading alone takes over; a
  // write made in between is found by the comparison below.
  UniqueHandle bridge(ReOpenFile(written.Get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0));
  if (!bridge) return fail(GetLastError());
  // None of the three shares deleting: the name stays the file's throughout.
  written.Reset();
  UniqueHandle held(ReOpenFile(bridge.Get(), GENERIC_READ, FILE_SHARE_READ, 0));
  bridge.Reset();
  auto failHeld = [&](DWORD why) {
    held.Reset();
    removeMade();
    SetLastError(why);
    return UniqueHandle();
  };
  if (!held) return failHeld(GetLastError());
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(held.Get(), &length) || uint64_t(length.QuadPart) != source.Size())
    return failHeld(ERROR_FILE_CORRUPT);
  AutoArray<unsigned char> back;
  back.Resize(PieceBytes);
  if (back.Size() != PieceBytes) return failHeld(ERROR_NOT_ENOUGH_MEMORY);
  uint64_t at = 0;
  bool same = EachPiece(source, piece, [&](const unsigned char* data, uint32_t size) {
    OVERLAPPED where{};
    where.Offset = DWORD(at);
    where.OffsetHigh = DWORD(at >> 32);
    DWORD done = 0;
    bool equal = ReadFile(held.Get(), back.Data(), size, &done, &where) && done == size &&
                 memcmp(back.Data(), data, size) == 0;
    at += size;
    return equal;
  });
  if (!same) return failHeld(ERROR_FILE_CORRUPT);
  LARGE_INTEGER start{};
  SetFilePointerEx(held.Get(), start, nullptr, FILE_BEGIN);
  return held;
}

bool RemoveHeldFolder(const wchar_t* path, UniqueHandle& held)
{
  BY_HANDLE_FILE_INFORMATION before{};
  if (!held || !GetFileInformationByHandle(held.Get(), &before))
  {
    held.Reset();
    return false;
  }
  DeleteFolderTree(path, false);
  // A handle that may delete it shares with no hold: the hold goes first,
  // and what is opened then goes only when it is the folder that was held.
  held.Reset();
  UniqueHandle doomed(CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION after{};
  if (!doomed || !GetFileInformationByHandle(doomed.Get(), &after)) return false;
  bool same = after.dwVolumeSerialNumber == before.dwVolumeSerialNumber &&
              after.nFileIndexHigh == before.nFileIndexHigh && after.nFileIndexLow == before.nFileIndexLow &&
              (after.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(after.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  return same && SetDeleted(doomed.Get());
}
