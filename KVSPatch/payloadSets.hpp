#pragma once
// Decisions over the member names of one payload set: the delta members, the
// target version of a version step, how a step member counts towards the
// progress total, and the free space a run's writes need.

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

#include <cstdint>

// Cuts each name at its last point when a '!' follows it (the CRC of a
// delta), then keeps each resulting name once, the first, compared with case.
void StripDeltaSuffixes(AutoArray<RString>& names);

// The text after a version-step prefix: decimal digits, a point, decimal
// digits and a backslash (the step's target version, major and minor), then
// the relative path. False when the text does not start so. Numbers wrap at
// 32 bits in every build.
bool ParseStepMember(const char* afterPrefix, int32_t& major, int32_t& minor, const char*& relative);

// The progress a step member adds to the total: the resource's size, and
// the target's when it can be read (1 for a one-byte marker resource).
uint64_t StepMemberProgress(uint32_t resourceSize, bool targetExists, uint64_t targetSize);

// What one file written by a run takes on the game's drive: bytes that stay
// once it is written (what a new or larger file adds), and bytes that exist
// only while it is written (the extracted patch file and the temporary
// beside the target, or the new bytes beside the old file).
struct WriteSpace
{
  uint64_t _kept = 0;
  uint64_t _whileWritten = 0;
};

// A delta (a step's ".upd", a chain's ".!" delta) of patchSize bytes: the
// patch file and a temporary reckoned at twice the target, since what a
// delta makes is known only once it is decoded. Nothing is kept. A missing
// target: the patch file only.
WriteSpace DeltaWriteSpace(uint64_t patchSize, bool targetExists, uint64_t targetSize);
// A ".new" member: its patch file and the copy of it beside the target;
// kept: what it adds to an existing target of targetSize bytes.
WriteSpace NewFileWriteSpace(uint64_t size, bool targetExists, uint64_t targetSize);
// A whole file: its bytes beside the old file; kept: what it adds.
WriteSpace WholeFileWriteSpace(uint64_t size, bool targetExists, uint64_t targetSize);
// A marker (".equ", ".del", ".ini") and any other member: its patch file.
WriteSpace MarkerWriteSpace(uint64_t size);
// What a delta is reckoned to make of a target of targetSize bytes: the
// temporary that DeltaWriteSpace counts.
uint64_t DeltaResultEstimate(uint64_t targetSize);
// What a failed decode of a delta over a source of sourceSize bytes may have
// been writing when it stopped: xdelta3 writes its result a window at a time,
// and a window holds at most 16 MB; DeltaResultEstimate when that is less. A
// drive left with less room than this ran out of it.
uint64_t DeltaWriteBound(uint64_t sourceSize);

// The free space a run needs on the game's drive at its peak: everything
// kept until the end, the largest file being written at one time, and a
// reserve of 10 MB. Sums saturate.
class RunSpace
{
public:
  static constexpr uint64_t Reserve = 10485760;

  void Add(const WriteSpace& file);
  // Bytes that stay until the run ends.
  void Keep(uint64_t bytes);
  uint64_t Needed() const;

private:
  uint64_t _kept = 0;
  uint64_t _largest = 0;
};

// Whether a write failed for lack of room: the C library's ENOSPC, or the
// system's ERROR_DISK_FULL or ERROR_HANDLE_DISK_FULL.
bool IsDiskFullError(int error, uint32_t systemError);

// Whether name is a file name the extraction's temporary files take:
// "kvx", one to four hexadecimal digits and ".tmp", letter case ignored.
bool IsExtractionTemporaryName(const char* name);
