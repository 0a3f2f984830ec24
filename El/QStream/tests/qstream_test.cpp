/*
 * Checks the input streams byte by byte: what reads, seeks, line readers, clones and
 * byte-order-mark conversion return, and which flags, positions and error codes they leave behind.
 * Memory streams over short literals pin down exact bytes, while files in a temporary directory,
 * sized around the 4096-byte page, reach the behaviour that depends on page changes. Where cases
 * differ only in data, a table of structs feeds one parameterised body. The tests share no
 * streams, but inside a test the order of calls matters, because flags and position carry over
 * from one call to the next.
 */
#include "El/QStream/qstream.hpp"

#include "El/QStream/tests/streamTestFiles.hpp"
#include "Es/tests/support/captureAppFrame.hpp"
#include "Es/tests/support/tempDir.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Reads from the current position until Get gives a negative value. A data byte 0xFF arrives as
// 255, so it does not end the loop. The last Get runs past the data, so the stream is left with
// Eof set.
std::string ReadAll(QIStream& in)
{
  std::string text;
  for (int c = in.Get(); c >= 0; c = in.Get()) text += char(c);
  return text;
}

// --- Error codes --------------------------------------------------------------

struct ErrorTextCase
{
  // Held as a plain int and cast at the call, so the table can name codes by number.
  int code;
  const char* text;
};

class LSErrorTexts : public testing::TestWithParam<ErrorTextCase>
{
};

TEST_P(LSErrorTexts, TextOfEveryCode)
{
  // Must exist before the call, so that a fault raised by LSErrorText would be counted. The count
  // of 0 separates these codes from those of the next test.
  CaptureAppFrame capture;
  EXPECT_STREQ(LSErrorText(LSError(GetParam().code)), GetParam().text);
  EXPECT_EQ(capture.Count(), 0u);
}

// 11 is left out because it has no text and raises a fault. 12 belongs here: "Unknown error" is
// its own text and comes without a report.
INSTANTIATE_TEST_SUITE_P(Codes, LSErrorTexts,
                         testing::Values(ErrorTextCase{0, "No error"}, ErrorTextCase{1, "No such file"},
                                         ErrorTextCase{2, "Bad file (CRC, ...)"},
                                         ErrorTextCase{3, "Bad file structure"},
                                         ErrorTextCase{4, "Unsupported format"},
                                         ErrorTextCase{5, "Version is too new"},
                                         ErrorTextCase{6, "Version is too old"},
                                         // A full disk reads like a missing file.
                                         ErrorTextCase{7, "No such file"}, ErrorTextCase{8, "Access denied"},
                                         ErrorTextCase{9, "Disk error"}, ErrorTextCase{10, "No entry"},
                                         ErrorTextCase{12, "Unknown error"}));

TEST(LSErrorText, CodesWithoutTextReportTheFault)
{
  // 11 is a gap inside the range, 13 lies just behind the last code with a text, and 1000 is far
  // outside.
  for (int code : {11, 13, 1000})
  {
    // A new capture for each code, so the list compared below holds the messages of one call only.
    CaptureAppFrame capture;
    EXPECT_STREQ(LSErrorText(LSError(code)), "Unknown error");
    // Comparing the whole list demands exactly one failure message. The number in brackets is part
    // of that text, so it has to match what the code under test reports.
    EXPECT_EQ(capture.Texts(CaptureAppFrame::Failure),
              std::vector<std::string>{"El\\QStream\\qstream(67) : LSError"})
      << code;
  }
}

TEST(MapWin32Error, TableOfCodes)
{
  // Several system codes fold into one result: 5, 19, 32, 33 and 65 all mean access denied, and
  // 23, 29 and 30 a disk error. Codes such as 1 or 87, which have no result of their own, give
  // LSUnknownError.
  const std::pair<uint32_t, LSError> cases[] = {
    {0, LSOK},              {2, LSFileNotFound},   {39, LSDiskFull},      {5, LSAccessDenied},
    {19, LSAccessDenied},   {32, LSAccessDenied},  {33, LSAccessDenied},  {65, LSAccessDenied},
    {23, LSDiskError},      {29, LSDiskError},     {30, LSDiskError},     {3, LSUnknownError},
    {112, LSUnknownError},  {1, LSUnknownError},   {87, LSUnknownError},
  };
  for (auto [win32, expected] : cases) EXPECT_EQ(MapWin32Error(win32), expected) << win32;
}

// --- End of data --------------------------------------------------------------

TEST(QIStreamRead, ShortReadFillsWithFFAndSetsBothFlags)
{
  const char data[] = "abcde";
  // The size of 5 leaves out the literal's terminator, so a read of 8 finds 5 bytes and has to
  // fill 3.
  QIStrStream in(data, 5);
  unsigned char out[8];
  EXPECT_EQ(in.Read(out, 8), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "abcde");
  for (int i = 5; i < 8; ++i) EXPECT_EQ(out[i], 0xFF) << i;
  EXPECT_TRUE(in.Eof());
  EXPECT_TRUE(in.Fail());

  // Preset to other values, so each 0xFF seen afterwards was written by Read. No byte is left
  // here, which alone would set only Eof; Fail is still true because the short read before set it
  // and nothing has cleared it.
  unsigned char more[4] = {1, 2, 3, 4};
  EXPECT_EQ(in.Read(more, 4), 0u);
  for (unsigned char b : more) EXPECT_EQ(b, 0xFF);
  EXPECT_TRUE(in.Eof());
  EXPECT_TRUE(in.Fail());
}

TEST(QIStreamRead, ReadFindingNoByteSetsEofOnly)
{
  QIStrStream in(nullptr, 0);
  unsigned char out[4] = {};
  // Finding 0 of 4 bytes is a plain end of data. Fail needs a read that got some bytes but not
  // all, like the 5 of 8 above.
  EXPECT_EQ(in.Read(out, 4), 0u);
  for (unsigned char b : out) EXPECT_EQ(b, 0xFF);
  EXPECT_TRUE(in.Eof());
  EXPECT_FALSE(in.Fail());
}

TEST(QIStreamRead, GetGivesUnsignedBytesThenMinusOne)
{
  // 0x80 and 0xFF would turn negative if they passed through a signed char, and 0xFF could then
  // not be told from the -1 that marks the end.
  const unsigned char data[] = {0x00, 0x80, 0xFF};
  QIStrStream in(data, sizeof(data));
  EXPECT_EQ(in.Get(), 0x00);
  EXPECT_EQ(in.Get(), 0x80);
  EXPECT_EQ(in.Get(), 0xFF);
  // Taking the last byte does not set Eof yet. Only the Get that finds nothing does.
  EXPECT_FALSE(in.Eof());
  EXPECT_EQ(in.Get(), -1);
  EXPECT_TRUE(in.Eof());
  EXPECT_FALSE(in.Fail());
}

TEST(QIStreamRead, ReadInt32IsLittleEndianWithFFPastTheEnd)
{
  // One whole integer and half of a second. The lowest byte comes first, so 78 56 34 12 reads as
  // 0x12345678.
  const unsigned char data[] = {0x78, 0x56, 0x34, 0x12, 0x01, 0x02};
  QIStrStream in(data, sizeof(data));
  int32_t value = 0;
  in.ReadInt32(value);
  EXPECT_EQ(value, 0x12345678);
  in.ReadInt32(value);
  // The bytes 01 02 fill the low half and two missing bytes count as FF FF, which gives
  // 0xFFFF0201.
  EXPECT_EQ(uint32_t(value), 0xFFFF0201u);
  EXPECT_TRUE(in.Eof());
  EXPECT_TRUE(in.Fail());
  in.ReadInt32(value);
  // With no byte left all four are 0xFF, which is -1 as a signed value.
  EXPECT_EQ(value, -1);
}

// --- Seeks --------------------------------------------------------------------

TEST(QIStreamSeek, ClampsToTheSizeAndKeepsEofInsideThePage)
{
  const char data[] = "0123456789";
  QIStrStream in(data, 10);
  // A target behind the end is cut to the size: 25 becomes 10, and the next Get finds nothing.
  in.SeekG(25);
  EXPECT_EQ(in.TellG(), 10u);
  EXPECT_EQ(in.Get(), -1);
  EXPECT_TRUE(in.Eof());
  in.SeekG(0);
  EXPECT_TRUE(in.Eof()) << "a memory stream has one page: the seek stays inside it";
  // A set Eof does not block reading: the byte at the new position still comes back.
  EXPECT_EQ(in.Get(), '0');
}

TEST(QIStreamSeek, Origins)
{
  const char data[] = "0123456789";
  QIStrStream in(data, 10);
  // The second argument picks the origin: 2 counts from the end, 1 from the current position, 0
  // from the start. Here 10 - 4 gives 6, and the next call goes from 6 to 3.
  in.Seek(-4, 2);
  EXPECT_EQ(in.TellG(), 6u);
  EXPECT_EQ(in.Remaining(), 4u);
  in.Seek(-3, 1);
  EXPECT_EQ(in.TellG(), 3u);
  in.Seek(8, 0);
  EXPECT_EQ(in.Get(), '8');
  // The Get above moved the position from 8 to 9, so one step further is 10, the end of the data.
  in.Seek(1, 1);
  EXPECT_EQ(in.Get(), -1);
}

TEST(QIStreamSeek, LeavingThePageClearsBothFlags)
{
  TempDir dir;
  std::string path = dir.File("ten.bin");
  std::string bytes = PatternBytes(10000);
  WriteBytes(path, bytes);
  QIFStream in;
  in.Open(path.c_str());
  // Only 2 bytes remain from here, so the read of 4 falls short and raises both flags, which the
  // seek below must clear.
  in.SeekG(9998);
  char out[4];
  EXPECT_EQ(in.Read(out, 4), 2u);
  // Asserted, not just expected: if the flags were not set here, finding them cleared later would
  // prove nothing.
  ASSERT_TRUE(in.Eof());
  ASSERT_TRUE(in.Fail());
  // The last page starts at 8192: 100 lies outside it.
  in.SeekG(100);
  EXPECT_FALSE(in.Eof());
  EXPECT_FALSE(in.Fail());
  // Get gives 0..255 while char may be signed, so the expected byte is cast before the comparison.
  EXPECT_EQ(in.Get(), static_cast<unsigned char>(bytes[100]));
  EXPECT_EQ(in.TellG(), 101u);
}

// --- Line readers ---------------------------------------------------------------

struct LineCase
{
  const char* name;
  std::string data;
  // Size of the buffer including the terminator, so a line keeps at most size - 1 characters.
  size_t size;
  // Each expected text with the result of ReadLine: true when a line end closed the line, false
  // when the data ran out first.
  std::vector<std::pair<std::string, bool>> lines;
};

class ReadLines : public testing::TestWithParam<LineCase>
{
};

TEST_P(ReadLines, YieldsTheLines)
{
  const LineCase& c = GetParam();
  QIStrStream in(c.data.data(), c.data.size());
  // The filler makes sure that an empty or shortened text was written by ReadLine and was not
  // there before.
  std::vector<char> buffer(c.size, '#');
  for (const auto& [text, result] : c.lines)
  {
    EXPECT_EQ(in.ReadLine(buffer.data(), c.size), result) << text;
    EXPECT_EQ(std::string(buffer.data()), text);
  }
}

// A cut line is still consumed up to its end: with size 3, "abcdef" gives "ab", the other four
// characters are dropped and the next call gives "x". CR, LF and CR LF each count as one end, so
// "\n\r\n\r" holds three empty lines, and a fourth call finds no data and gives false.
INSTANTIATE_TEST_SUITE_P(
  Cases, ReadLines,
  testing::Values(LineCase{"AllThreeLineEnds", "ab\r\ncd\re", 64, {{"ab", true}, {"cd", true}, {"e", false}}},
                  LineCase{"LongLineCutAndSkipped", "abcdef\nx", 3, {{"ab", true}, {"x", false}}},
                  LineCase{"ExactFitIsNotCut", "ab\ncd", 3, {{"ab", true}, {"cd", false}}},
                  LineCase{"CutLineEndedByCR", "abcd\r\nx\n", 2, {{"a", true}, {"x", true}}},
                  LineCase{"EmptyLines", "\n\r\n\r", 8, {{"", true}, {"", true}, {"", true}, {"", false}}},
                  LineCase{"CRAtTheEndEndsTheLine", "ab\r", 8, {{"ab", true}, {"", false}}},
                  LineCase{"LFCRIsTwoLineEnds", "a\n\rb", 8, {{"a", true}, {"", true}, {"b", false}}},
                  LineCase{"CRCRLFIsTwoLineEnds", "a\r\r\nb", 8, {{"a", true}, {"", true}, {"b", false}}},
                  LineCase{"LoneCRKeepsTheNextByte", "a\rb\nc", 8, {{"a", true}, {"b", true}, {"c", false}}},
                  LineCase{"LFAtTheEnd", "ab\n", 8, {{"ab", true}, {"", false}}},
                  LineCase{"NoData", "", 8, {{"", false}}},
                  LineCase{"CutLastLineWithoutEnd", "abcdef", 3, {{"ab", false}}},
                  LineCase{"RoomForTheTerminatorOnly", "ab\ncd", 1, {{"", true}, {"", false}}}),
  [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// Uses the same fixture, so the table above runs against QIStrReader too. Changing a case changes
// the demand on both readers.
TEST_P(ReadLines, TheTextReaderYieldsTheSameLines)
{
  const LineCase& c = GetParam();
  QIStrReader in(c.data.data(), c.data.size());
  std::vector<char> buffer(c.size, '#');
  for (const auto& [text, result] : c.lines)
  {
    EXPECT_EQ(in.ReadLine(buffer.data(), c.size), result) << text;
    EXPECT_EQ(std::string(buffer.data()), text);
  }
  // A last result of true means the reader stopped behind a line end and has not yet looked past
  // the data, as in CutLineEndedByCR, so Eof cannot be expected there.
  if (!c.lines.back().second)
  {
    EXPECT_TRUE(in.Eof());
    // Text that did not fit counts as read: "abcdef" with size 3 leaves the position at 6, not at
    // 2.
    EXPECT_EQ(in.GetPosition(), c.data.size());
  }
}

// Where each SkipLine leaves both readers: the byte it stops before, or -1.
struct SkipCase
{
  const char* name;
  std::string data;
  std::vector<std::pair<bool, int>> skips; // result, then the byte Get gives
};

class SkipLines : public testing::TestWithParam<SkipCase>
{
};

// A template, because the stream and the text reader are both passed to it. Get consumes the byte
// it checks, so the following skip starts one byte later.
template <class Reader>
void ExpectSkips(Reader& in, const SkipCase& c)
{
  for (size_t i = 0; i < c.skips.size(); ++i)
  {
    auto [result, next] = c.skips[i];
    EXPECT_EQ(in.SkipLine(), result) << "skip " << i;
    EXPECT_EQ(in.Get(), next) << "skip " << i;
  }
  // Holds because the last entry of each case expects -1 from Get, and that Get sets the flag.
  EXPECT_TRUE(in.Eof());
}

TEST_P(SkipLines, BothReadersStopAfterTheLineEnd)
{
  const SkipCase& c = GetParam();
  QIStrStream stream(c.data.data(), c.data.size());
  ExpectSkips(stream, c);
  QIStrReader reader(c.data.data(), c.data.size());
  ExpectSkips(reader, c);
}

// In the last case the first skip ends at the LF and Get takes the CR. The second skip then starts
// on the LF alone and must count it as a line end of its own, which leaves 'x' as the next byte.
INSTANTIATE_TEST_SUITE_P(Cases, SkipLines,
                         testing::Values(SkipCase{"CRLF", "ab\r\ncd", {{true, 'c'}, {false, -1}}},
                                         SkipCase{"LF", "ab\ncd", {{true, 'c'}, {false, -1}}},
                                         SkipCase{"LoneCR", "ab\rcd", {{true, 'c'}, {false, -1}}},
                                         SkipCase{"CRAtTheEnd", "ab\r", {{true, -1}}},
                                         SkipCase{"NoLineEnd", "ab", {{false, -1}}},
                                         SkipCase{"LFAfterACRThatGetTook",
                                                  "\n\r\nx",
                                                  {{true, '\r'}, {true, 'x'}, {false, -1}}}),
                         [](const testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.name); });

TEST(QIStrReader, UngetStepsBackOneByteAndNeverBeforeTheStart)
{
  // An array without a terminator, so sizeof gives exactly the two data bytes. 0xE9 would be
  // negative as a signed char.
  const char data[] = {'a', char(0xE9)};
  QIStrReader in(data, sizeof(data));
  in.Unget();
  EXPECT_EQ(in.GetPosition(), 0u) << "nothing to step back over";
  EXPECT_EQ(in.Get(), 'a');
  in.Unget();
  EXPECT_EQ(in.Get(), 'a');
  EXPECT_EQ(in.Get(), 0xE9) << "bytes read as 0..255";
  EXPECT_FALSE(in.Eof());
  EXPECT_EQ(in.Get(), -1);
  EXPECT_TRUE(in.Eof());
  // The Get that failed did not advance: the position stays at 2, the size.
  EXPECT_EQ(in.GetPosition(), 2u);
}

TEST(QIStrReader, NoBlockIsEmpty)
{
  // The size of 5 must be ignored when there is no block; using it would read through the null
  // pointer.
  QIStrReader in(nullptr, 5);
  // Preset, so the empty string below shows that ReadLine writes a terminator even when it returns
  // false.
  char line[4] = "##";
  EXPECT_FALSE(in.ReadLine(line, sizeof(line)));
  EXPECT_STREQ(line, "");
  EXPECT_TRUE(in.Eof());
}

TEST(QIStreamSkipLine, EveryLineEndAndTheEnd)
{
  // The first Get takes the 't' of "two" and the second that of "three", so the skips after them
  // start inside a line. "four" has no line end, and the last skip gives false.
  const std::string data = "one\r\ntwo\rthree\nfour";
  QIStrStream in(data.data(), data.size());
  EXPECT_TRUE(in.SkipLine());
  EXPECT_EQ(in.Get(), 't');
  EXPECT_TRUE(in.SkipLine());
  EXPECT_EQ(in.Get(), 't');
  EXPECT_TRUE(in.SkipLine());
  EXPECT_FALSE(in.SkipLine());
  EXPECT_TRUE(in.Eof());
}

// File pages are 4096 bytes: line ends and lines that straddle their edge.
struct PageEdgeCase
{
  const char* name;
  std::string tail; // written from offset 4094 on
  std::vector<std::pair<std::string, bool>> lines;
};

class ReadLineAcrossPageEdge : public testing::TestWithParam<PageEdgeCase>
{
};

TEST_P(ReadLineAcrossPageEdge, FromAFile)
{
  const PageEdgeCase& c = GetParam();
  TempDir dir;
  std::string path = dir.File("lines.txt");
  // 4093 pattern bytes and one LF put the tail at offset 4094, which leaves its first two bytes on
  // the first page and moves the rest to the next.
  std::string head = PatternBytes(4093) + "\n";
  WriteBytes(path, head + c.tail);
  QIFStream in;
  in.Open(path.c_str());
  ASSERT_FALSE(in.Fail());
  char buffer[64];
  ASSERT_TRUE(in.SkipLine());
  // Also checks that the pattern holds no line end of its own; with one, the skip would stop early
  // and the cases would miss the page edge.
  ASSERT_EQ(in.TellG(), 4094u);
  for (const auto& [text, result] : c.lines)
  {
    EXPECT_EQ(in.ReadLine(buffer, sizeof(buffer)), result) << text;
    EXPECT_EQ(std::string(buffer), text);
  }
}

// In LineOverTheEdge "ab" lies on the first page and "cdef" on the second, so one line has to be
// put together from both.
INSTANTIATE_TEST_SUITE_P(Cases, ReadLineAcrossPageEdge,
                         testing::Values(
                           // CR is the last byte of the page, LF the first of the next.
                           PageEdgeCase{"CRLFSplit", "a\r\nb", {{"a", true}, {"b", false}}},
                           // A lone CR at the page end: the byte after it is not swallowed.
                           PageEdgeCase{"LoneCRAtTheEdge", "a\rbc\n", {{"a", true}, {"bc", true}, {"", false}}},
                           PageEdgeCase{"LineOverTheEdge", "abcdef\r\nx", {{"abcdef", true}, {"x", false}}},
                           // The CR is the last byte of the file, at the page end.
                           PageEdgeCase{"CREndsTheFile", "a\r", {{"a", true}, {"", false}}}),
                         [](const testing::TestParamInfo<PageEdgeCase>& info) { return std::string(info.param.name); });

// --- Files ------------------------------------------------------------------------

TEST(QIFStream, MissingFileGivesFailedStreamWithCode12)
{
  TempDir dir;
  QIFStream in;
  in.Open(dir.File("missing.txt").c_str());
  EXPECT_TRUE(in.Fail());
  EXPECT_EQ(in.GetError(), LSUnknownError);
  // Failing to open is not the end of data: Fail is set at once, Eof only by the Get below.
  EXPECT_FALSE(in.Eof());
  EXPECT_EQ(in.GetSize(), 0u);
  // A failed stream still has a source, one that reports an error, so size and reads are answered
  // with 0 and -1.
  ASSERT_NE(in.GetSource(), nullptr);
  EXPECT_TRUE(in.GetSource()->IsError());
  EXPECT_EQ(in.Get(), -1);
  EXPECT_TRUE(in.Eof());
}

TEST(QIFStream, ReadsTheWholeFileOverManyPages)
{
  TempDir dir;
  std::string path = dir.File("big.bin");
  // 12411 bytes: three full pages and a last one of 123 bytes.
  std::string bytes = PatternBytes(3 * 4096 + 123);
  WriteBytes(path, bytes);
  QIFStream in;
  in.Open(path.c_str());
  EXPECT_FALSE(in.Fail());
  EXPECT_EQ(in.GetError(), LSOK);
  EXPECT_EQ(in.GetSize(), bytes.size());
  std::string out(bytes.size(), 0);
  EXPECT_EQ(in.Read(out.data(), out.size()), bytes.size());
  EXPECT_EQ(out, bytes);
  // Reading exactly as many bytes as there are does not touch the end, so Eof waits for one more
  // Get.
  EXPECT_FALSE(in.Eof());
  EXPECT_EQ(in.Get(), -1);
}

TEST(QIFStream, WindowOfTheFile)
{
  TempDir dir;
  std::string path = dir.File("window.bin");
  std::string bytes = PatternBytes(10000);
  WriteBytes(path, bytes);
  QIFStream in;
  // The window covers offsets 4000 to 4199 and so crosses the page edge at 4096.
  in.Open(path.c_str(), 4000, 200);
  EXPECT_EQ(in.GetSize(), 200u);
  std::string out(300, 0);
  // More is asked for than the window holds. The file goes on behind it, but the read has to stop
  // after 200 bytes.
  EXPECT_EQ(in.Read(out.data(), 300), 200u);
  EXPECT_EQ(out.substr(0, 200), bytes.substr(4000, 200));
  EXPECT_TRUE(in.Eof());
  // The end meant here is that of the window: 200 - 10 is 190, which is offset 4190 in the file.
  in.Seek(-10, 2);
  EXPECT_EQ(in.Get(), static_cast<unsigned char>(bytes[4190]));
}

TEST(QIStreamCopyTo, CopiesTheRestAndNothingPastTheEnd)
{
  TempDir dir;
  std::string path = dir.File("copy.bin");
  std::string bytes = PatternBytes(10000);
  WriteBytes(path, bytes);
  QIFStream in;
  in.Open(path.c_str());
  // CopyTo starts at the current position, so 10000 - 1000 leaves 9000 bytes to copy.
  in.SeekG(1000);
  QOStrStream out;
  EXPECT_EQ(in.CopyTo(out), 9000u);
  EXPECT_EQ(out.GetSize(), 9000u);
  QIStrStream copy;
  copy.InitFromOStream(out);
  EXPECT_EQ(ReadAll(copy), bytes.substr(1000));
}

// --- Data sources -------------------------------------------------------------------

TEST(QIStreamDataSource, AttachOutcomes)
{
  QIStreamDataSource in;
  EXPECT_EQ(in.GetSize(), 0u);
  in.Attach(nullptr);
  EXPECT_TRUE(in.Fail());
  EXPECT_EQ(in.GetError(), LSUnknownError);

  // The test holds its own reference, so the buffer outlives the changes of source below and its
  // address can be compared.
  RefPtr<FileBufferMemory> memory = new FileBufferMemory(10);
  memcpy(memory->GetData(), "0123456789", 10);
  in.Attach(memory.GetRef(), 0, QFileSizeAll);
  EXPECT_FALSE(in.Fail());
  EXPECT_EQ(in.GetError(), LSOK);
  EXPECT_EQ(in.GetSource(), memory.GetRef()) << "the whole buffer is used as it is";
  EXPECT_EQ(ReadAll(in), "0123456789");

  // The stream stands at its end here, after ReadAll. Attaching starts again at position 0, and
  // since only bytes 3 to 6 are wanted, the source is another object than the buffer itself.
  in.Attach(memory.GetRef(), 3, 4);
  EXPECT_NE(in.GetSource(), memory.GetRef());
  EXPECT_EQ(in.GetSize(), 4u);
  EXPECT_EQ(in.TellG(), 0u);
  EXPECT_EQ(ReadAll(in), "3456");

  in.Attach(new FileBufferError());
  EXPECT_TRUE(in.Fail());
  EXPECT_EQ(in.GetError(), LSUnknownError);
  EXPECT_EQ(in.Get(), -1);
}

TEST(QIStreamDataSource, AttachingTheCurrentSourceAgainKeepsIt)
{
  QIStreamDataSource in;
  // The test keeps no reference to this buffer, so the stream has to hold on to it while the next
  // call replaces the source by a part of the same source.
  in.Attach(new FileBufferMemory(5), 0, QFileSizeRest);
  in.Attach(in.GetSource(), 1, 2);
  EXPECT_EQ(in.GetSize(), 2u);
}

TEST(QIStreamClone, SameDataPositionAndFlags)
{
  TempDir dir;
  std::string path = dir.File("clone.bin");
  std::string bytes = PatternBytes(5000);
  WriteBytes(path, bytes);
  QIFStream in;
  in.Open(path.c_str());
  // Six bytes before the first page edge, so the copy has to load the next page by itself.
  in.SeekG(4090);
  std::unique_ptr<QIStream> copy(in.Clone());
  EXPECT_EQ(copy->TellG(), 4090u);
  EXPECT_EQ(copy->GetSize(), 5000u);
  EXPECT_EQ(ReadAll(*copy), bytes.substr(4090));
  EXPECT_EQ(in.Get(), static_cast<unsigned char>(bytes[4090])) << "the original reads on by itself";

  const char data[] = "xy";
  QIStrStream memory(data, 2);
  memory.Get();
  memory.Get();
  // The third Get runs past the two bytes and sets Eof, which the copy must take over. The copy
  // can still seek back and read 'y'.
  memory.Get();
  std::unique_ptr<QIStream> memoryCopy(memory.Clone());
  EXPECT_TRUE(memoryCopy->Eof());
  memoryCopy->SeekG(1);
  EXPECT_EQ(memoryCopy->Get(), 'y');
}

// --- Preprocessed text ----------------------------------------------------------------

TEST(QIPreprocessedStream, CountsLinesAsTheyAreRead)
{
  static const char text[] = "first\nsecond\r\n\nlast";
  auto* in = new QIPreprocessedStream(new QIStrStream(text, sizeof(text) - 1));
  std::unique_ptr<QIPreprocessedStream> owner(in);
  EXPECT_EQ(in->GetSize(), sizeof(text) - 1);
  char line[32];
  // The number belongs to the line just read, not to the next one. "last" has no line end and
  // counts all the same.
  const std::pair<const char*, int> expected[] = {{"first", 1}, {"second", 2}, {"", 3}, {"last", 4}};
  for (auto [content, number] : expected)
  {
    in->ReadLine(line, sizeof(line));
    EXPECT_STREQ(line, content);
    EXPECT_EQ(in->GetSourceLine().line, number) << content;
  }
  EXPECT_TRUE(in->Eof());
}

TEST(QIPreprocessedStream, LineMarkersSetNameAndNumber)
{
  static const char text[] = "a\nb\nc\n";
  QIPreprocessedStream in(new QIStrStream(text, sizeof(text) - 1));
  char line[8];
  in.ReadLine(line, sizeof(line));
  // The number given applies to the line already read, so the next ReadLine counts on to 41.
  in.SetSourceLine("inc\\x.h", 40);
  QIStreamSourceLine at = in.GetSourceLine();
  EXPECT_STREQ(at.file.CStr(), "inc\\x.h");
  EXPECT_EQ(at.line, 40);
  in.ReadLine(line, sizeof(line));
  EXPECT_STREQ(line, "b");
  EXPECT_EQ(in.GetSourceLine().line, 41);
}

TEST(QIPreprocessedStream, LinesCountedPastTheLargestNumberStayThere)
{
  static const char text[] = "a\nb\nc\nd\n";
  QIPreprocessedStream in(new QIStrStream(text, sizeof(text) - 1));
  // The first read reaches the largest int. The other three must leave it there, since one more
  // step would overflow, yet the text itself is read on to "d".
  in.SetSourceLine("x", std::numeric_limits<int>::max() - 1);
  char line[8];
  for (int read = 0; read < 4; read++) in.ReadLine(line, sizeof(line));
  EXPECT_STREQ(line, "d");
  EXPECT_EQ(in.GetSourceLine().line, std::numeric_limits<int>::max());
}

TEST(QIPreprocessedStream, CloneReportsAndReadsOn)
{
  static const char text[] = "a\nb\nc";
  QIPreprocessedStream in(new QIStrStream(text, sizeof(text) - 1));
  char line[8];
  in.ReadLine(line, sizeof(line));
  in.ReadLine(line, sizeof(line));
  // Set up after the reads, so the list below holds only what Clone reports. The copy it returns
  // is usable in spite of that message.
  CaptureAppFrame capture;
  std::unique_ptr<QIStream> copy(in.Clone());
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Failure),
            std::vector<std::string>{"El\\QStream\\qstream(1259) : Not tested"});
  EXPECT_EQ(copy->GetSourceLine().line, 2);
  EXPECT_FALSE(copy->ReadLine(line, sizeof(line)));
  EXPECT_STREQ(line, "c");
  EXPECT_EQ(copy->GetSourceLine().line, 3);
  EXPECT_EQ(in.GetSourceLine().line, 2) << "the original keeps its own count";
}

TEST(QIPreprocessedStream, NoInnerStreamIsEmpty)
{
  QIPreprocessedStream in(nullptr);
  EXPECT_EQ(in.GetSize(), 0u);
  EXPECT_EQ(in.Get(), -1);
  EXPECT_TRUE(in.Eof());
}

// --- Byte-order marks ---------------------------------------------------------------------

struct BomCase
{
  const char* name;
  std::string data;
  bool converted;        // a new memory stream is returned
  size_t position;       // else: where the original stream stands
  std::string expected;  // the text read from the returned stream
};

class ReadTextWithBomCases : public testing::TestWithParam<BomCase>
{
};

TEST_P(ReadTextWithBomCases, ReturnsTheStreamToRead)
{
  const BomCase& c = GetParam();
  QIStrStream in(c.data.data(), c.data.size());
  QIStream* text = ReadTextWithBom(in, nullptr);
  // Owns the result only when it is a new stream. Without a conversion the function returns the
  // input itself, which lives on the stack and must not be deleted.
  std::unique_ptr<QIStream> owned(text != &in ? text : nullptr);
  EXPECT_EQ(text != &in, c.converted);
  // Checked before ReadAll, which would move this same stream to its end.
  if (!c.converted) { EXPECT_EQ(in.TellG(), c.position); }
  EXPECT_EQ(ReadAll(*text), c.expected);
}

// The lengths are given where the data holds zero bytes, which would otherwise cut the string. In
// Utf16LENonAscii E9 00 is U+00E9, in UTF-8 C3 A9, and AC 20 is U+20AC, in UTF-8 E2 82 AC. A
// broken mark is not skipped: the position goes back to 0 and its bytes are read as text.
INSTANTIATE_TEST_SUITE_P(
  Marks, ReadTextWithBomCases,
  testing::Values(BomCase{"Utf16LE", std::string("\xFF\xFE\x61\x00\x62\x00", 6), true, 0, "ab"},
                  BomCase{"Utf16BE", std::string("\xFE\xFF\x00\x61\x00\x62", 6), true, 0, "ab"},
                  BomCase{"Utf16LENonAscii", std::string("\xFF\xFE\xE9\x00\xAC\x20", 6), true, 0, "\xC3\xA9\xE2\x82\xAC"},
                  BomCase{"Utf16OddByteDropped", std::string("\xFF\xFE\x61\x00\x62", 5), true, 0, "a"},
                  BomCase{"Utf16MarkOnly", std::string("\xFF\xFE", 2), true, 0, ""},
                  BomCase{"Utf8Mark", "\xEF\xBB\xBF\x78", false, 3, "x"},
                  BomCase{"Utf8MarkOnly", "\xEF\xBB\xBF", false, 3, ""},
                  BomCase{"BrokenUtf8Mark", "\xEF\xBB\x41", false, 0, "\xEF\xBB\x41"},
                  BomCase{"NoMark", "plain", false, 0, "plain"},
                  BomCase{"OneByte", "x", false, 0, "x"},
                  BomCase{"Empty", "", false, 0, ""}),
  [](const testing::TestParamInfo<BomCase>& info) { return std::string(info.param.name); });

TEST(ReadTextWithBom, UsesTheCallersTarget)
{
  const std::string data("\xFF\xFE\x41\x00", 4);
  QIStrStream in(data.data(), data.size());
  QIStrStream target;
  // The caller's stream comes back, so there is nothing new to delete here.
  EXPECT_EQ(ReadTextWithBom(in, &target), &target);
  EXPECT_EQ(ReadAll(target), "A");
}

// A surrogate pair whose halves fall into two 4096-byte blocks survives.
class BomSurrogateAcrossBlocks : public testing::TestWithParam<bool>
{
};

TEST_P(BomSurrogateAcrossBlocks, PairIsJoined)
{
  bool bigEndian = GetParam();
  // 2047 units take 4094 bytes. The first half of the pair fills bytes 4094 and 4095 of the block,
  // and the second half opens the next one.
  std::u16string units(2047, u'a');
  units += u"\U0001F600z";
  std::string data = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : units)
  {
    char lo = char(u & 0xFF), hi = char(u >> 8);
    data += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  // The first block after the mark ends between the two halves.
  ASSERT_EQ(data.substr(2 + 4094, 2), bigEndian ? std::string("\xD8\x3D") : std::string("\x3D\xD8"));
  QIStrStream in(data.data(), data.size());
  std::unique_ptr<QIStream> text(ReadTextWithBom(in, nullptr));
  ASSERT_NE(text.get(), &in);
  // The pair must come out as one character of four bytes. Halves converted one by one would give
  // two separate sequences.
  EXPECT_EQ(ReadAll(*text), std::string(2047, 'a') + "\xF0\x9F\x98\x80z");
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, BomSurrogateAcrossBlocks, testing::Bool());

TEST(ReadTextWithBom, Utf16FileIsConvertedWhole)
{
  TempDir dir;
  std::string path = dir.File("wide.txt");
  std::string data = "\xFF\xFE";
  std::string expected;
  for (int i = 0; i < 5000; ++i)
  {
    char c = char('a' + i % 26);
    // The letter first and then a zero byte, in the low-byte-first order that the mark announces.
    data += std::string{c, 0};
    expected += c;
  }
  WriteBytes(path, data);
  QIFStream in;
  in.Open(path.c_str());
  std::unique_ptr<QIStream> text(ReadTextWithBom(in, nullptr));
  ASSERT_NE(text.get(), &in);
  // Each letter shrinks from two bytes to one, so 10000 bytes behind the mark become 5000.
  EXPECT_EQ(text->GetSize(), 5000u);
  EXPECT_EQ(ReadAll(*text), expected);
}
} // namespace
