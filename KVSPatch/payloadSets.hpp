#pragma once
// Decisions over the member names of one payload set: the delta members, the
// target version of a version step, and how a step member counts towards the
// progress total and the free space it needs.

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

struct StepMemberSpace
{
  // Added to the progress total.
  uint64_t _total = 0;
  // Free bytes the target's drive must have; 0: no test.
  uint64_t _needed = 0;
};

// A step member whose resource has resourceSize bytes, for a target that can
// (targetExists, of targetSize bytes) or cannot be read: a missing target
// counts the resource; an existing one counts resource + target (1 for a
// one-byte marker resource) and needs resource + 2 x target + 10 MB free.
StepMemberSpace CountStepMember(uint32_t resourceSize, bool targetExists, uint64_t targetSize);
