// Which paths below the game folder a payload acts on, checked for links
// before any set starts, and where a path's parts begin to lie below a folder.

#include "KVSPatch/writeGuardRules.hpp"

#include "KVSPatch/tests/portableTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
std::string Lower(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return text;
}

// An installation of 1.01 in C:\Game\, patched to 1.03.
PayloadTargetFacts Facts(const char* targetDirectory = "")
{
  PayloadTargetFacts facts;
  facts._gameFolder = "C:\\Game\\";
  facts._targetDirectory = targetDirectory;
  facts._installedVersionText = "1.01";
  facts._installedVersion = 101;
  facts._patchVersion = 103;
  return facts;
}

// The paths of one member, lower case, each once, in order.
std::vector<std::string> PathsOf(const char* member, const PayloadTargetFacts& facts = Facts())
{
  AutoArray<RString> names;
  names.Add(RString(member));
  std::vector<std::string> paths;
  for (const std::string& path : Strings(PayloadTargetPaths(names, AutoArray<RString>(), facts)))
    if (std::find(paths.begin(), paths.end(), Lower(path)) == paths.end()) paths.push_back(Lower(path));
  return paths;
}

struct MemberCase
{
  const char* _member;
  std::vector<std::string> _paths; // lower case
};

const MemberCase memberCases[] = {
  // A chain's delta: its patch file, the file it reads and its temporary.
  {"DFF\\Data\\A.PBO.!0000ABCD",
   {"c:\\game\\data\\a.pbo.!0000abcd", "c:\\game\\data\\a.pbo", "c:\\game\\data\\a.pbo.tmp"}},
  // A step's delta and its removal and new file, in each step the run takes.
  {"1.01-1.02\\Data\\A.PBO.UPD", {"c:\\game\\data\\a.pbo.upd", "c:\\game\\data\\a.pbo", "c:\\game\\data\\a.pbo.tmp"}},
  {"1.02-1.03\\Old\\B.DAT.DEL", {"c:\\game\\old\\b.dat.del", "c:\\game\\old\\b.dat", "c:\\game\\old\\b.dat.tmp"}},
  {"1.01-1.02\\New\\Sub\\C.TXT.NEW",
   {"c:\\game\\new\\sub\\c.txt.new", "c:\\game\\new\\sub\\c.txt", "c:\\game\\new\\sub\\c.txt.tmp"}},
  // The whole-file sets of the installed version, "All\" and "Add\".
  {"All\\Whole\\W.TXT", {"c:\\game\\whole\\w.txt"}},
  {"Add\\Added\\D.TXT", {"c:\\game\\added\\d.txt"}},
  {"1.01\\Mine\\E.TXT", {"c:\\game\\mine\\e.txt"}},
  // Not applied to this installation, or not in the game folder.
  {"1.03-1.04\\Data\\A.PBO.UPD", {}},
  {"1.00-1.01\\Data\\A.PBO.UPD", {}},
  {"1.02\\Other\\F.TXT", {}},
  {"Tmp\\pause.exe", {}},
  {"crc\\1.03", {}},
  // Refused by its own set.
  {"All\\..\\Outside.txt", {}},
  {"1.01-1.02\\..\\..\\X.UPD", {}},
};

TEST(PayloadTargetPaths, EachSetOfTheRunNamesWhatItTouches)
{
  for (const MemberCase& c : memberCases)
  {
    SCOPED_TRACE(c._member);
    std::vector<std::string> paths = PathsOf(c._member);
    std::vector<std::string> expected = c._paths;
    std::sort(paths.begin(), paths.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
  }
}

TEST(PayloadTargetPaths, ATargetDirectoryAddsTheFilesThere)
{
  std::vector<std::string> step = PathsOf("1.01-1.02\\Data\\A.PBO.UPD", Facts("Beta"));
  EXPECT_NE(std::find(step.begin(), step.end(), "c:\\game\\beta\\data\\a.pbo"), step.end());
  EXPECT_NE(std::find(step.begin(), step.end(), "c:\\game\\data\\a.pbo"), step.end());
  EXPECT_EQ(PathsOf("All\\Whole\\W.TXT", Facts("Beta")), std::vector<std::string>{"c:\\game\\beta\\whole\\w.txt"});
}

TEST(PayloadTargetPaths, ChecksumListsNameTheFilesTheyCheck)
{
  AutoArray<RString> lists;
  lists.Add(RString("Data\\A.pbo 1\nSub\\Deep\\B.dat 2\n"));
  // A refused list names nothing: its check refuses it before a file is read.
  lists.Add(RString("..\\Outside.dat 3\n"));
  EXPECT_EQ(Strings(PayloadTargetPaths(AutoArray<RString>(), lists, Facts())),
            (std::vector<std::string>{"C:\\Game\\Data\\A.pbo", "C:\\Game\\Sub\\Deep\\B.dat"}));
}

struct PartsCase
{
  const WChar16* _folder;
  const WChar16* _path;
  int _parts;
};

const PartsCase partsCases[] = {
  {u"C:\\Game", u"C:\\Game\\Data\\A.pbo", 1},
  {u"C:\\Game\\", u"C:\\Game\\Data", 1},
  {u"C:\\Games\\One", u"c:/games/ONE/x", 2},
  {u"C:\\Game", u"C:\\Game", 1},
  // A folder whose name only begins the same.
  {u"C:\\Game", u"C:\\GameX\\A", -1},
  {u"C:\\Game\\Data", u"C:\\Game", -1},
  {u"C:\\Game", u"D:\\Game\\A", -1},
  {u"C:\\Game", u"C:\\Other\\Game\\A", -1},
  // No path the rules take.
  {u"C:\\", u"C:\\Game", -1},
  {u"C:\\Game", u"C:\\Game\\..\\Other", -1},
};

TEST(LeadingFolderParts, CountsTheFoldersPartsThatBeginThePath)
{
  for (const PartsCase& c : partsCases)
  {
    SCOPED_TRACE(&c - partsCases);
    EXPECT_EQ(LeadingFolderParts(c._folder, c._path), c._parts);
  }
}
} // namespace
