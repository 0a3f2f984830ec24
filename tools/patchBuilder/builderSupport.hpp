#pragma once
// Small helpers shared by the patch builder's parts.

#include <cstdio>
#include <string>

#include <windows.h>

// "what (system error 0x%08X: text)" for a failed Win32 call.
inline std::string SystemError(const std::string& what, DWORD error)
{
  char text[512] = "";
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = 0;
  char code[32];
  snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(error));
  return what + " (system error " + code + (n ? std::string(": ") + text : std::string()) + ")";
}
