#pragma once
// How a mapped file is cut into windows: the window size follows the
// system's allocation granularity, and the cache of mapped windows is bounded
// in bytes.

#include <cstdint>

// 800 MB of windows at most: 3200 windows of 256 KB.
constexpr int64_t DefaultMappedBytesLimit = 838860800;
constexpr int32_t MinimumWindowSize = 262144;

struct MappedWindowLayout
{
  int32_t _windowSize = MinimumWindowSize; // a power of two
  int32_t _windowShift = 18;               // log2 of _windowSize
};

// The smallest power of two of at least 262,144 that the granularity divides
// (a granularity of 65,536 gives 262,144; one of 524,288 stays 524,288).
MappedWindowLayout WindowLayoutFor(uint32_t granularity);

// Windows of a range of size bytes (0 or below: none).
int32_t WindowCount(const MappedWindowLayout& layout, int32_t size);
// Bytes mapped for window n of a range of size bytes: the window size, less
// for the last; 0 for a window outside the range.
int32_t WindowLength(const MappedWindowLayout& layout, int32_t size, int32_t n);
// How many windows may be mapped at once within mappedBytesLimit (at least one).
int32_t WindowLimit(const MappedWindowLayout& layout, int64_t mappedBytesLimit);
