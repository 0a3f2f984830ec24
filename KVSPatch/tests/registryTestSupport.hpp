#pragma once
// Registry helpers of the Windows tests, all in the 32-bit view that the
// patcher writes (OpenRegistryKey opens with KEY_WOW64_32KEY).

#include "KVSPatch/registryAccess.hpp"

#include <string>

#include <windows.h>

// Removes root\path with everything below it, in the 32-bit view (where
// HKEY_CLASSES_ROOT has keys of its own).
inline void RemoveRegistryTree(HKEY root, const std::string& path)
{
  {
    UniqueRegKey key = OpenRegistryKey(root, path.c_str(), KEY_ALL_ACCESS);
    if (!key) return;
    RegDeleteTreeA(key.Get(), nullptr); // what lies below, then the key itself
  }
  RegDeleteKeyExA(root, path.c_str(), KEY_WOW64_32KEY, 0);
}

inline bool RegistryKeyExists(HKEY root, const std::string& path)
{
  return OpenRegistryKey(root, path.c_str()).IsValid();
}

// A text value (the default one for a null name), "<none>" when the key or
// the text value is missing.
inline std::string RegistryText(HKEY root, const std::string& path, const char* name = nullptr)
{
  UniqueRegKey key = OpenRegistryKey(root, path.c_str());
  RString text;
  if (!key || !ReadRegistryText(key.Get(), name, 1024, &text)) return "<none>";
  return text.CStr();
}
