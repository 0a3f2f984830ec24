#include "KVSPatch/payloadScan.hpp"

#include "KVSPatch/payloadNames.hpp"
#include "KVSPatch/payloadSets.hpp"

#include "Es/Strings/strFunctions.hpp"

#include <cstring>

namespace
{
// The path without its variant suffix, when it has one.
RString WithoutVariant(const RString& path)
{
  int suffix = VariantSuffixStart(path);
  return suffix < 0 ? path : RString(path.CStr(), suffix);
}

// The path without the last extension of its file-name part.
RString WithoutExtension(const RString& path)
{
  const char* text = path.CStr();
  const char* point = strrchr(text, '.');
  if (!point || strchr(point, '\\') || strchr(point, '/')) return path;
  return RString(text, int(point - text));
}

// Text before the first '-' of the set folder reads as a version: digits, a
// point, digits; then the step's target follows the '-'.
bool IsStepMember(const char* name, const char* backslash)
{
  const char* dash = static_cast<const char*>(memchr(name, '-', size_t(backslash - name)));
  if (!dash) return false;
  int32_t major = 0;
  int32_t minor = 0;
  const char* relative = nullptr;
  // The text before the dash, with a backslash, reads as a version as well.
  RString from = RString(name, int(dash - name)) + "\\";
  return ParseStepMember(from, major, minor, relative) && *relative == 0 &&
         ParseStepMember(dash + 1, major, minor, relative) && relative == backslash + 1;
}

bool AllSafe(const RString& path)
{
  return IsSafeMemberPath(path) && IsSafeMemberPath(WithoutVariant(path));
}
} // namespace

PayloadNameKind ClassifyPayloadName(const char* name)
{
  if (!name) return PayloadNameKind::Unused;
  for (const char* reserved : {"VERSION.CFG", "VERSION.CFG.SIGN", "XDELTA3.EXE"})
    if (EqualNoCase(name, reserved)) return PayloadNameKind::Reserved;

  if (StartsNoCase(name, "DFF"))
  {
    // The delta set takes every name with this prefix, and reads its path
    // from one character after it.
    if (name[3] != '\\') return PayloadNameKind::Hostile;
    RString path(name + 4);
    const char* point = strrchr(path.CStr(), '.');
    RString file = point && point[1] == '!' ? RString(path.CStr(), int(point - path.CStr())) : path;
    return IsSafeMemberPath(path) && AllSafe(file) ? PayloadNameKind::Member : PayloadNameKind::Hostile;
  }

  const char* backslash = strchr(name, '\\');
  if (!backslash) return PayloadNameKind::Unused;
  RString path(backslash + 1);
  if (!AllSafe(path)) return PayloadNameKind::Hostile;
  if (IsStepMember(name, backslash) && !IsSafeMemberPath(WithoutExtension(WithoutVariant(path))))
    return PayloadNameKind::Hostile;
  return PayloadNameKind::Member;
}

int FindHostilePayloadName(const AutoArray<RString>& names)
{
  for (int i = 0; i < names.Size(); ++i)
    if (ClassifyPayloadName(names[i]) == PayloadNameKind::Hostile) return i;
  return -1;
}
