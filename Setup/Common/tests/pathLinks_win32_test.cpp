// Links on the way to a path, and folders held while a program acts inside.

#include "Setup/Common/pathLinks.hpp"

#include "Setup/Common/heldFolderIn.hpp"

#include "Setup/Common/pathRules.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include <windows.h>

// Found by argument-dependent lookup: beside PathWalk, not in the unnamed namespace.
static void PrintTo(const PathWalk& walk, std::ostream* os)
{
  static const char* const stops[] = {"End", "Missing", "Link", "Failed", "Refused"};
  *os << stops[walk._stop] << " at " << walk._component;
}

static bool operator==(const PathWalk& a, const PathWalk& b)
{
  return a._stop == b._stop && a._component == b._component;
}

namespace
{
std::wstring Wide(const std::string& text)
{
  return std::wstring(text.begin(), text.end());
}

// Both handles are on one object (Windows 10 and Wine).
bool SameObject(HANDLE a, HANDLE b)
{
  using Compare = BOOL(WINAPI*)(HANDLE, HANDLE);
  static const Compare compare = reinterpret_cast<Compare>(
    reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("kernelbase.dll"), "CompareObjectHandles")));
  return compare && compare(a, b);
}

PathWalk Walk(PathWalk::Stop stop, int component)
{
  PathWalk walk;
  walk._stop = stop;
  walk._component = component;
  return walk;
}

// base\a\b\c.dat, base\a\file.dat, base\target\t.dat; links base\top ->
// target, base\a\b\deep -> target, base\a\mid -> target; a link to a file,
// base\a\flink.dat -> target\t.dat, where one can be made.
class PathLinksTest : public testing::Test
{
protected:
  void SetUp() override
  {
    _base = _dir.Path().string();
    _depth = AbsolutePathPartEnds(reinterpret_cast<const WChar16*>(Wide(_base).c_str())).Size();
    ASSERT_GT(_depth, 0);
    ASSERT_TRUE(CreateDirectoryA(Path("a").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(Path("a\\b").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(Path("target").c_str(), nullptr));
    for (const char* file : {"a\\b\\c.dat", "a\\file.dat", "target\\t.dat"})
    {
      HANDLE h = CreateFileA(Path(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      CloseHandle(h);
    }
    for (const char* link : {"top", "a\\b\\deep", "a\\mid"})
    {
      _links.push_back(Path(link));
      if (!MakeFolderLink(Path(link), Path("target"))) GTEST_SKIP() << "no folder link can be made here";
    }
    _fileLink = MakeFileLink(Path("a\\flink.dat"), Path("target\\t.dat"));
  }
  void TearDown() override
  {
    if (_fileLink) RemoveFileLink(Path("a\\flink.dat"));
    for (const std::string& link : _links) RemoveFolderLink(link);
  }

  std::string Path(const std::string& relative) const { return _base + "\\" + relative; }

  TempDir _dir;
  std::string _base;
  int _depth = 0;
  std::vector<std::string> _links;
  bool _fileLink = false;
};

TEST_F(PathLinksTest, FindsTheFirstLinkOnAPath)
{
  struct Case
  {
    const char* _relative;
    PathWalk::Stop _stop;
    int _below; // components below the base
  };
  const Case cases[] = {
    {"a\\b\\c.dat", PathWalk::End, 0},
    {"a\\b", PathWalk::End, 0},
    {"a/b/", PathWalk::End, 0},
    {"top", PathWalk::Link, 1},           // the path itself
    {"top\\t.dat", PathWalk::Link, 1},    // at the top
    {"a\\mid\\t.dat", PathWalk::Link, 2}, // in the middle
    {"a\\b\\deep", PathWalk::Link, 3},    // at the end
    {"a\\b\\deep\\missing", PathWalk::Link, 3},
    {"a\\missing", PathWalk::Missing, 2},
    {"a\\missing\\mid\\x", PathWalk::Missing, 2}, // nothing below a missing folder is looked at
    {"missing\\top", PathWalk::Missing, 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c._relative);
    PathWalk expected = Walk(c._stop, c._stop == PathWalk::End ? 0 : _depth + c._below);
    EXPECT_EQ(FindLinkOnPath(Path(c._relative).c_str()), expected);
    EXPECT_EQ(FindLinkOnPath(Wide(Path(c._relative)).c_str()), expected);
    EXPECT_EQ(FindLinkOnPath(Path(c._relative).c_str()).IsLinkFree(), c._stop != PathWalk::Link);
  }
}

TEST_F(PathLinksTest, RefusesWhatIsNoAbsolutePath)
{
  for (const char* path : {"a\\b", "\\\\server\\share\\x", "C:\\", "C:\\x\\..\\y", "C:\\NUL\\x", ""})
  {
    SCOPED_TRACE(path);
    EXPECT_EQ(FindLinkOnPath(path), Walk(PathWalk::Refused, 0));
    EXPECT_FALSE(FindLinkOnPath(path).IsLinkFree());
  }
}

TEST_F(PathLinksTest, TellsWhatAPathAndAHandleAre)
{
  EXPECT_EQ(GetPathKind(Path("a").c_str()), EntryKind::Folder);
  EXPECT_EQ(GetPathKind(Path("a\\file.dat").c_str()), EntryKind::File);
  EXPECT_EQ(GetPathKind(Path("top").c_str()), EntryKind::Link);
  EXPECT_EQ(GetPathKind(Path("missing").c_str()), EntryKind::Missing);
  EXPECT_EQ(GetPathKind(Path("missing\\x").c_str()), EntryKind::Missing);

  UniqueHandle file = OpenItself(Path("a\\file.dat").c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, OPEN_EXISTING, 0);
  ASSERT_TRUE(file);
  EXPECT_EQ(GetHandleKind(file.Get()), EntryKind::File);
  UniqueHandle folder = OpenItself(Wide(Path("a")).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_TRUE(folder);
  EXPECT_EQ(GetHandleKind(folder.Get()), EntryKind::Folder);
  UniqueHandle link = OpenItself(Path("top").c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_TRUE(link);
  // Wine opens a host link's target.
  if (!IsWine())
  {
    EXPECT_EQ(GetHandleKind(link.Get()), EntryKind::Link);
  }
}

// A handle is on the path meant only when its final path says so; under Wine
// that is all a handle shows of a link. A base is taken as it leads.
TEST_F(PathLinksTest, AHandleOnWhatALinkLeadsToIsALink)
{
  ASSERT_TRUE(CreateDirectoryA(Path("a\\Long Folder Name").c_str(), nullptr));
  HANDLE made = CreateFileA(Path("a\\Long Folder Name\\Long File Name.dat").c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, 0, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  CloseHandle(made);
  wchar_t shortName[MAX_PATH] = {};
  // Wine now and then finds no file of a name just made when it is loaded; asked again, it does.
  DWORD got = 0;
  for (int attempt = 0; attempt < 5 && got == 0; ++attempt)
    got = GetShortPathNameW(Wide(Path("a\\Long Folder Name\\Long File Name.dat")).c_str(), shortName, MAX_PATH);
  ASSERT_GT(got, 0u) << "error " << GetLastError();
  std::string upper = Path("A\\FILE.DAT");
  for (size_t i = 0; i < _base.size(); ++i) upper[i] = char(toupper(static_cast<unsigned char>(upper[i])));

  UniqueHandle top(CreateFileW(Wide(Path("top")).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(top);
  FinalPathBase throughTop;
  ASSERT_TRUE(throughTop.Take(Wide(Path("top")).c_str(), top.Get()));

  struct Case
  {
    const char* _name;
    std::wstring _path;
    const FinalPathBase* _base;
    EntryKind _kind;
  };
  const Case cases[] = {
    {"file", Wide(Path("a\\file.dat")), nullptr, EntryKind::File},
    {"folder", Wide(Path("a\\b")), nullptr, EntryKind::Folder},
    {"upper case", Wide(upper), nullptr, EntryKind::File},
    {"short names", shortName, nullptr, EntryKind::File},
    {"closing point", Wide(Path("a\\file.dat.")), nullptr, EntryKind::File},
    {"link to a folder", Wide(Path("top")), nullptr, EntryKind::Link},
    {"link above", Wide(Path("top\\t.dat")), nullptr, EntryKind::Link},
    {"link above the base", Wide(Path("top\\t.dat")), &throughTop, EntryKind::File},
    {"outside the base", Wide(Path("a\\file.dat")), &throughTop, EntryKind::Link},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c._name);
    UniqueHandle handle = OpenItself(c._path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(handle);
    EXPECT_EQ(GetHandleKind(handle.Get(), c._path.c_str(), c._base), c._kind);
  }

  if (!_fileLink) GTEST_SKIP() << "no link to a file can be made here";
  std::wstring link = Wide(Path("a\\flink.dat"));
  EXPECT_EQ(GetPathKind(link.c_str()), IsWine() ? EntryKind::File : EntryKind::Link);
  UniqueHandle handle = OpenItself(link.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, OPEN_EXISTING, 0);
  ASSERT_TRUE(handle);
  EXPECT_EQ(GetHandleKind(handle.Get(), link.c_str()), EntryKind::Link);
}

TEST_F(PathLinksTest, HoldsOnlyAPlainFolder)
{
  UniqueHandle held;
  EXPECT_EQ(HoldFolder(Wide(Path("a")).c_str(), held), EntryKind::Folder);
  EXPECT_TRUE(held);
  EXPECT_EQ(HoldFolder(Wide(Path("top")).c_str(), held), EntryKind::Link);
  EXPECT_FALSE(held);
  EXPECT_EQ(HoldFolder(Wide(Path("a\\file.dat")).c_str(), held), EntryKind::File);
  EXPECT_FALSE(held);
  EXPECT_EQ(HoldFolder(Wide(Path("missing")).c_str(), held), EntryKind::Missing);
  EXPECT_FALSE(held);
}

TEST_F(PathLinksTest, AHeldChainCannotBeRenamedUntilReleased)
{
  HeldFolderChain chain;
  ASSERT_EQ(chain.Hold(Path("a\\b").c_str()), Walk(PathWalk::End, 0));
  EXPECT_EQ(chain.Size(), _depth + 2);
  for (const char* folder : {"a", "a\\b"})
  {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(MoveFileA(Path(folder).c_str(), Path("moved").c_str()));
    EXPECT_FALSE(RemoveDirectoryA(Path(folder).c_str()));
  }
  // What lies inside the last folder is the caller's to act on.
  EXPECT_TRUE(DeleteFileA(Path("a\\b\\c.dat").c_str()));

  chain.Release();
  EXPECT_EQ(chain.Size(), 0);
  EXPECT_TRUE(MoveFileA(Path("a\\b").c_str(), Path("moved").c_str()));
}

TEST_F(PathLinksTest, AChainStopsAtALinkAMissingFolderOrAFile)
{
  struct Case
  {
    const char* _relative;
    PathWalk::Stop _stop;
    int _below;
  };
  const Case cases[] = {
    {"top", PathWalk::Link, 1},
    {"a\\mid\\x", PathWalk::Link, 2},
    {"a\\b\\deep", PathWalk::Link, 3},
    {"a\\missing\\x", PathWalk::Missing, 2},
    {"a\\file.dat", PathWalk::Failed, 2},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c._relative);
    HeldFolderChain chain;
    EXPECT_EQ(chain.Hold(Wide(Path(c._relative)).c_str()), Walk(c._stop, _depth + c._below));
    // The folders above it stay held.
    EXPECT_EQ(chain.Size(), _depth + c._below - 1);
  }
}

// Held through the folder above, each folder is checked as one held by its
// full path: whatever spelling it is opened by, it must be the folder the
// path names, and not a link.
TEST_F(PathLinksTest, AChainHeldThroughEachFolderAboveChecksWhatEachSpellingOpens)
{
  ASSERT_TRUE(CreateDirectoryA(Path("a\\x").c_str(), nullptr));
  auto upper = [](HANDLE, const wchar_t*, const wchar_t* name) {
    static std::wstring spelled;
    spelled = name;
    for (wchar_t& c : spelled) c = wchar_t(std::towupper(c));
    return spelled.c_str();
  };
  // Names another folder beside the one the path names.
  auto elsewhere = [](HANDLE, const wchar_t*, const wchar_t* name) { return wcscmp(name, L"x") == 0 ? L"b" : name; };
  struct Case
  {
    const char* _relative;
    HeldFolderChain::Spelling _spell;
    PathWalk::Stop _stop;
    int _below; // the component it stopped at, below the base; 0 at the end
  };
  const Case cases[] = {
    {"a\\b", nullptr, PathWalk::End, 0},
    {"a\\b", upper, PathWalk::End, 0},
    {"A\\B", nullptr, PathWalk::End, 0},
    {"top", upper, PathWalk::Link, 1},
    {"a\\mid\\x", nullptr, PathWalk::Link, 2},
    {"a\\b\\deep", upper, PathWalk::Link, 3},
    {"a\\missing\\x", nullptr, PathWalk::Missing, 2},
    {"a\\file.dat", upper, PathWalk::Failed, 2},
    {"a\\x", elsewhere, PathWalk::Link, 2},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c._relative);
    HeldFolderChain chain;
    PathWalk walk = chain.HoldThrough(Wide(Path(c._relative)).c_str(), c._spell);
    if (c._stop == PathWalk::End)
    {
      EXPECT_EQ(walk, Walk(PathWalk::End, 0));
      EXPECT_EQ(chain.Size(), _depth + 2);
      EXPECT_FALSE(MoveFileA(Path("a\\b").c_str(), Path("moved").c_str()));
      continue;
    }
    EXPECT_EQ(walk, Walk(c._stop, _depth + c._below));
    EXPECT_EQ(chain.Size(), _depth + c._below - 1);
  }
}

// Every name of a folder longer than one read, as the disk spells it.
TEST_F(PathLinksTest, AHeldFolderListsEveryNameAsTheDiskSpellsIt)
{
  ASSERT_TRUE(CreateDirectoryA(Path("many").c_str(), nullptr));
  std::vector<std::wstring> made;
  for (int i = 0; i < 400; ++i)
  {
    std::wstring name = L"Long Name Of A File Number " + std::to_wstring(i) + L".Dat";
    HANDLE h = CreateFileW(Wide(Path("many\\")).append(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    made.push_back(name);
  }
  ASSERT_TRUE(CreateDirectoryA(Path("many\\Sub").c_str(), nullptr));
  made.push_back(L"Sub");
  HeldFolderChain chain;
  ASSERT_EQ(chain.Hold(Path("MANY").c_str()), Walk(PathWalk::End, 0));
  for (int pass = 0; pass < 2; ++pass)
  {
    std::vector<std::wstring> listed;
    int folders = 0;
    EXPECT_TRUE(ListIn(chain.Last(), [&](const wchar_t* name, size_t length, DWORD attributes) {
      listed.emplace_back(name, length);
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) ++folders;
    }));
    std::sort(listed.begin(), listed.end());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(listed, made);
    EXPECT_EQ(folders, 1);
  }
}

TEST_F(PathLinksTest, AChainFromABaseCountsTheBaseAsComponentZero)
{
  HeldFolderChain chain;
  EXPECT_EQ(chain.Hold(_base.c_str(), "a/b"), Walk(PathWalk::End, 0));
  EXPECT_EQ(chain.Size(), 3);
  EXPECT_FALSE(MoveFileA(Path("a\\b").c_str(), Path("moved").c_str()));
  EXPECT_EQ(chain.Hold((_base + "\\").c_str(), ""), Walk(PathWalk::End, 0));
  EXPECT_EQ(chain.Size(), 1);
  EXPECT_EQ(chain.Hold(Wide(_base).c_str(), L"a\\mid"), Walk(PathWalk::Link, 2));
  EXPECT_EQ(chain.Size(), 2);
  EXPECT_EQ(chain.Hold(Path("top").c_str(), "x"), Walk(PathWalk::Link, 0));
  EXPECT_EQ(chain.Size(), 0);
  for (const char* relative : {"..\\x", "\\a", "a\\\\b", "a\\NUL"})
  {
    SCOPED_TRACE(relative);
    EXPECT_EQ(chain.Hold(_base.c_str(), relative), Walk(PathWalk::Refused, 0));
  }
}

// A chain kept from one path to the next: the folders the paths share keep
// their handles (opened and checked once), the rest is let go and the new
// way held.
TEST_F(PathLinksTest, AKeptChainHoldsTheFoldersTwoPathsShareOnce)
{
  ASSERT_TRUE(CreateDirectoryA(Path("a\\x").c_str(), nullptr));
  struct Case
  {
    const char* _base; // null: from the drive down
    const char* _first;
    const char* _second;
    int _shared; // folders of the second path held by the first's handles
  };
  const Case cases[] = {
    {nullptr, "a\\b", "a\\x", _depth + 1},
    {nullptr, "a\\b", "a\\b", _depth + 2},
    {nullptr, "a\\b", "a", _depth + 1},
    {nullptr, "a", "a\\b", _depth + 1},
    {nullptr, "a\\b", "A\\b", _depth},     // spelled otherwise: opened again
    {nullptr, "a\\missing", "a\\b", _depth + 1}, // what a stopped walk held
    {"", "a\\b", "a\\x", 2},
    {"", "a\\b", "A\\b", 1},
    {"a", "b", "b", 2},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c._first) + " then " + c._second);
    HeldFolderChain chain;
    auto hold = [&](const char* relative) {
      if (!c._base) return chain.Hold(Path(relative).c_str());
      return chain.Hold((*c._base ? Path(c._base) : _base).c_str(), relative);
    };
    hold(c._first);
    // Second handles on the folders first held: a handle value may be used
    // again once closed, an object is not while a handle is on it.
    std::vector<UniqueHandle> before;
    for (int i = 0; i < chain.Size(); ++i)
    {
      HANDLE copy = nullptr;
      ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), chain.At(i), GetCurrentProcess(), &copy, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS));
      before.emplace_back(copy);
    }
    ASSERT_EQ(hold(c._second), Walk(PathWalk::End, 0));
    ASSERT_NE(chain.Base(), nullptr);
    int shared = 0;
    while (shared < chain.Size() && shared < int(before.size()) && SameObject(chain.At(shared), before[size_t(shared)].Get()))
      ++shared;
    EXPECT_EQ(shared, c._shared);
  }

  // What the second path does not share is let go.
  HeldFolderChain chain;
  ASSERT_EQ(chain.Hold(Path("a\\b").c_str()), Walk(PathWalk::End, 0));
  ASSERT_EQ(chain.Hold(Path("a\\x").c_str()), Walk(PathWalk::End, 0));
  EXPECT_FALSE(MoveFileA(Path("a").c_str(), Path("moved").c_str()));
  EXPECT_FALSE(MoveFileA(Path("a\\x").c_str(), Path("moved").c_str()));
  EXPECT_TRUE(MoveFileA(Path("a\\b").c_str(), Path("a\\b2").c_str()));
  // A path that is refused lets everything go.
  EXPECT_EQ(chain.Hold("relative"), Walk(PathWalk::Refused, 0));
  EXPECT_EQ(chain.Size(), 0);
  EXPECT_EQ(chain.Base(), nullptr);
  EXPECT_TRUE(MoveFileA(Path("a\\x").c_str(), Path("x2").c_str()));
}

// The base is the caller's to vouch for, a link above it included: what lies
// below it is held where the link leads.
TEST_F(PathLinksTest, AChainFromABaseReachedThroughALinkHoldsBelowIt)
{
  ASSERT_TRUE(CreateDirectoryA(Path("target\\sub").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(Path("target\\sub\\x").c_str(), nullptr));
  HeldFolderChain chain;
  EXPECT_EQ(chain.Hold(Path("top\\sub").c_str(), "x"), Walk(PathWalk::End, 0));
  EXPECT_EQ(chain.Size(), 2);
  EXPECT_FALSE(MoveFileA(Path("target\\sub\\x").c_str(), Path("moved").c_str()));
  // From the drive down the link is on the way.
  EXPECT_EQ(chain.Hold(Path("top\\sub\\x").c_str()), Walk(PathWalk::Link, _depth + 1));
}
} // namespace

namespace
{
// Leaves value in the stack below the caller's frame, where a deeper call's
// locals will lie.
[[gnu::noinline]] void LeaveOnTheStack(HANDLE value)
{
  volatile HANDLE area[4096];
  for (volatile HANDLE& slot : area) slot = value;
}

// Below a base the caller holds and took as it leads (a link at it is the
// caller's): every folder below it checked and held, what two ways share
// held once, a link below it refused.
TEST_F(PathLinksTest, AChainBelowACallersBaseChecksOnlyBelowIt)
{
  ASSERT_TRUE(CreateDirectoryA(Path("target\\sub").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(Path("a\\x").c_str(), nullptr));
  struct Case
  {
    const char* _base;
    const char* _folder;
    PathWalk::Stop _stop;
    int _component;
    int _held; // after the walk
  };
  const Case cases[] = {
    {"a", "a\\b", PathWalk::End, 0, 1},
    {"a", "a", PathWalk::End, 0, 0},
    {"a", "a\\mid", PathWalk::Link, 1, 0},
    {"a", "a\\b\\deep\\x", PathWalk::Link, 2, 1},
    {"a", "a\\missing\\x", PathWalk::Missing, 1, 0},
    {"a", "a\\file.dat", PathWalk::Failed, 1, 0},
    {"top", "top\\sub", PathWalk::End, 0, 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c._folder);
    std::wstring base = Wide(Path(c._base));
    UniqueHandle held(CreateFileW(base.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(held);
    FinalPathBase taken;
    ASSERT_TRUE(taken.Take(base.c_str(), held.Get()));
    HeldFolderChain chain;
    EXPECT_EQ(chain.HoldBelow(taken, Wide(Path(c._folder)).c_str(), _depth + 1), Walk(c._stop, c._component));
    EXPECT_EQ(chain.Size(), c._held);
  }

  std::wstring base = Wide(Path("a"));
  UniqueHandle held(CreateFileW(base.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  FinalPathBase taken;
  ASSERT_TRUE(held && taken.Take(base.c_str(), held.Get()));
  HeldFolderChain chain;
  ASSERT_EQ(chain.HoldBelow(taken, Wide(Path("a\\b")).c_str(), _depth + 1), Walk(PathWalk::End, 0));
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), chain.At(0), GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  UniqueHandle first(copy);
  EXPECT_FALSE(MoveFileA(Path("a\\b").c_str(), Path("moved").c_str()));
  // The same way again: the same handle, opened and checked once.
  ASSERT_EQ(chain.HoldBelow(taken, Wide(Path("a\\b")).c_str(), _depth + 1), Walk(PathWalk::End, 0));
  EXPECT_TRUE(SameObject(chain.At(0), first.Get()));
  // Another way lets go of what it does not share.
  ASSERT_EQ(chain.HoldBelow(taken, Wide(Path("a\\x")).c_str(), _depth + 1), Walk(PathWalk::End, 0));
  first.Reset();
  EXPECT_TRUE(MoveFileA(Path("a\\b").c_str(), Path("a\\b2").c_str()));
  EXPECT_FALSE(MoveFileA(Path("a\\x").c_str(), Path("moved").c_str()));
  EXPECT_EQ(chain.HoldBelow(taken, Wide(Path("a")).c_str(), _depth + 2), Walk(PathWalk::Refused, 0));
  EXPECT_EQ(chain.Size(), 0);
}
} // namespace

// Wine starts a host program without a thread handle, and what it returns as
// one is whatever lay on the stack: closing it closed one of the caller's
// own handles (the cached HKEY_CURRENT_USER of a test once).
TEST(HostCommand, LeavesTheCallersHandlesAlone)
{
  if (!UnixFileName()) GTEST_SKIP() << "host programs run under Wine only";
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  for (int i = 0; i < 3; ++i)
  {
    LeaveOnTheStack(event);
    EXPECT_TRUE(RunHost("Z:\\bin\\true"));
    ASSERT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_TIMEOUT)) << "the event's handle was closed";
  }
  CloseHandle(event);
}
