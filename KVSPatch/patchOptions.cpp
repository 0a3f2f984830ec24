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
