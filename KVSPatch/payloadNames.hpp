#pragma once
// Payload member names and the paths made from them. Member names come from
// the payload module and from checksum lists, which no signature covers, so a
// name that could reach a file outside the folder it installs into is a
// corrupted payload: it is never written, deleted or read.

#include "Es/Strings/rString.hpp"

// True for a relative path whose every part names a file or folder below the
// folder it is taken relative to. Refused: an empty text, a leading '\' or '/',
// an empty, "." or ".." part, a ':' anywhere, a character Windows forbids in a
// name (control characters, < > " | ? *), a part that ends with a point or a
// space (Windows drops those, so "..." or ".. " would read as ".."), and a
// device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, also with
// an extension). Both '\' and '/' separate parts.
bool IsSafeMemberPath(const char* path);

// True when full lies below folder once both are read as paths with "." and
// ".." resolved as text: folder's parts start full's parts (letter case
// ignored) and full has more. Both '\' and '/' separate parts.
bool IsPathInsideFolder(const char* folder, const char* full);

// folder + relative into buffer (size bytes, always terminated). False, with
// an empty buffer, when relative is not a safe member path, the result does
// not fit, or it does not lie below folder.
bool JoinMemberPath(const char* folder, const char* relative, char* buffer, int size);
// The same into a string: empty on refusal.
bool JoinMemberPath(const char* folder, const char* relative, RString& path);

// Index of the point that starts a distribution variant suffix at the end of
// name (the last point, followed by '#' and an identifier without '\' or '/'),
// -1 when the name has none. The identifier may be empty.
int VariantSuffixStart(const char* name);
