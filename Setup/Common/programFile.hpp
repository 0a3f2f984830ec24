#pragma once
// Windows builds only. The running program's own file, held: an ordinary
// user owns the folder an elevated program may have been started from, and
// may move the running file away and put another at its name.

#include "Setup/Common/widePath.hpp"
#include "Setup/Common/winHandles.hpp"

// The program's path as GetModuleFileNameW gives it, whatever its length;
// false when it cannot be read.
bool ReadProgramPath(WidePath& path);

// Opens the program's file by its UTF-16 name for reading, sharing reading
// alone, so that while the handle is open nobody writes, renames or deletes
// it; and checks that the file opened is the one the running image was
// mapped from (NtAreMappedFilesTheSame on the image and a view of the file):
// whatever was put at the name before the open is never taken for the
// program. Invalid when the name cannot be read or opened so, or leads to
// another file (ERROR_FILE_INVALID); GetLastError says why. Taken at the
// program's start, before any work whose length a user can set.
UniqueHandle HoldRunningProgramFile();
