// The patch builder's rules: which member names a patch may carry, the
// checksum-list lines it writes, and the blobs and programs it takes.

#include "KVSPatch/patchBuilderRules.hpp"

#include "KVSPatch/crcList.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// One row of the path table: a path as the patch would name it, and whether BuildPathProblem must
// return null for it.
struct PathCase
{
  const char* _path;
  bool _safe;
};

// Accepted rows sit close to refused ones. Dots may lead a component or stand inside it, as in
// "a..b\...c", but may not end it, so "dir.", ".." and "..." fail. Device names match whole and in
// either case, up to the first dot: "Con.d" counts as CON, while "COM10" and "CONSOLE" are
// ordinary names.
const PathCase pathCases[] = {
  {"a.txt", true},
  {"Data\\x.pbo", true},
  {"x.dat.#STEAM", true},
  {"a b\\c d.txt", true},
  {"a..b\\...c", true},
  {"COM10\\CONSOLE.txt", true},
  {"", false},
  {"\\a", false},
  {"/a", false},
  {"a/b", false},
  {"a\\..\\..\\b", false},
  {"..", false},
  {"a\\.\\b", false},
  {"a\\\\b", false},
  {"a\\", false},
  {"c:x", false},
  {"a\\b:c", false},
  {"a<b", false},
  {"a>b", false},
  {"a|b", false},
  {"a\"b", false},
  {"a?", false},
  {"a*", false},
  {"a\tb", false},
  {"dir.\\x", false},
  {"x ", false},
  {"...", false},
  {"NUL", false},
  {"a\\com1.txt", false},
  {"LPT9", false},
  {"conout$", false},
  {"Con.d\\x", false},
};

// The fixture is empty because TEST_P needs a class to carry the parameter type.
class BuilderPath : public testing::TestWithParam<PathCase>
{
};

TEST_P(BuilderPath, IsSafeOnlyBelowItsFolder)
{
  // Null means the path is accepted; otherwise the result is the reason, which the failure message
  // shows when a good path is refused.
  const char* problem = BuildPathProblem(GetParam()._path);
  EXPECT_EQ(problem == nullptr, GetParam()._safe) << '"' << GetParam()._path << "\": " << (problem ? problem : "");
}

INSTANTIATE_TEST_SUITE_P(Paths, BuilderPath, testing::ValuesIn(pathCases));

// A plain TEST can share this name because the parameterized cases run under the suite name
// "Paths/BuilderPath".
TEST(BuilderPath, NullIsNoPath)
{
  EXPECT_NE(BuildPathProblem(nullptr), nullptr);
}

struct MemberCase
{
  // A std::string rather than a literal pointer, since one row builds its 512-character name at
  // run time.
  std::string _name;
  BuildMemberKind _kind;
};

// Suffix order matters. A version step ends in its operation, which a variant may follow
// (".NEW.#STEAM"); a delta ends in ".!" and eight hex digits, which come after the variant
// (".#STEAM.!12345678"). A variant alone does not make a step, so "X.DAT.#STEAM" is refused under
// "1.02-1.03".
const MemberCase memberCases[] = {
  {"ALL\\DATA\\X.PBO", BuildMemberKind::WholeFile},
  {"TMP\\SETUP.EXE", BuildMemberKind::WholeFile},
  {"ADD\\A.TXT.#STEAM", BuildMemberKind::WholeFile},
  {"1.03\\BIN\\GAME.EXE", BuildMemberKind::WholeFile},
  {"1.03.0.12\\GAME.EXE", BuildMemberKind::WholeFile},
  {"1.02-1.03\\BIN\\GAME.EXE.UPD", BuildMemberKind::VersionStep},
  {"1.02-1.03\\X.DAT.DEL-SILENT", BuildMemberKind::VersionStep},
  {"1.02-1.03\\X.DAT.NEW.#STEAM", BuildMemberKind::VersionStep},
  {"0.99-1.00\\X.INI", BuildMemberKind::VersionStep},
  {"DFF\\A\\B.DAT.!0000ABCD", BuildMemberKind::Delta},
  {"DFF\\A.DAT.#STEAM.!12345678", BuildMemberKind::Delta},
  // Refused: no set, names the builder writes itself, hostile paths.
  {"ALL", BuildMemberKind::NotAMember},
  {"ALL\\", BuildMemberKind::NotAMember},
  {"VERSION.CFG", BuildMemberKind::NotAMember},
  {"XDELTA3.EXE", BuildMemberKind::NotAMember},
  {"CRC\\1.03\\CRC.CRC", BuildMemberKind::NotAMember},
  {"ALL\\..\\X", BuildMemberKind::NotAMember},
  {"1.03\\..\\..\\WINDOWS\\X.DLL", BuildMemberKind::NotAMember},
  {"ALL\\C:\\X", BuildMemberKind::NotAMember},
  {"ADD\\\\X", BuildMemberKind::NotAMember},
  {"TMP\\NUL", BuildMemberKind::NotAMember},
  {"ALL\\X\xC9.DAT", BuildMemberKind::NotAMember},
  {"ALL\\" + std::string(508, 'X'), BuildMemberKind::NotAMember},
  // A patcher forms step prefixes with "%d.%02d-".
  {"1.2-1.03\\X.UPD", BuildMemberKind::NotAMember},
  {"01.02-1.03\\X.UPD", BuildMemberKind::NotAMember},
  {"1.02-1.3\\X.UPD", BuildMemberKind::NotAMember},
  {"1.02-\\X.UPD", BuildMemberKind::NotAMember},
  {"1.02-1.03\\X.DAT", BuildMemberKind::NotAMember},
  {"1.02-1.03\\.UPD", BuildMemberKind::NotAMember},
  {"1.02-1.03\\X.DAT.#STEAM", BuildMemberKind::NotAMember},
  {"DFF\\A.DAT", BuildMemberKind::NotAMember},
  {"DFF\\A.DAT.!123", BuildMemberKind::NotAMember},
  {"DFF\\A.DAT.!0000ABCG", BuildMemberKind::NotAMember},
  {"DFF\\.!0000ABCD", BuildMemberKind::NotAMember},
  {"DFF\\..\\A.DAT.!0000ABCD", BuildMemberKind::NotAMember},
  // What a patcher installs under them, without their suffixes, leaves no file name.
  {"ALL\\X..#STEAM", BuildMemberKind::NotAMember},
  {"ALL\\A\\.#STEAM", BuildMemberKind::NotAMember},
  {"1.02-1.03\\X..UPD", BuildMemberKind::NotAMember},
  {"DFF\\A..!0000ABCD", BuildMemberKind::NotAMember},
};

class BuilderMemberName : public testing::TestWithParam<MemberCase>
{
};

TEST_P(BuilderMemberName, HasItsKind)
{
  // Starts non-null so that an accepted name proves the call itself sets the reason to null.
  const char* problem = "unset";
  BuildMemberKind kind = ClassifyBuildMember(GetParam()._name.c_str(), problem);
  EXPECT_EQ(int(kind), int(GetParam()._kind)) << GetParam()._name;
  // Kind and reason must agree: a reason is given exactly when the name is not a member.
  EXPECT_EQ(problem == nullptr, kind != BuildMemberKind::NotAMember) << GetParam()._name;
}

INSTANTIATE_TEST_SUITE_P(Names, BuilderMemberName, testing::ValuesIn(memberCases));

TEST(BuilderMemberName, OfAtMost511Characters)
{
  const char* problem = nullptr;
  // The prefix has 4 characters, so 4 + 507 = 511 is the longest accepted name; the one appended
  // below makes 512 and tips it over.
  std::string name = "ALL\\" + std::string(507, 'X');
  EXPECT_EQ(ClassifyBuildMember(name.c_str(), problem), BuildMemberKind::WholeFile);
  name += 'X';
  EXPECT_EQ(ClassifyBuildMember(name.c_str(), problem), BuildMemberKind::NotAMember);
}

// Converts a name to the upper-case, backslashed form the member table uses. It does not validate:
// the byte 0xE9 passes through unchanged, while ClassifyBuildMember refuses a name holding such a
// byte.
TEST(BuilderResourceName, UpperCasesAsciiAndUsesBackslashes)
{
  EXPECT_STREQ(BuildResourceName("All/Data\\x.pbo.#Steam").CStr(), "ALL\\DATA\\X.PBO.#STEAM");
  EXPECT_STREQ(BuildResourceName("1.02-1.03/a\xE9.upd").CStr(), "1.02-1.03\\A\xE9.UPD");
  EXPECT_STREQ(BuildResourceName("").CStr(), "");
}

struct PrefixCase
{
  const char* _prefix;
  BuildMemberKind _kind;
};

// A prefix is the first component alone, without its backslash and in any letter case. It must
// match whole, so "Alles" is not "All", and the half-written range "1.02-" starts no set.
const PrefixCase prefixCases[] = {
  {"All", BuildMemberKind::WholeFile},      {"tmp", BuildMemberKind::WholeFile},
  {"ADD", BuildMemberKind::WholeFile},      {"1.03", BuildMemberKind::WholeFile},
  {"dff", BuildMemberKind::Delta},          {"1.02-1.03", BuildMemberKind::VersionStep},
  {"", BuildMemberKind::NotAMember},        {"All\\x", BuildMemberKind::NotAMember},
  {"Crc", BuildMemberKind::NotAMember},     {"1.02-", BuildMemberKind::NotAMember},
  {"Alles", BuildMemberKind::NotAMember},   {"1.03.", BuildMemberKind::NotAMember},
};

class BuilderSetPrefix : public testing::TestWithParam<PrefixCase>
{
};

TEST_P(BuilderSetPrefix, StartsItsSet)
{
  EXPECT_EQ(int(BuildSetPrefixKind(GetParam()._prefix)), int(GetParam()._kind)) << GetParam()._prefix;
}

INSTANTIATE_TEST_SUITE_P(Prefixes, BuilderSetPrefix, testing::ValuesIn(prefixCases));

struct VersionCase
{
  const char* _text;
  int32_t _number; // -1: refused
};

// The number is major * 100 + minor, with the minor part read as a number: "1.3" and "1.03" both
// give 103, not 130. The minor part has one or two digits and the major at most six without a
// leading zero, so the largest value, 99999999, fits an int32_t.
const VersionCase versionCases[] = {
  {"1.03", 103},     {"1.3", 103},     {"0.99", 99},     {"12.05", 1205},  {"999999.99", 99999999},
  {"1", -1},         {"1.", -1},       {"1.003", -1},    {"a.03", -1},     {"1.03x", -1},
  {"01.03", -1},     {"1234567.00", -1}, {"", -1},       {"-1.03", -1},    {" 1.03", -1},
};

class BuilderVersion : public testing::TestWithParam<VersionCase>
{
};

TEST_P(BuilderVersion, IsMajorPointMinor)
{
  int32_t number = -1;
  bool ok = ParseBuildVersion(GetParam()._text, number);
  EXPECT_EQ(ok, GetParam()._number >= 0) << GetParam()._text;
  // The number is compared only after success, so the test sets no rule for what a refused text
  // leaves in it.
  if (ok)
  {
    EXPECT_EQ(number, GetParam()._number) << GetParam()._text;
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, BuilderVersion, testing::ValuesIn(versionCases));

// Reverses the version number: 1205 / 100 gives 12 and the remainder 5 is padded to "05".
// memberCases refuses a name of this form, so a supplied member cannot take the place of the list
// the builder writes.
TEST(BuilderCrcListName, IsTheFormattedVersionUpperCased)
{
  EXPECT_STREQ(CrcListResourceName(103).CStr(), "CRC\\1.03\\CRC.CRC");
  EXPECT_STREQ(CrcListResourceName(1205).CStr(), "CRC\\12.05\\CRC.CRC");
  EXPECT_STREQ(CrcListResourceName(99).CStr(), "CRC\\0.99\\CRC.CRC");
}

struct LineCase
{
  std::string _path;
  uint32_t _crc;
  bool _warnOnly;
  // The word "long" is a marker, not expected text: the test then checks the length of the line
  // instead of its content.
  const char* _line; // null: refused
};

// A line is an optional '+', the path, a space, eight upper-case hex digits and a newline. The
// whole line may hold 1024 characters: 1014 + 10 just fits, while 1015 + 10 and 1 + 1014 + 10 are
// one too many.
const LineCase lineCases[] = {
  {"Data\\x.pbo", 0x648CBB73u, false, "Data\\x.pbo 648CBB73\n"},
  {"a.txt", 0xAu, false, "a.txt 0000000A\n"},
  {"A.dat.#Steam", 0xFFFFFFFFu, false, "A.dat.#Steam FFFFFFFF\n"},
  {"Data\\empty.dat", 0, true, "+Data\\empty.dat 00000000\n"},
  // A reader ends the path at the first space and takes a leading '+' as the mark.
  {"a b.txt", 1, false, nullptr},
  {"+a.txt", 1, false, nullptr},
  {"+a.txt", 1, true, nullptr},
  {"..\\x", 1, false, nullptr},
  {"\\x", 1, true, nullptr},
  {std::string(1014, 'x'), 1, false, "long"},
  {std::string(1015, 'x'), 1, false, nullptr},
  {std::string(1014, 'x'), 1, true, nullptr},
};

class BuilderCrcLine : public testing::TestWithParam<LineCase>
{
};

TEST_P(BuilderCrcLine, ReadsBackAsThePathAndItsChecksum)
{
  // Filled beforehand to show that a refusal leaves the caller's string alone.
  RString line("untouched");
  const char* problem = FormatCrcListLine(GetParam()._path.c_str(), GetParam()._crc, GetParam()._warnOnly, line);
  const char* expected = GetParam()._line;
  if (!expected)
  {
    EXPECT_NE(problem, nullptr);
    EXPECT_STREQ(line.CStr(), "untouched");
    // Leaves before strcmp, which must not be given the null that marks a refused row.
    return;
  }
  ASSERT_EQ(problem, nullptr) << problem;
  if (strcmp(expected, "long") == 0)
    EXPECT_EQ(line.GetLength(), 1014 + 10);
  else
    EXPECT_STREQ(line.CStr(), expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, BuilderCrcLine, testing::ValuesIn(lineCases));

// What the builder writes into a checksum list, a patcher's reader reads back
// as written: the same path, mark and checksum, never a corrupted list.
struct RoundTripCase
{
  std::string _path;
  bool _warnOnly;
  // Whether the line may be written at all; a refused row ends the test before anything is read
  // back.
  bool _written;
};

// GoogleTest finds this overload by argument type and uses it to print the parameter, with " +"
// marking a warn-only row.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << '"' << c._path << '"' << (c._warnOnly ? " +" : ""); }

// The lengths are the longest that fit: 1014 without the mark, 1013 with it. Removing ".#Steam"
// from "x..#Steam" leaves "x.", and from ".#Steam" leaves nothing, so both are refused. In Latin-1
// the bytes 0xB9 and 0xB2 are superscript one and two, which Windows also accepts as device
// numbers. Other non-ASCII bytes may appear, as in "Dat\xE9", although member names refuse them.
const RoundTripCase roundTripCases[] = {
  {"a.txt", false, true},
  {"Data\\x.pbo", true, true},
  {"Data\\x.pbo.#Steam", false, true},
  {"x.#", false, true},
  {"a..b\\...c.d", false, true},
  {"Dat\xE9\\x.txt", false, true},
  {".gitignore", false, true},
  {std::string(1014, 'x'), false, true},
  {std::string(1013, 'x'), true, true},
  // The reader checks the path without its variant suffix too.
  {"x..#Steam", false, false},
  {"x .#Steam", false, false},
  {"a\\.#Steam", false, false},
  {".#Steam", false, false},
  {"CON.#Steam", false, false},
  // Device names as the reader knows them.
  {"COM\xB9.txt", false, false},
  {"a\\LPT\xB2", false, false},
};

class BuilderCrcLineRoundTrip : public testing::TestWithParam<RoundTripCase>
{
};

TEST_P(BuilderCrcLineRoundTrip, ReadsBackExactly)
{
  const RoundTripCase& c = GetParam();
  // The leading zero digit makes the padding to eight digits part of the round trip.
  const uint32_t crc = 0x0BADF00Du;
  RString line;
  const char* problem = FormatCrcListLine(c._path.c_str(), crc, c._warnOnly, line);
  EXPECT_EQ(problem == nullptr, c._written) << (problem ? problem : "");
  if (problem) return;
  std::string text = line.CStr();
  // Must hold before back() is called and before 1 is taken from the size, which would wrap on an
  // empty string.
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.back(), '\n');
  // The parser gets the line without its newline, hence the size less one.
  CrcListLine read = ParseCrcListLine(text.data(), text.size() - 1);
  ASSERT_EQ(int(read._kind), int(CrcLineKind::Entry)) << text;
  EXPECT_EQ(read._warnOnly, c._warnOnly);
  EXPECT_EQ(std::string(read._listed.CStr()), c._path);
  // Fatal on a wrong count, because the next check indexes the first checksum.
  ASSERT_EQ(read._crcs.Size(), 1);
  EXPECT_EQ(read._crcs[0], crc);
}

INSTANTIATE_TEST_SUITE_P(Paths, BuilderCrcLineRoundTrip, testing::ValuesIn(roundTripCases));

// Builds a key blob with only its leading fields filled: type, version 2, two zero bytes, the
// algorithm in little-endian order at offset 4 and the magic at offset 8. For example 0xA400 is
// stored as 00 A4 00 00. The magic must point to at least four characters.
std::vector<unsigned char> KeyBlob(unsigned char type, uint32_t algorithm, const char* magic, size_t size)
{
  std::vector<unsigned char> blob(size, 0);
  // Below 12 bytes the fields would run past the buffer, so the blob stays all zero.
  if (size < 12) return blob;
  blob[0] = type;
  blob[1] = 2;
  for (int i = 0; i < 4; i++) blob[4 + i] = (unsigned char)(algorithm >> (8 * i));
  memcpy(blob.data() + 8, magic, 4);
  return blob;
}

TEST(BuilderKeyBlob, SignsAsItsAlgorithmSays)
{
  auto use = [](const std::vector<unsigned char>& blob) { return int(PrivateKeyBlobUse(blob.data(), blob.size())); };
  // The two accepted blobs differ only in their algorithm, so that field alone decides the use.
  EXPECT_EQ(use(KeyBlob(7, 0xA400, "RSA2", 596)), int(KeyBlobUse::KeyExchange));
  EXPECT_EQ(use(KeyBlob(7, 0x2400, "RSA2", 596)), int(KeyBlobUse::Signature));
  // A public key, another algorithm, a short header.
  EXPECT_EQ(use(KeyBlob(6, 0xA400, "RSA1", 148)), int(KeyBlobUse::NotAPrivateKey));
  EXPECT_EQ(use(KeyBlob(7, 0xA400, "RSA1", 596)), int(KeyBlobUse::NotAPrivateKey));
  EXPECT_EQ(use(KeyBlob(7, 0x6610, "RSA2", 596)), int(KeyBlobUse::NotAPrivateKey));
  // One byte short of the 20 that the 8-byte blob header and the 12-byte RSA header need together.
  EXPECT_EQ(use(KeyBlob(7, 0xA400, "RSA2", 19)), int(KeyBlobUse::NotAPrivateKey));
  // The size claims a full blob, so the null pointer itself has to be checked.
  EXPECT_EQ(int(PrivateKeyBlobUse(nullptr, 596)), int(KeyBlobUse::NotAPrivateKey));
}

// Builds the least of a PE file: "MZ", the header offset at 0x3C, and at that offset the signature
// and the machine. The size must be at least 0x40, since the offset field is written
// unconditionally.
std::vector<unsigned char> Image(uint32_t header, uint16_t machine, size_t size)
{
  std::vector<unsigned char> image(size, 0);
  image[0] = 'M';
  image[1] = 'Z';
  for (int i = 0; i < 4; i++) image[0x3C + i] = (unsigned char)(header >> (8 * i));
  // Widened to 64 bits because 0xFFFFFFFE + 6 wraps to 4 in 32 bits and would let the copy below
  // write far outside the buffer. An offset that does not fit is stored with no header behind it.
  if (uint64_t(header) + 6 <= size)
  {
    memcpy(image.data() + header, "PE\0\0", 4);
    image[header + 4] = (unsigned char)machine;
    image[header + 5] = (unsigned char)(machine >> 8);
  }
  return image;
}

TEST(BuilderPeImage, TellsItsMachine)
{
  auto machine = [](const std::vector<unsigned char>& image) { return PeImageMachine(image.data(), image.size()); };
  EXPECT_EQ(machine(Image(0x80, 0x14C, 0x200)), 0x14C);
  // The smallest image that still holds its machine: 0x80 plus four signature bytes and two
  // machine bytes is 0x86.
  EXPECT_EQ(machine(Image(0x80, 0x8664, 0x86)), 0x8664);
  // The header past the end, cut short, or no "MZ".
  EXPECT_EQ(machine(Image(0x1000, 0x8664, 0x200)), 0);
  EXPECT_EQ(machine(Image(0xFFFFFFFEu, 0x8664, 0x200)), 0);
  std::vector<unsigned char> cut = Image(0x80, 0x8664, 0x86);
  // Leaves 0x85 bytes, cutting off the second byte of the machine.
  cut.pop_back();
  EXPECT_EQ(machine(cut), 0);
  std::vector<unsigned char> noMz = Image(0x80, 0x8664, 0x200);
  noMz[0] = 'X';
  EXPECT_EQ(machine(noMz), 0);
  EXPECT_EQ(PeImageMachine(nullptr, 0x200), 0);
  // The offset field ends at byte 0x3F, so 0x3F bytes are one too few. The buffer is made directly
  // because Image would write past it.
  EXPECT_EQ(machine(std::vector<unsigned char>(0x3F, 'M')), 0);
}
} // namespace
