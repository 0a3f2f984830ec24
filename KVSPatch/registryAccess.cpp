/*
 * Wraps the registry calls so that callers get an owned key or a plain yes or no, never a system
 * error code. Both ways of getting a key add the 32-bit view flag to the caller's access, and the
 * readers and writers work on a key obtained that way. The readers check the stored type as well
 * as the call's result, and set their output only on success.
 */
#include "KVSPatch/registryAccess.hpp"

#include <cstring>

UniqueRegKey OpenRegistryKey(HKEY root, const char* path, REGSAM access)
{
  UniqueRegKey key;
  if (RegOpenKeyExA(root, path, 0, access | KEY_WOW64_32KEY, key.Put()) != ERROR_SUCCESS) key.Release();
  return key;
}

UniqueRegKey CreateRegistryKey(HKEY root, const char* path, REGSAM access)
{
  UniqueRegKey key;
  if (RegCreateKeyExA(root, path, 0, nullptr, 0, access | KEY_WOW64_32KEY, nullptr, key.Put(), nullptr) !=
      ERROR_SUCCESS)
    key.Release();
  return key;
}

bool ReadRegistryText(HKEY key, const char* name, int maxBytes, RString* text)
{
  if (maxBytes <= 1) return false;
  RString buffer;
  char* data = buffer.CreateBuffer(maxBytes);
  if (!data) return false;
  DWORD type = 0;
  // Goes in as the buffer's capacity and comes back as the number of bytes stored, which bounds
  // the search for a terminator below.
  DWORD size = DWORD(maxBytes);
  // Too long a value answers "more data" and is no value of ours.
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
    return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // The stored text need not be terminated.
  size_t length = strnlen(data, size);
  // A value that fills the whole buffer without a terminator gets past the query: 1024 such bytes
  // with maxBytes 1024 give length 1024 and are refused here.
  if (length >= size_t(maxBytes)) return false;
  *text = RString(data, int(length));
  return true;
}

bool ReadRegistryDword(HKEY key, const char* name, uint32_t* value)
{
  DWORD type = 0;
  DWORD data = 0;
  DWORD size = sizeof data;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS)
    return false;
  // The registry does not tie the type to a length, so a value marked REG_DWORD may hold fewer
  // than 4 bytes.
  if (type != REG_DWORD || size != sizeof data) return false;
  *value = data;
  return true;
}

bool WriteRegistryText(HKEY key, const char* name, const char* text)
{
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(strlen(text) + 1)) ==
         ERROR_SUCCESS;
}

bool WriteRegistryDword(HKEY key, const char* name, uint32_t value)
{
  DWORD data = value;
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) ==
         ERROR_SUCCESS;
}
