/*
 * Judges payload member names as text and builds full paths from them. Both joins take the same
 * order: the relative name is checked part by part, the texts are put together, and the result is
 * split into normal parts and compared with the folder's. A path is handed out when both tests
 * pass, otherwise an empty text.
 */
#include "KVSPatch/payloadNames.hpp"

#include "Es/Strings/strFunctions.hpp"
#include "Setup/Common/pathRules.hpp"

#include <cstring>

namespace
{
bool IsSeparator(char c)
{
  return c == '\\' || c == '/';
}

bool IsForbiddenInName(unsigned char c)
{
  // The unsigned type keeps bytes from 0x80 up from comparing as negative and being refused as
  // control characters. A zero byte stops at the first test, since strchr would also find the
  // list's terminator.
  return c < 0x20 || strchr("<>:\"|?*", c) != nullptr;
}

bool IsSafePart(const char* part, size_t length)
{
  if (length == 0) return false;
  for (size_t i = 0; i < length; ++i)
    if (IsForbiddenInName(static_cast<unsigned char>(part[i]))) return false;
  char last = part[length - 1];
  // This also refuses "." and "..", which need no case of their own.
  if (last == '.' || last == ' ') return false;
  return !IsDeviceName(part, length);
}

struct Part
{
  const char* _text;
  size_t _length;
};

// The parts of a path with "." dropped and ".." taking the part before it
// away. False when a ".." has nothing left to take, or there are too many.
bool NormalParts(const char* path, Part* parts, int capacity, int& count)
{
  count = 0;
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
      if (count == 0) return false;
      // "a\b\..\c" drops b and leaves a, c.
      --count;
      continue;
    }
    if (count == capacity) return false;
    parts[count++] = {start, length};
  }
}
} // namespace

bool IsSafeMemberPath(const char* path)
{
  if (!path || !*path || IsSeparator(path[0])) return false;
  const char* s = path;
  for (;;)
  {
    const char* start = s;
    while (*s && !IsSeparator(*s)) ++s;
    if (!IsSafePart(start, size_t(s - start))) return false;
    if (!*s) return true;
    ++s;
  }
}

bool IsPathInsideFolder(const char* folder, const char* full)
{
  if (!folder || !full) return false;
  // A path of more parts than this is not one of ours.
  constexpr int MaxParts = 512;
  Part folderParts[MaxParts];
  Part fullParts[MaxParts];
  int folderCount = 0;
  int fullCount = 0;
  if (!NormalParts(folder, folderParts, MaxParts, folderCount)) return false;
  if (!NormalParts(full, fullParts, MaxParts, fullCount)) return false;
  if (fullCount <= folderCount) return false;
  for (int i = 0; i < folderCount; ++i)
  {
    // Parts point into the path and are not terminated, so equal lengths must come first; they
    // also keep "Addon" from matching "Addons".
    if (folderParts[i]._length != fullParts[i]._length) return false;
    if (!EqualNoCase(folderParts[i]._text, fullParts[i]._text, folderParts[i]._length)) return false;
  }
  return true;
}

bool JoinMemberPath(const char* folder, const char* relative, char* buffer, int size)
{
  if (!buffer || size <= 0) return false;
  buffer[0] = 0;
  if (!folder || !IsSafeMemberPath(relative)) return false;
  size_t folderLength = strlen(folder);
  size_t relativeLength = strlen(relative);
  // A cut path would name another file.
  if (folderLength + relativeLength >= size_t(size)) return false;
  memcpy(buffer, folder, folderLength);
  memcpy(buffer + folderLength, relative, relativeLength + 1);
  // No separator is added between the two: "C:\Game" + "a.txt" gives "C:\Gamea.txt", two parts
  // like the folder's own, and is refused here.
  if (!IsPathInsideFolder(folder, buffer))
  {
    buffer[0] = 0;
    return false;
  }
  return true;
}

bool JoinMemberPath(const char* folder, const char* relative, RString& path)
{
  path = RString();
  if (!folder || !IsSafeMemberPath(relative)) return false;
  RString joined = RString(folder) + relative;
  if (!IsPathInsideFolder(folder, joined)) return false;
  path = joined;
  return true;
}

int VariantSuffixStart(const char* name)
{
  if (!name) return -1;
  const char* point = strrchr(name, '.');
  if (!point || point[1] != '#') return -1;
  // A separator after the point means it belongs to a folder name. "a.pbo.#x" gives 5, "a.#x\b"
  // gives -1.
  for (const char* s = point + 2; *s; ++s)
    if (IsSeparator(*s)) return -1;
  return int(point - name);
}
