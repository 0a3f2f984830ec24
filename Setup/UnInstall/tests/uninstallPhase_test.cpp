// The phase from the command line, the language from the user's language id.

#include "Setup/UnInstall/uninstallPhase.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct PhaseCase
{
  const char16_t* _commandLine;
  UninstallPhase _phase;
  const char16_t* _logPath; // second phase
};

void PrintTo(const PhaseCase& c, std::ostream* os)
{
  *os << (c._commandLine ? std::string(c._commandLine, c._commandLine + std::char_traits<char16_t>::length(c._commandLine))
                         : "null");
}

const PhaseCase phaseCases[] = {
  {u"", UninstallPhase::First, nullptr},
  {nullptr, UninstallPhase::First, nullptr},
  {u"#@#", UninstallPhase::First, nullptr}, // the marker alone
  {u"#@", UninstallPhase::First, nullptr},
  {u"-silent", UninstallPhase::First, nullptr},
  {u" #@#C:\\G\\UnInstall.log", UninstallPhase::First, nullptr},
  {u"#@#C:\\G\\UnInstall.log", UninstallPhase::Second, u"C:\\G\\UnInstall.log"},
  {u"#@#C:\\Program Files\\Vosk 2\\UnInstall.log", UninstallPhase::Second, u"C:\\Program Files\\Vosk 2\\UnInstall.log"},
  {u"#@#x", UninstallPhase::Second, u"x"},
};

class ChoosePhaseTable : public testing::TestWithParam<PhaseCase>
{
};

TEST_P(ChoosePhaseTable, SecondPhaseOnlyForTheMarkerAndAPath)
{
  const PhaseCase& c = GetParam();
  PhaseChoice choice = ChoosePhase(reinterpret_cast<const WChar16*>(c._commandLine));
  EXPECT_EQ(choice.phase, c._phase);
  if (c._logPath)
  {
    ASSERT_NE(choice.logPath, nullptr);
    EXPECT_EQ(std::u16string(choice.logPath), std::u16string(c._logPath));
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ChoosePhaseTable, testing::ValuesIn(phaseCases));

TEST(UninstallLanguageName, NamesTheLanguagesOfTheTableAndEnglishForTheRest)
{
  const struct
  {
    unsigned id;
    const char* name;
  } cases[] = {
    {0x0405, "Czech"},  {0x0407, "German"},  {0x0C07, "German"},  {0x0C0A, "Spanish"}, {0x040A, "Spanish"},
    {0x040C, "French"}, {0x0410, "Italian"}, {0x0415, "Polish"}, {0x0419, "Russian"}, {0x0409, "English"},
    {0x0809, "English"}, {0x0411, "English"}, {0, "English"},
  };
  for (const auto& c : cases) EXPECT_STREQ(UninstallLanguageName(c.id), c.name) << std::hex << c.id;
}

TEST(ExtensionStart, IsAfterTheLastPointOfTheFileName)
{
  EXPECT_EQ(ExtensionStart(u"C:\\G\\UnInstall.exe"), 15);
  EXPECT_EQ(ExtensionStart(u"C:\\G.1\\STP1A.tmp"), 13);
  EXPECT_EQ(ExtensionStart(u"C:\\G.1\\UnInstall"), -1); // the folder's point does not count
  EXPECT_EQ(ExtensionStart(u"a.b.c"), 4);
  EXPECT_EQ(ExtensionStart(nullptr), -1);
}
} // namespace
