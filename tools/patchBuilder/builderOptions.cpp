/*
 * Turns the command line into a BuildRequest. ParseBuildArguments walks the arguments in pairs and
 * hands each pair to Apply, which stores it; a --manifest pair is first expanded by ReadManifest
 * into further pairs that go through the same Apply, so both sources obey the same rules. The
 * required options are looked for only after everything is read, so they may come from either
 * source in any order. The first failure sets error and ends the parse, leaving in the request
 * what was stored before it.
 */
#include "tools/patchBuilder/builderOptions.hpp"

#include "KVSPatch/patchBuilderRules.hpp"

#include <cstdio>

const char* const BuildUsage =
  "patchBuilder --description FILE --key FILE --exe FILE --out FILE [more]\n"
  "  --description FILE   the patch description as text (configuration syntax)\n"
  "  --key FILE           the private key blob that signs it (openssl rsa -outform MSBLOB)\n"
  "  --exe FILE           the patcher program that the patch is a copy of\n"
  "  --out FILE           the patch program to write\n"
  "  --xdelta3 FILE       xdelta3.exe for the patcher's machine (default: the one beside patchBuilder)\n"
  "  --crc M.mm=FOLDER    the checksum list of version M.mm: every file below FOLDER (a path\n"
  "                       with a space cannot be listed: it is left out, with a warning)\n"
  "  --set PREFIX=FOLDER  every file below FOLDER as PREFIX\\path; PREFIX is All, Tmp, Add,\n"
  "                       an installed version (1.03), a version step (1.02-1.03) or DFF\n"
  "  --member NAME=FILE   one payload member, such as 1.02-1.03\\bin\\game.exe.upd\n"
  "                       or DFF\\data\\x.pbo.!0000ABCD\n"
  "  --diff M.mm=FOLDER   the game folder of version M.mm: the versions given, one minor apart,\n"
  "                       make the version steps between them (M.mm-M.mm2\\path.upd, .new,\n"
  "                       .del or .equ for every file of the two folders; an empty added\n"
  "                       file is left out, with a warning); give --crc for them too, so\n"
  "                       that a patcher checks each step\n"
  "  --chain OLD=NEW      a delta DFF\\path.!CRC (CRC: the old file's) for every file that\n"
  "                       folders OLD and NEW both hold and that differs\n"
  "  --manifest FILE      more options, one a line (\"--set All=C:\\x\"); '#' starts a comment\n";

namespace
{
// NAME=VALUE split at the first '='.
bool SplitPair(const std::string& option, const std::string& value, std::string& name, std::string& rest,
               std::string& error)
{
  // Later '=' signs belong to the value: "All=C:\a=b" gives "All" and "C:\a=b". An empty name or
  // an empty value is refused.
  size_t eq = value.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == value.size())
  {
    error = option + " " + value + ": NAME=PATH expected";
    return false;
  }
  name = value.substr(0, eq);
  rest = value.substr(eq + 1);
  return true;
}

// An empty field stands for "not given yet", so an empty value leaves the option as good as
// absent. The field lives in the request, so a repeat is also caught between the command line and
// a manifest.
bool SetOnce(std::string& field, const std::string& option, const std::string& value, std::string& error)
{
  if (!field.empty())
  {
    error = option + " given twice";
    return false;
  }
  field = value;
  return true;
}

bool ReadManifest(const std::string& path, std::vector<std::pair<std::string, std::string>>& options,
                  std::string& error)
{
  FILE* file = fopen(path.c_str(), "rb");
  if (!file)
  {
    error = "--manifest " + path + ": cannot open it";
    return false;
  }
  std::string text;
  char block[4096];
  for (size_t n; (n = fread(block, 1, sizeof block, file)) > 0;) text.append(block, n);
  fclose(file);

  size_t start = 0;
  // Blank and comment lines are counted too, so the number in an error matches what an editor
  // shows.
  for (int number = 1; start < text.size(); number++)
  {
    size_t end = text.find('\n', start);
    // A last line without a newline still counts; start then moves past the end and stops the
    // loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // The file is opened in binary mode, so the '\r' of a Windows line end is still there and
    // would become part of the path.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    // Only the first run of blanks separates: "--set  All=C:\my games" has first 0, blank 5 and
    // value 7, and the path keeps its space. Quotes and trailing blanks stay in the value, and a
    // '#' further along the line is no comment. An option alone and an option followed only by
    // blanks both end with value at npos.
    size_t blank = line.find_first_of(" \t", first);
    size_t value = blank == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", blank);
    if (value == std::string::npos)
    {
      error = path + ", line " + std::to_string(number) + ": an option and its value expected";
      return false;
    }
    options.emplace_back(line.substr(first, blank - first), line.substr(value));
  }
  return true;
}

// Options that fill a single field go through SetOnce; the others append to their list in the
// order given, and repeats among them are left for the build to judge.
bool Apply(const std::string& option, const std::string& value, BuildRequest& request, std::string& error)
{
  if (option == "--description") return SetOnce(request.description, option, value, error);
  if (option == "--key") return SetOnce(request.key, option, value, error);
  if (option == "--exe") return SetOnce(request.exe, option, value, error);
  if (option == "--out") return SetOnce(request.out, option, value, error);
  if (option == "--xdelta3") return SetOnce(request.xdelta3, option, value, error);
  std::string name, path;
  if (option == "--crc")
  {
    if (!SplitPair(option, value, name, path, error)) return false;
    int32_t version = 0;
    if (!ParseBuildVersion(name.c_str(), version))
    {
      error = "--crc " + value + ": the version is written M.mm, such as 1.03";
      return false;
    }
    request.crcLists.push_back({version, path});
    return true;
  }
  if (option == "--set")
  {
    if (!SplitPair(option, value, name, path, error)) return false;
    request.sets.push_back({name, path});
    return true;
  }
  if (option == "--member")
  {
    if (!SplitPair(option, value, name, path, error)) return false;
    request.members.push_back({name, path});
    return true;
  }
  if (option == "--diff")
  {
    if (!SplitPair(option, value, name, path, error)) return false;
    int32_t version = 0;
    if (!ParseBuildVersion(name.c_str(), version))
    {
      error = "--diff " + value + ": the version is written M.mm, such as 1.03";
      return false;
    }
    request.diffs.push_back({version, path});
    return true;
  }
  if (option == "--chain")
  {
    if (!SplitPair(option, value, name, path, error)) return false;
    request.chains.push_back({name, path});
    return true;
  }
  error = "unknown option " + option;
  return false;
}
} // namespace

bool ParseBuildArguments(const std::vector<std::string>& arguments, BuildRequest& request, std::string& error)
{
  for (size_t i = 0; i < arguments.size(); i += 2)
  {
    const std::string& option = arguments[i];
    // Only the last option can be found without a value. One forgotten earlier shifts the pairs:
    // "--key --exe a.exe" takes "--exe" as the key and then reports "a.exe" as lacking a value.
    if (i + 1 >= arguments.size())
    {
      error = option + ": a value expected";
      return false;
    }
    const std::string& value = arguments[i + 1];
    if (option != "--manifest")
    {
      if (!Apply(option, value, request, error)) return false;
      continue;
    }
    std::vector<std::pair<std::string, std::string>> options;
    // The whole manifest is read before its first option is applied, so a malformed line keeps all
    // of that manifest's options out of the request.
    if (!ReadManifest(value, options, error)) return false;
    for (const auto& [manifestOption, manifestValue] : options)
    {
      // With nesting refused, a manifest that names itself cannot make the parse run forever.
      if (manifestOption == "--manifest")
      {
        error = value + ": a manifest names no further manifest";
        return false;
      }
      if (!Apply(manifestOption, manifestValue, request, error)) return false;
    }
  }
  // Only the first missing option is reported. --xdelta3 is not required, since empty has a
  // meaning of its own there.
  const char* missing = request.description.empty() ? "--description"
                        : request.key.empty()       ? "--key"
                        : request.exe.empty()       ? "--exe"
                        : request.out.empty()       ? "--out"
                                                    : nullptr;
  if (missing)
  {
    error = std::string(missing) + " is missing";
    return false;
  }
  return true;
}
