#pragma once
// Checksum lists: lines of a path relative to the checked folder, one space
// and one or more hexadecimal CRC-32 values; a leading "+" makes a problem a
// warning, and a path may end with ".#" and a distribution name. The lists
// travel unsigned in the payload, so their paths are checked as member names.

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

#include <cstddef>
#include <cstdint>

// Longest line read; a longer one is ignored rather than read in pieces.
constexpr int CrcListLineLimit = 1023;

enum class CrcLineKind
{
  Ignored, // no space, or too long
  Entry,
  Refused // its path is not a safe member path: the list is corrupted
};

struct CrcListLine
{
  CrcLineKind _kind = CrcLineKind::Ignored;
  bool _warnOnly = false;
  RString _listed;    // the path as listed, variant suffix included, without "+"
  RString _name;      // the path without the variant suffix
  bool _hasVariant = false;
  RString _variant;   // the distribution after ".#"
  AutoArray<uint32_t> _crcs;
};

// One line, without its line end. After the first space: white space, then
// values while white space is followed by a hexadecimal digit; anything else
// ends the line. A value wraps at 32 bits; a line with no value after its
// space is an entry without values.
CrcListLine ParseCrcListLine(const char* line, size_t length);

struct CrcListEntry
{
  RString _name;             // the path as listed, without "+" and variant suffix
  RString _path;             // the checked folder followed by _name
  int32_t _priority = 0;     // 2147483647 for a plain line, else the distribution's index
  AutoArray<uint32_t> _crcs; // in the order listed
  bool _warnOnly = false;
};

constexpr int32_t CrcPlainPriority = 2147483647;

// The entries of a list's text (size bytes) in first-appearance order: lines
// end with "\n" (a "\r" before it is dropped; a last line without "\n" is not
// read). onlyFile, when not null, keeps the lines whose listed path equals it
// (letter case ignored). A variant line is dropped when distributions is given
// and lacks its distribution, else takes that index as its priority; without
// distributions it ranks as a plain line. A later line for the same name
// (letter case ignored) replaces the entry only with a lower priority.
// False, with refused set to the listed path, when a line's path is not a
// safe member path or leaves rootFolder (which ends with a backslash, or is
// empty): then the list is corrupted and entries stay empty.
bool ReadCrcList(const char* text, size_t size, const char* rootFolder, const AutoArray<RString>* distributions,
                 const char* onlyFile, AutoArray<CrcListEntry>& entries, RString& refused);
