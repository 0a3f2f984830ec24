// The rights check refusing: run by rightsTest.sh in a throw-away prefix, whose
// program-files folder or HKLM\SOFTWARE key this test locks with an empty DACL.

#include "KVSPatch/patchEntry.hpp"
#include "KVSPatch/tests/patchTestSupport.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winTestSupport.hpp"
#include "tools/dialogDriver/dialogDriver.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>

namespace
{
// An empty DACL: nobody is granted anything.
struct EmptyDacl
{
  SECURITY_DESCRIPTOR descriptor;
  alignas(ACL) BYTE acl[sizeof(ACL)];

  bool Init()
  {
    return InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           InitializeAcl(reinterpret_cast<ACL*>(acl), sizeof acl, ACL_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<ACL*>(acl), FALSE);
  }
};

bool LockProgramFiles()
{
  char folder[MAX_PATH];
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder))) return false;
  EmptyDacl dacl;
  return dacl.Init() && SetFileSecurityA(folder, DACL_SECURITY_INFORMATION, &dacl.descriptor);
}

// The key the check reads, in the view the 32-bit program sees.
bool LockMachineSoftware()
{
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, WRITE_DAC | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
    return false;
  EmptyDacl dacl;
  bool locked = dacl.Init() && RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &dacl.descriptor) == ERROR_SUCCESS;
  RegCloseKey(key);
  return locked;
}

// Each case changes the prefix for good: rightsTest.sh runs each in a new one.
struct LockCase
{
  const char* _name;
  bool (*_lock)();
};

const LockCase lockCases[] = {
  {"ProgramFiles", LockProgramFiles},
  {"MachineSoftware", LockMachineSoftware},
};

class InstallRights : public testing::TestWithParam<LockCase>
{
};

TEST_P(InstallRights, EmptyDaclGivesMessage28AndExitCode4)
{
  if (!GetEnvironmentVariableA("KV_THROWAWAY_PREFIX", nullptr, 0))
    GTEST_SKIP() << "changes the prefix: runs only in a throw-away one (rightsTest.sh)";

  ASSERT_TRUE(CheckInstallRights()) << "a new prefix grants the rights";
  ASSERT_TRUE(GetParam()._lock());
  EXPECT_FALSE(CheckInstallRights());

  // Were the check passed, the run would wait for OK in the progress window.
  DialogDriver driver;
  ASSERT_TRUE(driver.LoadScript("timeout 60000\nany press IDOK\n")) << driver.Failure();
  TempDir dir;
  SetEnvironmentVariableA("KV_STUB_RUN", "0 show");
  ASSERT_TRUE(driver.Start(ProgramFolder() + "\\KVSPatchStub.exe", dir.Path().string())) << driver.Failure();
  EXPECT_TRUE(driver.Run()) << driver.Failure() << "\n" << driver.Transcript();
  EXPECT_EQ(driver.ExitCode(), 4u) << driver.Transcript();
  ASSERT_EQ(driver.Dialogs().size(), 1u) << driver.Transcript();
  const DriverDialog& box = driver.Dialogs()[0];
  EXPECT_EQ(box._caption, AnsiToUtf8(LoadMessage(1)));
  ASSERT_NE(box.Find(0xFFFF), nullptr) << driver.Transcript();
  EXPECT_EQ(box.Find(0xFFFF)->_text, AnsiToUtf8(LoadMessage(28)));
}

INSTANTIATE_TEST_SUITE_P(Locked, InstallRights, testing::ValuesIn(lockCases),
                         [](const testing::TestParamInfo<LockCase>& info) { return info.param._name; });
} // namespace
