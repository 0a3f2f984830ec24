/*
 * Writes the record's lines, parses them back and answers what an earlier run did to a member's
 * file. Read fills the results and sorts them by lower-case file name; the step queries then find
 * a file's results by binary search, so that order must hold. DropContradicted and KeepMembers
 * thin the results in place without disturbing it, and queries may follow them at once. Whole-file
 * members lie in a separate list, which neither of these two touches.
 */
#include "KVSPatch/rerunRecordRules.hpp"

#include "Es/Strings/strFunctions.hpp"

#include <algorithm>
#include <cstring>

namespace
{
constexpr const char* StartText = "KVS rerun record ";

// Longest line read: a member name and what stands before it.
constexpr size_t MaxLine = MaxMemberPath + 16;

int HexValue(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly eight hexadecimal digits at text.
bool ReadCrc(const char* text, size_t length, uint32_t& crc)
{
  if (length < 8) return false;
  crc = 0;
  for (size_t i = 0; i < 8; ++i)
  {
    int digit = HexValue(text[i]);
    if (digit < 0) return false;
    // Eight digits of four bits fill the 32 bits exactly, so nothing is shifted out.
    crc = crc << 4 | uint32_t(digit);
  }
  return true;
}

// A null member counts as empty. The line that results is too short for Read, which passes over
// it.
RString Line(const char* mark, const char* member)
{
  return RString(mark) + (member ? member : "") + "\n";
}

// A step member's names, read with its own prefix.
DeltaMemberNames StepNames(const char* member)
{
  // The member's own prefix is handed on as the expected one, so a step to any version can be
  // read. Callers must test _usable before they use the names.
  size_t prefix = StepMemberPrefixLength(member);
  if (prefix == 0) return DeltaMemberNames();
  RString text(member, int(prefix));
  return ReadDeltaMember(member, text, DeltaSetMode::Step);
}

bool Later(int32_t major, int32_t minor, int32_t thanMajor, int32_t thanMinor)
{
  // Compared as numbers, not as text: 1.10 is later than 1.9.
  return major > thanMajor || (major == thanMajor && minor > thanMinor);
}
} // namespace

RString RerunRecordStart(uint32_t patch)
{
  return RString(StartText) + Format("%08X", unsigned(patch)) + "\n";
}

RString RerunRecordDoneLine(const char* member, uint32_t crc)
{
  return Line(Format("= %08X ", unsigned(crc)), member);
}

RString RerunRecordRemovedLine(const char* member)
{
  return Line("- ", member);
}

RString RerunRecordMadeLine(const char* member)
{
  return Line("+ ", member);
}

size_t StepMemberPrefixLength(const char* member)
{
  if (!member) return 0;
  const char* s = member;
  auto digits = [&s] {
    const char* start = s;
    while (*s >= '0' && *s <= '9') ++s;
    return s > start;
  };
  // Each test runs only if the one before it held, so the scan never passes the terminating zero.
  // For "1.05-a" it stops at the "-", index 4, and the length is 5.
  if (!digits() || *s++ != '.' || !digits() || *s != '-') return 0;
  return size_t(s + 1 - member);
}

bool RerunRecord::Read(const char* text, size_t size, uint32_t patch)
{
  *this = RerunRecord();
  if (!text || size > RerunRecordMaxBytes) return false;
  RString start = RerunRecordStart(patch);
  size_t startLength = size_t(start.GetLength());
  // The start text ends in "\n", so a first line that is cut short or runs on does not match.
  if (size < startLength || memcmp(text, start.CStr(), startLength) != 0) return false;

  size_t at = startLength;
  for (;;)
  {
    // A tail without "\n" ends the loop with at still behind the last whole line; that becomes
    // _whole, where writing goes on.
    const void* found = memchr(text + at, '\n', size - at);
    if (!found) break;
    const char* line = text + at;
    size_t length = size_t(static_cast<const char*>(found) - line);
    at += length + 1;
    // The shortest line is a mark, a space and one character. A zero byte inside would cut the
    // member short when it is used as a C string. Lines skipped here still count towards _whole,
    // as at has moved on already.
    if (length < 3 || length > MaxLine || line[1] != ' ' || memchr(line, 0, length)) continue;
    RString member;
    Result result;
    // In "= 0012ABCD 1.05-a" the digits stand at 2 to 9, the second space at 10 and the member
    // from 11. The length is tested first, which keeps those reads inside the line.
    if (line[0] == '=' && length > 11 && ReadCrc(line + 2, length - 2, result._crc) && line[10] == ' ')
      member = RString(line + 11, int(length - 11));
    else if (line[0] == '-')
    {
      result._removed = true;
      member = RString(line + 2, int(length - 2));
    }
    else if (line[0] == '+')
    {
      _made.Add(RString(line + 2, int(length - 2)));
      continue;
    }
    else
      continue;
    DeltaMemberNames names = StepNames(member);
    if (!names._usable) continue;
    result._file = names._file;
    // Before compares with strcmp, so letter case must be gone before the sort and from every
    // search key.
    result._file.Lower();
    result._member = member;
    result._major = names._targetMajor;
    result._minor = names._targetMinor;
    _results.Add(result);
  }
  _whole = at;
  std::stable_sort(_results.Data(), _results.Data() + _results.Size(), Before);
  return true;
}

bool RerunRecord::Before(const Result& a, const Result& b)
{
  return strcmp(a._file, b._file) < 0;
}

template <class Visit>
bool RerunRecord::AnyOfFile(const DeltaMemberNames& names, Visit visit) const
{
  Result key;
  key._file = names._file;
  key._file.Lower();
  const Result* end = _results.Data() + _results.Size();
  // Before looks at the file name alone, so a key with nothing else set finds the first result of
  // the file. The loop ends at the first greater name.
  for (const Result* at = std::lower_bound(_results.Data(), end, key, Before); at != end && !Before(key, *at); ++at)
    if (visit(*at)) return true;
  return false;
}

template <class Visit>
bool RerunRecord::AnyLater(const char* member, Visit visit) const
{
  DeltaMemberNames names = StepNames(member);
  if (!names._usable) return false;
  return AnyOfFile(names, [&](const Result& result) {
    // The same step: only the member itself (another variant of it made
    // another file); a later step: whatever it was.
    bool sameStep = result._major == names._targetMajor && result._minor == names._targetMinor;
    // Asked about a member of step 1.05, a result of 1.06 counts whatever its member, one of 1.04
    // never does, and one of 1.05 only under the same member name.
    if (!Later(result._major, result._minor, names._targetMajor, names._targetMinor) &&
        !(sameStep && EqualNoCase(result._member, member)))
      return false;
    return visit(result);
  });
}

bool RerunRecord::ShowsStepDone(const char* member, bool exists, uint32_t crc) const
{
  return AnyLater(member, [&](const Result& result) {
    // A removal fits only a missing file. crc is looked at only when the file exists.
    return result._removed ? !exists : exists && result._crc == crc;
  });
}

bool RerunRecord::KnowsFile(const char* member) const
{
  return AnyLater(member, [](const Result&) { return true; });
}

bool RerunRecord::ShowsDone(const char* member) const
{
  DeltaMemberNames names = StepNames(member);
  // Goes through AnyOfFile, not AnyLater: a later step's result for the same file must not count
  // as this member's own.
  return names._usable &&
         AnyOfFile(names, [member](const Result& result) { return EqualNoCase(result._member, member); });
}

bool RerunRecord::ShowsMade(const char* member) const
{
  return member && _made.FindNoCase(member) >= 0;
}

void RerunRecord::DropContradicted(int32_t major, int32_t minor, const AutoArray<CrcListEntry>& entries)
{
  // The names the list holds to checksums, lower case and sorted, each with its entry.
  struct Held
  {
    RString _name;
    const CrcListEntry* _entry;
  };
  AutoArray<Held> held;
  for (int i = 0; i < entries.Size(); ++i)
  {
    // An entry that only warns, or lists no checksum, cannot contradict a result.
    if (entries[i]._warnOnly || entries[i]._crcs.Size() == 0) continue;
    Held one{entries[i]._name, &entries[i]};
    one._name.Lower();
    held.Add(one);
  }
  auto before = [](const Held& a, const Held& b) { return strcmp(a._name, b._name) < 0; };
  std::sort(held.Data(), held.Data() + held.Size(), before);
  int kept = 0;
  for (int i = 0; i < _results.Size(); ++i)
  {
    const Result& result = _results[i];
    bool contradicted = false;
    if (result._major == major && result._minor == minor)
    {
      Held key{result._file, nullptr};
      const Held* begin = held.Data();
      const Held* end = begin + held.Size();
      const Held* at = std::lower_bound(begin, end, key, before);
      if (at != end && strcmp(at->_name, result._file) == 0)
      {
        const AutoArray<uint32_t>& crcs = at->_entry->_crcs;
        // A removal contradicts any listed checksum. Otherwise the result goes when its own is not
        // among them: with 5 and 9 listed, 7 is dropped and 9 stays.
        contradicted = result._removed || std::find(crcs.Data(), crcs.Data() + crcs.Size(), result._crc) ==
                                            crcs.Data() + crcs.Size();
      }
    }
    // kept never exceeds i, so no result is overwritten before it is read, and the survivors stay
    // sorted.
    if (!contradicted) _results[kept++] = _results[i];
  }
  _results.Resize(kept);
}

void RerunRecord::KeepMembers(const AutoArray<RString>& members)
{
  // Lower case and sorted: a payload holds thousands of members.
  AutoArray<RString> held;
  for (int i = 0; i < members.Size(); ++i)
  {
    RString member = members[i];
    member.Lower();
    held.Add(member);
  }
  auto before = [](const RString& a, const RString& b) { return strcmp(a, b) < 0; };
  std::sort(held.Data(), held.Data() + held.Size(), before);
  int kept = 0;
  for (int i = 0; i < _results.Size(); ++i)
  {
    RString member = _results[i]._member;
    member.Lower();
    // The search needs the same lower-case strcmp order as the sort above. With an empty members
    // list every step result goes.
    if (std::binary_search(held.Data(), held.Data() + held.Size(), member, before)) _results[kept++] = _results[i];
  }
  _results.Resize(kept);
}
