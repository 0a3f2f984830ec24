/*
 * Turns the text of a checksum list into entries, one for each file name. ReadCrcList cuts the
 * text into lines, ParseCrcListLine splits a line into path, variant and values and judges the
 * path, and the filters for file and distribution then decide whether it counts. NameIndex finds
 * an earlier entry of the same name, so that the line with the lower priority value wins. One
 * refused path empties the result: the caller gets the whole list or nothing.
 */
#include "KVSPatch/crcList.hpp"

#include "KVSPatch/payloadNames.hpp"

#include "Es/Strings/strFunctions.hpp"

#include <cstring>

namespace
{
bool IsWhite(char c)
{
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

int HexDigit(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Positions of the entries by name, letter case ignored: a full list holds
// thousands of files.
class NameIndex
{
public:
  // Probes slot after slot from the hash, wrapping at the end, until the name or an empty slot
  // turns up. The mask needs a table size that is a power of two, which 64 and its doublings are.
  int Find(const AutoArray<CrcListEntry>& entries, const char* name) const
  {
    if (_slots.Size() == 0) return -1;
    int mask = _slots.Size() - 1;
    for (int at = int(HashTextNoCase(name)) & mask;; at = (at + 1) & mask)
    {
      int entry = _slots[at];
      if (entry < 0) return -1;
      if (EqualNoCase(entries[entry]._name, name)) return entry;
    }
  }

  void Insert(const AutoArray<CrcListEntry>& entries, int entry)
  {
    if (entry < 0) return;
    // Keeps the table at most half full: one of 64 slots grows when the 33rd name comes.
    if ((_used + 1) * 2 > _slots.Size())
    {
      // Out of memory the smaller table goes on while it has room.
      AutoArray<int> larger;
      int size = _slots.Size() ? _slots.Size() * 2 : 64;
      larger.Resize(size);
      if (larger.Size() == size)
      {
        for (int i = 0; i < size; ++i) larger[i] = -1;
        _slots.Move(larger);
        _used = 0;
        // A slot depends on the table size, so earlier names are placed anew. This takes every
        // entry below the new one, so entries must be inserted in the order they were added.
        for (int i = 0; i < entry; ++i) Place(entries, i);
      }
    }
    // One slot always stays empty, so that a search ends.
    if (_used + 1 < _slots.Size()) Place(entries, entry);
  }

private:
  // Does not look for duplicates: the caller makes sure with Find that the name is new and that a
  // slot is free.
  void Place(const AutoArray<CrcListEntry>& entries, int entry)
  {
    int mask = _slots.Size() - 1;
    int at = int(HashTextNoCase(entries[entry]._name)) & mask;
    while (_slots[at] >= 0) at = (at + 1) & mask;
    _slots[at] = entry;
    ++_used;
  }

  AutoArray<int> _slots;
  int _used = 0;
};
} // namespace

CrcListLine ParseCrcListLine(const char* line, size_t length)
{
  CrcListLine parsed;
  if (!line || length > size_t(CrcListLineLimit)) return parsed;
  const char* s = line;
  const char* end = line + length;
  if (s < end && *s == '+')
  {
    parsed._warnOnly = true;
    ++s;
  }
  // The first space ends the path, so a listed path cannot contain one.
  const char* space = static_cast<const char*>(memchr(s, ' ', size_t(end - s)));
  if (!space) return parsed;

  parsed._listed = RString(s, int(space - s));
  // "data\a.bin.#eu" gives the name "data\a.bin" and the variant "eu"; the 2 skips ".#".
  int suffix = VariantSuffixStart(parsed._listed);
  if (suffix >= 0)
  {
    parsed._hasVariant = true;
    parsed._name = RString(parsed._listed.CStr(), suffix);
    parsed._variant = parsed._listed.CStr() + suffix + 2;
  }
  else
  {
    parsed._name = parsed._listed;
  }
  // A zero byte inside the line would end the path early: the name read is
  // not the name listed.
  if (memchr(s, 0, size_t(space - s)) || !IsSafeMemberPath(parsed._name))
  {
    parsed._kind = CrcLineKind::Refused;
    return parsed;
  }
  parsed._kind = CrcLineKind::Entry;

  const char* v = space + 1;
  // " 1a2B ff x" gives 1A2B and FF and ends at x. In "12g 5" the g follows without white space, so
  // only 12 is read. The first value needs none, since the space after the path is already behind
  // it.
  for (bool first = true;; first = false)
  {
    const char* at = v;
    while (at < end && IsWhite(*at)) ++at;
    // Further values need white space before them.
    if (!first && at == v) break;
    if (at == end || HexDigit(*at) < 0) break;
    // Each digit shifts the value by four bits, so of nine digits the last eight remain: 123456789
    // gives 23456789.
    uint32_t value = 0;
    while (at < end && HexDigit(*at) >= 0) value = value << 4 | uint32_t(HexDigit(*at++));
    parsed._crcs.Add(value);
    v = at;
  }
  return parsed;
}

bool ReadCrcList(const char* text, size_t size, const char* rootFolder, const AutoArray<RString>* distributions,
                 const char* onlyFile, AutoArray<CrcListEntry>& entries, RString& refused)
{
  entries.Clear();
  refused = RString();
  if (!text) return true;
  NameIndex index;
  const char* end = text + size;
  for (const char* s = text; s < end;)
  {
    const char* lf = static_cast<const char*>(memchr(s, '\n', size_t(end - s)));
    // A last line without its line end is not read.
    if (!lf) break;
    size_t length = size_t(lf - s);
    if (length > 0 && s[length - 1] == '\r') --length;
    CrcListLine line = ParseCrcListLine(s, length);
    s = lf + 1;

    if (line._kind == CrcLineKind::Ignored) continue;
    if (line._kind == CrcLineKind::Refused)
    {
      entries.Clear();
      refused = line._listed;
      return false;
    }
    // Compared with its variant suffix, so onlyFile must carry one to match a variant line. It
    // comes after the refusal, so an unsafe path on any line read still rejects the list.
    if (onlyFile && !EqualNoCase(line._listed, onlyFile)) continue;

    int32_t priority = CrcPlainPriority;
    if (line._hasVariant && distributions)
    {
      int index = distributions->FindNoCase(line._variant);
      if (index < 0) continue;
      priority = index;
    }

    CrcListEntry entry;
    entry._name = line._name;
    if (!JoinMemberPath(rootFolder ? rootFolder : "", line._name, entry._path))
    {
      entries.Clear();
      refused = line._listed;
      return false;
    }
    entry._priority = priority;
    entry._crcs = line._crcs;
    entry._warnOnly = line._warnOnly;

    // A replacement keeps its position and a name that differs at most in letter case, so the
    // index stays right.
    int kept = index.Find(entries, entry._name);
    if (kept < 0) index.Insert(entries, entries.Add(entry));
    else if (priority < entries[kept]._priority) entries[kept] = entry;
  }
  return true;
}
