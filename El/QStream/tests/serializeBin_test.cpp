/*
 * Checks the binary serialiser in both directions: values are saved into memory, the bytes are
 * compared with ones built separately, and loading them must give the values back. Save gathers
 * the written bytes, and TestInput offers bytes for loading on one page or on small pages. Further
 * tests cut, damage or mismatch the bytes and look at two results: the error code kept in the
 * stream and the messages caught by CaptureAppFrame. Saving and loading have to agree on the coder
 * and on block sizes, since compressed blocks carry neither.
 */
#include "El/QStream/serializeBin.hpp"

#include "El/QStream/ssCompress.hpp"
#include "El/QStream/tests/codecTestData.hpp"
#include "Es/tests/support/captureAppFrame.hpp"

#include <gtest/gtest.h>

#include <lzo/lzo1x.h>

#include <functional>
#include <memory>
#include <string>

namespace
{
const std::string Warning = "Error in SerializeBinStream decoding";

// Builds the full text of a reported fault. The number is part of the message, so the callers'
// numbers have to match those the serialiser reports.
std::string Fault(int line, const char* text)
{
  return "El\\QStream\\serializeBin(" + std::to_string(line) + ") : " + text;
}

// Runs the transfer on a new saving stream and gives back what it wrote. The coder is chosen
// before the transfer starts, and an error while saving fails the calling test.
Bytes Save(const std::function<void(SerializeBinStream&)>& transfer, bool lzo = false)
{
  QOStrStream out;
  SerializeBinStream f(&out);
  f.SetLzo(lzo);
  transfer(f);
  EXPECT_EQ(f.GetError(), 0);
  return WrittenBytes(out);
}

// Codes the block by calling the LZO library directly, so the serialiser's output is compared with
// something it did not produce itself.
Bytes LzoLevel8(const Bytes& data)
{
  EXPECT_EQ(lzo_init(), LZO_E_OK);
  // Data that does not compress grows, so the buffer has room beyond the input: 1155 bytes for an
  // input of 1024. It is cut to the true length afterwards.
  Bytes out(data.size() + data.size() / 16 + 67);
  std::vector<unsigned char> work(LZO1X_999_MEM_COMPRESS);
  lzo_uint length = 0;
  EXPECT_EQ(lzo1x_999_compress_level(data.data(), data.size(), out.data(), &length, work.data(), nullptr, 0,
                                     nullptr, 8),
            LZO_E_OK);
  out.resize(length);
  return out;
}

// The same kind of reference for the other coder, made without a SerializeBinStream.
Bytes Lzss(const Bytes& data)
{
  QOStrStream out;
  LzssEncodeBlock(out, data.data(), data.size());
  return WrittenBytes(out);
}

// Writes the lowest byte first, whatever the byte order of the machine: 8 becomes 08 00 00 00.
Bytes Le32(uint32_t v)
{
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// --- Round trip of a record as a format would transfer it ----------------------

struct Record
{
  int32_t number = 0;
  uint32_t counts[6] = {};
  int32_t signedCount = 0;
  RStringB name;
  RString plain;
  Bytes block;
  // Follows the block, so it loads correctly only if the block was consumed to its exact end.
  RStringB tail;
  int32_t endOffset = 0; // loading: what the placeholder held
};

// One function for saving and loading, so the order of the calls is the layout of the record and
// cannot differ between the two directions.
void TransferRecord(SerializeBinStream& f, Record& r, bool compressed)
{
  if (!f.Version(8, 8)) return;
  QFileSize slot = 0;
  // Saving leaves a slot to be filled in at the end; loading reads the same four bytes as an
  // ordinary integer.
  if (f.IsSaving())
    slot = f.ReservePlaceholder();
  else
    r.endOffset = f.LoadInt();
  f.TransferInt(r.number);
  for (uint32_t& c : r.counts) f.TransferCompressedInt(c);
  f.TransferCompressedInt(r.signedCount);
  f.TransferString(r.name);
  f.TransferString(r.plain);
  // The block does not store its own length, so the size goes in front of it. While loading, the
  // transfer replaces this 0 by the stored value.
  uint32_t size = uint32_t(r.block.size());
  f.TransferCompressedInt(size);
  // The memory has to be there before data() is taken below. The filler differs from zero, so
  // bytes that were never loaded do not pass as zeros.
  if (f.IsLoading()) r.block.assign(size, 0xCC);
  f.TransferCompressed(r.block.data(), size, compressed);
  f.TransferString(r.tail);
  // Has to come last: without a value it stores the current write position, which is then the end
  // of the record.
  if (f.IsSaving()) f.PatchPlaceholder(slot);
}

struct RecordCase
{
  bool lzo;
  bool compressed;
  Content content;
  size_t blockSize;
};

// Found by GoogleTest when it prints a parameter, so a failed case shows its settings and not raw
// bytes.
void PrintTo(const RecordCase& c, std::ostream* os)
{
  *os << (c.lzo ? "lzo " : "lzss ") << (c.compressed ? "compressed " : "raw ") << ContentName(c.content) << ' '
      << c.blockSize;
}

// The second parameter is the page size handed to TestInput: 0 keeps the data on one page, 61
// splits values and blocks over many.
class SerializeRoundTrip : public testing::TestWithParam<std::tuple<RecordCase, size_t>>
{
};

TEST_P(SerializeRoundTrip, LoadsWhatWasSaved)
{
  // Named, not a structured binding: the lambdas below capture it.
  const RecordCase& c = std::get<0>(GetParam());
  const size_t page = std::get<1>(GetParam());
  Record saved;
  saved.number = -123456789;
  // Values at the edges of the seven-bit groups: 127 is the last that fits one byte, 128 needs
  // two, 2^28 - 1 fills four, and the largest needs five.
  const uint32_t counts[6] = {0, 127, 128, 300, (1u << 28) - 1, 0xFFFFFFFFu};
  std::copy(std::begin(counts), std::end(counts), saved.counts);
  saved.signedCount = -2;
  saved.name = RStringB("CfgVehicles");
  saved.plain = RString("plain text");
  saved.block = MakeContent(c.content, c.blockSize, uint32_t(c.blockSize + 5));
  saved.tail = RStringB("after the block");

  Bytes bytes = Save([&](SerializeBinStream& f) { TransferRecord(f, saved, c.compressed); }, c.lzo);

  TestInput input(bytes, page);
  SerializeBinStream f(&input.Stream());
  f.SetLzo(c.lzo);
  Record loaded;
  // The same function and the same settings as for saving. Another coder or flag would read the
  // block as something else.
  TransferRecord(f, loaded, c.compressed);

  EXPECT_EQ(f.GetError(), 0);
  EXPECT_EQ(f.GetVersion(), 8);
  // The slot was patched when everything had been written, so it holds the total length. The next
  // check shows that loading consumed just as much.
  EXPECT_EQ(loaded.endOffset, int32_t(bytes.size()));
  EXPECT_EQ(f.TellG(), bytes.size());
  EXPECT_EQ(loaded.number, saved.number);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(loaded.counts[i], saved.counts[i]) << i;
  EXPECT_EQ(loaded.signedCount, -2);
  EXPECT_TRUE(loaded.name == saved.name) << "the loaded text is interned";
  EXPECT_STREQ(loaded.plain.CStr(), "plain text");
  EXPECT_TRUE(loaded.block == saved.block);
  EXPECT_STREQ(loaded.tail.CStr(), "after the block");
}

std::vector<RecordCase> RecordCases()
{
  std::vector<RecordCase> cases;
  for (bool lzo : {false, true})
  {
    // 1023 and 1024 lie on the two sides of the limit from which blocks are coded, and 0 and 1 are
    // the smallest blocks.
    for (size_t size : {size_t(0), size_t(1), size_t(1023), size_t(1024), size_t(4097), size_t(100000)})
      cases.push_back({lzo, true, Content::Mixed, size});
    // Incompressible data grows; a long run shrinks to almost nothing.
    cases.push_back({lzo, true, Content::Random, 5000});
    cases.push_back({lzo, true, Content::Zeros, 70000});
    cases.push_back({lzo, false, Content::Mixed, 5000});
  }
  return cases;
}

// Nine records for each of the two coders, each on both page sizes, make 36 runs.
INSTANTIATE_TEST_SUITE_P(Serialize, SerializeRoundTrip,
                         testing::Combine(testing::ValuesIn(RecordCases()), testing::Values(size_t(0), size_t(61))));

// --- Compressed blocks ---------------------------------------------------------

struct BlockFormatCase
{
  bool lzo;
  size_t size;
};

class CompressedBlockFormat : public testing::TestWithParam<BlockFormatCase>
{
};

// Below 1024 bytes a block is stored raw; from 1024 on it is the coder's
// output alone, with no length of its own.
TEST_P(CompressedBlockFormat, WritesRawOrTheCodersBytes)
{
  const BlockFormatCase& c = GetParam();
  Bytes data = MakeContent(Content::Mixed, c.size, 11);
  Bytes bytes = Save([&](SerializeBinStream& f) { f.WriteCompressed(data.data(), data.size()); }, c.lzo);
  // One byte decides: 1023 bytes come out unchanged with either coder, 1024 bytes as that coder's
  // output.
  Bytes expected = c.size < 1024 ? data : c.lzo ? LzoLevel8(data) : Lzss(data);
  EXPECT_TRUE(bytes == expected) << bytes.size() << " bytes, expected " << expected.size();
}

INSTANTIATE_TEST_SUITE_P(Serialize, CompressedBlockFormat,
                         testing::Values(BlockFormatCase{false, 1023}, BlockFormatCase{false, 1024},
                                         BlockFormatCase{false, 20000}, BlockFormatCase{true, 1023},
                                         BlockFormatCase{true, 1024}, BlockFormatCase{true, 20000}));

TEST(SerializeBinStream, SavesAMemoryStreamsContent)
{
  Bytes data = MakeContent(Content::Mixed, 3000, 3);
  for (bool lzo : {false, true})
    for (bool compressed : {false, true})
    {
      SCOPED_TRACE(testing::Message() << "lzo " << lzo << " compressed " << compressed);
      QOStrStream content;
      content.Write(data.data(), data.size());
      Bytes bytes = Save([&](SerializeBinStream& f) { f.SaveStreamContent(content, compressed); }, lzo);
      // 3000 bytes are above the limit, so the flag alone decides here between plain and coded
      // bytes.
      EXPECT_TRUE(bytes == (!compressed ? data : lzo ? LzoLevel8(data) : Lzss(data)));

      TestInput input(bytes, 0);
      SerializeBinStream f(&input.Stream());
      f.SetLzo(lzo);
      // The size comes from the original data, because the saved stream holds no length.
      Bytes loaded(data.size());
      f.TransferCompressed(loaded.data(), loaded.size(), compressed);
      EXPECT_EQ(f.GetError(), 0);
      EXPECT_TRUE(loaded == data);
    }
}

struct SkipCase
{
  bool lzo;
  bool compressed;
  size_t size;
};

class SkipCompressedBlock : public testing::TestWithParam<SkipCase>
{
};

TEST_P(SkipCompressedBlock, LeavesTheStreamBehindTheBlock)
{
  const SkipCase& c = GetParam();
  Bytes data = MakeContent(Content::Mixed, c.size, 21);
  // Written directly behind the block. Reading it back after the skip proves that the skip stopped
  // at the right byte, neither before nor behind.
  int32_t marker = 0x5EED1234;
  Bytes bytes = Save(
    [&](SerializeBinStream& f)
    {
      f.TransferCompressed(data.data(), data.size(), c.compressed);
      f.TransferInt(marker);
    },
    c.lzo);

  // Pages of 13 bytes make the skip cross many page edges.
  TestInput input(bytes, 13);
  SerializeBinStream f(&input.Stream());
  f.SetLzo(c.lzo);
  CaptureAppFrame capture;
  // Takes the size of the unpacked data, not the number of bytes stored, because that is what a
  // caller knows.
  f.SkipCompressed(data.size(), c.compressed);
  EXPECT_EQ(f.LoadInt(), marker);
  EXPECT_EQ(f.GetError(), 0);
  EXPECT_EQ(capture.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Serialize, SkipCompressedBlock,
                         testing::Values(SkipCase{false, false, 5000}, SkipCase{false, true, 1023},
                                         SkipCase{false, true, 1024}, SkipCase{false, true, 30000},
                                         SkipCase{true, true, 1023}, SkipCase{true, true, 30000}));

// An LZO block that produces fewer or more bytes than the caller expects is
// broken, even though the coded data itself is sound.
TEST(SerializeBinStream, LzoBlockOfAnotherSizeIsAnError)
{
  Bytes data = MakeContent(Content::Mixed, 1500, 8);
  Bytes bytes = LzoLevel8(data);
  // None is below 1024, since such a block would be taken as raw and never reach the LZO decoder.
  // 1499 gives one byte too little room for the 1500 produced, 1501 expects one too many.
  for (size_t expected : {size_t(1024), size_t(1499), size_t(1501), size_t(2000)})
  {
    SCOPED_TRACE(expected);
    TestInput input(bytes, 0);
    SerializeBinStream f(&input.Stream());
    f.SetLzo(true);
    // Exactly the expected size: a write past it is a heap overflow under ASan.
    auto block = std::make_unique<uint8_t[]>(expected);
    CaptureAppFrame capture;
    f.ReadCompressed(block.get(), expected);
    EXPECT_EQ(f.GetError(), 4);
    EXPECT_EQ(capture.Count(), 0u) << "LZO failures are silent";
  }
}

// A literal, then a match that reaches before the block's start.
TEST(SerializeBinStream, DamagedLzoBlockIsASilentError)
{
  Bytes bytes = {0x12, 'A', 0x44, 0x00, 0x11, 0x00, 0x00};
  // Skipping has to notice the damage just as reading does.
  for (bool skip : {false, true})
  {
    TestInput input(bytes, 0);
    SerializeBinStream f(&input.Stream());
    f.SetLzo(true);
    CaptureAppFrame capture;
    // 1024 is the smallest size that is decoded at all; below it the bytes would be copied as they
    // are.
    auto block = std::make_unique<uint8_t[]>(1024);
    if (skip) f.SkipCompressed(1024, true);
    else f.ReadCompressed(block.get(), 1024);
    EXPECT_EQ(f.GetError(), 4);
    EXPECT_EQ(capture.Count(), 0u);
  }
}

TEST(SerializeBinStream, BrokenLzssBlockWarns)
{
  Bytes data = MakeContent(Content::Mixed, 2000, 4);
  Bytes bytes = Lzss(data);
  // Only the last byte changes, by one bit, so the fault shows when the whole block has been
  // decoded and its sum is compared.
  bytes[bytes.size() - 1] ^= 0x01; // the sum
  for (bool skip : {false, true})
  {
    TestInput input(bytes, 0);
    SerializeBinStream f(&input.Stream());
    CaptureAppFrame capture;
    Bytes loaded(data.size());
    if (skip) f.SkipCompressed(data.size(), true);
    else f.ReadCompressed(loaded.data(), loaded.size());
    EXPECT_EQ(f.GetError(), 4);
    // One warning and no more, whether the block was read or skipped.
    EXPECT_EQ(capture.Texts(CaptureAppFrame::Warning), std::vector<std::string>{Warning});
  }
}

// --- Truncated inputs ----------------------------------------------------------

enum class Item
{
  CompressedInt,
  String,
  LzssBlock,
  LzoBlock,
  SkippedLzssBlock,
  SkippedLzoBlock,
};

struct TruncationCase
{
  const char* name;
  Item item;
};

class Truncated : public testing::TestWithParam<TruncationCase>
{
};

// Every cut of the item's bytes, on one page and on small pages, ends with
// error 4.
TEST_P(Truncated, EndsWithError4)
{
  const Item item = GetParam().item;
  // Used for saving and for loading, because the bytes do not say which coder made them.
  const bool lzo = item == Item::LzoBlock || item == Item::SkippedLzoBlock;
  const bool skip = item == Item::SkippedLzssBlock || item == Item::SkippedLzoBlock;
  Bytes data = MakeContent(Content::Mixed, 3000, 17);
  // Above 2^28, so it takes five bytes and can be cut at five places, four of them inside the
  // number.
  uint32_t number = 0xFEDCBA98;
  RStringB text("hello");
  Bytes bytes = Save(
    [&](SerializeBinStream& f)
    {
      // The skipped items are saved like the read ones; only loading treats them differently.
      if (item == Item::CompressedInt) f.TransferCompressedInt(number);
      else if (item == Item::String) f.TransferString(text);
      else f.WriteCompressed(data.data(), data.size());
    },
    lzo);

  // Stops before the full length, since the uncut item would load without an error. Cut 0 is an
  // empty input.
  for (size_t cut = 0; cut < bytes.size(); ++cut)
    for (size_t page : {size_t(0), size_t(7)})
    {
      SCOPED_TRACE(testing::Message() << "cut " << cut << " page " << page);
      TestInput input(Bytes(bytes.begin(), bytes.begin() + ptrdiff_t(cut)), page);
      SerializeBinStream f(&input.Stream());
      f.SetLzo(lzo);
      CaptureAppFrame capture;
      uint32_t value = 0;
      RStringB loaded;
      // Allocated anew at the exact size for each cut, so one run cannot leave data for the next.
      auto block = std::make_unique<uint8_t[]>(data.size());
      switch (item)
      {
      case Item::CompressedInt: f.TransferCompressedInt(value); break;
      case Item::String: f.TransferString(loaded); break;
      default:
        if (skip) f.SkipCompressed(data.size(), true);
        else f.ReadCompressed(block.get(), data.size());
        break;
      }
      // An assertion, so the first failing cut ends the test and the rest do not add their own
      // failures.
      ASSERT_EQ(f.GetError(), 4);
      // The error code is the same for all items but the reports differ: LZO stays silent and LZSS
      // warns. Messages for the integer and the string are not checked here.
      if (lzo)
      {
        EXPECT_EQ(capture.Count(), 0u);
      }
      else if (item == Item::LzssBlock || item == Item::SkippedLzssBlock)
      {
        EXPECT_TRUE(capture.Contains(Warning));
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Serialize, Truncated,
                         testing::Values(TruncationCase{"CompressedInt", Item::CompressedInt},
                                         TruncationCase{"String", Item::String},
                                         TruncationCase{"LzssBlock", Item::LzssBlock},
                                         TruncationCase{"LzoBlock", Item::LzoBlock},
                                         TruncationCase{"SkippedLzssBlock", Item::SkippedLzssBlock},
                                         TruncationCase{"SkippedLzoBlock", Item::SkippedLzoBlock}),
                         [](const testing::TestParamInfo<TruncationCase>& info) { return info.param.name; });

// Plain values follow the input stream's rules: missing bytes read as 0xFF,
// and the serialisation error stays 0.
TEST(SerializeBinStream, PlainValuesPastTheEndAreNotAnError)
{
  Bytes bytes = {0x01, 0x02};
  TestInput input(bytes, 0);
  SerializeBinStream f(&input.Stream());
  int32_t value = 0;
  f.TransferInt(value);
  // Two bytes are there and two are missing: 01 02 FF FF, lowest first, is 0xFFFF0201. The LoadInt
  // after it finds nothing at all and gives -1.
  EXPECT_EQ(uint32_t(value), 0xFFFF0201u);
  EXPECT_EQ(f.LoadInt(), -1);
  // Starts as zeros, so the 0xFF checked below came from the transfer.
  uint8_t raw[3] = {};
  f.Transfer(raw, sizeof(raw));
  EXPECT_EQ(raw[2], 0xFF);
  EXPECT_EQ(f.GetError(), 0);
}

// --- Compressed integers -------------------------------------------------------

struct CompressedIntCase
{
  uint32_t value;
  Bytes bytes;
};

void PrintTo(const CompressedIntCase& c, std::ostream* os)
{
  *os << c.value;
}

class CompressedInt : public testing::TestWithParam<CompressedIntCase>
{
};

TEST_P(CompressedInt, WritesSevenBitGroupsAndReadsThemBack)
{
  const CompressedIntCase& c = GetParam();
  uint32_t value = c.value;
  EXPECT_EQ(Save([&](SerializeBinStream& f) { f.TransferCompressedInt(value); }), c.bytes);

  Bytes withNext = c.bytes;
  // A byte behind the number shows that decoding stops by itself: the position must equal the
  // coded length and leave this byte unread.
  withNext.push_back(0x2A);
  TestInput input(withNext, 0);
  SerializeBinStream f(&input.Stream());
  uint32_t loaded = 0;
  f.TransferCompressedInt(loaded);
  EXPECT_EQ(loaded, c.value);
  EXPECT_EQ(f.GetError(), 0);
  EXPECT_EQ(f.TellG(), c.bytes.size());
}

// The low seven bits go first, and the top bit says that more follow. 300 is 2 * 128 + 44: 44 is
// 0x2C, with the top bit 0xAC, and then comes 02. The largest value leaves four bits for its fifth
// byte, hence 0x0F.
INSTANTIATE_TEST_SUITE_P(Serialize, CompressedInt,
                         testing::Values(CompressedIntCase{0, {0x00}}, CompressedIntCase{127, {0x7F}},
                                         CompressedIntCase{128, {0x80, 0x01}}, CompressedIntCase{300, {0xAC, 0x02}},
                                         CompressedIntCase{(1u << 28) - 1, {0xFF, 0xFF, 0xFF, 0x7F}},
                                         CompressedIntCase{1u << 28, {0x80, 0x80, 0x80, 0x80, 0x01}},
                                         CompressedIntCase{0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}}));

struct BrokenCompressedIntCase
{
  const char* name;
  Bytes bytes;
  int32_t errorBefore;
  // Position after the attempt, which shows how far the loader went before it gave up.
  size_t consumed;
  int32_t errorAfter;
};

class BrokenCompressedInt : public testing::TestWithParam<BrokenCompressedIntCase>
{
};

// A sixth group cannot belong to a 32-bit value, and a stream that already
// failed reads no further than one byte.
TEST_P(BrokenCompressedInt, StopsEarly)
{
  const BrokenCompressedIntCase& c = GetParam();
  TestInput input(c.bytes, 0);
  SerializeBinStream f(&input.Stream());
  // Set before the transfer, so a stream that has already failed can be tested as well; 0 is the
  // ordinary start.
  f.SetError(c.errorBefore);
  uint32_t value = 1;
  f.TransferCompressedInt(value);
  EXPECT_EQ(f.GetError(), c.errorAfter);
  EXPECT_EQ(f.TellG(), c.consumed);
}

// In SixGroups the fifth byte still announces another, which is refused after 5 bytes without
// reading the sixth. EndsInsideTheValue takes both its bytes and then meets the end. AfterAnError
// takes one byte and keeps the old error.
INSTANTIATE_TEST_SUITE_P(
  Serialize, BrokenCompressedInt,
  testing::Values(BrokenCompressedIntCase{"SixGroups", {0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x00}, 0, 5, 4},
                  BrokenCompressedIntCase{"EndsInsideTheValue", {0x80, 0x80}, 0, 2, 4},
                  BrokenCompressedIntCase{"AfterAnError", {0x80, 0x01, 0x00}, 4, 1, 4}),
  [](const testing::TestParamInfo<BrokenCompressedIntCase>& info) { return info.param.name; });

// --- Strings -------------------------------------------------------------------

class StringRoundTrip : public testing::TestWithParam<size_t>
{
};

// Around the 4096 bytes collected without the heap.
TEST_P(StringRoundTrip, InternsTheLoadedText)
{
  std::string text;
  for (size_t i = 0; i < GetParam(); ++i) text.push_back(char(1 + i % 255)); // 0xFF included, no 0
  RStringB saved(text.c_str());
  Bytes bytes = Save([&](SerializeBinStream& f) { f.TransferString(saved); });
  // The text is stored with one closing zero and no length in front, which is why it cannot
  // contain a zero itself.
  ASSERT_EQ(bytes.size(), text.size() + 1);
  EXPECT_EQ(bytes.back(), 0);

  TestInput input(bytes, 0);
  SerializeBinStream f(&input.Stream());
  // Holds another text first, so the checks also show that loading replaces it, even by an empty
  // one.
  RStringB loaded("something else");
  f.TransferString(loaded);
  EXPECT_EQ(f.GetError(), 0);
  EXPECT_EQ(std::string(loaded.CStr()), text);
  EXPECT_TRUE(loaded == saved);
}

// 4095, 4096 and 4097 surround the limit of the fixed buffer, and 20000 goes far beyond it.
INSTANTIATE_TEST_SUITE_P(Serialize, StringRoundTrip,
                         testing::Values(size_t(0), size_t(1), size_t(300), size_t(4095), size_t(4096),
                                         size_t(4097), size_t(20000)));

struct EofStringCase
{
  const char* name;
  Bytes bytes;
  std::string text;
};

class StringAtEndOfData : public testing::TestWithParam<EofStringCase>
{
};

TEST_P(StringAtEndOfData, KeepsTheBytesAndReportsTheFault)
{
  const EofStringCase& c = GetParam();
  TestInput input(c.bytes, 0);
  SerializeBinStream f(&input.Stream());
  CaptureAppFrame capture;
  RStringB loaded("old");
  f.TransferString(loaded);
  // What was read before the end is kept as the text, although the transfer counts as failed. The
  // old content is gone even when there was no byte.
  EXPECT_EQ(std::string(loaded.CStr()), c.text);
  EXPECT_EQ(f.GetError(), 4);
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Failure), std::vector<std::string>{Fault(425, "EOF in string")});

  // A later sound transfer does not clear the error.
  RStringB next;
  // A size of 2 takes in the literal's own terminator, so this string is complete and its transfer
  // has no reason to fail.
  QIStrStream good("x", 2);
  SerializeBinStream g(&good);
  g.SetError(4);
  g.TransferString(next);
  EXPECT_EQ(g.GetError(), 4);
}

INSTANTIATE_TEST_SUITE_P(Serialize, StringAtEndOfData,
                         testing::Values(EofStringCase{"NoTerminator", {0x61, 0x62}, "ab"},
                                         EofStringCase{"Empty", {}, ""},
                                         EofStringCase{"LongNoTerminator", Bytes(5000, 'z'),
                                                       std::string(5000, 'z')}),
                         [](const testing::TestParamInfo<EofStringCase>& info) { return info.param.name; });

// RString follows other rules than RStringB: 0xFF ends the text just like 0, so running out of
// data ends it too, with neither an error nor a message.
TEST(SerializeBinStream, PlainStringStopsAtFFSilently)
{
  struct Case
  {
    Bytes bytes;
    const char* text;
    // Counts the byte that ended the text: "a" followed by 0xFF takes 2. Where the data ran out
    // there is no such byte, and "ab" takes 2 as well.
    size_t consumed;
  } cases[] = {
    {{0x61, 0xFF, 0x62, 0x00}, "a", 2},
    {{0x61, 0x62, 0x00, 0x63}, "ab", 3},
    {{0x61, 0x62}, "ab", 2}, // the end of data reads as 0xFF
  };
  for (const Case& c : cases)
  {
    TestInput input(c.bytes, 0);
    SerializeBinStream f(&input.Stream());
    CaptureAppFrame capture;
    RString loaded("old");
    f.TransferString(loaded);
    EXPECT_STREQ(loaded.CStr(), c.text);
    EXPECT_EQ(input.Stream().TellG(), c.consumed);
    EXPECT_EQ(f.GetError(), 0);
    EXPECT_EQ(capture.Count(), 0u);
  }
  RString empty;
  EXPECT_EQ(Save([&](SerializeBinStream& f) { f.TransferString(empty); }), Bytes{0x00});
}

// --- Version and placeholders --------------------------------------------------

struct VersionCase
{
  Bytes stored;
  int32_t minimum, current;
  bool result;
  // The number expected from GetVersion, which is kept even when the version is refused, so a
  // caller can say what it found.
  int32_t version;
};

class VersionCheck : public testing::TestWithParam<VersionCase>
{
};

TEST_P(VersionCheck, AcceptsTheRangeAndKeepsTheValueRead)
{
  const VersionCase& c = GetParam();
  TestInput input(c.stored, 0);
  SerializeBinStream f(&input.Stream());
  EXPECT_EQ(f.Version(c.minimum, c.current), c.result);
  EXPECT_EQ(f.GetVersion(), c.version);
  // A refused version is no stream error. The caller learns of it only from the result, so that
  // must not be ignored.
  EXPECT_EQ(f.GetError(), 0);
}

// Both limits belong to the range: 5 and 8 pass, 4 and 9 do not. With no data at all the four
// missing bytes read as 0xFF, which makes the version -1.
INSTANTIATE_TEST_SUITE_P(Serialize, VersionCheck,
                         testing::Values(VersionCase{Le32(4), 5, 8, false, 4}, VersionCase{Le32(9), 5, 8, false, 9},
                                         VersionCase{Le32(5), 5, 8, true, 5}, VersionCase{Le32(8), 5, 8, true, 8},
                                         // Signed: a huge stored value is negative.
                                         VersionCase{Le32(0x80000005u), 5, 8, false, int32_t(0x80000005u)},
                                         VersionCase{Le32(0x56415272), 0x56415272, 0x56415272, true, 0x56415272},
                                         VersionCase{{}, 5, 8, false, -1}));

TEST(SerializeBinStream, SavingAVersionWritesTheCurrentOne)
{
  QOStrStream out;
  SerializeBinStream f(&out);
  // Until Version has been called, -1 stands for no version.
  EXPECT_EQ(f.GetVersion(), -1);
  EXPECT_TRUE(f.Version(5, 8));
  // Saving takes the current version and has no use for the minimum: 8 is stored, not 5.
  EXPECT_EQ(f.GetVersion(), 8);
  EXPECT_EQ(WrittenBytes(out), Le32(8));
}

TEST(SerializeBinStream, PlaceholdersArePatchedInPlace)
{
  QOStrStream out;
  SerializeBinStream f(&out);
  // Bytes in front move the slot away from 0, so a patch written to the start of the stream would
  // be noticed.
  Bytes head(10, 0xAB);
  f.Transfer(head.data(), head.size());
  QFileSize slot = f.ReservePlaceholder();
  EXPECT_EQ(slot, 10u);
  for (int32_t v : {1, 2, 3}) f.TransferInt(v);
  f.PatchPlaceholder(slot);
  // 10 bytes, the slot of 4 and three integers make 26. Patching stores that position and then
  // returns to it, so later writes go on at the end.
  EXPECT_EQ(f.TellP(), 26u);

  Bytes bytes = WrittenBytes(out);
  ASSERT_EQ(bytes.size(), 26u);
  EXPECT_EQ(Bytes(bytes.begin() + 10, bytes.begin() + 14), Le32(26));
  EXPECT_EQ(Bytes(bytes.begin() + 14, bytes.end()), (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));

  // With a value of the caller's.
  f.PatchPlaceholder(slot, -7);
  EXPECT_EQ(f.TellP(), 26u);
  bytes = WrittenBytes(out);
  ASSERT_EQ(bytes.size(), 26u);
  EXPECT_EQ(Bytes(bytes.begin() + 10, bytes.begin() + 14), Le32(uint32_t(-7)));
  // The first byte behind the slot is unchanged, so the patch wrote four bytes and no more.
  EXPECT_EQ(bytes[14], 1);

  // Unpatched, a placeholder is -1.
  EXPECT_EQ(Save([](SerializeBinStream& g) { g.ReservePlaceholder(); }), Le32(0xFFFFFFFFu));
}

// --- Calls for the other direction ---------------------------------------------

struct WrongDirectionCase
{
  const char* name;
  // Picks the stream the call meets: true gives a loading one, false a saving one.
  bool onLoading;
  std::function<void(SerializeBinStream&)> call;
  int line;
  const char* text;
};

class WrongDirection : public testing::TestWithParam<WrongDirectionCase>
{
};

TEST_P(WrongDirection, IsAFaultThatChangesNothing)
{
  const WrongDirectionCase& c = GetParam();
  Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
  QIStrStream in(data.data(), data.size());
  // Both streams stand at 3 and not at 0, so a call that resets or moves a position is noticed.
  in.SeekG(3);
  QOStrStream out;
  out.Write("abc", 3);
  SerializeBinStream f = c.onLoading ? SerializeBinStream(&in) : SerializeBinStream(&out);
  CaptureAppFrame capture;
  c.call(f);
  // The full list is compared, so the wrong call has to report once and must not go on to further
  // faults.
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Failure), std::vector<std::string>{Fault(c.line, c.text)});
  EXPECT_EQ(in.TellG(), 3u);
  EXPECT_EQ(out.TellP(), 3u);
  EXPECT_EQ(out.GetSize(), 3u);
  EXPECT_EQ(f.GetError(), 0);
}

// PatchPlaceholder expects the same number and text as SeekP: the fault comes from its seek, and
// nothing is written after that. The two Tell calls also have to answer 0 in the wrong direction.
INSTANTIATE_TEST_SUITE_P(
  Serialize, WrongDirection,
  testing::Values(
    WrongDirectionCase{"TellG", false, [](SerializeBinStream& f) { EXPECT_EQ(f.TellG(), 0u); }, 36,
                       "File is not readable"},
    WrongDirectionCase{"TellP", true, [](SerializeBinStream& f) { EXPECT_EQ(f.TellP(), 0u); }, 48,
                       "File is not writeable"},
    WrongDirectionCase{"SeekG", false, [](SerializeBinStream& f) { f.SeekG(1); }, 60,
                       "Cannot SeekG on output stream"},
    WrongDirectionCase{"SeekP", true, [](SerializeBinStream& f) { f.SeekP(1); }, 71,
                       "Cannot SeekP on input stream"},
    WrongDirectionCase{"PatchPlaceholder", true, [](SerializeBinStream& f) { f.PatchPlaceholder(0); }, 71,
                       "Cannot SeekP on input stream"}),
  [](const testing::TestParamInfo<WrongDirectionCase>& info) { return std::string(info.param.name); });
} // namespace
