// Payload resources: collecting a set, sizes, extraction that never loses the
// file it replaces, and the space a set of version steps needs.

#include "KVSPatch/fileUtils.hpp"
#include "KVSPatch/payload.hpp"
#include "KVSPatch/payloadSets.hpp"
#include "KVSPatch/payloadView.hpp"
#include "KVSPatch/tests/payloadTestSupport.hpp"
#include "Setup/Common/winHandles.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <psapi.h>

using testing::EndsWith;
using testing::StartsWith;

namespace
{
std::vector<std::string> Sorted(const AutoArray<RString>& names)
{
  std::vector<std::string> out;
  for (int i = 0; i < names.Size(); ++i) out.push_back(names[i].CStr());
  std::sort(out.begin(), out.end());
  return out;
}

PatchContext ContextFor(const char* prefix, const std::string& root = "")
{
  PatchContext context;
  context._module = PayloadModule();
  context._prefix.Assign(prefix);
  context._rootFolder.Assign(root.c_str());
  return context;
}

// The files of a folder, without the folders.
std::vector<std::string> FilesIn(const std::string& folder)
{
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(PayloadModule, Loads)
{
  ASSERT_NE(PayloadModule(), nullptr) << PayloadModulePath();
}

TEST(CollectPayloadName, NamesOfThePrefixIgnoringCase)
{
  PatchContext context = ContextFor("All\\");
  CollectPayloadSet(context);
  EXPECT_TRUE(context._touched);
  EXPECT_EQ(Sorted(context._names),
            (std::vector<std::string>{"ALL\\BIG.BIN", "ALL\\SUB\\Y.DAT", "ALL\\X.DAT", "ALL\\X.DAT.#STEAM"}));
}

TEST(CollectPayloadName, NoMemberLeavesTouchedAlone)
{
  PatchContext context = ContextFor("Add\\");
  context._names.Add(RString("stale"));
  CollectPayloadSet(context);
  EXPECT_FALSE(context._touched);
  EXPECT_EQ(context._names.Size(), 0);
}

// Numbered resources are no members, even of the empty prefix.
TEST(CollectPayloadName, NumberedResourcesAreSkipped)
{
  PatchContext context = ContextFor("");
  CollectPayloadSet(context);
  for (int i = 0; i < context._names.Size(); ++i) EXPECT_FALSE(IS_INTRESOURCE(context._names[i].CStr()));
  EXPECT_EQ(context._names.Size(), 21);
}

TEST(CollectPayloadName, DeltaSetStripsToItsFiles)
{
  PatchContext context = ContextFor("DFF");
  CollectPayloadSet(context);
  StripDeltaSuffixes(context._names);
  EXPECT_EQ(Sorted(context._names), (std::vector<std::string>{"DFF\\A\\B.DAT"}));
}

TEST(PayloadResourceSize, SizeOrZeroWithABox)
{
  ScriptedMessageBoxes boxes({IDOK});
  EXPECT_EQ(PayloadResourceSize("all\\x.dat", PayloadModule()), 5u);
  EXPECT_EQ(PayloadResourceSize("ALL\\BIG.BIN", PayloadModule()), 3u * 1048576u);
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(PayloadResourceSize("all\\nope.dat", PayloadModule()), 0u);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption, "Error");
  EXPECT_EQ(boxes.Boxes()[0].owner, nullptr);
  EXPECT_EQ(boxes.Boxes()[0].type & MB_ICONMASK, UINT(MB_ICONINFORMATION));
  EXPECT_THAT(boxes.Boxes()[0].text, EndsWith(" resource: ALL\\NOPE.DAT"));
}

TEST(ExtractPayloadResource, WritesTheBytesAndMakesTheFolders)
{
  TempDir dir;
  std::string path = dir.File("a\\b\\y.dat");
  ASSERT_TRUE(ExtractPayloadResource("All\\Sub\\Y.DAT", path.c_str(), PayloadModule()));
  EXPECT_EQ(ReadFileBytes(path), "world");
  EXPECT_EQ(FilesIn(dir.File("a\\b")), std::vector<std::string>{"y.dat"});
}

TEST(ExtractPayloadResource, ReplacesAReadOnlyFile)
{
  TempDir dir;
  std::string path = dir.File("x.dat");
  WriteFileBytes(path, "an older and longer text");
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(ExtractPayloadResource("ALL\\X.DAT", path.c_str(), PayloadModule()));
  EXPECT_EQ(ReadFileBytes(path), "hello");
  EXPECT_EQ(FilesIn(dir.Path().string()), std::vector<std::string>{"x.dat"});
}

TEST(ExtractPayloadResource, ThreeMegabytes)
{
  TempDir dir;
  std::string path = dir.File("big.bin");
  ASSERT_TRUE(ExtractPayloadResource("ALL\\BIG.BIN", path.c_str(), PayloadModule()));
  std::string expected;
  for (int i = 0; i < 196608; ++i) expected += "0123456789abcdef";
  EXPECT_EQ(ReadFileBytes(path), expected);
}

namespace
{
// Pages wholly inside [data, data + size) that the process has mapped now.
int MappedPagesWithin(const void* data, size_t size)
{
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  uintptr_t page = system.dwPageSize;
  uintptr_t first = (reinterpret_cast<uintptr_t>(data) + page - 1) / page * page;
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) / page * page;
  std::vector<PSAPI_WORKING_SET_EX_INFORMATION> pages;
  for (uintptr_t at = first; at < end; at += page)
  {
    PSAPI_WORKING_SET_EX_INFORMATION info = {};
    info.VirtualAddress = reinterpret_cast<void*>(at);
    pages.push_back(info);
  }
  if (!QueryWorkingSetEx(GetCurrentProcess(), pages.data(), DWORD(pages.size() * sizeof pages[0]))) return -1;
  return int(std::count_if(pages.begin(), pages.end(), [](const auto& p) { return p.VirtualAttributes.Valid; }));
}
} // namespace

// The program's own payload is read through a view of its file, held as the
// program's start holds it, that goes at the end: its pages in the image stay
// unread, and the process does not grow with each resource it writes out.
TEST(ExtractPayloadResource, LeavesTheProgramsOwnImageUnread)
{
  ASSERT_TRUE(HoldProgramPayload());
  DWORD size = 0;
  const void* data = FindPayloadResource(&size, nullptr, "OWN\\BIG.BIN");
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(size, 3145728u);
  // A few may be mapped already: the system maps pages around the ones read.
  int mapped = MappedPagesWithin(data, size);
  ASSERT_GE(mapped, 0);
  ASSERT_LT(mapped, 16);
  TempDir dir;
  std::string path = dir.File("big.bin");
  ASSERT_TRUE(ExtractPayloadResource("OWN\\BIG.BIN", path.c_str(), nullptr));
  std::string expected;
  for (int i = 0; i < 196608; ++i) expected += "0123456789abcdef";
  EXPECT_EQ(ReadFileBytes(path), expected);
  EXPECT_LE(MappedPagesWithin(data, size), mapped);
}

TEST(ExtractPayloadResource, MissingResourceShowsTheNameAsPassed)
{
  ScriptedMessageBoxes boxes({IDOK});
  TempDir dir;
  std::string path = dir.File("x.dat");
  WriteFileBytes(path, "kept");
  EXPECT_FALSE(ExtractPayloadResource("all\\nope.dat", path.c_str(), PayloadModule()));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_THAT(boxes.Boxes()[0].text, EndsWith(" resource: all\\nope.dat"));
  EXPECT_EQ(ReadFileBytes(path), "kept");
}

// Bytes the write cannot read: the write fails part way, as on a full disk.
class FailingBytes
{
public:
  FailingBytes()
  {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    _page = info.dwPageSize;
    _block = static_cast<char*>(VirtualAlloc(nullptr, 2 * _page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!_block) return;
    memset(_block, 'n', _page);
    DWORD old;
    VirtualProtect(_block + _page, _page, PAGE_NOACCESS, &old);
  }
  ~FailingBytes()
  {
    if (_block) VirtualFree(_block, 0, MEM_RELEASE);
  }
  const char* Data() const { return _block; }
  size_t Size() const { return 2 * _page; }

private:
  char* _block = nullptr;
  size_t _page = 0;
};

TEST(WritePayloadFile, FailedWriteKeepsTheOldFile)
{
  FailingBytes bytes;
  ASSERT_NE(bytes.Data(), nullptr);
  ScriptedMessageBoxes boxes({IDOK});
  TempDir dir;
  std::string path = dir.File("game.dat");
  WriteFileBytes(path, "the installed file");
  EXPECT_FALSE(WritePayloadFile(path.c_str(), bytes.Data(), bytes.Size()));
  EXPECT_EQ(ReadFileBytes(path), "the installed file");
  EXPECT_EQ(FilesIn(dir.Path().string()), std::vector<std::string>{"game.dat"});
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption, "Error in write");
  EXPECT_THAT(boxes.Boxes()[0].text, StartsWith("errno = "));
  EXPECT_THAT(boxes.Boxes()[0].text, EndsWith(", " + path));
}

TEST(WritePayloadFile, NewFileAndEmptyFile)
{
  TempDir dir;
  EXPECT_TRUE(WritePayloadFile(dir.File("n\\new.dat").c_str(), "abc", 3));
  EXPECT_EQ(ReadFileBytes(dir.File("n\\new.dat")), "abc");
  EXPECT_TRUE(WritePayloadFile(dir.File("n\\empty.dat").c_str(), "", 0));
  EXPECT_EQ(FilesIn(dir.File("n")), (std::vector<std::string>{"empty.dat", "new.dat"}));
  EXPECT_EQ(ReadFileBytes(dir.File("n\\empty.dat")), "");
}

// A file of that length whose bytes are not written (the file system keeps it sparse).
bool MakeLongFile(const std::string& path, int64_t length)
{
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  UniqueHandle file(
    CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER end;
  end.QuadPart = length;
  return SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.Get());
}

constexpr int64_t EightTerabytes = int64_t(8) << 40;

// Members of the step 1.01-1.02: X\Y.DAT.UPD (10 bytes), NEW.DAT.NEW (5),
// M.DAT.DEL (1, a marker), HUGE.DAT.UPD.#STEAM (5) and ..\OUTSIDE.DAT.NEW.
class StepSpace : public testing::Test
{
protected:
  void SetUp() override
  {
    _root = FolderWithBackslash(_dir) + "game\\";
    WriteFileBytes(_root + "X\\Y.DAT", std::string(1000, 'y'));
    WriteFileBytes(_root + "M.DAT", std::string(50, 'm'));
    _context = ContextFor("1.01-", _root);
    CollectPayloadSet(_context);
    ASSERT_EQ(_context._names.Size(), 5);
  }

  TempDir _dir;
  std::string _root;
  PatchContext _context;
};

TEST_F(StepSpace, CountsEveryMemberIntoTheProgress)
{
  _context._touched = false;
  int64_t total = 100;
  CountStepProgress(_context, total);
  // Y: 10 + 1000; NEW: 5 (no target); M: 1 (a marker); HUGE: 5 (no target).
  EXPECT_EQ(total, 100 + 1010 + 5 + 1 + 5);
  EXPECT_TRUE(_context._touched);
}

// What the step writes at its peak: the new file stays, Y's delta is the
// largest write (its patch file and twice Y); a held Y keeps its next
// version until the end.
TEST_F(StepSpace, CountsWhatTheStepWrites)
{
  RunSpace space;
  AutoArray<RString> seen;
  CountStepSpace(_context, space, seen);
  EXPECT_EQ(space.Needed(), 5 + 10 + 2000 + RunSpace::Reserve);
  EXPECT_EQ(seen.Size(), 0);

  AutoArray<RString> held;
  held.Add(RString((_root + "X\\Y.DAT").c_str()));
  _context._heldFiles = &held;
  RunSpace heldSpace;
  CountStepSpace(_context, heldSpace, seen);
  CountStepSpace(_context, heldSpace, seen);
  EXPECT_EQ(heldSpace.Needed(), 5 + 5 + 10 + 2000 + 2000 + RunSpace::Reserve);
  EXPECT_EQ(seen.Size(), 1);
}

// The step's target lacks the room: 8 TB to patch need 16 TB free.
TEST_F(StepSpace, TargetTooLargeForTheDrive)
{
  if (!MakeLongFile(_root + "HUGE.DAT", EightTerabytes)) GTEST_SKIP() << "no long files here";
  RunSpace space;
  AutoArray<RString> seen;
  CountStepSpace(_context, space, seen);
  EXPECT_FALSE(HasFreeSpace(_root.c_str(), space.Needed()));
}

// A member whose path leaves the folder is not even looked at.
TEST_F(StepSpace, MemberOutsideTheFolderCountsNothing)
{
  if (!MakeLongFile(FolderWithBackslash(_dir) + "OUTSIDE.DAT", EightTerabytes)) GTEST_SKIP() << "no long files here";
  int64_t total = 0;
  CountStepProgress(_context, total);
  EXPECT_EQ(total, 1010 + 5 + 1 + 5);
  RunSpace space;
  AutoArray<RString> seen;
  CountStepSpace(_context, space, seen);
  EXPECT_TRUE(HasFreeSpace(_root.c_str(), space.Needed()));
}

// The delta members have no step version: they count nothing.
TEST(CountStepProgress, DeltaSetCountsNothing)
{
  PatchContext context = ContextFor("DFF");
  CollectPayloadSet(context);
  ASSERT_EQ(context._names.Size(), 2);
  context._touched = false;
  int64_t total = 0;
  CountStepProgress(context, total);
  EXPECT_EQ(total, 0);
  EXPECT_TRUE(context._touched);
}

// A chain's deltas and whole files, by what is there: A\B.DAT of 300 bytes,
// X.DAT of 2 where "hello" (5) goes.
TEST(CountSetSpace, ChainsAndWholeFiles)
{
  TempDir dir;
  std::string root = FolderWithBackslash(dir);
  WriteFileBytes(root + "A\\B.DAT", std::string(300, 'b'));
  WriteFileBytes(root + "x.dat", "hi");
  PatchContext chain = ContextFor("DFF", root);
  CollectPayloadSet(chain);
  RunSpace chainSpace;
  CountChainSpace(chain, chainSpace);
  uint64_t delta = PayloadResourceSize("DFF\\A\\B.DAT.!0000ABCD", PayloadModule());
  EXPECT_EQ(chainSpace.Needed(), delta + 600 + RunSpace::Reserve);

  PatchContext all = ContextFor("All\\", root);
  CollectPayloadSet(all);
  RunSpace wholeSpace;
  CountWholeFileSpace(all, wholeSpace);
  auto size = [](const char* member) { return uint64_t(PayloadResourceSize(member, PayloadModule())); };
  uint64_t big = size("ALL\\BIG.BIN");
  // X.DAT and its Steam variant add what they have past "hi"; SUB\Y.DAT and
  // BIG.BIN all of theirs, and BIG.BIN is the largest write.
  uint64_t added = size("ALL\\X.DAT") - 2 + size("ALL\\X.DAT.#STEAM") - 2 + size("ALL\\SUB\\Y.DAT") + big;
  EXPECT_EQ(wholeSpace.Needed(), added + big + RunSpace::Reserve);
}

TEST(VersionOfFirstExecutable, FirstThatHasOne)
{
  AutoArray<RString> executables;
  TempDir dir;
  executables.Add(RString(dir.File("missing.exe").c_str()));
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  executables.Add(RString(self)); // no "040904b0" block
  executables.Add(RString(PayloadModulePath().c_str()));
  EXPECT_STREQ(VersionOfFirstExecutable(executables), "1.03");
  executables.Delete(2);
  EXPECT_STREQ(VersionOfFirstExecutable(executables), "");
}

TEST(PatchContext, CopiesShareStringsAndCopyNames)
{
  PatchContext context = ContextFor("All\\", "C:\\Game\\");
  context._distribution = "Steam";
  context._names.Add(RString("ALL\\X.DAT"));
  PatchContext copy = context;
  copy._names.Add(RString("ALL\\Y.DAT"));
  copy._rootFolder.Append("Sub\\");
  EXPECT_EQ(context._names.Size(), 1);
  EXPECT_STREQ(context._rootFolder, "C:\\Game\\");
  EXPECT_STREQ(copy._rootFolder, "C:\\Game\\Sub\\");
  EXPECT_EQ(copy._distribution.GetBlock(), context._distribution.GetBlock());
}
} // namespace
