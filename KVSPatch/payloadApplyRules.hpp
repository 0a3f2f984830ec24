#pragma once
// The decisions of applying one payload set, over plain texts: the paths a
// delta or version-step member works with, where a whole file goes, which
// delta a chain looks for next and when a chain ends, when a step member is
// done already, and what an earlier run may have left beside a target. Member names are
// outside input: a member whose paths would not stay below the folder they
// are taken in is unusable, never a path. payloadApply.hpp carries them out.
// Any thread.

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

#include <cstddef>
#include <cstdint>

// Longest path a member makes; a longer one names no file of ours.
constexpr int MaxMemberPath = 1023;

enum class DeltaSetMode
{
  Chain, // "DFF": relative path and a ".!" checksum suffix
  Step   // "M.mm-": the step's target version, a backslash, a path and an action extension
};

// The names of one delta or step member, independent of the folders.
struct DeltaMemberNames
{
  bool _usable = false;
  bool _noStepVersion = false; // step mode: no target version after the prefix (a member to pass over)
  int32_t _targetMajor = 0;  // step mode: the step's target version
  int32_t _targetMinor = 0;
  RString _relativePart;     // chain: after "DFF\"; step: after the target version's backslash; suffixes kept
  RString _relativePath;     // the relative part without a variant suffix, and (chain mode) its ".!" suffix
  RString _file;             // the file it changes: chain: the relative path; step: without the action extension
};

// Reads member (which begins with prefix). Unusable: a step member without
// "digits.digits\" (_noStepVersion), or a name whose paths are not safe
// member paths (a corrupted payload).
DeltaMemberNames ReadDeltaMember(const char* member, const char* prefix, DeltaSetMode mode);

// Where a member works. With a target directory (step mode only; a chain
// patches the game folder's file in place) the file lands in
// root + targetDirectory: when it is there already it is patched there;
// otherwise the game folder's file is the source and the result is a new
// file in the target directory.
struct DeltaMemberPaths
{
  bool _usable = false;
  RString _patchFile;  // where the member's bytes are extracted
  RString _source;     // the file the action reads (and replaces)
  RString _temporary;  // what the action writes; renamed afterwards
  RString _destination; // where the temporary is renamed to
  RString _finalPath;  // with a target directory: the file there; else empty
  bool _replacesSource = false; // the source is the file the result takes the place of
  RString _shownName;  // the status line, the messages and the check's file
};

// The path whose existence decides the plan: the final path in the target
// directory, else the source. Empty when the member is unusable there.
RString DeltaProbePath(const DeltaMemberNames& names, const char* rootFolder, const char* targetDirectory,
                       DeltaSetMode mode);

// The paths of a member below rootFolder (which ends with a backslash).
// probeExists: whether DeltaProbePath exists. A file that does not exist yet
// is named in lower case below the folder it goes to; an existing one
// keeps its spelling (the caller puts in the case found on disk).
DeltaMemberPaths PlanDeltaMemberPaths(const DeltaMemberNames& names, const char* rootFolder,
                                      const char* targetDirectory, DeltaSetMode mode, bool probeExists);

// The files of a chain set once each, in order: names cut at a variant
// suffix, then at a ".!" checksum suffix.
void ChainMemberFiles(AutoArray<RString>& names);

// The deltas a chain may take for a file whose checksum is crc, best first:
// member ".!%08X" with the variant suffix of each distribution in order,
// then the plain one. Member is a name of ChainMemberFiles.
AutoArray<RString> ChainDeltaCandidates(const char* member, uint32_t crc, const AutoArray<RString>& distributions);

// One file's delta chain, run over a caller's delta source (the payload and
// xdelta3 in the patcher, a table in tests).
class IDeltaChainSteps
{
public:
  virtual ~IDeltaChainSteps() = default;
  enum class Result
  {
    NoDelta, // nothing for this checksum: the chain is done
    Applied, // newCrc is the file's checksum now
    Failed,  // the delta could not be applied: the chain fails
    Ignored  // it failed, and the user chose to go on
  };
  virtual Result Apply(uint32_t crc, uint32_t& newCrc) = 0;
};

enum class DeltaChainEnd
{
  Done,    // no delta fits the file's checksum any more
  Failed,  // a delta failed
  Ignored, // a delta failed and the user chose to go on
  Cycle    // the file came back to a checksum it had: the payload's deltas go round
};

struct DeltaChainOutcome
{
  DeltaChainEnd _end = DeltaChainEnd::Done;
  int _applied = 0;
};

// Applies deltas from crc on until none fits. A checksum seen before ends
// the chain as a cycle (without it a payload whose deltas lead back would
// never end).
DeltaChainOutcome FollowDeltaChain(uint32_t crc, IDeltaChainSteps& steps);

// One member of a whole-file set.
struct WholeFileMember
{
  bool _usable = false;
  RString _relativePart; // after the prefix, variant suffix included: the check's file
  RString _relative;     // without the variant suffix: the status line and error reports
  RString _destination;  // rootFolder + relative, lower-cased below rootFolder
};

WholeFileMember ReadWholeFileMember(const char* member, const char* prefix, const char* rootFolder);

// How far a member advances the progress: 1 for a one-byte patch file (a
// marker), else the patch file's and the source's sizes, capped at what
// one step can take.
int32_t DeltaProgressStep(uint64_t patchSize, uint64_t sourceSize);

// The checksums a step member's file may have already to count as done: the
// values of the plain lines (those without a distribution variant) of the
// checksum lists of the step's target version and of every later version the
// patch brings. A file the lists do not name is never done by them.
class DoneChecksums
{
public:
  // Adds one list's text (size bytes); false, adding nothing, when the list
  // is corrupted (a path that is no safe member path).
  bool AddList(const char* text, size_t size);
  // name: the file's path relative to the checked folder, letter case ignored.
  bool Holds(const char* name, uint32_t crc) const;

private:
  struct Value
  {
    RString _name; // lower case
    uint32_t _crc = 0;
  };
  static bool Before(const Value& a, const Value& b);
  AutoArray<Value> _values; // sorted by name, then checksum
};

// What a step member's file is like before the member is applied.
struct StepTargetState
{
  bool _exists = false;       // the file the member writes or removes is there
  bool _listed = false;       // its checksum is one the DoneChecksums hold
  bool _holdsMember = false;  // a ".new": it holds the member's bytes
  bool _recorded = false;     // the rerun record shows it done (RerunRecord::ShowsStepDone)
};

// Whether a step member has nothing left to do: a delta whose file the lists
// know as done, a ".new" whose file is done or holds its bytes, a ".del"
// whose file is gone, or any of these that the rerun record shows done. Any
// other member is applied.
bool IsStepMemberDone(const char* patchFile, const StepTargetState& target);

// The names a run makes beside a delta or step member's target, which a run
// stopped short may leave behind: its patch file, and the temporary of an
// action that writes one (a delta or a ".new"). Appended to leftovers.
void AddDeltaMemberLeftovers(const DeltaMemberPaths& paths, AutoArray<RString>& leftovers);

// The folder of path with its separator; empty for a bare name.
RString FolderOfPath(const char* path);

// Where the new content of a held file (an executable whose version tells
// the installed version) waits until the end of the run: beside it.
RString PendingPathOf(const char* path);

// Whether path is one of held (letter case ignored).
bool IsHeldFile(const AutoArray<RString>& held, const char* path);
