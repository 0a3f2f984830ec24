// The loaded and the decoded file buffers: windows clamped to the file, and
// data that does not decode.

#include "El/QStream/fileMapping.hpp"

#include "El/QStream/qstream.hpp"
#include "El/QStream/ssCompress.hpp"
#include "El/QStream/tests/codecTestData.hpp"
#include "El/QStream/tests/streamTestFiles.hpp"
#include "Es/tests/support/captureAppFrame.hpp"
#include "Es/tests/support/tempDir.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Null data becomes an empty string, so a comparison with this cannot tell "no data" from "no
// bytes"; the tests check IsError and GetSize as well.
std::string BufferBytes(const IFileBuffer& buffer)
{
  const char* data = buffer.GetData();
  return data ? std::string(data, size_t(buffer.GetSize())) : std::string();
}

struct WindowCase
{
  const char* _name;
  QFileSize _offset;
  QFileSize _size;
  size_t _start; // of the expected bytes in the file
  size_t _length;
};

void PrintTo(const WindowCase& c, std::ostream* os)
{
  *os << c._name;
}

// The file has 100 bytes. Offset 40 with size 1000 leaves 60, and an offset past the end is pulled
// back to 100 with nothing left. The offset of 1 << 40 would turn into 0 if cut to 32 bits, and
// would then wrongly give ten bytes.
const WindowCase windowCases[] = {
  {"Whole", 0, 100, 0, 100},
  {"SizeBeyondTheEnd", 0, 1000, 0, 100},
  {"AllTheRest", 40, QFileSizeAll, 40, 60},
  {"TailOfTheFile", 40, 1000, 40, 60},
  {"Middle", 10, 20, 10, 20},
  {"SizeZero", 40, 0, 40, 0},
  {"OffsetAtTheEnd", 100, 10, 100, 0},
  {"OffsetBeyondTheEnd", 150, 10, 100, 0},
  {"OffsetFarBeyondTheEnd", QFileSize(1) << 40, 10, 100, 0},
};

class LoadedWindow : public testing::TestWithParam<WindowCase>
{
};

// Clamping is normal use here: even a window without bytes is no error and is not reported.
TEST_P(LoadedWindow, HoldsTheClampedWindowWithoutAReport)
{
  const WindowCase& c = GetParam();
  TempDir dir;
  std::string bytes = PatternBytes(100);
  WriteBytes(dir.File("f.bin"), bytes);
  CaptureAppFrame frame;
  FileBufferRef buffer(new FileBufferLoaded(dir.File("f.bin").c_str(), c._offset, c._size));
  EXPECT_FALSE(buffer->IsError());
  EXPECT_EQ(buffer->GetSize(), c._length);
  EXPECT_EQ(BufferBytes(*buffer), bytes.substr(c._start, c._length));
  EXPECT_EQ(frame.Count(), 0u) << frame.Texts()[0];
}

INSTANTIATE_TEST_SUITE_P(Windows, LoadedWindow, testing::ValuesIn(windowCases),
                         [](const testing::TestParamInfo<WindowCase>& info) { return info.param._name; });

// IsError does not reveal a failed load, so a caller that must know whether the file was there has
// to look at the size or check the file itself.
TEST(FileBufferLoaded, AMissingOrEmptyFileGivesAnEmptyBufferThatIsNoError)
{
  TempDir dir;
  WriteBytes(dir.File("empty.bin"), "");
  CaptureAppFrame frame;
  for (const char* name : {"missing.bin", "empty.bin"})
  {
    FileBufferRef buffer(new FileBufferLoaded(dir.File(name).c_str(), 0, 100));
    EXPECT_FALSE(buffer->IsError()) << name;
    EXPECT_EQ(buffer->GetSize(), 0u) << name;
  }
  EXPECT_EQ(frame.Count(), 0u);
}

// The window has 68000 bytes, more than 64 KB, so reading has to work beyond the first 65536 too.
// Window position 66000 is file position 67000.
TEST(FileBufferLoaded, ReadsThroughItsPagesAndAStream)
{
  TempDir dir;
  std::string bytes = PatternBytes(70000);
  WriteBytes(dir.File("f.bin"), bytes);
  FileBufferRef buffer(new FileBufferLoaded(dir.File("f.bin").c_str(), 1000, 68000));
  char part[16];
  ASSERT_EQ(buffer->Read(part, 66000, sizeof part), sizeof part);
  EXPECT_EQ(std::string(part, sizeof part), bytes.substr(67000, sizeof part));
  // Declared after the buffer, so the stream goes first.
  QIStreamDataSource in;
  in.Attach(buffer.GetRef());
  std::string all(68000, '\0');
  EXPECT_EQ(in.Read(all.data(), all.size()), all.size());
  EXPECT_EQ(all, bytes.substr(1000, 68000));
}

// Gives the coded block alone. The decoded size is not returned with it, so the tests pass that to
// the buffer themselves.
std::string Encode(const std::string& data)
{
  QOStrStream out;
  LzssEncodeBlock(out, data.data(), data.size());
  Bytes coded = WrittenBytes(out);
  return std::string(coded.begin(), coded.end());
}

TEST(FileBufferUncompressed, DecodesTheBlock)
{
  // The run of 5000 equal bytes gives the decoder long repeats beside the pattern.
  std::string data = PatternBytes(20000) + std::string(5000, 'a');
  std::string coded = Encode(data);
  QIStrStream in(coded.data(), coded.size());
  FileBufferRef buffer(new FileBufferUncompressed(int(data.size()), in));
  EXPECT_FALSE(buffer->IsError());
  EXPECT_EQ(BufferBytes(*buffer), data);
}

// Besides -1, _flip may be -2, which changes the last byte of the block, where the sum is.
struct DamageCase
{
  const char* _name;
  size_t _cut;   // bytes dropped from the end
  int _flip;     // byte to change, from the start; -1 none
  int _sizeAdd;  // asked for more or fewer than coded
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
  *os << c._name;
}

// AskedForMore leaves the block whole but wants 5010 bytes from one that codes 5000.
const DamageCase damageCases[] = {
  {"ChangedByte", 0, 40, 0},
  {"ChangedSum", 0, -2, 0},
  {"CutSum", 2, -1, 0},
  {"CutData", 500, -1, 0},
  {"AskedForMore", 0, -1, 10},
};

class DamagedBlock : public testing::TestWithParam<DamageCase>
{
};

// A block that fails to decode leaves null data and size 0 while IsError stays false. Partly
// decoded bytes are not handed out, so the size is what a caller has to compare with the one it
// asked for.
TEST_P(DamagedBlock, GivesAnEmptyBufferThatIsNoError)
{
  const DamageCase& c = GetParam();
  std::string data = PatternBytes(5000);
  std::string coded = Encode(data);
  // Cutting comes before changing, so -2 means the last byte that is left.
  coded.resize(coded.size() - c._cut);
  // XOR with a value other than zero is certain to change the byte.
  if (c._flip >= 0) coded[size_t(c._flip)] ^= 0x55;
  if (c._flip == -2) coded[coded.size() - 1] ^= 0x01;
  QIStrStream in(coded.data(), coded.size());
  // Catches reports made while decoding; their number is not checked.
  CaptureAppFrame frame;
  FileBufferRef buffer(new FileBufferUncompressed(int(data.size()) + c._sizeAdd, in));
  EXPECT_FALSE(buffer->IsError());
  EXPECT_EQ(buffer->GetSize(), 0u);
  EXPECT_EQ(buffer->GetData(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Blocks, DamagedBlock, testing::ValuesIn(damageCases),
                         [](const testing::TestParamInfo<DamageCase>& info) { return info.param._name; });

// Nothing has to be decoded for size 0, so even an empty stream will do.
TEST(FileBufferUncompressed, SizeZeroIsEmpty)
{
  QIStrStream in("", 0);
  FileBufferRef buffer(new FileBufferUncompressed(0, in));
  EXPECT_FALSE(buffer->IsError());
  EXPECT_EQ(buffer->GetSize(), 0u);
}

// Reads the global as it stands, so a test that turns mapping on in the same program has to
// restore it.
TEST(GUseFileMapping, IsOffAtLoad)
{
  EXPECT_FALSE(GUseFileMapping);
}
} // namespace
