/*
 * Checks the text parser from single words up to whole files: the tree it builds, the messages it
 * reports and the line each message names. Most tests are tables of short texts. Each text is
 * parsed into a file named cfg, whose entries are compared as a dump, while a capturing frame
 * collects errors and warnings. The parser distinguishes faults that stop it with code 3, faults
 * that it reports as errors but passes over with 0, and slips that only warn. The last tests
 * replace the evaluator to record what the parser asks of it.
 */
#include "El/ParamFile/paramParser.hpp"
#include "El/ParamFile/tests/paramTestSupport.hpp"
#include "El/ParamFile/tests/paramTextSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace ParamTest;
using ParamText::Dump;
using ParamText::ParseString;

namespace
{
// --- Text to tree -------------------------------------------------------------

struct TreeCase
{
  const char* text;
  // In the dump, i marks an integer, f a float, s a string and e an expression. decl is a class
  // that was declared without a body.
  const char* tree;
  int warnings;
};

class ParseTree : public testing::TestWithParam<TreeCase>
{
};

TEST_P(ParseTree, GivesTheTreeWithoutErrors)
{
  const TreeCase& c = GetParam();
  CaptureAppFrame frame;
  ParamFile file;
  EXPECT_EQ(ParseString(file, c.text), 0);
  EXPECT_EQ(Dump(file), c.tree);
  // The message after << is evaluated only when the check fails, so indexing the first error is
  // valid: the list is not empty then.
  EXPECT_TRUE(frame.Texts(CaptureAppFrame::Error).empty()) << frame.Texts(CaptureAppFrame::Error)[0];
  EXPECT_EQ(int(frame.Texts(CaptureAppFrame::Warning).size()), c.warnings);
}

// An array element may be empty only if a comma follows it or it is quoted: {,} gives one empty
// string, {1,} gives just the 1, and {""} gives one empty string. Inside quotes a doubled quote
// stands for one, and a \n between two quoted strings joins them with a line break. Keywords count
// in lower case only, so Class, Delete, Enum and Access are ordinary names. A missing ';' at a
// line end or before '}' is accepted with a warning.
const TreeCase TreeCases[] = {
  {"a = 1;", "a=i1;", 0},
  {"a = 0x10;", "a=i16;", 0},
  {"a = -7;", "a=i-7;", 0},
  {"a = 1.5;", "a=f1.5;", 0},
  {"a = abc def ;", "a=s\"abc def\";", 0},
  {"a = \"x; y\";", "a=s\"x; y\";", 0},
  {"a = \"\";", "a=s\"\";", 0},
  {"a = @x + 1;", "a=e\"x + 1\";", 0},
  {"a = @\"x\";", "a=e\"x\";", 0},
  {"a = \"say \"\"hi\"\"\";", "a=s\"say \"hi\"\";", 0},
  {"a = \"one\" \\n \"two\";", "a=s\"one\ntwo\";", 0},
  {"a = \"one\"\\n\"two\"\t\\n  \"\";", "a=s\"one\ntwo\n\";", 0},
  {"a = 1\nb = 2;", "a=i1;b=i2;", 1},
  {"a = \"q\"\nb = 2;", "a=s\"q\";b=i2;", 1},
  {"class C { a = 1 };", "class C{a=i1;};", 1},
  // The end of the data inside quotes ends the word.
  {"a = \"abc", "a=s\"abc\";", 1},
  {"x[] = {1, \"two\", {3, 4}, 5.5, @e};", "x[]={i1,s\"two\",{i3,i4},f5.5,e\"e\"};", 0},
  {"x[] = {};", "x[]={};", 0},
  {"x[]={,};", "x[]={s\"\"};", 0},
  {"x[]={1,};", "x[]={i1};", 0},
  {"x[]={\"\"};", "x[]={s\"\"};", 0},
  {"x[]={@\"\"};", "x[]={e\"\"};", 0},
  {"x[]={1;2};", "x[]={i1,i2};", 1},
  {"x[]={{},{{1}}};", "x[]={{},{{i1}}};", 0},
  {"x[]={\n  a b,\n  c\n};", "x[]={s\"a b\",s\"c\"};", 0},
  {"class A; class B : A {};", "decl A;class B:A{};", 0},
  {"class A {}; class B : A { class C : A {}; };", "class A{};class B:A{class C:A{};};", 0},
  {"class A { class I {}; }; class B : A { class C : I {}; };", "class A{class I{};};class B:A{class C:I{};};", 0},
  {"delete X; class Y;", "delete X;decl Y;", 0},
  {"class A {};;; ; b = 1;", "class A{};b=i1;", 0},
  {"enum { E1, E2 = 5, E3 }; a = 1;", "a=i1;", 0},
  {"__EXEC(x = 1); a = 1;", "a=i1;", 0},
  // With the default evaluator the text behind __EVAL stays as it is.
  {"a = __EVAL(1+2);", "a=s\"(1+2)\";", 0},
  {"x[] = {__EVAL(3)};", "x[]={s\"(3)\"};", 0},
  {"Class = 1; Delete = 2; Enum = 3;", "Class=i1;Delete=i2;Enum=i3;", 0},
  {"class C { access = 2; x = 1; };", "class C/2{access=i2;x=i1;};", 0},
  {"class C { Access = 2; };", "class C{Access=i2;};", 0},
  {"\n\n  \t\r\n", "", 0},
};

INSTANTIATE_TEST_SUITE_P(Constructs, ParseTree, testing::ValuesIn(TreeCases));

TEST(ParseValues, DecibelsAreAFloat)
{
  ParamFile file;
  ASSERT_EQ(ParseString(file, "a = db-6;"), 0);
  ParamEntryHandle a = file.FindEntry("a", *DefaultVisibleTest);
  ASSERT_TRUE(a->IsFloatValue());
  // Decibels are turned into a linear factor, 10^(dB / 20), so db-6 is stored as about 0.501.
  EXPECT_NEAR(a->ToFloat(), std::pow(10.0, -6.0 / 20.0), 1e-6);
}

TEST(ParseValues, AccessSetsTheModeOfItsClassOnly)
{
  ParamFile file;
  ASSERT_EQ(ParseString(file, "class C { access = 1; class D {}; }; class E {};"), 0);
  ParamClass* c = file.FindEntry("C", *DefaultVisibleTest)->GetClassInterface();
  EXPECT_EQ(c->GetAccessMode(), PAAddOnly);
  // The inner class takes its mode from the enclosing one when it closes.
  EXPECT_EQ(c->FindEntry("D", *DefaultVisibleTest)->GetAccessMode(), PAAddOnly);
  EXPECT_EQ(file.FindEntry("E", *DefaultVisibleTest)->GetAccessMode(), PADefault);
}

// Only a value named access sets the mode. A class of that name is an ordinary member and causes
// no message of any kind.
TEST(ParseValues, AClassNamedAccessLeavesTheMode)
{
  CaptureAppFrame frame;
  ParamFile file;
  ASSERT_EQ(ParseString(file, "class C { class access {}; };"), 0);
  EXPECT_EQ(file.FindEntry("C", *DefaultVisibleTest)->GetAccessMode(), PADefault);
  EXPECT_EQ(frame.Count(), 0u);
}

// The base and the parent are separate links: B finds x through its base A, but its parent is the
// file that encloses it. Since the base is the same object as A, a later change to A is visible
// through B.
TEST(ParseValues, BaseIsTheClassFoundNotACopy)
{
  ParamFile file;
  ASSERT_EQ(ParseString(file, "class A { x = 1; }; class B : A {};"), 0);
  ParamClass* a = file.FindEntry("A", *DefaultVisibleTest)->GetClassInterface();
  ParamClass* b = file.FindEntry("B", *DefaultVisibleTest)->GetClassInterface();
  EXPECT_EQ(b->GetBaseClass(), a);
  EXPECT_EQ(b->FindEntry("x", *DefaultVisibleTest).ToInt(), 1);
  EXPECT_EQ(b->GetParentClass(), &file);
}

// Both spellings are checked, as a quoted and an unquoted word take different rules for where they
// end.
TEST(ParseValues, LongWordsLeaveTheInlineBuffer)
{
  std::string text(5000, 'x');
  ParamFile file;
  ASSERT_EQ(ParseString(file, "a = \"" + text + "\"; b = " + text + ";"), 0);
  EXPECT_EQ(Str(file.FindEntry("a", *DefaultVisibleTest)->GetValueRaw()), text);
  EXPECT_EQ(Str(file.FindEntry("b", *DefaultVisibleTest)->GetValueRaw()), text);
}

// --- Errors -------------------------------------------------------------------

struct ErrorCase
{
  const char* text;
  // 3 when the parse stopped, 0 when the error was reported and the parse went on to the end.
  int result;
  // The last error, in full.
  const char* error;
  // The entries that stay.
  const char* tree;
};

class ParseError : public testing::TestWithParam<ErrorCase>
{
};

TEST_P(ParseError, ReportsWithFileAndLine)
{
  const ErrorCase& c = GetParam();
  CaptureAppFrame frame;
  ParamFile file;
  EXPECT_EQ(ParseString(file, c.text), c.result);
  std::vector<std::string> errors = frame.Texts(CaptureAppFrame::Error);
  ASSERT_FALSE(errors.empty());
  // Only the last error is compared, so a row stays valid if an earlier one is reported before it.
  EXPECT_EQ(errors.back(), c.error);
  EXPECT_EQ(Dump(file), c.tree);
}

const ErrorCase ErrorCases[] = {
  {"a = 1;\nclass C : Missing {};", 3, "File cfg, line 2: cfg.C: Undefined base class 'Missing'", "a=i1;"},
  {"a = 1; class C : a {};", 3, "File cfg, line 1: cfg.C: 'a' is not class", "a=i1;"},
  {"class C ( };", 3, "File cfg, line 1: cfg.C: '(' encountered instead of '{'", ""},
  {"class C : A {}; class A {};", 3, "File cfg, line 1: cfg.C: Undefined base class 'A'", ""},
  {"a = 1;\nclass C {\n b = 2;\n", 3, "File cfg, line 4: cfg/C/: Missing '}'", "a=i1;"},
  {"class C { class D { x = 1; }; y = 1;", 3, "File cfg, line 1: cfg/C/: Missing '}'", ""},
  {"a [] = {1};", 3, "File cfg, line 1: 'cfg.a': '[' encountered instead of '='", ""},
  {"a 1;", 3, "File cfg, line 1: 'cfg.a': '1' encountered instead of '='", ""},
  {"x[1] = {};", 3, "File cfg, line 1: Config: cfg.x: '1' encountered instead of ']'", ""},
  {"x[] {};", 3, "File cfg, line 1: Config: cfg.x: '{' encountered instead of '='", ""},
  {"x[] = 1;", 3, "File cfg, line 1: Config: '1' encountered instead of '{'", ""},
  {"x[] = {1} 2;", 3, "File cfg, line 1: cfg.x: '2' encountered instead of ';'", ""},
  {"x[] = {{1} 2};", 3, "File cfg, line 1: Config: '2' encountered instead of ','", ""},
  {"x[] = {1,\n2", 3, "File cfg, line 2: EOF encountered.", ""},
  {"x[] = {{1}", 3, "File cfg, line 1: EOF encountered.", ""},
  {"delete X }", 3, "File cfg, line 1: cfg.X: '}' encountered instead of ';'", ""},
  {"enum E {};", 3, "File cfg, line 1: cfg/: 'E' encountered instead of '{'", ""},
  {"enum { A B };", 3, "File cfg, line 1: cfg/: 'B' encountered instead of '}'", ""},
  {"__EXEC x;", 3, "File cfg, line 1: cfg/: 'x' encountered instead of '('", ""},
  {"a = x y\n\"z\";", 3, "File cfg, line 2: 'cfg.': '\"' encountered instead of '='", "a=s\"x y\";"},
  {"#include \"x.h\"\na = 1;", 3, "File cfg, line 1: cfg/: Wrong # directive", ""},
  {"#line x\n", 3, "File cfg, line 1: cfg/: Wrong # directive", ""},
  {"x[] = {1,\n#pragma\n2};", 3, "File cfg, line 2: Config: Wrong # directive", ""},
  // Reported, but the parse goes on without the second entry.
  {"A = 1; a = 2; b = 3;", 0, "File cfg, line 1: cfg.a: Member already defined.", "A=i1;b=i3;"},
  {"class C { x = 1; }; class c { y = 2; };", 0, "File cfg, line 1: cfg.c: Member already defined.",
   "class C{x=i1;};"},
  {"x[] = {1}; X[] = {2};", 0, "File cfg, line 1: cfg.X: Member already defined.", "x[]={i1};"},
  // The string reader's own reports leave the result alone.
  {"a = \"x\" \\t \"y\";", 0, "File cfg, line 1: Config: Unsupported escape sequence \\t after x", "a=s\"x\ny\";"},
  {"a = \"x\" \\n y\";", 0, "File cfg, line 1: Config: '\"' expected after x", "a=s\"x\n\";"},
  {"a = \"x\ny\";", 0, "File cfg, line 1: Config: End of line encountered after x", "a=s\"x\ny\";"},
  {"x[] = {a\nb};", 0, "File cfg, line 2: Config: 'b' after a", "x[]={s\"a\"};"},
};

INSTANTIATE_TEST_SUITE_P(Messages, ParseError, testing::ValuesIn(ErrorCases));

// A class of many members: the duplicate is looked for among all of them,
// and the rule stays that of a small class. The first entry of a name stays,
// whatever the kinds, and the later one is reported by its own spelling.
struct DuplicateCase
{
  // Takes the place of member 7 in the generated class. The second text follows after all the
  // other members.
  const char* first;
  const char* second;
  const char* kept;
};

const DuplicateCase LargeClassDuplicates[] = {
  {"m7 = 1;", "M7 = 2;", "m7=i1;"},
  {"m7 = \"a\";", "M7 = @b;", "m7=s\"a\";"},
  {"class m7 { x = 1; };", "class M7 { y = 2; };", "class m7{x=i1;};"},
  {"m7[] = {1};", "M7[] = {2};", "m7[]={i1};"},
  {"class m7;", "class M7 {};", "decl m7;"},
  {"delete m7;", "delete M7;", "delete m7;"},
  {"m7 = 1;", "class M7 {};", "m7=i1;"},
  {"class m7 {};", "M7[] = {};", "class m7{};"},
};

TEST(ParseErrors, DuplicateInALargeClassKeepsTheFirst)
{
  constexpr int Members = 40;
  for (bool root : {true, false})
  {
    for (const DuplicateCase& c : LargeClassDuplicates)
    {
      SCOPED_TRACE(std::string(root ? "root: " : "class: ") + c.first + " " + c.second);
      std::string text = root ? "" : "class Big {\n";
      // Each member takes one line, including the replaced one. Both the position 7 and the line
      // number expected below depend on that.
      for (int m = 0; m < Members; m++)
        text += m == 7 ? std::string(c.first) + "\n" : "m" + std::to_string(m) + " = " + std::to_string(m) + ";\n";
      // The entry last stands behind the duplicate on the same line, to show that parsing goes on
      // after the report.
      text += std::string(c.second) + " last = 1;\n";
      if (!root) text += "};\n";
      CaptureAppFrame frame;
      ParamFile file;
      EXPECT_EQ(ParseString(file, text), 0);
      ParamClass* big = root ? &file : file.FindEntry("Big", *DefaultVisibleTest)->GetClassInterface();
      ASSERT_NE(big, nullptr);
      EXPECT_EQ(frame.Texts(CaptureAppFrame::Error),
                std::vector<std::string>{"File cfg, line " + std::to_string(Members + (root ? 1 : 2)) + ": " +
                                         (root ? "cfg.M7" : "cfg/Big.M7") + ": Member already defined."});
      // 40 members and last; the duplicate adds nothing.
      ASSERT_EQ(big->GetEntryCount(), Members + 1);
      std::string kept;
      ParamText::DumpEntry(kept, *big->GetEntry(7).entry, false);
      EXPECT_EQ(kept, c.kept);
      EXPECT_EQ(big->FindEntry("last", *DefaultVisibleTest).ToInt(), 1);
    }
  }
}

TEST(ParseErrors, MissingEqualsGivesTheRestOfTheLineAsContext)
{
  CaptureAppFrame frame;
  ParamFile file;
  EXPECT_EQ(ParseString(file, "a [] = {1};\nb = 2;"), 3);
  // The context starts behind the '[' already read and ends at the line end, so "b = 2;" is not
  // part of it.
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Warning), std::vector<std::string>{"Error context ] = {1};"});
}

// These three slips leave the result at 0. In the names, a slash follows each enclosing class and
// a dot stands before the member: cfg/C.b is b in class C of cfg.
TEST(ParseErrors, WarningsNameTheMemberAndLine)
{
  CaptureAppFrame frame;
  ParamFile file;
  EXPECT_EQ(ParseString(file, "a = 1;\nclass C { b = 2 };\nc = 3\nx[] = {1;2};\n"), 0);
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Warning),
            (std::vector<std::string>{"File cfg, line 2: 'cfg/C.b': Missing ';' prior '}'",
                                      "File cfg, line 3: 'cfg.c': Missing ';' at the end of line",
                                      "File cfg, line 4: Config: ';' used as a separator in the array"}));
}

// The parser must stop at a depth limit of its own. Without one, 100000 open levels, each handled
// by a nested call, could exhaust the stack. Nothing is kept, because the outermost entry is never
// completed.
TEST(ParseErrors, DeepNestingIsASyntaxErrorNotACrash)
{
  for (std::string open : {"class a {", "x[]={"})
  {
    std::string text;
    for (int i = 0; i < 100000; i++) text += open;
    CaptureAppFrame frame;
    ParamFile file;
    EXPECT_EQ(ParseString(file, text), 3) << open;
    EXPECT_EQ(file.GetEntryCount(), 0);
  }
}

// The other side of the limit: 60 levels must still pass. The classes are all closed before the
// array opens, so the depth has to go down again with each closing brace, and neither part goes
// deeper than 60.
TEST(ParseErrors, ModerateNestingParses)
{
  std::string text;
  for (int i = 0; i < 60; i++) text += "class a {";
  for (int i = 0; i < 60; i++) text += "};";
  text += "x[]=";
  for (int i = 0; i < 60; i++) text += "{";
  for (int i = 0; i < 60; i++) text += "}";
  text += ";";
  ParamFile file;
  EXPECT_EQ(ParseString(file, text), 0);
}

// --- Line directives ----------------------------------------------------------

struct LineCase
{
  const char* text;
  const char* error;
};

class LineDirective : public testing::TestWithParam<LineCase>
{
};

// Each text ends in a fault placed on purpose, because the file and line in its message are how
// the effect of the directive is seen.
TEST_P(LineDirective, SetsTheFileAndLineOfTheNextLine)
{
  CaptureAppFrame frame;
  ParamFile file;
  EXPECT_EQ(ParseString(file, GetParam().text), 3);
  std::vector<std::string> errors = frame.Texts(CaptureAppFrame::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], GetParam().error);
}

const LineCase LineCases[] = {
  {"a = 1;\n\nx[] = 1;", "File cfg, line 3: Config: '1' encountered instead of '{'"},
  {"#line 10 \"x\"\na = 1;\nx[] = 1;", "File x, line 11: Config: '1' encountered instead of '{'"},
  {"#line 10 \"x\"\nx[] = 1;", "File x, line 10: Config: '1' encountered instead of '{'"},
  {"#line 7 y.hpp\r\nx[] = 1;", "File y.hpp, line 7: Config: '1' encountered instead of '{'"},
  // The rest of the line is taken as it stands, blanks included.
  {"#line 4 \"a b\\c.h\"\n\nx[] = 1;", "File a b\\c.h, line 5: Config: '1' encountered instead of '{'"},
  {"#line 4 \"x\"\n#line 20\nx[] = 1;", "File x, line 20: Config: '1' encountered instead of '{'"},
  {"x[] = {1,\n#line 30 \"z\"\n2,\n{3} 4};", "File z, line 31: Config: '4' encountered instead of ','"},
  {"class C {\n#line 40 \"w\"\n a = 1;\n b [] = 2;\n};", "File w, line 41: 'cfg/C.b': '[' encountered instead of '='"},
  {"x[] = {a\n#line 50 \"v\"\n, b\n};y[]=1;", "File v, line 51: Config: '1' encountered instead of '{'"},
  // Numbers past the largest saturate, and so does the count after them.
  {"#line 99999999999 \"u\"\n\n\nx[] = 1;", "File u, line 2147483647: Config: '1' encountered instead of '{'"},
};

INSTANTIATE_TEST_SUITE_P(Lines, LineDirective, testing::ValuesIn(LineCases));

TEST(LineDirectiveCall, ReadsTheRestOfTheLineOnly)
{
  const std::string text = "line 12 \"f.cpp\"\nnext";
  QIPreprocessedStream in(new QIStrStream(text.data(), text.size()));
  EXPECT_TRUE(ConfigLineDirective(in));
  EXPECT_EQ(in.Get(), '\n');
  EXPECT_EQ(in.Get(), 'n');
  QIStreamSourceLine where = in.GetSourceLine();
  EXPECT_EQ(Str(where.file), "f.cpp");
  EXPECT_EQ(where.line, 12);
}

// --- Word reader --------------------------------------------------------------

struct WordCase
{
  const char* text;
  const char* delimiters;
  // False when no word was found before the delimiter or the end. An empty quoted word still
  // counts as a word.
  bool result;
  bool quoted;
  const char* word;
  // The next character left unread (-1: the end).
  int next;
};

class WordReader : public testing::TestWithParam<WordCase>
{
};

TEST_P(WordReader, ReadsOneWord)
{
  const WordCase& c = GetParam();
  CaptureAppFrame frame;
  std::string text = c.text;
  QIStrStream in(text.data(), text.size());
  ConfigWordBuffer word;
  // Starts as the opposite of the expected value, so the test fails if the reader does not set it.
  bool quoted = !c.quoted;
  EXPECT_EQ(ConfigGetWord(in, word, c.delimiters, &quoted), c.result);
  EXPECT_EQ(quoted, c.quoted);
  EXPECT_STREQ(word.Data(), c.word);
  EXPECT_EQ(in.Get(), c.next);
}

// The delimiter itself is left for the caller. Blanks in front of it are skipped and do not belong
// to an unquoted word, while single blanks inside the word stay, as in "a b c". A delimiter inside
// quotes is plain text. An unquoted word ends at the line end, and the reader then moves on to the
// delimiter, so z is not part of "x y". If blanks are delimiters themselves, as in the last row,
// the first one ends the word and stays unread.
const WordCase WordCases[] = {
  {"  abc ;x", ";", true, false, "abc", ';'},
  {"a b c  \t}", ";}", true, false, "a b c", '}'},
  {"   ;", ";", false, false, "", ';'},
  {"", ";", false, false, "", -1},
  {"tail", ";", true, false, "tail", -1},
  {"\"\" ;", ";", true, true, "", ';'},
  {"\"a;b\";", ";", true, true, "a;b", ';'},
  {"\"a\"\"b\" x", ";", true, true, "a\"b", 'x'},
  {"\"open", ";", true, true, "open", -1},
  {"\"a\" \\n", ";", true, true, "a", -1},
  {"x y\nz;", ";", true, false, "x y", ';'},
  {"x\n\n  ;", ";", true, false, "x", ';'},
  {"one two\tthree", " \t\r\n", true, false, "one", ' '},
};

INSTANTIATE_TEST_SUITE_P(Words, WordReader, testing::ValuesIn(WordCases));

TEST(AlphaWord, TakesLettersDigitsAndUnderscore)
{
  std::string text = "  ab_9Z-x";
  QIStrStream in(text.data(), text.size());
  ConfigWordBuffer word;
  ConfigGetAlphaWord(in, word);
  EXPECT_STREQ(word.Data(), "ab_9Z");
  EXPECT_EQ(in.Get(), '-');
  // The '-' was taken by the Get above. The reader does not step over a character that cannot be
  // part of a word.
  ConfigGetAlphaWord(in, word);
  EXPECT_STREQ(word.Data(), "x");
  // At the end of the data the buffer is emptied, so the x of the previous call does not remain.
  ConfigGetAlphaWord(in, word);
  EXPECT_STREQ(word.Data(), "");
}

// --- Evaluator statements -----------------------------------------------------

// Also answers enum values and strings, and records statements.
class StatementEvaluator : public RecordingEvaluator
{
public:
  // The list of calls belongs to the caller and is passed by reference, so a test can read it from
  // the functions object after the parse.
  StatementEvaluator(std::vector<std::string>& calls, float enumValue, const char* text)
    : RecordingEvaluator(calls, 0), _enumValue(enumValue), _text(text)
  {
  }
  // Returns the fixed value whatever the text is. The tests check the text handed over and what
  // the parser makes of the answer, not arithmetic.
  float EvaluateEnumValue(const char* text) override
  {
    Record(std::string("enum ") + text);
    return _enumValue;
  }
  RString EvaluateString(const char* text) override
  {
    Record(std::string("string ") + text);
    return RString(_text);
  }
  void Execute(const char* text) override { Record(std::string("exec ") + text); }
  void DefineEnumValue(const char* name, float value, int a, int b) override
  {
    Record(std::string("define ") + name + " " + ParamText::FloatText(value) + " " + std::to_string(a) + " " +
           std::to_string(b));
  }

private:
  float _enumValue;
  const char* _text;
};

class StatementFunctions : public EvaluatorFunctions
{
public:
  // The answers are handed over when the evaluator is created, so a test has to set enumValue
  // before it starts the parse. The three arguments are ignored.
  Evaluator* CreateEvaluator(int, int, int) override { return new StatementEvaluator(calls, enumValue, text); }
  std::vector<std::string> calls;
  float enumValue = 5.4f;
  const char* text = "42";
};

// Without a value the count starts at 0, so E1 is 0. The evaluator answers 5.4 for E2, which is
// rounded to 5, and E3 goes on from the rounded value with 6. The constants go to the evaluator
// only and leave no entry in the file.
TEST(Statements, EnumCountsOnFromTheEvaluatedValue)
{
  StatementFunctions functions;
  EvaluatorHookScope hook(&functions);
  ParamFile file;
  ASSERT_EQ(ParseString(file, "enum { E1, E2 = 2 + 3, E3 };"), 0);
  EXPECT_EQ(file.GetEntryCount(), 0);
  EXPECT_EQ(functions.calls, (std::vector<std::string>{"begin", "define E1 0 1 1", "enum 2 + 3", "define E2 5 1 1",
                                                       "define E3 6 1 1", "end"}));
}

// 2.5 lies halfway and goes to the even 2, so B becomes 3. Rounding halves up would give 3 and 4.
TEST(Statements, EnumValuesRoundHalvesToEven)
{
  StatementFunctions functions;
  functions.enumValue = 2.5f;
  EvaluatorHookScope hook(&functions);
  ParamFile file;
  ASSERT_EQ(ParseString(file, "enum { A = x, B };"), 0);
  EXPECT_EQ(functions.calls,
            (std::vector<std::string>{"begin", "enum x", "define A 2 1 1", "define B 3 1 1", "end"}));
}

TEST(Statements, ExecRunsTheTextAndAddsNothing)
{
  StatementFunctions functions;
  EvaluatorHookScope hook(&functions);
  ParamFile file;
  // The statement ends at the closing parenthesis and not at the first ';', so both assignments
  // are handed over as one text. The additional semicolons behind it are skipped.
  ASSERT_EQ(ParseString(file, "__EXEC(a = 1; b = 2);;\nc = 1;"), 0);
  EXPECT_EQ(Dump(file), "c=i1;");
  EXPECT_EQ(functions.calls, (std::vector<std::string>{"begin", "exec a = 1; b = 2", "end"}));
}

TEST(Statements, EvalResultIsScannedAsANumber)
{
  StatementFunctions functions;
  EvaluatorHookScope hook(&functions);
  ParamFile file;
  ASSERT_EQ(ParseString(file, "a = __EVAL(6*7); b[] = {__EVAL x}; c = \"__EVAL(1)\";"), 0);
  // The answer "42" becomes an integer, just as if 42 stood in the file, both as a value and as an
  // array element. Within quotes __EVAL is plain text and the evaluator is not asked.
  EXPECT_EQ(Dump(file), "a=i42;b[]={i42};c=s\"__EVAL(1)\";");
  // The text is passed on as it stands behind the keyword, with its parentheses or its leading
  // blank, hence the two blanks in the last string.
  EXPECT_EQ(functions.calls, (std::vector<std::string>{"begin", "string (6*7)", "string  x", "end"}));
}

// --- Plain list ---------------------------------------------------------------

TEST(PlainList, OneStringPerWord)
{
  const std::string text = "one  two\n\"three four\"\t5\r\n";
  QIPreprocessedStream in(new QIStrStream(text.data(), text.size()));
  ParamFile file;
  ParseConfigList(file, in, 0, 0);
  // Words are not scanned for numbers here, so 5 stays a string, unlike the value in "a = 5;".
  EXPECT_EQ(Dump(file), "Line1=s\"one\";Line2=s\"two\";Line3=s\"three four\";Line4=s\"5\";");
  ASSERT_NE(file.GetSource(), nullptr);
  // The list sets a source that cannot unload and an evaluator, although the file had no name and
  // was not loaded by path.
  EXPECT_FALSE(file.GetSource()->CanUnload());
  EXPECT_NE(file.GetEvaluator(), nullptr);
}
} // namespace
