/*
 * Checks the checksum code against known values and against a slow bit-by-bit version that shares
 * no table with it. The register starts at all ones, takes bytes from the top bit down and is
 * inverted only for the final result, so the tests keep register and result apart. CrcCalculator
 * is tested first, for its table, split input and odd lengths; then every engine is held to the
 * same register for many lengths, alignments and starting values.
 */
#include "El/QStream/crc32.hpp"

#include "El/QStream/tests/codecTestData.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The definition, one bit at a time: nothing shared with the tables.
uint32_t BitwiseRegister(uint32_t crc, const uint8_t* p, size_t n)
{
  for (size_t i = 0; i < n; ++i)
  {
    // The byte enters at the top eight bits, because this checksum works from the highest bit
    // down. Nothing is inverted here, so the function maps register to register.
    crc ^= uint32_t(p[i]) << 24;
    // A bit shifted out at the top brings in the polynomial. From register 0, byte 1 becomes
    // 0x01000000, reaches 0x80000000 after seven shifts, and the eighth leaves 0x04C11DB7, which
    // is the table's entry 1.
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

struct KnownCrc
{
  const char* text;
  uint32_t crc;
};

// GoogleTest finds this by its name and prints the text of a failing case instead of the raw bytes
// of the struct.
void PrintTo(const KnownCrc& k, std::ostream* os)
{
  *os << '"' << k.text << '"';
}

class CrcKnownValue : public testing::TestWithParam<KnownCrc>
{
};

TEST_P(CrcKnownValue, ComputeAndCalculatorAgree)
{
  const KnownCrc& k = GetParam();
  size_t n = strlen(k.text);
  CrcCalculator calc;
  // Compute needs no Reset before it and returns the inverted result. For the empty text the
  // register stays 0xFFFFFFFF, so the result is 0.
  EXPECT_EQ(calc.Compute(k.text, ptrdiff_t(n)), k.crc);
  calc.Reset();
  EXPECT_EQ(calc.Add(k.text, ptrdiff_t(n)), ~k.crc) << "Add returns the register, not inverted";
  EXPECT_EQ(calc.Result(), k.crc);
}

INSTANTIATE_TEST_SUITE_P(Crc, CrcKnownValue,
                         testing::Values(KnownCrc{"123456789", 0xFC891918u}, KnownCrc{"abc", 0x648CBB73u},
                                         KnownCrc{"", 0u},
                                         KnownCrc{"The quick brown fox jumps over the lazy dog", 0x459DEE61u}));

TEST(CrcCalculator, TableIsTheMsbFirstTableOfThePolynomial)
{
  CrcCalculator calc;
  EXPECT_EQ(calc.Table()[0], 0u);
  EXPECT_EQ(calc.Table()[1], 0x04C11DB7u);
  EXPECT_EQ(calc.Table()[255], 0xB1F740B4u);
  for (uint32_t i = 0; i < 256; ++i)
  {
    uint8_t b = uint8_t(i);
    // One byte fed into a zero register gives exactly the table entry for that byte, so the table
    // can be checked entry by entry.
    EXPECT_EQ(calc.Table()[i], BitwiseRegister(0, &b, 1)) << i;
  }
}

TEST(CrcCalculator, HighBytesIndexTheTableUnsigned)
{
  CrcCalculator calc;
  for (int b = 0x80; b <= 0xFF; ++b)
  {
    // Where char is signed, 0x80 becomes -128 here. Used as an index without conversion it would
    // reach outside the table, so Add and Compute must agree with AddByte, which gets the plain
    // int.
    char c = char(b);
    calc.Reset();
    calc.AddByte(b);
    uint32_t byByte = calc.Result();
    calc.Reset();
    calc.Add(&c, 1);
    EXPECT_EQ(calc.Result(), byByte) << b;
    EXPECT_EQ(calc.Compute(&c, 1), byByte) << b;
  }
}

TEST(CrcCalculator, SplitAddsGiveTheOneBlockRegister)
{
  Bytes data = MakeContent(Content::Random, 100000, 7);
  CrcCalculator calc;
  // Compute returns the inverted value; inverting it again gives the register that Value is
  // compared with below.
  uint32_t whole = ~calc.Compute(data.data(), ptrdiff_t(data.size()));
  std::mt19937 rng(3);
  for (int round = 0; round < 20; ++round)
  {
    calc.Reset();
    size_t at = 0;
    while (at < data.size())
    {
      // The first ten rounds use pieces of 0 to 39 bytes, the others up to 2999, so both short and
      // long paths are joined at uneven places. A piece of 0 adds nothing and the loop simply
      // draws again.
      size_t n = std::min<size_t>(data.size() - at, rng() % (round < 10 ? 40 : 3000));
      calc.Add(data.data() + at, ptrdiff_t(n));
      at += n;
    }
    EXPECT_EQ(calc.Value(), whole) << "round " << round;
  }
}

TEST(CrcCalculator, EmptyOrNegativeLengthAddsNothing)
{
  CrcCalculator calc;
  calc.Reset();
  calc.Add("ab", 2);
  uint32_t before = calc.Value();
  EXPECT_EQ(calc.Add("xyz", 0), before);
  // The length is signed, and -5 turned into an unsigned size would be huge, so it has to be
  // caught before any byte is read.
  EXPECT_EQ(calc.Add("xyz", -5), before);
  EXPECT_EQ(calc.Value(), before);
}

TEST(CrcCalculator, ComputeLeavesTheRegister)
{
  CrcCalculator calc;
  calc.Reset();
  calc.Add("abc", 3);
  uint32_t before = calc.Value();
  Bytes data = MakeContent(Content::Mixed, 5000, 1);
  // Compute keeps its running value to itself, so it may be called in the middle of a series of
  // Add calls.
  calc.Compute(data.data(), ptrdiff_t(data.size()));
  EXPECT_EQ(calc.Value(), before);
}

// Every engine gives the register of the definition, whatever the length,
// the alignment and the register it starts from.
TEST(CrcEngine, EnginesMatchTheBitwiseDefinition)
{
  // The furthest read is offset 15 plus 65536 bytes, which stays inside the 70000.
  Bytes data = MakeContent(Content::Random, 70000, 11);
  // The lengths lie on and next to multiples of 16 and 64, where code that works in blocks
  // switches to its handling of the remainder.
  const size_t lengths[] = {0, 1, 3, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129, 255, 256, 1000, 4099, 65536};
  const uint32_t starts[] = {0xFFFFFFFFu, 0u, 0x80000001u, 0x12345678u};
  for (size_t n : lengths)
    for (size_t offset = 0; offset < 16; offset += 5)
      for (uint32_t start : starts)
      {
        const uint8_t* p = data.data() + offset;
        uint32_t want = BitwiseRegister(start, p, n);
        SCOPED_TRACE(testing::Message() << "length " << n << " offset " << offset << " start " << start);
        EXPECT_EQ(CrcEngine::Bytewise(start, p, n), want);
        EXPECT_EQ(CrcEngine::Sliced(start, p, n), want);
        // Clmul may only be called when HasClmul says so; elsewhere the other engines are still
        // checked.
        if (CrcEngine::HasClmul())
        {
          EXPECT_EQ(CrcEngine::Clmul(start, p, n), want);
        }
        // CrcUpdate must give the same register whichever engine it uses.
        EXPECT_EQ(CrcUpdate(start, p, n), want);
      }
}

TEST(CrcEngine, LargeBlockSameOnEveryEngine)
{
  Bytes data = MakeContent(Content::Mixed, 3 << 20, 5);
  // Over 3 MiB the bytewise engine serves as the reference, having been matched with the bitwise
  // definition above.
  uint32_t want = CrcEngine::Bytewise(0xFFFFFFFFu, data.data(), data.size());
  EXPECT_EQ(CrcEngine::Sliced(0xFFFFFFFFu, data.data(), data.size()), want);
  if (CrcEngine::HasClmul())
  {
    EXPECT_EQ(CrcEngine::Clmul(0xFFFFFFFFu, data.data(), data.size()), want);
  }
}
} // namespace
