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

void DeleteRegistryValue(HKEY root, const wchar_t* keyPath, const wchar_t* valueName)
{
  UniqueRegKey key;
  if (RegOpenKeyExW(root, keyPath, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, key.Put()) != ERROR_SUCCESS) return;
  RegDeleteValueW(key.Get(), valueName);
}

void DeleteRegistryKeyIfEmpty(HKEY root, const wchar_t* keyPath)
{
  DWORD subkeys = 0;
  {
    UniqueRegKey key;
    if (RegOpenKeyExW(root, keyPath, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.Put()) != ERROR_SUCCESS) return;
    if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      return;
  }
  if (subkeys == 0) RegDeleteKeyExW(root, keyPath, KEY_WOW64_32KEY, 0);
}

void RemoveEmptyFolder(const wchar_t* path)
{
  // Not a fixed drive's root: the system folder always exists.
  wchar_t system[MAX_PATH];
  UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length > 0 && length < MAX_PATH) SetCurrentDirectoryW(system);
  RemoveDirectoryW(path);
}

void DeleteLoggedFile(const wchar_t* path)
{
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return;
  DeleteFileW(path);
}

void RemoveGameExplorerEntry(const char* library, const GameExplorerGuid& guid)
{
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    UniqueModule module(LoadLibraryA(library));
    if (module)
    {
      GUID id;
      id.Data1 = guid.data1;
      id.Data2 = guid.data2;
      id.Data3 = guid.data3;
      for (int i = 0; i < 8; ++i) id.Data4[i] = guid.data4[i];
      if (ProviderCall remove = ProviderExport(module.Get(), "RemoveFromGameExplorer")) remove(&id);
      if (ProviderCall tasks = ProviderExport(module.Get(), "RemoveTasks")) tasks(&id);
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
}

void ApplyLogAction(const LogAction& action)
{
  switch (action.kind)
  {
  case LogActionKind::RegistryKey:
    DeleteRegistryKeyIfEmpty(RootKey(action.root), Wide(action.text));
    break;
  case LogActionKind::RegistryValue:
    DeleteRegistryValue(RootKey(action.root), Wide(action.text), Wide(action.valueName));
    break;
  case LogActionKind::Folder:
    RemoveEmptyFolder(Wide(action.text));
    break;
  case LogActionKind::File:
    DeleteLoggedFile(Wide(action.text));
    break;
  case LogActionKind::GameExplorer:
    RemoveGameExplorerEntry(action.library, action.guid);
    break;
  case LogActionKind::UserFolders:
    GUserFilesInfo.ProcessLine(action.text);
    break;
  case LogActionKind::Firewall:
    FirewallRemoveApp(Wide(action.text));
    break;
  case LogActionKind::Skip:
    break;
  }
}

void ProcessLogLine(const char* line, size_t length)
{
  ApplyLogAction(ParseLogAction(line, length));
}

bool ReadUninstallLogFile(const wchar_t* path, UninstallLogContent* content)
{
  UniqueHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 || size.QuadPart >= INT_MAX) return false;
  ByteBlock data;
  data.Init(int(size.QuadPart) + 1);
  if (!data.Data()) return false;
  DWORD total = 0;
  while (total < DWORD(size.QuadPart))
  {
    DWORD read = 0;
    if (!ReadFile(file.Get(), data.Data() + total, DWORD(size.QuadPart) - total, &read, nullptr)) return false;
    if (read == 0) break;
    total += read;
  }
  data.Data()[total] = 0;
  *content = ReadUninstallLogContent(data.Data(), total);
  return true;
}

void ReplayUninstallLog(const UninstallLogContent& content)
{
  AutoArray<RString> order = ReplayOrder(content.lines);
  for (int i = 0; i < order.Size(); ++i) ProcessLogLine(order[i], size_t(order[i].GetLength()));
}
