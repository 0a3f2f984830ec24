// The diff-stream writer: the records that a sequence of copy and insert
// ranges makes, read back by a reader of the test's own.

#include "KVSPatch/diffStream.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Serves a string as one side of the diff. A position before the start or past the end gives 0, so
// a writer that looks too far gets a byte that matches no letter of the test texts instead of
// reading outside the string.
class TextBytes : public DiffByteSource
{
public:
  explicit TextBytes(std::string text) : _text(std::move(text)) {}
  unsigned char ByteAt(int32_t position) override
  {
    return position >= 0 && size_t(position) < _text.size() ? (unsigned char)_text[size_t(position)] : 0;
  }

private:
  std::string _text;
};

// One step of a script for the writer. Flush ignores the position and the length.
struct Range
{
  enum Kind
  {
    Copy,
    Insert,
    Flush
  } _kind;
  int32_t _position;
  int32_t _length;
};

// A record as text: "C<pos>+<len>" for the copy, "I<pos>+<len>:<bytes>" for
// the insert.
std::vector<std::string> ReadRecords(const std::vector<unsigned char>& bytes)
{
  // Each record is a copy length, a copy position only if that length is above zero, an insert
  // length, and then an insert position and the bytes only if that one is above zero. Input that
  // ends too early gives the single element "truncated" and drops the records read before it.
  std::vector<std::string> records;
  size_t at = 0;
  auto next = [&](int32_t& value) {
    if (at + 4 > bytes.size()) return false;
    // Builds the number byte by byte, so the check does not depend on the byte order of the
    // machine.
    value = int32_t(uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                    uint32_t(bytes[at + 3]) << 24);
    at += 4;
    return true;
  };
  while (at < bytes.size())
  {
    std::string record;
    int32_t copyLen = 0, copyPos = 0, insertLen = 0, insertPos = 0;
    if (!next(copyLen)) return {"truncated"};
    if (copyLen > 0)
    {
      if (!next(copyPos)) return {"truncated"};
      record += "C" + std::to_string(copyPos) + "+" + std::to_string(copyLen);
    }
    if (!next(insertLen)) return {"truncated"};
    if (insertLen > 0)
    {
      // The position is read first and moves at by four, so the bound check on the right measures
      // the inserted bytes from where they really begin.
      if (!next(insertPos) || at + size_t(insertLen) > bytes.size()) return {"truncated"};
      if (!record.empty()) record += " ";
      record += "I" + std::to_string(insertPos) + "+" + std::to_string(insertLen) + ":" +
                std::string(bytes.begin() + long(at), bytes.begin() + long(at) + insertLen);
      at += size_t(insertLen);
    }
    records.push_back(record);
  }
  return records;
}

struct StreamCase
{
  const char* _name;
  const char* _old;
  const char* _new;
  std::vector<Range> _ranges;
  std::vector<std::string> _records;
};

// In StepsStopAtTheOldFilesStart the insert is "cc" and the copy is "X" from 1. The second "c"
// matches the old file's byte 0, so the copy becomes 0+2 and the insert 0+1; the first "c" stays,
// since nothing precedes position 0. In WholeInsertJoinsTheCopy the insert "cd" is used up, the
// copy grows to 2+4, and that continues the pending 0+2 to make 0+6.
const StreamCase streamCases[] = {
  {"OneCopy", "abcdef", "abcdef", {{Range::Copy, 0, 6}, {Range::Flush, 0, 0}}, {"C0+6"}},
  {"CopiesThatContinueMerge", "abcdef", "abcdef",
   {{Range::Copy, 0, 2}, {Range::Copy, 2, 4}, {Range::Flush, 0, 0}}, {"C0+6"}},
  {"CopiesApartFlush", "abcdef", "cdab",
   {{Range::Copy, 2, 2}, {Range::Copy, 0, 2}, {Range::Flush, 0, 0}}, {"C2+2", "C0+2"}},
  {"CopyThenInsertIsOneRecord", "abc", "abXY",
   {{Range::Copy, 0, 2}, {Range::Insert, 2, 2}, {Range::Flush, 0, 0}}, {"C0+2 I2+2:XY"}},
  {"InsertsThatContinueMerge", "", "XYZ",
   {{Range::Insert, 0, 1}, {Range::Insert, 1, 2}, {Range::Flush, 0, 0}}, {"I0+3:XYZ"}},
  {"InsertsApartFlush", "", "XYZW",
   {{Range::Insert, 0, 1}, {Range::Insert, 3, 1}, {Range::Flush, 0, 0}}, {"I0+1:X", "I3+1:W"}},
  {"InsertThenCopyFlushesTheInsertFirst", "abcdef", "XYcd",
   {{Range::Insert, 0, 2}, {Range::Copy, 2, 2}, {Range::Flush, 0, 0}}, {"I0+2:XY", "C2+2"}},
  // The inserted "cd" is the old file's "cd" before the copy at 4: the copy
  // takes it over and the insert keeps only "XY".
  {"InsertEndJoinsTheCopy", "abcdef", "XYcdef",
   {{Range::Insert, 0, 4}, {Range::Copy, 4, 2}, {Range::Flush, 0, 0}}, {"I0+2:XY", "C2+4"}},
  // All of the insert matches: no insert is left, and the copy continues
  // the pending one.
  {"WholeInsertJoinsTheCopy", "abcdef", "abcdef",
   {{Range::Copy, 0, 2}, {Range::Insert, 2, 2}, {Range::Copy, 4, 2}, {Range::Flush, 0, 0}}, {"C0+6"}},
  // No more steps than the copy has bytes before it.
  {"StepsStopAtTheOldFilesStart", "cX", "ccX",
   {{Range::Insert, 0, 2}, {Range::Copy, 1, 1}, {Range::Flush, 0, 0}}, {"I0+1:c", "C0+2"}},
  {"NothingForEmptyRanges", "abc", "abc",
   {{Range::Copy, 0, 0}, {Range::Insert, 0, -1}, {Range::Flush, 0, 0}, {Range::Flush, 0, 0}}, {}},
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c._name; }

class DiffStreamRecords : public testing::TestWithParam<StreamCase>
{
};

TEST_P(DiffStreamRecords, AsTheRangesAsk)
{
  TextBytes oldFile(GetParam()._old), newFile(GetParam()._new);
  // The new file comes first. Both arguments have the same type, so swapping them would still
  // compile. The writer is declared after both sources and is thus destroyed before them.
  DiffStreamWriter writer(newFile, oldFile);
  FILE* output = tmpfile();
  ASSERT_NE(output, nullptr);
  writer.AttachOutput(output);
  for (const Range& range : GetParam()._ranges)
  {
    switch (range._kind)
    {
    case Range::Copy:
      writer.AddCopyRange(range._position, range._length);
      break;
    case Range::Insert:
      writer.AddInsertRange(range._position, range._length);
      break;
    case Range::Flush:
      // Also holds for a flush with nothing pending, as in the last row, where it writes no
      // record.
      EXPECT_TRUE(writer.FlushRanges());
      break;
    }
  }
  // Each row ends with a flush, so no range may still be pending here.
  EXPECT_EQ(writer.CopyLen(), 0);
  EXPECT_EQ(writer.InsertLen(), 0);
  // A stream open for both must be flushed or repositioned between writing and reading. As the
  // position is still at the end, ftell gives the number of bytes written.
  fflush(output);
  long size = ftell(output);
  std::vector<unsigned char> bytes(size_t(size > 0 ? size : 0));
  rewind(output);
  ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), output), bytes.size());
  EXPECT_EQ(ReadRecords(bytes), GetParam()._records);
}

INSTANTIATE_TEST_SUITE_P(Cases, DiffStreamRecords, testing::ValuesIn(streamCases));

TEST(DiffStream, WritesLittleEndianIntegers)
{
  TextBytes oldFile(std::string(70000, 'o')), newFile("N");
  DiffStreamWriter writer(newFile, oldFile);
  FILE* output = tmpfile();
  ASSERT_NE(output, nullptr);
  writer.AttachOutput(output);
  // The bytes of both numbers differ from one another, so a wrong order shows. The range ends at
  // 66051 + 1029 = 67080, inside the 70000 bytes of the old file.
  writer.AddCopyRange(0x10203, 0x405);
  writer.AddInsertRange(0, 1);
  ASSERT_TRUE(writer.FlushRanges());
  fflush(output);
  rewind(output);
  unsigned char bytes[32] = {};
  // The buffer is larger than the 17 bytes expected (four integers and one inserted byte), so
  // surplus output would be noticed.
  ASSERT_EQ(fread(bytes, 1, sizeof bytes, output), 17u);
  const unsigned char expected[17] = {0x05, 0x04, 0, 0, 0x03, 0x02, 0x01, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'N'};
  EXPECT_EQ(memcmp(bytes, expected, sizeof expected), 0);
}

TEST(DiffStream, FlushWithoutOutputFailsAndClears)
{
  TextBytes oldFile("abc"), newFile("abc");
  DiffStreamWriter writer(newFile, oldFile);
  writer.AddCopyRange(0, 3);
  // Without an output the flush reports failure but still drops the pending range, so it is not
  // written later by mistake.
  EXPECT_FALSE(writer.FlushRanges());
  EXPECT_EQ(writer.CopyLen(), 0);
}

// Ranges near the largest position never wrap into a negative length.
TEST(DiffStream, RangesNearTheLimitDoNotOverflow)
{
  TextBytes oldFile(""), newFile("");
  DiffStreamWriter writer(newFile, oldFile);
  writer.AddCopyRange(0, INT32_MAX - 1);
  // Begins exactly where the pending copy ends, so it would normally merge, but the joined length
  // INT32_MAX - 1 + 5 does not fit. The new range has to stand alone; the inserts below check the
  // same with 2 + INT32_MAX.
  writer.AddCopyRange(INT32_MAX - 1, 5);
  EXPECT_EQ(writer.CopyPos(), INT32_MAX - 1);
  EXPECT_EQ(writer.CopyLen(), 5);
  writer.AddInsertRange(INT32_MAX - 2, 2);
  writer.AddInsertRange(INT32_MAX, INT32_MAX);
  EXPECT_EQ(writer.InsertPos(), INT32_MAX);
  EXPECT_EQ(writer.InsertLen(), INT32_MAX);
}

TEST(RangeCursor, MovesWithinItsRange)
{
  TextBytes bytes("abcd");
  // Stands on 'b' with one byte behind it and two ahead. A step moves one from one count to the
  // other, so their sum stays 3; a step that returns false changes nothing.
  RangeCursor cursor{&bytes, 1, 1, 2};
  EXPECT_EQ(cursor.Byte(), 'b');
  EXPECT_TRUE(cursor.Back());
  EXPECT_EQ(cursor.Byte(), 'a');
  EXPECT_FALSE(cursor.Back());
  EXPECT_TRUE(cursor.Forward());
  EXPECT_TRUE(cursor.Forward());
  EXPECT_TRUE(cursor.Forward());
  EXPECT_EQ(cursor.Byte(), 'd');
  EXPECT_FALSE(cursor.Forward());
  EXPECT_EQ(cursor._offset, 3);
  EXPECT_EQ(cursor._before, 3);
  EXPECT_EQ(cursor._after, 0);
}
} // namespace
