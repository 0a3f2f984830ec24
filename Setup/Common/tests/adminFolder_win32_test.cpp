// A folder that only administrators and the system can change.

#include "Setup/Common/adminFolder.hpp"
#include "Setup/Common/tests/accessListSupport.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

namespace
{
constexpr ACCESS_MASK FullControl = FILE_ALL_ACCESS;
constexpr ACCESS_MASK ReadAndExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

struct Sid
{
  explicit Sid(WELL_KNOWN_SID_TYPE type)
  {
    DWORD size = sizeof _bytes;
    _valid = CreateWellKnownSid(type, nullptr, _bytes, &size) != FALSE;
  }
  PSID Get() { return _bytes; }
  bool _valid;
  unsigned char _bytes[SECURITY_MAX_SID_SIZE];
};


TEST(AdminOnlyFolder, SecurityGrantsWritingToAdministratorsAndTheSystemOnly)
{
  UniqueLocalMemory descriptor = AdminOnlyFolderSecurity();
  ASSERT_TRUE(descriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor.Get(), &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor.Get(), &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl);
  EXPECT_EQ(dacl->AceCount, 3);
  Sid administrators(WinBuiltinAdministratorsSid);
  Sid system(WinLocalSystemSid);
  Sid users(WinBuiltinUsersSid);
  BYTE flags = 0;
  EXPECT_EQ(AllowedAccess(dacl, administrators.Get(), &flags), FullControl);
  EXPECT_EQ(flags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  EXPECT_EQ(AllowedAccess(dacl, system.Get(), &flags), FullControl);
  EXPECT_EQ(flags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  EXPECT_EQ(AllowedAccess(dacl, users.Get(), &flags), ReadAndExecute);
  EXPECT_EQ(flags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  PSID owner = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor.Get(), &owner, &defaulted));
  ASSERT_TRUE(owner);
  EXPECT_TRUE(EqualSid(owner, administrators.Get()));
}

class AdminOnlyFolderTest : public testing::Test
{
protected:
  ~AdminOnlyFolderTest() override
  {
    if (!_link.empty()) RemoveFolderLink(_link);
  }
  TempDir _dir;
  std::string _link;
};

TEST_F(AdminOnlyFolderTest, MakesANewFolderOnly)
{
  std::string folder = _dir.File("work");
  ASSERT_TRUE(CreateAdminOnlyFolder(folder.c_str()));
  EXPECT_EQ(GetFileAttributesA(folder.c_str()), DWORD(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_FALSE(CreateAdminOnlyFolder(folder.c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));

  std::string file = _dir.File("file");
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_FALSE(CreateAdminOnlyFolder(std::wstring(file.begin(), file.end()).c_str()));
  EXPECT_FALSE(CreateAdminOnlyFolder(_dir.File("missing\\work").c_str()));
}

TEST_F(AdminOnlyFolderTest, NeverTakesALinkForTheFolder)
{
  std::string target = _dir.File("target");
  ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
  _link = _dir.File("work");
  if (!MakeFolderLink(_link, target)) GTEST_SKIP() << "no folder link can be made here";
  EXPECT_FALSE(CreateAdminOnlyFolder(_link.c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
}

// Wine 8 keeps no access list on a file: it maps the list to the host's mode
// bits and reads one back from them, so there the owner and the protection
// are not seen and the creating user shows full control.
TEST_F(AdminOnlyFolderTest, TheFolderGivesNoOrdinaryUserAWay)
{
  std::string folder = _dir.File("work");
  ASSERT_TRUE(CreateAdminOnlyFolder(folder.c_str()));
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR read = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoA(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &read),
            DWORD(ERROR_SUCCESS));
  UniqueLocalMemory freeRead(read);
  ASSERT_TRUE(dacl);
  for (WELL_KNOWN_SID_TYPE type : {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid, WinInteractiveSid})
  {
    Sid sid(type);
    ASSERT_TRUE(sid._valid);
    EXPECT_EQ(AllowedAccess(dacl, sid.Get()) & AnyWrite, 0u) << "well-known SID " << type;
  }
  if (IsWine()) return;

  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(read, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  EXPECT_EQ(dacl->AceCount, 3);
  Sid administrators(WinBuiltinAdministratorsSid);
  Sid system(WinLocalSystemSid);
  EXPECT_EQ(AllowedAccess(dacl, administrators.Get()), FullControl);
  EXPECT_EQ(AllowedAccess(dacl, system.Get()), FullControl);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  UniqueHandle tokenOwner(token);
  unsigned char buffer[512];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
  EXPECT_EQ(AllowedAccess(dacl, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid), 0u);
}
} // namespace
