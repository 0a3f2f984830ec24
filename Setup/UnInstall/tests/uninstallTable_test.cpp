// The uninstaller's string table as the program loads it: through the
// tables' preprocessor, in each of its languages.

#include "Setup/UnInstall/uninstallMessages.hpp"

#include "El/Stringtable/stringtable.hpp"
#include "Es/tests/support/captureAppFrame.hpp"
#include "Es/tests/support/tempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

namespace
{
const char* const keys[] = {MessageAppName,       MessageLogNotFound,     MessageLogNotRead,   MessageLogUnreadable,
                            MessageLogTooLarge,   MessageTempFolder,      MessageNoTempFolder, MessageCopy,
                            MessageStart,         MessageQuestion,        MessageEnd,          MessageEndOk,
                            MessageEndPartly,     MessageEndPartlyOk,     MessageEndPartlyGone,
                            MessageEndPartlyGoneOk, MessageFoldersStayed};
// The texts of a question about the folders left.
const char* const endQuestions[] = {MessageEnd, MessageEndPartly, MessageEndPartlyGone};
const char* const languages[] = {"English", "Czech", "German", "French", "Italian", "Spanish"};

int Count(const std::string& text, const std::string& part)
{
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class UninstallTable : public testing::Test
{
protected:
  // The table by a relative name: the preprocessor reads a leading '/' as
  // the root of a Windows drive.
  UninstallTable() : _inTableFolder(KV_UNINSTALL_TABLE_FOLDER) {}
  ~UninstallTable() override
  {
    ClearStringtables();
    GLanguage = RString();
  }

  std::string Load(const char* language, const char* key)
  {
    GLanguage = language;
    EXPECT_TRUE(LoadStringtable("global", "UnInstall.csv", 0, true));
    return FindLocalizedString(key).CStr();
  }

  CurrentFolder _inTableFolder;
};

TEST_F(UninstallTable, HoldsEveryTextInEveryLanguageWithItsPlaceholders)
{
  CaptureAppFrame frame;
  for (const char* language : languages)
  {
    for (const char* key : keys)
    {
      std::string text = Load(language, key);
      SCOPED_TRACE(std::string(language) + " " + key);
      EXPECT_FALSE(text.empty());
      // A failure names no application, and a path unless the system gave none.
      bool isFailure = std::string(key).compare(0, 15, "UNINSTALL_FAIL_") == 0;
      bool namesAPath = isFailure && key != MessageNoTempFolder;
      bool listsFolders = key == MessageFoldersStayed ||
                          std::find(std::begin(endQuestions), std::end(endQuestions), key) != std::end(endQuestions);
      bool isFormat = namesAPath || listsFolders;
      EXPECT_EQ(Count(text, "%s"), isFormat ? 1 : 0) << text;
      // The box after the question names the folders alone.
      EXPECT_EQ(Count(text, "%0"), isFailure || key == MessageFoldersStayed ? 0 : 1) << text;
      // Only the two directives: a format's "%" has no other use.
      EXPECT_EQ(Count(text, "%"), Count(text, "%s") + Count(text, "%0")) << text;
    }
  }
  EXPECT_EQ(frame.Count(), 0u) << frame.Texts()[0];
}

TEST_F(UninstallTable, TranslatesEveryText)
{
  for (const char* key : keys)
  {
    std::set<std::string> texts;
    for (const char* language : languages) texts.insert(Load(language, key));
    EXPECT_EQ(texts.size(), std::size(languages)) << key;
  }
}

TEST_F(UninstallTable, KeepsTheLineBreakOfTheEndQuestion)
{
  for (const char* language : languages)
  {
    for (const char* key : endQuestions)
    {
      std::string text = Load(language, key);
      EXPECT_EQ(Count(text, "\n"), 1) << language << " " << key;
      EXPECT_EQ(Count(text, "\r"), 0) << language << " " << key;
      // The list brings its own line breaks.
      EXPECT_NE(text.find(":%s"), std::string::npos) << language << " " << key;
    }
  }
}

TEST_F(UninstallTable, APartlyEndTellsMoreThanTheEnd)
{
  // The same question about the folders, after the news that not all went.
  for (const char* language : languages)
  {
    std::string end = Load(language, MessageEnd);
    std::string question = end.substr(end.find('\n'));
    for (auto [key, okKey] : {std::pair(MessageEndPartly, MessageEndPartlyOk),
                              std::pair(MessageEndPartlyGone, MessageEndPartlyGoneOk)})
    {
      std::string partly = Load(language, key);
      EXPECT_EQ(partly.substr(partly.find('\n')), question) << language << " " << key;
      EXPECT_EQ(partly.substr(0, partly.find('\n')), Load(language, okKey)) << language << " " << key;
    }
    // Both begin with the news that not all went.
    std::string ok = Load(language, MessageEndPartlyOk);
    std::string gone = Load(language, MessageEndPartlyGoneOk);
    size_t news = ok.find(": ");
    EXPECT_EQ(ok.substr(0, ok.find('.', news)), gone.substr(0, gone.find('.', news))) << language;
  }
}

// The program's own English texts, for when it finds no table: the table's,
// word for word.
TEST_F(UninstallTable, ItsEnglishColumnIsWhatTheProgramCarries)
{
  for (const char* key : keys)
  {
    ASSERT_NE(BuiltInEnglishText(key), nullptr) << key;
    EXPECT_EQ(Load("English", key), BuiltInEnglishText(key)) << key;
  }
  EXPECT_NE(BuiltInEnglishText(MessageNoProgram), nullptr);
  EXPECT_NE(BuiltInEnglishText(MessageNoTable), nullptr);
  EXPECT_EQ(BuiltInEnglishText("UNINSTALL_NO_SUCH_TEXT"), nullptr);
}

TEST_F(UninstallTable, TakesEnglishForALanguageItHasNot)
{
  CaptureAppFrame frame;
  std::string english = Load("English", MessageQuestion);
  EXPECT_EQ(Load("Polish", MessageQuestion), english);
  EXPECT_TRUE(frame.Contains("Unsupported language Polish in stringtable"));
}
} // namespace
