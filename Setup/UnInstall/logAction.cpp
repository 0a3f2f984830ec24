#include "Setup/UnInstall/logAction.hpp"

#include "Setup/Common/pathRules.hpp"
#include "Setup/UnInstall/ansiText.hpp"

#include <cstring>

namespace
{
// The argument in UTF-16 into out (LogActionUnits units); false when it is
// too long for the line's limit or does not convert. Nothing is ever cut.
bool ConvertArgument(const UninstallLine& entry, WChar16* out)
{
  out[0] = 0;
  if (entry.argumentLength == 0) return true;
  if (!IsUtf8Text(entry.argument, entry.argumentLength)) return false;
  // The letter and ':' take two units of the line's limit.
  constexpr int room = UninstallLineMaxUnits - 2;
  int units = Platform::MultiByteToWide(Platform::CodePageUtf8, entry.argument, int(entry.argumentLength), out, room);
  if (units <= 0 || units > room) return false;
  out[units] = 0;
  // A zero unit would end the text early.
  for (int i = 0; i < units; ++i)
    if (out[i] == 0) return false;
  return true;
}

int FindColon(const WChar16* text)
{
  for (int i = 0; text[i]; ++i)
    if (text[i] == u':') return i;
  return -1;
}

int HexValue(WChar16 c)
{
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// digits hexadecimal digits from text; false when any is not one.
bool ReadHex(const WChar16* text, int digits, uint32_t* value)
{
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i)
  {
    int d = HexValue(text[i]);
    if (d < 0) return false;
    v = v << 4 | uint32_t(d);
  }
  *value = v;
  return true;
}

LogAction Refused()
{
  LogAction action;
  action.kind = LogActionKind::Refused;
  return action;
}

LogAction Registry(RegistryRoot root, const WChar16* argument)
{
  LogAction action;
  int colon = FindColon(argument);
  int keyLength = 0;
  if (colon < 0)
  {
    while (argument[keyLength]) ++keyLength;
  }
  else
  {
    keyLength = colon;
  }
  // An empty key path would name the root itself.
  if (keyLength == 0) return Refused();
  for (int i = 0; i < keyLength; ++i) action.text[i] = argument[i];
  action.text[keyLength] = 0;
  if (colon >= 0)
  {
    int i = 0;
    for (const WChar16* name = argument + colon + 1; *name; ++name) action.valueName[i++] = *name;
    action.valueName[i] = 0;
  }
  action.root = root;
  action.kind = colon < 0 ? LogActionKind::RegistryKey : LogActionKind::RegistryValue;
  return action;
}

LogAction Path(LogActionKind kind, const WChar16* argument)
{
  LogAction action;
  if (!IsSafeAbsolutePath(argument)) return Refused();
  int i = 0;
  while (argument[i]) ++i;
  // A closing separator names a folder: no file or program is found by that
  // name, and the line would read as done while the file stays.
  if (kind != LogActionKind::Folder && (argument[i - 1] == u'\\' || argument[i - 1] == u'/')) return Refused();
  i = 0;
  for (; argument[i]; ++i) action.text[i] = argument[i];
  action.text[i] = 0;
  action.kind = kind;
  return action;
}

LogAction GameExplorer(const WChar16* argument, const char* ownFolder)
{
  LogAction action;
  int colon = FindColon(argument);
  if (colon < 0) return Refused();
  GameExplorerGuid guid;
  if (!ParseGameExplorerGuid(argument, size_t(colon), &guid)) return Refused();
  // Only an absolute path: a bare name would be searched for, in the
  // program's folder and the current one among others. And only one inside
  // the uninstaller's own folder: code from anywhere else would run with an
  // administrator's rights.
  const WChar16* library = argument + colon + 1;
  if (!IsSafeAbsolutePath(library)) return Refused();
  if (!WideToAnsiExact(library, &action.library)) return Refused();
  if (!ownFolder || !*ownFolder || !IsPathBelowFolder(ownFolder, action.library)) return Refused();
  int i = 0;
  for (; library[i]; ++i) action.text[i] = library[i];
  action.text[i] = 0;
  action.guid = guid;
  action.kind = LogActionKind::GameExplorer;
  return action;
}
} // namespace

bool ParseGameExplorerGuid(const WChar16* text, size_t length, GameExplorerGuid* guid)
{
  // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
  if (!text || length != 38 || text[0] != u'{' || text[37] != u'}') return false;
  if (text[9] != u'-' || text[14] != u'-' || text[19] != u'-' || text[24] != u'-') return false;
  GameExplorerGuid read;
  uint32_t value = 0;
  if (!ReadHex(text + 1, 8, &read.data1)) return false;
  if (!ReadHex(text + 10, 4, &value)) return false;
  read.data2 = uint16_t(value);
  if (!ReadHex(text + 15, 4, &value)) return false;
  read.data3 = uint16_t(value);
  static const int offsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i)
  {
    if (!ReadHex(text + offsets[i], 2, &value)) return false;
    read.data4[i] = uint8_t(value);
  }
  *guid = read;
  return true;
}

bool IsReplayedLetter(char letter)
{
  switch (letter)
  {
  case 'C':
  case 'K':
  case 'U':
  case 'D':
  case 'F':
  case 'G':
  case 'P':
  case 'W':
    return true;
  default:
    return false;
  }
}

bool ActsWhereFirstLogged(const UninstallLine& entry)
{
  switch (entry.letter)
  {
  case 'D':
    return true;
  case 'C':
  case 'K':
  case 'U':
    return !memchr(entry.argument, ':', entry.argumentLength);
  case 'P':
  {
    char kind = entry.argumentLength > 0 ? entry.argument[0] : 0;
    return kind == 'A' || kind == 'a' || kind == 'M' || kind == 'm' || kind == 'P' || kind == 'p';
  }
  default:
    return false;
  }
}

LogAction ParseLogAction(const char* line, size_t length, const char* ownFolder)
{
  LogAction skip;
  UninstallLine entry{};
  if (!line || !ParseUninstallLine(line, length, &entry) || !IsReplayedLetter(entry.letter)) return skip;
  WChar16 argument[LogActionUnits];
  if (!ConvertArgument(entry, argument)) return Refused();
  switch (entry.letter)
  {
  case 'C':
    return Registry(RegistryRoot::ClassesRoot, argument);
  case 'K':
    return Registry(RegistryRoot::LocalMachine, argument);
  case 'U':
    return Registry(RegistryRoot::CurrentUser, argument);
  case 'D':
    return Path(LogActionKind::Folder, argument);
  case 'F':
    return Path(LogActionKind::File, argument);
  case 'W':
    return Path(LogActionKind::Firewall, argument);
  case 'G':
    return GameExplorer(argument, ownFolder);
  case 'P':
  {
    LogAction action;
    int i = 0;
    for (; argument[i]; ++i) action.text[i] = argument[i];
    action.text[i] = 0;
    action.kind = LogActionKind::UserFolders;
    return action;
  }
  default:
    return skip;
  }
}
