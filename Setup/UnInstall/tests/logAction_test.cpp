// What each log line asks the replay to do, hostile lines included.

#include "Setup/UnInstall/logAction.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
std::u16string Text(const WChar16* text)
{
  return std::u16string(text);
}

struct ActionCase
{
  const char* _line;
  LogActionKind _kind;
  RegistryRoot _root;
  const char16_t* _text;
  const char16_t* _valueName;
};

void PrintTo(const ActionCase& c, std::ostream* os)
{
  *os << '"' << c._line << '"';
}

constexpr auto Skip = LogActionKind::Skip;
constexpr auto Refused = LogActionKind::Refused;
constexpr auto Cr = RegistryRoot::ClassesRoot;
constexpr auto Lm = RegistryRoot::LocalMachine;
constexpr auto Cu = RegistryRoot::CurrentUser;

const ActionCase actionCases[] = {
  {"C:.kdr\\shell", LogActionKind::RegistryKey, Cr, u".kdr\\shell", u""},
  {"K:Software\\Korvane\\Vosk 2:MAIN", LogActionKind::RegistryValue, Lm, u"Software\\Korvane\\Vosk 2", u"MAIN"},
  {"u:Software\\Korvane:a:b", LogActionKind::RegistryValue, Cu, u"Software\\Korvane", u"a:b"},
  {"K:Software\\X:", LogActionKind::RegistryValue, Lm, u"Software\\X", u""}, // the default value
  {"D:C:\\Games\\Vosk", LogActionKind::Folder, Cr, u"C:\\Games\\Vosk", nullptr},
  {"f:C:\\Games\\Vosk\\game.exe", LogActionKind::File, Cr, u"C:\\Games\\Vosk\\game.exe", nullptr},
  {"F:C:\\Hry\\\xC5\xA0" "achy.exe", LogActionKind::File, Cr, u"C:\\Hry\\\u0160achy.exe", nullptr},
  {"W:C:\\Games\\Vosk\\game.exe", LogActionKind::Firewall, Cr, u"C:\\Games\\Vosk\\game.exe", nullptr},
  {"P:A:Vosk", LogActionKind::UserFolders, Cr, u"A:Vosk", nullptr},
  {"p:E:saveFolder", LogActionKind::UserFolders, Cr, u"E:saveFolder", nullptr},
  // Not entries, or letters the replay does not handle.
  {"A:.kdr:Vosk Demo", Skip, Cr, nullptr, nullptr},
  {"Z:C:\\x", Skip, Cr, nullptr, nullptr},
  {"F:", Skip, Cr, nullptr, nullptr},
  {"FF:C:\\x", Skip, Cr, nullptr, nullptr},
  {"Vosk 2", Skip, Cr, nullptr, nullptr},
  // Hostile: relative, climbing, roots and odd forms.
  {"F:game.exe", Refused, Cr, nullptr, nullptr},
  {"F:..\\..\\Windows\\win.ini", Refused, Cr, nullptr, nullptr},
  {"F:\\Windows\\win.ini", Refused, Cr, nullptr, nullptr},
  {"F:C:Windows\\win.ini", Refused, Cr, nullptr, nullptr},
  {"F:C:\\Games\\..\\Windows\\win.ini", Refused, Cr, nullptr, nullptr},
  {"D:C:\\Games\\Vosk\\..", Refused, Cr, nullptr, nullptr},
  {"D:C:\\Games\\...", Refused, Cr, nullptr, nullptr},
  {"D:C:\\", Refused, Cr, nullptr, nullptr},
  {"D:C:", Refused, Cr, nullptr, nullptr},
  {"D:emptyFolder", Refused, Cr, nullptr, nullptr},
  {"F:\\\\?\\C:\\Windows\\win.ini", Refused, Cr, nullptr, nullptr},
  {"F:\\\\server\\share\\x", Refused, Cr, nullptr, nullptr},
  {"W:game.exe", Refused, Cr, nullptr, nullptr},
  {"K::MAIN", Refused, Cr, nullptr, nullptr}, // a value of the root itself
  {"U:", Skip, Cr, nullptr, nullptr}, // no entry
  // Bytes that are no UTF-8 would become U+FFFD and name another file.
  {"F:C:\\Games\\\xFF\xFE.dat", Refused, Cr, nullptr, nullptr},
  {"F:C:\\Games\\caf\xE9.pak", Refused, Cr, nullptr, nullptr}, // the ANSI code page's
  {"F:C:\\Games\\\xC3", Refused, Cr, nullptr, nullptr},         // a character cut
  {"F:C:\\Games\\\xC0\xAF.dat", Refused, Cr, nullptr, nullptr}, // an over-long '/'
  {"F:C:\\Games\\\xED\xA0\x80.dat", Refused, Cr, nullptr, nullptr}, // a surrogate
  {"K:Software\\\xE9:MAIN", Refused, Cr, nullptr, nullptr},
  {"P:A:\xE9", Refused, Cr, nullptr, nullptr},
  {"F:C:\\Games\\\xF0\x9F\x8E\xAE.dat", LogActionKind::File, Cr, u"C:\\Games\\\U0001F3AE.dat", nullptr},
  // A closing separator names a folder: the file line would read as done.
  {"F:C:\\Games\\Vosk\\game.exe\\", Refused, Cr, nullptr, nullptr},
  {"f:C:/Games/Vosk/game.exe/", Refused, Cr, nullptr, nullptr},
  {"W:C:\\Games\\Vosk\\game.exe\\", Refused, Cr, nullptr, nullptr},
  {"D:C:\\Games\\Vosk\\", LogActionKind::Folder, Cr, u"C:\\Games\\Vosk\\", nullptr},
};

class ParseLogActionTable : public testing::TestWithParam<ActionCase>
{
};

TEST_P(ParseLogActionTable, KindAndArguments)
{
  const ActionCase& c = GetParam();
  LogAction action = ParseLogAction(c._line, strlen(c._line));
  ASSERT_EQ(action.kind, c._kind);
  if (c._kind == Skip || c._kind == Refused) return;
  EXPECT_EQ(Text(action.text), std::u16string(c._text));
  if (c._kind == LogActionKind::RegistryKey || c._kind == LogActionKind::RegistryValue)
  {
    EXPECT_EQ(action.root, c._root);
    EXPECT_EQ(Text(action.valueName), std::u16string(c._valueName));
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, ParseLogActionTable, testing::ValuesIn(actionCases));

TEST(ParseLogAction, SkipsALineOverTheUnitLimitRatherThanCutIt)
{
  // Cut at 255 units, the line would name this file.
  std::string path = "C:\\Games\\" + std::string(253 - 9 - 4, 'a') + ".dat";
  ASSERT_EQ(path.size(), 253u);
  std::string fits = "F:" + path;
  EXPECT_EQ(ParseLogAction(fits.data(), fits.size()).kind, LogActionKind::File);
  std::string over = fits + ".bak";
  EXPECT_EQ(ParseLogAction(over.data(), over.size()).kind, Refused);
  // Two-byte characters: 255 units fit in more than 255 bytes.
  std::string wide = "F:C:\\G\\";
  while (wide.size() < 2 + 5 + 2 * 248) wide += "\xC5\xA0";
  EXPECT_EQ(ParseLogAction(wide.data(), wide.size()).kind, LogActionKind::File);
  wide += "\xC5\xA0";
  EXPECT_EQ(ParseLogAction(wide.data(), wide.size()).kind, Refused);
}

TEST(ParseLogAction, TakesTheLengthNotTheTerminator)
{
  const char line[] = "F:C:\\G\\a.dat.bak";
  LogAction action = ParseLogAction(line, 12);
  ASSERT_EQ(action.kind, LogActionKind::File);
  EXPECT_EQ(Text(action.text), u"C:\\G\\a.dat");
  EXPECT_EQ(ParseLogAction(nullptr, 5).kind, Skip);
}

struct GameExplorerCase
{
  const char* _line;
  bool _taken;
};

void PrintTo(const GameExplorerCase& c, std::ostream* os)
{
  *os << '"' << c._line << '"';
}

const GameExplorerCase gameExplorerCases[] = {
  {"G:{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}:C:\\Games\\Vosk\\provider.dll", true},
  {"g:{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}:C:\\Games\\Vosk\\provider.dll", true},
  // Not the whole registry form: the fields it leaves out would be made up.
  {"G:{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8}:C:\\provider.dll", false},
  {"G:{0A1B2C3D-4E5F-6071-8293}:C:\\provider.dll", false},
  {"G:{1234}:C:\\provider.dll", false},
  {"G:{}:C:\\provider.dll", false},
  {"G:0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9:C:\\provider.dll", false},
  {"G:{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FG}:C:\\provider.dll", false},
  {"G:{0A1B2C3D+4E5F-6071-8293-A4B5C6D7E8F9}:C:\\provider.dll", false},
  {"G:{ A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}:C:\\provider.dll", false},
  {"G:{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", false}, // no library
  // Only a library named by its absolute path.
  {"G:{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}:provider.dll", false},
  {"G:{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}:..\\provider.dll", false},
  {"G:{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}:\\provider.dll", false},
  {"G:{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}:C:provider.dll", false},
  {"G:{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}:", false},
  // No exact form in the ANSI code page: it would become a '?'.
  {"G:{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}:C:\\Games\\Vosk\\\xE6\xB8\xB8\\provider.dll", false},
  // Only a library inside the uninstaller's own folder, C:\Games\Vosk.
  {"G:{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}:C:\\Games\\Vosk\\bin\\provider.dll", true},
  {"G:{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}:c:\\GAMES\\vosk\\provider.dll", true},
  {"G:{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}:C:\\Games\\provider.dll", false},
  {"G:{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}:C:\\Games\\Vosk Other\\provider.dll", false},
  {"G:{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}:C:\\Games\\Vosk", false},
  {"G:{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}:C:\\Windows\\System32\\provider.dll", false},
  {"G:{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}:D:\\Games\\Vosk\\provider.dll", false},
};

class GameExplorerLines : public testing::TestWithParam<GameExplorerCase>
{
};

TEST_P(GameExplorerLines, FullGuidAndALibraryInTheOwnFolderOnly)
{
  const GameExplorerCase& c = GetParam();
  LogAction action = ParseLogAction(c._line, strlen(c._line), "C:\\Games\\Vosk");
  EXPECT_EQ(action.kind, c._taken ? LogActionKind::GameExplorer : Refused);
  if (!c._taken) return;
  EXPECT_STREQ(action.library, strchr(c._line + 2, '}') + 2);
  EXPECT_EQ(Text(action.text), std::u16string(action.library.CStr(), action.library.CStr() + action.library.GetLength()));
  EXPECT_EQ(action.guid.data1, 0x0A1B2C3Du);
  EXPECT_EQ(action.guid.data2, 0x4E5F);
  EXPECT_EQ(action.guid.data3, 0x6071);
  const uint8_t data4[8] = {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9};
  EXPECT_EQ(memcmp(action.guid.data4, data4, 8), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, GameExplorerLines, testing::ValuesIn(gameExplorerCases));

TEST(GameExplorerLine, WithoutAnOwnFolderLoadsNothing)
{
  const char line[] = "G:{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}:C:\\Games\\Vosk\\provider.dll";
  EXPECT_EQ(ParseLogAction(line, strlen(line)).kind, Refused);
  EXPECT_EQ(ParseLogAction(line, strlen(line), "").kind, Refused);
  EXPECT_EQ(ParseLogAction(line, strlen(line), "C:\\Games\\Vosk\\").kind, LogActionKind::GameExplorer);
}

TEST(ParseGameExplorerGuid, LeavesTheGuidAloneOnFailure)
{
  GameExplorerGuid guid;
  guid.data1 = 7;
  const char16_t text[] = u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F}";
  EXPECT_FALSE(ParseGameExplorerGuid(text, std::char_traits<char16_t>::length(text), &guid));
  EXPECT_EQ(guid.data1, 7u);
}
} // namespace
