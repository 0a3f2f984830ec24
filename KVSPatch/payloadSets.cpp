/*
 * Works out facts about payload sets from names and sizes passed in, reading no file itself. One
 * group of functions cuts and parses member names. The other turns file sizes into WriteSpace
 * values, which RunSpace gathers with Add and Keep until Needed gives the total. The space sums
 * stop at the largest 64-bit value, so a huge size cannot wrap round to a small need.
 */
#include "KVSPatch/payloadSets.hpp"

#include "Es/Strings/strFunctions.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

void StripDeltaSuffixes(AutoArray<RString>& names)
{
  AutoArray<RString> result;
  for (int i = 0; i < names.Size(); ++i)
  {
    const char* name = names[i];
    const char* point = strrchr(name, '.');
    RString cut = point && point[1] == '!' ? RString(name, int(point - name)) : names[i];
    // "a.pbo.!1F" and "a.pbo" both come to "a.pbo", kept at the place of the first.
    if (result.Find(cut) < 0) result.Add(cut);
  }
  names.Move(result);
}

namespace
{
// At least one digit; the number wraps at 32 bits.
bool ReadDigits(const char*& s, uint32_t& value)
{
  if (*s < '0' || *s > '9') return false;
  // Unsigned arithmetic makes the wrap well defined: 4294967297 reads as 1.
  value = 0;
  while (*s >= '0' && *s <= '9') value = value * 10u + uint32_t(*s++ - '0');
  return true;
}
} // namespace

bool ParseStepMember(const char* afterPrefix, int32_t& major, int32_t& minor, const char*& relative)
{
  if (!afterPrefix) return false;
  const char* s = afterPrefix;
  uint32_t first = 0;
  uint32_t second = 0;
  if (!ReadDigits(s, first) || *s++ != '.') return false;
  if (!ReadDigits(s, second) || *s++ != '\\') return false;
  // The outputs are set once the whole prefix has matched, so a refusal leaves the caller's values
  // alone. "1.99\bin\a" gives 1, 99 and "bin\a", which points into the caller's text.
  major = int32_t(first);
  minor = int32_t(second);
  relative = s;
  return true;
}

uint64_t StepMemberProgress(uint32_t resourceSize, bool targetExists, uint64_t targetSize)
{
  // A one-byte resource counts as 1 even when its target exists.
  if (!targetExists || resourceSize == 1) return resourceSize;
  return uint64_t(resourceSize) + targetSize;
}

namespace
{
uint64_t Sum(uint64_t a, uint64_t b)
{
  // Compared before adding, since the sum itself could already have wrapped.
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

uint64_t Added(uint64_t size, bool targetExists, uint64_t targetSize)
{
  if (!targetExists) return size;
  // A smaller replacement counts as 0; the unsigned difference would wrap to a huge number.
  return size > targetSize ? size - targetSize : 0;
}
} // namespace

uint64_t DeltaResultEstimate(uint64_t targetSize)
{
  return Sum(targetSize, targetSize);
}

uint64_t DeltaWriteBound(uint64_t sourceSize)
{
  constexpr uint64_t LargestWindow = uint64_t(16) << 20;
  // A 5 MB source gives 10 MB, a 100 MB source 16 MB.
  return std::min(DeltaResultEstimate(sourceSize), LargestWindow);
}

WriteSpace DeltaWriteSpace(uint64_t patchSize, bool targetExists, uint64_t targetSize)
{
  WriteSpace space;
  space._whileWritten = targetExists ? Sum(patchSize, DeltaResultEstimate(targetSize)) : patchSize;
  return space;
}

WriteSpace NewFileWriteSpace(uint64_t size, bool targetExists, uint64_t targetSize)
{
  WriteSpace space;
  space._kept = Added(size, targetExists, targetSize);
  space._whileWritten = Sum(size, size);
  return space;
}

WriteSpace WholeFileWriteSpace(uint64_t size, bool targetExists, uint64_t targetSize)
{
  WriteSpace space;
  space._kept = Added(size, targetExists, targetSize);
  space._whileWritten = size;
  return space;
}

WriteSpace MarkerWriteSpace(uint64_t size)
{
  WriteSpace space;
  space._whileWritten = size;
  return space;
}

void RunSpace::Add(const WriteSpace& file)
{
  _kept = Sum(_kept, file._kept);
  // Temporary bytes are not summed, as they go before the next file is written. Files of 5 kept,
  // 10 while written and 3 kept, 4 while written need 8 + 10 plus the reserve.
  if (file._whileWritten > _largest) _largest = file._whileWritten;
}

void RunSpace::Keep(uint64_t bytes)
{
  _kept = Sum(_kept, bytes);
}

uint64_t RunSpace::Needed() const
{
  return Sum(Sum(_kept, _largest), Reserve);
}

bool IsDiskFullError(int error, uint32_t systemError)
{
  // The system's codes, which the C library maps to ENOSPC or not at all.
  constexpr uint32_t DiskFull = 112;
  constexpr uint32_t HandleDiskFull = 39;
  return error == ENOSPC || systemError == DiskFull || systemError == HandleDiskFull;
}

bool IsExtractionTemporaryName(const char* name)
{
  if (!name || !EqualNoCase(name, "kvx", 3)) return false;
  const char* s = name + 3;
  int digits = 0;
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  while (hex(s[digits])) ++digits;
  // The count stops at the first other character, the terminator included. "KVX1a.TMP" passes;
  // "kvx.tmp" and "kvx12345.tmp" do not.
  return digits >= 1 && digits <= 4 && EqualNoCase(s + digits, ".tmp");
}
