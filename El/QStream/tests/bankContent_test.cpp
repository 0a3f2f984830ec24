/*
 * Checks what a bank gives back for its entries: packed, encoded and plainly stored ones, and ones
 * replaced by loose files on disk. Most tests build a bank image in memory, with BankWriter or
 * from raw headers where the header must be wrong, open a QFBank over it and compare the bytes
 * read with the content put in. A CaptureAppFrame declared before the step under test collects the
 * messages that step gives. Two things outlive a single test: the decoder registry and the
 * GUsePlainFiles switch, which the loose file tests set before opening their bank. Trailer and
 * range queries answer only after the headers are loaded, while ForEachEntry loads them itself.
 */
#include "El/QStream/qbstream.hpp"

#include "El/QStream/bankWriter.hpp"
#include "El/QStream/ssCompress.hpp"
#include "El/QStream/tests/bankTestFiles.hpp"
#include "El/QStream/tests/codecTestData.hpp"
#include "Es/tests/support/captureAppFrame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::string AsText(const Bytes& bytes)
{
  // Built from the two ends rather than from a C string, so zero bytes inside the content survive.
  return std::string(bytes.begin(), bytes.end());
}

// Every error, warning and failure text, in order.
std::vector<std::string> Reports(const CaptureAppFrame& frame)
{
  // Log messages are left out, so an empty result means that nothing went wrong, not that nothing
  // was said.
  std::vector<std::string> texts;
  for (const CaptureAppFrame::Message& m : frame.Messages())
    if (m.kind == CaptureAppFrame::Error || m.kind == CaptureAppFrame::Warning || m.kind == CaptureAppFrame::Failure)
      texts.push_back(m.text);
  return texts;
}

// --- Packed entries ---------------------------------------------------------------

struct PackedCase
{
  const char* label;
  Content content;
  size_t size;
};

// The test library prints a parameter through this operator when a case fails; without it the
// struct would appear as a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const PackedCase& c)
{
  return os << c.label;
}

class BankPacked : public testing::TestWithParam<PackedCase>
{
};

TEST_P(BankPacked, WriterRoundTrip)
{
  const PackedCase& c = GetParam();
  // The seed follows from the size, so a failing case repeats with the same bytes: 20000 bytes use
  // seed 20007.
  std::string content = AsText(MakeContent(c.content, c.size, uint32_t(c.size + 7)));
  BankWriter writer;
  ASSERT_TRUE(writer.AddStored("before.txt", "0123", 4));
  ASSERT_TRUE(writer.AddPacked("Packed.BIN", content.data(), content.size(), 77));
  ASSERT_TRUE(writer.AddStored("after.txt", "tail", 4));
  // Created after the writer has finished and before the bank is opened, so the empty list
  // expected at the end covers both loading and reading.
  CaptureAppFrame frame;
  RefPtr<QFBank> bank = BankOver(WrittenBank(writer));

  // Added as Packed.BIN and found in lower case: the spelling used for writing doesn't matter for
  // the lookup.
  const BankEntry& entry = bank->FindEntry("packed.bin");
  EXPECT_EQ(entry.method, BankMethod::Cprs);
  EXPECT_EQ(entry.unpackedSize, content.size());
  EXPECT_EQ(entry.timeStamp, 77u);
  EXPECT_EQ(EntryBytes(*bank, "packed.bin"), content);
  // Windows of the unpacked content.
  if (content.size() > 10)
  {
    // The size check above keeps both windows inside the content: 3 + 5 ends at 8, and size - 4
    // would wrap around for the one-byte case.
    EXPECT_EQ(EntryBytes(*bank, "packed.bin", 3, 5), content.substr(3, 5));
    EXPECT_EQ(EntryBytes(*bank, "packed.bin", content.size() - 4), content.substr(content.size() - 4));
  }
  // Its neighbours keep their offsets.
  EXPECT_EQ(EntryBytes(*bank, "before.txt"), "0123");
  EXPECT_EQ(EntryBytes(*bank, "after.txt"), "tail");
  EXPECT_EQ(Reports(frame), std::vector<std::string>{});
}

// One byte is below the shortest match of 3, so it can only be coded as itself. 20000 and 70000
// bytes run past the 4096-byte ring, so ring positions have to wrap. Random data offers few
// matches and may take more room packed than plain. The last argument turns the label into the
// test name, so labels must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Banks, BankPacked,
                         testing::Values(PackedCase{"Empty", Content::Mixed, 0}, PackedCase{"One", Content::Mixed, 1},
                                         PackedCase{"Mixed", Content::Mixed, 20000},
                                         PackedCase{"Random", Content::Random, 5000},
                                         PackedCase{"Zeros", Content::Zeros, 70000}),
                         [](const testing::TestParamInfo<PackedCase>& info) { return info.param.label; });

// A plain TEST may share the name BankPacked with the fixture, because the parameterized tests run
// under the suite name Banks/BankPacked.
TEST(BankPacked, StartZeroAndAtLeastTheStoredSizeGivesTheWholeContent)
{
  std::string content(5000, 'z');
  BankWriter writer;
  writer.AddPacked("z", content.data(), content.size());
  RefPtr<QFBank> bank = BankOver(WrittenBank(writer));
  uint32_t stored = bank->FindEntry("z").storedSize;
  // With matches of at most 18 bytes, 5000 equal bytes need about 278 matches, or some 600 stored
  // bytes. The stored size must be well below 5000, or the whole content and a window of that size
  // would look alike.
  ASSERT_LT(stored, 1000u);
  // A size equal to the stored size asks for everything: the result has 5000 bytes, not the first
  // 600 or so.
  EXPECT_EQ(EntryBytes(*bank, "z", 0, stored), content);
  // Below the stored size it is a window.
  EXPECT_EQ(EntryBytes(*bank, "z", 0, stored - 1), content.substr(0, stored - 1));
}

// A packed entry whose bytes or sizes do not hold up is refused before
// anything is allocated for it.
struct BadPackedCase
{
  const char* label;
  int flipFromEnd;      // a byte counted from the end of the stored bytes, 0: none
  int64_t unpackedDelta; // added to the unpacked size
  int64_t storedDelta;   // added to the stored size
};

std::ostream& operator<<(std::ostream& os, const BadPackedCase& c)
{
  return os << c.label;
}

// Each case damages one thing in an otherwise valid bank: a coded byte, the unpacked size or the
// stored size.
class BankBadPacked : public testing::TestWithParam<BadPackedCase>
{
};

TEST_P(BankBadPacked, IsAnErrorDecoding)
{
  const BadPackedCase& c = GetParam();
  std::string content = AsText(MakeContent(Content::Mixed, 3000, 5));
  QOStrStream out;
  LzssEncodeBlock(out, content.data(), content.size());
  std::string packed = AsText(WrittenBytes(out));
  // XOR with a nonzero value is certain to change the byte. Counting from the end, 1 hits the
  // trailing 4-byte sum and 200 lies in the codes before it.
  if (c.flipFromEnd) packed[packed.size() - size_t(c.flipFromEnd)] ^= 0x5A;
  // Added in 64 bits, so that a delta near the top of the 32-bit range doesn't overflow on the
  // way. UnpackedHuge gives 3000 + 0xFFFFFF00 - 3000 = 0xFFFFFF00, which still fits the field.
  uint32_t unpacked = uint32_t(int64_t(content.size()) + c.unpackedDelta);
  // 3000 bytes pack into at most 3000 + 375 flag bytes + 4 for the sum, 3379 in all. Taking off
  // 4000 in StoredHuge therefore keeps the result below 0xFFFFFFF0, and it can't wrap to a small,
  // plausible size.
  uint32_t stored = uint32_t(int64_t(packed.size()) + c.storedDelta);
  // Put together by hand, since the entry's header has to disagree with the data behind it. The
  // single zero byte ends the list of properties.
  std::string bytes = PropertyHeader() + Pair("prefix", "data") + std::string(1, '\0') +
                      RawHeader("p.bin", BankMethod::Cprs, unpacked, 0, stored) + EndHeader() + packed;

  CaptureAppFrame frame;
  RefPtr<QFBank> bank = BankOver(bytes);
  ASSERT_TRUE(bank->HasFile("p.bin"));
  // Drops what loading may have reported, so the messages checked below come from ReadEntry alone.
  frame.Clear();
  EXPECT_EQ(bank->ReadEntry("p.bin").GetRef(), nullptr);
  std::vector<std::string> reports = Reports(frame);
  // Has to stop the test here, because back() on an empty vector is undefined.
  ASSERT_FALSE(reports.empty());
  // Only the last message is compared: the decoder may report its own reason first, and the bank's
  // message follows it.
  EXPECT_EQ(reports.back(), "Error decoding p.bin from data\\");
  // The bank stays usable.
  EXPECT_TRUE(bank->HasFile("p.bin"));
}

INSTANTIATE_TEST_SUITE_P(
  Banks, BankBadPacked,
  testing::Values(BadPackedCase{"CorruptedSum", 1, 0, 0}, BadPackedCase{"CorruptedCode", 200, 0, 0},
                  // More than 17 coded bytes can ever expand to.
                  BadPackedCase{"UnpackedBeyondExpansion", 0, 0x7FFFFFF0 - 3000, 0},
                  BadPackedCase{"UnpackedHuge", 0, 0xFFFFFF00ll - 3000, 0},
                  // Stored bytes beyond the end of the file.
                  BadPackedCase{"StoredPastTheFile", 0, 0, 1},
                  BadPackedCase{"StoredHuge", 0, 0, 0xFFFFFFF0ll - 4000}),
  [](const testing::TestParamInfo<BadPackedCase>& info) { return info.param.label; });

TEST(BankPacked, UnknownMethodIsAFailure)
{
  // Both sizes are 4 and match the data, so the method is the only thing the bank can object to.
  std::string bytes = RawHeader("odd", 0x12345678, 4, 0, 4) + EndHeader() + "abcd";
  CaptureAppFrame frame;
  RefPtr<QFBank> bank = BankOver(bytes);
  ASSERT_TRUE(bank->HasFile("odd"));
  EXPECT_EQ(bank->ReadEntry("odd").GetRef(), nullptr);
  std::vector<std::string> failures = frame.Texts(CaptureAppFrame::Failure);
  ASSERT_EQ(failures.size(), 1u);
  // The message carries a source line number between "qbstream(" and ") :". The two checks look at
  // the text on either side of it, so edits that move the line don't break the test.
  EXPECT_NE(failures[0].find(") : Unknown compression manager"), std::string::npos) << failures[0];
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(failures[0].rfind("El\\QStream\\qbstream(", 0), 0u) << failures[0];
}

// --- Encoded entries ----------------------------------------------------------------

// Adds the argument to every byte; the key is the stream's first byte.
class AddingDecoder : public BankDecoder
{
public:
  // Reads one byte more than it writes, because the key comes first. A source that ends early
  // gives false, with the destination filled only up to that point.
  bool Decode(void* destination, size_t size, QIStream& source) override
  {
    int key = source.Get();
    if (key < 0) return false;
    auto* out = static_cast<unsigned char*>(destination);
    for (size_t i = 0; i < size; ++i)
    {
      int c = source.Get();
      if (c < 0) return false;
      // The cast keeps the low 8 bits, so sums above 255 wrap and undo the subtraction in Encoded:
      // with key 9, 't' (116) is stored as 107 and comes back as 116.
      out[i] = (unsigned char)(c + key);
    }
    return true;
  }
};

// The factory handed to the registry; it ignores its argument and makes a new decoder on every
// call.
BankDecoder* MakeAddingDecoder(int)
{
  return new AddingDecoder();
}

// The inverse of AddingDecoder: the key, then each byte less the key, so the result is one byte
// longer than the plain text.
std::string Encoded(const std::string& plain, unsigned char key)
{
  std::string coded(1, char(key));
  for (char c : plain) coded += char((unsigned char)c - key);
  return coded;
}

// The registry lives as long as the process: register once.
void RegisterTestDecoder()
{
  // A function-local static is initialized once, so later calls reuse the first result.
  // Registering the name again would return false and report a failure.
  static bool registered = RegisterBankEncryption("TestAdding", MakeAddingDecoder);
  ASSERT_TRUE(registered);
}

// The unpacked size is taken from plain and the stored size from coded, so a caller can pass coded
// data that is too short. A null encryption leaves that property out.
std::string EncodedBank(const char* encryption, const std::string& plain, const std::string& coded)
{
  BankWriter writer;
  writer.AddProperty("prefix", "enc");
  if (encryption) writer.AddProperty("encryption", encryption);
  writer.AddCoded("secret.txt", BankMethod::Encr, uint32_t(plain.size()), 0, coded.data(), coded.size());
  return WrittenBank(writer);
}

TEST(BankEncoded, RegisteredDecoderReadsTheEntry)
{
  RegisterTestDecoder();
  std::string plain = "the plain text of an encoded entry";
  CaptureAppFrame frame;
  // The name is looked up ignoring case.
  RefPtr<QFBank> bank = BankOver(EncodedBank("testADDING", plain, Encoded(plain, 9)));
  EXPECT_EQ(EntryBytes(*bank, "secret.txt"), plain);
  // The window counts in decoded bytes, not in stored ones, where the key would shift everything
  // by one.
  EXPECT_EQ(EntryBytes(*bank, "secret.txt", 4, 5), "plain");
  EXPECT_EQ(Reports(frame), std::vector<std::string>{});
}

TEST(BankEncoded, FailedDecodeGivesNoBuffer)
{
  RegisterTestDecoder();
  // Ten characters code to 11 bytes. The 9 that are kept hold the key and eight characters, so the
  // decoder runs dry at the ninth.
  std::string plain = "0123456789";
  CaptureAppFrame frame;
  // Two bytes short of what the decoder needs.
  RefPtr<QFBank> bank = BankOver(EncodedBank("TestAdding", plain, Encoded(plain, 1).substr(0, 9)));
  EXPECT_EQ(bank->ReadEntry("secret.txt").GetRef(), nullptr);
  EXPECT_EQ(Reports(frame), std::vector<std::string>{"Error decoding secret.txt from enc\\"});
}

TEST(BankEncoded, UnknownDecoderIsReportedTwice)
{
  std::string plain = "abc";
  CaptureAppFrame frame;
  RefPtr<QFBank> bank = BankOver(EncodedBank("NoSuchCoder", plain, Encoded(plain, 1)));
  EXPECT_EQ(bank->ReadEntry("secret.txt").GetRef(), nullptr);
  // Looking up the decoder fails first, then the read that needed it, and the order is part of the
  // check. The extra parentheses keep the commas of the list from splitting the macro's arguments.
  EXPECT_EQ(Reports(frame),
            (std::vector<std::string>{"Unknown encryption NoSuchCoder", "Error decoding secret.txt from enc\\"}));
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Failure), std::vector<std::string>{"Unknown encryption NoSuchCoder"});
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Warning), std::vector<std::string>{"Error decoding secret.txt from enc\\"});
}

TEST(BankEncoded, ANameRegistersOnce)
{
  RegisterTestDecoder();
  CaptureAppFrame frame;
  EXPECT_FALSE(RegisterBankEncryption("TESTADDING", MakeAddingDecoder));
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Failure), std::vector<std::string>{"Ecryption TESTADDING already registered"});
  // The refused second registration leaves the first one working.
  EXPECT_NE(CreateBankDecoder("testadding", 0).GetRef(), nullptr);
}

// --- Stored entries -----------------------------------------------------------------

struct WindowCase
{
  // Counted from the start of the entry, not of the file.
  QFileSize start;
  // QFileSizeRest asks for everything from start to the end of the entry; a larger size than
  // remains is cut to what is there.
  QFileSize size;
  std::string expected;
};

class BankStoredWindow : public testing::TestWithParam<WindowCase>
{
};

TEST_P(BankStoredWindow, StaysInsideTheEntry)
{
  BankWriter writer;
  writer.AddStored("a", "abcdef", 6);
  // Lies directly behind a, so a window running over a's end would show up as X, Y or Z in the
  // result.
  writer.AddStored("b", "XYZ", 3);
  RefPtr<QFBank> bank = BankOver(WrittenBank(writer));
  EXPECT_EQ(EntryBytes(*bank, "a", GetParam().start, GetParam().size), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Banks, BankStoredWindow,
                         testing::Values(WindowCase{0, QFileSizeRest, "abcdef"}, WindowCase{2, QFileSizeRest, "cdef"},
                                         WindowCase{1, 3, "bcd"}, WindowCase{4, 100, "ef"},
                                         WindowCase{6, QFileSizeRest, ""},
                                         // Past the end: empty, never the next entry's bytes.
                                         WindowCase{7, QFileSizeRest, ""}, WindowCase{100, 2, ""},
                                         WindowCase{0, 0, ""}));

// An entry without data gives a buffer of size 0 and an unknown name gives null, so callers can
// tell the two apart.
TEST(BankStored, SizeZeroEntryIsAnEmptyBuffer)
{
  BankWriter writer;
  writer.AddStored("empty", nullptr, 0);
  writer.AddStored("full", "x", 1);
  RefPtr<QFBank> bank = BankOver(WrittenBank(writer));
  FileBufferRef buffer = bank->ReadEntry("empty");
  ASSERT_NE(buffer.GetRef(), nullptr);
  EXPECT_EQ(buffer->GetSize(), 0u);
  EXPECT_EQ(bank->ReadEntry("missing").GetRef(), nullptr);
}

TEST(BankStored, WindowsShareTheBankData)
{
  BankWriter writer;
  writer.AddStored("a", "abcdef", 6);
  RefPtr<QFBank> bank = BankOver(WrittenBank(writer));
  IFileBuffer* data = bank->GetData();
  // Compared as a difference, since the number of references the bank itself holds is of no
  // interest here.
  int before = data->GetRefCount();
  FileBufferRef window = bank->ReadEntry("a");
  // One more reference means that the window points into the bank's data, which stays alive for as
  // long as the window does.
  EXPECT_EQ(data->GetRefCount(), before + 1);
  window.Free();
  EXPECT_EQ(data->GetRefCount(), before);
}

TEST(BankStored, ReadStoredBytesReportsAShortRead)
{
  BankWriter writer;
  writer.AddStored("a", "abcdef", 6);
  std::string bytes = WrittenBank(writer);
  RefPtr<QFBank> bank = BankOver(bytes);
  char out[8] = {};
  CaptureAppFrame frame;
  // The only entry ends the file, so its 6 bytes start at size - 6. Starting at size - 3 leaves
  // just 3 of the 6 requested, which has to fail.
  EXPECT_TRUE(bank->ReadStoredBytes(bytes.size() - 6, out, 6, "a"));
  EXPECT_EQ(std::string(out, 6), "abcdef");
  EXPECT_FALSE(bank->ReadStoredBytes(bytes.size() - 3, out, 6, "a"));
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Error), std::vector<std::string>{"Data file read error (a, )."});
}

// --- Data ranges, trailer and names in a range --------------------------------------

class BankRanges : public testing::Test
{
protected:
  void SetUp() override
  {
    BankWriter writer;
    writer.AddStored("a", "AAAA", 4);
    writer.AddStored("gap", nullptr, 0);
    writer.AddStored("b", "BB", 2);
    writer.AddPacked("c", "CCCCCCCCCCCCCCCCCCCC", 20);
    _bytes = WrittenBank(writer);
    // Entries are numbered in the order they were added, and the empty one counts too: a is 0, gap
    // 1, b 2, c 3.
    _cStored = writer.StoredSize(3);
    // The data ends the file, so its start is found from the back: 4 bytes of a, 2 of b and the
    // packed size of c.
    _dataStart = _bytes.size() - 6 - _cStored;
  }

  std::string _bytes;
  uint32_t _cStored = 0;
  QFileSize _dataStart = 0;
};

TEST_F(BankRanges, DataRangeSpansEveryEntry)
{
  RefPtr<QFBank> bank = BankOver(_bytes);
  QFileSize first = 0, end = 0;
  ASSERT_TRUE(bank->GetDataRange(first, end));
  EXPECT_EQ(first, _dataStart);
  EXPECT_EQ(end, _bytes.size());
  // Three of the four entries, as gap has no data.
  EXPECT_EQ(bank->DataEntryCount(), 3);

  RefPtr<QFBank> empty = BankOver(std::string(21, '\0'));
  // Without data the call returns false but still overwrites both values: first ends up above end,
  // a range that contains nothing.
  EXPECT_FALSE(empty->GetDataRange(first, end));
  EXPECT_EQ(first, 0x7FFFFFFFu);
  EXPECT_EQ(end, 0u);
}

TEST_F(BankRanges, TrailerFollowsOneSeparatorByte)
{
  AutoArray<char> trailer;
  // Nothing follows the data here, and just the separator in the next line; neither counts as a
  // trailer.
  EXPECT_FALSE(BankOver(_bytes)->ReadTrailer(trailer));
  EXPECT_FALSE(BankOver(_bytes + "|")->ReadTrailer(trailer));
  ASSERT_TRUE(BankOver(_bytes + "|signature")->ReadTrailer(trailer));
  // The length is passed on, so the text needs no zero at its end.
  EXPECT_EQ(std::string(trailer.Data(), size_t(trailer.Size())), "signature");
  // Not before the headers are loaded.
  RefPtr<QFBank> bank(new QFBank());
  // This reference keeps the memory alive for as long as the bank is used.
  FileBufferRef buffer = MemoryBuffer(_bytes + "|signature");
  bank->OpenOver(buffer.GetRef());
  EXPECT_FALSE(bank->ReadTrailer(trailer));
}

struct RangeCase
{
  QFileSize from; // relative to the data start
  // Exclusive: the range 4 to 6 names b but not c, which starts at 6.
  QFileSize to;
  const char* names;
};

// Takes the parameter through WithParamInterface, because TestWithParam would bring in
// testing::Test a second time beside the one from BankRanges.
class BankNamesInRange : public BankRanges, public testing::WithParamInterface<RangeCase>
{
};

TEST_P(BankNamesInRange, OverlappingEntries)
{
  RefPtr<QFBank> bank = BankOver(_bytes);
  // NamesInRange takes positions in the file, so the data start is added to the offsets of the
  // case. An entry is named when it shares at least one byte with the range: 5 to 7 holds the last
  // byte of b and the first of c.
  EXPECT_EQ(std::string(bank->NamesInRange(_dataStart + GetParam().from, _dataStart + GetParam().to).CStr()),
            GetParam().names);
}

// a at [0, 4), b at [4, 6), c from 6 on; "gap" has no data.
INSTANTIATE_TEST_SUITE_P(Banks, BankNamesInRange,
                         testing::Values(RangeCase{0, 1, "a"}, RangeCase{3, 5, "a,b"}, RangeCase{4, 6, "b"},
                                         RangeCase{5, 7, "b,c"}, RangeCase{0, 100, "a,b,c"},
                                         RangeCase{7, 8, "c"}, RangeCase{4, 4, ""}, RangeCase{1000, 2000, ""}));

TEST(BankNamesInRange, EmptyWhenNotLoaded)
{
  BankWriter writer;
  writer.AddStored("a", "AAAA", 4);
  RefPtr<QFBank> bank(new QFBank());
  FileBufferRef buffer = MemoryBuffer(WrittenBank(writer));
  bank->OpenOver(buffer.GetRef());
  // The range reaches over a's data, so the empty answer comes from the headers not being loaded.
  EXPECT_TRUE(bank->NamesInRange(0, 1000).IsEmpty());
}

TEST(BankListing, ForEachEntryLoadsAndVisitsEveryEntry)
{
  BankWriter writer;
  writer.AddStored("a", "1", 1);
  writer.AddStored("dir/b", "2", 1);
  writer.AddStored("c", nullptr, 0);
  RefPtr<QFBank> bank(new QFBank());
  FileBufferRef buffer = MemoryBuffer(WrittenBank(writer));
  bank->OpenOver(buffer.GetRef());
  std::vector<std::string> names;
  // The lambda captures nothing, so that it converts to a plain function pointer; the list reaches
  // it through the context argument.
  bank->ForEachEntry(
    [](const BankEntry* entry, const BankTable*, void* context) {
      static_cast<std::vector<std::string>*>(context)->push_back(entry->name.CStr());
    },
    &names);
  // Sorted so that the test doesn't depend on the order of the visits.
  std::sort(names.begin(), names.end());
  // The entry without data is visited as well, and dir/b comes back with a backslash.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "dir\\b"}));
}

TEST(BankListing, PermanentNeedsData)
{
  CaptureAppFrame frame;
  QFBank bank;
  bank.MakePermanent();
  // No bank was opened, so the place of the name in the message is empty.
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log), std::vector<std::string>{"Permanent ignored for , not loaded"});
  EXPECT_EQ(bank.GetBankFileTime(), 0u);
}

// --- Loose files ------------------------------------------------------------------

class BankLoose : public testing::Test
{
protected:
  // Lays out a bank and, beside it, the folder named by its prefix. a.txt and Sub/B.txt exist in
  // both, the latter in different case; c.txt is only in the bank, and unlisted.txt only on disk.
  // The texts differ, so each read shows where it came from.
  void SetUp() override
  {
    BankWriter writer;
    writer.AddProperty("prefix", "data");
    writer.AddStored("a.txt", "bank a", 6);
    writer.AddPacked("Sub/B.txt", "bank b bank b", 13);
    writer.AddStored("c.txt", "bank c", 6);
    _folder.Write("data.zbk", WrittenBank(writer));
    _folder.Write("data\\a.txt", "disk a!");
    _folder.Write("data\\SUB\\b.TXT", "disk b");
    _folder.Write("data\\unlisted.txt", "nobody asks");
  }

  BankSwitches _switches;
  InTempFolder _folder;
};

TEST_F(BankLoose, PlainFilesOverrideEntries)
{
  // Set before the bank is opened, because overrides are looked for while the headers load.
  GUsePlainFiles = true;
  CaptureAppFrame frame;
  QFBank bank;
  ASSERT_TRUE(bank.Open("data"));
  ASSERT_TRUE(bank.LoadHeaders());
  std::vector<std::string> logged = frame.Texts(CaptureAppFrame::Log);
  std::sort(logged.begin(), logged.end());
  // The exact list also shows that unlisted.txt is passed over: a loose file can replace an entry
  // but doesn't add one.
  EXPECT_EQ(logged, (std::vector<std::string>{"Load bank data.zbk", "Plain file version of a.txt used",
                                              "Plain file version of sub\\b.txt used"}));
  EXPECT_TRUE(bank.HasLooseOverrides());
  EXPECT_TRUE(bank.FindEntry("a.txt").looseOverride);
  EXPECT_TRUE(bank.FindEntry("sub\\b.txt").looseOverride);
  EXPECT_FALSE(bank.FindEntry("c.txt").looseOverride);
  EXPECT_EQ(EntryBytes(bank, "a.txt"), "disk a!");
  // The window applies to the file on disk, whose 7 bytes hold "a!" from offset 5.
  EXPECT_EQ(EntryBytes(bank, "a.txt", 5), "a!");
  EXPECT_EQ(EntryBytes(bank, "c.txt"), "bank c");
#ifdef _WIN32
  // Names on disk match in any case there.
  EXPECT_EQ(EntryBytes(bank, "sub\\b.txt"), "disk b");
#endif
}

TEST_F(BankLoose, LooseFileThatCannotBeOpenedLeavesTheBankCopy)
{
  GUsePlainFiles = true;
  QFBank bank;
  ASSERT_TRUE(bank.Open("data"));
  ASSERT_TRUE(bank.LoadHeaders());
  ASSERT_TRUE(bank.FindEntry("a.txt").looseOverride);
  // Removed only after loading, when the entry is already marked. The file is opened at the time
  // of the read, and when that fails the bank's own bytes are used.
  std::filesystem::remove(_folder.Path() / "data" / "a.txt");
  EXPECT_EQ(EntryBytes(bank, "a.txt"), "bank a");
}

// The same files on disk as before; with the switch off they are neither marked, logged nor read.
TEST_F(BankLoose, WithoutPlainFilesTheBankAnswers)
{
  GUsePlainFiles = false;
  CaptureAppFrame frame;
  QFBank bank;
  ASSERT_TRUE(bank.Open("data"));
  ASSERT_TRUE(bank.LoadHeaders());
  EXPECT_FALSE(bank.HasLooseOverrides());
  EXPECT_EQ(EntryBytes(bank, "a.txt"), "bank a");
  EXPECT_EQ(EntryBytes(bank, "sub\\b.txt"), "bank b bank b");
  EXPECT_FALSE(frame.Contains("Plain file version of a.txt used"));
}

#ifndef _WIN32
TEST_F(BankLoose, LinkedFoldersAreNotFollowed)
{
  GUsePlainFiles = true;
  std::filesystem::create_directory_symlink(_folder.Path() / "data", _folder.Path() / "data" / "loop");
  BankWriter writer;
  writer.AddProperty("prefix", "data");
  writer.AddStored("loop/a.txt", "bank", 4);
  // Replaces the bank from SetUp with one whose only entry has a path leading through the link.
  _folder.Write("data.zbk", WrittenBank(writer));
  QFBank bank;
  ASSERT_TRUE(bank.Open("data"));
  ASSERT_TRUE(bank.LoadHeaders());
  EXPECT_FALSE(bank.FindEntry("loop\\a.txt").looseOverride);
  EXPECT_EQ(EntryBytes(bank, "loop\\a.txt"), "bank");
}
#endif
} // namespace
