#pragma once
// Windows builds only. Where the programs' libraries come from. Both run
// with an administrator's rights from folders an ordinary user may write to
// (the download folder the patch runs from, the game folder, and %TEMP%
// below the uninstaller's copy's folder), so a library asked for by its name
// must never be found there.

#include <windows.h>

// Start-up, before anything loads a library: from then on a library loaded
// by its name comes from the system folder only. Without
// SetDefaultDllDirectories (Windows 7 before KB2533623) only the current
// folder leaves the search; the program's own folder is still searched
// first. The libraries a program imports are loaded before any of its code
// runs, from its folder first either way, unless Windows keeps them as known
// libraries: the programs import only those.
void LimitLibrarySearchToSystem();

// The system folder's library name (a file name, no path), loaded as a
// program library; null when it does not load (GetLastError says why).
// Freed by the caller (UniqueModule).
HMODULE LoadSystemLibrary(const wchar_t* name);
