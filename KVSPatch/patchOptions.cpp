#include "KVSPatch/patchOptions.hpp"

#include "Es/Strings/rString.hpp"

#include <cstring>

PatchOptions ParsePatchOptions(const char* commandLine)
{
  RString lower(commandLine);
  lower.Lower();
  PatchOptions options;
  options.silent = strstr(lower, "-silent") != nullptr;
  options.inCurrentFolder = strstr(lower, "-incurrentfolder") != nullptr;
  options.inWorkingFolder = strstr(lower, "-inworkingfolder") != nullptr;
  return options;
}

bool IsPayloadModulePath(const char* commandLine)
{
  if (!commandLine) return false;
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  char drive = char(commandLine[0] | 0x20);
  if (drive >= 'a' && drive <= 'z' && commandLine[1] == ':' && separator(commandLine[2])) return true;
  return separator(commandLine[0]) && separator(commandLine[1]) && commandLine[2] != 0;
}
