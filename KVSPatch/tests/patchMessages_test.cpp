/*
 * Checks how the patcher's message texts are built and shown: macros replaced within a buffer's
 * size, strings loaded from the resources, and boxes asked until an answer counts. The app name
 * and version are values shared by the whole program, so a test that sets them holds a
 * MacroValuesGuard, which puts them back. Boxes go to a ScriptedMessageBoxes installed for its
 * scope, so no window opens. Many expected texts are read from the resources themselves, which
 * lets the tests run in several languages; the pinned texts at the end check the wording itself.
 */
#include "KVSPatch/patchMessages.hpp"
#include "KVSPatch/tests/patchTestSupport.hpp"

#include "Es/tests/support/captureAppFrame.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using testing::HasSubstr;
using testing::Not;

namespace
{
// --- Macro replacement -------------------------------------------------------

struct MacroCase
{
  const char* _name;
  const char* _appName; // null: the default
  const char* _version; // null: the default
  const char* _text;
  // Counts the terminating zero: a size of 4 leaves room for "abc".
  int _size;
  // True when the result will be a printf format, so a "%" inside a value has to come out as "%%".
  bool _asFormat;
  const char* _expected;
};

// The cut applies to the finished text, not to the macro: with size 5 "#APPNAME is..." becomes
// "Korvane is..." and keeps "Korv", with size 10 it keeps "Korvane i".
const MacroCase macroCases[] = {
  {"Defaults", nullptr, nullptr, "#APPNAME Patch to #VERSION", 256, false, "Korvane Patch to 9.99"},
  {"EveryOccurrence", "Vosk", "1.03", "#APPNAME #VERSION #APPNAME#VERSION", 256, false, "Vosk 1.03 Vosk1.03"},
  {"NoMacro", "Vosk", "1.03", "Error found in file %s", 256, false, "Error found in file %s"},
  // Only the whole macro counts.
  {"PartialMacroStays", "Vosk", "1.03", "#APPNAM #VERSIO", 256, false, "#APPNAM #VERSIO"},
  {"CutBeforeMacro", nullptr, nullptr, "abcdef#APPNAME", 4, false, "abc"},
  {"MacroJustPastRoom", nullptr, nullptr, "abc#APPNAME", 4, false, "abc"},
  {"CutInsideValue", nullptr, nullptr, "#APPNAME is not installed", 5, false, "Korv"},
  {"CutAfterValue", nullptr, nullptr, "#APPNAME is not installed", 10, false, "Korvane i"},
  {"OneByteHoldsNothing", nullptr, nullptr, "#APPNAME", 1, false, ""},
  // The version pass runs over the name already put in.
  {"NameHoldingVersionMacro", "Vosk #VERSION", "2.00", "#APPNAME Patch", 256, false, "Vosk 2.00 Patch"},
  {"PercentKeptAsText", "100% Fun", "1.0%", "#APPNAME #VERSION", 256, false, "100% Fun 1.0%"},
  {"PercentDoubledAsFormat", "100% Fun", "1.0%", "#APPNAME #VERSION %s", 256, true, "100%% Fun 1.0%% %s"},
  // A doubled "%" is never split by the cut: a lone one would end the format.
  {"PercentPairNotSplit", "ab%c", nullptr, "#APPNAME", 4, true, "ab"},
  {"PercentPairFits", "ab%c", nullptr, "#APPNAME", 5, true, "ab%%"},
};

void PrintTo(const MacroCase& c, std::ostream* os) { *os << c._name; }

class MacroReplacement : public testing::TestWithParam<MacroCase>
{
protected:
  // Built anew for each case, as gtest makes one fixture object a test, so it saves the values
  // before the body sets them and restores them afterwards.
  MacroValuesGuard _guard;
};

TEST_P(MacroReplacement, ReplacesAndCutsToTheBuffer)
{
  const MacroCase& c = GetParam();
  // Fresh values: the guard restored whatever the last case set.
  SetAppNameValue(c._appName ? c._appName : "Korvane");
  SetVersionValue(c._version ? c._version : "9.99");
  // Eight bytes more than the function is told of; they must still be "#" at the end.
  std::string buffer(c._size + 8, '#');
  ReplaceMessageMacros(c._text, buffer.data(), c._size, c._asFormat);
  // Also shows that the terminating zero is inside the buffer: without it the text would run on
  // into the "#" filling.
  EXPECT_STREQ(buffer.c_str(), c._expected);
  // Nothing is written past the buffer.
  EXPECT_EQ(buffer.substr(c._size), std::string(8, '#'));
}

INSTANTIATE_TEST_SUITE_P(Messages, MacroReplacement, testing::ValuesIn(macroCases),
                         [](const testing::TestParamInfo<MacroCase>& info) { return info.param._name; });

TEST(MacroValues, StartAsTheDefaults)
{
  // Nothing in this program sets them before the tests run.
  MacroValuesGuard guard;
  // Holds in any test order only as long as the tests that set a value also hold a guard.
  EXPECT_STREQ(AppNameValue(), "Korvane");
  EXPECT_STREQ(VersionValue(), "9.99");
}

// --- Loading -----------------------------------------------------------------

// The same in every language: a cut message is the start of the whole one.
TEST(LoadLocalizedString, CutsToTheBuffer)
{
  for (int id : {2, 9, 25, 27})
  {
    std::string whole = LoadMessage(id);
    // The largest size below is 40, so a longer message makes sure that every size really cuts.
    ASSERT_GT(whole.size(), 40u) << "message " << id;
    for (int size : {1, 2, 16, 40})
    {
      std::string buffer(size + 4, '#');
      LoadLocalizedString(PatchModule(), id, buffer.data(), size);
      // One byte goes to the terminating zero: size 16 gives 15 characters, size 1 an empty text.
      EXPECT_EQ(std::string(buffer.c_str()), whole.substr(0, size - 1)) << "message " << id << ", size " << size;
      EXPECT_EQ(buffer.substr(size), "####") << "message " << id << ", size " << size;
    }
  }
}

// Message 2 begins with the name in every language.
TEST(LoadLocalizedString, DisplayNameIsCutShortInASmallBuffer)
{
  MacroValuesGuard guard;
  SetAppNameValue("A very long display name");
  ASSERT_THAT(LoadMessage(2), testing::StartsWith("A very long display name"));
  // Fifteen characters and the zero fill the 16 bytes, so the cut falls inside the inserted name.
  EXPECT_EQ(LoadMessage(2, 16), "A very long dis");
}

TEST(LoadLocalizedString, DefaultsBeforeTheDescriptionIsRead)
{
  // Has no guard because it sets nothing, but it relies on the other tests having restored the
  // defaults.
  std::string caption = LoadMessage(1);
  EXPECT_THAT(caption, HasSubstr("Korvane"));
  EXPECT_THAT(caption, Not(HasSubstr("#APPNAME")));
  std::string confirmation = LoadMessage(25);
  EXPECT_THAT(confirmation, HasSubstr("Korvane"));
  EXPECT_THAT(confirmation, HasSubstr("9.99"));
}

TEST(LoadLocalizedString, DescriptionValuesReplaceTheDefaults)
{
  MacroValuesGuard guard;
  SetAppNameValue("Vosk Gold");
  SetVersionValue("1.03");
  std::string confirmation = LoadMessage(25);
  EXPECT_THAT(confirmation, HasSubstr("Vosk Gold"));
  EXPECT_THAT(confirmation, HasSubstr("1.03"));
  EXPECT_THAT(confirmation, Not(HasSubstr("Korvane")));
  EXPECT_THAT(confirmation, Not(HasSubstr("#VERSION")));
}

TEST(LoadLocalizedString, MissingMessageIsEmpty)
{
  // String resources come in blocks of 16, so 32 is the first entry of block 3, the block that
  // also holds the pinned message 45.
  for (int id : {0, 14, 22, 29, 32, 999})
  {
    char buffer[64];
    // Filled first, so an empty result must have been written by the call and cannot be what the
    // buffer held before.
    memset(buffer, 'x', sizeof buffer);
    LoadLocalizedString(PatchModule(), id, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "") << "message " << id;
  }
}

// Used as a format, a loaded message prints the name as it is.
TEST(LoadLocalizedFormat, PrintsPercentOfTheNameOnce)
{
  MacroValuesGuard guard;
  SetAppNameValue("100% Fun");
  // The format carries "100%% Fun", which snprintf prints as "100% Fun". With a single "%" the
  // characters "% F" would be read as a conversion and take an argument.
  std::string format = LoadFormat(3);
  char printed[2048];
  snprintf(printed, sizeof printed, format.c_str(), "1.00", "1.01");
  EXPECT_THAT(printed, HasSubstr("100% Fun"));
  EXPECT_THAT(printed, HasSubstr("1.00"));
  EXPECT_THAT(printed, HasSubstr("1.01"));
  EXPECT_THAT(printed, Not(HasSubstr("%%")));
}

// --- Message boxes -----------------------------------------------------------

struct AskCase
{
  const char* _name;
  bool _retryAllowed;
  // What the scripted boxes answer, in order; 0 and -1 stand for a box that could not be shown.
  std::vector<int> _answers;
  int _expected;
  // How many boxes must have been shown until an answer counted.
  size_t _boxes;
};

// With retry not allowed, an answer other than Abort, Ignore or a failed box only brings the box
// up again: Retry, Retry, Ignore shows three boxes and returns Ignore. With retry allowed, even
// IDOK counts as Retry.
const AskCase askCases[] = {
  {"Abort", false, {IDABORT}, AnswerAbort, 1},
  {"Ignore", false, {IDIGNORE}, AnswerIgnore, 1},
  {"RetryAllowed", true, {IDRETRY}, AnswerRetry, 1},
  {"RetryNotAllowedAsksAgain", false, {IDRETRY, IDRETRY, IDIGNORE}, AnswerIgnore, 3},
  {"RetryNotAllowedThenAbort", false, {IDRETRY, IDABORT}, AnswerAbort, 2},
  {"OtherAnswerIsRetryWhenAllowed", true, {IDOK}, AnswerRetry, 1},
  {"OtherAnswerAsksAgain", false, {IDCANCEL, IDIGNORE}, AnswerIgnore, 2},
  // A box that could not be shown is Abort: never a retry, never a loop.
  {"NoBoxIsAbort", false, {0}, AnswerAbort, 1},
  {"FailedBoxIsAbort", false, {-1}, AnswerAbort, 1},
  {"NoBoxIsAbortWhenRetryAllowed", true, {0}, AnswerAbort, 1},
  {"FailedBoxIsAbortWhenRetryAllowed", true, {-1}, AnswerAbort, 1},
};

void PrintTo(const AskCase& c, std::ostream* os) { *os << c._name; }

class AbortRetryIgnore : public testing::TestWithParam<AskCase>
{
};

TEST_P(AbortRetryIgnore, AnswerRules)
{
  const AskCase& c = GetParam();
  ScriptedMessageBoxes boxes(c._answers);
  EXPECT_EQ(AskAbortRetryIgnore(PatchModule(), nullptr, c._retryAllowed, 21, "data.pak"), c._expected);
  EXPECT_EQ(boxes.Boxes().size(), c._boxes);
  // Together with the box count this shows that the script was used up exactly, neither left early
  // nor run past.
  EXPECT_EQ(boxes.AnswersLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Messages, AbortRetryIgnore, testing::ValuesIn(askCases),
                         [](const testing::TestParamInfo<AskCase>& info) { return info.param._name; });

TEST(AbortRetryIgnoreBox, FormatsTheMessageUnderTheCaption)
{
  HWND owner = reinterpret_cast<HWND>(0x1234); // only passed on
  for (bool retryAllowed : {false, true})
  {
    // Made anew in each round, so the box list starts empty and index 0 is this round's box.
    ScriptedMessageBoxes boxes({IDABORT});
    AskAbortRetryIgnore(PatchModule(), owner, retryAllowed, 12, "data.pak", 0x1234abcdu, 0xffu);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const auto& box = boxes.Boxes()[0];
    char expected[2048];
    // Built from the same format and arguments, so the comparison holds in whatever language is
    // loaded.
    snprintf(expected, sizeof expected, LoadFormat(12).c_str(), "data.pak", 0x1234abcdu, 0xffu);
    EXPECT_EQ(box.text, expected);
    // These two check the format itself: both numbers appear in hexadecimal, and 0xff is padded to
    // eight digits.
    EXPECT_THAT(box.text, HasSubstr("1234abcd"));
    EXPECT_THAT(box.text, HasSubstr("000000ff"));
    EXPECT_EQ(box.caption, LoadMessage(1));
    EXPECT_EQ(box.owner, owner);
    // The second button of this box is Retry; without the flag the default is the first one,
    // Abort.
    UINT type = MB_ABORTRETRYIGNORE | MB_ICONWARNING | (retryAllowed ? MB_DEFBUTTON2 : 0);
    EXPECT_EQ(box.type, type) << "retryAllowed " << retryAllowed;
  }
}

TEST(AbortRetryIgnoreBox, PercentInDisplayNameShowsOnce)
{
  MacroValuesGuard guard;
  SetAppNameValue("100% Fun");
  ScriptedMessageBoxes boxes({IDIGNORE});
  EXPECT_EQ(AskAbortRetryIgnore(PatchModule(), nullptr, true, 3, "1.00", "1.01"), AnswerIgnore);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_THAT(boxes.Boxes()[0].text, HasSubstr("100% Fun"));
  // The arguments have no brackets, so these come from the message and show that the versions
  // landed in their places.
  EXPECT_THAT(boxes.Boxes()[0].text, HasSubstr("(1.00)"));
  EXPECT_THAT(boxes.Boxes()[0].text, HasSubstr("(1.01)"));
  EXPECT_THAT(boxes.Boxes()[0].caption, HasSubstr("100% Fun"));
  // The caption is loaded as plain text and does not pass through printf, so a doubled "%" would
  // stay visible there.
  EXPECT_THAT(boxes.Boxes()[0].caption, Not(HasSubstr("%%")));
}

TEST(ShowErrorMessage, ShowsTextUnownedUnderCaptionAndLogsIt)
{
  MacroValuesGuard guard;
  SetAppNameValue("100% Fun");
  ScriptedMessageBoxes boxes({IDOK});
  CaptureAppFrame frame;
  // The text is never a format.
  const char* text = "Patch file is corrupted, error %d/%d.";
  ShowErrorMessage(PatchModule(), text, MB_ICONERROR);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].owner, nullptr);
  EXPECT_EQ(boxes.Boxes()[0].text, text);
  EXPECT_EQ(boxes.Boxes()[0].caption, LoadMessage(1));
  EXPECT_THAT(boxes.Boxes()[0].caption, HasSubstr("100% Fun"));
  EXPECT_EQ(boxes.Boxes()[0].type, (UINT)MB_ICONERROR);
  // ElementsAre also demands that the text was logged exactly once and nothing else with it.
  EXPECT_THAT(frame.Texts(CaptureAppFrame::Log), testing::ElementsAre(text));
}

// --- The user's language -----------------------------------------------------
// ctest runs these once per language with LC_ALL set (KV_EXPECT_LCID names the
// locale id it should give); run plainly they check the current language.

LANGID ExpectedBlockLanguage(LANGID user)
{
  // Compares the whole id, language and sublanguage, so a user whose exact id has no block is
  // expected to get the neutral one, id 0. Only block 1 is asked; the other blocks are taken to
  // exist in the same languages.
  for (LANGID language : StringBlockLanguages(PatchModule(), 1))
    if (language == user) return user;
  return MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
}

TEST(UserLanguage, LocaleIsTheOneAsked)
{
  const char* expected = getenv("KV_EXPECT_LCID");
  if (!expected) GTEST_SKIP() << "no locale asked for";
  // The variable holds the id in decimal, such as 1031 for German.
  EXPECT_EQ(GetUserDefaultLCID(), (LCID)atoi(expected));
}

TEST(UserLanguage, EveryMessageComesFromTheUserLanguageBlock)
{
  LANGID language = ExpectedBlockLanguage(LANGIDFROMLCID(GetUserDefaultLCID()));
  for (int block = 1; block <= 2; ++block)
  {
    std::vector<std::wstring> entries = ReadStringBlock(PatchModule(), block, language);
    // Must stop the test here: a missing block gives an empty list, and the loop below indexes 16
    // entries.
    ASSERT_EQ(entries.size(), 16u) << "block " << block << ", language " << language;
    for (int i = 0; i < 16; ++i)
    {
      // Entry 10 of block 2 is message 26.
      int id = (block - 1) * 16 + i;
      std::string expected(4096, '\0');
      // The raw entry goes through the same macro step and the same 4096 bytes as LoadMessage
      // uses, so both sides are replaced and cut alike.
      ReplaceMessageMacros(Narrow(entries[i], CP_ACP).c_str(), expected.data(), 4096, false);
      // c_str() ends the text at its zero; the string itself is still 4096 bytes long.
      EXPECT_EQ(LoadMessage(id), expected.c_str()) << "message " << id << ", language " << language;
    }
  }
}

struct LanguagePin
{
  // The block's language id; 0 is the neutral block.
  LANGID _language;
  int _id;
  // Kept as loaded, with "%s" still in it but the name macro already replaced by its default.
  const char* _utf8;
};

// Texts with letters outside ASCII, as the code page shows them.
const LanguagePin languagePins[] = {
  {0, 26, "Do you want to continue?"},
  {0, 28, "You have no access rights to install the application."},
  {1029, 26, "Chcete pokračovat?"},
  {1029, 10, "Soubor %s chybí."},
  {1031, 26, "Möchten Sie fortfahren?"},
  {1031, 2, "Korvane ist auf Ihrem Computer nicht installiert, oder die Installation ist beschädigt."},
  {1036, 10, "Le fichier %s est manquant."},
  {1036, 18, "Vérification du fichier %s"},
  {1040, 10, "Il file %s è mancante."},
  {1040, 26, "Continuare?"},
  {3082, 26, "¿Desea continuar?"},
  {3082, 10, "Falta el archivo %s."},
  // Messages of our own.
  {0, 45, "The command %s could not be run."},
  {1029, 45, "Příkaz %s nelze spustit."},
  {1031, 45, "Der Befehl %s konnte nicht ausgeführt werden."},
  {1036, 45, "La commande %s n'a pas pu être exécutée."},
  {1040, 45, "Impossibile eseguire il comando %s."},
  {3082, 45, "No se ha podido ejecutar el comando %s."},
};

TEST(UserLanguage, TextsComeOutInTheAnsiCodePage)
{
  LANGID language = ExpectedBlockLanguage(LANGIDFROMLCID(GetUserDefaultLCID()));
  int checked = 0;
  for (const LanguagePin& pin : languagePins)
  {
    if (pin._language != language) continue;
    ++checked;
    // Goes by way of UTF-16 into the ANSI code page, which is what LoadMessage returns.
    EXPECT_EQ(LoadMessage(pin._id), Narrow(Widen(pin._utf8, CP_UTF8), CP_ACP)) << "message " << pin._id;
  }
  // Without this a language with a block but no pinned text would pass with nothing compared.
  EXPECT_GT(checked, 0) << "no text pinned for language " << language;
}
} // namespace
