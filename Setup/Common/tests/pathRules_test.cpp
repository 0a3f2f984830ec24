// Checks on paths from outside input.

#include "Setup/Common/pathRules.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Bytes as the units of the same characters in cp1252's Latin-1 range.
std::u16string Widen(const char* text)
{
  // Text must not be null and stops at its first zero byte, so a row cannot hold a zero unit.
  std::u16string wide;
  // Where char is signed, a byte such as 0xB9 is negative and would widen to 0xFFB9. Going through
  // unsigned char keeps it 0x00B9, the superscript one that the device rows rely on.
  for (const char* s = text; *s; ++s) wide += char16_t(static_cast<unsigned char>(*s));
  return wide;
}

// Row of both absoluteCases and nameCases: the text is a full path in the first and a single name
// in the second.
struct PathCase
{
  const char* _path;
  bool _safe;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PathCase. Without it, a failing parameter is printed as the raw bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os)
{
  *os << '"' << c._path << '"';
}

// These rows run in narrow and in widened form, so a row fits here only if its bytes mean the same
// once Widen has turned them into units. Text beyond 0xFF needs a test of its own.
const PathCase absoluteCases[] = {
  {"C:\\Games\\Vosk\\game.exe", true},
  {"c:/Games/Vosk", true},
  {"C:\\Games\\Vosk\\", true}, // a folder may end with its separator
  {"Z:\\a", true},
  {"C:\\Games\\Vosk 2\\x.dat", true},
  {"C:\\", false}, // drive roots
  {"C:", false},
  {"C:\\\\", false},
  {"", false},
  {"game.exe", false}, // relative
  {"Games\\game.exe", false},
  {"\\Games\\game.exe", false}, // the current drive's root
  {"C:game.exe", false},        // the drive's current folder
  {"\\\\server\\share\\x", false},
  {"\\\\?\\C:\\x", false},
  {"\\\\.\\C:", false},
  {"1:\\x", false},
  {"C:\\Games\\..\\Windows", false},
  {"C:\\Games\\.\\x", false},
  {"C:\\Games\\...", false}, // names the folder Games
  {"C:\\Games\\x. ", false},
  {"C:\\Games\\\\x", false},
  {"C:\\Games\\x:stream", false},
  {"C:\\Games\\*.dat", false},
  {"C:\\Games\\a?b", false},
  {"C:\\Games\\a\tb", false},
  // Devices answer to their names in any folder.
  {"C:\\Games\\Game\\AUX", false},
  {"C:\\Games\\Game\\COM1", false},
  {"C:\\Games\\Game\\data\\com1.txt", false},
  {"C:\\Games\\nul\\x.dat", false},
  {"C:\\Games\\Con .txt", false},
  {"C:\\Games\\LPT\xB9", false},
  {"C:\\Games\\CONSOLE\\COM10", true},
  // Forward slashes are separators like '\\', so a leading pair is a
  // server's share and refused.
  {"C:/Games/Vosk/", true},
  {"C:/Games\\Vosk/x.dat", true},
  {"C:/", false},
  {"C:\\/x", false},
  {"C://x", false},
  {"C:/Games/aux", false},
  {"//host/share/x", false},
  {"\\/host/share/x", false},
  {"/\\host\\share\\x", false},
  {"//?/C:/x", false},
  {"/Games/x", false},
};

// The instantiation puts "Paths/" before this name, so the plain TEST cases written under the same
// name form a separate suite and do not clash with the fixture.
class SafeAbsolutePath : public testing::TestWithParam<PathCase>
{
};

TEST_P(SafeAbsolutePath, TakesOnlyDrivePathsWithPlainParts)
{
  const PathCase& c = GetParam();
  EXPECT_EQ(IsSafeAbsolutePath(c._path), c._safe);
  // The widened string is a temporary that lives to the end of the full expression, long enough
  // for the call to read its pointer.
  EXPECT_EQ(IsSafeAbsolutePath(Widen(c._path).c_str()), c._safe);
}

// Cases are numbered by their place in the table, from /0, so a row inserted in the middle
// renumbers the ones after it. A test filter that picks a case by number then runs a different
// row.
INSTANTIATE_TEST_SUITE_P(Paths, SafeAbsolutePath, testing::ValuesIn(absoluteCases));

TEST(SafeAbsolutePath, RefusesNull)
{
  // The cast gives the null a character type, which a bare nullptr lacks, so that the narrow and
  // the wide form are both reached.
  EXPECT_FALSE(IsSafeAbsolutePath(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(IsSafeAbsolutePath(static_cast<const WChar16*>(nullptr)));
}

TEST(SafeAbsolutePath, TakesUnitsBeyondTheAnsiRange)
{
  // Units such as 0x0160 and 0x6E38 do not fit in a byte, so Widen cannot produce them and the
  // literal is written in UTF-16 directly.
  EXPECT_TRUE(IsSafeAbsolutePath(u"C:\\Hry\\\u0160achy\\\u6e38\u620f.exe"));
}

// A name is one part of a path: separators and a drive's colon are refused, as are names ending in
// a dot or space. Only the narrow form is tested with these rows.
const PathCase nameCases[] = {
  {"Vosk 2", true},  {"My Saves", true}, {"a.b", true}, {"", false},     {".", false},
  {"..", false},     {"...", false},    {"a.", false},  {"a ", false},   {"a\\b", false},
  {"a/b", false},    {"\\a", false},    {"C:", false},  {"a*", false},   {"a\x01", false},
  {"AUX", false},    {"com1.txt", false}, {"Nul .log", false}, {"CONSOLE", true}, {"COM10", true},
};

class SafeFolderName : public testing::TestWithParam<PathCase>
{
};

TEST_P(SafeFolderName, TakesOneName)
{
  EXPECT_EQ(IsSafeFolderName(GetParam()._path), GetParam()._safe);
}

INSTANTIATE_TEST_SUITE_P(Names, SafeFolderName, testing::ValuesIn(nameCases));

// Device names, in the ANSI code page (superscripts 0xB9, 0xB2, 0xB3) and,
// widened, in UTF-16.
struct DeviceCase
{
  const char* _name;
  bool _device;
};

// The expected answers depend on the text before the first dot, less its trailing spaces: "CON
// .txt" comes down to CON and "NUL.tar.gz" to NUL. Leading characters count, so " CON" is an
// ordinary name, and COM10 has one digit too many. A hex escape takes in all hex digits that
// follow it, so a letter from a to f right after \xB3 would need a split literal.
const DeviceCase deviceCases[] = {
  {"CON", true},        {"con", true},        {"Prn", true},         {"AUX", true},
  {"NUL", true},        {"nul.txt", true},    {"NUL.tar.gz", true},  {"AUX.", true},
  {"aux..", true},      {"CON ", true},       {"CON .txt", true},    {"CON. ", true},
  {"COM1", true},       {"com9.log", true},   {"COM0", true},        {"LPT1", true},
  {"lpt9", true},       {"COM\xB9", true},    {"LPT\xB2", true},     {"com\xB3.x", true},
  {"CONIN$", true},     {"conout$", true},    {"CONIN$.txt", true},
  {"", false},          {"CONSOLE", false},   {"COMX", false},       {"COM10", false},
  {"LPT", false},       {"NULL", false},      {"xCON", false},       {" CON", false},
  {".CON", false},      {"CON_", false},      {"COM1x", false},      {"AUXX.txt", false},
  {"COM\xB4", false},   {"CONIN", false},
};

// One test for the table: each case would cost a process start under Wine.
TEST(DeviceName, AnswersInEveryForm)
{
  for (const DeviceCase& c : deviceCases)
  {
    // EXPECT_EQ lets the loop go on after a failure, so the trace is what tells which row failed.
    SCOPED_TRACE(testing::Message() << '"' << c._name << '"');
    // The length leaves out the terminator; the empty row passes 0 and expects false.
    EXPECT_EQ(IsDeviceName(c._name, strlen(c._name)), c._device);
    std::u16string wide = Widen(c._name);
    EXPECT_EQ(IsDeviceName(wide.c_str(), wide.size()), c._device);
  }
}

// A subscript one has no device; neither has a superscript outside 1-3.
TEST(DeviceName, TakesOnlyTheThreeSuperscripts)
{
  EXPECT_FALSE(IsDeviceName(u"COM\u2081", 4));
  EXPECT_FALSE(IsDeviceName(u"COM\u2074", 4));
  // 0xFFB9 is what a sign-extended 0xB9 byte looks like, and its low byte is 0xB9 too. A check
  // that cut units down to bytes would wrongly accept it.
  EXPECT_FALSE(IsDeviceName(u"COM\uFFB9", 4));
}

struct EndsCase
{
  const char* _path;
  // Index just past the last character of a part, which is where its separator or the end of the
  // text stands.
  std::vector<int> _ends;
};

const EndsCase endsCases[] = {
  {"C:\\A\\B\\", {4, 6}},
  {"C:/Games/x.dat", {8, 14}},
  {"C:\\A", {4}},
  {"C:\\", {}},
  {"C:\\A\\..\\B", {}},
  {"\\\\server\\share", {}},
};

TEST(AbsolutePathParts, EndEachPartBelowTheRoot)
{
  for (const EndsCase& c : endsCases)
  {
    SCOPED_TRACE(testing::Message() << '"' << c._path << '"');
    // The widened text is gone after this statement; the ends are plain indexes and do not point
    // into it.
    AutoArray<int> ends = AbsolutePathPartEnds(Widen(c._path).c_str());
    // Copied into a vector so that GoogleTest can compare and print the lists. A size of 0 gives
    // an empty range.
    EXPECT_EQ(std::vector<int>(ends.Data(), ends.Data() + ends.Size()), c._ends);
  }
}

struct BelowCase
{
  const char* _folder;
  const char* _path;
  bool _below;
};

void PrintTo(const BelowCase& c, std::ostream* os)
{
  *os << '"' << c._folder << "\" \"" << c._path << '"';
}

const BelowCase belowCases[] = {
  {"C:\\Docs\\", "C:\\Docs\\Vosk", true},
  {"C:\\Docs", "C:\\Docs\\Vosk", true},
  {"C:\\Docs", "c:/docs/Vosk/x", true},
  {"C:\\Docs\\", "C:\\Docs\\", false}, // the folder itself
  {"C:\\Docs\\", "C:\\Docs\\.", false},
  {"C:\\Docs\\", "C:\\Docs\\...", false},
  {"C:\\Docs\\", "C:\\Docs\\. .", false},
  {"C:\\Docs\\", "C:\\Docs\\..", false},
  {"C:\\Docs\\", "C:\\Docs\\a\\..\\..\\Windows", false},
  {"C:\\Docs\\", "C:\\Docs\\a\\..\\b", true},
  {"C:\\Docs\\", "C:\\Documents", false},
  {"C:\\Docs\\", "D:\\Docs\\x", false},
  {"C:\\Docs\\", "..\\..\\x", false},
  {"", "C:\\x", false},
};

class PathBelowFolder : public testing::TestWithParam<BelowCase>
{
};

TEST_P(PathBelowFolder, ResolvesAsWindowsDoes)
{
  const BelowCase& c = GetParam();
  EXPECT_EQ(IsPathBelowFolder(c._folder, c._path), c._below);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathBelowFolder, testing::ValuesIn(belowCases));

// The system's comparison of names, standing in: ASCII letters without case.
bool SameAsciiNoCase(const WChar16* a, size_t aLength, const WChar16* b, size_t bLength)
{
  // Besides deciding unequal names early, this keeps the loop, which is bounded by aLength alone,
  // from reading past the end of b.
  if (aLength != bLength) return false;
  // Units outside a to z pass unchanged, so accented letters match only in the same case.
  auto upper = [](WChar16 c) { return c >= u'a' && c <= u'z' ? WChar16(c - u'a' + u'A') : c; };
  for (size_t i = 0; i < aLength; ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// The four paths have the same type, so swapping two of them in a row or in the call still
// compiles.
struct FinalPathCase
{
  const char* _name;
  const char16_t* _final;
  const char16_t* _meant;
  // Leading folder of the meant path that may itself go through a link or a mapped drive. It goes
  // together with _baseFinal: both are empty when there is no base, and a row with only one of
  // them expects false.
  const char16_t* _base;
  const char16_t* _baseFinal;
  bool _same;
};

// With a base, the rest of the meant path has to follow the base's final path.
// C:\Games\Link\data\x less C:\Games\Link leaves data\x, which below D:\Real gives D:\Real\data\x,
// a match. A final path of D:\Real\other\x differs in a part below the base, so it is refused.
const FinalPathCase finalPathCases[] = {
  {"file", u"\\\\?\\C:\\Games\\Vosk\\a.pak", u"C:\\Games\\Vosk\\a.pak", u"", u"", true},
  {"without the prefix", u"C:\\Games\\a.pak", u"C:\\Games\\a.pak", u"", u"", true},
  {"letter case", u"\\\\?\\C:\\Games\\Vosk\\A.PAK", u"c:\\games\\VOSK\\a.pak", u"", u"", true},
  {"separators", u"\\\\?\\C:\\Games\\Vosk", u"C:/Games//Vosk/", u"", u"", true},
  {"share", u"\\\\?\\UNC\\host\\share\\x.dat", u"\\\\host\\share\\x.dat", u"", u"", true},
  // A link to a file: the handle is on its target.
  {"link to a file", u"\\\\?\\C:\\Games\\Other\\readme.txt", u"C:\\Games\\Vosk\\readme.txt", u"", u"", false},
  {"same name elsewhere", u"\\\\?\\C:\\Other\\readme.txt", u"C:\\Games\\readme.txt", u"", u"", false},
  {"another drive", u"\\\\?\\M:\\readme.txt", u"C:\\readme.txt", u"", u"", false},
  {"a part more", u"\\\\?\\C:\\Games\\Vosk\\a.pak", u"C:\\Games\\a.pak", u"", u"", false},
  {"a part less", u"\\\\?\\C:\\Games", u"C:\\Games\\Vosk", u"", u"", false},
  {"a longer name", u"\\\\?\\C:\\Games\\Vosk", u"C:\\Games\\Vo", u"", u"", false},
  {"a share for a drive", u"\\\\?\\UNC\\host\\share\\x.dat", u"C:\\share\\x.dat", u"", u"", false},
  // The final path names long forms only: a short one is made long first.
  {"short form", u"\\\\?\\C:\\Program Files\\Vosk", u"C:\\PROGRA~1\\Vosk", u"", u"", false},
  {"long form", u"\\\\?\\C:\\Program Files\\Vosk", u"C:\\Program Files\\Vosk", u"", u"", true},
  // A base is taken as it leads: a drive mapped to a share or a folder, a
  // game folder that is a link.
  {"drive of a share", u"\\\\?\\UNC\\host\\share\\data\\x", u"Z:\\data\\x", u"Z:\\", u"\\\\?\\UNC\\host\\share\\",
   true},
  {"substituted drive", u"\\\\?\\C:\\real\\x", u"M:\\x", u"M:\\", u"\\\\?\\C:\\real", true},
  {"base through a link", u"\\\\?\\D:\\Real\\data\\x", u"C:\\Games\\Link\\data\\x", u"C:\\Games\\Link",
   u"\\\\?\\D:\\Real", true},
  {"the base itself", u"\\\\?\\D:\\Real", u"C:\\Games\\Link\\", u"c:\\games\\link", u"\\\\?\\D:\\Real\\", true},
  {"letter case below the base", u"\\\\?\\D:\\Real\\Data\\X", u"C:\\Games\\Link\\data\\x", u"C:\\Games\\Link",
   u"\\\\?\\D:\\Real", true},
  {"a link below the base", u"\\\\?\\D:\\Real\\other\\x", u"C:\\Games\\Link\\data\\x", u"C:\\Games\\Link",
   u"\\\\?\\D:\\Real", false},
  {"last part below the base", u"\\\\?\\D:\\Real\\data\\y", u"C:\\Games\\Link\\data\\x", u"C:\\Games\\Link",
   u"\\\\?\\D:\\Real", false},
  {"a part more below the base", u"\\\\?\\D:\\Real\\data\\x", u"C:\\Games\\Link\\x", u"C:\\Games\\Link",
   u"\\\\?\\D:\\Real", false},
  {"final outside the base", u"\\\\?\\E:\\data\\x", u"C:\\Games\\Link\\data\\x", u"C:\\Games\\Link",
   u"\\\\?\\D:\\Real", false},
  {"meant outside the base", u"\\\\?\\D:\\Real\\x", u"C:\\Elsewhere\\x", u"C:\\Games\\Link", u"\\\\?\\D:\\Real",
   false},
  {"meant above the base", u"\\\\?\\D:", u"C:\\Games", u"C:\\Games\\Link", u"\\\\?\\D:\\Real", false},
  {"base without its final path", u"\\\\?\\C:\\Games\\x", u"C:\\Games\\x", u"C:\\Games", u"", false},
  {"final path of no base", u"\\\\?\\C:\\Games\\x", u"C:\\Games\\x", u"", u"\\\\?\\C:\\Games", false},
  {"no final path", u"", u"C:\\Games\\x", u"", u"", false},
  {"no path meant", u"\\\\?\\C:\\Games\\x", u"", u"", u"", false},
};

// One test for the table: each case would cost a process start under Wine.
TEST(FinalPath, NamesThePathMeantBelowItsBase)
{
  for (const FinalPathCase& c : finalPathCases)
  {
    SCOPED_TRACE(c._name);
    // The comparison is handed in, so the results do not depend on the system's own case rules.
    EXPECT_EQ(IsFinalPathOf(c._final, c._meant, c._base, c._baseFinal, SameAsciiNoCase), c._same);
  }
}
} // namespace
