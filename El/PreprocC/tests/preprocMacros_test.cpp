#include "El/PreprocC/tests/preprocTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace PreprocTest;

namespace
{
class Macros : public Golden
{
};

TEST_P(Macros, Expand)
{
  const Case& c = GetParam();
  CheckCase(c, RunText(c.input));
}

// A failed call is recorded in the error number; the run still succeeds.
const Case MacroCases[] = {
  // Object-like and function-like macros, body blanks and comments.
  {"#define A x\nA A", "\nx x", true, 0, {}},
  {"#define A   1 + 2  \nA;", "\n1 + 2  ;", true, 0, {}},
  {"#define A\t1\nA", "\n\t1", true, 0, {}},
  {"#define E\n[E]", "\n[]", true, 0, {}},
  {"#define A 1 // c\nA", "\n1 ", true, 0, {}},
  {"#define A 1 /* x\ny */ 2\nA", "\n\n1  2", true, 0, {}},
  {"#define A 1 \\\n 2\nA", "\n\n1  2", true, 0, {}},
  {"#define F(a) [a]\nF(1)", "\n[1]", true, 0, {}},
  {"#define F(a b) a-b\nF(1,2)", "\n1-2", true, 0, {}},
  {"#define F( a , b , ) a-b\nF(1,2)", "\n1-2", true, 0, {}},
  // A blank before "(" makes the list part of the body.
  {"#define F (a) a\nF", "\n(a) a", true, 0, {}},
  // Parameters of the outer call are seen from the bodies it expands.
  {"#define A x\n#define F(x) A\nF(5)", "\n\n5", true, 0, {}},
  {"#define F(a) (a)\n#define G(b) F(b)+F(b)\nG(1)", "\n\n(1)+(1)", true, 0, {}},
  {"#define F(a) <a>\nF(F(1))", "\n<<1>>", true, 0, {}},
  {"#define F(a) [a]\nF(f(1,2))", "\n[f(1,2)]", true, 0, {}},
  {"#define F(a) [a]\nF(\"x,y\") F(\")\")", "\n[\"x,y\"] [\")\"]", true, 0, {}},
  // Comments are not recognised inside an argument list.
  {"#define F(a) [a]\nF(x // y\n)", "\n[x // y\n]", true, 0, {}},
  // A macro naming itself, directly or through another, stops there.
  {"#define A A\nA", "\nA", true, 0, {}},
  {"#define A B\n#define B A\nA B", "\n\nA B", true, 0, {}},
  {"#define F(a) a F\nF(F(1))", "\n1 F F", true, 0, {}},
  // # and ##.
  {"#define S(a) #a\nS(hello)", "\n\"hello\"", true, 0, {}},
  {"#define V 2\n#define S(a) #a\nS(V)", "\n\n\"2\"", true, 0, {}},
  {"#define S(a) # a\nS(x)", "\n x", true, 0, {}},
  {"#define P(a,b) a##b\nP(x,y)", "\nxy", true, 0, {}},
  {"#define P(a,b) a ## b\nP(x,y)", "\nx  y", true, 0, {}},
  // Redefinition replaces the whole macro without a message.
  {"#define N 1\n#define N 2\nN", "\n\n2", true, 0, {}},
  {"#define F(a) a\n#define F F2\nF(1)", "\n\nF2(1)", true, 0, {}},
  {"#define F x\n#define F(a) [a]\nF(1)", "\n\n[1]", true, 0, {}},
  // Neither strings nor keywords expand.
  {"#define A x\n\"A\" A", "\n\"A\" x", true, 0, {}},
  {"#define include 1\ninclude", "\ninclude", true, 0, {}},
  {"#define G() g\nG() G ()", "\ng  ()", true, 10, {}},
  // Line and file.
  {"a\nb\n__LINE__", "a\nb\n2", true, 0, {}},
  {"/*\n*/__LINE__ \\\nx\n__LINE__", "\n1 x\n\n3", true, 0, {}},
  {"#define L __LINE__\n\nL", "\n\n2", true, 0, {}},
  {"__FILE__", "\"a.txt\"", true, 0, {}},

  // Errors of calls.
  {"#define F(a,b) a\nF(1)", "\n", true, 10, {}},
  {"#define F(a,b) a\nF()", "\n", true, 10, {}},
  {"#define F(a) a\nF + 1", "\n + 1", true, 10, {}},
  {"#define F(a,b) a\nF(1,2,3) z", "\n z", true, 9, {}},
  {"#define G() g\nG(x)", "\n", true, 9, {}},
  {"#define F(a) a\nF(1", "\n1", true, 8, {}},
  // After a failed call a line end still starts a line, a quote a string.
  {"#define F(a,b) a\nF(1)\n  #define X 2\nX", "\n\n\n2", true, 10, {}},
  {"#define F(a) a\nF\n#ifdef F\nyes\n#endif", "\n\n\nyes\n", true, 0, {}},
  {"#define F(a,b) a\nF(1)\"// x\"", "\n\"// x\"", true, 10, {}},
  // A later call is not failed by an earlier one's error.
  {"#define F(a,b) a+b\nF(1)\nF(x,y)", "\n\nx+y", true, 10, {}},
  {"#define F(a,b) a+b\n#define G(a) [a]\nF(1)\nG(F(x,y))", "\n\n\n[x+y]", true, 10, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Macros, testing::ValuesIn(MacroCases));

TEST_F(Files, MacroNamesHaveNoLengthLimit)
{
  std::string name(300, 'M');
  std::string other = name + "N";
  Write("a.txt", "#define " + name + " short\n" + name + " " + other);
  RunResult r = Run("a.txt");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.output, "\nshort " + other);
}

TEST_F(Files, DefinitionsEndWithTheRun)
{
  Write("a.txt", "#define A 1\nA");
  Write("b.txt", "A");
  EXPECT_EQ(Run("a.txt").output, "\n1");
  EXPECT_EQ(Run("b.txt").output, "A");
}

TEST_F(Files, IncludedFileSeesAndMakesDefinitions)
{
  Write("a.txt", "#define A 1\n#include \"b.txt\"\nA B");
  Write("b.txt", "A\n#define B 2\n");
  RunResult r = Run("a.txt");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.output, "\n1\n\n\n1 2");
}
} // namespace

// --- The run's budget ----------------------------------------------------------------

namespace
{
struct BlowUpCase
{
  const char* name;
  std::string text;           // a.txt
  std::string included = "";  // b.txt
  int includes = 0;           // of b.txt, each read in full
  int line = 2;               // of the error
  const char* source = "a.txt";
};

void PrintTo(const BlowUpCase& c, std::ostream* os)
{
  *os << c.name;
}

class BlowUp : public Files, public testing::WithParamInterface<BlowUpCase>
{
};

// Text that multiplies at every level ends with error 13 once the work it
// cost reaches the budget its few bytes give, before the rest is read.
TEST_P(BlowUp, EndsWithinTheBudgetOfItsInput)
{
  const BlowUpCase& c = GetParam();
  const std::string tail = " tail\nmore";
  Write("a.txt", c.text + tail);
  if (!c.included.empty()) Write("b.txt", c.included);
  RunResult r = Run("a.txt");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, PEExpansionTooLong);
  EXPECT_EQ(r.messages, std::vector<std::string>{"Preprocessor failed on file a.txt - error 13 (source " +
                                                 std::string(c.source) + ", line " + std::to_string(c.line) + ")."});
  EXPECT_EQ(r.output.find("tail"), std::string::npos);
  // The includes that the run reached were read in full.
  const uint64_t input = c.text.size() + tail.size() + uint64_t(c.includes) * c.included.size();
  EXPECT_LE(r.bytesRead, input);
  EXPECT_LE(r.work, PreprocBudget().For(input));
  EXPECT_LE(r.output.size(), PreprocBudget().For(input));
}

// first, then the macros name1 to name<count - 1>, one a line: each has the
// body (after its name) with {} standing for the macro before.
std::string Defines(const std::string& first, const std::string& name, int count, const std::string& body)
{
  std::string text = first;
  for (int i = 1; i < count; i++)
  {
    std::string line = body;
    std::string previous = name + std::to_string(i - 1);
    for (size_t at = line.find("{}"); at != std::string::npos; at = line.find("{}", at + previous.size()))
      line.replace(at, 2, previous);
    text += "#define " + name + std::to_string(i) + line + "\n";
  }
  return text;
}

const BlowUpCase BlowUpCases[] = {
  // Under a hundred bytes: each call doubles its argument, 2^26 copies of "a".
  {"ArgumentDoubling", "#define F(x) x x\n" + NestedCalls(26)},
  {"ArgumentsFourTimes", "#define G(x) x x x x\n" + Repeated("G(", 16) + "1" + Repeated(")", 16)},
  // A call that names itself is copied as text, its argument three times.
  {"SelfReferencingCalls", "#define F(x) F(x) x x\n" + NestedCalls(20)},
  // Each macro names the one before twice: A19 makes 2^20 - 1 expansions.
  {"DefineChainDoubling", Defines("#define A0 x\n", "A", 20, " {} {}") + "A19", "", 0, 21},
  // Each call is the one before applied to itself.
  {"CallChainSquaring", Defines("#define A0(x) x x\n", "A", 8, "(x) {}({}(x))") + "A7(z)", "", 0, 9},
  // Bodies that write nothing, 150 times 150 of them.
  {"EmptyExpansions", "#define E\n#define A " + Repeated("E ", 150) + "\n#define B " + Repeated("A ", 150) + "\nB", "",
   0, 4},
  // Long arguments collected and never used.
  {"UnusedArguments",
   "#define N(x)\n#define A N(" + Repeated("t ", 500) + ")\n#define B " + Repeated("A ", 500) + "\nB", "", 0, 4},
  // Calls that fail with error 10, each after reading its argument.
  {"FailedCalls",
   "#define F(a,b) a\n#define G " + Repeated("F(1) ", 100) + "\n#define H " + Repeated("G ", 100) + "\nH", "", 0, 4},
  // 100 calls deep, every name of the innermost body is looked up in each
  // call's arguments.
  {"DeepArgumentLookups",
   "#define F0(x) " + Repeated("q ", 100) + "\n" + Defines("", "F", 100, "(x) {}(x)") + Repeated("F99(a) ", 80), "", 0,
   101},
  // Long bodies expanded many times.
  {"LongBodies", "#define A " + std::string(500, 'L') + "\n#define B " + Repeated("A ", 150) + "\nB B B", "", 0, 3},
  // A few bytes read a hundred times, each time a large expansion.
  {"IncludedCalls", Defines("#define A0 x\n", "A", 14, " {} {}") + Repeated("#include \"b.txt\"\n", 100), "A13\n", 100,
   2, "b.txt"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, BlowUp, testing::ValuesIn(BlowUpCases),
                         [](const testing::TestParamInfo<BlowUpCase>& info) { return std::string(info.param.name); });

// 2^13 expansions: more than a short file pays for, less than a longer
// file's budget.
TEST_F(Files, BudgetGrowsWithTheInput)
{
  const std::string macros = Defines("#define A0 x\n", "A", 13, " {} {}") + "A12\n";
  RunResult alone = RunText(macros);
  EXPECT_FALSE(alone.ok);
  EXPECT_EQ(alone.error, PEExpansionTooLong);

  RunResult r = RunText("/*" + std::string(4 << 10, '-') + "*/\n" + macros);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.error, PENone);
  EXPECT_EQ(r.output, Repeated("\n", 14) + "x" + Repeated(" x", (1 << 12) - 1) + "\n");
  EXPECT_TRUE(r.messages.empty());
}
} // namespace

namespace
{
// A0 is x, each further macro names the one before: An is n + 1 calls deep.
std::string Chain(int macros)
{
  std::string text = "#define A0 x\n";
  for (int i = 1; i < macros; i++) text += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + "\n";
  return text;
}

struct NestingCase
{
  const char* name;
  std::string text; // then " tail\nmore"
  bool ok;
  std::string output;
  std::vector<std::string> messages;
};

void PrintTo(const NestingCase& c, std::ostream* os)
{
  *os << c.name;
}

class MacroNesting : public Files, public testing::WithParamInterface<NestingCase>
{
};

// Arguments and bodies expand by recursion, so their depth is bounded: one
// level past the limit fails the run before the stack can run out.
TEST_P(MacroNesting, IsBounded)
{
  const NestingCase& c = GetParam();
  RunResult r = RunText(c.text + " tail\nmore");
  EXPECT_EQ(r.ok, c.ok);
  EXPECT_EQ(r.error, c.ok ? PENone : PEMacrosTooDeep);
  EXPECT_EQ(r.output, c.ok ? c.output + " tail\nmore" : c.output);
  EXPECT_EQ(r.messages, c.messages);
}

std::string FailedAt(int line)
{
  return "Preprocessor failed on file a.txt - error 14 (source a.txt, line " + std::to_string(line) + ").";
}

const int Depth = Preproc::MaxMacroDepth;

const NestingCase NestingCases[] = {
  {"ArgumentsAtTheLimit", "#define F(x) [x]\n" + NestedCalls(Depth), true,
   "\n" + Repeated("[", Depth) + "a" + Repeated("]", Depth), {}},
  {"ArgumentsPastTheLimit", "#define F(x) [x]\nbefore\n" + NestedCalls(Depth + 1), false, "\nbefore\n",
   {"Macro F nested too deep.", FailedAt(3)}},
  // The uninstaller's table once held this: its stack overflowed.
  {"ArgumentsFarPastTheLimit", "#define F(x) x\n" + NestedCalls(5000), false, "\n",
   {"Macro F nested too deep.", FailedAt(2)}},
  {"BodiesAtTheLimit", Chain(Depth) + "A" + std::to_string(Depth - 1), true, Repeated("\n", Depth) + "x", {}},
  {"BodiesPastTheLimit", Chain(Depth + 1) + "A" + std::to_string(Depth), false, Repeated("\n", Depth + 1),
   {"Macro A0 nested too deep.", FailedAt(Depth + 2)}},
  {"BodiesFarPastTheLimit", Chain(5000) + "A4999", false, Repeated("\n", 5000),
   {"Macro A4743 nested too deep.", FailedAt(5001)}},
  // A call in a body collects its arguments there: the levels add up.
  {"BodiesAndArguments", "#define F(x) [x]\n#define G " + NestedCalls(Depth) + "\nG", false, "\n\n",
   {"Macro F nested too deep.", FailedAt(3)}},
};

INSTANTIATE_TEST_SUITE_P(Depths, MacroNesting, testing::ValuesIn(NestingCases),
                         [](const testing::TestParamInfo<NestingCase>& info) { return std::string(info.param.name); });
} // namespace
