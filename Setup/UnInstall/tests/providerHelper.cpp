// A library that a stand-in provider imports: records its loading and its
// call, as the provider records its own.

#include "Setup/UnInstall/tests/providerRecord.hpp"

#include <windows.h>

extern "C" __declspec(dllexport) void WINAPI KvProviderHelperCall()
{
  Record("helper call");
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
  if (reason == DLL_PROCESS_ATTACH) Record("helper attach");
  return TRUE;
}
