#pragma once
// The uninstall log, the one file that passes from the patcher to the
// uninstaller: line 1 is the application name, every later line an entry of
// a letter, ":" and an argument, all in UTF-8. The format's rules as plain
// functions over bytes, for the writer and the reader alike.

#include <cstddef>
#include <cstdint>

// The reader's limits: the application name in bytes, an entry line in bytes
// and, after conversion from UTF-8, in UTF-16 units.
constexpr int UninstallAppNameMaxBytes = 255;
constexpr int UninstallLineMaxBytes = 1023;
constexpr int UninstallLineMaxUnits = 255;

// The letters as written; the reader takes either case.
enum class UninstallLetter : char
{
  ClassesRootKey = 'C', // registry key or key:value below HKEY_CLASSES_ROOT
  MachineKey = 'K',     // the same below HKEY_LOCAL_MACHINE
  UserKey = 'U',        // the same below HKEY_CURRENT_USER
  Folder = 'D',         // removed when empty
  File = 'F',           // deleted when it exists
  GameExplorer = 'G',   // "{GUID}:library path"
  UserFolders = 'P',    // sub-letter ":" text: user data folder information
  Firewall = 'W',       // a program's firewall exception
  Association = 'A',    // extension ":" product name; the uninstaller skips it
};

// An entry line, parsed in place.
struct UninstallLine
{
  char letter;          // upper-cased; any letter, also one the reader skips
  const char* argument; // into the caller's line, from its third character
  size_t argumentLength;
};

// An entry holds at least three characters and ':' as its second; false for
// every other line. Which line is the application name is the caller's to know.
bool ParseUninstallLine(const char* line, size_t length, UninstallLine* entry);
inline bool IsLetter(const UninstallLine& entry, UninstallLetter letter)
{
  return entry.letter == static_cast<char>(letter);
}

// The bytes a reader takes as text: after a byte-order mark at the very start
// (EF BB BF, FF FE or FE FF) and before the first 0x1A.
struct UninstallLogText
{
  size_t begin;
  size_t end;
};
UninstallLogText FindUninstallLogText(const char* data, size_t size);

// The line at *position, up to end: without its "\n" and the "\r"s before it.
// Moves *position past the line; false when nothing is left.
bool NextUninstallLogLine(const char* data, size_t end, size_t* position, const char** line, size_t* length);

// The longest start of a UTF-8 text of at most maxBytes that cuts no
// character in two (the application name's limit).
size_t Utf8PrefixLength(const char* text, size_t length, size_t maxBytes);

// Whether length bytes are well-formed UTF-8 (no stray or cut sequence, no
// over-long form, surrogate or code point past U+10FFFF). A conversion turns
// any other byte into U+FFFD, which names another file.
bool IsUtf8Text(const char* text, size_t length);

// One line as UninstallLogReader hands it on.
struct UninstallLogLine
{
  const char* bytes; // its first bytes: valid until the reader reads on
  size_t kept;       // the whole line, or UninstallLineMaxBytes + 1 bytes of a longer one
  uint64_t length;   // the whole line's, without its line end
  bool first;        // the log's first line, after the mark at its very start
  bool ended;        // a line feed ended it, not the end of the text
  // A byte-order mark (EF BB BF, FF FE or FE FF) inside: nowhere but at the
  // very start of the log is one read as a mark.
  bool holdsMark;
};

// The log read piece by piece, as a file gives it out: the same lines as
// FindUninstallLogText and NextUninstallLogLine give of the whole text,
// however its bytes come. Of a line only what a reader needs is kept, so
// that what it keeps never follows the size of the log.
class UninstallLogReader
{
public:
  // Takes bytes from *data (*size of them) up to the end of the next line
  // and gives that line; false when they ran out before one ended (all
  // taken, and kept toward the line they began).
  bool Next(const char** data, size_t* size, UninstallLogLine* line);
  // After the last bytes: the line they left without a line feed, if any.
  bool Last(UninstallLogLine* line);

private:
  static constexpr size_t MarkRoom = 3;
  static constexpr size_t KeptBytes = size_t(UninstallLineMaxBytes) + 1;

  void Take(unsigned char c);
  void Hand(bool ended, UninstallLogLine* line);

  char _kept[KeptBytes + MarkRoom] = {};
  size_t _keptSize = 0;
  uint64_t _length = 0;          // the line's bytes so far, carriage returns at its end included
  uint64_t _carriageReturns = 0; // those at its end
  int64_t _lastMark = -1;        // where the last mark inside the line starts
  unsigned char _before[2] = {}; // its last two bytes: a mark may come split between pieces
  bool _first = true;
  bool _stopped = false; // after a 0x1A nothing is read
};
