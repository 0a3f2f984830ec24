#pragma once
// Version numbers: a text such as 1.03 (major, a point, minor) read as
// major * 100 + minor, and written back with "%d.%02d".

#include <cstdint>

// The decimal number at the start (white space skipped, a sign accepted), and
// the decimal number after a point that follows it: 1.03 and 1.3 give 103,
// 1.100 gives 200, 2 gives 200, "" gives 0. Anything after the minor number
// is ignored. Out-of-range numbers wrap at 32 bits in every build.
int32_t ParseVersion(const char* text);

// "%d.%02d" of number / 100 and number % 100 into buffer (always terminated).
void FormatVersion(int32_t number, char* buffer, int size);
