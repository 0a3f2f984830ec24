// A folder that only administrators and the system can change.

#include "Setup/Common/adminFolder.hpp"
#include "Setup/Common/pathLinks.hpp"
#include "Setup/Common/tests/accessListSupport.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

namespace
{
// Checks folders that only administrators and the system may change, and the handles that keep
// such folders and their files in place. The first tests look at the descriptor in memory and then
// at the list a created folder really carries, asking AllowedAccess what each well-known SID is
// granted. The later ones create a folder together with its hold, write files below that handle,
// and try to rename, delete or overwrite them from outside. Order matters there: handles on inner
// files and folders are let go before the outer folder is moved or removed.
constexpr ACCESS_MASK FullControl = FILE_ALL_ACCESS;
// FILE_GENERIC_READ is 0x120089 and FILE_GENERIC_EXECUTE 0x1200a0, together 0x1200a9. The test
// compares for equality, so one extra right for Users fails it.
constexpr ACCESS_MASK ReadAndExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

// A well-known SID in a buffer of its own. The pointer from Get() is good only as long as the
// object lives.
struct Sid
{
  explicit Sid(WELL_KNOWN_SID_TYPE type)
  {
    // Goes in as the room in the buffer and comes back as the length used.
    DWORD size = sizeof _bytes;
    _valid = CreateWellKnownSid(type, nullptr, _bytes, &size) != FALSE;
  }
  PSID Get() { return _bytes; }
  // False when Windows could not make the SID; the bytes then mean nothing.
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
  // A protected list takes no inheritable entries from the parent folder, which could otherwise
  // let others write.
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor.Get(), &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl);
  // The checks below ask about three SIDs only; an entry for a fourth would show up here alone.
  EXPECT_EQ(dacl->AceCount, 3);
  Sid administrators(WinBuiltinAdministratorsSid);
  Sid system(WinLocalSystemSid);
  Sid users(WinBuiltinUsersSid);
  BYTE flags = 0;
  EXPECT_EQ(AllowedAccess(dacl, administrators.Get(), &flags), FullControl);
  // Both flags are needed for the entry to pass on to files and to subfolders made inside.
  EXPECT_EQ(flags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  EXPECT_EQ(AllowedAccess(dacl, system.Get(), &flags), FullControl);
  EXPECT_EQ(flags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  EXPECT_EQ(AllowedAccess(dacl, users.Get(), &flags), ReadAndExecute);
  EXPECT_EQ(flags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  PSID owner = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor.Get(), &owner, &defaulted));
  ASSERT_TRUE(owner);
  // The owner may rewrite the list whatever it says, so it must be the administrators and not the
  // user who made the folder.
  EXPECT_TRUE(EqualSid(owner, administrators.Get()));
}

class AdminOnlyFolderTest : public testing::Test
{
protected:
  // The body runs before the members are destroyed, so the link is gone before the temporary
  // folder is cleaned up.
  ~AdminOnlyFolderTest() override
  {
    if (!_link.empty()) RemoveFolderLink(_link);
  }
  TempDir _dir;
  // Set before the link is made; empty means there is nothing to remove.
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
  // Only the last folder of a path is made, never a missing parent.
  EXPECT_FALSE(CreateAdminOnlyFolder(_dir.File("missing\\work").c_str()));
}

TEST_F(AdminOnlyFolderTest, NeverTakesALinkForTheFolder)
{
  std::string target = _dir.File("target");
  ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
  // The link takes the very name the folder is to have, and must count as a name already taken
  // even though it leads to a real folder.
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
  // The list points into this one block, so the block has to live until the last check and is
  // freed once.
  UniqueLocalMemory freeRead(read);
  ASSERT_TRUE(dacl);
  // Groups that ordinary users belong to. They may keep the right to read; only the writing bits
  // must be absent.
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
  // TokenUser returns the structure followed by the SID it points to, so the buffer must be larger
  // than TOKEN_USER.
  unsigned char buffer[512];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
  // The user who created the folder must not have been given an entry of their own.
  EXPECT_EQ(AllowedAccess(dacl, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid), 0u);
}
// Widens byte by byte, which is right for ASCII paths only.
std::wstring Wide(const std::string& text)
{
  return std::wstring(text.begin(), text.end());
}

// Held from its first moment: nobody renames, deletes or makes it again.
TEST_F(AdminOnlyFolderTest, AHeldFolderIsHeldFromItsCreation)
{
  std::wstring folder = Wide(_dir.File("work"));
  std::wstring away = Wide(_dir.File("away"));
  UniqueHandle held = CreateHeldAdminFolder(folder.c_str());
  ASSERT_TRUE(held) << GetLastError();
  EXPECT_EQ(GetFileAttributesW(folder.c_str()), DWORD(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_FALSE(MoveFileW(folder.c_str(), away.c_str()));
  // Renaming needs delete access, which the hold does not share; the error shows that the hold
  // refused it and not the access list.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(RemoveDirectoryW(folder.c_str()));
  EXPECT_FALSE(CreateHeldAdminFolder(folder.c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  // Other holds of it, as the writes below it take them, share with it.
  UniqueHandle second;
  EXPECT_EQ(HoldFolder(folder.c_str(), second), EntryKind::Folder);
  // Let go here, or this second hold would still block the move at the end of the test.
  second.Reset();

  UniqueHandle inner = CreateHeldFolderIn(held.Get(), L"bin");
  ASSERT_TRUE(inner) << GetLastError();
  EXPECT_FALSE(MoveFileW((folder + L"\\bin").c_str(), (folder + L"\\nib").c_str()));
  // The name must be a single component, since a separator or dots could lead out of the held
  // folder. The message gives the length because a wide string does not print to a narrow stream.
  for (const wchar_t* name : {L"..", L".", L"a\\b", L"a/b", L""})
    EXPECT_FALSE(CreateHeldFolderIn(held.Get(), name)) << std::wstring(name).size();

  // The inner handle goes first, because Windows does not rename a folder while something below it
  // is open. The move then shows that nothing but the holds stood in its way.
  inner.Reset();
  held.Reset();
  EXPECT_TRUE(MoveFileW(folder.c_str(), away.c_str()));
}

TEST_F(AdminOnlyFolderTest, AHeldFolderTakesNoNameThatIsTaken)
{
  std::string file = _dir.File("file");
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  ASSERT_TRUE(CreateDirectoryA(_dir.File("folder").c_str(), nullptr));
  for (const char* name : {"file", "folder"})
  {
    EXPECT_FALSE(CreateHeldAdminFolder(Wide(_dir.File(name)).c_str())) << name;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS)) << name;
  }
  EXPECT_FALSE(CreateHeldAdminFolder(Wide(_dir.File("missing\\work")).c_str()));

  std::string target = _dir.File("target");
  ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
  _link = _dir.File("work");
  // Returns instead of skipping, as the checks above have already run.
  if (!MakeFolderLink(_link, target)) return;
  EXPECT_FALSE(CreateHeldAdminFolder(Wide(_link).c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  // Nothing may have been made on the far side of the link.
  EXPECT_EQ(GetFileAttributesA((target + "\\work").c_str()), INVALID_FILE_ATTRIBUTES);
}

std::string ReadAll(const std::string& path)
{
  std::string bytes;
  // Shares everything, because the open must allow whatever access the holding handle already has.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<none>";
  char buffer[4096];
  DWORD done = 0;
  while (ReadFile(h, buffer, sizeof buffer, &done, nullptr) && done > 0) bytes.append(buffer, done);
  CloseHandle(h);
  return bytes;
}

// Reads what it was given, but fails from failAt on.
class FailingSource : public HeldFileSource
{
public:
  FailingSource(uint64_t size, uint64_t failAt) : _size(size), _failAt(failAt) {}
  uint64_t Size() const override { return _size; }
  bool Read(uint64_t at, void* to, uint32_t size) override
  {
    // A read that ends exactly at _failAt still succeeds; one byte further fails. Size() still
    // reports the full size, so the writer goes on asking past that point.
    if (at + size > _failAt) return false;
    memset(to, 'x', size);
    return true;
  }

private:
  uint64_t _size;
  uint64_t _failAt;
};

TEST_F(AdminOnlyFolderTest, AHeldFileIsWhatWasWrittenAndStaysSo)
{
  std::wstring folder = Wide(_dir.File("work"));
  UniqueHandle held = CreateHeldAdminFolder(folder.c_str());
  ASSERT_TRUE(held);
  // Over more than one piece of the writer.
  std::string bytes(200000, '\0');
  // i * 7 alone repeats every 256 bytes; i / 251 shifts the pattern, so a piece written twice or
  // in the wrong place shows. For example, byte 0 is 0, byte 256 is 1 and byte 65536 is 5.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 251);
  MemorySource source(bytes.data(), bytes.size());
  UniqueHandle file = WriteHeldFile(held.Get(), L"tool.exe", source);
  ASSERT_TRUE(file) << GetLastError();
  std::string path = _dir.File("work\\tool.exe");
  EXPECT_EQ(ReadAll(path), bytes);

  // Shares everything itself, so the refusal can only come from what the hold does not share.
  HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_FALSE(MoveFileA(path.c_str(), _dir.File("work\\other.exe").c_str()));
  // Read through the hold from its start.
  char first = 0;
  DWORD done = 0;
  ASSERT_TRUE(ReadFile(file.Get(), &first, 1, &done, nullptr));
  EXPECT_EQ(first, bytes[0]);

  // A copy of a held file, from its handle.
  HandleSource again(file.Get());
  ASSERT_TRUE(again.IsValid());
  // The read above moved the handle's position to 1, yet the copy must hold all the bytes from the
  // first.
  UniqueHandle copy = WriteHeldFile(held.Get(), L"copy.exe", again);
  ASSERT_TRUE(copy) << GetLastError();
  EXPECT_EQ(ReadAll(_dir.File("work\\copy.exe")), bytes);
  // A name that is taken is never written.
  MemorySource other("other", 5);
  EXPECT_FALSE(WriteHeldFile(held.Get(), L"tool.exe", other));
  EXPECT_EQ(ReadAll(path), bytes);

  copy.Reset();
  file.Reset();
  // Both files are still in the folder, so removing it has to take them along. Their handles were
  // let go just before, while the folder's own is handed over still open.
  EXPECT_TRUE(RemoveHeldFolder(folder.c_str(), held));
  EXPECT_EQ(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(AdminOnlyFolderTest, AHeldFileThatCouldNotBeWrittenLeavesNothing)
{
  std::wstring folder = Wide(_dir.File("work"));
  UniqueHandle held = CreateHeldAdminFolder(folder.c_str());
  ASSERT_TRUE(held);
  // Promises 300000 bytes but fails once a read goes past 100000, so the writer may already have
  // made the file and must take it away again.
  FailingSource source(300000, 100000);
  EXPECT_FALSE(WriteHeldFile(held.Get(), L"tool.exe", source));
  EXPECT_EQ(GetFileAttributesA(_dir.File("work\\tool.exe").c_str()), INVALID_FILE_ATTRIBUTES);
  // A source of no bytes is no failure: it gives a held, empty file.
  MemorySource empty("", 0);
  UniqueHandle nothing = WriteHeldFile(held.Get(), L"empty.txt", empty);
  EXPECT_TRUE(nothing) << GetLastError();
  for (const wchar_t* name : {L"..\\x", L"a\\b", L""})
    EXPECT_FALSE(WriteHeldFile(held.Get(), name, empty));
  nothing.Reset();
  EXPECT_TRUE(RemoveHeldFolder(folder.c_str(), held));
}

} // namespace
