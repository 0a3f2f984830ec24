/*
 * Checks the text that a tree is written as, in three ways: against exact expected output, by
 * parsing it back and comparing the trees, and by reading a saved file. Write returns the text as
 * a string with a line end chosen by the test, while SaveToFile uses carriage return and line
 * feed. Parsing has to succeed before anything is compared, since the writer works on the parsed
 * tree.
 */
#include "El/ParamFile/tests/paramTestSupport.hpp"
#include "El/ParamFile/tests/paramTextSupport.hpp"
#include "Es/tests/support/tempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace ParamTest;
using ParamText::Dump;
using ParamText::ParseString;
using ParamText::Write;

namespace
{
TEST(TextWriter, GoldenOutput)
{
  ParamFile file;
  ASSERT_EQ(ParseString(file, "class Base {};\n"
                              "class C : Base {\n"
                              "  i = -5; f = 0.1; big = 1e20; s = \"say \"\"hi\"\"\" \\n \"x\"; e = @\"x + 1\";\n"
                              "  n[] = {1, 2.5, -3};\n"
                              "  m[] = {\"a\", {1, 2}, {\"b\"}};\n"
                              "  class D;\n"
                              "  delete Gone;\n"
                              "  class Inner { t = \"\"; };\n"
                              "};\n"
                              "empty[] = {};\n"),
            0);
  // An array of plain numbers, or an empty one, stays on one line. One text in it puts each
  // element on its own line, as in m[], where the inner {1,2} is still short. An inner array with
  // a text, {"b"}, has a line holding just the indent in front of it.
  EXPECT_EQ(Write(file), "class Base\n"
                         "{\n"
                         "};\n"
                         "class C: Base\n"
                         "{\n"
                         "\ti=-5;\n"
                         "\tf=0.1;\n"
                         "\tbig=1e+20;\n"
                         "\ts=\"say \"\"hi\"\"\" \\n \"x\";\n"
                         "\te=@\"x + 1\";\n"
                         "\tn[]={1,2.5,-3};\n"
                         "\tm[]=\n"
                         "\t{\n"
                         "\t\t\"a\",\n"
                         "\t\t{1,2},\n"
                         "\t\t\n"
                         "\t\t{\n"
                         "\t\t\t\"b\"\n"
                         "\t\t}\n"
                         "\t};\n"
                         "\tclass D;\n"
                         "\tdelete Gone;\n"
                         "\tclass Inner\n"
                         "\t{\n"
                         "\t\tt=\"\";\n"
                         "\t};\n"
                         "};\n"
                         "empty[]={};\n");
}

TEST(TextWriter, AClassWritesItsHeaderAndTheFileDoesNot)
{
  ParamFile file;
  ASSERT_EQ(ParseString(file, "class A { x = 1; };"), 0);
  ParamClass* a = file.FindEntry("A", *DefaultVisibleTest)->GetClassInterface();
  QOStrStream out;
  // An indent of 2 puts the header and braces behind two tabs and the members behind three. The
  // bar as line end makes each break visible.
  a->Save(out, 2, "|");
  EXPECT_EQ(ReadAll(out), "\t\tclass A|\t\t{|\t\t\tx=1;|\t\t};|");
  EXPECT_EQ(Write(file, "|"), "class A|{|\tx=1;|};|");
}

TEST(TextWriter, CarriageReturnsAreDropped)
{
  ParamFile file;
  // Added directly and not parsed, so the carriage returns are sure to be in the value. The pair
  // before b leaves one \n, and the lone one vanishes, joining b and c.
  file.Add(RStringB("s"), RStringB("a\r\nb\rc"));
  EXPECT_EQ(Write(file), "s=\"a\" \\n \"bc\";\n");
}

// Written text parses back to the same tree.
class WriterRoundTrip : public testing::TestWithParam<const char*>
{
};

TEST_P(WriterRoundTrip, ParsesBackToAnEqualTree)
{
  CaptureAppFrame frame;
  ParamFile first;
  ASSERT_EQ(ParseString(first, GetParam()), 0);
  std::string text = Write(first, "\r\n");
  ParamFile second;
  ASSERT_EQ(ParseString(second, text), 0) << text;
  // The default dump shows kinds and nine digits, so an int that came back as a float would be
  // noticed.
  EXPECT_EQ(Dump(second), Dump(first)) << text;
  // Writing the copy gives the same text again.
  EXPECT_EQ(Write(second, "\r\n"), text);
  // Messages of other kinds may appear; errors may not.
  EXPECT_TRUE(frame.Texts(CaptureAppFrame::Error).empty());
}

// Includes the smallest int and the largest float, quotes, blanks at the ends of a text, nested
// and empty arrays, and classes that are declared, deleted, derived or given an access mode.
const char* const RoundTripTexts[] = {
  "a = 1; b = -2147483648; c = 0.1; d = 3.40282347e38; e = 1e-30; f = -0;",
  "s = \"\"; t = \"quote \"\" and \"\"\" \\n \"line\"; u = \"\\\\ back\"; v = \"  blanks  \";",
  "e = @\"a + b\"; f = @\"\";",
  "x[] = {}; y[] = {1, 2.5, \"3\"}; z[] = {\"\", @\"e\", {}, {{1}, {\"a\"}}};",
  "w[] = {\"a\"\"b\", \"c\" \\n \"d\"};",
  "class A; class B : A { class C; delete D; x = 1; }; class E : B { class F : C {}; };",
  "class A { access = 2; class B { access = 3; }; };",
  "text = 12abc; hex = 0x7fffffff; numtext = \"1.5\";",
};

INSTANTIATE_TEST_SUITE_P(Texts, WriterRoundTrip, testing::ValuesIn(RoundTripTexts));

TEST(SaveToFile, WritesCrLfLinesAndReturnsTheFileCode)
{
  TempDir dir;
  ParamFile file;
  ASSERT_EQ(ParseString(file, "class A { x = 1; }; y[] = {\"a\"};"), 0);
  std::string path = dir.File("out.cpp");
  EXPECT_EQ(file.SaveToFile(path.c_str()), 0);
  // Binary mode keeps the line ends as they are on disk; text mode on Windows would turn each pair
  // into a single line feed.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "class A\r\n{\r\n\tx=1;\r\n};\r\ny[]=\r\n{\r\n\t\"a\"\r\n};\r\n");

  // A folder of that name cannot be written.
  EXPECT_NE(file.SaveToFile(dir.File("").c_str()), 0);
}
} // namespace
