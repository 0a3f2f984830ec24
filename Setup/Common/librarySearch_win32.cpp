#include "Setup/Common/librarySearch.hpp"

#include "Setup/Common/widePath.hpp"

void LimitLibrarySearchToSystem()
{
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  // kernel32 is loaded in every process: asking for it loads nothing.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto setDefault = kernel ? reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void (*)()>(
                               GetProcAddress(kernel, "SetDefaultDllDirectories")))
                           : nullptr;
  if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  SetDllDirectoryW(L"");
}

HMODULE LoadSystemLibrary(const wchar_t* name)
{
  HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module || GetLastError() != ERROR_INVALID_PARAMETER) return module;
  // A system without the flag (Windows 7 before KB2533623): by its path.
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  WidePath path;
  if (length == 0 || length >= MAX_PATH || !path.Append(folder, int(length)) || !path.Append(L"\\") ||
      !path.Append(name))
    return nullptr;
  return LoadLibraryW(path.CStr());
}
