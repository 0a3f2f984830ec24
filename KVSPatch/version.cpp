/*
 * Converts between version text and one number, major * 100 + minor, using unsigned arithmetic
 * while reading so that overflow wraps.
 */
#include "KVSPatch/version.hpp"

#include <cstdio>
#include <cstdlib>

namespace
{
// strtoul, cut to 32 bits whatever the width of long.
uint32_t ReadNumber(const char* text, char** end)
{
  return static_cast<uint32_t>(strtoul(text, end, 10));
}
} // namespace

int32_t ParseVersion(const char* text)
{
  if (!text) return 0;
  char* end = nullptr;
  uint32_t major = ReadNumber(text, &end);
  uint32_t minor = 0;
  // Without digits strtoul leaves end at the start of text, so "abc" stops here with 0.
  if (*end == '.') minor = ReadNumber(end + 1, &end);
  return static_cast<int32_t>(major * 100u + minor);
}

void FormatVersion(int32_t number, char* buffer, int size)
{
  if (size <= 0) return;
  snprintf(buffer, size_t(size), "%d.%02d", number / 100, number % 100);
}
