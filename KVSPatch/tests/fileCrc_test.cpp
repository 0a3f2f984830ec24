// File checksums, against a bitwise definition of CRC-32/BZIP2 that shares
// nothing with the calculator's tables.

#include "KVSPatch/fileCrc.hpp"

#include "Es/tests/support/tempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{
// Feeds bytes into the register from the top bit down and returns it without the final inversion,
// so it can be compared with CrcOfStreamRest directly.
uint32_t BitwiseRegister(uint32_t crc, const std::string& bytes)
{
  for (unsigned char b : bytes)
  {
    crc ^= uint32_t(b) << 24;
    // A set top bit is shifted out and replaced by the polynomial: 0x80000000 becomes 0x04C11DB7
    // in one step.
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// Adds the start value of all ones and the final inversion. No bytes at all give 0, as FileCrc
// does for an empty file.
uint32_t BitwiseCrc(const std::string& bytes)
{
  return ~BitwiseRegister(0xFFFFFFFFu, bytes);
}

// A fixed seed makes the data the same on every run. The first state is 0xD3DC167E, and its bits
// 16 to 23 give the first byte, 0xDC.
std::string Pattern(size_t size)
{
  std::string bytes(size, '\0');
  uint32_t x = 12345;
  for (char& c : bytes)
  {
    x = x * 1103515245u + 12345u;
    c = char(x >> 16);
  }
  return bytes;
}

std::string Write(const TempDir& dir, const std::string& name, const std::string& bytes)
{
  std::string path = dir.File(name);
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  return path;
}

TEST(FileCrc, ThreeBytesAbc)
{
  TempDir dir;
  // A literal value, so a mistake made both here in the bitwise helper and in the calculator would
  // still show.
  EXPECT_EQ(FileCrc(Write(dir, "abc.txt", "abc").c_str()), 0x648CBB73u);
}

// Many blocks, with a last block of odd length.
TEST(FileCrc, LargeFileMatchesTheDefinition)
{
  TempDir dir;
  std::string bytes = Pattern(3 * 1048576 + 4097);
  EXPECT_EQ(FileCrc(Write(dir, "big.bin", bytes).c_str()), BitwiseCrc(bytes));
}

// The return value cannot tell a missing file from an empty one; a caller that cares has to check
// separately.
TEST(FileCrc, MissingAndEmptyFilesGiveZero)
{
  TempDir dir;
  EXPECT_EQ(FileCrc(dir.File("missing.bin").c_str()), 0u);
  EXPECT_EQ(FileCrc(Write(dir, "empty.bin", "").c_str()), 0u);
}

TEST(CrcOfStreamRange, AddsTheRangeAndPutsTheStreamBack)
{
  TempDir dir;
  std::string bytes = Pattern(5000);
  QIFStream in;
  in.Open(Write(dir, "range.bin", bytes).c_str());
  ASSERT_FALSE(in.Fail());
  // Position 123 is neither the start of the range, 1000, nor its end, 3500, so only a real
  // restore passes the last check.
  in.SeekG(123);
  CrcCalculator calculator;
  calculator.Reset();
  EXPECT_TRUE(CrcOfStreamRange(in, calculator, 1000, 2500));
  EXPECT_EQ(calculator.Result(), BitwiseCrc(bytes.substr(1000, 2500)));
  EXPECT_EQ(in.TellG(), 123u);
}

TEST(CrcOfStreamRange, ShortRangeFailsAndPutsTheStreamBack)
{
  TempDir dir;
  std::string bytes = Pattern(5000);
  QIFStream in;
  in.Open(Write(dir, "short.bin", bytes).c_str());
  in.SeekG(77);
  CrcCalculator calculator;
  calculator.Reset();
  // The range would end at 6000 in a file of 5000 bytes. What the calculator holds after such a
  // failure is not checked.
  EXPECT_FALSE(CrcOfStreamRange(in, calculator, 4000, 2000));
  EXPECT_EQ(in.TellG(), 77u);
}

TEST(CrcOfStreamRange, FailedStreamAddsNothing)
{
  TempDir dir;
  QIFStream in;
  in.Open(dir.File("missing.bin").c_str());
  ASSERT_TRUE(in.Fail());
  CrcCalculator calculator;
  calculator.Reset();
  EXPECT_FALSE(CrcOfStreamRange(in, calculator, 0, 10));
  // Value() is the raw register, still at its start value, so not one byte was added.
  EXPECT_EQ(calculator.Value(), 0xFFFFFFFFu);
}

// Only the bytes of the file count, not what a short read fills in.
TEST(CrcOfStreamRest, AddsTheRestOfTheFile)
{
  TempDir dir;
  std::string bytes = Pattern(3 * 4096 + 100);
  QIFStream in;
  in.Open(Write(dir, "rest.bin", bytes).c_str());
  in.SeekG(10);
  CrcCalculator calculator;
  calculator.Reset();
  // The result is the register before inversion, hence the comparison with BitwiseRegister. The
  // rest is 12378 bytes, three times 4096 and 90 more.
  EXPECT_EQ(CrcOfStreamRest(in, calculator), BitwiseRegister(0xFFFFFFFFu, bytes.substr(10)));
}

TEST(CrcOfStreamRest, WholeBlocksAndAnEmptyRest)
{
  TempDir dir;
  std::string bytes = Pattern(2 * 4096);
  QIFStream in;
  in.Open(Write(dir, "blocks.bin", bytes).c_str());
  CrcCalculator calculator;
  calculator.Reset();
  EXPECT_EQ(~CrcOfStreamRest(in, calculator), BitwiseCrc(bytes));
  calculator.Reset();
  // The first call left the stream at its end, so the second adds nothing and returns the start
  // value.
  EXPECT_EQ(CrcOfStreamRest(in, calculator), 0xFFFFFFFFu);
}
} // namespace
