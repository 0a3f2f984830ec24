// The uninstaller's texts: the application name and the folder list put in
// by hand, and the choice of the last message.

#include "Setup/UnInstall/uninstallMessages.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string S(const RString& text)
{
  return text.CStr();
}

TEST(ComposeMessage, ReplacesEveryAppNameMarkLeftToRight)
{
  EXPECT_EQ(S(ComposeMessage("Remove %0? %0 will be gone.", "Vosk")), "Remove Vosk? Vosk will be gone.");
  EXPECT_EQ(S(ComposeMessage("%0", "Vosk")), "Vosk");
  EXPECT_EQ(S(ComposeMessage("100% sure, %s %d", "Vosk")), "100% sure, %s %d"); // not a format
  EXPECT_EQ(S(ComposeMessage("", "Vosk")), "");
  EXPECT_EQ(S(ComposeMessage("%0", "")), "");
  EXPECT_EQ(S(ComposeMessage(nullptr, "Vosk")), "");
}

TEST(ComposeMessage, NeverReadsTheNameAgain)
{
  // A name from the log that holds marks and format directives.
  const char* name = "My %s %0 %d %n Game";
  EXPECT_EQ(S(ComposeMessage("Remove %0?", name)), "Remove My %s %0 %d %n Game?");
  EXPECT_EQ(S(ComposeFormattedMessage("%0: %s", name, "\nC:\\Docs\\Vosk\n")),
            "My %s %0 %d %n Game: \nC:\\Docs\\Vosk\n");
  EXPECT_EQ(S(ComposeFormattedMessage("Log %s of %0 missing", name, "C:\\%0\\%s.log")),
            "Log C:\\%0\\%s.log of My %s %0 %d %n Game missing");
  EndMessage end = ChooseEndMessage("\nC:\\D\\Vosk\n", "%0 left:%s", "ok", name);
  EXPECT_EQ(S(end.text), "My %s %0 %d %n Game left:\nC:\\D\\Vosk\n");
  end = ChooseEndMessage("", "%0 left:%s", "%0 ok", name);
  EXPECT_EQ(S(end.text), "My %s %0 %d %n Game ok");
}

TEST(ComposeFormattedMessage, TakesTheDirectivesOfAOneTextFormat)
{
  EXPECT_EQ(S(ComposeFormattedMessage("a %s b %s", "", "x")), "a x b x");
  EXPECT_EQ(S(ComposeFormattedMessage("100%% of %0", "Vosk", "x")), "100% of Vosk");
  EXPECT_EQ(S(ComposeFormattedMessage("%d %", "Vosk", "x")), "%d %");
  EXPECT_EQ(S(ComposeFormattedMessage("%s", "Vosk", nullptr)), "");
}

TEST(ComposeFormattedMessage, HasNoLengthLimit)
{
  std::string list;
  for (int i = 0; i < 200; ++i) list += "\nC:\\Users\\someone\\Documents\\Vosk Saves " + std::to_string(i);
  list += "\n";
  ASSERT_GT(list.size(), 4096u);
  std::string text = S(ComposeFormattedMessage("Left:%sDelete?", "Vosk", list.c_str()));
  EXPECT_EQ(text, "Left:" + list + "Delete?");
}

struct EndCase
{
  const char* _name;
  const char* _list;
  const char* _end;
  const char* _endOk;
  bool _ask;
  const char* _text;
};

void PrintTo(const EndCase& c, std::ostream* os)
{
  *os << c._name;
}

const EndCase endCases[] = {
  {"FoldersLeftAsk", "\nC:\\D\\Vosk\n", "%0 removed. Left:%sDelete?", "%0 removed.", true,
   "Vosk removed. Left:\nC:\\D\\Vosk\nDelete?"},
  {"NoneLeftTellsOk", "", "%0 removed. Left:%sDelete?", "%0 removed.", false, "Vosk removed."},
  {"NoneLeftWithoutOkTextTellsTheEndText", "", "%0 removed. Left:%sDelete?", "", false,
   "Vosk removed. Left:Delete?"},
  {"NullListIsNone", nullptr, "End %s", "Ok", false, "Ok"},
};

class EndMessageTable : public testing::TestWithParam<EndCase>
{
};

TEST_P(EndMessageTable, ChoosesTheTextAndTheBox)
{
  const EndCase& c = GetParam();
  EndMessage message = ChooseEndMessage(c._list, c._end, c._endOk, "Vosk");
  EXPECT_EQ(message.askToDelete, c._ask);
  EXPECT_EQ(S(message.text), c._text);
}

INSTANTIATE_TEST_SUITE_P(Ends, EndMessageTable, testing::ValuesIn(endCases),
                         [](const testing::TestParamInfo<EndCase>& info) { return info.param._name; });

// A partial end says the uninstallation can be run again only while it can.
TEST(ChooseEndKeys, SaysOnlyWhatIsOnDisk)
{
  struct Case
  {
    bool _partly;
    bool _again;
    const char* _end;
    const char* _endOk;
  };
  const Case cases[] = {
    {false, true, MessageEnd, MessageEndOk},
    {false, false, MessageEnd, MessageEndOk},
    {true, true, MessageEndPartly, MessageEndPartlyOk},
    {true, false, MessageEndPartlyGone, MessageEndPartlyGoneOk},
  };
  for (const Case& c : cases)
  {
    EndKeys keys = ChooseEndKeys(c._partly, c._again);
    EXPECT_STREQ(keys.end, c._end) << c._partly << c._again;
    EXPECT_STREQ(keys.endOk, c._endOk) << c._partly << c._again;
  }
}
} // namespace
