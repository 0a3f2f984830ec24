#pragma once
// Windows builds only. A new folder that only administrators and the system
// can change, for what an elevated program keeps in a folder an ordinary user
// can write to (%TEMP%): the patcher's working folder, the uninstaller's copy
// of itself.

#include "Setup/Common/winHandles.hpp"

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
