/*
 * Checks a wide string handle and the conversion of UTF-8 text into it. BlockOf looks behind the
 * handle at the block that copies share, so a test can compare blocks, counts and sizes as well as
 * the text. The conversion is run over a table of short texts, then with lengths around the limit
 * of its stack buffer, and last with an allocation that fails. In those later tests a
 * CountingMemFunctions object watches the memory requests, and where it stands among the
 * declarations decides what it sees.
 */
#include "Es/Strings/rWString.hpp"
#include "Es/tests/support/countingMemFunctions.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Everything here is local: other test files use the same case names.
namespace
{
// The handle is one pointer: read it to see the block it holds.
RWString::Block* BlockOf(const RWString& s)
{
  // Works only while the block pointer is the first thing in the handle. The result is borrowed:
  // no reference is taken, so it is good only as long as some handle keeps the block.
  RWString::Block* block;
  memcpy(&block, &s, sizeof block);
  return block;
}

std::u16string Text(const RWString& s)
{
  // Stops at the first zero unit and copies, so tests compare contents and not addresses.
  return std::u16string(s.CStr());
}

// --- RWString -----------------------------------------------------------------

TEST(RWString, EmptyIsNullAndReadsAsEmptyText)
{
  RWString byDefault;
  RWString fromNull(static_cast<const WChar16*>(nullptr));
  RWString fromEmpty(u"");
  for (const RWString* s : {&byDefault, &fromNull, &fromEmpty})
  {
    EXPECT_EQ(BlockOf(*s), nullptr) << "the empty string holds no block";
    ASSERT_NE(s->CStr(), nullptr);
    EXPECT_EQ(s->CStr()[0], 0);
  }
}

TEST(RWString, BlockCountsUnitsWithTheTerminator)
{
  const WChar16 text[] = u"a\u00e4\U0001F600"; // surrogate pair: 4 units
  RWString s(text);
  ASSERT_NE(BlockOf(s), nullptr);
  // One unit for the letter, one for U+00E4, two for the surrogate pair and one for the
  // terminator: 5.
  EXPECT_EQ(BlockOf(s)->Size(), 5);
  EXPECT_EQ(BlockOf(s)->RefCounter(), 1);
  EXPECT_EQ(Text(s), text);
  EXPECT_NE(s.CStr(), text) << "the text is copied";
}

TEST(RWString, CopiesShareOneCountedBlock)
{
  RWString a(u"shared");
  {
    // b by construction and c by assignment each add one reference to a's own: 3. The closing
    // brace drops two of them.
    RWString b(a);
    RWString c;
    c = b;
    EXPECT_EQ(BlockOf(b), BlockOf(a));
    EXPECT_EQ(BlockOf(c), BlockOf(a));
    EXPECT_EQ(BlockOf(a)->RefCounter(), 3);
  }
  EXPECT_EQ(BlockOf(a)->RefCounter(), 1);
  const RWString& same = a;
  a = same; // self-assignment must not free the block first
  ASSERT_NE(BlockOf(a), nullptr);
  EXPECT_EQ(BlockOf(a)->RefCounter(), 1);
  EXPECT_EQ(Text(a), u"shared");
  // Drops the last reference; the handle then holds null and not a block with a lone terminator.
  a = RWString();
  EXPECT_EQ(BlockOf(a), nullptr);
}

TEST(RWString, CountIsAtomicAcrossThreads)
{
  RWString original(u"threads");
  std::vector<std::thread> threads;
  // Each round takes two references and drops both, so 8 threads make 8 * 20000 * 2 = 320000
  // increments and as many decrements. One lost update would leave a count other than 1 or free
  // the block too early. The threads only read the handle itself.
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&original] {
      for (int i = 0; i < 20000; i++)
      {
        RWString copy(original);
        RWString other;
        other = copy;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(BlockOf(original)->RefCounter(), 1);
  EXPECT_EQ(Text(original), u"threads");
}

// --- Utf8ToWide ---------------------------------------------------------------

struct Utf8Case
{
  const char* utf8;
  const char16_t* wide;
};

// GoogleTest finds this by argument-dependent lookup and shows its text for a failing case;
// without it the struct would be printed as raw bytes.
void PrintTo(const Utf8Case& c, std::ostream* os)
{
  *os << '"' << c.utf8 << '"';
}

class Utf8ToWideTest : public testing::TestWithParam<Utf8Case>
{
};

TEST_P(Utf8ToWideTest, ConvertsToUtf16)
{
  RString source(GetParam().utf8);
  RWString wide = Utf8ToWide(source);
  EXPECT_EQ(Text(wide), GetParam().wide);
  // source itself is the 1; a reference left behind by the call would make it 2.
  EXPECT_EQ(source.GetRefCount(), source.IsEmpty() ? 0 : 1) << "the argument's reference is released";
}

// "\xFF" and "b" are separate literals because a hex escape takes every hex digit that follows,
// and b is one.
INSTANTIATE_TEST_SUITE_P(Texts, Utf8ToWideTest,
                         testing::Values(Utf8Case{"abc", u"abc"},
                                         Utf8Case{"C:\\Program Files\\x.txt", u"C:\\Program Files\\x.txt"},
                                         Utf8Case{"\xC3\xA4\xC3\xB6", u"\u00e4\u00f6"},
                                         Utf8Case{"\xE2\x82\xAC", u"\u20ac"},
                                         Utf8Case{"\xF0\x9F\x98\x80!", u"\U0001F600!"},
                                         Utf8Case{"a\xFF" "b", u"a\ufffd" "b"})); // invalid bytes: U+FFFD

TEST(Utf8ToWide, EmptyTextGivesTheEmptyString)
{
  EXPECT_EQ(BlockOf(Utf8ToWide(RString())), nullptr);
  EXPECT_EQ(BlockOf(Utf8ToWide(RString(""))), nullptr);
}

TEST(Utf8ToWide, StackBufferHoldsUpTo1024Units)
{
  // The terminator needs room too: 1023 characters fill 1024 units exactly, 1024 characters need
  // 1025 and go to the heap.
  struct
  {
    int length;
    bool heap;
  } cases[] = {{1023, false}, {1024, true}, {3000, true}};
  for (auto& c : cases)
  {
    std::string text(size_t(c.length), 'x');
    // Puts a different letter at every 97th place ('a', 't', 'm' and so on), so that a shifted or
    // cut piece would show.
    for (int i = 0; i < c.length; i += 97) text[size_t(i)] = char('a' + i % 26);
    RString source(text.c_str());
    // Made after source, so source is not counted. The block of the result does not pass through
    // these functions either: at 1023 characters there is a block but no counted request.
    CountingMemFunctions memory;
    RWString wide = Utf8ToWide(source);
    EXPECT_EQ(memory.news > 0, c.heap) << c.length << " characters";
    EXPECT_EQ(memory.Live(), 0u) << "the temporary array is freed";
    EXPECT_EQ(Text(wide), std::u16string(text.begin(), text.end())) << c.length << " characters";
    EXPECT_EQ(BlockOf(wide)->Size(), c.length + 1);
  }
}

TEST(Utf8ToWide, MultiByteTextBeyondTheStackBuffer)
{
  std::string text;
  std::u16string expected;
  // 1500 rounds give 7500 bytes and 3000 units, so byte and unit counts differ and both exceed
  // 1024.
  for (int i = 0; i < 1500; i++)
  {
    text += "\xC3\xA4\xE2\x82\xAC"; // 5 bytes, 2 units
    expected += u"\u00e4\u20ac";
  }
  CountingMemFunctions memory;
  RWString wide = Utf8ToWide(RString(text.c_str()));
  EXPECT_GT(memory.news, 0);
  EXPECT_EQ(Text(wide), expected);
}

TEST(Utf8ToWide, NoRoomGivesTheEmptyString)
{
  // Long enough to need the temporary array; a text that fits the stack buffer would never meet
  // the failure.
  std::string text(3000, 'y');
  RString source(text.c_str());
  CountingMemFunctions memory;
  memory.failNew = true;
  RWString wide = Utf8ToWide(source);
  // A refused request is counted as well, which proves that the heap was really tried.
  EXPECT_GT(memory.news, 0);
  EXPECT_EQ(BlockOf(wide), nullptr);
  EXPECT_EQ(wide.CStr()[0], 0);
}
} // namespace
