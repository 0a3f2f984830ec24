/*
 * Works directly on the caller's zero-terminated bytes and allocates nothing. GetFileExtension
 * searches only what GetFileName returns. The case-insensitive compares and HashTextNoCase fold
 * the same ASCII letters, so texts equal under EqualNoCase also get equal HashTextNoCase values,
 * which a map keyed that way relies on.
 */
#include "Es/Strings/strFunctions.hpp"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

const char* GetFileName(const char* path)
{
  const char* slash = strrchr(path, '\\');
  if (slash) return slash + 1;
  // The first test keeps an empty path from being read past its terminator; "C:a.txt" gives
  // "a.txt".
  if (path[0] && path[1] == ':') return path + 2;
  return path;
}

const char* GetFileExtension(const char* path)
{
  // A dot in a folder name is no extension.
  const char* dot = strrchr(GetFileName(path), '.');
  return dot ? dot : path + strlen(path);
}

void TerminateBy(char* text, char c)
{
  size_t length = strlen(text);
  // Without the length test an empty text would read the byte before the buffer.
  if (length > 0 && text[length - 1] == c) return;
  text[length] = c;
  text[length + 1] = 0;
}

bool IsRelativePath(const char* path)
{
  if (path[0] == '\\' || path[0] == '/') return false;
  if (strstr(path, "..")) return false;
  return strchr(path, ':') == nullptr;
}

char ToLowerChar(char c)
{
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool EqualNoCase(const char* a, const char* b)
{
  for (; *a && *b; ++a, ++b)
    if (ToLowerChar(*a) != ToLowerChar(*b)) return false;
  return *a == *b;
}

bool EqualNoCase(const char* a, const char* b, size_t n)
{
  // Does not stop at a terminator, so n must not run past either text unless they differ earlier.
  for (size_t i = 0; i < n; ++i)
    if (ToLowerChar(a[i]) != ToLowerChar(b[i])) return false;
  return true;
}

bool StartsNoCase(const char* text, const char* start)
{
  // A text shorter than start fails at its own terminator, which differs from the non-zero start
  // character.
  for (; *start; ++text, ++start)
    if (ToLowerChar(*text) != ToLowerChar(*start)) return false;
  return true;
}

bool IsLowerCaseText(const char* text)
{
  for (; *text; text++)
    if (*text >= 'A' && *text <= 'Z') return false;
  return true;
}

unsigned HashText(const char* text)
{
  uint32_t h = 0;
  // Unsigned bytes keep values above 127 from being sign-extended; "ab" gives 97 * 33 + 98 = 3299.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++)
    h = h * 33u + *p;
  return h;
}

unsigned HashTextNoCase(const char* text)
{
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++)
  {
    unsigned c = *p;
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    h = h * 33u + c;
  }
  return h;
}

int HighestBit(int v)
{
  // __builtin_clz is undefined for zero. For 5 it counts 29 leading zeros, giving bit 2.
  if (v <= 0) return INT_MIN;
  return 31 - __builtin_clz(unsigned(v));
}

int NearestInt(float x)
{
  // nearbyintf follows the current rounding mode; the range check keeps the
  // conversion defined and gives the processor's "integer indefinite".
  float r = nearbyintf(x);
  // Written as a negated range so that NaN, which fails both comparisons, also ends here.
  if (!(r >= -2147483648.0f && r < 2147483648.0f)) return INT_MIN;
  return int(r);
}

float PowF(float a, float b)
{
  return float(pow(double(a), double(b)));
}
