/*
 * Checks the LZSS coder and its four decoders: memory to memory, stream to memory, stream to
 * stream, and skipping. Encode makes blocks, DecodeWith or DecodeFrom runs one decoder and gathers
 * result, output, stream position and captured messages into a Decoded, and the tests compare
 * those. Round trips cover good blocks, a table of broken blocks pins the exact message of each
 * decoder, and random blocks are compared with ReferenceDecode, a plain second implementation of
 * the format.
 */
#include "El/QStream/ssCompress.hpp"

#include "El/QStream/tests/codecTestData.hpp"
#include "Es/Profiling/perfLog.hpp"
#include "Es/Profiling/timer.hpp"
#include "Es/tests/support/captureAppFrame.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace
{
// Put behind a coded block so that a decoder reading past the sum shows up as a wrong stream
// position instead of running into the end of the data.
const Bytes Trailer = {0xC3, 0x3C, 0x7E};

// The stream starts empty, so the end position the encoder returns must equal the number of bytes
// written.
Bytes Encode(const Bytes& data)
{
  QOStrStream out;
  QFileSize end = LzssEncodeBlock(out, data.data(), data.size());
  Bytes coded = WrittenBytes(out);
  EXPECT_EQ(end, coded.size());
  return coded;
}

// Appends the block's closing sum: the produced bytes added as unsigned values modulo 2^32, stored
// low byte first. A sum of 294 (0x126) becomes 26 01 00 00.
void AppendSum(Bytes& coded, const Bytes& produced)
{
  uint32_t sum = 0;
  for (uint8_t b : produced) sum += b;
  for (int i = 0; i < 4; ++i) coded.push_back(uint8_t(sum >> (8 * i)));
}

enum class Decoder
{
  Memory,   // memory block to memory
  Stream,   // stream to memory
  ToStream, // stream to output stream
  Skip,     // stream, discarding
};

const char* DecoderName(Decoder d)
{
  switch (d)
  {
  case Decoder::Memory: return "Memory";
  case Decoder::Stream: return "Stream";
  case Decoder::ToStream: return "ToStream";
  case Decoder::Skip: return "Skip";
  }
  return "?";
}

struct Decoded
{
  bool ok = false;
  Bytes output;                     // Memory, Stream: the whole block; ToStream: what was put
  // Stays empty for Decoder::Memory, which has no stream; tests look at it before comparing.
  std::optional<QFileSize> position; // the input stream's, after the run
  std::vector<std::string> messages;
};

// One of the stream decoders over in.
Decoded DecodeFrom(Decoder decoder, QIStream& in, int n)
{
  // Has to exist before the decoder runs, and its texts are taken before it goes out of scope.
  CaptureAppFrame capture;
  auto work = std::make_unique<LzssWork>();
  Decoded d;
  switch (decoder)
  {
  case Decoder::Stream:
    // A negative n gives an empty buffer while the decoder still receives the negative value. The
    // 0xEE fill keeps bytes the decoder left alone from passing as zeros.
    d.output.assign(size_t(std::max(n, 0)), 0xEE);
    d.ok = LzssDecode(*work, d.output.data(), n, in);
    break;
  case Decoder::ToStream:
  {
    QOStrStream out;
    d.ok = LzssDecodeToStream(*work, out, n, in);
    d.output = WrittenBytes(out);
    break;
  }
  default: d.ok = LzssSkip(*work, n, in); break;
  }
  d.position = in.TellG();
  d.messages = capture.Texts();
  return d;
}

// pageSize only reaches the stream decoders; Memory ignores it. The whole of coded is offered as
// input, including anything that follows the block.
Decoded DecodeWith(Decoder decoder, const Bytes& coded, int n, size_t pageSize = 0)
{
  if (decoder != Decoder::Memory)
  {
    TestInput input(coded, pageSize);
    return DecodeFrom(decoder, input.Stream(), n);
  }
  CaptureAppFrame capture;
  auto work = std::make_unique<LzssWork>();
  Decoded d;
  d.output.assign(size_t(std::max(n, 0)), 0xEE);
  d.ok = LzssDecodeMemory(*work, d.output.data(), n, coded.data(), coded.size());
  d.messages = capture.Texts();
  return d;
}

// Builds the full expected message, source position included. The numbers in the fault table
// therefore follow the layout of ssCompress, and moving a reporting statement there means updating
// the table.
std::string Fault(int line, const char* text)
{
  return "El\\QStream\\ssCompress(" + std::to_string(line) + ") : " + text;
}

// --- Round trips --------------------------------------------------------------

struct RoundTripCase
{
  Content content;
  size_t size;
};

// Found by googletest through the parameter's namespace, so a failing case is shown by content and
// size rather than as raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
  *os << ContentName(c.content) << ' ' << c.size;
}

class LzssRoundTrip : public testing::TestWithParam<RoundTripCase>
{
};

TEST_P(LzssRoundTrip, EveryDecoderDecodesWhatTheEncoderWrote)
{
  const RoundTripCase& c = GetParam();
  Bytes data = MakeContent(c.content, c.size, uint32_t(c.size + 17));
  Bytes coded = Encode(data);
  if (data.empty())
  {
    EXPECT_TRUE(coded.empty()) << "an empty block codes to nothing";
  }
  Bytes input = coded;
  input.insert(input.end(), Trailer.begin(), Trailer.end());

  // Page size 5 makes flag bytes, pairs and the 4-byte sum straddle page borders. Memory has no
  // pages, so its second pass is left out.
  for (Decoder decoder : {Decoder::Memory, Decoder::Stream, Decoder::ToStream, Decoder::Skip})
    for (size_t page : {size_t(0), size_t(5)})
    {
      if (decoder == Decoder::Memory && page) continue;
      SCOPED_TRACE(testing::Message() << DecoderName(decoder) << " page " << page);
      Decoded d = DecodeWith(decoder, input, int(data.size()), page);
      EXPECT_TRUE(d.ok);
      EXPECT_TRUE(d.messages.empty());
      if (decoder != Decoder::Skip)
      {
        EXPECT_TRUE(d.output == data);
      }
      if (d.position)
      {
        EXPECT_EQ(*d.position, coded.size()) << "the stream stops behind the sum";
      }
    }
}

// The sizes sit on the format's limits: 18 is the longest match (15 + 3) and 4096 the ring size,
// each also tried one byte longer. Size 0 covers the block that codes to nothing.
std::vector<RoundTripCase> RoundTripCases()
{
  std::vector<RoundTripCase> cases;
  for (Content content : {Content::Mixed, Content::Random, Content::Zeros})
    for (size_t size : {size_t(0), size_t(1), size_t(18), size_t(19), size_t(4096), size_t(4097), size_t(10000),
                        size_t(65536)})
      cases.push_back({content, size});
  return cases;
}

// The suffix joins content and size because googletest needs names that are unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Lzss, LzssRoundTrip, testing::ValuesIn(RoundTripCases()),
                         [](const testing::TestParamInfo<RoundTripCase>& info) {
                           return std::string(ContentName(info.param.content)) + std::to_string(info.param.size);
                         });

TEST(LzssEncode, SpacesStartWithAFullMatchIntoThePrefilledRing)
{
  // Writing starts at ring position 4078, so distance 18 reaches 4060 to 4077, all prefilled
  // spaces. The pair is 18, 0x0F: distance 18 | 0, length 15 + 3. The sum is 1024 * 32 = 32768.
  Bytes data(1024, ' ');
  Bytes coded = Encode(data);
  ASSERT_GE(coded.size(), 7u);
  EXPECT_EQ(coded[0] & 1, 0) << "first item is a pair";
  EXPECT_EQ(coded[1], 18) << "distance 18";
  EXPECT_EQ(coded[2], 0x0F) << "length 18";
  Bytes sum(coded.end() - 4, coded.end());
  EXPECT_EQ(sum, (Bytes{0x00, 0x80, 0x00, 0x00})) << "32768";
  for (Decoder decoder : {Decoder::Memory, Decoder::Stream, Decoder::ToStream})
    EXPECT_TRUE(DecodeWith(decoder, coded, 1024).output == data) << DecoderName(decoder);
}

TEST(LzssEncode, ShortTextIsLiteralsAndTheSum)
{
  // Flag byte 0x07 marks three literals, lowest bit first. The sum is 97 + 98 + 99 = 294 = 0x126.
  EXPECT_EQ(Encode({'a', 'b', 'c'}), (Bytes{0x07, 'a', 'b', 'c', 0x26, 0x01, 0x00, 0x00}));
}

TEST(LzssEncode, CodesTheRestOfTheStream)
{
  Bytes text = {'x', 'y', 'z', 'a', 'b', 'c'};
  QIStrStream in(text.data(), text.size());
  in.SeekG(3);
  QOStrStream out;
  LzssEncode(out, in);
  EXPECT_EQ(WrittenBytes(out), Encode({'a', 'b', 'c'}));
  EXPECT_EQ(in.TellG(), 6u);
}

TEST(LzssDecode, NothingToProduceReadsNothing)
{
  for (Decoder decoder : {Decoder::Memory, Decoder::Stream, Decoder::ToStream, Decoder::Skip})
    for (int n : {0, -1})
    {
      // With n at 0 or below not even a sum is expected: the two bytes given are too few for one,
      // yet the decoders succeed and leave the stream at 0.
      Decoded d = DecodeWith(decoder, {0x00, 0x01}, n);
      EXPECT_TRUE(d.ok) << DecoderName(decoder);
      EXPECT_TRUE(d.messages.empty());
      if (d.position)
      {
        EXPECT_EQ(*d.position, 0u);
      }
    }
}

TEST(LzssDecode, RegistersTheProfilingCounter)
{
  // Decodes once before the lookup, so the counter is expected to exist after a stream decode
  // whichever tests ran earlier.
  DecodeWith(Decoder::Stream, Encode({'a'}), 1);
  PerfCounterSet& timing = TimingCounterSet();
  int index = timing.FindCounter("ssDec");
  ASSERT_GE(index, 0);
  EXPECT_STREQ(timing.Counter(index).category, "other");
  EXPECT_EQ(timing.Counter(index).scale, GetPerfTickScale());
}

// --- Faults -------------------------------------------------------------------

struct FaultCase
{
  const char* name;
  Bytes coded;
  int n;
  // Expected line per decoder: Memory, Stream, ToStream, Skip (0: succeeds).
  int lines[4];
  const char* text;
  // Null means the skipping decoder reports the same text as the others.
  const char* skipText; // when the skipping decoder fails differently
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
  *os << c.name;
}

Bytes Valid(const char* text, bool withSum = true)
{
  Bytes data(text, text + strlen(text));
  Bytes coded = Encode(data);
  if (!withSum) coded.resize(coded.size() - 4);
  return coded;
}

// Flips one bit in the sum's highest byte. The items stay intact, so only the final comparison can
// fail.
Bytes BadSum(const char* text)
{
  Bytes coded = Valid(text);
  coded.back() ^= 0x40;
  return coded;
}

class LzssFault : public testing::TestWithParam<FaultCase>
{
};

TEST_P(LzssFault, ReportsTheFaultOfEachDecoder)
{
  const FaultCase& c = GetParam();
  const Decoder decoders[] = {Decoder::Memory, Decoder::Stream, Decoder::ToStream, Decoder::Skip};
  for (int i = 0; i < 4; ++i)
  {
    SCOPED_TRACE(DecoderName(decoders[i]));
    // Page size 1 puts a page border between any two bytes. The result must be one message and no
    // more, the same for both page sizes.
    for (size_t page : {size_t(0), size_t(1)})
    {
      Decoded d = DecodeWith(decoders[i], c.coded, c.n, page);
      EXPECT_FALSE(d.ok);
      const char* text = i == 3 && c.skipText ? c.skipText : c.text;
      EXPECT_EQ(d.messages, std::vector<std::string>{Fault(c.lines[i], text)});
    }
  }
}

const char* const ReadFailed = "LZW: stream read failed";
const char* const EndOfStream = "LZW: end of stream";
const char* const BeforeStart = "LZW: reference before start";

// In FlagByteMissing the eight literals use up 0xFF, and the ninth byte needs a new flag byte. In
// DistanceIntoUnwrittenRing the pair FA F0 gives 0xFA | 0xF00 = 4090; from 4078 that wraps to ring
// position 4084, which lies in the 18 bytes without a start value.
INSTANTIATE_TEST_SUITE_P(
  Lzss, LzssFault,
  testing::Values(
    FaultCase{"FlagByteMissing", {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, 9, {30, 118, 206, 293}, ReadFailed,
              nullptr},
    FaultCase{"LiteralMissing", {0xFF, 'a'}, 3, {38, 126, 214, 301}, ReadFailed, nullptr},
    FaultCase{"PairCut", {0x00, 0x12}, 18, {55, 143, 231, 318}, ReadFailed, nullptr},
    // 18 bytes asked for when only 5 remain; the skipping decoder takes them
    // and then finds no sum.
    FaultCase{"PairPastTheEnd", {0x00, 18, 0x0F}, 5, {68, 156, 244, 338}, "LZW overflow", EndOfStream},
    FaultCase{"SumMissing", Valid("hello, hello world", false), 18, {89, 176, 264, 338}, EndOfStream, nullptr},
    FaultCase{"SumCut", {0x07, 'a', 'b', 'c', 0x26, 0x01}, 3, {89, 176, 264, 338}, EndOfStream, nullptr},
    FaultCase{"WrongSum", BadSum("hello, hello world"), 18, {94, 181, 269, 343}, "Checksum", nullptr},
    // 4090 and 4096 back from the start: ring bytes nothing was written to.
    FaultCase{"DistanceIntoUnwrittenRing", {0x00, 0xFA, 0xF0}, 3, {68, 156, 244, 331}, BeforeStart, nullptr},
    FaultCase{"DistanceZeroAtStart", {0x00, 0x00, 0x00}, 3, {68, 156, 244, 331}, BeforeStart, nullptr}),
  [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The sum is compared last, so a caller can hold complete output although the decoder returned
// false.
TEST(LzssDecode, WrongSumFailsAfterEveryByteWasProduced)
{
  const char* text = "hello, hello world";
  Bytes data(text, text + strlen(text));
  for (Decoder decoder : {Decoder::Memory, Decoder::Stream, Decoder::ToStream})
  {
    Decoded d = DecodeWith(decoder, BadSum(text), int(data.size()));
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(d.output == data) << DecoderName(decoder);
  }
}

// A seek inside a memory stream's page keeps the flags of an earlier read past
// the end: the sum that follows the block is there all the same.
TEST(LzssDecode, FlagsOfAnEarlierReadDoNotFailAValidBlock)
{
  const char* text = "hello, hello world";
  Bytes data(text, text + strlen(text));
  Bytes coded = Encode(data);
  for (Decoder decoder : {Decoder::Stream, Decoder::ToStream, Decoder::Skip})
  {
    SCOPED_TRACE(DecoderName(decoder));
    QIStrStream in(coded.data(), coded.size());
    uint8_t past[8];
    in.SeekG(coded.size() - 2);
    in.Read(past, sizeof(past));
    in.SeekG(0);
    // Confirms the setup: without both flags still set after the seek, the decodes below would
    // prove nothing.
    ASSERT_TRUE(in.Fail() && in.Eof());
    Decoded d = DecodeFrom(decoder, in, int(data.size()));
    EXPECT_TRUE(d.ok);
    EXPECT_TRUE(d.messages.empty()) << d.messages.front();
    if (decoder != Decoder::Skip)
    {
      EXPECT_TRUE(d.output == data);
    }
    EXPECT_EQ(*d.position, coded.size());
  }
}

// --- One core -----------------------------------------------------------------

// The format by its definition: a ring with its start of spaces, and a note
// of which ring bytes were ever written.
struct ReferenceResult
{
  bool ok;
  Bytes output;
};

ReferenceResult ReferenceDecode(const Bytes& coded, int n)
{
  uint8_t ring[4096];
  bool defined[4096];
  for (int i = 0; i < 4096; ++i)
  {
    ring[i] = ' ';
    // Positions 4078 to 4095 hold no start value; a reference to them is a fault until they are
    // written.
    defined[i] = i < 4078;
  }
  size_t w = 4078, at = 0;
  ReferenceResult r{false, {}};
  int remaining = n;
  unsigned flags = 0;
  auto put = [&](uint8_t c) {
    ring[w] = c;
    defined[w] = true;
    w = (w + 1) & 4095;
    r.output.push_back(c);
  };
  while (remaining > 0)
  {
    // The 0xFF00 bits count the items. Each shift moves them down, and after eight items bit 8 is
    // clear, which calls for the next flag byte.
    if (((flags >>= 1) & 0x100) == 0)
    {
      if (at >= coded.size()) return r;
      flags = coded[at++] | 0xFF00u;
    }
    if (flags & 1)
    {
      if (at >= coded.size()) return r;
      put(coded[at++]);
      --remaining;
      continue;
    }
    if (at + 2 > coded.size()) return r;
    unsigned b0 = coded[at], b1 = coded[at + 1];
    at += 2;
    unsigned d = b0 | (b1 & 0xF0) << 4;
    int length = int(b1 & 15) + 3;
    if (length > remaining) return r;
    // The source is fixed before the copy, while put moves w on. A distance shorter than the
    // length thus rereads bytes just written: distance 1 repeats the last byte. Distance 0 means
    // 4096 back, the byte about to be overwritten.
    size_t from = w;
    for (int k = 0; k < length; ++k)
    {
      size_t src = (from - d + size_t(k)) & 4095;
      if (!defined[src]) return r;
      put(ring[src]);
    }
    remaining -= length;
  }
  uint32_t sum = 0;
  for (uint8_t b : r.output) sum += b;
  if (at + 4 > coded.size()) return r;
  // The cast keeps a top byte of 0x80 or more from being shifted out of the range of int.
  uint32_t stored = coded[at] | coded[at + 1] << 8 | coded[at + 2] << 16 | uint32_t(coded[at + 3]) << 24;
  r.ok = stored == sum;
  return r;
}

// Random item sequences with distances everywhere in the ring, decoded by
// every decoder and by the definition.
TEST(LzssDecode, EveryDecoderFollowsTheDefinition)
{
  std::mt19937 rng(77);
  int valid = 0;
  for (int round = 0; round < 600; ++round)
  {
    Bytes coded;
    int n = 0;
    // Every other block starts with 4104 literals, so that its items also
    // run where the whole ring is history.
    if (round % 2)
      for (; n < 4104; n += 8)
      {
        coded.push_back(0xFF);
        for (int k = 0; k < 8; ++k) coded.push_back(uint8_t('a' + rng() % 26));
      }
    int items = 1 + int(rng() % (round % 2 ? 200 : 40));
    for (int i = 0; i < items; i += 8)
    {
      uint8_t flags = uint8_t(rng());
      coded.push_back(flags);
      for (int k = 0; k < 8 && i + k < items; ++k)
      {
        if (flags >> k & 1)
        {
          coded.push_back(uint8_t('a' + rng() % 4));
          n += 1;
          continue;
        }
        // Mostly near, sometimes anywhere in the ring (the unwritten bytes too).
        unsigned d = rng() % 3 ? 1 + rng() % 40 : rng() % 4096;
        unsigned len = rng() % 16;
        coded.push_back(uint8_t(d));
        // The reverse of the decoder's split: distance bits 8 to 11 go into the high half of the
        // second byte, length - 3 into the low half.
        coded.push_back(uint8_t(((d >> 4) & 0xF0) | len));
        n += int(len) + 3;
      }
    }
    // The right sum for what the definition produces, so that a fault can
    // only come from the items.
    AppendSum(coded, ReferenceDecode(coded, n).output);
    // The first run, made without a sum, only supplied the output to add up. n equals what the
    // items produce, so the appended sum is not read as items.
    ReferenceResult want = ReferenceDecode(coded, n);
    valid += want.ok;

    for (Decoder decoder : {Decoder::Memory, Decoder::Stream, Decoder::ToStream})
    {
      Decoded d = DecodeWith(decoder, coded, n, round % 3 == 0 ? 3 : 0);
      ASSERT_EQ(d.ok, want.ok) << DecoderName(decoder) << " round " << round;
      if (decoder == Decoder::ToStream)
      {
        EXPECT_TRUE(d.output == want.output) << "round " << round;
      }
      else
      {
        // The buffer has n bytes even when decoding stops early, so only the part the definition
        // produced is compared.
        ASSERT_GE(d.output.size(), want.output.size());
        EXPECT_TRUE(std::equal(want.output.begin(), want.output.end(), d.output.begin())) << "round " << round;
      }
    }
    EXPECT_EQ(DecodeWith(Decoder::Skip, coded, n).ok, want.ok) << "round " << round;
  }
  EXPECT_GT(valid, 0) << "the generator makes valid blocks too";
}
} // namespace
