/*
 * Covers the counted string, from the block it stores its text in up to formatting and bounded
 * character buffers. Three things are followed throughout: the text, the identity of the block and
 * its reference count, since copies share a block and a writer has to split off first. An empty
 * string normally has no block, but a buffer made for writing has one while its text is still
 * empty, and several tests depend on that difference. The last part checks the cutting and
 * terminating rules of FixedText, CopyBounded and AppendBounded, which work on fixed storage
 * without counts.
 */
#include "Es/Strings/rString.hpp"
#include "Es/tests/support/captureAppFrame.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::string Text(const RString& s)
{
  return std::string(s.CStr());
}

// Calls FixedText::Format through a real va_list.
template <int N>
void FormatText(FixedText<N>& text, const char* format, ...) KV_PRINTF(2, 3);
template <int N>
void FormatText(FixedText<N>& text, const char* format, ...)
{
  va_list arg;
  va_start(arg, format);
  text.Format(format, arg);
  va_end(arg);
}
} // namespace

// --- compactBuf ---------------------------------------------------------------

TEST(CompactBuf, HeaderIsCountThenSizeThenElements)
{
  // A new block belongs to nobody yet. AddRef has to come before the first Release, as Release
  // frees the block on reaching 0.
  compactBuf<WChar16>* block = compactBuf<WChar16>::New(3);
  EXPECT_EQ(block->RefCounter(), 0) << "created with count 0";
  block->AddRef();
  block->AddRef();
  // Reads the raw bytes instead of the accessors to fix the layout: count at offset 0, size at 4,
  // elements from 8 on.
  const char* raw = reinterpret_cast<const char*>(block);
  int32_t count, size;
  memcpy(&count, raw, 4);
  memcpy(&size, raw + 4, 4);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(reinterpret_cast<const char*>(block->Data()), raw + 8);
  // Index 2 lies at bytes 12 and 13 (8 + 2 * 2), the last two of the block.
  block->Data()[2] = u'z'; // the last element lies inside the allocation (ASan)
  EXPECT_EQ(block->Release(), 1);
  EXPECT_EQ(block->Release(), 0) << "the last release frees the block";
}

TEST(CompactBuf, DeleteReportsAndFreesNothing)
{
  CaptureAppFrame capture;
  compactBuf<char>* block = compactBuf<char>::New(4);
  block->AddRef();
  memcpy(block->Data(), "abc", 4);
  // Only reports the misuse and leaves the memory alone, so the count of 1 stays valid and the
  // Release below does the freeing.
  delete block;
  EXPECT_EQ(capture.Texts(CaptureAppFrame::Failure),
            std::vector<std::string>{"Es/Containers/compactBuf(75) : delete: Should be never used."});
  // Still allocated: readable, and freed by its count as usual.
  EXPECT_STREQ(block->Data(), "abc");
  EXPECT_EQ(block->Release(), 0);
}

// --- Construction, release, sharing --------------------------------------------

struct EmptyCase
{
  const char* name;
  // Makes the string inside the test body; the lambdas in the table capture nothing and so convert
  // to this pointer.
  RString (*make)();
};

class RStringEmpty : public testing::TestWithParam<EmptyCase>
{
};

TEST_P(RStringEmpty, HasNoBlockAndReadsAsEmptyText)
{
  RString s = GetParam().make();
  EXPECT_EQ(s.GetBlock(), nullptr);
  ASSERT_NE(s.CStr(), nullptr);
  EXPECT_STREQ(s.CStr(), "");
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(s.GetRefCount(), 0);
  // Index 0 can be read without a block and gives the terminator.
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s.Find('a', 0), -1);
  EXPECT_EQ(s.ReverseFind('a'), -1);
  // Without a block even the empty text is not found, while a string with text finds it at the
  // starting index.
  EXPECT_EQ(s.FindSubstring("", 0), -1);
  // There is nothing to write to, so callers must be ready for null.
  EXPECT_EQ(s.MutableData(), nullptr);
  EXPECT_TRUE(s == RString(""));
}

// Different ways to reach the same blockless state. A count of zero or less wins over the text,
// and an empty text wins over its count: "" with 5 gives no block. A null text with a positive
// count is another matter and makes a buffer, as the counted constructor's test shows.
INSTANTIATE_TEST_SUITE_P(
  All, RStringEmpty,
  testing::Values(EmptyCase{"Default", [] { return RString(); }},
                  EmptyCase{"EmptyText", [] { return RString(""); }},
                  EmptyCase{"NullText", [] { return RString(static_cast<const char*>(nullptr)); }},
                  EmptyCase{"NullTextZeroCount", [] { return RString(static_cast<const char*>(nullptr), 0); }},
                  EmptyCase{"EmptyTextWithCount", [] { return RString("", 5); }},
                  EmptyCase{"ZeroCount", [] { return RString("abc", 0); }},
                  EmptyCase{"NegativeCount", [] { return RString("abc", -2); }},
                  EmptyCase{"ZeroBuffer", [] { RString s("x"); s.CreateBuffer(0); return s; }},
                  EmptyCase{"EmptyFormat", [] { return Format("%s", ""); }},
                  EmptyCase{"BothEmptyConcatenated", [] { return RString() + ""; }},
                  EmptyCase{"NullWide", [] { return RString(static_cast<const WChar16*>(nullptr), Platform::CodePageUtf8); }}),
  [](const auto& info) { return std::string(info.param.name); });

TEST(RString, TextGetsABlockOfLengthPlusOne)
{
  RString s("hello");
  ASSERT_NE(s.GetBlock(), nullptr);
  // Five characters and the terminator.
  EXPECT_EQ(s.GetBlock()->Size(), 6);
  EXPECT_EQ(s.GetRefCount(), 1);
  EXPECT_EQ(s.GetLength(), 5);
  EXPECT_EQ(Text(s), "hello");
  EXPECT_EQ(s[1], 'e');
  EXPECT_EQ(s[5], 0);
}

TEST(RString, CountedConstructorCopiesLikeStrncpy)
{
  RString cut("abcdef", 3);
  EXPECT_EQ(Text(cut), "abc");
  EXPECT_EQ(cut.GetBlock()->Size(), 4);

  RString padded("ab", 5);
  // Six bytes are reserved, two hold text and the other four are zero, so the length is 2 although
  // the block could hold 5.
  ASSERT_EQ(padded.GetBlock()->Size(), 6);
  EXPECT_EQ(padded.GetLength(), 2) << "size is a capacity, length is strlen";
  EXPECT_EQ(std::string(padded.CStr(), 6), std::string("ab\0\0\0\0", 6));

  // With no text to copy, a positive count reserves count + 1 bytes: 4 gives a block of 5 that
  // reads as empty.
  RString buffer(static_cast<const char*>(nullptr), 4);
  ASSERT_NE(buffer.GetBlock(), nullptr);
  EXPECT_EQ(buffer.GetBlock()->Size(), 5);
  EXPECT_TRUE(buffer.IsEmpty());
  EXPECT_EQ(buffer.GetRefCount(), 1);
}

TEST(RString, CopiesShareOneBlock)
{
  RString a("shared");
  {
    RString b(a);
    RString c;
    c = b;
    EXPECT_EQ(a.GetBlock(), b.GetBlock());
    EXPECT_EQ(a.GetBlock(), c.GetBlock());
    // One reference each for a, b and c. Freeing c makes it 2, and the end of the scope takes b's
    // away.
    EXPECT_EQ(a.GetRefCount(), 3);
    c.Free();
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_EQ(a.GetRefCount(), 2);
  }
  EXPECT_EQ(a.GetRefCount(), 1);
}

TEST(RString, SelfAssignmentKeepsTheBlock)
{
  RString a("self");
  RString::Block* block = a.GetBlock();
  RString& alias = a;
  // The count is 1, so releasing the old block before taking the new reference would free the very
  // block being assigned.
  a = alias;
  EXPECT_EQ(a.GetBlock(), block);
  EXPECT_EQ(a.GetRefCount(), 1);
  EXPECT_EQ(Text(a), "self");
  // The same danger exists when a string is handed its own block directly.
  a.SetBlock(a.GetBlock());
  EXPECT_EQ(a.GetRefCount(), 1);
  EXPECT_EQ(Text(a), "self");
}

TEST(RString, AssignmentReleasesTheOldBlock)
{
  RString a("old");
  // Keeps the old block alive, so that its count can still be read after a has let go of it.
  RString keep(a);
  RString b("new");
  a = b;
  EXPECT_EQ(keep.GetRefCount(), 1);
  EXPECT_EQ(b.GetRefCount(), 2);
  EXPECT_EQ(Text(a), "new");
  a = RString();
  EXPECT_EQ(b.GetRefCount(), 1);
}

TEST(RString, SetBlockTakesAReference)
{
  RString a("abc");
  RString b;
  // Adds a reference and does not take over the caller's, so both strings have to release.
  b.SetBlock(a.GetBlock());
  EXPECT_EQ(a.GetRefCount(), 2);
  b.SetBlock(nullptr);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(a.GetRefCount(), 1);
}

TEST(RString, CopiesOnManyThreadsKeepTheCount)
{
  RString s("threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
  {
    // Each round takes two references and drops both again. If the count were not changed
    // atomically, updates from the four threads would get lost and the final count would differ
    // from 1.
    threads.emplace_back([&s] {
      for (int i = 0; i < 20000; i++)
      {
        RString copy(s);
        RString other;
        other = copy;
      }
    });
  }
  // All threads must be done before the count is read, and before s, which they use by reference,
  // goes away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(s.GetRefCount(), 1);
}

TEST(RString, MovesAsPlainBytes)
{
  // Arrays relocate their elements with memcpy.
  RString a("moved");
  alignas(RString) unsigned char raw[sizeof(RString)];
  memcpy(raw, static_cast<void*>(&a), sizeof(RString));
  // Starts a new empty string over the old one without running its destructor. The reference now
  // belongs to the copied bytes; releasing it here as well would free a block still in use.
  new (&a) RString();
  RString* moved = reinterpret_cast<RString*>(raw);
  EXPECT_EQ(Text(*moved), "moved");
  EXPECT_EQ(moved->GetRefCount(), 1);
  // The array holds plain bytes, so the string in it has to be destroyed by hand to give up its
  // reference.
  moved->~RString();
}

// --- Wide texts ----------------------------------------------------------------

struct WideCase
{
  const char* name;
  const WChar16* wide;
  unsigned codePage;
  const char* bytes;
};

class RStringWide : public testing::TestWithParam<WideCase>
{
};

TEST_P(RStringWide, ConvertsThroughTheCodePage)
{
  const auto& c = GetParam();
  RString s(c.wide, c.codePage);
  EXPECT_EQ(Text(s), c.bytes);
  ASSERT_NE(s.GetBlock(), nullptr) << "a buffer of the converted size, terminator included";
  // The converted size already counts the terminator and the buffer adds one more: "abc" gives 3 +
  // 1 + 1 = 5. An empty wide text therefore still gets a block, of size 2, unlike a null one.
  EXPECT_EQ(s.GetBlock()->Size(), int(strlen(c.bytes)) + 2);
}

INSTANTIATE_TEST_SUITE_P(
  All, RStringWide,
  testing::Values(WideCase{"Ascii", u"abc", Platform::CodePageUtf8, "abc"},
                  WideCase{"Utf8", u"a\u00e9\u20ac", Platform::CodePageUtf8, "a\xc3\xa9\xe2\x82\xac"},
                  WideCase{"Cp1252", u"\u00e9\u20ac", 1252, "\xe9\x80"},
                  WideCase{"Empty", u"", Platform::CodePageUtf8, ""}),
  [](const auto& info) { return std::string(info.param.name); });

// --- Reading -------------------------------------------------------------------

TEST(RString, EqualityComparesText)
{
  // Has a block but no text, and must still equal a string without a block.
  RString buffer;
  buffer.CreateBuffer(8);
  struct Case
  {
    RString a, b;
    bool equal;
  } cases[] = {
    {RString("abc"), RString("abc"), true},
    {RString("abc"), RString("abd"), false},
    {RString("abc"), RString("ab"), false},
    {RString(), RString(""), true},
    {RString(), buffer, true},
    {RString("a"), RString(), false},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.CStr() << " / " << c.b.CStr();
    // Repeated with the sides swapped, because one side may have no block and the result must not
    // depend on which.
    EXPECT_EQ(c.b == c.a, c.equal) << c.a.CStr() << " / " << c.b.CStr();
  }
  EXPECT_TRUE(RString("xyz") == "xyz");
  EXPECT_TRUE(RString() == "");
  EXPECT_TRUE(RString("xyz") != "xy");
}

TEST(RString, IsLowerCaseLooksAtAsciiLettersOnly)
{
  // Digits, signs and bytes above 0x7F do not count against lower case, and an empty text passes
  // too. One capital anywhere is enough to fail.
  struct Case
  {
    const char* text;
    bool lower;
  } cases[] = {
    {"", true}, {"abc", true}, {"a1_-z", true}, {"\xc4\xd6", true}, {"abC", false}, {"A", false}, {"zZ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(RString(c.text).IsLowerCase(), c.lower) << c.text;
}

TEST(RString, FindReturnsIndexFromTheStart)
{
  RString s("a.b.c");
  // The result counts from the start of the text, not from the given index: '.' from 2 is found at
  // 3, not at 1. Index 5 is the terminator, where the search ends without a match.
  struct Case
  {
    char c;
    int from;
    int expected;
  } cases[] = {
    {'.', 0, 1}, {'.', 1, 1}, {'.', 2, 3}, {'.', 4, -1}, {'a', 0, 0}, {'a', 1, -1}, {'c', 5, -1}, {'x', 0, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(s.Find(c.c, c.from), c.expected) << c.c << " from " << c.from;
  EXPECT_EQ(s.ReverseFind('.'), 3);
  EXPECT_EQ(s.ReverseFind('a'), 0);
  EXPECT_EQ(s.ReverseFind('x'), -1);
}

TEST(RString, FindSubstringReturnsIndexFromTheStart)
{
  RString s("abcabc");
  // Again counted from the start of the text: "bc" from 2 gives 4. Starting at the terminator is
  // allowed, and the empty text is found there at 6.
  struct Case
  {
    const char* sub;
    int from;
    int expected;
  } cases[] = {
    {"bc", 0, 1}, {"bc", 2, 4}, {"bc", 5, -1}, {"abc", 0, 0}, {"abc", 1, 3}, {"abcd", 0, -1}, {"", 6, 6},
  };
  for (const auto& c : cases) EXPECT_EQ(s.FindSubstring(c.sub, c.from), c.expected) << c.sub << " from " << c.from;
}

// --- Writing ---------------------------------------------------------------------

TEST(RString, MutableDataCopiesASharedBlock)
{
  RString a("text");
  RString b(a);
  // The block is shared, so b gets a copy before the pointer is handed out. Without that the write
  // below would change a as well.
  char* data = b.MutableData();
  ASSERT_NE(data, nullptr);
  EXPECT_NE(b.GetBlock(), a.GetBlock());
  EXPECT_EQ(a.GetRefCount(), 1);
  EXPECT_EQ(b.GetRefCount(), 1);
  data[0] = 'n';
  EXPECT_EQ(Text(a), "text");
  EXPECT_EQ(Text(b), "next");
}

TEST(RString, MutableDataKeepsAPrivateBlock)
{
  RString a("own");
  RString::Block* block = a.GetBlock();
  EXPECT_EQ(a.MutableData(), block->Data());
  EXPECT_EQ(a.GetBlock(), block);

  // The test for null must look at the block and not at the text, or a fresh buffer could never be
  // filled.
  RString buffer;
  char* data = buffer.CreateBuffer(10);
  EXPECT_EQ(buffer.MutableData(), data) << "a private buffer stays writable while its text is empty";
}

TEST(RString, CreateBufferGivesAnEmptyPrivateBlock)
{
  RString s("previous");
  RString other(s);
  // Lets go of the shared block instead of clearing it, so the other string keeps its text and
  // becomes its only holder.
  char* data = s.CreateBuffer(10);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(s.GetBlock()->Size(), 11);
  EXPECT_TRUE(s.IsEmpty());
  // The eleventh byte is zero from the start. Ten characters and their terminator then fill the
  // block exactly.
  EXPECT_EQ(data[10], 0);
  EXPECT_EQ(s.GetRefCount(), 1);
  EXPECT_EQ(other.GetRefCount(), 1);
  EXPECT_EQ(Text(other), "previous");
  strcpy(data, "0123456789");
  EXPECT_EQ(s.GetLength(), 10);
}

TEST(RString, MakeMutableOfASharedBufferCopiesOnlyTheText)
{
  RString empty;
  empty.CreateBuffer(10);
  RString keep(empty);
  // The copy is made from the text, and an empty text needs no block, so the ten characters of
  // room are gone. Only the string that kept the old block still has them.
  empty.MakeMutable();
  EXPECT_EQ(empty.GetBlock(), nullptr) << "copied from the empty text";
  EXPECT_EQ(keep.GetRefCount(), 1);
  EXPECT_EQ(keep.GetBlock()->Size(), 11);

  RString text;
  strcpy(text.CreateBuffer(10), "abc");
  RString share(text);
  text.MakeMutable();
  // Three characters and the terminator, not the 11 bytes of the buffer. Do not rely on earlier
  // room after splitting off a shared string.
  EXPECT_EQ(text.GetBlock()->Size(), 4) << "spare capacity is lost";
  EXPECT_EQ(Text(text), "abc");
  EXPECT_EQ(share.GetBlock()->Size(), 11);
}

TEST(RString, LowerCopiesOnlyWhenSomethingChanges)
{
  RString a("lower");
  RString b(a);
  // The text is already in lower case, so no copy is made and both strings go on sharing.
  b.Lower();
  EXPECT_EQ(a.GetBlock(), b.GetBlock());
  EXPECT_EQ(a.GetRefCount(), 2);

  RString c("MiXeD \xc4");
  RString d(c);
  // One capital is enough to need a private copy. The byte 0xC4 is no ASCII letter and stays as it
  // is.
  d.Lower();
  EXPECT_NE(c.GetBlock(), d.GetBlock());
  EXPECT_EQ(Text(c), "MiXeD \xc4");
  EXPECT_EQ(Text(d), "mixed \xc4");
}

TEST(RString, UpperAlwaysCopiesASharedText)
{
  RString a("UPPER");
  RString b(a);
  // Unlike Lower, this splits off even when the text does not change.
  b.Upper();
  EXPECT_NE(a.GetBlock(), b.GetBlock());
  EXPECT_EQ(a.GetRefCount(), 1);
  EXPECT_EQ(Text(b), "UPPER");

  RString c("abz\xe4");
  RString::Block* own = c.GetBlock();
  c.Upper();
  EXPECT_EQ(c.GetBlock(), own) << "a private block is changed in place";
  EXPECT_EQ(Text(c), "ABZ\xe4");

  RString e;
  e.Upper();
  EXPECT_EQ(e.GetBlock(), nullptr);
}

// --- Parts -------------------------------------------------------------------------

TEST(RString, ConcatenationMakesANewBlock)
{
  // Even with one side empty the result is a block of its own and never one of the operands'. Its
  // size is exactly the joined length plus the terminator.
  RString a("ab");
  RString b("cd");
  struct Case
  {
    RString result;
    const char* expected;
  } cases[] = {
    {a + b, "abcd"}, {a + "x", "abx"}, {a + "", "ab"}, {RString() + b, "cd"}, {a + a, "abab"},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(Text(c.result), c.expected);
    EXPECT_NE(c.result.GetBlock(), a.GetBlock());
    EXPECT_NE(c.result.GetBlock(), b.GetBlock());
    EXPECT_EQ(c.result.GetRefCount(), 1);
    EXPECT_EQ(c.result.GetBlock()->Size(), int(strlen(c.expected)) + 1);
  }
  EXPECT_EQ(a.GetRefCount(), 1);
  EXPECT_EQ(b.GetRefCount(), 1);
}

TEST(RString, SubstringClampsAndSharesTheWhole)
{
  RString s("abcdef");
  // The end index is exclusive and is cut to the length: 3 to 100 gives "def". A start at or after
  // the end, or past the text, gives an empty string.
  struct Case
  {
    int from, to;
    const char* expected;
  } cases[] = {
    {0, 6, "abcdef"}, {0, 100, "abcdef"}, {1, 3, "bc"}, {2, 2, ""}, {4, 2, ""}, {3, 100, "def"}, {7, 9, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(s.Substring(c.from, c.to)), c.expected) << c.from << ".." << c.to;

  // A range covering the whole text returns another reference instead of a copy, so changing the
  // result has to go through the copying methods.
  RString whole = s.Substring(0, 99);
  EXPECT_EQ(whole.GetBlock(), s.GetBlock());
  EXPECT_EQ(s.GetRefCount(), 2);
  RString part = s.Substring(1, 3);
  EXPECT_NE(part.GetBlock(), s.GetBlock());
  EXPECT_EQ(part.GetBlock()->Size(), 3);
  EXPECT_EQ(s.Substring(2, 2).GetBlock(), nullptr);
}

TEST(RString, MidTakesUpToTheEnd)
{
  RString s("abcdef");
  // The second number is a count, and -1 stands for the rest of the text. With INT_MAX the sum of
  // start and count does not fit in an int, so the count must be limited without relying on that
  // sum.
  struct Case
  {
    int start, n;
    const char* expected;
  } cases[] = {
    {1, -1, "bcdef"}, {1, 2, "bc"}, {4, 10, "ef"}, {4, INT_MAX, "ef"}, {0, 0, ""}, {6, 3, ""}, {7, 3, ""}, {0, -1, "abcdef"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(s.Mid(c.start, c.n)), c.expected) << c.start << "," << c.n;
}

// --- Formatting ------------------------------------------------------------------------

TEST(RStringFormat, PrintsIntoANewString)
{
  RString s = Format("%s=%d (%.2f)", "x", -12, 0.5);
  EXPECT_EQ(Text(s), "x=-12 (0.50)");
  // The block is cut to the printed length and keeps no spare room from formatting.
  EXPECT_EQ(s.GetBlock()->Size(), int(s.GetLength()) + 1);
  EXPECT_EQ(Text(FormatInt(0)), "0");
  EXPECT_EQ(Text(FormatInt(INT_MIN)), "-2147483648");
  EXPECT_EQ(Text(FormatInt(INT_MAX)), "2147483647");
}

TEST(RStringFormat, CutsAt1023Characters)
{
  std::string longText(2000, 'q');
  // Marks index 1022, the last character that is kept, so a cut one character too early is
  // noticed.
  longText[1022] = 'E';
  RString s = Format("%s", longText.c_str());
  EXPECT_EQ(Text(s), longText.substr(0, 1023));
  // Exactly at the limit, nothing is lost.
  EXPECT_EQ(Format("%s", std::string(1023, 'w').c_str()).GetLength(), 1023);
}

TEST(RStringFormat, FormatFixedCutsAt255AndTerminates)
{
  char buffer[260];
  memset(buffer, 'X', sizeof(buffer));
  FormatFixed(buffer, "%s", std::string(300, 'a').c_str());
  EXPECT_EQ(std::string(buffer), std::string(255, 'a'));
  // The text takes bytes 0 to 254 and the terminator byte 255, so 256 is the first byte that must
  // stay untouched. The array is larger than the limit just to make this visible.
  EXPECT_EQ(buffer[256], 'X') << "writes within 256 bytes";
  FormatFixed(buffer, "%g|%d", 0.25, 7);
  EXPECT_STREQ(buffer, "0.25|7");
}

struct ByteSizeCase
{
  // Wide enough for both size tests; the 32-bit one casts it down, so its table must stay below 2
  // to the power of 32.
  uint64_t bytes;
  const char* expected;
};

class ByteSize32 : public testing::TestWithParam<ByteSizeCase>
{
};

// The unit changes where the rounded number would reach 1000, though a unit is 1024 of the one
// below. 1023487 / 1024 is just under 999.5 and prints 999 KB, while 1023488 is exactly 999.5 and
// becomes 1.0 MB. One decimal is shown up to the same kind of edge: 9728 / 1024 = 9.5 already
// prints as 10.
TEST_P(ByteSize32, Text)
{
  EXPECT_EQ(Text(FormatByteSize(unsigned(GetParam().bytes))), GetParam().expected) << GetParam().bytes;
}

// Each step's threshold and the value below it.
INSTANTIATE_TEST_SUITE_P(Edges, ByteSize32,
                         testing::Values(ByteSizeCase{0, "0 B"}, ByteSizeCase{999, "999 B"},
                                         ByteSizeCase{1000, "1.0 KB"}, ByteSizeCase{9727, "9.5 KB"},
                                         ByteSizeCase{9728, "10 KB"}, ByteSizeCase{1023487, "999 KB"},
                                         ByteSizeCase{1023488, "1.0 MB"}, ByteSizeCase{9961471, "9.5 MB"},
                                         ByteSizeCase{9961472, "10 MB"}, ByteSizeCase{1048051711, "999 MB"},
                                         ByteSizeCase{1048051712, "1.0 GB"}, ByteSizeCase{2147483648u, "2.0 GB"},
                                         ByteSizeCase{4294967295u, "4.0 GB"}));

class ByteSize64 : public testing::TestWithParam<ByteSizeCase>
{
};

TEST_P(ByteSize64, Text)
{
  EXPECT_EQ(Text(FormatByteSize64(GetParam().bytes)), GetParam().expected) << GetParam().bytes;
}

// Repeats some 32-bit edges, then goes past them. 4294967296 would wrap to 0 in 32 bits. GB is the
// last unit, so 2 to the power of 40 prints as 1024 GB.
INSTANTIATE_TEST_SUITE_P(Edges, ByteSize64,
                         testing::Values(ByteSizeCase{999, "999 B"}, ByteSizeCase{1000, "1.0 KB"},
                                         ByteSizeCase{9728, "10 KB"}, ByteSizeCase{1023487, "999 KB"},
                                         ByteSizeCase{1048051712, "1.0 GB"}, ByteSizeCase{4294967295u, "4.0 GB"},
                                         ByteSizeCase{4294967296u, "4.0 GB"},
                                         ByteSizeCase{UINT64_C(10200547327), "9.5 GB"},
                                         ByteSizeCase{UINT64_C(10200547328), "10 GB"},
                                         ByteSizeCase{UINT64_C(1099511627776), "1024 GB"}));

// --- Bounded buffers -------------------------------------------------------------------------

TEST(FixedText, StartsEmptyWithTheLastByteZero)
{
  FixedText<256> text;
  EXPECT_STREQ(text.CStr(), "");
  // The last byte is zero from the start, not just the first.
  EXPECT_EQ(text.CStr()[255], 0);
  static_assert(sizeof(FixedText<512>) == 512, "kept inside its owner");
}

TEST(FixedText, AssignAndAppendStayWithinTheBuffer)
{
  // Eight bytes hold seven characters and the terminator. After "abcd" there is room for 8 - 4 - 1
  // = 3 more, so "efghij" adds only "efg".
  FixedText<8> text;
  text.Assign("abcdefghij");
  EXPECT_STREQ(text, "abcdefg");
  text.Assign("ab");
  text.Append("cd");
  EXPECT_STREQ(text, "abcd");
  text.Append("efghij");
  EXPECT_STREQ(text, "abcdefg") << "only the room left minus one";
  text.Append("x");
  EXPECT_STREQ(text, "abcdefg") << "full: nothing added";
  text.Assign("");
  EXPECT_STREQ(text, "");
}

TEST(FixedText, FormatCutsAtNMinusOne)
{
  FixedText<8> text;
  FormatText(text, "%d-%s", 12, "abcdefgh");
  // "12-" takes three of the seven characters, which leaves four for the text.
  EXPECT_STREQ(text, "12-abcd");
  FormatText(text, "%s", "");
  EXPECT_STREQ(text, "");
  FixedText<512> wide;
  FormatText(wide, "%s", std::string(600, 'm').c_str());
  EXPECT_EQ(std::string(wide), std::string(511, 'm'));
}

TEST(CopyBounded, AlwaysTerminates)
{
  struct Case
  {
    const char* src;
    int n;
    // All five bytes are compared, so writes beyond n would show as a missing '#'. With n = 0
    // nothing is written, not even a terminator; n = 1 leaves room for the terminator alone.
    std::string expected; // the whole buffer after the copy
  } cases[] = {
    {"abc", 0, std::string("#####", 5)},
    {"abc", 1, std::string("\0####", 5)},
    {"abc", 3, std::string("ab\0##", 5)},
    {"abc", 4, std::string("abc\0#", 5)},
    {"a", 5, std::string("a\0\0\0\0", 5)}, // padded like strncpy
  };
  for (const auto& c : cases)
  {
    char buffer[5];
    memset(buffer, '#', sizeof(buffer));
    CopyBounded(buffer, c.src, c.n);
    EXPECT_EQ(std::string(buffer, 5), c.expected) << c.src << " n=" << c.n;
  }
}

TEST(AppendBounded, AppendsWithinTheBuffer)
{
  struct Case
  {
    const char* start;
    const char* src;
    // The size of the whole buffer, not the number of characters to add: "" and "xyz" with 3 give
    // "xy".
    int n;
    const char* expected;
  } cases[] = {
    {"ab", "cd", 8, "abcd"}, {"ab", "cdefghij", 8, "abcdefg"}, {"abcdefg", "x", 8, "abcdefg"},
    {"", "xyz", 3, "xy"},    {"ab", "", 8, "ab"},
  };
  for (const auto& c : cases)
  {
    char buffer[8];
    memset(buffer, '#', sizeof(buffer));
    strcpy(buffer, c.start);
    AppendBounded(buffer, c.src, c.n);
    EXPECT_STREQ(buffer, c.expected) << c.start << " + " << c.src;
  }

  // The search for the end must stop at n, as there is no terminator to find. The last byte is
  // then given up for one: 'd' becomes zero and nothing is appended.
  char full[4] = {'a', 'b', 'c', 'd'}; // no terminator inside the buffer
  AppendBounded(full, "x", 4);
  EXPECT_EQ(std::string(full, 4), std::string("abc\0", 4));
}
