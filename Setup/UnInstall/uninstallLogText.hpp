#pragma once
// The uninstall log as the uninstaller reads it (the format's rules are in
// Setup/Common/uninstallLog.hpp): the application name from line 1, and the
// entry lines in the order in which the replay hands them on. What is kept
// follows the entries the replay acts on, never the size of the log: lines
// that are no entry, or of a letter the replay skips, cost nothing kept, and
// identical entry lines are kept once.

#include "Es/Containers/array.hpp"
#include "Es/Containers/mapStringToClass.hpp"
#include "Es/Strings/rString.hpp"
#include "Setup/Common/uninstallLog.hpp"

#include <cstddef>
#include <cstdint>

struct UninstallLogContent
{
  // Line 1 without its line end, cut to whole UTF-8 characters within the
  // name's limit. Without a line feed in the text there is no name.
  RString appName;
  bool hasAppName = false;
  // The entry lines of letters the replay acts on (logAction.hpp) that
  // follow line 1 (all of them when there is no line feed), without line
  // ends, last place first. Of lines that are byte for byte the same, one
  // is kept, at the place where the replay acts on it (ActsWhereFirstLogged):
  // a letter in the other case, or a blank more, makes another line. A line
  // over the reader's limit or holding a zero byte is left out: cut, it
  // would name something else.
  AutoArray<RString> lines;
  // Lines left out that the replay could not carry out: those above of
  // letters it acts on, and every line it would read that holds a
  // byte-order mark (one is read as a mark only at the very start of the
  // log).
  int refusedLines = 0;
  // Lines that are no entry but hold a zero byte: what damage (a crash's
  // zero block before a later run's lines) leaves, which may hide an entry.
  // The replay counts them as not carried out; they give it nothing to act on.
  int damagedLines = 0;
};

// The log's bytes read piece by piece, as they come from its file.
class UninstallLogContentReader
{
public:
  UninstallLogContentReader() = default;
  UninstallLogContentReader(const UninstallLogContentReader&) = delete;
  UninstallLogContentReader& operator=(const UninstallLogContentReader&) = delete;

  // The next bytes of the log.
  void Read(const char* data, size_t size);
  // After the last bytes: what was read. The reader is then used up.
  void Finish(UninstallLogContent* content);

private:
  // A kept line and the place in the log where the replay acts on it.
  struct Entry
  {
    RString text;
    uint64_t place = 0;

    constexpr Entry() = default;
    const char* GetKey() const { return text.CStr(); }
  };

  void Take(const UninstallLogLine& line);

  UninstallLogReader _reader;
  RString _appName;
  bool _hasAppName = false;
  int _refusedLines = 0;
  int _damagedLines = 0;
  MapStringToClass<Entry> _entries;
  uint64_t _place = 0; // of the line last taken, counted from the log's start
};

// The log's bytes as read from its file, all at once.
UninstallLogContent ReadUninstallLogContent(const char* data, size_t size);

// Whether the replay would count any of the log's lines: one it would act
// on, or refuse as written. A log without such a line cannot be uninstalled
// from, whatever it holds.
bool HasLineToActOn(const UninstallLogContent& content);

// The replay's two passes in one list: the lines that start with 'P' or 'p'
// (user-folder information), then all the others, each pass in the order
// of lines. *secondPass (when not null): the index where the others start.
AutoArray<RString> ReplayOrder(const AutoArray<RString>& lines, int* secondPass = nullptr);
