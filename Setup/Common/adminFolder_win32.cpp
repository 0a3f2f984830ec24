#include "Setup/Common/adminFolder.hpp"

#include "Setup/Common/widePath.hpp"

#include <sddl.h>

UniqueLocalMemory AdminOnlyFolderSecurity()
{
  // 0x1200a9: FILE_GENERIC_READ | FILE_GENERIC_EXECUTE.
  static const wchar_t sddl[] = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
    return UniqueLocalMemory();
  return UniqueLocalMemory(descriptor);
}

bool CreateAdminOnlyFolder(const wchar_t* path)
{
  UniqueLocalMemory descriptor = AdminOnlyFolderSecurity();
  if (!descriptor) return false;
  SECURITY_ATTRIBUTES security{};
  security.nLength = sizeof security;
  security.lpSecurityDescriptor = descriptor.Get();
  security.bInheritHandle = FALSE;
  return CreateDirectoryW(path, &security) != FALSE;
}

bool CreateAdminOnlyFolder(const char* path)
{
  WidePath wide;
  if (!wide.AssignAnsi(path))
  {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return CreateAdminOnlyFolder(wide.CStr());
}
