/*
 * Adds a program to the authorized applications of the current Windows Firewall profile, or
 * removes it, through COM. FirewallAddApp and FirewallRemoveApp pass their change to WithProfile,
 * which initialises COM, fetches the profile with WindowsFirewallInitialize and runs the change on
 * it. Adding first asks WindowsFirewallAppIsEnabled and creates a new entry when the answer is no.
 * The HRESULT of a failed step travels back up to WithProfile, which turns it into a bool. COM
 * references and BSTRs sit in small owning classes, so an early return releases them too.
 */
#include "El/WindowsFirewall/firewall.hpp"

#include "Es/Framework/appFrame.hpp"
#include "Es/Strings/rString.hpp"

#include <oleauto.h>
// The class and interface ids of netfw.h are defined here, and only here.
#include <initguid.h>
#include <netfw.h>

namespace
{
const char SourcePath[] = "El\\WindowsFirewall\\firewall";

// One reference to a COM object, released when it goes.
template <class T>
class ComRef
{
public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() { Free(); }

  // For an out argument: the old reference goes first.
  T** Out()
  {
    // A COM getter overwrites the pointer without looking at it, so a reference still held here
    // would leak if it were not released first.
    Free();
    return &_object;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  void Free()
  {
    if (_object) _object->Release();
    _object = nullptr;
  }
  T* Get() const { return _object; }
  T* operator->() const { return _object; }
  explicit operator bool() const { return _object != nullptr; }

private:
  T* _object = nullptr;
};

class Bstr
{
public:
  explicit Bstr(const wchar_t* text) : _text(SysAllocString(text)) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(_text); }

  BSTR Get() const { return _text; }
  // SysStringLen gives 0 for a null BSTR, so a failed allocation counts as empty too.
  bool IsEmpty() const { return SysStringLen(_text) == 0; }
  explicit operator bool() const { return _text != nullptr; }

private:
  BSTR _text;
};

RString Utf8(const wchar_t* text)
{
  // With a length of -1 the size includes the terminating zero: L"ab" gives 3, and the buffer is
  // requested for 2 characters. Size 1 is an empty text and 0 a failed conversion; both return an
  // empty string.
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return RString();
  RString result;
  char* buffer = result.CreateBuffer(size - 1);
  if (!buffer || WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, size, nullptr, nullptr) != size) return RString();
  return result;
}

void LogFailure(const char* format, HRESULT hr)
{
  LogMessage(format, static_cast<unsigned long>(hr));
}

// Every failed check is reported; false when any failed.
bool Check(bool ok, int line, const char* expression)
{
  // The line is a fixed number given by the caller, not __LINE__. The tests compare it as part of
  // the message, so moving code must not change it.
  if (!ok) ReportAssertFailed(SourcePath, line, expression);
  return ok;
}

// E_OUTOFMEMORY (logged) when the text could not be copied.
HRESULT Allocated(const Bstr& text)
{
  if (text) return S_OK;
  LogFailure("SysAllocString failed: 0x%08lx\n", E_OUTOFMEMORY);
  return E_OUTOFMEMORY;
}

// The reference lands in the caller's ComRef, which releases it at the end of the caller's scope.
HRESULT AuthorizedApplications(INetFwProfile* profile, ComRef<INetFwAuthorizedApplications>& apps)
{
  HRESULT hr = profile->get_AuthorizedApplications(apps.Out());
  if (FAILED(hr)) LogFailure("get_AuthorizedApplications failed: 0x%08lx\n", hr);
  return hr;
}
} // namespace

HRESULT WindowsFirewallInitialize(INetFwProfile** fwProfile)
{
  if (!Check(fwProfile != nullptr, 11, "fwProfile != 0")) return E_POINTER;
  *fwProfile = nullptr;
  ComRef<INetFwMgr> manager;
  // COM must be running on this thread by now. The manager and the policy are stepping stones:
  // their references go on return, while the profile keeps its own.
  HRESULT hr = CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwMgr, manager.OutVoid());
  if (FAILED(hr))
  {
    LogFailure("CoCreateInstance failed: 0x%08lx\n", hr);
    return hr;
  }
  ComRef<INetFwPolicy> policy;
  hr = manager->get_LocalPolicy(policy.Out());
  if (FAILED(hr))
  {
    LogFailure("get_LocalPolicy failed: 0x%08lx\n", hr);
    return hr;
  }
  // Written straight to the caller's pointer, with no ComRef between, because this reference
  // belongs to the caller.
  hr = policy->get_CurrentProfile(fwProfile);
  if (FAILED(hr))
  {
    LogFailure("get_CurrentProfile failed: 0x%08lx\n", hr);
    *fwProfile = nullptr;
  }
  return hr;
}

HRESULT WindowsFirewallAppIsEnabled(INetFwProfile* fwProfile, const wchar_t* fwProcessImageFileName,
                                    bool* fwAppEnabled)
{
  bool ok = Check(fwProfile != nullptr, 83, "fwProfile != 0");
  // Check stands before "&& ok" so that it runs even after an earlier failure: three null
  // arguments give three reports, not one.
  ok = Check(fwProcessImageFileName != nullptr, 84, "fwProcessImageFileName != 0") && ok;
  ok = Check(fwAppEnabled != nullptr, 85, "fwAppEnabled != 0") && ok;
  if (!ok) return E_POINTER;
  *fwAppEnabled = false;

  ComRef<INetFwAuthorizedApplications> apps;
  HRESULT hr = AuthorizedApplications(fwProfile, apps);
  if (FAILED(hr)) return hr;
  Bstr image(fwProcessImageFileName);
  hr = Allocated(image);
  if (FAILED(hr)) return hr;
  // For the log messages; the COM call below takes the wide text as a BSTR.
  RString path = Utf8(fwProcessImageFileName);
  ComRef<INetFwAuthorizedApplication> app;
  hr = apps->Item(image.Get(), app.Out());
  // A failing Item is an answer here, not an error: the result is S_OK with *fwAppEnabled still
  // false, which lets WindowsFirewallAddApp go on and add the program.
  if (FAILED(hr) || !app)
  {
    // Not listed.
    LogMessage("Authorized application %s is disabled in the firewall.\n", path.CStr());
    return S_OK;
  }
  VARIANT_BOOL enabled = VARIANT_FALSE;
  hr = app->get_Enabled(&enabled);
  if (FAILED(hr))
  {
    LogFailure("get_Enabled failed: 0x%08lx\n", hr);
    return hr;
  }
  // VARIANT_TRUE is -1, not 1, so the test is against VARIANT_FALSE.
  if (enabled != VARIANT_FALSE)
  {
    *fwAppEnabled = true;
    LogMessage("Authorized application %s is enabled in the firewall.\n", path.CStr());
  }
  else
    LogMessage("Authorized application %s is disabled in the firewall.\n", path.CStr());
  return hr;
}

HRESULT WindowsFirewallAddApp(INetFwProfile* fwProfile, const wchar_t* fwProcessImageFileName, const wchar_t* fwName)
{
  bool ok = Check(fwProfile != nullptr, 180, "fwProfile != 0");
  ok = Check(fwProcessImageFileName != nullptr, 181, "fwProcessImageFileName != 0") && ok;
  ok = Check(fwName != nullptr, 182, "fwName != 0") && ok;
  if (!ok) return E_POINTER;

  bool enabled = false;
  // This call logs its own outcome, so a successful add of a new program gives two lines, "is
  // disabled" and then "is now enabled". A failure is logged by the inner step and again here.
  HRESULT hr = WindowsFirewallAppIsEnabled(fwProfile, fwProcessImageFileName, &enabled);
  if (FAILED(hr))
  {
    LogFailure("WindowsFirewallAppIsEnabled failed: 0x%08lx\n", hr);
    return hr;
  }
  // A program that is listed but disabled does not stop here; it is added again as a new object.
  if (enabled) return S_OK;

  ComRef<INetFwAuthorizedApplications> apps;
  hr = AuthorizedApplications(fwProfile, apps);
  if (FAILED(hr)) return hr;
  ComRef<INetFwAuthorizedApplication> app;
  hr = CoCreateInstance(CLSID_NetFwAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                        IID_INetFwAuthorizedApplication, app.OutVoid());
  if (FAILED(hr))
  {
    LogFailure("CoCreateInstance failed: 0x%08lx\n", hr);
    return hr;
  }
  Bstr image(fwProcessImageFileName);
  hr = Allocated(image);
  if (FAILED(hr)) return hr;
  // Path and name are both set before Add, so the list receives a complete entry.
  hr = app->put_ProcessImageFileName(image.Get());
  if (FAILED(hr))
  {
    LogFailure("put_ProcessImageFileName failed: 0x%08lx\n", hr);
    return hr;
  }
  // An empty name counts as a failed allocation.
  Bstr name(fwName);
  if (!name || name.IsEmpty())
  {
    hr = E_OUTOFMEMORY;
    LogFailure("SysAllocString failed: 0x%08lx\n", hr);
    return hr;
  }
  hr = app->put_Name(name.Get());
  if (FAILED(hr))
  {
    LogFailure("put_Name failed: 0x%08lx\n", hr);
    return hr;
  }
  hr = apps->Add(app.Get());
  if (FAILED(hr))
  {
    LogFailure("Add failed: 0x%08lx\n", hr);
    return hr;
  }
  LogMessage("Authorized application %s is now enabled in the firewall.\n", Utf8(fwProcessImageFileName).CStr());
  return hr;
}

HRESULT WindowsFirewallRemoveApp(INetFwProfile* fwProfile, const wchar_t* fwProcessImageFileName)
{
  bool ok = Check(fwProfile != nullptr, 299, "fwProfile != 0");
  ok = Check(fwProcessImageFileName != nullptr, 300, "fwProcessImageFileName != 0") && ok;
  if (!ok) return E_POINTER;

  ComRef<INetFwAuthorizedApplications> apps;
  HRESULT hr = AuthorizedApplications(fwProfile, apps);
  if (FAILED(hr)) return hr;
  Bstr image(fwProcessImageFileName);
  hr = Allocated(image);
  if (FAILED(hr)) return hr;
  // The result is returned without a message; FirewallRemoveApp does the logging.
  return apps->Remove(image.Get());
}

namespace
{
// COM for the calling thread around one change of the profile. A thread in
// another apartment already keeps it: no CoUninitialize after such an answer.
template <class Change>
bool WithProfile(Change change)
{
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  HRESULT hr = init;
  {
    // The inner block makes the profile's reference go before CoUninitialize below. Releasing it
    // afterwards would call into an object whose apartment is gone.
    ComRef<INetFwProfile> profile;
    // RPC_E_CHANGED_MODE means COM already runs on this thread in another mode, so the work goes
    // on and hr is replaced by its result.
    if (FAILED(init) && init != RPC_E_CHANGED_MODE)
      LogFailure("CoInitializeEx failed: 0x%08lx\n", init);
    else
    {
      hr = WindowsFirewallInitialize(profile.Out());
      if (FAILED(hr))
        LogFailure("WindowsFirewallInitialize failed: 0x%08lx\n", hr);
      else
        hr = change(profile.Get());
    }
  }
  // S_FALSE, for a thread already in this kind of apartment, is a success as well and needs its
  // matching CoUninitialize. It is init that counts here, not hr: a failed change must still undo
  // the initialisation.
  if (SUCCEEDED(init)) CoUninitialize();
  return SUCCEEDED(hr);
}
} // namespace

bool FirewallAddApp(const wchar_t* path, const wchar_t* name)
{
  // The pointers are captured as they are; that is enough because the change runs before
  // WithProfile returns.
  return WithProfile([path, name](INetFwProfile* profile) {
    HRESULT hr = WindowsFirewallAddApp(profile, path, name);
    if (FAILED(hr)) LogFailure("WindowsFirewallAddApp failed: 0x%08lx\n", hr);
    return hr;
  });
}

bool FirewallRemoveApp(const wchar_t* path)
{
  return WithProfile([path](INetFwProfile* profile) {
    HRESULT hr = WindowsFirewallRemoveApp(profile, path);
    if (FAILED(hr)) LogFailure("WindowsFirewallRemoveApp failed: 0x%08lx\n", hr);
    return hr;
  });
}
