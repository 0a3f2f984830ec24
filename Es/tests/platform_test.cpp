/*
 * Pins down the results callers of Platform may rely on: the thread id, what the atomic operations
 * return, the counts and bytes of text conversion, and global heap blocks. The tests share no
 * state. One table of texts is converted to UTF-8 and back, and the returned counts are checked as
 * well as the characters, because with a source length of -1 they include the terminator.
 */
#include "Es/Platform/platform.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>

// The Windows suite must really run on Windows or under Wine, not be skipped.
TEST(Platform, RunsAsAWindowsProgram)
{
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  ASSERT_NE(ntdll, nullptr);
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, path, MAX_PATH), 0u);
  EXPECT_NE(std::string(path).find(".exe"), std::string::npos);
  EXPECT_NE(GetProcAddress(ntdll, "wine_get_version"), nullptr) << "expected to run under Wine";
}
#endif

TEST(Platform, ThreadIdIsStableAndNonZero)
{
  EXPECT_NE(Platform::CurrentThreadId(), 0u);
  EXPECT_EQ(Platform::CurrentThreadId(), Platform::CurrentThreadId());
}

TEST(Platform, InterlockedResultsFollowWin32)
{
  // Each step starts from the value the step before left: 5, 6, 5, 9. Increment and decrement
  // return the new value, exchange the old one.
  volatile int32_t v = 5;
  EXPECT_EQ(Platform::AtomicIncrement(&v), 6);
  EXPECT_EQ(Platform::AtomicDecrement(&v), 5);
  EXPECT_EQ(Platform::AtomicExchange(&v, 9), 5);
  // The new value comes before the comparand: v is 9, not 7, so 1 is not stored.
  EXPECT_EQ(Platform::AtomicCompareExchange(&v, 1, 7), 9) << "no swap: returns current";
  EXPECT_EQ(v, 9);
  EXPECT_EQ(Platform::AtomicCompareExchange(&v, 1, 9), 9);
  EXPECT_EQ(v, 1);
}

struct Utf8Case
{
  const char* name;
  std::u16string wide;
  std::string utf8;
};

class Utf8RoundTrip : public testing::TestWithParam<Utf8Case>
{
};

TEST_P(Utf8RoundTrip, BothDirections)
{
  const auto& c = GetParam();
  char out[64];
  int n = Platform::WideToMultiByte(Platform::CodePageUtf8, c.wide.c_str(), -1, out, sizeof(out));
  ASSERT_EQ(n, int(c.utf8.size()) + 1) << "counts the terminator";
  EXPECT_EQ(std::string(out), c.utf8);
  // A null output with size 0 only asks for the size needed, and must give the same count as the
  // real conversion.
  EXPECT_EQ(Platform::WideToMultiByte(Platform::CodePageUtf8, c.wide.c_str(), -1, nullptr, 0), n);

  WChar16 back[64];
  int m = Platform::MultiByteToWide(Platform::CodePageUtf8, c.utf8.c_str(), -1, back, 64);
  // Counts UTF-16 units, not characters: the surrogate pair case gives 2 + 1 = 3.
  ASSERT_EQ(m, int(c.wide.size()) + 1);
  EXPECT_EQ(std::u16string(back), c.wide);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8RoundTrip,
  testing::Values(Utf8Case{"ascii", u"abc", "abc"}, Utf8Case{"latin", u"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
    Utf8Case{"cjk", u"\u4e2d", "\xe4\xb8\xad"}, Utf8Case{"surrogatePair", u"\U0001F600", "\xf0\x9f\x98\x80"},
    Utf8Case{"empty", u"", ""}),
  [](const auto& info) { return std::string(info.param.name); });

TEST(Platform, ConversionReportsTooSmallBuffer)
{
  // "abc" needs four bytes with its terminator, so two are too few and the result is 0, not a
  // partial count.
  char out[2];
  EXPECT_EQ(Platform::WideToMultiByte(Platform::CodePageUtf8, u"abc", -1, out, 2), 0);
}

TEST(Platform, AnsiIsWindows1252ForLatinText)
{
  // 0x80 is the euro sign in 1252 (the code page of the test machines' ANSI setting).
  WChar16 wide[4];
  ASSERT_EQ(Platform::MultiByteToWide(1252, "\x80\xe9", -1, wide, 4), 3);
  EXPECT_EQ(wide[0], 0x20AC);
  EXPECT_EQ(wide[1], 0x00E9);
  char back[4];
  ASSERT_EQ(Platform::WideToMultiByte(1252, wide, -1, back, 4), 3);
  EXPECT_EQ(std::string(back), "\x80\xe9");
}

TEST(Platform, GlobalHeapBlocksAreUsable)
{
  void* p = Platform::GlobalHeapAlloc(64);
  ASSERT_NE(p, nullptr);
  memset(p, 0xAB, 64);
  void* same = Platform::GlobalHeapResizeInPlace(p, 32);
  // Null means the block could not be resized where it is, which is allowed. The block stays at p
  // in both cases, so p is what gets freed.
  if (same)
  {
    EXPECT_EQ(same, p);
  }
  Platform::GlobalHeapFree(p);
}
