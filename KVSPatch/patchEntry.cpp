#include "KVSPatch/patchEntry.hpp"

#include <shlobj.h>

#include <memory>
#include <new>

namespace
{
// Whether token may get access on the object that descriptor protects.
bool AccessGranted(HANDLE token, PSECURITY_DESCRIPTOR descriptor, DWORD access)
{
  GENERIC_MAPPING mapping = {0, GENERIC_WRITE, 0, 0};
  MapGenericMask(&access, &mapping);
  alignas(PRIVILEGE_SET) BYTE privileges[20];
  DWORD privilegesLength = sizeof privileges;
  DWORD granted = 0;
  BOOL status = FALSE;
  if (!AccessCheck(descriptor, token, access, &mapping, reinterpret_cast<PPRIVILEGE_SET>(privileges), &privilegesLength,
                   &granted, &status))
    return false;
  return status != FALSE;
}

constexpr SECURITY_INFORMATION DescriptorParts =
  OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

bool ProgramFilesWritable(HANDLE token)
{
  char folder[MAX_PATH];
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder)))
    return false;
  DWORD size = 0;
  GetFileSecurityA(folder, DescriptorParts, nullptr, 0, &size);
  if (size == 0) return false;
  std::unique_ptr<BYTE[]> descriptor(new (std::nothrow) BYTE[size]);
  if (!descriptor) return false;
  if (!GetFileSecurityA(folder, DescriptorParts, descriptor.get(), size, &size)) return false;
  return AccessGranted(token, descriptor.get(), FILE_GENERIC_WRITE);
}

bool MachineSoftwareWritable(HANDLE token)
{
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return false;
  bool writable = false;
  DWORD size = 0;
  RegGetKeySecurity(key, DescriptorParts, nullptr, &size);
  if (size != 0)
  {
    std::unique_ptr<BYTE[]> descriptor(new (std::nothrow) BYTE[size]);
    if (descriptor && RegGetKeySecurity(key, DescriptorParts, descriptor.get(), &size) == ERROR_SUCCESS)
      writable = AccessGranted(token, descriptor.get(), KEY_WRITE);
  }
  RegCloseKey(key);
  return writable;
}
} // namespace

bool CheckInstallRights()
{
  if (!ImpersonateSelf(SecurityImpersonation)) return false;
  HANDLE token = nullptr;
  BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_DUPLICATE | STANDARD_RIGHTS_READ, FALSE, &token);
  RevertToSelf();
  if (!opened) return false;
  bool allowed = ProgramFilesWritable(token) && MachineSoftwareWritable(token);
  CloseHandle(token);
  return allowed;
}
