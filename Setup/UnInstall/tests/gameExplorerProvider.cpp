// A stand-in Game Explorer provider for the tests: records its loading and
// each call, with the GUID it got and whether COM was initialised on the
// calling thread, as lines of the file named by KV_PROVIDER_RECORD. Built
// with KV_TASKS_ONLY it lacks RemoveFromGameExplorer; built with
// KV_WITH_HELPER it imports KvProviderHelper.dll, which it finds beside
// itself, and calls it.

#include "Setup/UnInstall/tests/providerRecord.hpp"

#include <cstdio>

#include <windows.h>
#include <objbase.h>

namespace
{
void RecordCall(const char* name, const GUID* guid)
{
  // S_FALSE: the caller had initialised COM on this thread already.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool initialised = com == S_FALSE || com == RPC_E_CHANGED_MODE;
  if (SUCCEEDED(com)) CoUninitialize();
  char text[160];
  snprintf(text, sizeof text, "%s {%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X} %s", name,
           static_cast<unsigned long>(guid->Data1), guid->Data2, guid->Data3, guid->Data4[0], guid->Data4[1],
           guid->Data4[2], guid->Data4[3], guid->Data4[4], guid->Data4[5], guid->Data4[6], guid->Data4[7],
           initialised ? "com" : "nocom");
  Record(text);
}
} // namespace

#ifdef KV_WITH_HELPER
extern "C" __declspec(dllimport) void WINAPI KvProviderHelperCall();
#endif

#ifndef KV_TASKS_ONLY
extern "C" __declspec(dllexport) HRESULT WINAPI RemoveFromGameExplorer(GUID* guid)
{
#ifdef KV_WITH_HELPER
  KvProviderHelperCall();
#endif
  RecordCall("RemoveFromGameExplorer", guid);
  return S_OK;
}
#endif

extern "C" __declspec(dllexport) HRESULT WINAPI RemoveTasks(GUID* guid)
{
  RecordCall("RemoveTasks", guid);
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
  if (reason == DLL_PROCESS_ATTACH) Record("attach");
  return TRUE;
}
