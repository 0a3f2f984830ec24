#include "Setup/Common/pathRules.hpp"

#include "Es/Containers/array.hpp"
#include "Es/Strings/strFunctions.hpp"

#include <cstring>
#include <type_traits>

namespace
{
template <class Unit>
bool IsSeparator(Unit c)
{
  return c == Unit('\\') || c == Unit('/');
}

template <class Unit>
bool IsForbidden(Unit c)
{
  if (unsigned(c) < 0x20) return true;
  switch (c)
  {
  case Unit('<'):
  case Unit('>'):
  case Unit(':'):
  case Unit('"'):
  case Unit('|'):
  case Unit('?'):
  case Unit('*'):
    return true;
  default:
    return false;
  }
}

template <class Unit>
Unit AsciiUpper(Unit c)
{
  return c >= Unit('a') && c <= Unit('z') ? Unit(c - Unit('a') + Unit('A')) : c;
}

// name is upper-case ASCII.
template <class Unit>
bool EqualsUpper(const Unit* text, size_t length, const char* name)
{
  for (size_t i = 0; i < length; ++i, ++name)
    if (!*name || AsciiUpper(text[i]) != Unit(*name)) return false;
  return !*name;
}

template <class Unit>
bool IsDevice(const Unit* part, size_t length)
{
  // The name before the first point, spaces after it dropped.
  size_t base = 0;
  while (base < length && part[base] != Unit('.')) ++base;
  while (base > 0 && part[base - 1] == Unit(' ')) --base;
  static const char* const plain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* name : plain)
    if (EqualsUpper(part, base, name)) return true;
  if (base != 4 || !(EqualsUpper(part, 3, "COM") || EqualsUpper(part, 3, "LPT"))) return false;
  // A digit, or the superscript one, two or three (the same values in
  // UTF-16 and in the ANSI code page).
  unsigned last = static_cast<std::make_unsigned_t<Unit>>(part[3]);
  return (last >= '0' && last <= '9') || last == 0xB9 || last == 0xB2 || last == 0xB3;
}

template <class Unit>
bool IsSafePart(const Unit* part, size_t length)
{
  if (length == 0) return false;
  for (size_t i = 0; i < length; ++i)
    if (IsForbidden(part[i])) return false;
  // Covers "." and ".." as well.
  Unit last = part[length - 1];
  if (last == Unit('.') || last == Unit(' ')) return false;
  return !IsDevice(part, length);
}

// Calls part(end) for the end of each part below the drive root; false for
// a path the rule refuses (parts already reported then mean nothing).
template <class Unit, class PartEnd>
bool WalkAbsolute(const Unit* path, PartEnd part)
{
  if (!path) return false;
  Unit drive = path[0];
  bool letter = (drive >= Unit('A') && drive <= Unit('Z')) || (drive >= Unit('a') && drive <= Unit('z'));
  if (!letter || path[1] != Unit(':') || !IsSeparator(path[2])) return false;
  const Unit* s = path + 3;
  if (!*s) return false; // the root itself
  for (;;)
  {
    const Unit* start = s;
    while (*s && !IsSeparator(*s)) ++s;
    if (!IsSafePart(start, size_t(s - start))) return false;
    part(int(s - path));
    if (!*s) return true;
    ++s;
    if (!*s) return true; // one closing separator
  }
}

template <class Unit>
bool IsSafeAbsolute(const Unit* path)
{
  return WalkAbsolute(path, [](int) {});
}

struct Part
{
  const char* _text;
  size_t _length;
};

struct Part16
{
  const WChar16* _text;
  size_t _length;
};

// The parts with "." and empty ones dropped and ".." taking the one before
// it away; false when a ".." has nothing left to take.
bool NormalParts(const char* path, AutoArray<Part>& parts)
{
  const char* s = path;
  for (;;)
  {
    while (IsSeparator(*s)) ++s;
    if (!*s) return true;
    const char* start = s;
    while (*s && !IsSeparator(*s)) ++s;
    size_t length = size_t(s - start);
    if (length == 1 && start[0] == '.') continue;
    if (length == 2 && start[0] == '.' && start[1] == '.')
    {
      if (parts.Size() == 0) return false;
      parts.Delete(parts.Size() - 1, 1);
      continue;
    }
    // Windows drops points and spaces at the end of a name: "..." names
    // the folder it stands in.
    while (length > 0 && (start[length - 1] == '.' || start[length - 1] == ' ')) --length;
    if (length > 0) parts.Add(Part{start, length});
  }
}

// The parts of a final path or of the path meant, empty ones dropped, after
// the "\\?\" form: "\\?\UNC\server\share" has the parts of
// "\\server\share".
AutoArray<Part16> NamedParts(const WChar16* path)
{
  AutoArray<Part16> parts;
  if (!path) return parts;
  const WChar16* s = path;
  if (IsSeparator(s[0]) && IsSeparator(s[1]) && s[2] == u'?' && IsSeparator(s[3]))
  {
    s += 4;
    if (EqualsUpper(s, 3, "UNC") && IsSeparator(s[3])) s += 4;
  }
  for (;;)
  {
    while (IsSeparator(*s)) ++s;
    if (!*s) return parts;
    const WChar16* start = s;
    while (*s && !IsSeparator(*s)) ++s;
    parts.Add(Part16{start, size_t(s - start)});
  }
}

// The first count parts of a and b name the same.
bool SameParts(const AutoArray<Part16>& a, int aFirst, const AutoArray<Part16>& b, int bFirst, int count,
               SameNameTest same)
{
  for (int i = 0; i < count; ++i)
  {
    const Part16& x = a[aFirst + i];
    const Part16& y = b[bFirst + i];
    if (!same(x._text, x._length, y._text, y._length)) return false;
  }
  return true;
}

bool SameNoCase(const Part& a, const Part& b)
{
  if (a._length != b._length) return false;
  for (size_t i = 0; i < a._length; ++i)
    if (ToLowerChar(a._text[i]) != ToLowerChar(b._text[i])) return false;
  return true;
}
} // namespace

bool IsDeviceName(const char* part, size_t length)
{
  return part && IsDevice(part, length);
}

bool IsDeviceName(const WChar16* part, size_t length)
{
  return part && IsDevice(part, length);
}

bool IsSafeAbsolutePath(const char* path)
{
  return IsSafeAbsolute(path);
}

bool IsSafeAbsolutePath(const WChar16* path)
{
  return IsSafeAbsolute(path);
}

AutoArray<int> AbsolutePathPartEnds(const WChar16* path)
{
  AutoArray<int> ends;
  if (!WalkAbsolute(path, [&ends](int end) { ends.Add(end); })) ends.Clear();
  return ends;
}

bool IsSafeFolderName(const char* name)
{
  if (!name) return false;
  size_t length = strlen(name);
  for (size_t i = 0; i < length; ++i)
    if (IsSeparator(name[i])) return false;
  return IsSafePart(name, length);
}

bool IsPathBelowFolder(const char* folder, const char* path)
{
  if (!folder || !path) return false;
  AutoArray<Part> folderParts;
  AutoArray<Part> pathParts;
  if (!NormalParts(folder, folderParts) || !NormalParts(path, pathParts)) return false;
  if (folderParts.Size() == 0 || pathParts.Size() <= folderParts.Size()) return false;
  for (int i = 0; i < folderParts.Size(); ++i)
    if (!SameNoCase(folderParts[i], pathParts[i])) return false;
  return true;
}

bool IsFinalPathOf(const WChar16* final, const WChar16* meant, const WChar16* base, const WChar16* baseFinal,
                   SameNameTest same)
{
  if (!same) return false;
  AutoArray<Part16> finalParts = NamedParts(final);
  AutoArray<Part16> meantParts = NamedParts(meant);
  AutoArray<Part16> baseParts = NamedParts(base);
  AutoArray<Part16> baseFinalParts = NamedParts(baseFinal);
  // A base without its final path, or the other way round, is no base.
  if ((baseParts.Size() == 0) != (baseFinalParts.Size() == 0)) return false;
  if (meantParts.Size() == 0 || meantParts.Size() < baseParts.Size()) return false;
  if (finalParts.Size() < baseFinalParts.Size()) return false;
  int below = meantParts.Size() - baseParts.Size();
  if (finalParts.Size() - baseFinalParts.Size() != below) return false;
  return SameParts(meantParts, 0, baseParts, 0, baseParts.Size(), same) &&
         SameParts(finalParts, 0, baseFinalParts, 0, baseFinalParts.Size(), same) &&
         SameParts(finalParts, baseFinalParts.Size(), meantParts, baseParts.Size(), below, same);
}
