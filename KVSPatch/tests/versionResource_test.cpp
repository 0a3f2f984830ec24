// Values of version resources: a block as the resource compiler wrote it,
// blocks laid out here by the format's rules, and broken ones.

#include "KVSPatch/versionResource.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// The version block of tests/gameDummy.rc, as windres compiled it: FileVersion
// "1.03" and FileDescription "Game stand-in" in 040904b0, Translation 0x0409,
// 1200, FILEVERSION 1,3,0,0.
const Bytes RealBlock = {
  0x4c, 0x01, 0x34, 0x00, 0x00, 0x00, 0x56, 0x00, 0x53, 0x00, 0x5f, 0x00, 0x56, 0x00, 0x45, 0x00, 0x52, 0x00, 0x53,
  0x00, 0x49, 0x00, 0x4f, 0x00, 0x4e, 0x00, 0x5f, 0x00, 0x49, 0x00, 0x4e, 0x00, 0x46, 0x00, 0x4f, 0x00, 0x00, 0x00,
  0x00, 0x00, 0xbd, 0x04, 0xef, 0xfe, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
  0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x04, 0x00,
  0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xaa, 0x00, 0x00,
  0x00, 0x01, 0x00, 0x53, 0x00, 0x74, 0x00, 0x72, 0x00, 0x69, 0x00, 0x6e, 0x00, 0x67, 0x00, 0x46, 0x00, 0x69, 0x00,
  0x6c, 0x00, 0x65, 0x00, 0x49, 0x00, 0x6e, 0x00, 0x66, 0x00, 0x6f, 0x00, 0x00, 0x00, 0x86, 0x00, 0x00, 0x00, 0x01,
  0x00, 0x30, 0x00, 0x34, 0x00, 0x30, 0x00, 0x39, 0x00, 0x30, 0x00, 0x34, 0x00, 0x62, 0x00, 0x30, 0x00, 0x00, 0x00,
  0x44, 0x00, 0x0e, 0x00, 0x01, 0x00, 0x46, 0x00, 0x69, 0x00, 0x6c, 0x00, 0x65, 0x00, 0x44, 0x00, 0x65, 0x00, 0x73,
  0x00, 0x63, 0x00, 0x72, 0x00, 0x69, 0x00, 0x70, 0x00, 0x74, 0x00, 0x69, 0x00, 0x6f, 0x00, 0x6e, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x47, 0x00, 0x61, 0x00, 0x6d, 0x00, 0x65, 0x00, 0x20, 0x00, 0x73, 0x00, 0x74, 0x00, 0x61, 0x00, 0x6e,
  0x00, 0x64, 0x00, 0x2d, 0x00, 0x69, 0x00, 0x6e, 0x00, 0x00, 0x00, 0x2a, 0x00, 0x05, 0x00, 0x01, 0x00, 0x46, 0x00,
  0x69, 0x00, 0x6c, 0x00, 0x65, 0x00, 0x56, 0x00, 0x65, 0x00, 0x72, 0x00, 0x73, 0x00, 0x69, 0x00, 0x6f, 0x00, 0x6e,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x31, 0x00, 0x2e, 0x00, 0x30, 0x00, 0x33, 0x00, 0x00, 0x00, 0x00, 0x00, 0x44, 0x00,
  0x00, 0x00, 0x01, 0x00, 0x56, 0x00, 0x61, 0x00, 0x72, 0x00, 0x46, 0x00, 0x69, 0x00, 0x6c, 0x00, 0x65, 0x00, 0x49,
  0x00, 0x6e, 0x00, 0x66, 0x00, 0x6f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x24, 0x00, 0x04, 0x00, 0x00, 0x00, 0x54, 0x00,
  0x72, 0x00, 0x61, 0x00, 0x6e, 0x00, 0x73, 0x00, 0x6c, 0x00, 0x61, 0x00, 0x74, 0x00, 0x69, 0x00, 0x6f, 0x00, 0x6e,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x04, 0xb0, 0x04,
};

// Offsets in RealBlock: the node 040904b0, FileVersion inside it.
constexpr size_t RealLanguageNode = 0x5c + 36;
// The language node starts at 128: 92 for the root's header, key and fixed information, then 36
// for the header and key of StringFileInfo. Its own header and key take 24 bytes (6 + 9 units of
// 2) and FileDescription before it takes 68, so FileVersion starts at 220.
constexpr size_t RealFileVersionNode = RealLanguageNode + 24 + 68;

// Low byte first, as the format stores its words; both bytes must already exist.
void PutWord(Bytes& bytes, size_t at, unsigned value)
{
  bytes[at] = uint8_t(value);
  bytes[at + 1] = uint8_t(value >> 8);
}

// Each node is encoded in a buffer of its own, so its start is 0. A child is then appended at a
// multiple of four, which keeps its inner padding right within the parent too.
void Pad(Bytes& bytes, size_t start)
{
  while ((bytes.size() - start) % 4) bytes.push_back(0);
}

// Widens each char with a zero high byte, which is enough for the plain ASCII used here.
Bytes Utf16(const std::string& text, bool zero)
{
  Bytes units;
  for (char c : text)
  {
    units.push_back(uint8_t(c));
    units.push_back(0);
  }
  if (zero) units.insert(units.end(), {0, 0});
  return units;
}

// A node laid out by the format: its header (length, value length, type),
// its key with its zero unit, padding to four bytes from its start, the
// value, padding, then each child. The length counts up to the end of the
// last child (or of the value), without padding after it.
struct Node
{
  std::string _key;
  uint16_t _type = 1;
  Bytes _value;
  int _valueLength = -1; // -1: the value's units (text) or bytes
  std::vector<Node> _children;

  // The header is reserved as six zero bytes and filled last, since the length is known only after
  // the children are in. For FileVersion with "1.03" and its zero: 6 + 24 for the key is 30,
  // padded to 32, plus 10 for the value gives 42, with a value length of 5. The length is a 16-bit
  // word, so a node must stay below 65536 bytes.
  Bytes Encode() const
  {
    Bytes bytes(6, 0);
    Bytes key = Utf16(_key, true);
    bytes.insert(bytes.end(), key.begin(), key.end());
    Pad(bytes, 0);
    bytes.insert(bytes.end(), _value.begin(), _value.end());
    for (const Node& child : _children)
    {
      // Padding goes before a child and not after it, so the last child leaves none to be counted
      // in the parent's length.
      Pad(bytes, 0);
      Bytes encoded = child.Encode();
      bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    }
    // Text counts in UTF-16 units and binary in bytes. A length given by the case wins, even when
    // it does not fit the value, which is how a wrongly declared block is made.
    int valueLength = _valueLength >= 0 ? _valueLength : int(_type ? _value.size() / 2 : _value.size());
    PutWord(bytes, 0, unsigned(bytes.size()));
    PutWord(bytes, 2, unsigned(valueLength));
    PutWord(bytes, 4, _type);
    return bytes;
  }
};

Node Text(const std::string& key, const Bytes& value, int valueLength = -1)
{
  Node node{key, 1, value, valueLength, {}};
  return node;
}

// A root with one language's strings.
Bytes Strings(const std::string& language, const std::vector<Node>& strings)
{
  // Nested from the inside out: the language table in StringFileInfo, that in the root. The root's
  // 52 zero bytes only take the room of the fixed information; no case built on them reads their
  // content.
  Node table{language, 1, {}, -1, strings};
  Node info{"StringFileInfo", 1, {}, -1, {table}};
  Node root{"VS_VERSION_INFO", 0, Bytes(52, 0), -1, {info}};
  return root.Encode();
}

const char* const FileVersion = "\\StringFileInfo\\040904b0\\FileVersion";

// The block is made by a captureless lambda, which converts to the plain function pointer, so it
// is built anew when its case runs. The last two fields are compared only if a value is to be
// found.
struct Case
{
  const char* _name;
  Bytes (*_block)();
  const char* _path;
  bool _found;
  bool _text;
  Bytes _value; // a text's UTF-16 units before the zero
};

// RealBlock has to stay defined above this table, because the root case copies from it while the
// table is initialised. Its bytes 40 to 92 are the fixed information: 6 for the header and 32 for
// the key make 38, padded to 40, and 52 bytes follow.
const Case cases[] = {
  {"RealFileVersion", [] { return RealBlock; }, FileVersion, true, true, Utf16("1.03", false)},
  {"RealKeysWithoutCaseAndEmptyParts", [] { return RealBlock; }, "StringFileInfo\\\\040904B0\\fileversion\\", true,
   true, Utf16("1.03", false)},
  {"RealOtherString", [] { return RealBlock; }, "\\StringFileInfo\\040904b0\\FileDescription", true, true,
   Utf16("Game stand-in", false)},
  {"RealTranslationBytes", [] { return RealBlock; }, "\\VarFileInfo\\Translation", true, false,
   {0x09, 0x04, 0xb0, 0x04}},
  {"RealRootIsTheFixedInformation", [] { return RealBlock; }, "\\", true, false,
   Bytes(RealBlock.begin() + 40, RealBlock.begin() + 92)},
  {"RealOtherLanguageIsNone", [] { return RealBlock; }, "\\StringFileInfo\\040704b0\\FileVersion", false, false, {}},
  {"RealKeyStartIsNoKey", [] { return RealBlock; }, "\\StringFileInfo\\040904b0\\FileVersio", false, false, {}},
  {"RealNothingBelowAText", [] { return RealBlock; }, "\\StringFileInfo\\040904b0\\FileVersion\\1", false, false, {}},
  // A tool that counted the text in bytes: cut at the node's end.
  {"TextLengthInBytes", [] { return Strings("040904b0", {Text("FileVersion", Utf16("1.03", true), 10)}); },
   FileVersion, true, true, Utf16("1.03", false)},
  // No zero unit: the declared length ends it, not the next node.
  {"TextWithoutItsZero",
   [] { return Strings("040904b0", {Text("FileVersion", Utf16("1.03", false)), Text("Next", Utf16("x", true))}); },
   FileVersion, true, true, Utf16("1.03", false)},
  {"TextEndsAtItsFirstZero",
   [] {
     // The declared length covers ten units, both words with their zeros, yet the value is only
     // the four before the first zero.
     Bytes value = Utf16("1.03", true);
     Bytes junk = Utf16("junk", true);
     value.insert(value.end(), junk.begin(), junk.end());
     return Strings("040904b0", {Text("FileVersion", value)});
   },
   FileVersion, true, true, Utf16("1.03", false)},
  {"EmptyText", [] { return Strings("040904b0", {Text("FileVersion", {})}); }, FileVersion, true, true, {}},
  {"AfterOtherLanguagesAndStrings",
   [] {
     // The same string under another language comes first, so a search that overlooked the
     // language would return 9.99.
     Node german{"040704b0", 1, {}, -1, {Text("FileVersion", Utf16("9.99", true))}};
     Node english{"040904b0", 1, {}, -1, {Text("Comments", Utf16("odd", true)), Text("FileVersion", Utf16("1.10", true))}};
     Node info{"StringFileInfo", 1, {}, -1, {german, english}};
     Node variables{"VarFileInfo", 1, {}, -1, {}};
     return Node{"VS_VERSION_INFO", 0, Bytes(52, 0), -1, {variables, info}}.Encode();
   },
   FileVersion, true, true, Utf16("1.10", false)},
  {"BytesTypedValue",
   [] { return Strings("040904b0", {Node{"FileVersion", 0, {'1', '.', '0', '3'}, -1, {}}}); }, FileVersion, true,
   false, {'1', '.', '0', '3'}},
  // Broken blocks.
  {"CutBlock", [] { return Bytes(RealBlock.begin(), RealBlock.begin() + 320); }, FileVersion, false, false, {}},
  {"ChildLongerThanItsParent",
   [] {
     Bytes block = RealBlock;
     // The node's real length is 42, from 220 to 262, where its parent ends too. With 50 it
     // reaches 270, still inside the 332 bytes of the block, so only a check against the parent
     // notices it.
     PutWord(block, RealFileVersionNode, 0x2a + 8);
     return block;
   },
   FileVersion, false, false, {}},
  {"ChildShorterThanItsHeader",
   [] {
     Bytes block = RealBlock;
     // This is FileDescription, the sibling before FileVersion, so the search has to get past it.
     // A length of 4 does not even cover its six-byte header.
     PutWord(block, RealLanguageNode + 24, 4);
     return block;
   },
   FileVersion, false, false, {}},
  {"ChildOfLengthZero",
   [] {
     Bytes block = RealBlock;
     // A search that steps by the child's length would stay on this child for good.
     PutWord(block, RealLanguageNode + 24, 0);
     return block;
   },
   FileVersion, false, false, {}},
  {"KeyWithoutItsEnd", [] { return Bytes{0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x56, 0x00, 0x53, 0x00}; }, "\\", false,
   false, {}},
  {"RootShorterThanItsHeader", [] { return Bytes{0x04, 0x00, 0x00, 0x00}; }, "\\", false, false, {}},
  {"SixteenBitLayout", [] { return Bytes{0x10, 0x00, 0x00, 0x00, 'V', 'S', '_', 0, 0, 0, 0, 0, 0, 0, 0, 0}; }, "\\",
   false, false, {}},
  {"NoBytes", [] { return Bytes(); }, "\\", false, false, {}},
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c._name; }

class FindVersionValueTest : public testing::TestWithParam<Case>
{
};

TEST_P(FindVersionValueTest, ReadsTheValueAtThePath)
{
  const Case& c = GetParam();
  // On the heap, exactly as large as the block: a read past it is caught.
  Bytes block = c._block();
  VersionResourceValue value = FindVersionValue(block.data(), block.size(), c._path);
  // Fatal, because the checks below use the data pointer, which means something only for a value
  // that was found.
  ASSERT_EQ(value._found, c._found);
  if (!c._found) return;
  EXPECT_EQ(value._text, c._text);
  // The value points into the block and is no copy, so the block must outlive it. Both bounds are
  // asserted before the bytes are read through the pointer.
  ASSERT_GE(value._data, block.data());
  ASSERT_LE(value._data + value._size, block.data() + block.size());
  EXPECT_EQ(Bytes(value._data, value._data + value._size), c._value);
}

// The case names become test names, so each must be unique and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(VersionResource, FindVersionValueTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param._name; });

TEST(FindVersionValue, NoBlockOrPathFindsNothing)
{
  EXPECT_FALSE(FindVersionValue(nullptr, 0, FileVersion)._found);
  // The block is valid here, so the null path alone is what makes the search find nothing.
  EXPECT_FALSE(FindVersionValue(RealBlock.data(), RealBlock.size(), nullptr)._found);
}
} // namespace
