// The rights check refusing: run by rightsTest.sh in a throw-away prefix, whose
// program-files folder this test locks with an empty DACL.

#include "KVSPatch/patchMain.hpp"
#include "KVSPatch/tests/patchTestSupport.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "tools/dialogDriver/dialogDriver.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>

namespace
{
std::string ProgramFolder()
{
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of("\\/"));
}

bool LockProgramFiles()
{
  char folder[MAX_PATH];
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder))) return false;
  SECURITY_DESCRIPTOR descriptor;
  alignas(ACL) BYTE acl[sizeof(ACL)];
  return InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
         InitializeAcl(reinterpret_cast<ACL*>(acl), sizeof acl, ACL_REVISION) &&
         SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<ACL*>(acl), FALSE) &&
         SetFileSecurityA(folder, DACL_SECURITY_INFORMATION, &descriptor);
}

TEST(InstallRights, EmptyDaclOnProgramFilesGivesMessage28AndExitCode4)
{
  if (!GetEnvironmentVariableA("KV_THROWAWAY_PREFIX", nullptr, 0))
    GTEST_SKIP() << "changes the prefix: runs only in a throw-away one (rightsTest.sh)";

  ASSERT_TRUE(CheckInstallRights()) << "a new prefix grants the rights";
  ASSERT_TRUE(LockProgramFiles());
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
} // namespace
