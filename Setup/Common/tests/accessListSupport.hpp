#pragma once
// What an access list grants, for the tests of folders only administrators
// and the system may change, and a file or folder made changeable by anyone.

#include <string>

#include <aclapi.h>
#include <windows.h>

// Every right that changes a folder or what it holds.
constexpr ACCESS_MASK AnyWrite = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                 FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The access the allowing entries of the list grant sid; 0 when none does.
// flags: the flags of the last such entry.
inline ACCESS_MASK AllowedAccess(PACL dacl, PSID sid, BYTE* flags = nullptr)
{
  ACCESS_MASK mask = 0;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i)
  {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    if (!EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), sid)) continue;
    mask |= allowed->Mask;
    if (flags) *flags = allowed->Header.AceFlags;
  }
  return mask;
}

// The same for a well-known SID; every right when the SID cannot be made,
// so that no check passes by mistake.
inline ACCESS_MASK AllowedAccess(PACL dacl, WELL_KNOWN_SID_TYPE type)
{
  unsigned char sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  if (!CreateWellKnownSid(type, nullptr, sid, &size)) return ~ACCESS_MASK(0);
  return AllowedAccess(dacl, reinterpret_cast<PSID>(sid));
}

// Adds to the list of path (a file or folder) an entry that lets Everyone
// read, write and delete it. Wine maps that to the host's mode bits: others
// may then write.
inline bool LetEveryoneChange(const std::string& path)
{
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR read = nullptr;
  if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &read) != ERROR_SUCCESS)
    return false;
  unsigned char everyone[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof everyone;
  PACL changed = nullptr;
  EXPLICIT_ACCESS_A grant{};
  grant.grfAccessPermissions = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
  grant.grfAccessMode = GRANT_ACCESS;
  grant.grfInheritance = NO_INHERITANCE;
  grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  grant.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  grant.Trustee.ptstrName = reinterpret_cast<LPSTR>(everyone);
  bool made = CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size) &&
              SetEntriesInAclA(1, &grant, dacl, &changed) == ERROR_SUCCESS;
  LocalFree(read);
  if (!made) return false;
  std::string name = path;
  DWORD set = SetNamedSecurityInfoA(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, changed,
                                    nullptr);
  LocalFree(changed);
  return set == ERROR_SUCCESS;
}
