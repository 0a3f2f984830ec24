// The owner and access list of a file or folder as plain data, from
// descriptors built in memory and through handles on real ones.

#include "Setup/Common/accessList.hpp"

#include "Setup/Common/adminFolder.hpp"
#include "Setup/Common/tests/accessListSupport.hpp"
#include "Setup/Common/winHandles.hpp"

#include "Es/tests/support/tempDir.hpp"

#include <gtest/gtest.h>

#include <string>

#include <sddl.h>
#include <windows.h>

namespace
{
// Checks how the owner and access list of a file or folder are read and judged. Most tests write a
// descriptor as SDDL, turn it into binary with FromSddl, pass it to ReadObjectSecurity and compare
// the resulting ObjectSecurity field by field. The table-driven test goes one step further and
// gives that result, with the SID of the process user, to OnlyTrustedMayChange. The last test
// takes the whole way at once, calling GetObjectTrust on handles to a real file and a real folder
// before and after their list is opened up.
UniqueLocalMemory FromSddl(const std::wstring& sddl)
{
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return UniqueLocalMemory();
  return UniqueLocalMemory(descriptor);
}

// Widens the SID character by character, which is enough because a SID in text form is plain
// ASCII. An empty string means the SID could not be read.
std::wstring ProcessUser()
{
  RString sid;
  if (!ReadProcessUserSid(&sid)) return std::wstring();
  return std::wstring(sid.CStr(), sid.CStr() + sid.GetLength());
}

void ExpectEntry(const AccessEntry& entry, uint8_t type, uint8_t flags, uint32_t mask, const char* sid)
{
  EXPECT_EQ(entry.type, type);
  EXPECT_EQ(entry.flags, flags);
  EXPECT_EQ(entry.mask, mask);
  EXPECT_STREQ(entry.sid, sid);
}

TEST(ReadObjectSecurity, GivesTheOwnerAndEachEntry)
{
  // The four entries differ in type, flags and the way the mask is written. BU, WD and SY are SDDL
  // short forms and must come back as full SIDs, and GA must stay GENERIC_ALL instead of being
  // mapped to file rights.
  UniqueLocalMemory descriptor =
    FromSddl(L"O:S-1-5-21-1-2-3-1001D:(A;OICIIO;GA;;;BU)(D;;FA;;;WD)(A;ID;0x1301bf;;;SY)(A;;0x1200a9;;;"
             L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)");
  ASSERT_TRUE(descriptor);
  ObjectSecurity security;
  ASSERT_TRUE(ReadObjectSecurity(descriptor.Get(), &security));
  EXPECT_STREQ(security.owner, "S-1-5-21-1-2-3-1001");
  EXPECT_FALSE(security.nullDacl);
  // Asserted, not expected, because the lines below index entries 0 to 3.
  ASSERT_EQ(security.entries.Size(), 4);
  ExpectEntry(security.entries[0], ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE,
              GENERIC_ALL, "S-1-5-32-545");
  ExpectEntry(security.entries[1], ACCESS_DENIED_ACE_TYPE, 0, FILE_ALL_ACCESS, "S-1-1-0");
  ExpectEntry(security.entries[2], ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, 0x1301bf, "S-1-5-18");
  ExpectEntry(security.entries[3], ACCESS_ALLOWED_ACE_TYPE, 0, 0x1200a9,
              "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
}

TEST(ReadObjectSecurity, TellsNoListFromAnEmptyOne)
{
  // A list that is there but null, and none at all: each grants everything.
  SECURITY_DESCRIPTOR nullList;
  ASSERT_TRUE(InitializeSecurityDescriptor(&nullList, SECURITY_DESCRIPTOR_REVISION));
  // TRUE with a null pointer marks the list as present but null. No owner was set either, so the
  // owner must read as an empty string.
  ASSERT_TRUE(SetSecurityDescriptorDacl(&nullList, TRUE, nullptr, FALSE));
  ObjectSecurity security;
  ASSERT_TRUE(ReadObjectSecurity(&nullList, &security));
  EXPECT_TRUE(security.nullDacl);
  EXPECT_STREQ(security.owner, "");

  UniqueLocalMemory noList = FromSddl(L"O:BA");
  ASSERT_TRUE(noList);
  ASSERT_TRUE(ReadObjectSecurity(noList.Get(), &security));
  EXPECT_TRUE(security.nullDacl);
  EXPECT_STREQ(security.owner, "S-1-5-32-544");

  // "D:" with nothing after it is a list without entries, which grants nobody anything, the
  // opposite of a null list.
  UniqueLocalMemory empty = FromSddl(L"O:BAD:");
  ASSERT_TRUE(empty);
  ASSERT_TRUE(ReadObjectSecurity(empty.Get(), &security));
  // The same object still had nullDacl set from the read before, so this also fails if a read does
  // not reset the flag.
  EXPECT_FALSE(security.nullDacl);
  EXPECT_EQ(security.entries.Size(), 0);

  EXPECT_FALSE(ReadObjectSecurity(nullptr, &security));
}

// Descriptors as SDDL, {user} the SID of the user this process runs as.
struct DescriptorCase
{
  // Also the suffix of the test's name, so it must be unique in the table and hold only characters
  // that GoogleTest accepts there.
  const char* _name;
  const wchar_t* _sddl;
  // The answer expected from OnlyTrustedMayChange.
  bool _trusted;
};

void PrintTo(const DescriptorCase& c, std::ostream* os)
{
  *os << c._name;
}

// Each row turns on one rule. 0x1301bf has the bits 0x10116 beyond 0x1200a9, among them writing,
// appending and deleting, so Users with the first fail and Everyone with the second passes.
// Inherit-only entries do not apply to the object itself, and a deny entry grants nothing. An
// owner can always rewrite the list, so a foreign owner fails even where only administrators are
// listed.
const DescriptorCase descriptorCases[] = {
  {"ProgramFiles",
   L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:PAI(A;OICIIO;GA;;;CO)(A;OICIIO;GA;;;SY)"
   L"(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;BA)(A;;0x1301bf;;;BA)(A;OICIIO;GXGR;;;BU)(A;;0x1200a9;;;BU)"
   L"(A;CIIO;GA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
   L"(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)(A;;0x1200a9;;;AC)"
   L"(A;OICIIO;GXGR;;;AC)",
   true},
  {"UsersMayWrite", L"O:BAD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1301bf;;;BU)", false},
  {"EveryoneMayRead", L"O:BAD:(A;;FA;;;BA)(A;;0x1200a9;;;WD)", true},
  {"InheritOnlyForUsers", L"O:BAD:(A;;FA;;;BA)(A;OICIIO;GA;;;BU)", true},
  {"DenyEntry", L"O:BAD:(D;;FA;;;WD)(A;;FA;;;BA)", true},
  {"OwnerIsAnotherUser", L"O:S-1-5-21-1-2-3-1001D:(A;;FA;;;BA)", false},
  {"OwnerIsTheProcessUser", L"O:{user}D:(A;;FA;;;SY)(A;;FA;;;{user})(A;;0x1200a9;;;WD)", true},
  {"AnotherUserMayChange", L"O:BAD:(A;;FA;;;BA)(A;;FA;;;S-1-5-21-1-2-3-1001)", false},
  {"NoList", L"O:BA", false},
};

class Descriptors : public testing::TestWithParam<DescriptorCase>
{
};

TEST_P(Descriptors, OnlyTheTrustedMayChangeWhatTheyDescribe)
{
  std::wstring user = ProcessUser();
  // An empty SID would leave the row with {user} without a valid owner.
  ASSERT_FALSE(user.empty());
  std::wstring sddl = GetParam()._sddl;
  // A row may hold {user} more than once; OwnerIsTheProcessUser has it twice. The 6 is the length
  // of "{user}", and searching from the start again ends because a SID contains no brace.
  for (size_t at = sddl.find(L"{user}"); at != std::wstring::npos; at = sddl.find(L"{user}"))
    sddl.replace(at, 6, user);
  UniqueLocalMemory descriptor = FromSddl(sddl);
  ASSERT_TRUE(descriptor);
  ObjectSecurity security;
  ASSERT_TRUE(ReadObjectSecurity(descriptor.Get(), &security));
  RString userSid;
  ASSERT_TRUE(ReadProcessUserSid(&userSid));
  EXPECT_EQ(OnlyTrustedMayChange(security, userSid), GetParam()._trusted);
}

INSTANTIATE_TEST_SUITE_P(Sddl, Descriptors, testing::ValuesIn(descriptorCases),
                         [](const testing::TestParamInfo<DescriptorCase>& info) { return info.param._name; });

TEST(ReadObjectSecurity, TheAdministratorsFolderIsTrusted)
{
  UniqueLocalMemory descriptor = AdminOnlyFolderSecurity();
  ASSERT_TRUE(descriptor);
  ObjectSecurity security;
  ASSERT_TRUE(ReadObjectSecurity(descriptor.Get(), &security));
  // No user SID is given, so the folder has to pass by its own owner and entries, without the
  // allowance made for the process user.
  EXPECT_TRUE(OnlyTrustedMayChange(security, nullptr));
}

// Under Wine a file or folder of ours is the process user's, readable by
// Everyone; the list that lets Everyone change it shows in the host's mode
// bits and is read back from them.
TEST(ObjectTrust, OfAFileAndAFolderThroughTheirHandles)
{
  TempDir dir;
  std::string file = dir.File("provider.dll");
  std::string folder = dir.File("bin");
  {
    UniqueHandle made(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(made);
  }
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  // A folder can be opened with CreateFile only under FILE_FLAG_BACKUP_SEMANTICS; with it one
  // lambda serves both the file and the folder.
  auto open = [](const std::string& path, DWORD access) {
    return UniqueHandle(CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  };
  for (const std::string& path : {file, folder})
  {
    SCOPED_TRACE(path);
    UniqueHandle readable = open(path, READ_CONTROL);
    ASSERT_TRUE(readable);
    EXPECT_EQ(GetObjectTrust(readable.Get()), ObjectTrust::Trusted);
    // Without READ_CONTROL the handle cannot read the owner or the list. That must come out as
    // Unreadable, not as either verdict.
    UniqueHandle attributesOnly = open(path, FILE_READ_ATTRIBUTES);
    ASSERT_TRUE(attributesOnly);
    EXPECT_EQ(GetObjectTrust(attributesOnly.Get()), ObjectTrust::Unreadable);
    // Has to follow the Trusted check, since it changes the object itself for the rest of the
    // pass.
    ASSERT_TRUE(LetEveryoneChange(path));
    UniqueHandle changeable = open(path, READ_CONTROL);
    ASSERT_TRUE(changeable);
    EXPECT_EQ(GetObjectTrust(changeable.Get()), ObjectTrust::Changeable);
  }
}
} // namespace
