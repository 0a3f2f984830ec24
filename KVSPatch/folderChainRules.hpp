#pragma once
// Path decisions of the folder chains and shortcuts: plain texts in, plain
// texts out. Windows paths in the ANSI code page; '\' and '/' both separate.

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

// The text before its last separator; unchanged when it has none or when the
// only place to cut is its first character. C:\G\bin gives C:\G, \x stays \x.
RString CutAtLastSeparator(const char* path);

// path unchanged when it begins with a separator or holds ":" or ".."
// anywhere; otherwise folder, a backslash unless folder ends with a
// separator, and path. bin\game.exe and C:\G give C:\G\bin\game.exe.
RString MakeAbsolute(const char* path, const char* folder);

// The folders below the root of a full path, from the root down, each
// without a trailing separator: C:\Games\A\B gives C:\Games, C:\Games\A and
// C:\Games\A\B. isFile: the last component is a file, no folder. The root
// (the text up to the first separator, and a second one right after it) is
// never among them, nor an empty component.
AutoArray<RString> FoldersOnPath(const char* fullPath, bool isFile);
