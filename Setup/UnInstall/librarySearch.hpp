#pragma once
// Where the uninstaller's libraries come from. It runs with an
// administrator's rights from folders an ordinary user may write to (the
// game folder, and %TEMP% below its own copy's folder), so a library asked
// for by its name must never be found there.

// Start-up, before anything loads a library: from then on a library loaded
// by its name comes from the system folder only. Without
// SetDefaultDllDirectories (Windows 7 before KB2533623) only the current
// folder leaves the search; the program's own folder is still searched
// first, which is why the second phase runs from a folder only
// administrators can write. The libraries the program imports are loaded
// before any of its code runs, from its folder first either way.
void LimitLibrarySearchToSystem();
