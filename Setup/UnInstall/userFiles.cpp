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

void UserFilesInfo::ProcessLine(const WChar16* text)
{
  if (!text || !text[0]) return;
  WChar16 letter = text[0];
  const WChar16* valueText = text[1] ? text + 2 : text + 1;
  RString value;
  if (!WideToAnsiExact(valueText, &value)) return;
  switch (letter)
  {
  case u'A':
  case u'a':
    _appDataFolder = value;
    return;
  case u'E':
  case u'e':
    _entryNames.Add(value);
    break;
  case u'M':
  case u'm':
    _mainFolder = value;
    break;
  case u'P':
  case u'p':
    _configPath = value;
    break;
  default:
    break;
  }
  if (_entryNames.Size() > 0 && !_configPath.IsEmpty() && !_mainFolder.IsEmpty()) ReadFolderNames();
}

RString UserFilesInfo::ReadInstallFolder() const
{
  RString folder = _installFolder ? _installFolder() : RString();
  return folder.IsEmpty() ? folder : WithBackslash(folder);
}

void UserFilesInfo::ReadFolderNames()
{
  RString path = WithBackslash(_mainFolder) + _configPath;
  if (!FileExists(path))
  {
    // An empty registry value is no folder: it would make a path of the
    // current drive's root.
    RString folder = ReadInstallFolder();
    if (folder.IsEmpty()) return;
    path = folder + _configPath;
    if (!FileExists(path)) return;
  }
  ParamFile file;
  if (!file.Parse(path)) return;
  _folderNames.Clear();
  for (int i = 0; i < _entryNames.Size(); ++i)
  {
    ParamEntryHandle member = file.GetMember(_entryNames[i]);
    _folderNames.Add(RString(member.GetValue().CStr()));
  }
}

void UserFilesInfo::Clear()
{
  _appDataFolder = RString();
  _configPath = RString();
  _mainFolder = RString();
  _entryNames.Clear();
  _folderNames.Clear();
}

RString UserFolderPath(const char* base, const char* name)
{
  if (!base || !*base || !IsSafeFolderName(name)) return RString();
  RString path = WithBackslash(RString(base)) + name;
  if (!IsPathBelowFolder(base, path)) return RString();
  return path;
}

RString UserFolderListText(const AutoArray<RString>& folders)
{
  RString text;
  for (int i = 0; i < folders.Size(); ++i) text = text + "\n" + folders[i];
  if (folders.Size() > 0) text = text + "\n";
  return text;
}
