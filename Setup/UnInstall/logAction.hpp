#pragma once
// What one line of the uninstall log asks the replay to do, decided over
// plain data. The log lies in the game folder, where a standard user may be
// able to write, and the replay runs with an administrator's rights: a line
// that is cut, does not convert, names a relative or climbing path, or a
// library outside the uninstaller's own folder, is refused and asks for
// nothing.

#include "Es/Platform/platform.hpp"
#include "Es/Strings/rString.hpp"
#include "Setup/Common/uninstallLog.hpp"

#include <cstddef>
#include <cstdint>

enum class LogActionKind
{
  Skip,          // no entry, or a letter the replay leaves alone (A among them)
  Refused,       // an entry the replay handles, but not safe to act on as written
  RegistryKey,   // delete the key when it has no subkeys
  RegistryValue, // delete the value
  Folder,        // remove the folder when it is empty
  File,          // delete the file when it exists
  GameExplorer,  // call the provider library's two exports
  UserFolders,   // hand the text to the user-folder information
  Firewall,      // remove the program's firewall exception
};

enum class RegistryRoot
{
  ClassesRoot, // C lines
  LocalMachine, // K lines
  CurrentUser,  // U lines
};

// The registry form {8-4-4-4-12} of a GUID.
struct GameExplorerGuid
{
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
};

// An argument converted to UTF-16: the whole line fits the reader's limit.
constexpr int LogActionUnits = UninstallLineMaxUnits + 1;

struct LogAction
{
  LogActionKind kind = LogActionKind::Skip;
  RegistryRoot root = RegistryRoot::ClassesRoot;
  // Key path, folder, file or program path, or the text of a P line after
  // "P:"; zero-terminated.
  WChar16 text[LogActionUnits] = {};
  // RegistryValue: the value's name (empty: the key's default value).
  WChar16 valueName[LogActionUnits] = {};
  // GameExplorer: the GUID and the library's absolute path (in text as
  // well, UTF-16).
  GameExplorerGuid guid;
  RString library;
};

// The letters the replay acts on (upper case): C, K, U, D, F, G, P and W.
bool IsReplayedLetter(char letter);

// One entry line of the log (UTF-8, without its line end). Skip: lines that
// are no entry (Setup/Common's ParseUninstallLine) and letters the replay
// does not handle (A among them). Refused: lines over 255 UTF-16 units or
// that do not convert, D, F and W paths that are not safe absolute paths,
// registry lines with an empty key path, and G lines whose GUID text is not
// the full registry form or whose library is not a safe absolute path that
// the ANSI code page holds exactly and that lies below ownFolder (the
// uninstaller's own folder, ANSI; null or empty: none is).
LogAction ParseLogAction(const char* line, size_t length, const char* ownFolder = nullptr);

// Of identical entry lines the replay acts on one; true when that is the
// first in the log, which the backward replay reaches last. So it is for a line
// that removes only what is empty by its turn (D, and a registry key line
// without a value) and for a user-folder line whose value a line replayed
// after it replaces (P:A, P:M and P:P): there one does what all of them
// would. Every other line acts where the log has it last, which the replay
// reaches first: what it deletes is gone before the folder lines that wait
// for it.
bool ActsWhereFirstLogged(const UninstallLine& entry);

// Exactly "{" 8 "-" 4 "-" 4 "-" 4 "-" 12 hexadecimal digits "}", any case;
// false for anything else, leaving *guid alone.
bool ParseGameExplorerGuid(const WChar16* text, size_t length, GameExplorerGuid* guid);

// What became of one line of the replay.
enum class LineOutcome
{
  NotCounted, // no entry, or a letter skipped by design
  Done,       // carried out, or nothing was left to do (already gone, or a
              // folder or key that still holds something of someone else's)
  Failed,     // what the line names could not be removed
  Refused,    // not safe to act on as written: left alone
};

// The replay's lines as the end message needs them.
struct ReplayTally
{
  int entries = 0; // every counted line
  int failed = 0;
  int refused = 0;

  void Add(LineOutcome outcome)
  {
    if (outcome == LineOutcome::NotCounted) return;
    ++entries;
    if (outcome == LineOutcome::Failed) ++failed;
    if (outcome == LineOutcome::Refused) ++refused;
  }
  // Something the log names may still be there.
  bool Partly() const { return failed > 0 || refused > 0; }
};
