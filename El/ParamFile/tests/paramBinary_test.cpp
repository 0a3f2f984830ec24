/*
 * Checks the binary reader and writer from both sides. Trees built in code are saved and compared
 * with exact bytes, or loaded back and compared by dump, while hand-laid files bring in older
 * versions and broken input. The returned code and the messages caught by CaptureAppFrame tell a
 * refused version from damaged structure and from a file that loads with a warning. A tree builder
 * and its dump string form a pair, so a change to one needs the same change in the other.
 */
#include "El/ParamFile/tests/paramBinaryTestSupport.hpp"
#include "Es/tests/support/countingMemFunctions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ParamTest;
using namespace ParamBinTest;

namespace
{
ParamClass* Sub(ParamClass& owner, const char* name)
{
  ParamClassLockPtr cls = owner.AddClass(RStringB(name));
  return cls.GetRef();
}

void AddExpression(ParamClass& owner, const char* name, const char* text)
{
  auto* value = new ParamValueSpec<ParamRawValueExpression>(RStringB(name));
  value->SetValue(RStringB(text));
  owner.AddEntry(value, false);
}

void AddDelete(ParamClass& owner, const char* name)
{
  auto* entry = new ParamClassDelete(RStringB(name));
  entry->SetParent(&owner);
  owner.AddEntry(entry, false);
}

// Every kind of entry: values of each type, an array nested three deep, a
// derived class with a sub-class, a declaration and a deletion.
void BuildSample(ParamFile& file)
{
  file.Add(RStringB("s"), RStringB("text"));
  file.Add(RStringB("i"), int32_t(-42));
  file.Add(RStringB("f"), 1.5f);
  AddExpression(file, "e", "1 + 2");
  ParamEntryHandle array = file.AddArray(RStringB("arr"));
  array->AddValue(int32_t(1));
  array->AddValue(RStringB("x"));
  ParamArrayValueArray* one = array->AddNestedArray();
  one->AddValue(2.5f);
  ParamArrayValueArray* two = one->AddNestedArray();
  two->AddValue(RStringB("deep"));
  two->AddNestedArray()->AddValue(int32_t(7));
  ParamClass* base = Sub(file, "Base");
  base->Add(RStringB("v"), int32_t(1));
  ParamClass* derived = Sub(file, "Derived");
  derived->SetBase(base);
  Sub(*derived, "Inner")->Add(RStringB("w"), RStringB("q"));
  Sub(file, "Empty");
  file.AddClass(RStringB("Declared"), false, true);
  AddDelete(file, "Gone");
}

const char* const SampleDump = "s=s:text;i=i:-42;f=f:1.5;e=e:1 + 2;arr[]={i:1,s:x,{f:2.5,{s:deep,{i:7}}}};"
                               "class Base{v=i:1;}class Derived:Base{class Inner{w=s:q;}}class Empty{}"
                               "decl Declared;delete Gone;";
} // namespace

// --- Writer -------------------------------------------------------------------

TEST(ParamBinaryWriter, GoldenBytesOfAValue)
{
  ParamFile file;
  file.Add(RStringB("a"), int32_t(1));
  // Offsets count from the start of the file: the header takes 0 to 15, the root body starts at 16
  // and its end word is at 26. That word holds 30, the first byte after itself, which is also
  // where the header says the enum table starts.
  const ByteVector expected = {0x00, 'r', 'a', 'P', 0, 0, 0, 0, 8, 0, 0, 0, 30, 0, 0, 0, // header
                               0x00, 0x01,                                           // no base, 1 entry
                               0x01, 0x02, 'a', 0, 1, 0, 0, 0,                       // int value a = 1
                               30, 0, 0, 0,                                          // end offset
                               0, 0, 0, 0};                                          // enum table
  EXPECT_EQ(SaveBin(file), expected);
}

TEST(ParamBinaryWriter, GoldenBytesOfAnEmptyClass)
{
  ParamFile file;
  Sub(file, "C");
  // A class entry holds only a name and an offset; the body comes after the root's end word. The
  // root takes bytes 16 to 28, so C starts at 29. C's end word at 31 holds 35, and so does the
  // root's, because the root ends only after the bodies of its sub-classes.
  const ByteVector expected = {0x00, 'r', 'a', 'P', 0, 0, 0, 0, 8, 0, 0, 0, 35, 0, 0, 0, // header
                               0x00, 0x01,                                           // no base, 1 entry
                               0x00, 'C', 0, 29, 0, 0, 0,                            // class C at 29
                               35, 0, 0, 0,                                          // root end offset
                               0x00, 0x00, 35, 0, 0, 0,                              // C: no base, no entries
                               0, 0, 0, 0};                                          // enum table
  EXPECT_EQ(SaveBin(file), expected);
}

TEST(ParamBinaryWriter, DeletionIsWrittenAsDeletion)
{
  ParamFile file;
  AddDelete(file, "Gone");
  ByteVector bytes = SaveBin(file);
  // Byte 18 is the kind of the first entry: 16 header bytes, an empty base name and a one-byte
  // count come before it. ASSERT stops the test here rather than let it index past the end.
  ASSERT_GE(bytes.size(), size_t(19));
  EXPECT_EQ(bytes[18], 4);
}

// --- Round trip ---------------------------------------------------------------

TEST(ParamBinaryRoundTrip, GivesAnEqualTree)
{
  ParamFile original;
  BuildSample(original);
  // Checked before saving, so that a mistake in the sample is not blamed on the save or the load.
  ASSERT_EQ(Dump(original), SampleDump);
  ByteVector bytes = SaveBin(original);

  ParamFile loaded;
  EXPECT_EQ(LoadBin(loaded, bytes), ParamBinOK);
  EXPECT_EQ(Dump(loaded), SampleDump);
  // Derived's base is the loaded Base, not a copy.
  ParamEntryHandle derived = loaded.GetMember("Derived");
  EXPECT_EQ(derived.entry->GetClassInterface()->GetBaseClass(), loaded.GetMember("Base").entry);
  // Derived has no v of its own; the lookup has to go through the base to find 1.
  EXPECT_EQ(ParamEntryHandle(loaded.GetMember("Derived")).GetMember("v").ToInt(), 1);
  // Saving the loaded tree gives the same bytes.
  EXPECT_EQ(SaveBin(loaded), bytes);
  // Strings learn their file.
  EXPECT_NE(loaded.GetEvaluator(), nullptr);
}

TEST(ParamBinaryRoundTrip, LoadFromStreamKeepsTheName)
{
  ParamFile original;
  BuildSample(original);
  ByteVector bytes = SaveBin(original);
  ParamFile loaded;
  // Version 8 bytes hold no file name, unlike those of versions 2 to 4, so the name set before the
  // load has to survive it.
  loaded.SetName(RStringB("C:\\game\\config.bin"));
  QIStrStream in(bytes.data(), bytes.size());
  EXPECT_TRUE(loaded.LoadBinFromStream(in, nullptr));
  EXPECT_EQ(Str(loaded.GetName()), "C:\\game\\config.bin");
  EXPECT_EQ(Str(loaded.ParamFile::GetDebugName()), "config.bin");
}

TEST(ParamBinaryRoundTrip, AccessValueMakesTheClassReadOnly)
{
  ParamFile original;
  ParamClass* locked = Sub(original, "Locked");
  // The entry is saved like an ordinary value, and loading it also sets the mode of the class that
  // holds it. The Add further down must then leave x at 3.
  locked->Add(RStringB("access"), int32_t(2));
  locked->Add(RStringB("x"), int32_t(3));
  ByteVector bytes = SaveBin(original);

  ParamFile loaded;
  ASSERT_EQ(LoadBin(loaded, bytes), ParamBinOK);
  ParamEntryHandle cls = loaded.GetMember("Locked");
  EXPECT_EQ(cls.entry->GetAccessMode(), PAReadOnly);
  EXPECT_EQ(cls.GetMember("access").ToInt(), 2);
  CaptureAppFrame frame;
  cls.entry->Add(RStringB("x"), RStringB("changed"));
  EXPECT_EQ(cls.GetMember("x").ToInt(), 3);
}

TEST(ParamBinaryRoundTrip, HeaderWithoutTheZeroWordLoadsAlike)
{
  Builder h;
  // The version follows the magic directly, so the root body starts at 12 instead of 16, and the
  // end and enum offsets both become 26 where the golden file has 30.
  h.Magic().I32(8);
  size_t enumWord = h.Reserve();
  h.Byte(0).CInt(1).Byte(1).Byte(2).Asciiz("a").I32(1);
  h.I32(h.Here() + 4);
  h.PatchHere(enumWord);
  h.I32(0);
  ParamFile file;
  EXPECT_EQ(LoadBin(file, h.bytes), ParamBinOK);
  EXPECT_EQ(Dump(file), "a=i:1;");
}

TEST(ParamBinaryLoad, NotBinarizedGivesOneAndAnEmptyTree)
{
  // The first two are shorter than the magic, the third is plain text and the last differs in its
  // fourth byte. The last needs its explicit length, as the leading zero would otherwise end the
  // string at once. In each case the entry added before the load must be gone, with no message
  // given.
  const std::vector<std::string> inputs = {"", "ab", "class C {};", std::string("\0raQ", 4)};
  for (const auto& input : inputs)
  {
    SCOPED_TRACE(input);
    ParamFile file;
    file.Add(RStringB("old"), int32_t(1));
    CaptureAppFrame frame;
    EXPECT_EQ(LoadBin(file, ByteVector(input.begin(), input.end())), ParamBinNotBinarized);
    EXPECT_EQ(file.GetEntryCount(), 0);
    EXPECT_EQ(frame.Count(), 0u);
  }
}

class RefusedVersion : public testing::TestWithParam<int>
{
};

TEST_P(RefusedVersion, IsReportedWithCodeThree)
{
  Builder b;
  b.Magic().I32(0).I32(GetParam()).I32(20).Byte(0).CInt(0).I32(26);
  ParamFile file;
  CaptureAppFrame frame;
  EXPECT_EQ(LoadBin(file, b.bytes), ParamBinBadVersion);
  EXPECT_EQ(frame.Texts(CaptureAppFrame::FileError),
            std::vector<std::string>{"Bad version " + std::to_string(GetParam()) + " in ParamFile No source"});
}

// 5 and 6 lie between versions that do load; the others are below 2 or above 8.
INSTANTIATE_TEST_SUITE_P(Versions, RefusedVersion, testing::Values(1, 5, 6, 9, 100, -1));

// --- Old versions -------------------------------------------------------------

namespace
{
// The same tree in the form of each old version:
// x = "hi"; y = "hi"; n = 5; class B { f = 1.5; }; class C : B { a[] = {1, "hi"}; }; class D; delete E;
ByteVector OldFile(int version)
{
  Builder b(version);
  b.Magic();
  if (version != 3) b.I32(0); // version 3 without the zero word
  b.I32(version);
  size_t tableWord = 0, enumWord = 0;
  if (version == 7)
  {
    tableWord = b.Reserve();
    enumWord = b.Reserve();
  }
  // Before version 6 a base name is plain text outside the string table, so base("B") adds no
  // index there; version 7 sends it through the table like other texts.
  auto base = [&](const std::string& name) {
    if (version < 6)
      b.Asciiz(name);
    else
      b.Str(name);
  };
  auto floatBits = [](float value) {
    // Copies the bits of the float, so 1.5f goes out as the word 0x3FC00000.
    int32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
  };
  if (version < 7) b.Str("cfg");
  base("");
  b.Count(7);
  b.Byte(1).Byte(0).Str("x").Str("hi");
  b.Byte(1).Byte(0).Str("y").Str("hi");
  b.Byte(1).Byte(2).Str("n").I32(5);
  size_t bWord = 0, cWord = 0;
  auto bodyB = [&] {
    if (version < 7) b.Str("B");
    base("");
    b.Count(1);
    b.Byte(1).Byte(1).Str("f").I32(floatBits(1.5f));
  };
  auto bodyC = [&] {
    if (version < 7) b.Str("C");
    base("B");
    b.Count(1);
    b.Byte(2).Str("a").Count(2).Byte(2).I32(1).Byte(0).Str("hi");
  };
  b.Byte(0);
  // Before version 7 the body stands right after the kind byte and opens with the class name.
  // Version 7 has the name and an offset here, and the body later.
  if (version < 7)
    bodyB();
  else
  {
    b.Str("B");
    bWord = b.Reserve();
  }
  b.Byte(0);
  if (version < 7)
    bodyC();
  else
  {
    b.Str("C");
    cWord = b.Reserve();
  }
  b.Byte(3).Str("D");
  b.Byte(4).Str("E");
  if (version == 7)
  {
    // The bodies follow the root's end word, and B and C each close with a word pointing just past
    // itself. The root's end word is patched after both bodies, to the spot where the enum table
    // starts.
    size_t rootEnd = b.Reserve();
    b.PatchHere(bWord);
    bodyB();
    size_t bEnd = b.Reserve();
    b.PatchHere(bEnd);
    b.PatchHere(cWord);
    bodyC();
    size_t cEnd = b.Reserve();
    b.PatchHere(cEnd);
    b.PatchHere(rootEnd);
    b.PatchHere(enumWord);
    b.I32(0);
    // The string table goes last because its texts are known only after the final Str call. They
    // are written in index order: "" is 0, "x" is 1, "hi" is 2, and there are eleven in total.
    b.PatchHere(tableWord);
    b.I32(int32_t(b.table.size()));
    for (const auto& text : b.table) b.Asciiz(text);
  }
  else
  {
    b.I32(0); // enum table
  }
  return b.bytes;
}

const char* const OldDump = "x=s:hi;y=s:hi;n=i:5;class B{f=f:1.5;}class C:B{a[]={i:1,s:hi};}decl D;delete E;";
} // namespace

class OldVersion : public testing::TestWithParam<int>
{
};

TEST_P(OldVersion, LoadsWithARebinarizeNote)
{
  const int version = GetParam();
  ParamFile file;
  CaptureAppFrame frame;
  EXPECT_EQ(LoadBin(file, OldFile(version)), ParamBinOK);
  EXPECT_EQ(Dump(file), OldDump);
  if (version < 7) { EXPECT_EQ(Str(file.GetName()), "cfg"); }
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log),
            std::vector<std::string>{"Config No source uses old binary format " + std::to_string(version) +
                                     " - rebinarize"});
  EXPECT_TRUE(frame.Texts(CaptureAppFrame::Failure).empty());
}

INSTANTIATE_TEST_SUITE_P(Versions, OldVersion, testing::Values(2, 3, 4, 7));

TEST(ParamBinaryOldVersion, RepeatedTextIsStoredOnce)
{
  ByteVector bytes = OldFile(4);
  std::string text(bytes.begin(), bytes.end());
  // The length 3 keeps the closing zero in the pattern. The tree uses "hi" three times, so a
  // second hit would mean that the text was written again instead of its index.
  size_t first = text.find(std::string("hi\0", 3));
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find(std::string("hi\0", 3), first + 1), std::string::npos);
}

TEST(ParamBinaryOldVersion, StreamingSourceIsNotUsedForOldFiles)
{
  ParamFile file;
  RefPtr<MemorySource> source = new MemorySource(&file, OldFile(4));
  CaptureAppFrame frame;
  // Asks for lazy loading from a source that can unload; for version 4 the load must still bring
  // in the whole tree and give B a source that cannot unload.
  EXPECT_EQ(LoadBin(file, source->Bytes(), source.GetRef(), false), ParamBinOK);
  EXPECT_TRUE(frame.Contains("Config test:memory may not be streamed, old version 4"));
  // Nothing of the tree can be unloaded, and the file does not register.
  EXPECT_EQ(Dump(file), OldDump);
  EXPECT_EQ(file.GetUnloadCount(), 0);
  EXPECT_FALSE(file.IsRegisteredForRelease());
  EXPECT_FALSE(file.GetMember("B").entry->GetSource()->CanUnload());
}

// --- Damaged input ------------------------------------------------------------

namespace
{
struct Damage
{
  const char* name;
  ByteVector bytes;
};

// Writes the first 12 bytes. A case goes on with the enum offset word, which puts its root body at
// 16; the offsets written in the cases count on this.
ByteVector Header8(Builder& b)
{
  b.Magic().I32(0).I32(8);
  return b.bytes;
}

std::vector<Damage> DamagedFiles()
{
  std::vector<Damage> cases;
  {
    Builder b;
    Header8(b);
    b.I32(-1).Byte(0).CInt(0x7FFFFFFF);
    cases.push_back({"huge entry count", b.bytes});
  }
  {
    Builder b;
    Header8(b);
    // A 32-bit number needs at most five groups of seven bits, so a sixth byte cannot belong to
    // one.
    b.I32(-1).Byte(0).Byte(0xFF).Byte(0xFF).Byte(0xFF).Byte(0xFF).Byte(0xFF).Byte(0x01);
    cases.push_back({"compressed count of six bytes", b.bytes});
  }
  {
    Builder b;
    Header8(b);
    b.I32(-1).Byte(0).CInt(1).Byte(2).Asciiz("a").CInt(0x40000000);
    cases.push_back({"huge array count", b.bytes});
  }
  {
    // The class body offset points back at the root body: a cycle.
    Builder b;
    Header8(b);
    // 16 is where the root body itself starts. The padding to 44 bytes keeps the root's end offset
    // of 40 inside the file.
    b.I32(-1).Byte(0).CInt(1).Byte(0).Asciiz("C").I32(16).I32(40);
    b.bytes.resize(44, 0);
    cases.push_back({"class offset pointing back", b.bytes});
  }
  {
    Builder b;
    Header8(b);
    b.I32(-1).Byte(0).CInt(1).Byte(0).Asciiz("C").I32(100000).I32(100010);
    cases.push_back({"class offset past the end", b.bytes});
  }
  {
    // Two classes at one offset would be read twice.
    Builder b;
    Header8(b);
    b.I32(-1).Byte(0).CInt(2).Byte(0).Asciiz("A").I32(39).Byte(0).Asciiz("B").I32(39).I32(45);
    b.Byte(0).Byte(0).I32(45);
    cases.push_back({"two classes at one offset", b.bytes});
  }
  {
    Builder b;
    Header8(b);
    b.I32(-1).Byte(0).CInt(1).Byte(1).Byte(0).Asciiz("a").Byte('t');
    cases.push_back({"text running past the end", b.bytes});
  }
  {
    Builder b;
    Header8(b);
    // The first of three claimed entries has its kind, type and name but none of its four data
    // bytes.
    b.I32(-1).Byte(0).CInt(3).Byte(1).Byte(2).Asciiz("a");
    cases.push_back({"truncated inside a value", b.bytes});
  }
  {
    // Arrays nested far deeper than any real file.
    Builder b;
    Header8(b);
    b.I32(-1).Byte(0).CInt(1).Byte(2).Asciiz("a").CInt(1);
    // A level costs two bytes and holds the one element it claims, so count checks alone see
    // nothing odd in the nesting.
    for (int i = 0; i < 1000; i++) b.Byte(3).CInt(1);
    b.Byte(2).I32(0);
    cases.push_back({"deeply nested arrays", b.bytes});
  }
  {
    Builder b(4);
    // Only "cfg" is in the table, as index 0. A new text would have to be index 1, so 5 refers to
    // nothing.
    b.Magic().I32(0).I32(4).Str("cfg").Asciiz("").Count(1).Byte(1).Byte(0).CInt(5).Asciiz("x");
    cases.push_back({"old string index out of range", b.bytes});
  }
  {
    Builder b(7);
    b.Magic().I32(0).I32(7).I32(1000).I32(-1);
    cases.push_back({"string table past the end", b.bytes});
  }
  {
    Builder b(7);
    b.Magic().I32(0).I32(7).I32(24).I32(-1).I32(0x7FFFFFF0);
    cases.push_back({"huge string table", b.bytes});
  }
  {
    // Version 7 has no texts defined at their first use.
    Builder b(7);
    b.Magic().I32(0).I32(7).I32(29).I32(-1).CInt(0).CInt(0).I32(29).I32(0);
    cases.push_back({"version 7 index equal to the count", b.bytes});
  }
  {
    Builder b;
    Header8(b);
    // The root body is complete and its end offset of 22 equals the file size; the enum offset of
    // 1000 is what lies out of range.
    b.I32(1000).Byte(0).CInt(0).I32(22);
    cases.push_back({"enum table past the end", b.bytes});
  }
  {
    Builder b;
    Header8(b);
    // 10 lies inside the header, ahead of the end word itself, which is at 18.
    b.I32(-1).Byte(0).CInt(0).I32(10);
    cases.push_back({"end offset pointing back", b.bytes});
  }
  {
    Builder b;
    b.Magic().I32(0).I32(8);
    cases.push_back({"header cut short", b.bytes});
  }
  return cases;
}
} // namespace

TEST(ParamBinaryDamage, EveryCaseEndsWithCodeFourAndAMessage)
{
  for (const auto& damage : DamagedFiles())
  {
    SCOPED_TRACE(damage.name);
    ParamFile file;
    CaptureAppFrame frame;
    EXPECT_EQ(LoadBin(file, damage.bytes), ParamBinStructure);
    EXPECT_FALSE(frame.Texts(CaptureAppFrame::Failure).empty());
  }
}

namespace
{
// Adds up every byte of container storage asked for.
class TallyingMemFunctions : public CountingMemFunctions
{
public:
  using CountingMemFunctions::New;
  void* New(size_t size) override
  {
    // Nothing is taken off when memory is freed, so storage that is reserved and dropped again
    // still counts.
    requested += size;
    return CountingMemFunctions::New(size);
  }
  size_t requested = 0;
};

// Old-version class bodies nested inline, each claiming as many entries as
// the rest of the file could hold, and at the bottom an array count that no
// data can hold; zeros fill the file up to its size.
ByteVector NestedClaims(int version, size_t size, int levels)
{
  Builder b(version);
  b.Magic().I32(0).I32(version);
  // Half of what is left of the file, less 8 bytes: with 18 of 131072 bytes written the claim is
  // 65523 entries. The subtraction is unsigned, so size must stay above what the levels write plus
  // 8.
  auto claim = [&] { b.Count(uint32_t((size - b.bytes.size() - 8) / 2)); };
  b.Str("cfg").Asciiz("");
  claim();
  for (int i = 0; i < levels; i++)
  {
    b.Byte(0).Str("c").Asciiz("");
    claim();
  }
  b.Byte(2).Str("a").Count(0x7FFFFFF0);
  b.bytes.resize(size, 0);
  return b.bytes;
}
} // namespace

TEST(ParamBinaryDamage, OldNestedCountsReserveOnlyWhatIsRead)
{
  const size_t size = 128 * 1024;
  for (int version : {2, 3, 4})
  {
    SCOPED_TRACE(version);
    ByteVector bytes = NestedClaims(version, size, 100);
    ParamFile file;
    CaptureAppFrame frame;
    TallyingMemFunctions memory;
    EXPECT_EQ(LoadBin(file, bytes), ParamBinStructure);
    // 101 nested claims of about 65,000 entries come to some 6.6 million, so reserving by claim
    // would pass the limit of one file size many times over.
    EXPECT_LT(memory.requested, size);
  }
}

TEST(ParamBinaryDamage, OldStringIndexKeepsReadingWithAnEmptyText)
{
  Builder b(4);
  // Index 7 is out of range, but reading goes on: the entry gets an empty name, "t" still becomes
  // index 1 and "n" index 2. The load must report failure and yet keep both entries.
  b.Magic().I32(0).I32(4).Str("cfg").Asciiz("").Count(2).Byte(1).Byte(0).CInt(7).Str("t");
  b.Byte(1).Byte(2).Str("n").I32(3).I32(0);
  ParamFile file;
  CaptureAppFrame frame;
  EXPECT_EQ(LoadBin(file, b.bytes), ParamBinStructure);
  EXPECT_TRUE(HasFault(frame, "FileStructure error"));
  EXPECT_EQ(Dump(file), "=s:t;n=i:3;");
}

TEST(ParamBinaryDamage, EveryCutOfAValidFileFails)
{
  ParamFile original;
  BuildSample(original);
  ByteVector bytes = SaveBin(original);
  // The enum table is the last word: any shorter cut loses tree data.
  for (size_t length = 0; length + 4 < bytes.size(); length++)
  {
    SCOPED_TRACE(length);
    ParamFile file;
    CaptureAppFrame frame;
    int code = LoadBin(file, ByteVector(bytes.begin(), bytes.begin() + long(length)));
    // Below four bytes the magic itself is incomplete, so the input counts as not binarized; from
    // four on it is a binarized file with damage.
    EXPECT_EQ(code, length < 4 ? ParamBinNotBinarized : ParamBinStructure);
  }
}

TEST(ParamBinaryDamage, UnknownTypesAreReportedAndSkipped)
{
  Builder b;
  Header8(b);
  size_t enumWord = b.Reserve();
  b.Byte(0).CInt(3);
  b.Byte(9);                                      // unknown entry type: nothing appended
  b.Byte(1).Byte(7).Asciiz("v").Asciiz("as text"); // unknown value type: read as a string
  // Type 8 has no data after it here, so the reader must consume nothing for it and go on with the
  // int. The unknown element still keeps its place in the array, as an empty text.
  b.Byte(2).Asciiz("a").CInt(2).Byte(8).Byte(2).I32(4);
  size_t endWord = b.Reserve();
  b.PatchHere(endWord);
  b.PatchHere(enumWord);
  b.I32(0);
  ParamFile file;
  CaptureAppFrame frame;
  EXPECT_EQ(LoadBin(file, b.bytes), ParamBinOK);
  EXPECT_EQ(Dump(file), "v=s:as text;a[]={s:,i:4};");
  auto failures = frame.Texts(CaptureAppFrame::Failure);
  // The file has no name: its path also tells of a bad context.
  ASSERT_EQ(failures.size(), 4u);
  EXPECT_TRUE(IsFault(failures[0], "Bad context")) << failures[0];
  failures.erase(failures.begin());
  EXPECT_EQ(failures, (std::vector<std::string>{"Unknown entry type 9 in /", "Unknown value type 7",
                                                "Unknown array value type 8"}));
}

TEST(ParamBinaryDamage, MissingBaseIsAWarning)
{
  Builder b;
  Header8(b);
  size_t enumWord = b.Reserve();
  b.Byte(0).CInt(1).Byte(0).Asciiz("C");
  size_t cWord = b.Reserve();
  size_t rootEnd = b.Reserve();
  b.PatchHere(cWord);
  b.Asciiz("Nowhere").CInt(0);
  size_t cEnd = b.Reserve();
  b.PatchHere(cEnd);
  b.PatchHere(rootEnd);
  b.PatchHere(enumWord);
  b.I32(0);
  ParamFile file;
  CaptureAppFrame frame;
  EXPECT_EQ(LoadBin(file, b.bytes), ParamBinOK);
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Warning), std::vector<std::string>{"Cannot find base Nowhere for /C/"});
  // The class is kept without a base, so the dump has no colon part.
  EXPECT_EQ(Dump(file), "class C{}");
}
