// Mapped files: windows at the granularity's edges, the bounded cache and
// its eviction in mapping order, the whole view, and files past 2 GB.

#include "KVSPatch/mappedFile.hpp"
#include "KVSPatch/tests/payloadTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Drives MappedFile against real files in a temporary folder and compares what it maps with the
// bytes written there. ByteAt and GetWindow map windows on demand into a bounded cache, while
// MapWhole makes a separate view of the full range. Close ends the whole view but leaves the
// windows, and Release or another Open drops those too. A held FileMemView shows this from
// outside: the object outlives its mapping, and its Data() turns null.
std::string Pattern(size_t size)
{
  std::string bytes(size, '\0');
  // i * 7 alone repeats every 256 bytes, so all windows would look the same, their size being a
  // multiple of 256. The slow i / 251 term shifts the pattern, and a byte read from the wrong
  // window at the same offset differs.
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Asks the system about the address without reading through it, so it may be called for a view
// that is already unmapped. MEM_MAPPED tells a file view from heap or image memory.
bool IsMappedAt(const void* address)
{
  MEMORY_BASIC_INFORMATION info;
  if (!VirtualQuery(address, &info, sizeof info)) return false;
  return info.State == MEM_COMMIT && info.Type == MEM_MAPPED;
}

// A file of that length whose bytes are not written (the file system keeps it sparse).
bool MakeLongFile(const std::string& path, int64_t length)
{
  UniqueHandle file(
    CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER end;
  end.QuadPart = length;
  // The file pointer may be set past the end of a file; SetEndOfFile then makes that position the
  // new length.
  return SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.Get());
}

TEST(MappedFile, WindowSizeFollowsTheGranularity)
{
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  TempDir dir;
  WriteFileBytes(dir.File("one.bin"), "x");
  MappedFile file;
  file.Open(dir.File("one.bin").c_str(), 0, 2147483647);
  MappedWindowLayout expected = WindowLayoutFor(info.dwAllocationGranularity);
  EXPECT_EQ(file.WindowSize(), expected._windowSize);
  EXPECT_EQ(file.WindowShift(), expected._windowShift);
  EXPECT_GE(file.WindowSize(), 262144);
  EXPECT_EQ(file.WindowSize() % int32_t(info.dwAllocationGranularity), 0);
  // 800 MB of windows.
  EXPECT_EQ(file.WindowLimit(), int32_t(838860800 >> file.WindowShift()));
}

// One MappedFile goes through all the opens, so a failed one must leave it empty and fit to be
// opened again. Reads outside the range, at -1 or at Size(), give 0 and no error.
TEST(MappedFile, MissingEmptyAndZeroSizeLeaveNoMapping)
{
  TempDir dir;
  WriteFileBytes(dir.File("empty.bin"), "");
  WriteFileBytes(dir.File("full.bin"), "data");
  MappedFile file;
  file.Open(dir.File("missing.bin").c_str(), 0, 2147483647);
  EXPECT_FALSE(file.HasMapping());
  file.Open(dir.File("empty.bin").c_str(), 0, 2147483647);
  EXPECT_FALSE(file.HasMapping());
  EXPECT_EQ(file.WindowCount(), 0);
  file.Open(dir.File("full.bin").c_str(), 0, 0);
  EXPECT_FALSE(file.HasMapping());
  file.Open(dir.File("full.bin").c_str(), 0, 2147483647);
  EXPECT_TRUE(file.HasMapping());
  EXPECT_EQ(file.Size(), 4);
  EXPECT_EQ(file.ByteAt(4), 0);
  EXPECT_EQ(file.ByteAt(-1), 0);
  EXPECT_EQ(file.ByteAt(3), 'a');
}

// 600,000 bytes in windows of 262,144: three, the last of 75,712 bytes.
TEST(MappedFile, SixHundredThousandBytes)
{
  TempDir dir;
  std::string bytes = Pattern(600000);
  WriteFileBytes(dir.File("file.bin"), bytes);
  MappedFile file(dir.File("file.bin").c_str(), 0, 2147483647);
  ASSERT_TRUE(file.HasMapping());
  // The literal offsets below hold only for this window size, so the test stops here on a machine
  // with a larger granularity.
  ASSERT_EQ(file.WindowSize(), 262144);
  EXPECT_EQ(file.Size(), 600000);
  EXPECT_EQ(file.WindowCount(), 3);

  // GetWindow takes the offset by reference and rounds it down to the start of its window: 300000
  // lies in window 1, so offset comes back as 262144. The wanted byte is then at 300000 - 262144 =
  // 37856 in Data().
  int32_t offset = 300000;
  FileMemView* view = file.GetWindow(offset);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Index(), 1);
  EXPECT_EQ(offset, 262144);
  EXPECT_EQ(view->Size(), 262144);
  EXPECT_EQ(0, memcmp(view->Data(), bytes.data() + 262144, 262144));

  offset = 599999;
  view = file.GetWindow(offset);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Index(), 2);
  EXPECT_EQ(offset, 524288);
  EXPECT_EQ(view->Size(), 75712);

  // 600000 is the first offset past the end. It would still fall inside a full-sized window 2, so
  // the range has to be checked and not only the window index.
  offset = 600000;
  EXPECT_EQ(file.GetWindow(offset), nullptr);

  for (int32_t at : {0, 1, 262143, 262144, 262145, 524287, 524288, 599999})
    EXPECT_EQ(file.ByteAt(at), static_cast<unsigned char>(bytes[size_t(at)])) << at;
  // Windows 1 and 2 were mapped by GetWindow and window 0 by ByteAt. Reading them again adds no
  // second mapping.
  EXPECT_EQ(file.MappedWindowCount(), 3);
}

// The cache keeps at most its limit of windows; the one mapped first goes
// first, even when it was used last.
TEST(MappedFile, EvictsInMappingOrder)
{
  TempDir dir;
  std::string bytes = Pattern(5 * 262144 + 100);
  WriteFileBytes(dir.File("file.bin"), bytes);
  // The last argument is the cache limit in bytes, here three windows, while the file needs six:
  // five full ones and one of 100 bytes.
  MappedFile file(dir.File("file.bin").c_str(), 0, 2147483647, 3 * 262144);
  ASSERT_EQ(file.WindowSize(), 262144);
  ASSERT_EQ(file.WindowLimit(), 3);
  ASSERT_EQ(file.WindowCount(), 6);

  // These references keep the FileMemView objects alive after eviction, but not their mappings.
  // Whoever holds one must therefore look at Data() again after any call that can map another
  // window.
  RefPtr<FileMemView> held[4];
  const unsigned char* address[4];
  for (int n = 0; n < 3; ++n)
  {
    int32_t offset = n * 262144;
    held[n] = file.GetWindow(offset);
    ASSERT_TRUE(held[n].GetRef());
    address[n] = held[n]->Data();
  }
  // Used last, but mapped first.
  EXPECT_EQ(file.ByteAt(5), static_cast<unsigned char>(bytes[5]));

  int32_t offset = 3 * 262144;
  held[3] = file.GetWindow(offset);
  ASSERT_TRUE(held[3].GetRef());
  EXPECT_EQ(file.MappedWindowCount(), 3);
  // Window 0 was read last, so a cache that evicts the least recently used window would have
  // dropped window 1 instead.
  EXPECT_EQ(held[0]->Data(), nullptr);
  EXPECT_FALSE(IsMappedAt(address[0]));
  EXPECT_TRUE(IsMappedAt(address[1]));
  EXPECT_TRUE(IsMappedAt(address[2]));

  // Window 0 again: mapped anew, and now window 1 goes.
  EXPECT_EQ(file.ByteAt(262143), static_cast<unsigned char>(bytes[262143]));
  EXPECT_EQ(file.MappedWindowCount(), 3);
  // The cache held 1, 2, 3 in mapping order; mapping 0 again puts it at the end and leaves 2, 3,
  // 0.
  EXPECT_EQ(held[1]->Data(), nullptr);
  EXPECT_FALSE(IsMappedAt(address[1]));
  EXPECT_NE(held[2]->Data(), nullptr);

  file.Release();
  EXPECT_EQ(held[2]->Data(), nullptr);
  EXPECT_EQ(held[3]->Data(), nullptr);
  EXPECT_FALSE(IsMappedAt(address[2]));
  EXPECT_EQ(file.MappedWindowCount(), 0);
  EXPECT_EQ(file.WindowCount(), 0);
}

TEST(MappedFile, WholeViewLastsUntilCloseWindowsUntilRelease)
{
  TempDir dir;
  std::string bytes = Pattern(400000);
  WriteFileBytes(dir.File("file.bin"), bytes);
  MappedFile file(dir.File("file.bin").c_str(), 0, 2147483647);
  const unsigned char* whole = file.MapWhole();
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(0, memcmp(whole, bytes.data(), bytes.size()));
  // A second call hands out the view that exists already instead of mapping another.
  EXPECT_EQ(file.MapWhole(), whole);

  int32_t offset = 300000;
  RefPtr<FileMemView> window = file.GetWindow(offset);
  ASSERT_TRUE(window.GetRef());
  const unsigned char* windowAddress = window->Data();

  file.Close();
  EXPECT_FALSE(file.HasMapping());
  EXPECT_FALSE(IsMappedAt(whole));
  // Windows keeps a mapped view valid after the file and mapping handles are closed, so the window
  // can still be read here.
  EXPECT_TRUE(IsMappedAt(windowAddress));
  EXPECT_EQ(window->Data()[0], static_cast<unsigned char>(bytes[262144]));
  file.Release();
  EXPECT_FALSE(IsMappedAt(windowAddress));
}

// Windows of the file opened before belong to no later file.
TEST(MappedFile, OpenAgainForgetsTheWindowsOfTheFileBefore)
{
  TempDir dir;
  WriteFileBytes(dir.File("a.bin"), std::string(1000, 'a'));
  WriteFileBytes(dir.File("b.bin"), std::string(1000, 'b'));
  MappedFile file(dir.File("a.bin").c_str(), 0, 2147483647);
  EXPECT_EQ(file.ByteAt(10), 'a');
  int32_t offset = 0;
  RefPtr<FileMemView> old = file.GetWindow(offset);
  file.Open(dir.File("b.bin").c_str(), 0, 2147483647);
  // Both files have a window 0. Had the old one stayed in the cache, ByteAt(10) below would still
  // find 'a'.
  EXPECT_EQ(old->Data(), nullptr);
  EXPECT_EQ(file.ByteAt(10), 'b');
  EXPECT_EQ(file.MappedWindowCount(), 1);
}

TEST(MappedFile, AttachTakesTheHandleAndClampsTheRange)
{
  TempDir dir;
  WriteFileBytes(dir.File("file.bin"), "0123456789");
  HANDLE handle = CreateFileA(dir.File("file.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  {
    // The constructor that takes a handle also takes ownership of it, so the test does not close
    // it. The range asked for is cut to the 10 bytes there are.
    MappedFile file(handle, 0, 2147483647);
    EXPECT_EQ(file.Size(), 10);
    EXPECT_EQ(file.ByteAt(9), '9');
  }
  // Closed with the file: the handle is no longer valid.
  EXPECT_FALSE(GetHandleInformation(handle, nullptr));
}

// Sizes past 2 GB must not wrap: a 4 GB + 10 byte file is no 10-byte file,
// and a 3 GB one no negative size.
TEST(MappedFile, FilesPastTwoGigabytesReachTheirFirstTwo)
{
  TempDir dir;
  // Cut to 32 bits, 3 GB would become -1073741824 and 4 GB + 10 would become 10. The size has to
  // be compared in 64 bits and only then limited to 2147483647.
  for (int64_t length : {int64_t(3) << 30, (int64_t(4) << 30) + 10})
  {
    std::string path = dir.File("long.bin");
    if (!MakeLongFile(path, length)) GTEST_SKIP() << "no long files here";
    MappedFile file(path.c_str(), 0, 2147483647);
    ASSERT_TRUE(file.HasMapping()) << length;
    EXPECT_EQ(file.Size(), 2147483647) << length;
    // With windows of 262144 this is 8191 + 1 = 8192. Only the one that ByteAt reads gets mapped.
    EXPECT_EQ(file.WindowCount(), (2147483647 >> file.WindowShift()) + 1) << length;
    EXPECT_EQ(file.ByteAt(2147483646), 0) << length;
    EXPECT_EQ(file.MappedWindowCount(), 1) << length;
    // Windows does not delete a file while a view of it is mapped, and the next length uses the
    // same path.
    file.Release();
    DeleteFileA(path.c_str());
  }
}
} // namespace
