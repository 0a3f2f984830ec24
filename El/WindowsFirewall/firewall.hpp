#pragma once
// The authorized-applications list of the current Windows Firewall profile,
// through COM (INetFwMgr). Every message goes to LogMessage as UTF-8 text;
// nothing is shown to the user. A null pointer argument is reported as a
// failed check and gives E_POINTER.

#include <windows.h>

struct INetFwProfile;

// The current profile into *fwProfile (the caller releases it; null on
// failure). COM must be initialised on the calling thread.
HRESULT WindowsFirewallInitialize(INetFwProfile** fwProfile);
// *fwAppEnabled: the program is listed and enabled. Not listed is success.
HRESULT WindowsFirewallAppIsEnabled(INetFwProfile* fwProfile, const wchar_t* fwProcessImageFileName,
                                    bool* fwAppEnabled);
// Lists the program under the name (not empty: E_OUTOFMEMORY); a program
// listed and enabled already is left alone.
HRESULT WindowsFirewallAddApp(INetFwProfile* fwProfile, const wchar_t* fwProcessImageFileName, const wchar_t* fwName);
// Fails when the program is not listed.
HRESULT WindowsFirewallRemoveApp(INetFwProfile* fwProfile, const wchar_t* fwProcessImageFileName);

// The whole operation on the calling thread: COM in the single-threaded
// apartment for its duration (a thread already in another apartment keeps
// it), the current profile, then the change. True on success.
bool FirewallAddApp(const wchar_t* path, const wchar_t* name);
bool FirewallRemoveApp(const wchar_t* path);
