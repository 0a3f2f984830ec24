#pragma once
// Checks on paths that come from outside input (an uninstall log, a game's
// configuration) before a program running with an administrator's rights
// acts on them. Both '\' and '/' separate parts.

#include "Es/Platform/platform.hpp"

// True for a drive path "X:\" (X an ASCII letter) with at least one part
// after it, where no part is empty (one separator may end the path), "." or
// "..", holds a character Windows forbids in names (control characters,
// < > : " | ? *) or ends with a point or a space (Windows drops those, so
// "..." would name the folder above). Refused besides: relative paths, drive
// roots, "\\server" and "\\?\" forms.
bool IsSafeAbsolutePath(const char* path);
bool IsSafeAbsolutePath(const WChar16* path);

// True for one name of a file or folder: not empty, not "." or "..", no
// separator, no forbidden character and no point or space at its end.
bool IsSafeFolderName(const char* name);

// True when path lies below folder once both are read as text with "." and
// ".." resolved and the points and spaces that end a part dropped, as
// Windows reads them: folder's parts start path's parts (ASCII letters
// without case) and path has more. Empty parts do not count.
bool IsPathBelowFolder(const char* folder, const char* path);
