#include "KVSPatch/payloadSets.hpp"

#include <cstring>

void StripDeltaSuffixes(AutoArray<RString>& names)
{
  AutoArray<RString> result;
  for (int i = 0; i < names.Size(); ++i)
  {
    const char* name = names[i];
    const char* point = strrchr(name, '.');
    RString cut = point && point[1] == '!' ? RString(name, int(point - name)) : names[i];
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
  major = int32_t(first);
  minor = int32_t(second);
  relative = s;
  return true;
}

StepMemberSpace CountStepMember(uint32_t resourceSize, bool targetExists, uint64_t targetSize)
{
  StepMemberSpace space;
  if (!targetExists)
  {
    space._total = resourceSize;
    return space;
  }
  space._total = resourceSize == 1 ? 1 : uint64_t(resourceSize) + targetSize;
  space._needed = uint64_t(resourceSize) + 2 * targetSize + 10485760u;
  return space;
}
