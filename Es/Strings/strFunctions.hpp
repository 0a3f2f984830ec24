#pragma once
// Small free functions on zero-terminated texts, Windows paths and numbers.
// Paths use the backslash as their only separator and "X:" for a drive; the
// path functions return pointers into the caller's text.

#include <cstddef>

// The part after the last '\'; without one, the part after a "X:" drive;
// otherwise the whole path.
const char* GetFileName(const char* path);
inline char* GetFileName(char* path)
{
  return const_cast<char*>(GetFileName(static_cast<const char*>(path)));
}
// The last '.' of the file-name part, dot included; the terminator of the
// whole path when that part has none.
const char* GetFileExtension(const char* path);
inline char* GetFileExtension(char* path)
{
  return const_cast<char*>(GetFileExtension(static_cast<const char*>(path)));
}
// Appends c unless the text already ends with it; the buffer must have room
// for one more character.
void TerminateBy(char* text, char c);
// False for a path that may leave the folder it is taken relative to: a
// leading '\' or '/', a ".." anywhere, or a ':' anywhere.
bool IsRelativePath(const char* path);

// Only 'A'..'Z' change; every other byte is returned as it is.
char ToLowerChar(char c);
// True when no character is in 'A'..'Z'.
bool IsLowerCaseText(const char* text);
// Equal texts with 'A'..'Z' taken as 'a'..'z' (no other byte changes); the
// second form compares the first n bytes only; StartsNoCase: start is a
// prefix of text.
bool EqualNoCase(const char* a, const char* b);
bool EqualNoCase(const char* a, const char* b, size_t n);
bool StartsNoCase(const char* text, const char* start);

// The one hash of the string-keyed maps: h = h * 33 + byte, 32-bit unsigned.
unsigned HashText(const char* text);
// The same with 'A'..'Z' taken as 'a'..'z'.
unsigned HashTextNoCase(const char* text);

inline int Min(int a, int b)
{
  return a < b ? a : b;
}
inline int Max(int a, int b)
{
  return a > b ? a : b;
}
// Raised to lo first, then lowered to hi (hi wins when lo > hi).
inline void Clamp(int& v, int lo, int hi)
{
  if (v < lo) v = lo;
  if (v > hi) v = hi;
}
inline void KeepSmaller(int& v, int a)
{
  if (a < v) v = a;
}
// Index of the highest set bit of a positive v; INT_MIN for v <= 0.
int HighestBit(int v);
// Rounds as the processor's current mode does (halves to even by default).
// NaN and values outside int give INT_MIN, as the processor's conversion does.
int NearestInt(float x);
// Computed in double precision.
float PowF(float a, float b);
