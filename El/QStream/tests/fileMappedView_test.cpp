// The mapped file buffer on the system: windows clamped to the file, views
// at the allocation granularity, and the caller's handle left alone.

#include "El/QStream/fileMapping.hpp"

#include "El/QStream/tests/streamTestFiles.hpp"
#include "Es/tests/support/captureAppFrame.hpp"
#include "Es/tests/support/tempDir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace
{
// Mapped buffers are made only where the switch is on.
class MappingOn
{
public:
  // Create this before the buffers of a test: their constructors look at the switch and report an
  // assertion when it is off.
  MappingOn() : _previous(GUseFileMapping) { GUseFileMapping = true; }
  ~MappingOn() { GUseFileMapping = _previous; }

private:
  bool _previous;
};

// An error buffer has null data, from which a std::string must not be built, so it becomes an
// empty string.
std::string BufferBytes(const IFileBuffer& buffer)
{
  const char* data = buffer.GetData();
  return data ? std::string(data, size_t(buffer.GetSize())) : std::string();
}

// _offset and _size go into the buffer; _start and _length describe the expected part of the file.
// Where _error is set, _start is not used.
struct MapCase
{
  const char* _name;
  QFileSize _offset;
  QFileSize _size;
  size_t _start;
  size_t _length;
  bool _error;
};

// GoogleTest finds this by argument type and prints the case name in place of the raw bytes.
void PrintTo(const MapCase& c, std::ostream* os)
{
  *os << c._name;
}

// A file of 200000 bytes; views start at multiples of 64 KB.
const MapCase mapCases[] = {
  {"Whole", 0, 200000, 0, 200000, false},
  {"SizeBeyondTheEnd", 0, 1000000, 0, 200000, false},
  {"Window", 65536, 1000, 65536, 1000, false},
  {"Tail", 131072, QFileSizeAll, 131072, 200000 - 131072, false},
  {"SizeZero", 0, 0, 0, 0, true},
  {"OffsetAtTheEnd", 200000, 10, 200000, 0, true},
  {"OffsetBeyondTheEnd", 1 << 20, 10, 200000, 0, true},
};

class MappedWindow : public testing::TestWithParam<MapCase>
{
};

// The size is cut to what follows the offset: from 131072 the rest is 200000 - 131072 = 68928.
// When nothing is left there is no view to map, and the buffer is in error with size 0.
TEST_P(MappedWindow, MapsTheClampedWindow)
{
  const MapCase& c = GetParam();
  TempDir dir;
  std::string bytes = PatternBytes(200000);
  WriteBytes(dir.File("f.bin"), bytes);
  MappingOn on;
  CaptureAppFrame frame;
  FileBufferRef buffer(new FileBufferMapped(dir.File("f.bin").c_str(), c._offset, c._size));
  EXPECT_EQ(buffer->IsError(), c._error);
  EXPECT_EQ(buffer->GetSize(), c._length);
  EXPECT_EQ(BufferBytes(*buffer), c._error ? std::string() : bytes.substr(c._start, c._length));
  // The message is built only when the check fails, and then there is at least one text to index.
  EXPECT_EQ(frame.Count(), 0u) << frame.Texts()[0];
  EXPECT_TRUE(buffer->QueryFlag());
  EXPECT_FALSE(buffer->QueryAccess(0)); // the default bank hook's answer
  FileRequestRef request;
  EXPECT_TRUE(buffer->RequestRange(request, nullptr, nullptr, 0, 0, 10));
}

INSTANTIATE_TEST_SUITE_P(Windows, MappedWindow, testing::ValuesIn(mapCases),
                         [](const testing::TestParamInfo<MapCase>& info) { return info.param._name; });

// Offset 100 is inside the file but is not a multiple of 64 KB, so the system refuses the view.
// The size stays at 50 although there is no data, so test IsError before trusting GetSize.
TEST(FileBufferMapped, AnUnalignedOffsetGivesNoViewAndIsLogged)
{
  TempDir dir;
  WriteBytes(dir.File("f.bin"), PatternBytes(1000));
  MappingOn on;
  CaptureAppFrame frame;
  FileBufferRef buffer(new FileBufferMapped(dir.File("f.bin").c_str(), 100, 50));
  EXPECT_TRUE(buffer->IsError());
  EXPECT_EQ(buffer->GetSize(), 50u);
  ASSERT_EQ(frame.Texts(CaptureAppFrame::Log).size(), 1u);
  EXPECT_THAT(frame.Texts(CaptureAppFrame::Log)[0], testing::StartsWith("Error "));
}

// An empty file has nothing to map, so it ends like a missing one, unlike in FileBufferLoaded.
TEST(FileBufferMapped, AMissingOrEmptyFileIsAnErrorBuffer)
{
  TempDir dir;
  WriteBytes(dir.File("empty.bin"), "");
  MappingOn on;
  for (const char* name : {"missing.bin", "empty.bin"})
  {
    FileBufferRef buffer(new FileBufferMapped(dir.File(name).c_str(), 0, 100));
    EXPECT_TRUE(buffer->IsError()) << name;
    EXPECT_EQ(buffer->GetData(), nullptr) << name;
  }
}

// A buffer made from a handle does not own it: the caller still has to close it, and may do so
// while the buffer lives.
TEST(FileBufferMapped, LeavesTheCallersHandleOpenAndOutlivesIt)
{
  TempDir dir;
  std::string bytes = PatternBytes(5000);
  WriteBytes(dir.File("f.bin"), bytes);
  MappingOn on;
  Platform::FileHandle file = Platform::FileOpenRead(dir.File("f.bin").c_str());
  ASSERT_NE(file, Platform::InvalidFileHandle);
  {
    FileBufferRef buffer(new FileBufferMapped(file, 0, 5000));
    EXPECT_EQ(BufferBytes(*buffer), bytes);
  }
  char first[4];
  uint32_t read = 0;
  EXPECT_TRUE(Platform::FileRead(file, first, sizeof first, &read));
  // Reading begins at byte 0, so mapping did not move the file pointer either.
  EXPECT_EQ(std::string(first, read), bytes.substr(0, 4));
  // The mapping keeps the file: the handle can go first.
  FileBufferRef buffer(new FileBufferMapped(file, 0, 5000));
  Platform::FileClose(file);
  EXPECT_EQ(BufferBytes(*buffer), bytes);
}

// There is no MappingOn here. The switch is a matter of assertions, not a barrier: the buffer by
// path is still mapped.
TEST(FileBufferMapped, ReportsTheSwitchWhenOff)
{
  TempDir dir;
  WriteBytes(dir.File("f.bin"), PatternBytes(100));
  CaptureAppFrame frame;
  FileBufferRef byPath(new FileBufferMapped(dir.File("f.bin").c_str(), 0, 100));
  EXPECT_EQ(byPath->GetSize(), 100u); // made all the same
  // ElementsAre also fixes the order of the two reports.
  EXPECT_THAT(frame.Texts(), testing::ElementsAre("El\\QStream\\fileMapping(54) : Assertion failed 'GUseFileMapping'",
                                                  "El\\QStream\\fileMapping(12) : Assertion failed 'GUseFileMapping'"));
  frame.Clear();
  // The invalid handle adds no report of its own; it shows up through IsError.
  FileBufferRef byHandle(new FileBufferMapped(Platform::InvalidFileHandle, 0, 0));
  EXPECT_THAT(frame.Texts(), testing::ElementsAre("El\\QStream\\fileMapping(42) : Assertion failed 'GUseFileMapping'"));
  EXPECT_TRUE(byHandle->IsError());
}
} // namespace
