/*
 * Checks the output streams, QOStrStream in memory and QOFStream on disk, then CopyFileByStreams
 * and file positions past 4 GB. Memory contents are read back through an input stream on the same
 * buffer; file contents are read after Close or the destructor, since written bytes may wait in
 * the stream's buffer until then. The script tests replay writes and seeks on a plain string and
 * compare it with the file. The failure tests swap the global GFileWriteFunctions around Open only
 * and put it back before anything can return early.
 */
#include "El/QStream/qstream.hpp"

#include "El/QStream/tests/streamTestFiles.hpp"
#include "Es/tests/support/tempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace
{
// The written bytes of a memory stream, through the input stream that shares them.
std::string Contents(QOStrStream& out)
{
  QIStrStream in;
  in.InitFromOStream(out);
  // GetSize is the written length, not the capacity: after 70000 bytes in a buffer of 131072 this
  // string has 70000.
  std::string bytes(size_t(in.GetSize()), 0);
  in.Read(bytes.data(), bytes.size());
  return bytes;
}

// Deriving from the stream gives the tests access to _buffer, whose size shows when the stream
// grew.
class CapacityProbe : public QOStrStream
{
public:
  size_t Capacity() const { return _buffer->Size(); }
};

// --- Memory streams -----------------------------------------------------------------

TEST(QOStrStream, GrowsByDoubling)
{
  CapacityProbe out;
  EXPECT_EQ(out.Capacity(), 65536u);
  std::string bytes = PatternBytes(70000);
  EXPECT_EQ(out.Write(bytes.data(), bytes.size()), 70000u);
  // 70000 bytes do not fit in 65536, and one doubling to 131072 is enough.
  EXPECT_EQ(out.Capacity(), 131072u);
  EXPECT_EQ(out.GetSize(), 70000u);
  EXPECT_EQ(Contents(out), bytes);
}

TEST(QOStrStream, SeekBackOverwritesWithoutGrowing)
{
  QOStrStream out;
  out.Write("0123456789", 10);
  out.SeekP(2);
  // Write returns the position after the write, not the number of bytes: 2 + 3 = 5. The size stays
  // 10 because the write ends before the old end.
  EXPECT_EQ(out.Write("abc", 3), 5u);
  EXPECT_EQ(out.GetSize(), 10u);
  EXPECT_EQ(out.TellP(), 5u);
  EXPECT_EQ(Contents(out), "01abc56789");
}

TEST(QOStrStream, PutGrowsAsFarAsNeededAfterAFarSeek)
{
  CapacityProbe out;
  out.Write("head", 4);
  out.SeekP(300000);
  EXPECT_EQ(out.Put('x'), 300001u);
  // One doubling of 65536 would give 131072, still short of 300001, so growth for a single byte
  // must continue until the position fits. Only the lower bound is checked.
  EXPECT_GE(out.Capacity(), 300001u);
  EXPECT_EQ(out.GetSize(), 300001u);
  std::string bytes = Contents(out);
  ASSERT_EQ(bytes.size(), 300001u);
  EXPECT_EQ(bytes.substr(0, 4), "head");
  EXPECT_EQ(bytes[300000], 'x');
  // The gap runs from byte 4 to byte 299999, which is 299996 zeros. Memory gained by growing must
  // therefore not show old contents.
  EXPECT_EQ(std::count(bytes.begin() + 4, bytes.end() - 1, '\0'), 300000 - 4) << "the gap reads as 0";
}

TEST(QOStrStream, WriteAfterAFarSeek)
{
  QOStrStream out;
  // Here nothing was written before the seek, so the zeros must start at byte 0.
  out.SeekP(200000);
  out.Write("tail", 4);
  std::string bytes = Contents(out);
  ASSERT_EQ(bytes.size(), 200004u);
  EXPECT_EQ(bytes.substr(200000), "tail");
  EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + 200000, '\0'), 200000);
}

TEST(QOStrStream, PutAcrossTheBufferEnd)
{
  CapacityProbe out;
  // One byte more than the first buffer holds, so the last Put is the one that grows it. That byte
  // has index 65536, and 65536 % 26 = 16 gives 'q'.
  for (int i = 0; i < 65537; ++i) out.Put(char('a' + i % 26));
  EXPECT_EQ(out.Capacity(), 131072u);
  std::string bytes = Contents(out);
  ASSERT_EQ(bytes.size(), 65537u);
  EXPECT_EQ(bytes[65536], char('a' + 65536 % 26));
}

TEST(QOStrStream, TextsChainAndSeekOrigins)
{
  QOStrStream out;
  out << "abc" << "" << "def";
  EXPECT_EQ(out.TellP(), 6u);
  // The second argument is the origin: 0 the start, 1 the current position, 2 the end. From the
  // end, -2 is position 4, so 'X' replaces 'e' and leaves the position at 5; -4 from there is 1,
  // where 'Y' replaces 'b'; finally 'Z' replaces 'a'.
  out.Seek(-2, 2);
  out << "X";
  out.Seek(-4, 1);
  out.Put('Y');
  out.Seek(0, 0);
  out.Put('Z');
  EXPECT_EQ(Contents(out), "ZYcdXf");
}

TEST(QOStrStream, SharedBufferKeepsTheBytesAfterTheStreamIsGone)
{
  // Declared outside the inner block so that it outlives the output stream; the shared buffer must
  // then be kept alive by this reader alone.
  QIStrStream in;
  {
    QOStrStream out;
    out << "kept";
    in.InitFromOStream(out);
  }
  char bytes[5] = {};
  EXPECT_EQ(in.Read(bytes, 4), 4u);
  EXPECT_STREQ(bytes, "kept");
}

// --- File streams: exact bytes after seeks against a model --------------------------

struct FileOp
{
  enum Kind
  {
    Write,
    Seek
  } kind;
  size_t position; // Seek: the target; Write: the number of bytes
};

struct FileScript
{
  const char* name;
  std::vector<FileOp> ops;
};

class QOFStreamScripts : public testing::TestWithParam<FileScript>
{
};

TEST_P(QOFStreamScripts, FileHoldsWhatWasWritten)
{
  TempDir dir;
  std::string path = dir.File("out.bin");
  std::string model;
  // The position is kept apart from the model's length, because a seek may go past the end without
  // making the file longer.
  size_t at = 0;
  unsigned seed = 0;
  QOFStream out;
  out.Open(path.c_str());
  ASSERT_FALSE(out.Fail());
  for (const FileOp& op : GetParam().ops)
  {
    if (op.kind == FileOp::Seek)
    {
      out.SeekP(op.position);
      at = op.position;
      continue;
    }
    // For a write, position is the byte count. The seed changes with each write, so that
    // overwritten ranges can be told from what stood there before.
    std::string bytes = PatternBytes(op.position, ++seed);
    EXPECT_EQ(out.Write(bytes.data(), bytes.size()), at + bytes.size());
    // Only a write extends the model, and a gap is filled with zeros: 10 bytes, a seek to 5000 and
    // 10 more give 5010 bytes with 4990 zeros between.
    if (model.size() < at + bytes.size()) model.resize(at + bytes.size(), '\0');
    model.replace(at, bytes.size(), bytes);
    at += bytes.size();
  }
  // Asked before Close, so the size has to include bytes still in the buffer.
  EXPECT_EQ(out.GetSize(), model.size());
  EXPECT_TRUE(out.Close());
  EXPECT_FALSE(out.Fail());
  EXPECT_EQ(out.GetError(), LSOK);
  std::string file = ReadBytes(path);
  // The sizes must match before the contents are compared: the mismatch call below walks the model
  // by the file's length.
  ASSERT_EQ(file.size(), model.size());
  EXPECT_TRUE(file == model) << "first difference at "
                             << std::mismatch(file.begin(), file.end(), model.begin()).first - file.begin();
}

// The length must survive seeks backwards. After 150000 bytes, a seek to 60000 and writes of 80000
// and 3, the position is 140003 but the file keeps 150000 bytes; 100 bytes, a seek to 90 and 30
// more give 120.
INSTANTIATE_TEST_SUITE_P(
  Scripts, QOFStreamScripts,
  testing::Values(
    FileScript{"OneSmallWrite", {{FileOp::Write, 10}}},
    FileScript{"LargeWriteIsSplit", {{FileOp::Write, 200000}}},
    // Back inside the buffered bytes, then Close writes the full length.
    FileScript{"SeekBackInsideTheBuffer", {{FileOp::Write, 100}, {FileOp::Seek, 10}, {FileOp::Write, 5}}},
    FileScript{"SeekBackThenWritePastTheOldEnd", {{FileOp::Write, 100}, {FileOp::Seek, 90}, {FileOp::Write, 30}}},
    // The buffer was flushed: the seek goes to the file.
    FileScript{"SeekBackOutsideTheBuffer", {{FileOp::Write, 70000}, {FileOp::Seek, 10}, {FileOp::Write, 20}}},
    FileScript{"SeekBackAcrossBufferFlushes",
               {{FileOp::Write, 150000}, {FileOp::Seek, 60000}, {FileOp::Write, 80000}, {FileOp::Write, 3}}},
    FileScript{"SeekPastTheEndLeavesZeros", {{FileOp::Write, 10}, {FileOp::Seek, 5000}, {FileOp::Write, 10}}},
    FileScript{"SeekInsideThenWriteUntilFull",
               {{FileOp::Write, 1000}, {FileOp::Seek, 500}, {FileOp::Write, 70000}, {FileOp::Seek, 0},
                {FileOp::Write, 1}}}),
  [](const testing::TestParamInfo<FileScript>& info) { return std::string(info.param.name); });

TEST(QOFStream, PutAndTextsReachTheFile)
{
  TempDir dir;
  std::string path = dir.File("put.txt");
  {
    QOFStream out;
    out.Open(path.c_str());
    // Without a Close call, the last buffered bytes reach the file only through the destructor at
    // the end of this block.
    for (int i = 0; i < 70000; ++i) out.Put(char('0' + i % 10));
    out << "end";
  }
  std::string file = ReadBytes(path);
  ASSERT_EQ(file.size(), 70003u) << "the destructor closes the file";
  EXPECT_EQ(file.substr(69998), "89end");
}

TEST(QOFStream, OpenTruncatesAndAppendWritesAtTheEnd)
{
  TempDir dir;
  std::string path = dir.File("append.txt");
  // Longer than the new text, so leftovers would show if Open did not truncate.
  WriteBytes(path, "old contents");
  QOFStream out;
  out.Open(path.c_str());
  out << "abc";
  EXPECT_TRUE(out.Close());
  EXPECT_EQ(ReadBytes(path), "abc");

  // The same stream object is opened again after Close, so nothing of the first file may remain in
  // its buffer or positions.
  out.OpenAppend(path.c_str());
  EXPECT_FALSE(out.Fail());
  EXPECT_EQ(out.TellP(), 0u) << "the stream's own positions start at 0";
  out << "de";
  EXPECT_TRUE(out.Close());
  EXPECT_EQ(ReadBytes(path), "abcde");

  std::string fresh = dir.File("fresh.txt");
  out.OpenAppend(fresh.c_str());
  out << "new";
  EXPECT_TRUE(out.Close());
  EXPECT_EQ(ReadBytes(fresh), "new");
}

TEST(QOFStream, ForwardSlashesAreConverted)
{
  TempDir dir;
  std::filesystem::create_directory(dir.Path() / "sub");
  std::string path = dir.File("sub") + "/file.txt";
  QOFStream out;
  out.Open(path.c_str());
  ASSERT_FALSE(out.Fail());
  out << "x";
  EXPECT_TRUE(out.Close());
  EXPECT_EQ(ReadBytes((dir.Path() / "sub" / "file.txt").string()), "x");
}

TEST(QOFStream, MissingFolderFailsWithCode12)
{
  TempDir dir;
  QOFStream out;
  out.Open((dir.File("no-such-folder") + "\\file.txt").c_str());
  EXPECT_TRUE(out.Fail());
  EXPECT_EQ(out.GetError(), LSUnknownError) << "a missing folder is not mapped";
  out << "dropped";
  EXPECT_FALSE(out.Close()) << "no file is open";
}

TEST(QOFStream, CloseOfANeverOpenedStream)
{
  QOFStream out;
  // False here means only that there was nothing to close. Fail and GetError tell it apart from a
  // write that went wrong.
  EXPECT_FALSE(out.Close());
  EXPECT_FALSE(out.Fail());
  EXPECT_EQ(out.GetError(), LSOK);
}

#ifdef _WIN32
TEST(QOFStream, FileHeldWithoutSharingGivesAccessDenied)
{
  TempDir dir;
  std::string path = dir.File("held.txt");
  // A share mode of 0 makes any second open of this file fail until the handle is closed, so it
  // has to stay open across the stream's Open.
  HANDLE held = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  QOFStream out;
  out.Open(path.c_str());
  EXPECT_TRUE(out.Fail());
  EXPECT_EQ(out.GetError(), LSAccessDenied);
  CloseHandle(held);
}
#endif

// A write hook that hands out a handle the file cannot be written through.
class ReadOnlyHandles : public QIFileWriteFunctions
{
public:
  // Opening for reading succeeds if the file exists, so Open looks fine and the error appears at
  // the first real write. For a missing file the open itself fails.
  QFileHandle Create(const char* name) override
  {
    names.push_back(name);
    return Platform::FileOpenRead(name);
  }
  QFileHandle Append(const char* name) override { return Create(name); }
  std::vector<std::string> names;
};

TEST(QOFStream, CloseReportsAFailedFinalFlush)
{
  TempDir dir;
  std::string path = dir.File("readonly-handle.txt");
  WriteBytes(path, "keep");
  // The hook is a local object and the global pointer must not outlive it. It is needed only
  // during Open, so the old one returns before the first ASSERT, which could leave the test early.
  QIFileWriteFunctions* previous = GFileWriteFunctions;
  ReadOnlyHandles hook;
  GFileWriteFunctions = &hook;
  QOFStream out;
  out.Open((dir.File("readonly-handle.txt")).c_str());
  GFileWriteFunctions = previous;
  ASSERT_FALSE(out.Fail());
  // Four bytes stay in the buffer, so nothing fails until Close flushes them. A caller who ignores
  // the result of Close would miss the loss.
  out << "lost";
  EXPECT_FALSE(out.Close());
  EXPECT_TRUE(out.Fail());
  EXPECT_NE(out.GetError(), LSOK);
  EXPECT_EQ(ReadBytes(path), "keep");
  ASSERT_EQ(hook.names.size(), 1u);
}

TEST(QOFStream, FailedWriteStopsFurtherFileCalls)
{
  TempDir dir;
  std::string path = dir.File("stops.txt");
  WriteBytes(path, "keep");
  QIFileWriteFunctions* previous = GFileWriteFunctions;
  ReadOnlyHandles hook;
  GFileWriteFunctions = &hook;
  QOFStream out;
  out.Open(path.c_str());
  GFileWriteFunctions = previous;
  // Too much for the buffer, so the failure comes during Write and not at Close.
  std::string bytes = PatternBytes(100000);
  EXPECT_EQ(out.Write(bytes.data(), bytes.size()), 100000u) << "the logical position, never a short count";
  EXPECT_TRUE(out.Fail());
  LSError first = out.GetError();
  out.SeekP(5);
  out << "more";
  // Positions keep counting after a failure: 5 from the seek plus 4 bytes. Callers must ask Fail,
  // since the position does not show the error.
  EXPECT_EQ(out.TellP(), 9u);
  EXPECT_FALSE(out.Close());
  // Later calls must not replace the first error, which names the cause.
  EXPECT_EQ(out.GetError(), first);
}

TEST(QOFStream, WriteHookGetsBackslashPaths)
{
  QIFileWriteFunctions* previous = GFileWriteFunctions;
  ReadOnlyHandles hook;
  GFileWriteFunctions = &hook;
  QOFStream out;
  // No such file exists, so the hook's read-only open fails as well; the name is recorded before
  // that.
  out.Open("some/where/file.txt");
  GFileWriteFunctions = previous;
  ASSERT_EQ(hook.names.size(), 1u);
  EXPECT_EQ(hook.names[0], "some\\where\\file.txt");
  EXPECT_TRUE(out.Fail());
}

// --- Copying files --------------------------------------------------------------------

TEST(CopyFileByStreams, CopiesAndLeavesTheSameFileAlone)
{
  TempDir dir;
  std::string from = dir.File("from.bin");
  std::string to = dir.File("to.bin");
  std::string bytes = PatternBytes(100000);
  WriteBytes(from, bytes);
  CopyFileByStreams(from.c_str(), to.c_str());
  EXPECT_TRUE(ReadBytes(to) == bytes);

  // The same file under another spelling where the file system ignores case. An exact comparison
  // of the names would miss it, and opening the target would truncate the source before it is
  // read.
  std::string upper = from;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
  CopyFileByStreams(from.c_str(), upper.c_str());
  EXPECT_TRUE(ReadBytes(from) == bytes) << "the source is not truncated";
}
} // namespace

namespace
{
// Positions and sizes past 4 GB, in a sparse file.
TEST(FileStreams, PositionsPast4GB)
{
  TempDir dir;
  std::string path = dir.File("sparse.bin");
  // 4 GB plus 16: a position cut to 32 bits would become 16 and land near the start of the file.
  const QFileSize beyond = 0x100000010ull;
  {
    QOFStream out;
    out.Open(path.c_str());
    out << "head";
    out.SeekP(beyond);
    out << "xyz";
    EXPECT_EQ(out.TellP(), beyond + 3);
    EXPECT_EQ(out.GetSize(), beyond + 3);
    ASSERT_TRUE(out.Close());
  }
  EXPECT_EQ(GetFileSizeByName(path.c_str()), beyond + 3);
  QIFStream in;
  in.Open(path.c_str());
  ASSERT_EQ(in.GetSize(), beyond + 3);
  EXPECT_EQ(in.Get(), 'h');
  // Starts on the last zero of the gap, so the read covers the border between gap and text. Five
  // bytes are asked for and four are left.
  in.SeekG(beyond - 1);
  char bytes[5];
  EXPECT_EQ(in.Read(bytes, 5), 4u);
  // The length is given because the text begins with a zero, which would otherwise end it at once.
  EXPECT_EQ(std::string(bytes, 4), std::string("\0xyz", 4));
  EXPECT_EQ(in.TellG(), beyond + 3);
  in.Seek(-2, 2);
  EXPECT_EQ(in.Get(), 'y');

  QIFStream window;
  // The window starts at 'y' and asks for 10 bytes, but only 2 remain, so its size is cut to 2.
  window.Open(path.c_str(), beyond + 1, 10);
  EXPECT_EQ(window.GetSize(), 2u);
  EXPECT_EQ(window.Get(), 'y');
}
} // namespace
