#pragma once
// The rerun record: what a patch run did, kept in a file of the patcher's
// own in the game folder until the run completes, so that a rerun of the
// same patch passes over the version-step members done already where no
// checksum list can tell (a path with a space, a version without a list),
// and names in the uninstall log what an earlier run made. Text, each line
// ended by "\n":
//   "KVS rerun record XXXXXXXX"  first: whose record it is (the checksum of the
//                                patch's description)
//   "= XXXXXXXX MEMBER"          a version-step member done; its file then had
//                                that checksum
//   "- MEMBER"                   a version-step member done that removed its file
//   "+ MEMBER"                   a whole file the run made where none was, which
//                                the uninstall log could not be told of
// Any other line, and a last line without its "\n", says nothing. The file
// lies in a folder the user may write: all it can do is make a run pass over
// a member whose file already holds what the record says and no checksum list
// contradicts, or name a file the patch's own members make. Any thread.

#include "KVSPatch/crcList.hpp"
#include "KVSPatch/payloadApplyRules.hpp"

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

#include <cstddef>
#include <cstdint>

// The record's name in the game folder.
constexpr const char* RerunRecordName = "patch.progress";

// A record longer than this is none of ours.
constexpr size_t RerunRecordMaxBytes = 16u << 20;

// The lines as written, each with its "\n".
RString RerunRecordStart(uint32_t patch);
RString RerunRecordDoneLine(const char* member, uint32_t crc);
RString RerunRecordRemovedLine(const char* member);
RString RerunRecordMadeLine(const char* member);

// The length of a version-step member's prefix ("%d.%02d-" as the payload
// names it: digits, a point, digits and "-"); 0 when member has none.
size_t StepMemberPrefixLength(const char* member);

// A record as read when a run begins.
class RerunRecord
{
public:
  // Reads a record's text (size bytes). False, holding nothing, when it is
  // no record of patch.
  bool Read(const char* text, size_t size, uint32_t patch);
  // The bytes up to the end of the last whole line: where a run of the same
  // patch goes on writing. 0 when Read failed.
  size_t WholeLength() const { return _whole; }

  // Whether a version-step member (its name as the payload holds it) is
  // shown done: the member itself, or a member of a later step for the same
  // file, left the file as it is now (removed: it is missing; else it holds
  // crc). Steps run in order, so a file that holds what a later step made
  // has had this one.
  bool ShowsStepDone(const char* member, bool exists, uint32_t crc) const;
  // Whether anything is recorded for the member's file at its step or a
  // later one: only then is the file's checksum of use to ShowsStepDone.
  bool KnowsFile(const char* member) const;
  // Whether the step member itself is recorded done.
  bool ShowsDone(const char* member) const;
  // Whether the whole file of member is recorded as made by the run.
  bool ShowsMade(const char* member) const;

  // Forgets what the record says of the step to major.minor where that
  // version's checksum list (entries as the step's check reads them: no
  // distributions) contradicts it: a file the list holds to checksums, with
  // another one or removed. A run records a result only once the list has
  // passed it, so such a line is none of a run's, and the list decides.
  void DropContradicted(int32_t major, int32_t minor, const AutoArray<CrcListEntry>& entries);
  // Forgets every step member's line but those of members (letter case
  // ignored): the members of the steps a run applies, as its payload holds
  // them. A line of another step, or of a member the payload lacks, is none
  // of a run's.
  void KeepMembers(const AutoArray<RString>& members);

private:
  struct Result
  {
    RString _file;   // the member's file, lower case
    RString _member; // as written
    int32_t _major = 0;
    int32_t _minor = 0;
    bool _removed = false;
    uint32_t _crc = 0;
  };
  static bool Before(const Result& a, const Result& b);
  // Whether visit is true for a result of the file names change.
  template <class Visit>
  bool AnyOfFile(const DeltaMemberNames& names, Visit visit) const;
  // The same for the results ShowsStepDone weighs: member's own, and those
  // of later steps.
  template <class Visit>
  bool AnyLater(const char* member, Visit visit) const;

  AutoArray<Result> _results; // sorted by file
  AutoArray<RString> _made;   // whole-file members
  size_t _whole = 0;
};
