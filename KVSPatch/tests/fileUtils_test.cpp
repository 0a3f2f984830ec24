// The file, folder and resource utilities on the system.

#include "KVSPatch/fileUtils.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winFileSupport.hpp"
#include "Es/tests/support/winTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace
{
// The handle shares nothing and must be closed before the caller opens the file. A failed ASSERT
// leaves only this helper, not the test that called it.
void MakeFile(const std::string& path)
{
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  CloseHandle(file);
}

TEST(CanOpenForReading, CountsOnlyFilesThatReadersMayOpen)
{
  TempDir dir;
  std::string file = dir.File("game.exe");
  MakeFile(file);
  EXPECT_TRUE(CanOpenForReading(file.c_str()));
  EXPECT_FALSE(CanOpenForReading(dir.Path().string().c_str())); // a folder
  EXPECT_FALSE(CanOpenForReading(dir.File("missing.exe").c_str()));
  // Share mode 0 refuses every further open, even for reading, until this handle is closed.
  HANDLE locked = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(CanOpenForReading(file.c_str()));
  CloseHandle(locked);
  EXPECT_TRUE(CanOpenForReading(file.c_str())); // and nothing of ours stayed open
}

TEST(FindPayloadResource, FindsTheNameInAnyCase)
{
  DWORD size = 0;
  const void* data = FindPayloadResource(&size, nullptr, "crc\\1.03\\crc.crc");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(data), size), "a.dat 0123ABCD\n");
  // A null module means the running program, so both calls return the same address.
  EXPECT_EQ(FindPayloadResource(&size, GetModuleHandleA(nullptr), "CRC\\1.03\\CRC.CRC"), data);
}

TEST(FindPayloadResource, LeavesTheSizeAloneWhenMissing)
{
  // 77 is an arbitrary mark that shows whether the size was written.
  DWORD size = 77;
  EXPECT_EQ(FindPayloadResource(&size, nullptr, "crc\\1.02\\crc.crc"), nullptr);
  EXPECT_EQ(size, 77u);
}

// A name cut to the buffer would look up another resource: here one whose
// name is the 511 characters the buffer holds.
TEST(FindPayloadResource, FindsNothingForANameLongerThanItsBuffer)
{
  TempDir dir;
  std::string module = dir.File("payload.dll");
  // The copied program serves only as a container that resources can be added to.
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\gameDummy.exe").c_str(), module.c_str(), FALSE));
  // With its terminating zero this name fills 512 characters exactly.
  std::string name(511, 'N');
  HANDLE update = BeginUpdateResourceA(module.c_str(), FALSE);
  ASSERT_NE(update, nullptr);
  // The four bytes are stored without a terminating zero, which is why the size below is 4.
  ASSERT_TRUE(UpdateResourceA(update, MAKEINTRESOURCEA(10), name.c_str(), 0, const_cast<char*>("long"), 4));
  ASSERT_TRUE(EndUpdateResourceA(update, FALSE));
  HMODULE payload = LoadLibraryExA(module.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(payload, nullptr);

  DWORD size = 77;
  // The name that just fits must be found first; otherwise the null result for the longer name
  // would prove nothing.
  EXPECT_NE(FindPayloadResource(&size, payload, name.c_str()), nullptr);
  EXPECT_EQ(size, 4u);
  size = 77;
  // Cut to 511 characters, this name would equal the one just found and return its data.
  EXPECT_EQ(FindPayloadResource(&size, payload, (name + "TAIL").c_str()), nullptr);
  EXPECT_EQ(size, 77u);
  FreeLibrary(payload);
}

TEST(LoadPayloadText, CopiesTheBytesAsText)
{
  EXPECT_STREQ(LoadPayloadText("crc\\1.03\\crc.crc", nullptr), "a.dat 0123ABCD\n");
  EXPECT_STREQ(LoadPayloadText("nul.bin", nullptr), "ab"); // up to a zero byte
  // A missing resource reads as empty text, so the result alone does not tell it from an empty
  // resource.
  EXPECT_STREQ(LoadPayloadText("missing", nullptr), "");
}

TEST(MakeFolderChain, CreatesTheFoldersBeforeEachBackslash)
{
  TempDir dir;
  std::string root = dir.Path().string();
  MakeFolderChain((root + "\\A\\B\\f.txt").c_str());
  EXPECT_TRUE(Exists(root + "\\A\\B"));
  EXPECT_FALSE(Exists(root + "\\A\\B\\f.txt"));
  // Text after the last backslash counts as a file name and is not created, so D becomes a folder
  // only because of the backslash behind it.
  MakeFolderChain((root + "\\C\\D\\").c_str());
  EXPECT_TRUE(Exists(root + "\\C\\D"));
  MakeFolderChain((root + "\\A\\B\\E\\g.txt").c_str()); // existing folders are no obstacle
  EXPECT_TRUE(Exists(root + "\\A\\B\\E"));
}

TEST(HasFreeSpace, ComparesSixtyFourBitSizes)
{
  TempDir dir;
  std::string path = dir.File("x.dat");
  // Takes the drive root, such as "C:\", and so relies on the temporary folder having a drive
  // letter path.
  std::string root = path.substr(0, 3);
  ULARGE_INTEGER available{};
  ASSERT_TRUE(GetDiskFreeSpaceExA(root.c_str(), &available, nullptr, nullptr));
  uint64_t free = available.QuadPart;
  ASSERT_GT(free, 0u);
  EXPECT_TRUE(HasFreeSpace(path.c_str(), 0));
  // Half leaves a margin, since other programs may use up space between the two queries.
  EXPECT_TRUE(HasFreeSpace(path.c_str(), free / 2));
  EXPECT_FALSE(HasFreeSpace(path.c_str(), UINT64_MAX));
  // A size past 4 GB is not cut to its low 32 bits.
  EXPECT_FALSE(HasFreeSpace(path.c_str(), (free | 0xFFFFFFFFull) + 1 + 16));
}
} // namespace
