#pragma once
// Small helpers shared by the patch builder's parts.

#include "KVSPatch/xdelta3Runner.hpp"

#include <cstdio>
#include <string>

#include <windows.h>

// "what (system error 0x%08X: text)" for a failed Win32 call.
inline std::string SystemError(const std::string& what, DWORD error)
{
  RString text = SystemErrorText(error);
  char code[32];
  snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(error));
  return what + " (system error " + code + (text.IsEmpty() ? std::string() : std::string(": ") + text.CStr()) + ")";
}
