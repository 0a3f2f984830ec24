/*
 * Checks LzoDecodeStream against the LZO library's own compressors, against hand-written blocks
 * and against cut or bit-flipped ones. Each test puts coded bytes into a TestInput with a chosen
 * page size and hands its stream to Decode, which offers a block of exactly the given capacity and
 * returns the result, the produced count and the bytes. Compress supplies the coded data, and
 * WithTrailer adds bytes that the decoder must leave unread. The stream position afterwards
 * matters as much as the output, because a coded block carries its own end marker and other data
 * may follow it.
 */
#include "El/QStream/lzoDecode.hpp"

#include "El/QStream/qstream.hpp"
#include "El/QStream/tests/codecTestData.hpp"

#include <gtest/gtest.h>

#include <lzo/lzo1x.h>

#include <memory>

namespace
{
enum class Coder
{
  Lzo999Level8, // what serialisation writes
  // Both compressors write the same LZO1X format, so one decoder must read either; they differ in
  // the matches they choose.
  Lzo1,
};

const Bytes Trailer = {0xA5, 0x5A, 0x00, 0xFF};

// The coded block, without the trailer.
Bytes Compress(Coder coder, const Bytes& data)
{
  // lzo_init has to succeed before the library is used. The function-local static runs it once,
  // while the check below repeats on each call.
  static const int init = lzo_init();
  EXPECT_EQ(init, LZO_E_OK);
  // The compressors are not told the size of this buffer, so it must hold the worst case, where
  // the data grows: 300000 bytes get 300000 + 18750 + 67 = 318817, and empty input still gets 67
  // for the end marker.
  Bytes out(data.size() + data.size() / 16 + 64 + 3);
  std::vector<unsigned char> work(std::max<size_t>(LZO1X_999_MEM_COMPRESS, LZO1X_1_MEM_COMPRESS));
  lzo_uint length = 0;
  int r = coder == Coder::Lzo999Level8
            ? lzo1x_999_compress_level(data.data(), data.size(), out.data(), &length, work.data(), nullptr, 0,
                                       nullptr, 8)
            : lzo1x_1_compress(data.data(), data.size(), out.data(), &length, work.data());
  EXPECT_EQ(r, LZO_E_OK);
  out.resize(length);
  return out;
}

Bytes WithTrailer(Bytes coded)
{
  coded.insert(coded.end(), Trailer.begin(), Trailer.end());
  return coded;
}

struct Outcome
{
  int result;
  size_t produced;
  Bytes output;
};

Outcome Decode(QIStream& in, size_t capacity)
{
  // Exactly the capacity: a write past it is a heap overflow under ASan.
  auto block = std::make_unique<uint8_t[]>(capacity);
  // A value no test expects, so a decoder that returns without setting produced is noticed: the
  // failure tests want 0.
  size_t produced = 12345;
  int r = LzoDecodeStream(in, block.get(), capacity, produced, nullptr);
  // The bytes are copied out only on LzoOk, before the block is freed; after an error the output
  // stays empty.
  Outcome o{r, produced, Bytes(block.get(), block.get() + (r == LzoOk ? produced : 0))};
  return o;
}

struct LzoCase
{
  Coder coder;
  Content content;
  size_t size;
};

void PrintTo(const LzoCase& c, std::ostream* os)
{
  *os << ContentName(c.content) << ' ' << c.size;
}

// The coder is part of the name because the same content and size occur once for each coder, and
// test names must be unique.
std::string LzoCaseName(const testing::TestParamInfo<LzoCase>& info)
{
  const LzoCase& c = info.param;
  return std::string(c.coder == Coder::Lzo999Level8 ? "L999" : "L1") + ContentName(c.content) +
         std::to_string(c.size);
}

class LzoRoundTrip : public testing::TestWithParam<LzoCase>
{
};

TEST_P(LzoRoundTrip, DecodesExactlyAndStopsBeforeTheTrailer)
{
  const LzoCase& c = GetParam();
  // The seed depends on the size alone (17 gives 534), so both coders compress the same data and a
  // failure can be repeated.
  Bytes data = MakeContent(c.content, c.size, uint32_t(c.size * 31 + 7));
  Bytes coded = Compress(c.coder, data);
  // One memory page, and pages of 1, 7 and 4096 bytes.
  for (size_t page : {size_t(0), size_t(1), size_t(7), size_t(4096)})
  {
    if (page == 1 && c.size > 5000) continue; // a page per byte is slow; 7 shows the same
    SCOPED_TRACE(testing::Message() << "page " << page);
    TestInput input(WithTrailer(coded), page);
    QIStream& in = input.Stream();

    // The capacity is the exact data size, so a decoder that needs spare room at the end fails
    // here.
    Outcome o = Decode(in, data.size());
    ASSERT_EQ(o.result, LzoOk);
    EXPECT_EQ(o.produced, data.size());
    EXPECT_TRUE(o.output == data);
    // The position must be just behind the end marker. A decoder that reads ahead without stepping
    // back would pass the output checks and fail this one.
    EXPECT_EQ(in.TellG(), coded.size());
    EXPECT_FALSE(in.Eof());
    EXPECT_FALSE(in.Fail());
    Bytes rest(Trailer.size());
    EXPECT_EQ(in.Read(rest.data(), rest.size()), Trailer.size());
    EXPECT_EQ(rest, Trailer);
  }
}

// 2 coders, 3 contents and 7 sizes give 42 cases. The sizes 70000 and 300000 exceed the 49151
// bytes an LZO1X match can reach back.
std::vector<LzoCase> RoundTripCases()
{
  std::vector<LzoCase> cases;
  for (Coder coder : {Coder::Lzo999Level8, Coder::Lzo1})
    for (Content content : {Content::Mixed, Content::Random, Content::Zeros})
      for (size_t size : {size_t(0), size_t(1), size_t(17), size_t(300), size_t(5000), size_t(70000), size_t(300000)})
        cases.push_back({coder, content, size});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Lzo, LzoRoundTrip, testing::ValuesIn(RoundTripCases()), LzoCaseName);

TEST(LzoDecodeStream, EndMarkerAloneIsAnEmptyBlock)
{
  // A first byte above 17 starts a literal run, but 0x11 is exactly 17 and is read as an
  // instruction: a match with distance 0, which is the end marker.
  Bytes coded = {0x11, 0x00, 0x00, 'X'};
  TestInput input(coded, 0);
  Outcome o = Decode(input.Stream(), 16);
  EXPECT_EQ(o.result, LzoOk);
  EXPECT_EQ(o.produced, 0u);
  EXPECT_EQ(input.Stream().TellG(), 3u);
  EXPECT_EQ(input.Stream().Get(), 'X');
}

struct CraftedCase
{
  const char* name;
  // A first byte above 17 means that many literals plus 17: 0x12 is one literal, 0x15 is four. The
  // bytes 0x11, 0x00, 0x00 end a block.
  Bytes coded;
  size_t capacity;
  int result;
  Bytes output; // when the result is LzoOk
};

void PrintTo(const CraftedCase& c, std::ostream* os)
{
  *os << c.name;
}

class LzoCrafted : public testing::TestWithParam<CraftedCase>
{
};

TEST_P(LzoCrafted, Decodes)
{
  const CraftedCase& c = GetParam();
  // With one byte per page, each instruction that takes several bytes is also read across page
  // borders.
  for (size_t page : {size_t(0), size_t(1)})
  {
    TestInput input(c.coded, page);
    Outcome o = Decode(input.Stream(), c.capacity);
    EXPECT_EQ(o.result, c.result) << "page " << page;
    if (c.result == LzoOk)
    {
      EXPECT_EQ(o.output, c.output);
      EXPECT_EQ(input.Stream().TellG(), c.coded.size());
    }
    else EXPECT_EQ(o.produced, 0u) << "produced is set only at the end marker";
  }
}

// In 0x40, 0x00 the length is (0x40 >> 5) + 1 = 3 and the distance 1; 0x44 makes the distance 2,
// one more than the single byte written. In 0x11, 0x04, 0x00 the distance is 16384 + 1. Each zero
// length byte adds 255, so 0x00, 0x00, 0x01 means 255 + 15 + 1 + 3 = 274 literals, and the
// capacity error comes before the missing input is noticed. A run of only zeros never finishes its
// length, so there the input error wins.
INSTANTIATE_TEST_SUITE_P(
  Lzo, LzoCrafted,
  testing::Values(
    // One literal, then a 3-byte match one back: the copy overlaps itself.
    CraftedCase{"OverlappingMatch", {0x12, 'A', 0x40, 0x00, 0x11, 0x00, 0x00}, 4, LzoOk, {'A', 'A', 'A', 'A'}},
    CraftedCase{"MatchBeforeStart", {0x12, 'A', 0x44, 0x00, 0x11, 0x00, 0x00}, 16, LzoLookbehindOverrun, {}},
    // A far match (16385 back or more) right at the start.
    CraftedCase{"FarMatchBeforeStart", {0x12, 'A', 0x11, 0x04, 0x00, 0x11, 0x00, 0x00}, 16,
                LzoLookbehindOverrun, {}},
    CraftedCase{"LiteralsPastCapacity", {0x15, 'a', 'b', 'c', 'd', 0x11, 0x00, 0x00}, 3, LzoOutputOverrun, {}},
    CraftedCase{"MatchPastCapacity", {0x12, 'A', 0x40, 0x00, 0x11, 0x00, 0x00}, 3, LzoOutputOverrun, {}},
    CraftedCase{"EndsInsideTheEndMarker", {0x12, 'A', 0x11, 0x00}, 16, LzoInputOverrun, {}},
    CraftedCase{"EmptyInput", {}, 16, LzoInputOverrun, {}},
    // A literal run whose length bytes are zeros up to the end of the input.
    CraftedCase{"ZeroLengthRunToTheEnd", Bytes(64, 0x00), 100, LzoInputOverrun, {}},
    CraftedCase{"LongLiteralRunPastCapacity", {0x00, 0x00, 0x01, 'a'}, 100, LzoOutputOverrun, {}},
    // The end marker with a long length is still the end marker.
    CraftedCase{"EndMarkerWithALongLength", {0x10, 0x00, 0x00, 0x05, 0x00, 0x00}, 0, LzoOk, {}}),
  [](const testing::TestParamInfo<CraftedCase>& info) { return std::string(info.param.name); });

// Every cut of a coded block stops at the end of the input with the error.
TEST(LzoDecodeStream, EveryTruncationStopsWithInputOverrun)
{
  for (Coder coder : {Coder::Lzo999Level8, Coder::Lzo1})
  {
    Bytes data = MakeContent(Content::Mixed, 3000, 99);
    Bytes coded = Compress(coder, data);
    // The loop stops one short of the full size, so even the longest cut lacks the last byte of
    // the end marker. The capacity is sufficient, which leaves the input as the only thing to run
    // out.
    for (size_t cut = 0; cut < coded.size(); ++cut)
      for (size_t page : {size_t(0), size_t(5)})
      {
        TestInput input(Bytes(coded.begin(), coded.begin() + ptrdiff_t(cut)), page);
        Outcome o = Decode(input.Stream(), data.size());
        ASSERT_EQ(o.result, LzoInputOverrun) << "cut " << cut << " page " << page;
        EXPECT_TRUE(input.Stream().Eof());
        EXPECT_EQ(o.produced, 0u);
      }
  }
}

TEST(LzoDecodeStream, SmallerCapacityStopsWithOutputOverrun)
{
  Bytes data = MakeContent(Content::Mixed, 20000, 4);
  Bytes coded = Compress(Coder::Lzo999Level8, data);
  // The last capacity, 19999, is one byte short, so the limit must hold up to the final copy.
  for (size_t capacity : {size_t(0), size_t(1), size_t(100), data.size() - 1})
  {
    TestInput input(coded, 0);
    EXPECT_EQ(Decode(input.Stream(), capacity).result, LzoOutputOverrun) << capacity;
  }
}

// Damaged blocks end with some result, never outside the block (ASan).
TEST(LzoDecodeStream, DamagedInputsStaySafe)
{
  // A fixed seed makes the same damage in each run, so a failing round can be repeated.
  std::mt19937 rng(2024);
  for (Content content : {Content::Mixed, Content::Random})
  {
    Bytes data = MakeContent(content, 8000, 5);
    Bytes coded = Compress(Coder::Lzo999Level8, data);
    for (int round = 0; round < 300; ++round)
    {
      Bytes damaged = coded;
      for (int flips = 1 + int(rng() % 4); flips > 0; --flips)
        damaged[rng() % damaged.size()] ^= uint8_t(1u << (rng() % 8));
      TestInput input(damaged, round % 2 ? 0 : 13);
      Outcome o = Decode(input.Stream(), data.size());
      // LzoOk is allowed too: a flipped bit inside a literal changes the output but not the
      // structure, and two flips may cancel each other.
      EXPECT_TRUE(o.result == LzoOk || o.result == LzoInputOverrun || o.result == LzoOutputOverrun ||
                  o.result == LzoLookbehindOverrun)
        << o.result;
      EXPECT_LE(o.produced, data.size());
      EXPECT_LE(input.Stream().TellG(), damaged.size());
    }
  }
}
} // namespace
