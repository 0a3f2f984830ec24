// The replay worked out on its own, the oracle of the end-to-end checks of
// the uninstaller: one machine before, one log, the machine it must leave.

#include "tools/sampleGame/sampleReplay.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

namespace
{
const char* const Watched = "watch-folder c:\\games\n"
                            "watch-folder c:\\local\\game\n"
                            "watch-folder c:\\menu\\programs\n"
                            "watch-key hklm\\software\\kvs\n"
                            "watch-key hkcu\\software\\kvs\n";

// The watched roots and a state in the text form, one item a line.
SampleState State(const char* items)
{
  std::string text = Watched;
  text.append(items);
  SampleState state;
  EXPECT_TRUE(ReadSampleState(text, state)) << text;
  return state;
}

struct ReplayCase
{
  const char* _name;
  const char* _before; // besides Watched
  const char* _log;
  bool _deleteUserFolders;
  const char* _after;  // besides Watched
  int _unwatched;
};

void PrintTo(const ReplayCase& c, std::ostream* os) { *os << c._name; }

const ReplayCase replayCases[] = {
  {"FilesThenTheirFoldersDeepestFirst",
   "folder c:\\games\nfolder c:\\games\\g\nfolder c:\\games\\g\\data\nfile c:\\games\\g\\data\\a.pak\t1\n"
   "file c:\\games\\g\\b.txt\t2\n",
   "Game\r\nD:C:\\Games\r\nD:C:\\Games\\G\r\nD:C:\\Games\\G\\Data\r\nF:C:\\Games\\G\\Data\\a.pak\r\nf:c:\\games\\g\\B.TXT\r\n",
   false, "", 0},
  {"AFolderThatHoldsWhatTheLogDoesNotNameStays",
   "folder c:\\games\nfolder c:\\games\\g\nfile c:\\games\\g\\save.txt\t1\nfile c:\\games\\g\\a.pak\t2\n",
   "Game\nD:C:\\Games\nD:C:\\Games\\G\nF:C:\\Games\\G\\a.pak\n", false,
   "folder c:\\games\nfolder c:\\games\\g\nfile c:\\games\\g\\save.txt\t1\n", 0},
  {"AFolderLoggedAfterItsFileIsStillFullWhenItsLineComes",
   "folder c:\\games\\g\nfile c:\\games\\g\\a.pak\t1\n", "Game\nF:C:\\Games\\G\\a.pak\nD:C:\\Games\\G\n", false,
   "folder c:\\games\\g\n", 0},
  {"AKeyGoesWithItsValuesUnlessItHasASubkey",
   "key hklm\\software\\kvs\nkey hklm\\software\\kvs\\game\nvalue hklm\\software\\kvs\\game:main\tx\n"
   "value hklm\\software\\kvs\\game:version\ty\nkey hklm\\software\\kvs\\other\nvalue hklm\\software\\kvs:keep\tz\n"
   "key hkcu\\software\\kvs\nvalue hkcu\\software\\kvs:a\t1\nvalue hkcu\\software\\kvs:b\t2\n",
   "Game\nK:SOFTWARE\\KVS\nK:SOFTWARE\\KVS\\Game\nk:software\\kvs\\game:MAIN\nU:Software\\KVS:a\n", false,
   "key hklm\\software\\kvs\nkey hklm\\software\\kvs\\other\nvalue hklm\\software\\kvs:keep\tz\n"
   "key hkcu\\software\\kvs\nvalue hkcu\\software\\kvs:b\t2\n",
   0},
  {"TheFirstLineShortLinesAndOtherLettersDoNothing",
   "file c:\\games\\a\t1\nfile c:\\games\\b\t2\nfile c:\\games\\c\t3\n",
   "F:C:\\Games\\a\nF:\nF-C:\\Games\\b\nA:.sav:Game\nX:C:\\Games\\c\n", false,
   "file c:\\games\\a\t1\nfile c:\\games\\b\t2\nfile c:\\games\\c\t3\n", 0},
  {"TheUserFolderGoesWithAllItHoldsWhenTheUserSaysYes",
   "folder c:\\local\\game\nfolder c:\\local\\game\\saves\nfile c:\\local\\game\\saves\\1.sav\t1\n",
   "Game\nP:A:Game\n", true, "", 0},
  {"TheUserFolderStaysWhenTheUserSaysNo",
   "folder c:\\local\\game\nfile c:\\local\\game\\a.cfg\t1\n", "Game\np:a:Game\n", false,
   "folder c:\\local\\game\nfile c:\\local\\game\\a.cfg\t1\n", 0},
  {"LinesOutsideTheWatchedRootsAreListed",
   "folder c:\\menu\\programs\nfolder c:\\menu\\programs\\g\nfile c:\\menu\\programs\\g\\play.lnk\t1\n"
   "file c:\\menu\\programs\\other.lnk\t2\n",
   // C:\Menu holds the programs folder, which stays: that is known.
   "Game\nD:C:\\Menu\nD:C:\\Menu\\Programs\nD:C:\\Menu\\Programs\\G\nF:C:\\Menu\\Programs\\G\\play.lnk\n"
   "F:C:\\Windows\\x.dll\nD:C:\\Other\nK:SOFTWARE\\Other\n",
   false, "folder c:\\menu\\programs\nfile c:\\menu\\programs\\other.lnk\t2\n", 3},
};

class SampleReplayTable : public testing::TestWithParam<ReplayCase>
{
};

TEST_P(SampleReplayTable, LeavesWhatTheUninstallerMust)
{
  const ReplayCase& c = GetParam();
  SampleReplay replay = ReplaySampleLog(State(c._before), c._log, "C:\\Local",
                                        c._deleteUserFolders);
  SampleState expected = State(c._after);
  EXPECT_EQ(SampleStateDifferences(expected, replay._state), std::vector<std::string>());
  EXPECT_TRUE(replay._state == expected);
  EXPECT_EQ(int(replay._unwatched.size()), c._unwatched) << testing::PrintToString(replay._unwatched);
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleReplayTable, testing::ValuesIn(replayCases),
                         [](const testing::TestParamInfo<ReplayCase>& info) { return info.param._name; });

TEST(SampleReplay, CountsWhatItRemovedAndSkipped)
{
  SampleReplay replay = ReplaySampleLog(
    State("folder c:\\games\\g\nfile c:\\games\\g\\a\t1\nkey hklm\\software\\kvs\n"
                                 "value hklm\\software\\kvs:v\t1\nfolder c:\\local\\game\n"),
    "Game\nK:SOFTWARE\\KVS\nK:SOFTWARE\\KVS:v\nD:C:\\Games\\G\nF:C:\\Games\\G\\a\nA:.x:Y\nP:A:Game\n", "C:\\Local", true);
  EXPECT_EQ(replay._lines, 6);
  EXPECT_EQ(replay._files, 1);
  EXPECT_EQ(replay._folders, 1);
  EXPECT_EQ(replay._keys, 1);
  EXPECT_EQ(replay._values, 1);
  EXPECT_EQ(replay._userFolders, 1);
  EXPECT_EQ(replay._associationLines, 1);
  // From the last line to the second; the user folder at the end.
  EXPECT_THAT(replay._removed, testing::ElementsAre("file c:\\games\\g\\a", "folder c:\\games\\g",
                                                    "value hklm\\software\\kvs:v", "key hklm\\software\\kvs",
                                                    "user folder c:\\local\\game"));
}

TEST(SampleReplay, StatesReadBackAsWrittenAndDifferencesNameTheItem)
{
  SampleState state = State("folder c:\\games\nfile c:\\games\\a b.txt\t5 bytes, CRC 00000001\n"
                                                   "key hkcu\\software\\kvs\nvalue hkcu\\software\\kvs:\ttext \"x\"\n");
  SampleState back;
  ASSERT_TRUE(ReadSampleState(WriteSampleState(state), back));
  EXPECT_TRUE(back == state);
  EXPECT_EQ(back._folderRoots, state._folderRoots);
  EXPECT_FALSE(ReadSampleState("file c:\\no-data\n", back));
  EXPECT_FALSE(ReadSampleState("thing c:\\x\n", back));

  SampleState other = state;
  other._files["c:\\games\\a b.txt"] = "6 bytes, CRC 00000002";
  other._folders.erase("c:\\games");
  other._keys.insert("hkcu\\software\\kvs\\new");
  EXPECT_THAT(SampleStateDifferences(state, other),
              testing::UnorderedElementsAre("changed: file c:\\games\\a b.txt", "missing: folder c:\\games",
                                            "not expected: key hkcu\\software\\kvs\\new"));
}
} // namespace
