/*
 * Checks the paged file buffers, the windows over them, the server hook they read through and the
 * platform's file calls, using real files in temporary folders. A buffer that loads from disk asks
 * the server in GFileServerFunctions for its handle, page size and pages, and a window shifts and
 * cuts those pages to its own range. That pointer is shared by the whole program, so a test that
 * replaces it creates a HookScope first, then its server, then the buffers and streams.
 * Destruction runs the other way, so the buffers are gone before the server, and the old hook
 * comes back last.
 */
#include "El/QStream/fileBuffer.hpp"

#include "El/QStream/qstream.hpp"
#include "El/QStream/tests/streamTestFiles.hpp"
#include "Es/tests/support/captureAppFrame.hpp"
#include "Es/tests/support/tempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace
{
// Takes the valid length of the page, not the size of its buffer, because a block can be larger
// than what was read into it. The last page of a 10000-byte file yields 1808 bytes. A page without
// a buffer or without bytes yields an empty string.
std::string PageBytes(const QIStreamPage& page)
{
  if (!page.buffer.GetRef() || page.length == 0) return std::string();
  return std::string(page.buffer->Data(), page.length);
}

// Puts the previous file hooks back at the end of a test.
class HookScope
{
public:
  // Both pointers are saved on construction, so the scope must exist before a test assigns its own
  // server.
  HookScope() : _server(GFileServerFunctions), _write(GFileWriteFunctions) {}
  ~HookScope()
  {
    GFileServerFunctions = _server;
    GFileWriteFunctions = _write;
  }

private:
  // Borrowed pointers: the scope puts them back but does not delete them.
  QIFileServerFunctions* _server;
  QIFileWriteFunctions* _write;
};

// --- Disk files in pages ------------------------------------------------------------

class FileBufferLoadingPages : public testing::Test
{
protected:
  // 10000 bytes make two full pages of 4096 and a last one of 1808, so the tests meet whole pages
  // as well as a short one.
  void SetUp() override
  {
    _path = _dir.File("pages.bin");
    _bytes = PatternBytes(10000);
    WriteBytes(_path, _bytes);
  }

  TempDir _dir;
  std::string _path;
  std::string _bytes;
};

// ReadPage rounds the position down to a multiple of the page size: 5000 gives the page at 4096. A
// position past the end is first pulled back, so 50000 still gives the last page at 8192 with its
// 10000 - 8192 = 1808 bytes.
TEST_F(FileBufferLoadingPages, AlignedPagesOfTheServer)
{
  RefPtr<FileBufferLoading> file = new FileBufferLoading(_path.c_str());
  ASSERT_FALSE(file->IsError());
  EXPECT_EQ(file->GetSize(), 10000u);
  EXPECT_NE(file->GetHandle(), 0);
  FileRequestRef request;
  QIStreamPage current;

  struct Case
  {
    QFileSize position;
    int64_t start;
    size_t length;
  };
  // Position 10000 lands in the last page, past its valid bytes.
  const Case cases[] = {{5000, 4096, 4096}, {0, 0, 4096}, {9000, 8192, 1808}, {10000, 8192, 1808}, {50000, 8192, 1808}};
  for (const Case& c : cases)
  {
    QIStreamPage page = file->ReadPage(request, current, c.position);
    EXPECT_EQ(page.start, c.start) << c.position;
    EXPECT_EQ(page.length, c.length) << c.position;
    // The start of a page is its place in the file, so the same range cut from the source bytes
    // must match.
    EXPECT_EQ(PageBytes(page), _bytes.substr(size_t(c.start), c.length));
  }
  EXPECT_TRUE(request.IsNull()) << "the default server hands out no requests";
}

// When the size is an exact multiple of the page size, the end belongs to no filled page. Position
// 8192 in 8192 bytes then gives a page that starts at 8192 with length 0, not the previous full
// page.
TEST_F(FileBufferLoadingPages, PositionAtAPageMultipleEndGivesAnEmptyPage)
{
  std::string path = _dir.File("exact.bin");
  WriteBytes(path, PatternBytes(8192));
  RefPtr<FileBufferLoading> file = new FileBufferLoading(path.c_str());
  FileRequestRef request;
  QIStreamPage current;
  QIStreamPage page = file->ReadPage(request, current, 8192);
  EXPECT_EQ(page.start, 8192);
  EXPECT_EQ(page.length, 0u);
  // The buffer exists even though nothing is valid in it, so a null buffer is no test for the end
  // of the file; the length is.
  ASSERT_NE(page.buffer.GetRef(), nullptr);
}

// ReadPage takes the caller's page by reference and empties it. A caller that walks through a file
// this way holds one page at a time, and must not use the old page after the call.
TEST_F(FileBufferLoadingPages, ReleasesTheCallersPageFirst)
{
  RefPtr<FileBufferLoading> file = new FileBufferLoading(_path.c_str());
  FileRequestRef request;
  QIStreamPage current;
  // Pages may be alive elsewhere in the process, so the counts are compared with this starting
  // value and not with zero.
  int before = QIStreamBufferPage::LiveCount();
  current = file->ReadPage(request, current, 0);
  EXPECT_EQ(QIStreamBufferPage::LiveCount(), before + 1);
  QIStreamPage next = file->ReadPage(request, current, 4096);
  EXPECT_TRUE(current.buffer.IsNull());
  // Had the page at 0 stayed alive beside the page at 4096, this would be before + 2.
  EXPECT_EQ(QIStreamBufferPage::LiveCount(), before + 1);
  next.Free();
  EXPECT_EQ(QIStreamBufferPage::LiveCount(), before);
}

// The range 3000 to 9000 touches the pages at 0, 4096 and 8192, so Read has to join three pieces.
// Near the end it returns what is left, 10000 - 9500 = 500, and at the end it returns 0.
TEST_F(FileBufferLoadingPages, ReadCopiesAcrossPages)
{
  RefPtr<FileBufferLoading> file = new FileBufferLoading(_path.c_str());
  std::string out(6000, 0);
  EXPECT_EQ(file->Read(out.data(), 3000, 6000), 6000u);
  EXPECT_EQ(out, _bytes.substr(3000, 6000));
  EXPECT_EQ(file->Read(out.data(), 9500, 6000), 500u);
  EXPECT_EQ(file->Read(out.data(), 10000, 10), 0u);
}

// The buffer holds no whole copy of the file, so GetData has nothing to point at. It returns null
// and also reports a failure, and the expected text fixes the place and number in that report.
TEST_F(FileBufferLoadingPages, GetDataIsNotAvailable)
{
  RefPtr<FileBufferLoading> file = new FileBufferLoading(_path.c_str());
  CaptureAppFrame capture;
  EXPECT_EQ(file->GetData(), nullptr);
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Failure),
            std::vector<std::string>{"El\\QStream\\qstream(329) : Cannot return data"});
}

// A failed open leaves handle 0, not Platform::InvalidFileHandle. Size and page length are both 0,
// so a reader that skips IsError sees an empty file.
TEST_F(FileBufferLoadingPages, MissingFileHasNoHandle)
{
  RefPtr<FileBufferLoading> file = new FileBufferLoading(_dir.File("nothing.bin").c_str());
  EXPECT_TRUE(file->IsError());
  EXPECT_EQ(file->GetHandle(), 0);
  EXPECT_EQ(file->GetSize(), 0u);
  FileRequestRef request;
  QIStreamPage current;
  EXPECT_EQ(file->ReadPage(request, current, 0).length, 0u);
}

// --- Windows ------------------------------------------------------------------------

TEST_F(FileBufferLoadingPages, WindowPagesAreMovedIntoTheWindow)
{
  // The window covers file bytes 100 to 150, inside the first page.
  FileBufferRef window = OpenFileWindow(_path.c_str(), 100, 50);
  ASSERT_EQ(window->GetSize(), 50u);
  FileRequestRef request;
  QIStreamPage current;
  QIStreamPage page = window->ReadPage(request, current, 0);
  // The file's page at 0, seen from the window.
  EXPECT_EQ(page.start, -100);
  // The page is cut at the window's end, 100 + 50 = 150, but the bytes before the window stay in
  // the buffer. A window position p is found at index p - start, so position 0 is at index 100.
  EXPECT_EQ(page.length, 150u);
  EXPECT_EQ(page.buffer->Data()[100], _bytes[100]);

  std::string out(80, 0);
  // 80 bytes are asked for and 50 are in the window, so the last 30 characters of the string stay
  // untouched.
  EXPECT_EQ(window->Read(out.data(), 0, 80), 50u);
  EXPECT_EQ(out.substr(0, 50), _bytes.substr(100, 50));
}

TEST_F(FileBufferLoadingPages, WindowOverAPageEdgeIsCutAtItsEnd)
{
  // The window covers file bytes 4000 to 4200 and crosses the page edge at 4096.
  FileBufferRef window = OpenFileWindow(_path.c_str(), 4000, 200);
  FileRequestRef request;
  QIStreamPage current;
  // Window position 150 is file position 4150, in the page at 4096. Seen from the window that page
  // starts at 4096 - 4000 = 96 and has 200 - 96 = 104 bytes before the window ends.
  QIStreamPage page = window->ReadPage(request, current, 150);
  EXPECT_EQ(page.start, 96);
  EXPECT_EQ(page.length, 104u);
  // Past the window's end: the last page of the window, nothing beyond.
  page = window->ReadPage(request, current, 500);
  EXPECT_EQ(page.start + int64_t(page.length), 200);
}

// The first pair is what is asked for, the second what the window must report after clamping.
struct WindowSizeCase
{
  QFileSize start, size;
  QFileSize windowStart, windowSize;
};

class FileBufferSubClamps : public testing::TestWithParam<WindowSizeCase>
{
};

// A window over memory adds its clamped start to the data pointer of the buffer below, so both
// share the same bytes and nothing is copied.
TEST_P(FileBufferSubClamps, StartAndSize)
{
  const WindowSizeCase& c = GetParam();
  RefPtr<FileBufferMemory> memory = new FileBufferMemory(1000);
  RefPtr<FileBufferSub> window = new FileBufferSub(memory.GetRef(), c.start, c.size);
  EXPECT_EQ(window->GetStart(), c.windowStart);
  EXPECT_EQ(window->GetSize(), c.windowSize);
  EXPECT_EQ(window->GetData(), memory->GetData() + c.windowStart);
}

// The start is clamped first, then the size to what remains: 990 with 100 leaves 10 bytes, while
// 2000 moves back to 1000 and leaves none. QFileSizeRest from 0 gives all 1000.
INSTANTIATE_TEST_SUITE_P(Cases, FileBufferSubClamps,
                         testing::Values(WindowSizeCase{100, 50, 100, 50}, WindowSizeCase{990, 100, 990, 10},
                                         WindowSizeCase{2000, 10, 1000, 0}, WindowSizeCase{0, QFileSizeRest, 0, 1000},
                                         WindowSizeCase{1000, 1, 1000, 0}));

// MakeWindow hands back the buffer it was given when the start is 0 and the size reaches the end,
// which saves a layer. A size one byte short, 99 of 100, or a start of 1 needs a real window. A
// null buffer gives a null window.
TEST(MakeWindow, TheBufferItselfOnlyWhenItCoversAll)
{
  RefPtr<FileBufferMemory> memory = new FileBufferMemory(100);
  struct Case
  {
    QFileSize start, size;
    bool itself;
  };
  const Case cases[] = {{0, QFileSizeRest, true}, {0, QFileSizeAll, true}, {0, 100, true},
                        {0, 500, true},          {0, 99, false},          {1, QFileSizeRest, false}};
  for (const Case& c : cases)
  {
    FileBufferRef window = MakeWindow(memory.GetRef(), c.start, c.size);
    // Compares the pointers, since a window of equal size would pass a comparison by size.
    EXPECT_EQ(window.GetRef() == memory.GetRef(), c.itself) << c.start << " " << c.size;
  }
  EXPECT_TRUE(MakeWindow(nullptr, 0, 10).IsNull());
}

// --- Memory and error buffers -------------------------------------------------------

TEST(FileBufferMemory, PagesOfAtMost64KB)
{
  // Memory pages begin exactly at the position asked for, unlike disk pages, which begin at a page
  // multiple. Each has at most 65536 bytes, so position 0 gives a full page and 70000 gives the
  // remaining 30000.
  RefPtr<FileBufferMemory> memory = new FileBufferMemory(100000);
  ASSERT_EQ(memory->GetSize(), 100000u);
  // The value follows from the index, so the first byte of the page at 70000 can be worked out
  // without a second copy.
  for (int i = 0; i < 100000; ++i) memory->GetData()[i] = char(i * 13);
  FileRequestRef request;
  QIStreamPage current;
  QIStreamPage page = memory->ReadPage(request, current, 0);
  EXPECT_EQ(page.start, 0);
  EXPECT_EQ(page.length, 65536u);
  page = memory->ReadPage(request, current, 70000);
  EXPECT_EQ(page.start, 70000);
  EXPECT_EQ(page.length, 30000u);
  EXPECT_EQ(page.buffer->Data()[0], char(70000 * 13));
  // At the very end the page keeps the position and has no bytes.
  page = memory->ReadPage(request, current, 100000);
  EXPECT_EQ(page.length, 0u);
  EXPECT_EQ(page.start, 100000);

  // Ten bytes more than the buffer has, to show that Read stops at its end.
  std::vector<char> out(100010);
  EXPECT_EQ(memory->Read(out.data(), 0, out.size()), 100000u);
  EXPECT_EQ(memcmp(out.data(), memory->GetData(), 100000), 0);
  EXPECT_FALSE(memory->IsError());
  // The bytes are already in memory, so a request succeeds and needs no callback.
  EXPECT_TRUE(memory->RequestRange(request, nullptr, nullptr, 0, 0, 10));
}

// The error buffer answers calls instead of failing on them: the page keeps the asked position 42
// with length 0, and the size is 0. IsError is what tells it from an empty buffer.
TEST(FileBufferError, NoDataAnywhere)
{
  RefPtr<FileBufferError> error = new FileBufferError();
  EXPECT_TRUE(error->IsError());
  EXPECT_EQ(error->GetData(), nullptr);
  EXPECT_EQ(error->GetSize(), 0u);
  FileRequestRef request;
  QIStreamPage current;
  QIStreamPage page = error->ReadPage(request, current, 42);
  EXPECT_EQ(page.start, 42);
  EXPECT_EQ(page.length, 0u);
  EXPECT_FALSE(error->QueryAccess(0));
  EXPECT_TRUE(error->QueryFlag());
  EXPECT_EQ(error->GetHandle(), 0);
}

// --- The file-server hook --------------------------------------------------------------

// Records what the buffers ask of the server.
class RecordingServer : public QIFileServerFunctionsDefault
{
public:
  // One recorded request. The callback is kept as a flag because the tests ask only whether one
  // was passed.
  struct Read
  {
    QFileSize start, size;
    int priority;
    bool callback;
  };

  // Records the request before passing it on, so the buffers still get the default server's
  // answer.
  bool RequestRead(FileRequestRef& request, IFileRequestCallback* callback, void* argument, int priority,
                   QFileHandle handle, QFileSize start, QFileSize size) override
  {
    reads.push_back({start, size, priority, callback != nullptr});
    return QIFileServerFunctionsDefault::RequestRead(request, callback, argument, priority, handle, start, size);
  }
  // Ignores the request and returns what the test stored in info, which lets a null request stand
  // for an outstanding one.
  FileRequestInfo GetRequestInfo(const FileRequestRef&) override { return info; }
  bool ReleaseFile(const char* name) override
  {
    released.push_back(name);
    return true;
  }
  // Read from the field at each call, so a test can change the page size while the server is in
  // place.
  size_t GetPageSize() override { return pageSize; }

  std::vector<Read> reads;
  std::vector<std::string> released;
  FileRequestInfo info;
  size_t pageSize = 4096;
};

// The chunk is the larger of 32768 and the page size. From 1000 to the end of 100000 bytes this
// gives starts 1000, 33768, 66536 and 99304, the last with 696 bytes. The starts follow from the
// first position and are not aligned to pages.
TEST(FileServerHook, PreloadGoesInChunksOfAtLeast32KB)
{
  TempDir dir;
  std::string path = dir.File("preload.bin");
  WriteBytes(path, PatternBytes(100000));
  HookScope scope;
  RecordingServer server;
  GFileServerFunctions = &server;
  RefPtr<FileBufferLoading> file = new FileBufferLoading(path.c_str());
  file->PreloadSequential(1000, QFileSizeRest);
  ASSERT_EQ(server.reads.size(), 4u);
  const QFileSize starts[] = {1000, 33768, 66536, 99304};
  for (size_t i = 0; i < 3; ++i)
  {
    EXPECT_EQ(server.reads[i].start, starts[i]);
    EXPECT_EQ(server.reads[i].size, 32768u);
    // Preloading runs at priority 1 and without a callback, so nobody is told when a chunk is in.
    EXPECT_EQ(server.reads[i].priority, 1);
    EXPECT_FALSE(server.reads[i].callback);
  }
  EXPECT_EQ(server.reads[3].start, 99304u);
  EXPECT_EQ(server.reads[3].size, 696u);

  // A larger page is the chunk itself.
  server.reads.clear();
  server.pageSize = 65536;
  // With pages of 65536 the range splits into 65536 and 70000 - 65536 = 4464.
  file->PreloadSequential(0, 70000);
  ASSERT_EQ(server.reads.size(), 2u);
  EXPECT_EQ(server.reads[0].size, 65536u);
  EXPECT_EQ(server.reads[1].size, 4464u);
}

// Two limits apply in turn. The window asks for 500 bytes from 900 but the file ends at 1000, so
// it has 100. The request for 1000 bytes from window position 50 is then cut to 50 and moved to
// file position 950. The priority passes through unchanged.
TEST(FileServerHook, RequestRangeIsClampedToTheFileAndTheWindow)
{
  TempDir dir;
  std::string path = dir.File("range.bin");
  WriteBytes(path, PatternBytes(1000));
  HookScope scope;
  RecordingServer server;
  GFileServerFunctions = &server;
  FileBufferRef window = OpenFileWindow(path.c_str(), 900, 500);
  ASSERT_EQ(window->GetSize(), 100u);
  FileRequestRef request;
  EXPECT_TRUE(window->RequestRange(request, nullptr, nullptr, 3, 50, 1000));
  ASSERT_EQ(server.reads.size(), 1u);
  EXPECT_EQ(server.reads[0].start, 950u);
  EXPECT_EQ(server.reads[0].size, 50u);
  EXPECT_EQ(server.reads[0].priority, 3);
}

// A range is inside a request when the handle is the same and the whole range lies between the
// request's start and end.
TEST(FileServerHook, IsRequestInComparesHandleAndRange)
{
  TempDir dir;
  std::string path = dir.File("request.bin");
  WriteBytes(path, PatternBytes(1000));
  HookScope scope;
  RecordingServer server;
  GFileServerFunctions = &server;
  RefPtr<FileBufferLoading> file = new FileBufferLoading(path.c_str());
  FileRequestRef request;
  // The request covers 100 to 300. So 150 with 50 fits, 99 begins too early, and 250 with 51 ends
  // at 301, one byte too far.
  server.info = {file->GetHandle(), 100, 200};
  EXPECT_TRUE(file->IsRequestIn(request, 100, 200));
  EXPECT_TRUE(file->IsRequestIn(request, 150, 50));
  EXPECT_FALSE(file->IsRequestIn(request, 99, 10));
  EXPECT_FALSE(file->IsRequestIn(request, 250, 51));
  // Adding QFileSizeRest to 150 could wrap round to a small end that seems to fit, so the
  // comparison has to hold up without such a sum.
  EXPECT_FALSE(file->IsRequestIn(request, 150, QFileSizeRest)) << "no overflow";
  server.info.handle = file->GetHandle() + 1;
  EXPECT_FALSE(file->IsRequestIn(request, 150, 50));
}

// Stream reads have to work with a page size other than 4096; here position 2100 lies in the third
// page of 1024.
TEST(FileServerHook, ReplacedServerServesTheStreams)
{
  TempDir dir;
  std::string path = dir.File("small-pages.bin");
  std::string bytes = PatternBytes(5000);
  WriteBytes(path, bytes);
  HookScope scope;
  RecordingServer server;
  server.pageSize = 1024;
  GFileServerFunctions = &server;
  QIFStream in;
  in.Open(path.c_str());
  in.SeekG(2100);
  EXPECT_EQ(in.Get(), static_cast<unsigned char>(bytes[2100]));
  // The clone takes over the position. Get moved it from 2100 to 2101, which leaves 5000 - 2101 =
  // 2899 bytes.
  std::unique_ptr<QIStream> copy(in.Clone());
  std::string rest(2899, 0);
  EXPECT_EQ(copy->Read(rest.data(), rest.size()), 2899u);
  EXPECT_EQ(rest, bytes.substr(2101));
}

// Keeps the calls in order, so a test can check how many came and with which argument.
class DoneCallback : public IFileRequestCallback
{
public:
  void RequestDone(void* argument, int result) override
  {
    calls.push_back({argument, result});
  }
  std::vector<std::pair<void*, int>> calls;
};

// The default server does no work in the background, and its answers say so: no cached page, no
// request information and no request object.
TEST(DefaultFileServer, Answers)
{
  QIFileServerFunctionsDefault server;
  EXPECT_EQ(server.GetPageSize(), 4096u);
  EXPECT_FALSE(server.CheckReadHandle(0));
  EXPECT_FALSE(server.CheckReadHandle(Platform::InvalidFileHandle));
  // A made-up number passes, so CheckReadHandle judges the value and does not ask whether a file
  // is open. It refuses 0 and the invalid handle.
  EXPECT_TRUE(server.CheckReadHandle(0x1234));
  EXPECT_STREQ(server.GetHandleName(0x1a2b).CStr(), "Handle 1a2b");
  EXPECT_TRUE(server.ReleaseFile("x"));
  EXPECT_FALSE(server.QueryIdle());
  EXPECT_FALSE(server.QueryRange(0, 0, 0, 0));
  EXPECT_EQ(server.GetSystemHandle(0x44), 0x44);
  FileRequestRef request;
  FileRequestInfo info = server.GetRequestInfo(request);
  EXPECT_EQ(info.handle, 0);
  EXPECT_EQ(info.size, 0u);
  EXPECT_EQ(server.FindCachedPage(request, 0, 0).length, 0u);

  DoneCallback callback;
  int argument = 0;
  EXPECT_TRUE(server.RequestRead(request, &callback, &argument, 0, 0, 0, 100));
  // The callback has already run when RequestRead returns, so a caller must be ready for it before
  // making the call.
  ASSERT_EQ(callback.calls.size(), 1u);
  EXPECT_EQ(callback.calls[0].first, &argument);
  EXPECT_EQ(callback.calls[0].second, 0);
  EXPECT_TRUE(server.RequestRead(request, nullptr, nullptr, 0, 0, 0, 100));
  EXPECT_TRUE(request.IsNull());
}

// The stamp is in seconds since 1970, the same scale as time(). An hour of tolerance absorbs small
// differences between the clock and the file system.
TEST(DefaultFileServer, TimeStampAndFileInfo)
{
  TempDir dir;
  std::string path = dir.File("stamp.bin");
  WriteBytes(path, "x");
  int64_t now = int64_t(time(nullptr));
  int64_t stamp = GetFileTimeStamp(path.c_str());
  EXPECT_LT(std::abs(stamp - now), 3600) << stamp << " " << now;
  FileInfoRef info = GFileServerFunctions->GetFileInfo(path.c_str());
  ASSERT_FALSE(info.IsNull());
  EXPECT_EQ(int64_t(info->GetValue()), stamp);
  // The value is there at once, so there is no event to wait for.
  EXPECT_EQ(info->GetEvent(), nullptr);
  // Zero stands for a missing file.
  EXPECT_EQ(GetFileTimeStamp(dir.File("missing").c_str()), 0u);
}

TEST(DefaultFileServer, PagesAreBlocksOfThePageSize)
{
  TempDir dir;
  std::string path = dir.File("block.bin");
  WriteBytes(path, PatternBytes(100));
  QIFileServerFunctionsDefault server;
  QFileHandle handle = server.OpenReadHandle(path.c_str());
  ASSERT_TRUE(server.CheckReadHandle(handle));
  EXPECT_EQ(server.GetFileSize(handle), 100u);
  // More than a block is never read into it.
  QIStreamPage page = server.ReadPage(handle, 10, 100000);
  EXPECT_EQ(page.start, 10);
  EXPECT_EQ(page.length, 90u);
  EXPECT_EQ(page.buffer->Size(), 4096u);
  EXPECT_EQ(PageBytes(page), PatternBytes(100).substr(10));
  // The server does not track its open handles for the test, so whoever opened one closes it.
  server.CloseReadHandle(handle);
}

// --- Page list shared between threads -----------------------------------------------------

// The page block carries the instance-counting marks, which cost no bytes.
struct UnmarkedPage : QIStreamBuffer, TLinkBidir<0>
{
};
static_assert(std::is_base_of_v<CountInstancesEx<QIStreamBufferPage>, QIStreamBufferPage>);
static_assert(std::is_base_of_v<CountInstances<QIStreamBufferPage>, QIStreamBufferPage>);
// A counting base that gained a data member would make the page larger than its plain twin and
// stop the build here.
static_assert(sizeof(QIStreamBufferPage) == sizeof(UnmarkedPage));

// Eight threads make 32000 pages in all. Linking, unlinking and counting touch shared state, so a
// lost update would leave the count off its starting value.
TEST(QIStreamBufferPage, ThreadsMakeAndDropPages)
{
  int before = QIStreamBufferPage::LiveCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i)
      {
        RefPtr<QIStreamBuffer> a = new QIStreamBufferPage(64);
        RefPtr<QIStreamBuffer> b = new QIStreamBufferPage(64);
        // Drops the older page first; leaving both to the end of the block would always remove the
        // newer one first.
        a.Free();
      }
    });
  // The count is settled only after all threads have ended.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(QIStreamBufferPage::LiveCount(), before);
}

// --- Outstanding requests ------------------------------------------------------------------

TEST(FutureValue, EventGoesBackToThePoolWithTheLastReference)
{
  // Declared before the value, because the last reference gives the event back to this pool.
  EventPool pool;
  int before = FutureValue<uint32_t>::Count.Get();
  RefPtr<FutureValue<uint32_t>> value = new FutureValue<uint32_t>(7u, &pool);
  ASSERT_NE(value->GetEvent(), nullptr);
  EXPECT_EQ(FutureValue<uint32_t>::Count.Get(), before + 1);
  {
    CaptureAppFrame capture;
    FutureValue<uint32_t>::Count.ReportLeaks();
    // The report gives the total count, so the text says 1 only if no other such value is alive
    // when the test starts. The type name in it is fixed text to match, although the code says
    // uint32_t.
    EXPECT_EQ(capture.Texts(CaptureAppFrame::Failure),
              std::vector<std::string>{"Leaked 1 in FutureValue<unsigned long>"});
  }
  // Copied before the value goes, as the handle is needed for the comparison afterwards.
  Platform::Handle event = value->GetEvent();
  value.Free();
  EXPECT_EQ(FutureValue<uint32_t>::Count.Get(), before);
  Platform::Handle again = pool.Get();
  EXPECT_EQ(again, event) << "the pool hands the same event out again";
  // Returned so that the pool has the event back before it is destroyed.
  pool.Put(again);
  CaptureAppFrame capture;
  FutureValue<uint32_t>::Count.ReportLeaks();
  EXPECT_EQ(capture.Count(), 0u);
}

// --- File utilities ---------------------------------------------------------------------------

TEST(FileUtilities, ExistenceAndSize)
{
  TempDir dir;
  std::string path = dir.File("file.bin");
  WriteBytes(path, PatternBytes(1234));
  EXPECT_TRUE(FileExists(path.c_str()));
  EXPECT_FALSE(FileExists(dir.File("missing").c_str()));
  // FileExists tries to open the path, so a folder counts as not existing.
  EXPECT_FALSE(FileExists(dir.Path().string().c_str())) << "a folder cannot be opened";
  EXPECT_EQ(GetFileSizeByName(path.c_str()), 1234u);
  // A missing file has size 0, just like an empty one; FileExists tells them apart.
  EXPECT_EQ(GetFileSizeByName(dir.File("missing").c_str()), 0u);
}

// The steps build on each other: the file is made read-only, deleted by force, then asked for
// again while missing, and at last written anew. DeleteFileForced returns false for a missing
// file, whereas DeleteFileIfExists counts that as success.
TEST(FileUtilities, DeleteAndAccess)
{
  TempDir dir;
  std::string path = dir.File("readonly.bin");
  WriteBytes(path, "data");
  EXPECT_TRUE(CanReadWrite(path.c_str()));
  EXPECT_FALSE(IsReadOnlyOrSystem(path.c_str()));
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                       std::filesystem::perms::others_read);
  EXPECT_TRUE(IsReadOnlyOrSystem(path.c_str()));
  EXPECT_TRUE(IsReadOnlyOrSystem(dir.Path().string().c_str())) << "a folder";
  // An unreadable path is answered as read-only, so true does not prove that the file exists.
  EXPECT_TRUE(IsReadOnlyOrSystem(dir.File("missing").c_str())) << "an unreadable path";
  EXPECT_TRUE(DeleteFileForced(path.c_str())) << "read-only files are made writable first";
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(DeleteFileForced(path.c_str()));
  EXPECT_TRUE(DeleteFileIfExists(path.c_str()));
  EXPECT_FALSE(CanReadWrite(path.c_str()));

  WriteBytes(path, "again");
  EXPECT_TRUE(DeleteFileIfExists(path.c_str()));
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Case is ignored for the ASCII letters alone. The last two cases hold pairs that differ by 0x20,
// as 'A' and 'a' do, and would match if that bit were simply masked out. An empty prefix fits any
// text.
TEST(FileUtilities, StartsWithNoCase)
{
  struct Case
  {
    const char* text;
    const char* prefix;
    bool result;
  };
  const Case cases[] = {{"Data\\Sound\\a.wav", "data\\sound\\", true}, {"data\\x", "DATA\\", true},
                        {"data", "data\\", false},                      {"anything", "", true},
                        {"\xC4x", "\xE4", false},                        {"[x", "{", false}};
  for (const Case& c : cases) EXPECT_EQ(StartsWithNoCase(c.text, c.prefix), c.result) << c.text << " " << c.prefix;
}

TEST(FileUtilities, ConvertSlashes)
{
  EXPECT_STREQ(ConvertSlashes("a/b\\c/").CStr(), "a\\b\\c\\");
  EXPECT_STREQ(ConvertSlashes("plain").CStr(), "plain");
  EXPECT_STREQ(ConvertSlashes("").CStr(), "");
  std::string longPath;
  // Gives 500 characters, more than the 260 of the Windows MAX_PATH, so a fixed buffer of that
  // size would cut it.
  for (int i = 0; i < 100; ++i) longPath += "dir/x";
  std::string expected = longPath;
  for (char& c : expected)
    if (c == '/') c = '\\';
  EXPECT_EQ(std::string(ConvertSlashes(longPath.c_str()).CStr()), expected) << "long paths are kept whole";
}

// File times count steps of 100 ns from 1601, and 116444736000000000 is the start of 1970. One
// second is 10000000 steps. The way back rounds down, so 1.9999999 seconds give 1.
TEST(FileUtilities, FileTimeConversions)
{
  EXPECT_EQ(UnixToFileTime(0), 116444736000000000ull);
  EXPECT_EQ(FileTimeToUnix(116444736000000000ull), 0u);
  EXPECT_EQ(UnixToFileTime(1), 116444736010000000ull);
  EXPECT_EQ(FileTimeToUnix(116444736019999999ull), 1u);
  // Past 2038 and past 2106 (above 32 bits).
  for (uint64_t seconds : {2200000000ull, 5000000000ull}) EXPECT_EQ(FileTimeToUnix(UnixToFileTime(seconds)), seconds);
}

// --- The platform's file calls -------------------------------------------------------------

// The Win32 codes of failed opens, the same on every platform.
TEST(PlatformFiles, OpenFailuresGiveWin32Codes)
{
  TempDir dir;
  struct Case
  {
    std::string path;
    uint32_t error;
  };
  // Code 2 means the file is missing, 3 that a folder on the way is missing, and 5 that access is
  // denied, which is what opening a folder gives.
  const Case cases[] = {{dir.File("missing.bin"), 2},
                        {dir.File("no-folder") + "\\missing.bin", 3},
                        {dir.Path().string(), 5}};
  for (const Case& c : cases)
  {
    EXPECT_EQ(Platform::FileOpenRead(c.path.c_str()), Platform::InvalidFileHandle) << c.path;
    // Read straight after the failed open, before another file call can replace the code.
    EXPECT_EQ(Platform::FileLastError(), c.error) << c.path;
  }
  EXPECT_EQ(Platform::FileCreateWrite((dir.File("no-folder") + "\\new.bin").c_str()), Platform::InvalidFileHandle);
  EXPECT_EQ(Platform::FileLastError(), 3u);
}

TEST(PlatformFiles, SeekReadWriteAndSize)
{
  TempDir dir;
  std::string path = dir.File("rw.bin");
  Platform::FileHandle file = Platform::FileCreateWrite(path.c_str());
  ASSERT_NE(file, Platform::InvalidFileHandle);
  // Zero has to stay free, as the buffers use it for "no handle".
  ASSERT_NE(file, 0);
  uint32_t done = 0;
  EXPECT_TRUE(Platform::FileWrite(file, "0123456789", 10, &done));
  EXPECT_EQ(done, 10u);
  uint64_t at = 0;
  // The third argument is the origin: 0 is the start, 1 the current position and 2 the end. Three
  // back from the end of 10 bytes is 7.
  EXPECT_TRUE(Platform::FileSeek(file, -3, 2, &at));
  EXPECT_EQ(at, 7u);
  EXPECT_TRUE(Platform::FileWrite(file, "ab", 2, &done));
  // Writing "ab" moved the position from 7 to 9, and one step back gives 8. The two bytes replaced
  // old ones, so the size remains 10.
  EXPECT_TRUE(Platform::FileSeek(file, -1, 1, &at));
  EXPECT_EQ(at, 8u);
  uint64_t size = 0;
  EXPECT_TRUE(Platform::FileGetSize(file, &size));
  EXPECT_EQ(size, 10u);
  char byte;
  EXPECT_FALSE(Platform::FileRead(file, &byte, 1, &done)) << "a write handle cannot read";
  EXPECT_TRUE(Platform::FileClose(file));
  EXPECT_EQ(ReadBytes(path), "0123456ab9");

  file = Platform::FileOpenAppend(path.c_str());
  ASSERT_NE(file, Platform::InvalidFileHandle);
  EXPECT_TRUE(Platform::FileSeek(file, 0, 1, &at));
  EXPECT_EQ(at, 10u) << "the file pointer starts at the end";
  EXPECT_TRUE(Platform::FileClose(file));

  file = Platform::FileOpenRead(path.c_str());
  char bytes[16];
  EXPECT_TRUE(Platform::FileSeek(file, 5, 0, nullptr));
  // From position 5 only five bytes are left, so the read succeeds with fewer than the 16 asked
  // for; done holds the real number.
  EXPECT_TRUE(Platform::FileRead(file, bytes, 16, &done));
  EXPECT_EQ(std::string(bytes, done), "56ab9");
  EXPECT_TRUE(Platform::FileRead(file, bytes, 16, &done));
  EXPECT_EQ(done, 0u) << "at the end a read succeeds with nothing";
  EXPECT_FALSE(Platform::FileWrite(file, "x", 1, &done));
  EXPECT_TRUE(Platform::FileClose(file));
}
} // namespace
