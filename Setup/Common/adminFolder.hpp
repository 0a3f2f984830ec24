#pragma once
// Windows builds only. A new folder that only administrators and the system
// can change, for what an elevated program keeps in a folder an ordinary user
// can write to (%TEMP%): the patcher's working folder, the uninstaller's copy
// of itself.

#include "Setup/Common/winHandles.hpp"

#include <cstdint>

#include <windows.h>

// The folder's security, from SDDL: owner BUILTIN\Administrators (so that no
// user's own SID gets the owner's implicit right to change the list), and a
// protected DACL (nothing inherited from the parent) of three entries, each
// inherited by files and folders made inside: full control for
// BUILTIN\Administrators and for LocalSystem, read and execute (list,
// traverse, read) for BUILTIN\Users, the group Windows itself grants read and
// execute in its program folders. A self-relative descriptor freed with
// LocalFree; empty on failure.
UniqueLocalMemory AdminOnlyFolderSecurity();

// Creates the folder path with that security (CreateDirectoryW). Fails when
// anything of that name exists (ERROR_ALREADY_EXISTS, a link included, which
// is never followed), when the folder above is missing, or when the token
// cannot make BUILTIN\Administrators the owner (not elevated). GetLastError
// says why. On Windows the list is the folder's from its first moment. Wine 8
// keeps no access lists on files: it maps the list to the host's mode bits
// (the creating user then keeps full control, others get nothing). The
// folders above path are the caller's to check (pathLinks.hpp).
bool CreateAdminOnlyFolder(const wchar_t* path);
// The same for a path in the ANSI code page (converted to UTF-16 exactly).
bool CreateAdminOnlyFolder(const char* path);

// Makes the new folder path with AdminOnlyFolderSecurity and holds it, in one
// step (NtCreateFile with FILE_CREATE | FILE_DIRECTORY_FILE): the handle
// (listing, traverse and attributes, as HoldFolder's) shares reading and writing but
// not deleting, so from the folder's first moment nobody can rename, delete
// or replace it while it is held. Invalid when anything of that name exists
// (ERROR_ALREADY_EXISTS; a link is never followed), when the folder above is
// missing, or when the token cannot make BUILTIN\Administrators the owner;
// GetLastError says why. The folders above path are the caller's to hold.
UniqueHandle CreateHeldAdminFolder(const wchar_t* path);
// The same for name, one plain part, made directly inside the held folder
// parent and found through its handle: no name above it is read again.
UniqueHandle CreateHeldFolderIn(HANDLE parent, const wchar_t* name);

// Where the bytes of a held file come from: read twice, once to write them
// and once to check what was written.
class HeldFileSource
{
public:
  virtual ~HeldFileSource() = default;
  virtual uint64_t Size() const = 0;
  // size bytes from offset at into to; false when they cannot be read.
  virtual bool Read(uint64_t at, void* to, uint32_t size) = 0;
};

// Bytes in memory that stay where they are while the source is used.
class MemorySource : public HeldFileSource
{
public:
  MemorySource(const void* data, uint64_t size) : _data(static_cast<const unsigned char*>(data)), _size(size) {}
  uint64_t Size() const override { return _size; }
  bool Read(uint64_t at, void* to, uint32_t size) override;

private:
  const unsigned char* _data;
  uint64_t _size;
};

// An open file (read access), read from its start; the caller holds it
// against writes while it is used.
class HandleSource : public HeldFileSource
{
public:
  explicit HandleSource(HANDLE file);
  uint64_t Size() const override { return _size; }
  bool Read(uint64_t at, void* to, uint32_t size) override;
  bool IsValid() const { return _valid; }

private:
  HANDLE _file;
  uint64_t _size = 0;
  bool _valid = false;
};

// A new file name (one plain part) directly inside the held folder, made
// through its handle where nothing of that name is, written from source and
// then held for reading and running only: the handle shares reading alone,
// so while it is open nobody can write, rename or delete the file, and a
// program started from it runs what was written. What was written is read
// back through the hold and compared with source before the handle is
// given. Invalid on any failure, with nothing of the file left (GetLastError
// says why; ERROR_DISK_FULL for a full disk).
UniqueHandle WriteHeldFile(HANDLE folder, const wchar_t* name, HeldFileSource& source);

// Removes a folder held by CreateHeldAdminFolder or CreateHeldFolderIn (its
// files' holds let go first): its content by DeleteFolderTree (which never
// follows a link) while it is held, then the folder itself, once the hold
// is let go, through a handle that is on the same folder (its file id). What
// stays (a link inside, something still open) keeps it; then false.
bool RemoveHeldFolder(const wchar_t* path, UniqueHandle& held);
