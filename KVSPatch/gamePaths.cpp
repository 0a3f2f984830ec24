/*
 * Builds and compares the paths of the game-folder search as plain text, without touching the
 * disk. The joins only append, so each folder has to get its backslash before a name follows.
 */
#include "KVSPatch/gamePaths.hpp"

#include "Es/Strings/strFunctions.hpp"
#include "Setup/Common/pathRules.hpp"

#include <cstring>

namespace
{
// The test for an empty text comes first, as strlen(text) - 1 would wrap there.
bool EndsWith(const char* text, char c)
{
  return *text && text[strlen(text) - 1] == c;
}
} // namespace

RString AddTrailingBackslash(const char* source)
{
  if (!*source || EndsWith(source, '\\') || EndsWith(source, '/')) return RString(source);
  return RString(source) + "\\";
}

RString EndWithBackslash(const char* source)
{
  // Unlike AddTrailingBackslash, this turns an empty text into a lone backslash and C:\G/ into
  // C:\G/\.
  if (EndsWith(source, '\\')) return RString(source);
  return RString(source) + "\\";
}

RString SteamGameFolderCandidate(const char* steamFolder, const char* steamToVoskPath)
{
  // EndWithBackslash already supplies the separator, so a leading one here would double it.
  if (*steamToVoskPath == '\\') steamToVoskPath++;
  return EndWithBackslash(EndWithBackslash(steamFolder) + steamToVoskPath);
}

bool IsGameFolderPath(const char* folder)
{
  return IsSafeAbsolutePath(folder);
}

AutoArray<RString> ExecutableCandidates(const char* folder, const char* targetDirectory,
                                        const AutoArray<RString>& names)
{
  AutoArray<RString> paths;
  for (int i = 0; i < names.Size(); i++)
  {
    if (*targetDirectory) paths.Add(RString(folder) + targetDirectory + "\\" + names[i]);
    paths.Add(RString(folder) + names[i]);
  }
  return paths;
}

bool ModulePathMatches(const char* modulePath, const char* executablePath)
{
  // A module path that ends early differs at its terminating zero, so the loop never reads past
  // it.
  for (; *executablePath; executablePath++, modulePath++)
    if (ToLowerChar(*modulePath) != ToLowerChar(*executablePath)) return false;
  return true;
}

