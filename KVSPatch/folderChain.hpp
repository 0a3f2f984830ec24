#pragma once
// Folder chains of what the patcher installs: every folder on the way is made
// to exist and recorded for the uninstaller. Worker thread only.

#include "KVSPatch/uninstallLogWriter.hpp"

// Resolves path to a full path (at most 259 characters) and walks its
// folders below the root (FoldersOnPath) from the root down: a folder that
// can be made the process's current directory exists, else it is created.
// Each gets its "D:" entry in entries, existing or created. isFile: the last
// component is a file name and is not created. False when a folder cannot be
// created because its parent is missing (the entries before it stay), or the
// path does not resolve within the limit. Below the run's game folder
// (writeGuard.hpp) its folders are made and held first: false, with nothing
// made, entered or recorded, when one of them is a link. The process's
// current directory is left at the last folder it could enter: relative
// names such as "patch.log" resolve there.
bool MakePathLogged(const char* path, bool isFile, UninstallEntryList& entries = UninstallEntries);
