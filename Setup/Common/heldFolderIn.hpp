#pragma once
// Windows builds only. Names directly inside a folder that is held open
// (HoldFolder, HeldFolderChain in pathLinks.hpp), reached through the
// folder's handle: no name above it is read again, so a look-up costs one
// step however deep the folder lies.

#include "Setup/Common/pathLinks.hpp"
#include "Setup/Common/winHandles.hpp"

#include <windows.h>

// The existing name (one plain part) inside folder opened itself, as
// OpenItself opens a full path: a link is opened, not its target (on
// Windows; Wine opens a host link's target, which the handle's final path
// then shows). asFolder as FILE_FLAG_BACKUP_SEMANTICS does; without it a
// folder is not opened. Invalid on failure, GetLastError telling why.
UniqueHandle OpenItselfIn(HANDLE folder, const wchar_t* name, DWORD access, DWORD share, bool asFolder);
