/*
 * Derives a power-of-two window size from the allocation granularity, so that counts, offsets and
 * limits all come from shifts of one layout.
 */
#include "KVSPatch/mappedFileLayout.hpp"

MappedWindowLayout WindowLayoutFor(uint32_t granularity)
{
  MappedWindowLayout layout;
  // Doubling from the minimum keeps a power of two whatever the system says.
  while (uint32_t(layout._windowSize) < granularity && layout._windowSize < (1 << 30))
  {
    layout._windowSize <<= 1;
    ++layout._windowShift;
  }
  return layout;
}

int32_t WindowCount(const MappedWindowLayout& layout, int32_t size)
{
  if (size <= 0) return 0;
  // Rounds up, in 64 bits because the sum passes INT32_MAX for sizes near the maximum; 262145
  // bytes give two windows of 262144.
  return int32_t((int64_t(layout._windowSize) + size - 1) >> layout._windowShift);
}

int32_t WindowLength(const MappedWindowLayout& layout, int32_t size, int32_t n)
{
  if (n < 0 || n >= WindowCount(layout, size)) return 0;
  int64_t offset = int64_t(n) << layout._windowShift;
  int64_t rest = int64_t(size) - offset;
  return int32_t(rest < layout._windowSize ? rest : layout._windowSize);
}

int32_t WindowLimit(const MappedWindowLayout& layout, int64_t mappedBytesLimit)
{
  // Rounds down, so that full windows stay within the limit.
  int64_t limit = mappedBytesLimit >> layout._windowShift;
  if (limit < 1) limit = 1;
  if (limit > INT32_MAX) limit = INT32_MAX;
  return int32_t(limit);
}
