#pragma once
// The patch actions' decisions over plain texts: which action a patch file's
// extension asks for, the paths and xdelta3 command lines the actions use,
// which entry a creating action writes and when a made entry is up to date.
// Every function is pure and may be called from any thread.

#include "Es/Strings/rString.hpp"

#include <cstdint>

// What Do answers.
enum : int32_t
{
  PatchActionFailed = 0,
  PatchActionDone = 1,
  PatchActionNothing = 2,
  PatchActionRemoved = 3,
};

enum class PatchActionKind
{
  Delta,        // ".upd" or any extension beginning with ".!": xdelta3 decodes it
  Copy,         // ".new": the patch file is the new file
  Delete,       // ".del"
  DeleteSilent, // ".del-silent": failure ignored
  Nothing,      // ".ini", ".equ"
  Unknown,
};

// The extension of the file-name part of path (after the last '\', or after a
// leading drive "X:"): from its last point on, empty when it has none.
RString FileExtension(const char* path);

// The action extension of a patch file: its extension, or, when that is a
// distribution variant suffix (begins with ".#"), the extension before it.
RString PatchActionExtension(const char* patchFile);

// The action an extension asks for, letter case ignored.
PatchActionKind PatchActionFor(const char* extension);

// path with its file-name part's extension (from the last point on) replaced
// by extension: an empty extension removes it. A file name without a point
// gets extension appended; points in folder names are never touched.
RString ReplaceExtension(const char* path, const char* extension);

// "\"xdelta3\" -f -d -s \"source\" \"patch\" \"target\"": decode the delta
// against source into target, overwriting it.
RString Xdelta3DecodeCommandLine(const char* xdelta3, const char* source, const char* patch, const char* target);

// "P -f -I 262144 -W 1048576 -B 268435456 -s \"old\" \"new\" \"patch\"": encode
// new against old into patch. P is "xdelta3.exe", found through the program
// search, when xdelta3 is null or empty, else xdelta3 in quotation marks.
RString Xdelta3EncodeCommandLine(const char* xdelta3, const char* oldFile, const char* newFile, const char* patch);

// The entries a creating action may write, in the order an up-to-date test
// looks for them.
constexpr int PatchMarkerCount = 5;
extern const char* const PatchMarkerExtensions[PatchMarkerCount]; // .upd .ini .new .equ .del

// The one-byte markers' contents.
constexpr unsigned char EqualMarkerByte = 'E';
constexpr unsigned char RemovedMarkerByte = 'X';
constexpr unsigned char IgnoredMarkerByte = 'I';
constexpr unsigned char DeleteOnlyMarkerByte = 2;

// Whether a file exists and when it was last written (any 64-bit clock).
struct FileStamp
{
  bool _exists = false;
  int64_t _time = 0;
};

// An entry written at entryTime is up to date when the new file exists and is
// not newer, and the old file is missing or not newer.
bool PatchEntryUpToDate(FileStamp newFile, FileStamp oldFile, int64_t entryTime);

enum class PatchEntryKind
{
  Delta,   // ".upd": old and new differ
  Equal,   // ".equ" 'E'
  Removed, // ".del" 'X': only the old file exists
  Added,   // ".new": a copy of the new file, when copying is enabled
  Ignored, // ".ini" 'I': otherwise
};

// Which entry a creating action writes for a pair of files; equal counts only
// when both exist.
PatchEntryKind PatchEntryFor(bool oldExists, bool newExists, bool equal, bool copyNewFiles);

// Whether the progress line of a file being read is printed again: always for
// a length of 0 or below, else once it grew by 262,144 bytes or 1000 ms
// passed since the last print. Ticks are milliseconds of a wrapping clock.
bool ShouldReportProgress(int32_t length, int32_t lastLength, uint32_t now, uint32_t lastTick);
