#pragma once
// Windows builds only, for Setup/Common itself: NtCreateFile, for what
// CreateFileW cannot ask (a name relative to a held folder's handle, an
// access list from the instant a folder exists).

#include "Setup/Common/widePath.hpp"
#include "Setup/Common/winHandles.hpp"

#include <windows.h>
#include <winternl.h>

// A name NtCreateFile takes: one plain part relative to a handle, or an NT
// path ("\??\" and a full path) for an absolute path.
bool NtName(const wchar_t* path, bool relative, WidePath& name);

// NtCreateFile of name below root (null: name is an NT path), synchronous;
// GetLastError set from its status on failure.
UniqueHandle NtCreate(HANDLE root, const WidePath& name, ACCESS_MASK access, ULONG attributes, ULONG share,
                      ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR security);
