/*
 * Decides from extensions, existence flags and times which patch action or entry applies, and
 * builds the paths and command lines for it. An applying caller reduces a patch file's name to its
 * action extension first and then maps that to a kind. Nothing here touches a file or keeps state;
 * results depend on the arguments alone.
 */
#include "KVSPatch/patchActionRules.hpp"

#include "Es/Strings/strFunctions.hpp"

#include <cstring>

const char* const PatchMarkerExtensions[PatchMarkerCount] = {".upd", ".ini", ".new", ".equ", ".del"};

namespace
{
RString Quoted(const char* text)
{
  // A null text still yields a pair of quotation marks, so the arguments after it keep their
  // positions.
  return RString("\"") + (text ? text : "") + "\"";
}
} // namespace

RString FileExtension(const char* path)
{
  if (!path) return RString();
  return RString(GetFileExtension(path));
}

RString PatchActionExtension(const char* patchFile)
{
  if (!patchFile) return RString();
  const char* extension = GetFileExtension(patchFile);
  if (extension[0] == '.' && extension[1] == '#')
  {
    // Cuts the variant suffix and looks again: "a.pbo.upd.#de" leaves "a.pbo.upd", whose extension
    // is ".upd".
    RString rest(patchFile, int(extension - patchFile));
    return RString(GetFileExtension(rest));
  }
  return RString(extension);
}

PatchActionKind PatchActionFor(const char* extension)
{
  if (!extension) return PatchActionKind::Unknown;
  // ".!" is matched as a prefix because more text may follow it, as in ".!1A2B3C4D".
  if (EqualNoCase(extension, ".upd") || StartsNoCase(extension, ".!")) return PatchActionKind::Delta;
  if (EqualNoCase(extension, ".new")) return PatchActionKind::Copy;
  if (EqualNoCase(extension, ".del")) return PatchActionKind::Delete;
  if (EqualNoCase(extension, ".del-silent")) return PatchActionKind::DeleteSilent;
  if (EqualNoCase(extension, ".ini") || EqualNoCase(extension, ".equ")) return PatchActionKind::Nothing;
  return PatchActionKind::Unknown;
}

RString ReplaceExtension(const char* path, const char* extension)
{
  if (!path) path = "";
  const char* cut = GetFileExtension(path);
  // The extension points into path, so the difference is the length kept: 5 for "a.pbo.upd".
  return RString(path, int(cut - path)) + (extension ? extension : "");
}

RString Xdelta3DecodeCommandLine(const char* xdelta3, const char* source, const char* patch, const char* target)
{
  return Quoted(xdelta3) + " -f -d -s " + Quoted(source) + " " + Quoted(patch) + " " + Quoted(target);
}

RString Xdelta3EncodeCommandLine(const char* xdelta3, const char* oldFile, const char* newFile, const char* patch)
{
  RString program = xdelta3 && *xdelta3 ? Quoted(xdelta3) : RString("xdelta3.exe");
  return program + " -f -I 262144 -W 1048576 -B 268435456 -s " + Quoted(oldFile) + " " + Quoted(newFile) + " " +
         Quoted(patch);
}

bool PatchEntryUpToDate(FileStamp newFile, FileStamp oldFile, int64_t entryTime)
{
  // Equal times count as up to date.
  if (!newFile._exists || newFile._time > entryTime) return false;
  return !oldFile._exists || oldFile._time <= entryTime;
}

PatchEntryKind PatchEntryFor(bool oldExists, bool newExists, bool equal, bool copyNewFiles)
{
  if (oldExists && newExists) return equal ? PatchEntryKind::Equal : PatchEntryKind::Delta;
  if (oldExists) return PatchEntryKind::Removed;
  return copyNewFiles ? PatchEntryKind::Added : PatchEntryKind::Ignored;
}

bool ShouldReportProgress(int32_t length, int32_t lastLength, uint32_t now, uint32_t lastTick)
{
  if (length <= 0) return true;
  // Widened so that the difference cannot overflow; a length below the last one gives a negative
  // value and leaves the decision to the clock.
  if (int64_t(length) - lastLength >= 262144) return true;
  // Unsigned subtraction stays right across the wrap: from 4294967000 to 704 is 1000 ms.
  return now - lastTick >= 1000;
}
