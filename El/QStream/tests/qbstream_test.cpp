/*
 * Checks QFBank, which reads a bank made of an optional property block, entry headers up to an
 * empty end header, and then the data in header order. The layout tests build these bytes by hand
 * or with BankWriter and open them in memory through BankOver; the BankOnDisk tests open real
 * files. Those follow a bank through its states: headers are loaded on need, an idle bank may be
 * unloaded, and a later look-up loads it again if the bank is locked. An open check can refuse the
 * bank at either stage, and messages are compared through CaptureAppFrame.
 */
#include "El/QStream/qbstream.hpp"

#include "El/QStream/bankWriter.hpp"
#include "El/QStream/tests/bankTestFiles.hpp"
#include "Es/tests/support/captureAppFrame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// --- Layouts ------------------------------------------------------------------------

struct ExpectedEntry
{
  std::string lookUp; // as a caller asks for it
  std::string name;   // as filed
  // Counted from the first byte of the bank. Headers hold only sizes, so each offset is the end of
  // the headers plus the stored sizes of the entries before it.
  QFileSize offset;
  uint32_t storedSize;
  uint32_t method;
};

struct LayoutCase
{
  const char* label;
  std::string bytes;
  std::vector<ExpectedEntry> entries;
  int count;             // entries in the table
  // Entries of size zero are in the table but not here, so this may be smaller than count.
  int withData;          // entries in offset order
  std::vector<std::string> absent; // look-ups that must miss
  // As the bank reports it, with a closing backslash: the pair "data" becomes "data\".
  std::string prefix;
  std::vector<std::pair<std::string, std::string>> properties;
};

// Lets a failing test print the short label instead of the raw bytes.
std::ostream& operator<<(std::ostream& os, const LayoutCase& c)
{
  return os << c.label;
}

std::vector<LayoutCase> LayoutCases()
{
  std::vector<LayoutCase> cases;
  {
    // A header is the name, its zero and 20 bytes: 26 for each of these names. With the end header
    // of 21 the data starts at 73, and "b.txt" follows 5 bytes later at 78.
    std::string headers = RawHeader("a.txt", 0, 0, 100, 5) + RawHeader("b.txt", 0, 0, 200, 3) + EndHeader();
    QFileSize start = headers.size();
    cases.push_back({"Plain",
                     headers + "AAAAABBB",
                     {{"a.txt", "a.txt", start, 5, 0}, {"B.TXT", "b.txt", start + 5, 3, 0}},
                     2,
                     2,
                     {"c.txt", "a"},
                     "",
                     {}});
  }
  {
    // A single zero, an empty name, ends the pairs. Both "version" pairs are kept in order, while
    // the prefix pair moves out of the list and becomes the bank's prefix.
    std::string block = PropertyHeader() + Pair("version", "3") + Pair("Prefix", "data") + Pair("version", "4") +
                        std::string(1, '\0');
    std::string headers = RawHeader("x", 0, 0, 0, 2) + EndHeader();
    // The property block counts towards the offsets, so the data starts behind both parts.
    QFileSize start = block.size() + headers.size();
    cases.push_back({"PropertyBlock",
                     block + headers + "XX",
                     {{"x", "x", start, 2, 0}},
                     1,
                     1,
                     {},
                     "data\\",
                     {{"version", "3"}, {"version", "4"}}});
  }
  // Method 0, so not a property header: the end header at once.
  cases.push_back({"EmptyBank", std::string(21, '\0'), {}, 0, 0, {"a"}, "", {}});
  // Vers with a time stamp is an end header too: what follows is data.
  cases.push_back({"VersWithTimeStamp",
                   RawHeader("", BankMethod::Vers, 0, 1, 0) + RawHeader("a", 0, 0, 0, 1) + EndHeader() + "A",
                   {},
                   0,
                   0,
                   {"a"},
                   "",
                   {}});
  {
    // Both copies of "a" occupy data; the later one is found.
    std::string headers =
      RawHeader("a", 0, 0, 0, 2) + RawHeader("b", 0, 0, 0, 3) + RawHeader("A", 0, 0, 0, 4) + EndHeader();
    // The first "a" loses its table entry, but its 2 bytes still push the others back: "b" is at
    // start + 2 and the later "A" at start + 2 + 3.
    QFileSize start = headers.size();
    cases.push_back({"DuplicateNames",
                     headers + "aabbbAAAA",
                     {{"a", "a", start + 5, 4, 0}, {"b", "b", start + 2, 3, 0}},
                     2,
                     2,
                     {},
                     "",
                     {}});
  }
  {
    std::string headers = RawHeader("one", 0, 0, 0, 1) + RawHeader("empty", 0, 0, 0, 0) +
                          RawHeader("two", 0, 0, 0, 2) + EndHeader();
    // The empty entry shares its offset, start + 1, with "two". It is left out of the offset list,
    // whose offsets must strictly rise.
    QFileSize start = headers.size();
    cases.push_back({"SizeZeroEntry",
                     headers + "122",
                     {{"one", "one", start, 1, 0}, {"empty", "empty", start + 1, 0, 0}, {"two", "two", start + 1, 2, 0}},
                     3,
                     2,
                     {},
                     "",
                     {}});
  }
  {
    std::string headers = RawHeader("Dir/Sub/File.TXT", BankMethod::Cprs, 9, 0, 1) + EndHeader();
    QFileSize start = headers.size();
    // Filed names are lowered and their slashes turned into backslashes. A look-up ignores case
    // but does not convert slashes, so the spelling used in the header itself misses.
    cases.push_back({"SlashesAndCase",
                     headers + "z",
                     {{"dir\\sub\\file.txt", "dir\\sub\\file.txt", start, 1, BankMethod::Cprs},
                      {"DIR\\Sub\\FILE.txt", "dir\\sub\\file.txt", start, 1, BankMethod::Cprs}},
                     1,
                     1,
                     {"dir/sub/file.txt", "Dir/Sub/File.TXT"},
                     "",
                     {}});
  }
  {
    // Only A to Z are lowered: 0xC4 stays, and 0xE4 is another name.
    std::string headers = RawHeader("\xC4Q.TXT", 0, 0, 0, 1) + EndHeader();
    QFileSize start = headers.size();
    cases.push_back({"HighBytes",
                     headers + "q",
                     {{"\xC4q.txt", "\xC4q.txt", start, 1, 0}, {"\xC4Q.TXT", "\xC4q.txt", start, 1, 0}},
                     1,
                     1,
                     {"\xE4q.txt"},
                     "",
                     {}});
  }
  {
    // The longest name that is still read together with its closing zero. One more letter gives
    // the next case.
    std::string name(1022, 'n');
    std::string headers = RawHeader(name, 0, 0, 0, 7) + EndHeader();
    cases.push_back(
      {"Name1022", headers + "1234567", {{name, name, headers.size(), 7, 0}}, 1, 1, {name.substr(1)}, "", {}});
  }
  {
    // The 1024th byte (the name's zero) starts the words, so the stored size
    // takes bytes 16..19 after the name, and the next header is empty.
    std::string name(1023, 'm');
    std::string headers = RawHeader(name, 0, 0, 0, 7) + EndHeader();
    // The reader takes 1023 name bytes and 20 word bytes, one byte too early. The size bytes 07 00
    // 00 00 are then read as 00 07 00 00, which is 0x700. The byte left over and the first 20 of
    // the end header form the empty header of 21, so its last zero already counts as data.
    QFileSize start = name.size() + 20 + 21;
    // The look-up with an extra letter succeeds because names asked for are cut to 1023 characters
    // as well.
    cases.push_back({"Name1023Misaligns",
                     headers + std::string(2000, 'd'),
                     {{name, name, start, 0x700, 0}, {name + "x", name, start, 0x700, 0}},
                     1,
                     1,
                     {},
                     "",
                     {}});
  }
  return cases;
}

class BankLayout : public testing::TestWithParam<LayoutCase>
{
};

TEST_P(BankLayout, TableAsFiled)
{
  const LayoutCase& c = GetParam();
  CaptureAppFrame frame;
  RefPtr<QFBank> bank = BankOver(c.bytes);
  ASSERT_TRUE(bank->IsLoaded());
  EXPECT_EQ(bank->GetTable().NItems(), c.count);
  EXPECT_EQ(bank->DataEntryCount(), c.withData);
  for (const ExpectedEntry& e : c.entries)
  {
    const BankEntry& entry = bank->FindEntry(e.lookUp.c_str());
    EXPECT_EQ(entry.name.CStr(), e.name) << e.lookUp;
    EXPECT_EQ(entry.offset, e.offset) << e.lookUp;
    EXPECT_EQ(entry.storedSize, e.storedSize) << e.lookUp;
    EXPECT_EQ(entry.method, e.method) << e.lookUp;
    EXPECT_TRUE(bank->HasFile(e.lookUp.c_str()));
  }
  for (const std::string& name : c.absent)
  {
    // A miss gives an entry with an empty name, not a null pointer, so callers must test the name.
    EXPECT_TRUE(bank->FindEntry(name.c_str()).name.IsEmpty()) << name;
    EXPECT_FALSE(bank->HasFile(name.c_str())) << name;
    // Offset 0 can stand for "not found" because at least the end header comes before any data.
    EXPECT_EQ(bank->GetEntryOffset(name.c_str()), 0u);
  }
  EXPECT_EQ(bank->GetPrefix().CStr(), c.prefix);
  ASSERT_EQ(bank->GetProperties().Size(), int(c.properties.size()));
  for (size_t i = 0; i < c.properties.size(); ++i)
  {
    EXPECT_EQ(bank->GetProperties()[int(i)].name.CStr(), c.properties[i].first);
    EXPECT_EQ(bank->GetProperties()[int(i)].value.CStr(), c.properties[i].second);
  }
  // The offset list is ascending.
  for (int i = 1; i < bank->DataEntryCount(); ++i)
    EXPECT_LT(bank->DataEntry(i - 1).offset, bank->DataEntry(i).offset);
}

INSTANTIATE_TEST_SUITE_P(Banks, BankLayout, testing::ValuesIn(LayoutCases()),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.label; });

TEST(BankLayout, WriterOutputReadsBack)
{
  BankWriter writer;
  EXPECT_TRUE(writer.AddProperty("author", "someone"));
  // Given with capitals and a forward slash, and found below under its lowered name with a
  // backslash.
  EXPECT_TRUE(writer.AddStored("Textures/Sky.PAA", "sky", 3, 1111));
  // A null pointer is accepted together with size 0.
  EXPECT_TRUE(writer.AddStored("empty.txt", nullptr, 0, 2222));
  EXPECT_TRUE(writer.AddPacked("packed.txt", "hello hello hello", 17, 3333));
  // Names the format cannot hold.
  EXPECT_FALSE(writer.AddStored("", "x", 1));
  // A name of this length would shift the header words when read back, as Name1023Misaligns shows,
  // so the writer refuses it.
  EXPECT_FALSE(writer.AddStored(std::string(1023, 'x').c_str(), "x", 1));
  // An empty name would be read as the end of the property block.
  EXPECT_FALSE(writer.AddProperty("", "x"));
  // Neither refused names nor properties count, which leaves the three entries.
  EXPECT_EQ(writer.EntryCount(), 3);

  RefPtr<QFBank> bank = BankOver(WrittenBank(writer));
  EXPECT_EQ(bank->GetProperty("AUTHOR"), "someone");
  const BankEntry& sky = bank->FindEntry("textures\\sky.paa");
  EXPECT_EQ(sky.timeStamp, 1111u);
  EXPECT_EQ(sky.method, BankMethod::Stored);
  EXPECT_EQ(EntryBytes(*bank, "textures\\sky.paa"), "sky");
  EXPECT_EQ(bank->FindEntry("empty.txt").timeStamp, 2222u);
  const BankEntry& packed = bank->FindEntry("packed.txt");
  EXPECT_EQ(packed.method, BankMethod::Cprs);
  EXPECT_EQ(packed.unpackedSize, 17u);
  // The index is the order of adding, from 0, so 2 is "packed.txt".
  EXPECT_EQ(packed.storedSize, writer.StoredSize(2));
  EXPECT_EQ(EntryBytes(*bank, "packed.txt"), "hello hello hello");
}

TEST(BankLayout, EmptyWriterGivesTheEmptyBank)
{
  BankWriter writer;
  // Without properties no property header is written, so only the end header remains.
  EXPECT_EQ(WrittenBank(writer), std::string(21, '\0'));
}

// --- Properties and prefixes ----------------------------------------------------------

TEST(BankProperties, FirstOfANameIgnoringCase)
{
  std::string bytes = PropertyHeader() + Pair("Key", "one") + Pair("KEY", "two") + Pair("encryption", "x") +
                      std::string(1, '\0') + EndHeader();
  RefPtr<QFBank> bank = BankOver(bytes);
  // Both pairs match when case is ignored, and the first one wins.
  EXPECT_EQ(bank->GetProperty("key"), "one");
  EXPECT_EQ(bank->GetProperty("Encryption"), "x");
  EXPECT_TRUE(bank->GetProperty("missing").IsEmpty());
  EXPECT_TRUE(bank->GetProperty("prefix").IsEmpty());
}

TEST(BankProperties, PrefixPairOnlyWhenTheBankHasNone)
{
  std::string bytes = PropertyHeader() + Pair("prefix", "data") + std::string(1, '\0') + EndHeader();
  RefPtr<QFBank> bank(new QFBank());
  // Set before opening, so the bank already has a prefix when its pair is read. The pair is then
  // ignored, and it does not turn up among the properties either.
  ASSERT_TRUE(bank->SetPrefix("other\\"));
  FileBufferRef buffer = MemoryBuffer(bytes);
  ASSERT_TRUE(bank->OpenOver(buffer.GetRef()));
  EXPECT_EQ(bank->GetPrefix(), "other\\");
  EXPECT_TRUE(bank->GetProperty("prefix").IsEmpty());
}

TEST(BankProperties, LongTextsAreCutAndTheRestSkipped)
{
  // Each text keeps 1023 characters, and the remaining 477 and 977 must be read and dropped.
  // Otherwise they would be taken for the next text, and "next" and the headers after it would be
  // misread.
  std::string bytes = PropertyHeader() + Pair(std::string(1500, 'k'), std::string(2000, 'v')) + Pair("next", "1") +
                      std::string(1, '\0') + RawHeader("a", 0, 0, 0, 1) + EndHeader() + "A";
  RefPtr<QFBank> bank = BankOver(bytes);
  ASSERT_EQ(bank->GetProperties().Size(), 2);
  EXPECT_EQ(bank->GetProperties()[0].name.GetLength(), 1023);
  EXPECT_EQ(bank->GetProperties()[0].value.GetLength(), 1023);
  EXPECT_EQ(bank->GetProperty("next"), "1");
  EXPECT_EQ(EntryBytes(*bank, "a"), "A");
}

struct PrefixCase
{
  const char* prefix;
  bool accepted;
};

class BankPrefixes : public testing::TestWithParam<PrefixCase>
{
};

// A prefix names folders of the log and of the loose files: nothing that
// leaves the current folder.
TEST_P(BankPrefixes, RefusedWhenTheyLeaveTheCurrentFolder)
{
  CaptureAppFrame frame;
  QFBank bank;
  // A known prefix comes first, so a refused one can be seen to leave it unchanged.
  ASSERT_TRUE(bank.SetPrefix("keep\\"));
  EXPECT_EQ(bank.SetPrefix(GetParam().prefix), GetParam().accepted);
  EXPECT_EQ(bank.GetPrefix(), GetParam().accepted ? GetParam().prefix : "keep\\");
  // A refusal gives exactly one error message, an accepted prefix none.
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Error).size(), GetParam().accepted ? 0u : 1u);
}

// The refused forms are a step up at the start, steps up after a folder, a drive, and a leading
// slash of either kind. The empty prefix is accepted.
INSTANTIATE_TEST_SUITE_P(Banks, BankPrefixes,
                         testing::Values(PrefixCase{"data\\", true}, PrefixCase{"data\\sound\\", true},
                                         PrefixCase{"", true}, PrefixCase{"..\\up\\", false},
                                         PrefixCase{"data\\..\\..\\", false}, PrefixCase{"c:\\data\\", false},
                                         PrefixCase{"\\data\\", false}, PrefixCase{"/data/", false}));

TEST(BankPrefixes, HasPathTakesThePrefixInAnyCase)
{
  std::string bytes = PropertyHeader() + Pair("prefix", "data") + std::string(1, '\0') +
                      RawHeader("a.txt", 0, 0, 0, 1) + EndHeader() + "A";
  RefPtr<QFBank> bank = BankOver(bytes);
  EXPECT_TRUE(bank->HasPath("data\\a.txt"));
  EXPECT_TRUE(bank->HasPath("DATA\\A.TXT"));
  EXPECT_FALSE(bank->HasPath("data\\b.txt"));
  EXPECT_FALSE(bank->HasPath("other\\a.txt"));
  // HasPath wants the whole path with the prefix; the bare entry name is for HasFile.
  EXPECT_FALSE(bank->HasPath("a.txt"));
}

// --- Opening, checks, lock and unload ---------------------------------------------

class BankOnDisk : public testing::Test
{
protected:
  void SetUp() override
  {
    BankWriter writer;
    writer.AddStored("a.txt", "first", 5, 10);
    writer.AddStored("b.txt", "second", 6, 20);
    _bytes = WrittenBank(writer);
    // The tests open this by relative name, so the temporary folder has to be the current one
    // while they run.
    _folder.Write("bank.zbk", _bytes);
  }

  InTempFolder _folder;
  std::string _bytes;
};

TEST_F(BankOnDisk, MissingFileIsReported)
{
  CaptureAppFrame frame;
  QFBank bank;
  // Open adds ".zbk" to the name, as the message shows, while OpenFile below is given the full
  // file name.
  EXPECT_FALSE(bank.Open("missing"));
  EXPECT_TRUE(bank.IsFailed());
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Error), std::vector<std::string>{"Cannot open file 'missing.zbk'"});
  EXPECT_FALSE(bank.OpenFile("missing.zbk", nullptr, nullptr, 0, 0));
  EXPECT_FALSE(bank.LoadHeaders());
}

TEST_F(BankOnDisk, ShortFileIsReportedAndStaysLoaded)
{
  // The headers promise 104 bytes of data and the file holds 10. The message therefore compares
  // start + 104 with start + 10.
  std::string headers = RawHeader("big", 0, 0, 0, 100) + RawHeader("after", 0, 0, 0, 4) + EndHeader();
  _folder.Write("short.zbk", headers + "0123456789");
  CaptureAppFrame frame;
  QFBank bank;
  ASSERT_TRUE(bank.Open("short"));
  ASSERT_TRUE(bank.LoadHeaders());
  int start = int(headers.size());
  std::string expected =
    "Data file too short 'short.zbk'. Expected " + std::to_string(start + 104) + " B, got " + std::to_string(start + 10) + " B";
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Error), std::vector<std::string>{expected});
  EXPECT_TRUE(bank.IsLoaded());
  // Entries past the end read short.
  EXPECT_EQ(EntryBytes(bank, "big"), "0123456789");
  // This entry would begin at start + 100, past the end, so nothing is read; "big" still gives its
  // first 10 bytes.
  EXPECT_EQ(EntryBytes(bank, "after"), "");
}

TEST_F(BankOnDisk, UnloadWaitsForOpenWindowsAndReloadsOnNeed)
{
  CaptureAppFrame frame;
  QFBank bank;
  ASSERT_TRUE(bank.Open("bank"));
  // As long as this buffer is held, the bank counts an open file and is not idle.
  FileBufferRef window = bank.ReadEntry("a.txt");
  ASSERT_EQ(BufferBytes(window.GetRef()), "first");
  EXPECT_FALSE(bank.IsIdle());

  // Drops the earlier load message, so the exact comparison below sees only what Unload logs.
  frame.Clear();
  bank.Unload();
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log),
            std::vector<std::string>{"Cannot unload bank bank.zbk, 1 files are still open"});
  EXPECT_TRUE(bank.IsLoaded());
  EXPECT_TRUE(bank.HasFile("b.txt"));

  // Giving back the last window makes the bank idle, and only then does Unload take effect.
  window.Free();
  EXPECT_TRUE(bank.IsIdle());
  frame.Clear();
  bank.Unload();
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log), std::vector<std::string>{"Unload bank bank.zbk"});
  EXPECT_FALSE(bank.IsLoaded());
  EXPECT_EQ(bank.GetData(), nullptr);
  EXPECT_EQ(bank.GetTable().NItems(), 0);
  EXPECT_EQ(bank.GetTable().TableSize(), 15);

  frame.Clear();
  // The table is empty here, so the read has to open the file and load the headers again, which
  // the single log line confirms.
  EXPECT_EQ(EntryBytes(bank, "b.txt"), "second");
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log), std::vector<std::string>{"Load bank bank.zbk"});
  EXPECT_TRUE(bank.IsLoaded());
}

TEST_F(BankOnDisk, WindowOfALargerFileIsKeptAcrossReloads)
{
  std::string junk = "JUNKJUNK";
  _folder.Write("outer.bin", junk + _bytes + "TAIL");
  CaptureAppFrame frame;
  QFBank bank;
  // The bank begins behind 8 bytes of junk. Offsets inside it count from there, not from the start
  // of the outer file.
  ASSERT_TRUE(bank.OpenFile("outer.bin", nullptr, nullptr, junk.size(), _bytes.size()));
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log), std::vector<std::string>{"Load bank outer.bin"});
  EXPECT_EQ(EntryBytes(bank, "a.txt"), "first");
  bank.Unload();
  ASSERT_FALSE(bank.IsLoaded());
  // The reload must use the same start and size again; from byte 0 it would read the junk as
  // headers.
  EXPECT_EQ(EntryBytes(bank, "b.txt"), "second");
  EXPECT_EQ(bank.GetData()->GetSize(), _bytes.size());
}

TEST_F(BankOnDisk, CallersBufferIsNeverUnloaded)
{
  CaptureAppFrame frame;
  RefPtr<QFBank> bank = BankOver(_bytes);
  ASSERT_TRUE(bank->IsLoaded());
  // A bank over a caller's buffer has no file to load from again, so it never reports itself idle,
  // and neither Unload nor Unlock may drop its data.
  EXPECT_FALSE(bank->IsIdle());
  bank->Unload();
  bank->Unlock();
  EXPECT_TRUE(bank->IsLoaded());
  ASSERT_NE(bank->GetData(), nullptr);
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log), std::vector<std::string>{});
  // Lock again before reading, since an unlocked bank can refuse look-ups.
  bank->Lock();
  EXPECT_EQ(EntryBytes(*bank, "a.txt"), "first");
}

TEST_F(BankOnDisk, UnlockedBankRefusesItsHeaders)
{
  CaptureAppFrame frame;
  QFBank bank;
  ASSERT_TRUE(bank.Open("bank"));
  ASSERT_TRUE(bank.SetPrefix("data\\"));
  ASSERT_TRUE(bank.LoadHeaders());
  // Idle and loaded: unlocking unloads it.
  bank.Unlock();
  EXPECT_FALSE(bank.IsLoaded());
  frame.Clear();
  // The look-up would need a reload, which an unlocked bank refuses with a warning. The warning
  // names the prefix, not the file, and the result looks like a plain miss.
  EXPECT_FALSE(bank.HasFile("a.txt"));
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Warning),
            std::vector<std::string>{"Cannot open bank data\\ that is not locked"});
  EXPECT_EQ(bank.ReadEntry("a.txt").GetRef(), nullptr);
  // Locking is enough to make the bank usable again; it needs no second Open.
  EXPECT_TRUE(bank.Lock());
  EXPECT_TRUE(bank.HasFile("a.txt"));
}

// Derives from RefCount because the check receives its context as that type. The tests change
// answer between calls and read calls and seen afterwards.
struct CheckContext : RefCount
{
  int calls = 0;
  bool answer = true;
  QFBank* seen = nullptr;
};

bool CountingCheck(QFBank* bank, RefCount* context)
{
  // The cast is valid only because these tests pass a CheckContext together with this function.
  auto* c = static_cast<CheckContext*>(context);
  c->calls++;
  c->seen = bank;
  return c->answer;
}

TEST_F(BankOnDisk, OpenCheckMayRefuseTheBank)
{
  RefPtr<CheckContext> context(new CheckContext());
  context->answer = false;
  QFBank bank;
  EXPECT_FALSE(bank.Open("bank", CountingCheck, context.GetRef()));
  EXPECT_TRUE(bank.IsFailed());
  EXPECT_EQ(context->seen, &bank);
  EXPECT_FALSE(bank.HasFile("a.txt"));
  // The look-up above did not ask again: a refused bank stays failed.
  EXPECT_EQ(context->calls, 1);
}

TEST_F(BankOnDisk, OpenCheckIsAskedAgainWhenTheHeadersLoad)
{
  RefPtr<CheckContext> context(new CheckContext());
  QFBank bank;
  ASSERT_TRUE(bank.Open("bank", CountingCheck, context.GetRef()));
  EXPECT_EQ(context->calls, 1);
  // Changed between opening and loading. An earlier yes is not remembered, so a check must be
  // ready to answer more than once, and its context must still be there when the headers load.
  context->answer = false;
  EXPECT_FALSE(bank.LoadHeaders());
  EXPECT_EQ(context->calls, 2);
  EXPECT_TRUE(bank.IsFailed());
  EXPECT_EQ(bank.GetTable().NItems(), 0);
}

TEST_F(BankOnDisk, ReopeningDropsTheEarlierFile)
{
  BankWriter writer;
  writer.AddStored("c.txt", "third", 5);
  _folder.Write("other.zbk", WrittenBank(writer));
  QFBank bank;
  ASSERT_TRUE(bank.Open("bank"));
  // Loads the first bank's table, so that the second Open has something to drop.
  ASSERT_TRUE(bank.HasFile("a.txt"));
  ASSERT_TRUE(bank.Open("other"));
  EXPECT_FALSE(bank.HasFile("a.txt"));
  EXPECT_EQ(EntryBytes(bank, "c.txt"), "third");
}
} // namespace
