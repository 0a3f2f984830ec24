/*
 * Decides, on strings and flags alone, where the members of a payload set work and whether they
 * still need work; files are neither opened nor changed here. A delta or step member goes through
 * ReadDeltaMember, then DeltaProbePath, whose existence the caller looks up, and that answer goes
 * into PlanDeltaMemberPaths with the same folders and mode. Names that fail a check come back as a
 * result with _usable false. FollowDeltaChain drives a chain through the caller's steps, while
 * DoneChecksums gathers checksum lists whose answers the caller passes to IsStepMemberDone.
 */
#include "KVSPatch/payloadApplyRules.hpp"

#include "KVSPatch/crcList.hpp"
#include "KVSPatch/patchActionRules.hpp"
#include "KVSPatch/payloadNames.hpp"
#include "KVSPatch/payloadSets.hpp"

#include "Es/Strings/strFunctions.hpp"

#include <algorithm>
#include <cstring>

namespace
{
RString Lowered(const char* text)
{
  RString lower(text);
  lower.Lower();
  return lower;
}

// text without its variant suffix.
RString WithoutVariant(const char* text)
{
  int suffix = VariantSuffixStart(text);
  return suffix >= 0 ? RString(text, suffix) : RString(text);
}

// text without the extension of its file-name part when that begins with
// ".!" (a delta's checksum) or, with variants, ".#".
RString WithoutSuffix(const char* text, bool variants)
{
  const char* extension = GetFileExtension(text);
  // Only these marks are cut, so an ordinary extension stays: "a.pbo.!0012ABCD" becomes "a.pbo",
  // and "a.pbo" is returned whole.
  if (extension[0] == '.' && (extension[1] == '!' || (variants && extension[1] == '#')))
    return RString(text, int(extension - text));
  return RString(text);
}

RString WithoutExtension(const char* text)
{
  return RString(text, int(GetFileExtension(text) - text));
}

bool FitsPath(const RString& path)
{
  return !path.IsEmpty() && path.GetLength() <= MaxMemberPath;
}

// folder + relative, which must stay below folder; empty when it does not.
RString Joined(const char* folder, const char* relative)
{
  RString path;
  // The limit is on the joined path, so a member short enough by itself can still be refused below
  // a long root.
  if (!JoinMemberPath(folder, relative, path) || path.GetLength() > MaxMemberPath) return RString();
  return path;
}

// The folder of a target directory below rootFolder, with its backslash.
RString TargetFolder(const char* rootFolder, const char* targetDirectory)
{
  RString folder = RString(rootFolder) + targetDirectory;
  int length = folder.GetLength();
  if (length > 0 && folder[length - 1] != '\\' && folder[length - 1] != '/') folder = folder + "\\";
  return folder;
}

bool UsesTargetDirectory(const char* targetDirectory, DeltaSetMode mode)
{
  return mode == DeltaSetMode::Step && targetDirectory && *targetDirectory;
}
} // namespace

// The prefix is skipped by its length and not compared, so callers must pass only members that
// begin with it. In step mode "Bin\A.bin.new.#EU" after the version gives the relative path
// "Bin\A.bin.new" and the file "Bin\A.bin".
DeltaMemberNames ReadDeltaMember(const char* member, const char* prefix, DeltaSetMode mode)
{
  DeltaMemberNames names;
  if (!member || !prefix) return names;
  size_t prefixLength = strlen(prefix);
  if (strlen(member) <= prefixLength) return names;
  const char* afterPrefix = member + prefixLength;
  const char* relative = nullptr;
  if (mode == DeltaSetMode::Chain)
  {
    // The chain prefix comes without its backslash, so this also turns away longer names that
    // merely start with the same letters.
    if (afterPrefix[0] != '\\') return names;
    relative = afterPrefix + 1;
  }
  else if (!ParseStepMember(afterPrefix, names._targetMajor, names._targetMinor, relative))
  {
    names._noStepVersion = true;
    return names;
  }
  names._relativePart = relative;
  if (mode == DeltaSetMode::Chain)
  {
    names._relativePath = WithoutSuffix(WithoutVariant(relative), false);
    names._file = names._relativePath;
  }
  else
  {
    names._relativePath = WithoutSuffix(relative, true);
    names._file = WithoutExtension(names._relativePath);
  }
  // All three names are checked because cutting a suffix can expose a part such as ".." that the
  // full name did not show. The length test needs only the longest, as the other two are cut from
  // it.
  names._usable = FitsPath(names._relativePart) && IsSafeMemberPath(names._relativePart) &&
                  IsSafeMemberPath(names._relativePath) && IsSafeMemberPath(names._file);
  return names;
}

RString DeltaProbePath(const DeltaMemberNames& names, const char* rootFolder, const char* targetDirectory,
                       DeltaSetMode mode)
{
  if (!names._usable || !rootFolder) return RString();
  if (!UsesTargetDirectory(targetDirectory, mode)) return Joined(rootFolder, names._file);
  // Lower-cased to match the _finalPath that PlanDeltaMemberPaths builds; the two must stay the
  // same path.
  return Joined(TargetFolder(rootFolder, targetDirectory), Lowered(names._file));
}

// With root "R\", target directory "Mod" and file "Addons\A.pbo" not there yet, the source is
// "R\Addons\A.pbo" and the destination "R\Mod\addons\a.pbo", with _replacesSource false so that
// the source is kept.
DeltaMemberPaths PlanDeltaMemberPaths(const DeltaMemberNames& names, const char* rootFolder,
                                      const char* targetDirectory, DeltaSetMode mode, bool probeExists)
{
  DeltaMemberPaths paths;
  if (!names._usable || !rootFolder) return paths;
  // The temporary: the chain's file with ".tmp" appended, a step's path with
  // its action extension replaced by it.
  auto temporaryOf = [&](const RString& file, const RString& relativePath) {
    // A chain's file has no action extension to give up, so replacing there would turn "a.pbo" and
    // "a.bin" into the same "a.tmp".
    return mode == DeltaSetMode::Chain ? file + ".tmp" : ReplaceExtension(relativePath, ".tmp");
  };
  paths._shownName = names._file;
  if (!UsesTargetDirectory(targetDirectory, mode))
  {
    // Folders the extraction makes for a new file are spelled as the file is.
    paths._patchFile = Joined(rootFolder, probeExists ? names._relativePart : Lowered(names._relativePart));
    paths._source = Joined(rootFolder, names._file);
    paths._replacesSource = probeExists;
    // A new file is spelled in lower case, an existing one as it is.
    RString file = probeExists ? names._file : Lowered(names._file);
    RString relativePath = probeExists ? names._relativePath : Lowered(names._relativePath);
    paths._destination = Joined(rootFolder, file);
    paths._temporary = Joined(rootFolder, temporaryOf(file, relativePath));
  }
  else
  {
    RString folder = TargetFolder(rootFolder, targetDirectory);
    paths._finalPath = Joined(folder, Lowered(names._file));
    paths._patchFile = Joined(folder, Lowered(names._relativePart));
    paths._replacesSource = probeExists;
    if (probeExists)
    {
      // Patched where it is.
      paths._source = Joined(folder, names._file);
      paths._destination = paths._source;
      paths._temporary = Joined(folder, temporaryOf(names._file, names._relativePath));
    }
    else
    {
      // The game folder's file stays; the result is a new file there.
      paths._source = Joined(rootFolder, names._file);
      paths._destination = paths._finalPath;
      paths._temporary = Joined(folder, Lowered(temporaryOf(names._file, names._relativePath)));
    }
    // When the file exists the destination is built from the name's own spelling, so the test
    // below would not notice an empty _finalPath.
    if (paths._finalPath.IsEmpty()) return DeltaMemberPaths();
  }
  // One path that does not fit spoils the whole plan. A chain file with a full path of 1015
  // characters fits, but its patch file, longer by ".!" and eight digits, has 1025 and exceeds
  // 1023.
  paths._usable = !paths._patchFile.IsEmpty() && !paths._source.IsEmpty() && !paths._destination.IsEmpty() &&
                  !paths._temporary.IsEmpty();
  if (!paths._usable) return DeltaMemberPaths();
  return paths;
}

void ChainMemberFiles(AutoArray<RString>& names)
{
  // The variant suffix stands after the checksum suffix, so it has to go first for the checksum to
  // be at the end of the name.
  for (int i = 0; i < names.Size(); ++i) names[i] = WithoutVariant(names[i]);
  StripDeltaSuffixes(names);
}

// For "DFF\a.pbo", checksum 0x1A2B and distribution "eu" the result is "DFF\A.PBO.!00001A2B.#EU",
// then "DFF\a.pbo.!00001A2B". Only variants are upper-cased as a whole; the plain name keeps the
// member's spelling. It is added last and is there even without distributions.
AutoArray<RString> ChainDeltaCandidates(const char* member, uint32_t crc, const AutoArray<RString>& distributions)
{
  RString delta = Format("%s.!%08X", member ? member : "", unsigned(crc));
  AutoArray<RString> candidates;
  for (int i = 0; i < distributions.Size(); ++i)
  {
    if (distributions[i].IsEmpty()) continue;
    RString variant = delta + ".#" + distributions[i];
    variant.Upper();
    candidates.Add(variant);
  }
  candidates.Add(delta);
  return candidates;
}

DeltaChainOutcome FollowDeltaChain(uint32_t crc, IDeltaChainSteps& steps)
{
  DeltaChainOutcome outcome;
  AutoArray<uint32_t> seen;
  // The starting checksum counts as seen, so a chain that leads straight back to it is caught.
  seen.Add(crc);
  for (;;)
  {
    uint32_t next = 0;
    switch (steps.Apply(crc, next))
    {
    case IDeltaChainSteps::Result::NoDelta:
      outcome._end = DeltaChainEnd::Done;
      return outcome;
    case IDeltaChainSteps::Result::Failed:
      outcome._end = DeltaChainEnd::Failed;
      return outcome;
    case IDeltaChainSteps::Result::Ignored:
      outcome._end = DeltaChainEnd::Ignored;
      return outcome;
    case IDeltaChainSteps::Result::Applied:
      break;
    }
    // Counted before the cycle test because the delta has already changed the file: a chain A to B
    // to A ends as Cycle with two applied, and a delta that leaves the checksum as it was ends it
    // with one.
    ++outcome._applied;
    if (seen.Find(next) >= 0)
    {
      outcome._end = DeltaChainEnd::Cycle;
      return outcome;
    }
    seen.Add(next);
    crc = next;
  }
}

WholeFileMember ReadWholeFileMember(const char* member, const char* prefix, const char* rootFolder)
{
  WholeFileMember file;
  if (!member || !prefix || !rootFolder) return file;
  size_t prefixLength = strlen(prefix);
  if (strlen(member) <= prefixLength) return file;
  file._relativePart = member + prefixLength;
  file._relative = WithoutVariant(file._relativePart);
  // Only the part below the root is lower-cased; Joined also refuses a name that would leave the
  // root.
  file._destination = Joined(rootFolder, Lowered(file._relative));
  file._usable = FitsPath(file._relativePart) && !file._destination.IsEmpty();
  if (!file._usable) return WholeFileMember();
  return file;
}

// The sum is made in 64 bits before the cap: sizes 1,000 and 3,000,000,000 give 2,147,483,647. A
// one-byte patch file gives 1 however large the source is.
int32_t DeltaProgressStep(uint64_t patchSize, uint64_t sourceSize)
{
  if (patchSize == 1) return 1;
  uint64_t sum = patchSize + sourceSize;
  return sum > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(sum);
}

bool DoneChecksums::AddList(const char* text, size_t size)
{
  AutoArray<CrcListEntry> entries;
  RString refused;
  // An empty list of distributions: variant lines are dropped, as the check
  // of one file after its step drops them.
  AutoArray<RString> noDistributions;
  // Entries are read into a local array first, so a refused list leaves the values of earlier
  // lists untouched.
  if (!ReadCrcList(text, size, "", &noDistributions, nullptr, entries, refused)) return false;
  for (int i = 0; i < entries.Size(); ++i)
  {
    for (int k = 0; k < entries[i]._crcs.Size(); ++k)
    {
      Value value;
      value._name = Lowered(entries[i]._name);
      value._crc = entries[i]._crcs[k];
      _values.Add(value);
    }
  }
  // Sorted again after each list, since Holds searches by halves and needs the order of Before;
  // several lists can be added in turn, with lookups in between.
  std::sort(_values.Data(), _values.Data() + _values.Size(), Before);
  return true;
}

bool DoneChecksums::Holds(const char* name, uint32_t crc) const
{
  if (!name) return false;
  Value key;
  key._name = Lowered(name);
  key._crc = crc;
  const Value* end = _values.Data() + _values.Size();
  const Value* at = std::lower_bound(_values.Data(), end, key, Before);
  // lower_bound gives the first value not below the key, which may be a different one: with
  // checksums 5 and 9 stored for a name, asking for 7 lands on 9, and the second test rejects it.
  return at != end && !Before(key, *at);
}

bool DoneChecksums::Before(const Value& a, const Value& b)
{
  // Names are compared byte by byte, so letter case is ignored only because AddList and Holds both
  // lower the name first.
  int order = strcmp(a._name, b._name);
  return order < 0 || (order == 0 && a._crc < b._crc);
}

// _listed and _holdsMember count only together with _exists, whereas _recorded is enough alone. A
// ".new" whose file is there with the member's bytes is done even if no list names it; a delta in
// that state is not. An unknown action is reported as not done, so it is not silently passed over.
bool IsStepMemberDone(const char* patchFile, const StepTargetState& target)
{
  switch (PatchActionFor(PatchActionExtension(patchFile)))
  {
  case PatchActionKind::Delta: return target._recorded || (target._exists && target._listed);
  case PatchActionKind::Copy: return target._recorded || (target._exists && (target._listed || target._holdsMember));
  case PatchActionKind::Delete: return target._recorded || !target._exists;
  default: return false;
  }
}

void AddDeltaMemberLeftovers(const DeltaMemberPaths& paths, AutoArray<RString>& leftovers)
{
  if (!paths._usable) return;
  leftovers.Add(paths._patchFile);
  PatchActionKind kind = PatchActionFor(PatchActionExtension(paths._patchFile));
  // The plan names a temporary for a ".del" too, but that action writes none, so a file of that
  // name must not be listed as a leftover.
  if (kind == PatchActionKind::Delta || kind == PatchActionKind::Copy) leftovers.Add(paths._temporary);
}

RString FolderOfPath(const char* path)
{
  if (!path) return RString();
  const char* name = GetFileName(path);
  return RString(path, int(name - path));
}

RString PendingPathOf(const char* path)
{
  // Appended rather than replacing the extension, so "a.exe" and "a.dll" in one folder get
  // separate pending files.
  return RString(path) + ".pending";
}

bool IsHeldFile(const AutoArray<RString>& held, const char* path)
{
  return path && held.FindNoCase(path) >= 0;
}
