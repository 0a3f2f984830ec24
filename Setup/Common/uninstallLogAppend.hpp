#pragma once
// What the patcher appends to an uninstall log: its entries converted to
// UTF-8, without those that the log or an earlier entry already holds, so
// that the uninstaller reads every one of them.

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

#include <cstddef>
#include <cstdint>

// Which entries the ".tmp" rule applies to.
enum class UninstallEntryKind : uint8_t
{
  Plain,
  // A patch action's temporary target: the log gets the final name.
  TemporaryTarget,
};

// One line for the log: a letter, ":" and an argument in the ANSI code page,
// no line end.
struct UninstallEntry
{
  RString text;
  UninstallEntryKind kind = UninstallEntryKind::Plain;
};

using UninstallEntryList = AutoArray<UninstallEntry>;

// The entry's text as the log gets it: for a temporary target whose file-name
// part (after the last '\', or after a leading "X:") ends in ".tmp" in any
// case, that extension is cut off; every other entry stays as it is.
RString FinalEntryText(const UninstallEntry& entry);

// ANSI code page to UTF-8; ASCII stays as it is. False when the text does not
// convert.
bool AnsiToUtf8(const char* text, RString* utf8);

enum class UninstallLogStatus
{
  Missing,    // no such file: a new log
  Unreadable, // it exists, but its content is unknown
  Read,
};

struct UninstallLogAppend
{
  // The bytes to append, each line ending in CR LF; empty: write nothing.
  RString text;
  // At least 0: cut the log to this many bytes before appending. A 0x1A
  // ends the text for the reader, so lines after one would never be read.
  int64_t cutAt = -1;
};

// The append for entries (in list order) to a log in the given state; log and
// logSize are its bytes when status is Read. A new or empty log starts with
// displayName (ANSI, cut to the reader's limit) as its application name; a
// last line without a line end gets one first. Entries that are empty or do
// not convert are left out, and for a log that was read also those that equal
// (ASCII letters without case) one of its lines or an earlier entry. A missing
// or unreadable log gets every other entry; an unreadable one gets a line end
// first in case its last line has none (the reader skips the empty line this
// may make).
UninstallLogAppend PlanUninstallLogAppend(const UninstallEntryList& entries, UninstallLogStatus status,
                                          const char* log, size_t logSize, const char* displayName);
