#pragma once
// What the patcher adds to an uninstall log: its entries converted to UTF-8,
// without those that the log or an earlier entry already holds and without
// those that the uninstaller would not read whole, so that the uninstaller
// reads every line that is written.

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
// no line end. Its text ends at its first zero byte, so it never holds one.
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

// Why the uninstaller would not read an entry's line as it was meant.
enum class UninstallLineProblem : uint8_t
{
  None,
  NoUtf8,     // the text does not convert from the ANSI code page
  NotAnEntry, // fewer than three characters, or no ':' as the second
  TooLong,    // over the reader's limit in bytes or in UTF-16 units (uninstallLog.hpp)
  LineBreak,  // a CR or LF would split it, a 0x1A would end the reader's text
};

// The log line of an entry (FinalEntryText in UTF-8) into line, and whether the
// uninstaller would read it whole. An empty text gives an empty line and None.
UninstallLineProblem UninstallLineOf(const UninstallEntry& entry, RString* line);

// An entry that is not written, and why.
struct SkippedUninstallEntry
{
  RString text; // FinalEntryText, in the ANSI code page
  UninstallLineProblem problem;
};

struct UninstallLogAppend
{
  // How many bytes of the old log the new one starts with: the bytes the
  // reader sees, up to a 0x1A (what follows one would never be read).
  size_t keep = 0;
  // The bytes that follow them, each line ending in CR LF; empty: the log
  // stays as it is.
  RString text;
  // Entries left out because the uninstaller would skip or misread their
  // lines, in list order, each text once (ASCII letters without case).
  AutoArray<SkippedUninstallEntry> skipped;
};

// The new content of the log for entries (in list order): log[0, keep) and
// then text. log is the old log's bytes (logSize of them), null for a log
// that does not exist. A new or empty log starts with displayName (ANSI, cut
// to the reader's limit) as its application name; a last line without a line
// end gets one first. Entries that are empty are left out, and so are those
// the log holds as one of its lines or that an earlier entry holds (ASCII
// letters without case); a new log gets the others, duplicates and all.
UninstallLogAppend PlanUninstallLogAppend(const UninstallEntryList& entries, const char* log, size_t logSize,
                                          const char* displayName);
