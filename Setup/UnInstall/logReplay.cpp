#include "Setup/UnInstall/logReplay.hpp"

#include "El/WindowsFirewall/firewall.hpp"
#include "Es/Containers/buffer.hpp"
#include "Setup/Common/winHandles.hpp"
#include "Setup/UnInstall/gameDirs.hpp"

#include <climits>

#include <objbase.h>

namespace
{
const wchar_t* Wide(const WChar16* text)
{
  return reinterpret_cast<const wchar_t*>(text);
}

HKEY RootKey(RegistryRoot root)
{
  switch (root)
  {
  case RegistryRoot::LocalMachine:
    return HKEY_LOCAL_MACHINE;
  case RegistryRoot::CurrentUser:
    return HKEY_CURRENT_USER;
  case RegistryRoot::ClassesRoot:
  default:
    return HKEY_CLASSES_ROOT;
  }
}

using ProviderCall = HRESULT(WINAPI*)(GUID*);

ProviderCall ProviderExport(HMODULE module, const char* name)
{
  return reinterpret_cast<ProviderCall>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
} // namespace

namespace
{
bool IsGone(LONG error)
{
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

LineOutcome Outcome(bool done)
{
  return done ? LineOutcome::Done : LineOutcome::Failed;
}
} // namespace

LineOutcome DeleteRegistryValue(HKEY root, const wchar_t* keyPath, const wchar_t* valueName)
{
  UniqueRegKey key;
  LONG opened = RegOpenKeyExW(root, keyPath, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, key.Put());
  if (opened != ERROR_SUCCESS) return Outcome(IsGone(opened));
  LONG deleted = RegDeleteValueW(key.Get(), valueName);
  return Outcome(deleted == ERROR_SUCCESS || IsGone(deleted));
}

LineOutcome DeleteRegistryKeyIfEmpty(HKEY root, const wchar_t* keyPath)
{
  DWORD subkeys = 0;
  {
    UniqueRegKey key;
    LONG opened = RegOpenKeyExW(root, keyPath, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.Put());
    if (opened != ERROR_SUCCESS) return Outcome(IsGone(opened));
    if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      return LineOutcome::Failed;
  }
  if (subkeys > 0) return LineOutcome::Done;
  LONG deleted = RegDeleteKeyExW(root, keyPath, KEY_WOW64_32KEY, 0);
  return Outcome(deleted == ERROR_SUCCESS || IsGone(deleted));
}

LineOutcome RemoveEmptyFolder(const wchar_t* path)
{
  // Not a fixed drive's root: the system folder always exists.
  wchar_t system[MAX_PATH];
  UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length > 0 && length < MAX_PATH) SetCurrentDirectoryW(system);
  if (RemoveDirectoryW(path)) return LineOutcome::Done;
  DWORD error = GetLastError();
  // A folder that still holds something keeps it, as the log's order means.
  return Outcome(IsGone(LONG(error)) || error == ERROR_DIR_NOT_EMPTY);
}

LineOutcome DeleteLoggedFile(const wchar_t* path)
{
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return Outcome(IsGone(LONG(GetLastError())));
  if (DeleteFileW(path)) return LineOutcome::Done;
  return Outcome(IsGone(LONG(GetLastError())));
}

LineOutcome RemoveGameExplorerEntry(const wchar_t* library, const GameExplorerGuid& guid)
{
  bool called = false;
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    // What the provider itself loads comes from its own folder or the
    // system's.
    UniqueModule module(
      LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
    // A system without those flags (Windows 7 before KB2533623).
    if (!module && GetLastError() == ERROR_INVALID_PARAMETER)
      module.Reset(LoadLibraryExW(library, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (module)
    {
      GUID id;
      id.Data1 = guid.data1;
      id.Data2 = guid.data2;
      id.Data3 = guid.data3;
      for (int i = 0; i < 8; ++i) id.Data4[i] = guid.data4[i];
      if (ProviderCall remove = ProviderExport(module.Get(), "RemoveFromGameExplorer"))
      {
        remove(&id);
        called = true;
      }
      if (ProviderCall tasks = ProviderExport(module.Get(), "RemoveTasks"))
      {
        tasks(&id);
        called = true;
      }
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return Outcome(called);
}

LineOutcome ApplyLogAction(const LogAction& action, UserFilesInfo& info)
{
  switch (action.kind)
  {
  case LogActionKind::RegistryKey:
    return DeleteRegistryKeyIfEmpty(RootKey(action.root), Wide(action.text));
  case LogActionKind::RegistryValue:
    return DeleteRegistryValue(RootKey(action.root), Wide(action.text), Wide(action.valueName));
  case LogActionKind::Folder:
    return RemoveEmptyFolder(Wide(action.text));
  case LogActionKind::File:
    return DeleteLoggedFile(Wide(action.text));
  case LogActionKind::GameExplorer:
    return RemoveGameExplorerEntry(Wide(action.text), action.guid);
  case LogActionKind::UserFolders:
    switch (info.ProcessLine(action.text))
    {
    case UserLineResult::Stored:
      return LineOutcome::Done;
    case UserLineResult::Refused:
      return LineOutcome::Refused;
    case UserLineResult::Ignored:
      return LineOutcome::NotCounted;
    }
    return LineOutcome::NotCounted;
  case LogActionKind::Firewall:
    // Not listed fails as a removal does: whether it is still there cannot
    // be told, and an exception left over removes nothing of anyone's.
    FirewallRemoveApp(Wide(action.text));
    return LineOutcome::Done;
  case LogActionKind::Refused:
    return LineOutcome::Refused;
  case LogActionKind::Skip:
    break;
  }
  return LineOutcome::NotCounted;
}

LineOutcome ProcessLogLine(const char* line, size_t length, const char* ownFolder, UserFilesInfo& info)
{
  return ApplyLogAction(ParseLogAction(line, length, ownFolder), info);
}

LogFileRead ReadUninstallLogFile(const wchar_t* path, UninstallLogContent* content)
{
  UniqueHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return IsGone(LONG(GetLastError())) ? LogFileRead::Missing : LogFileRead::NotRead;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 || size.QuadPart >= INT_MAX) return LogFileRead::NotRead;
  ByteBlock data;
  data.Init(int(size.QuadPart) + 1);
  if (!data.Data()) return LogFileRead::NotRead;
  DWORD total = 0;
  while (total < DWORD(size.QuadPart))
  {
    DWORD read = 0;
    if (!ReadFile(file.Get(), data.Data() + total, DWORD(size.QuadPart) - total, &read, nullptr))
      return LogFileRead::NotRead;
    if (read == 0) break;
    total += read;
  }
  data.Data()[total] = 0;
  *content = ReadUninstallLogContent(data.Data(), total);
  return LogFileRead::Read;
}

ReplayTally ReplayUninstallLog(const UninstallLogContent& content, const char* ownFolder, UserFilesInfo& info)
{
  ReplayTally tally;
  for (int i = 0; i < content.refusedLines; ++i) tally.Add(LineOutcome::Refused);
  int secondPass = 0;
  AutoArray<RString> order = ReplayOrder(content.lines, &secondPass);
  for (int i = 0; i < order.Size(); ++i)
  {
    // Once every P line is known: the configuration would give the same
    // names however often it were read.
    if (i == secondPass) info.ReadFolderNames();
    tally.Add(ProcessLogLine(order[i], size_t(order[i].GetLength()), ownFolder, info));
  }
  if (secondPass == order.Size()) info.ReadFolderNames();
  return tally;
}
