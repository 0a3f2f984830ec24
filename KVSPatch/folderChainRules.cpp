#include "KVSPatch/folderChainRules.hpp"

#include <cstring>

namespace
{
bool IsSeparator(char c)
{
  return c == '\\' || c == '/';
}
} // namespace

RString CutAtLastSeparator(const char* path)
{
  int cut = -1;
  for (int i = 0; path[i]; i++)
    if (IsSeparator(path[i])) cut = i;
  return cut > 0 ? RString(path, cut) : RString(path);
}

RString MakeAbsolute(const char* path, const char* folder)
{
  if (IsSeparator(*path) || strchr(path, ':') || strstr(path, "..")) return RString(path);
  size_t length = strlen(folder);
  bool separated = length > 0 && IsSeparator(folder[length - 1]);
  return RString(folder) + (separated ? "" : "\\") + path;
}

AutoArray<RString> FoldersOnPath(const char* fullPath, bool isFile)
{
  AutoArray<RString> folders;
  RString path = isFile ? CutAtLastSeparator(fullPath) : RString(fullPath);
  const char* text = path.CStr();
  int length = path.GetLength();

  // The root: up to the first separator, and a second one right after it.
  // A path without one (a drive "C:" left of a cut file name) is a root too.
  int start = 0;
  while (start < length && !IsSeparator(text[start])) start++;
  if (start == length) return folders;
  start++;
  if (start < length && IsSeparator(text[start])) start++;

  for (int i = start; i <= length; i++)
  {
    if (i < length && !IsSeparator(text[i])) continue;
    if (i > start) folders.Add(RString(text, i));
    start = i + 1;
  }
  return folders;
}
