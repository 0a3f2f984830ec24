#pragma once
// What one line of the uninstall log asks the replay to do, decided over
// plain data. The log lies in the game folder, where a standard user may be
// able to write, and the replay runs with an administrator's rights: a line
// that is cut, does not convert, names a relative or climbing path, or a
// library by a relative name, asks for nothing.

#include "Es/Platform/platform.hpp"
#include "Es/Strings/rString.hpp"
#include "Setup/Common/uninstallLog.hpp"

#include <cstddef>
#include <cstdint>

enum class LogActionKind
{
  Skip,          // nothing to do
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
  // GameExplorer: the GUID and the library's absolute path (ANSI).
  GameExplorerGuid guid;
  RString library;
};

// One entry line of the log (UTF-8, without its line end). Skipped: lines
// that are no entry (Setup/Common's ParseUninstallLine), letters the replay
// does not handle (A among them), lines over 255 UTF-16 units or that do not
// convert, D, F and W paths that are not safe absolute paths, registry lines
// with an empty key path, and G lines whose GUID text is not the full
// registry form or whose library path is not a safe absolute path that the
// ANSI code page holds exactly.
LogAction ParseLogAction(const char* line, size_t length);

// Exactly "{" 8 "-" 4 "-" 4 "-" 4 "-" 12 hexadecimal digits "}", any case;
// false for anything else, leaving *guid alone.
bool ParseGameExplorerGuid(const WChar16* text, size_t length, GameExplorerGuid* guid);
