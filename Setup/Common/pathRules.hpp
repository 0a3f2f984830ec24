#pragma once
// Checks on paths that come from outside input (an uninstall log, a game's
// configuration, a payload, the registry) before a program running with an
// administrator's rights acts on them. Both '\' and '/' separate parts.

#include "Es/Containers/array.hpp"
#include "Es/Platform/platform.hpp"

#include <cstddef>

// True when the part (length units, no separator) names a device in every
// folder: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9 (also with
// the superscript digits 1, 2 and 3), in any case, with or without an
// extension, and with points or spaces after the name ("nul .txt", "AUX.").
// In the char form the superscripts are the ANSI code page's 0xB9, 0xB2, 0xB3.
bool IsDeviceName(const char* part, size_t length);
bool IsDeviceName(const WChar16* part, size_t length);

// An absolute local path: "X:" (X an ASCII letter), a separator, and at
// least one part; one separator may end it. Every part is a plain name: not
// empty, not "." or "..", no character Windows forbids in names (control
// characters, < > : " | ? *), no point or space at its end (Windows drops
// those, so "..." would name the folder above) and no device name. So
// refused besides: relative paths, "X:name", drive roots, and every form
// that starts with a separator ("\x", "\\server\share", "//host/share",
// "\/host", "\\?\", "\\.\"); "X:/a/b" is taken like "X:\a\b".
bool IsSafeAbsolutePath(const char* path);
bool IsSafeAbsolutePath(const WChar16* path);

// For a path IsSafeAbsolutePath takes: the end of each part below the drive
// root, in order, so that path's first end[i] units name the i-th folder or
// file (without a separator after it): "C:\A\B\" gives 4 and 6. Empty for a
// path the rule refuses.
AutoArray<int> AbsolutePathPartEnds(const WChar16* path);

// True for one name of a file or folder: not empty, not "." or "..", no
// separator, no forbidden character, no point or space at its end and no
// device name.
bool IsSafeFolderName(const char* name);

// True when path lies below folder once both are read as text with "." and
// ".." resolved and the points and spaces that end a part dropped, as
// Windows reads them: folder's parts start path's parts (ASCII letters
// without case) and path has more. Empty parts do not count.
bool IsPathBelowFolder(const char* folder, const char* path);

// Two names (lengths in units) that the file system takes for one: Windows
// compares them ordinally, case ignored (CompareStringOrdinal). Passed in,
// so that the rule below needs no system.
using SameNameTest = bool (*)(const WChar16* a, size_t aLength, const WChar16* b, size_t bLength);

// Whether final, the final path of a handle (GetFinalPathNameByHandleW:
// "\\?\C:\..." or "\\?\UNC\server\share\...", also without the "\\?\"
// form), names what meant, the absolute path the handle was opened by, names:
// meant lies at or below base, and final is baseFinal, the final path of
// base, followed by meant's parts below base, each the same name by same.
// What lies at base or above it is taken as it leads (a link included).
// With base and baseFinal both empty (or null) the whole paths are compared.
// '\' and '/' both separate, and empty parts (doubled or closing
// separators) do not count. Names are compared as they stand: give meant and
// base in their long forms, as a final path names things.
bool IsFinalPathOf(const WChar16* final, const WChar16* meant, const WChar16* base, const WChar16* baseFinal,
                   SameNameTest same);
