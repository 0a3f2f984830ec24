#include "Setup/UnInstall/userFiles.hpp"

#include "El/ParamFile/paramFile.hpp"
#include "El/QStream/fileBuffer.hpp"
#include "Setup/Common/pathRules.hpp"
#include "Setup/UnInstall/ansiText.hpp"

namespace
{
RString WithBackslash(const RString& folder)
{
  int length = folder.GetLength();
  if (length > 0 && folder[length - 1] == '\\') return folder;
  return folder + "\\";
}
} // namespace

ConfigurationRead ReadConfigurationValues(const char* path, const AutoArray<RString>& entries,
                                          AutoArray<RString>* values)
{
  if (!FileExists(path)) return ConfigurationRead::Missing;
  ParamFile file;
  if (!file.Parse(path)) return ConfigurationRead::NotLoaded;
  values->Clear();
  for (int i = 0; i < entries.Size(); ++i)
  {
    ParamEntryHandle member = file.GetMember(entries[i]);
    values->Add(RString(member.GetValue().CStr()));
  }
  return ConfigurationRead::Read;
}

namespace
{
// A path below a folder, of plain names only: no drive, no root, no "." or
// "..", nothing Windows drops or reads as a device. As a part of an
// absolute path it keeps the path absolute and safe.
bool IsSafeRelativePath(const char* path)
{
  return IsSafeAbsolutePath(RString("C:\\") + path);
}
} // namespace

bool IsUserFolderLineOfMeaning(const WChar16* text)
{
  if (!text) return false;
  switch (text[0])
  {
  case u'A':
  case u'a':
  case u'E':
  case u'e':
  case u'M':
  case u'm':
  case u'P':
  case u'p':
    return true;
  default:
    return false;
  }
}

UserLineResult UserFilesInfo::ProcessLine(const WChar16* text)
{
  if (!IsUserFolderLineOfMeaning(text)) return UserLineResult::Ignored;
  WChar16 letter = text[0];
  const WChar16* valueText = text[1] ? text + 2 : text + 1;
  // Names from the log reach the shell and the configuration library in the
  // ANSI code page; one without an exact form there would name another.
  RString value;
  if (!WideToAnsiExact(valueText, &value)) return UserLineResult::Refused;
  bool empty = value.IsEmpty();
  switch (letter)
  {
  case u'A':
  case u'a':
    if (!empty && !IsSafeFolderName(value)) return UserLineResult::Refused;
    _appDataFolder = value;
    break;
  case u'E':
  case u'e':
    if (NoCaseTextSet::IsNull(_entrySet.Get(value)))
    {
      _entrySet.Add(value);
      _entryNames.Add(value);
    }
    break;
  case u'M':
  case u'm':
    // A local folder: the replay runs with an administrator's rights, and a
    // network path would have it open files on another machine.
    if (!empty && !IsSafeAbsolutePath(value)) return UserLineResult::Refused;
    _mainFolder = value;
    break;
  default:
    if (!empty && !IsSafeRelativePath(value)) return UserLineResult::Refused;
    _configPath = value;
    break;
  }
  return UserLineResult::Stored;
}

RString UserFilesInfo::ReadInstallFolder() const
{
  RString folder = _installFolder ? _installFolder() : RString();
  return folder.IsEmpty() ? folder : WithBackslash(folder);
}

bool UserFilesInfo::ReadFolderNames()
{
  if (!_reader || _entryNames.Size() == 0 || _configPath.IsEmpty() || _mainFolder.IsEmpty()) return true;
  AutoArray<RString> values;
  ConfigurationRead read = _reader(WithBackslash(_mainFolder) + _configPath, _entryNames, &values);
  if (read == ConfigurationRead::Missing)
  {
    // An empty registry value is no folder: it would make a path of the
    // current drive's root.
    RString folder = ReadInstallFolder();
    if (folder.IsEmpty()) return true;
    RString path = folder + _configPath;
    if (!IsSafeAbsolutePath(path)) return true;
    read = _reader(path, _entryNames, &values);
  }
  if (read != ConfigurationRead::Read) return read == ConfigurationRead::Missing;
  // Many entries may hold one name: its folder is offered and deleted once.
  _folderNames.Clear();
  NoCaseTextSet seen;
  for (int i = 0; i < values.Size(); ++i)
  {
    if (!NoCaseTextSet::IsNull(seen.Get(values[i]))) continue;
    seen.Add(values[i]);
    _folderNames.Add(values[i]);
  }
  return true;
}

void UserFilesInfo::Clear()
{
  _appDataFolder = RString();
  _configPath = RString();
  _mainFolder = RString();
  _entryNames.Clear();
  _entrySet.Clear();
  _folderNames.Clear();
}

RWString UserFolderPath(const WChar16* base, const char* name)
{
  if (!base || !IsSafeAbsolutePath(base) || !IsSafeFolderName(name)) return RWString();
  RWString wideName;
  if (!AnsiToWideExact(name, &wideName)) return RWString();
  AutoArray<WChar16> path;
  for (const WChar16* s = base; *s; ++s) path.Add(*s);
  if (path[path.Size() - 1] != u'\\') path.Add(u'\\');
  for (const WChar16* s = wideName; *s; ++s) path.Add(*s);
  path.Add(0);
  return RWString(path.Data());
}

RString UserFolderListText(const AutoArray<RWString>& folders)
{
  RString text;
  for (int i = 0; i < folders.Size(); ++i) text = text + "\n" + RString(folders[i], Platform::CodePageUtf8);
  if (folders.Size() > 0) text = text + "\n";
  return text;
}
