#pragma once
// What the stand-in provider libraries record: one line each time, appended
// to the file named by KV_PROVIDER_RECORD (none: nothing is recorded).

#include <cstring>

#include <windows.h>

inline void Record(const char* text)
{
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("KV_PROVIDER_RECORD", path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text, DWORD(strlen(text)), &written, nullptr);
  WriteFile(file, "\n", 1, &written, nullptr);
  CloseHandle(file);
}
