#include "El/PreprocC/tests/preprocTestSupport.hpp"
#include "El/QStream/bankWriter.hpp"
#include "El/QStream/qbstream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

using namespace PreprocTest;

namespace
{
std::string Failed(int error, int line)
{
  return "Preprocessor failed on file a.txt - error " + std::to_string(error) + " (source a.txt, line " +
         std::to_string(line) + ").";
}

// --- Text, lines and directives of one file --------------------------------------------

TEST_P(Golden, OneFile)
{
  const Case& c = GetParam();
  CheckCase(c, RunText(c.input));
}

const Case TextCases[] = {
  // Indentation goes, the rest of a line stays.
  {"a\n  b\n\t c d  \n", "a\nb\nc d  \n", true, 0, {}},
  {"a\r\nb\r\n", "a\nb\n", true, 0, {}},
  {"", "", true, 0, {}},
  // Comments go; a block comment keeps its line feeds.
  {"a // note\nb", "a \nb", true, 0, {}},
  {"a /* x\ny\nz */ b\nc", "a \n\n b\nc", true, 0, {}},
  {"a /* open", "a ", true, 0, {}},
  // A joined line gets its line feed back where the joined line ends.
  {"a \\\nb\nc", "a b\n\nc", true, 0, {}},
  {"a\\\n\\\nb\nc", "ab\n\n\nc", true, 0, {}},
  // Text in double quotes passes unchanged, line feeds and indentation too.
  {"x \"// no /* comment */ #define\" y", "x \"// no /* comment */ #define\" y", true, 0, {}},
  {"\"a\n   b\" \n  c", "\"a\n   b\" \nc", true, 0, {}},
  {"a\"\"b", "a\"\"b", true, 0, {}},
  // '#' inside a line is text.
  {"a # b ## c", "a # b ## c", true, 0, {}},
  // Keywords in running text are words like others.
  {"include define else", "include define else", true, 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Text, Golden, testing::ValuesIn(TextCases));

const Case DirectiveCases[] = {
  {"#define A\n#ifdef A\nyes\n#else\nno\n#endif\nend", "\n\nyes\n\nend", true, 0, {}},
  {"#ifdef A\nyes\n#else\nno\n#endif\nend", "\nno\n\nend", true, 0, {}},
  {"#ifndef A\nyes\n#endif\nend", "\nyes\n\nend", true, 0, {}},
  {"#define A\n#ifndef A\nyes\n#endif\nend", "\n\nend", true, 0, {}},
  {"#define A 1\n#undef A\n#undef B\nA", "\n\n\nA", true, 0, {}},
  // Directives of a skipped branch are skipped like text.
  {"#ifdef A\n#define B\n#include \"none\"\n#endif\nB", "\nB", true, 0, {}},
  // Taken branches nest.
  {"#define A\n#ifdef A\n#ifndef B\nin\n#endif\n#endif\nout", "\n\n\nin\n\n\nout", true, 0, {}},
  // Text after a directive's name stays in the output (blanks after
  // #else and #endif go with the name).
  {"#define A\n#ifdef A x\ny\n#endif z", "\n x\ny\nz", true, 0, {}},

  {"#include x", "", false, 2, {Failed(2, 1)}},
  {"#define F(a b\n", "", false, 4, {Failed(4, 2)}},
  {"#else\n", "", false, 6, {Failed(6, 1)}},
  {"a\n#endif\n", "a\n", false, 6, {Failed(6, 2)}},
  // Inside a skipped branch the inner #endif ends the branch.
  {"#ifdef A\n#ifdef B\n#endif\n#endif\n", "\n", false, 6, {Failed(6, 4)}},
  // A blank after '#' makes an undefined directive; so do C's others.
  {"# define X\n", "", false, 7, {Failed(7, 1)}},
  {"#\n", "", false, 7, {Failed(7, 2)}},
  {"#if 1\n", "", false, 7, {Failed(7, 1)}},
  {"#pragma once\n", "", false, 7, {Failed(7, 1)}},
  {"#line 5\n", "", false, 7, {Failed(7, 1)}},
  // An undefined directive fails a skipped branch too.
  {"#ifdef A\n#error x\n#endif\n", "", false, 7, {Failed(7, 2)}},
  {"#define A\n#ifdef A\n#error x\n#endif\n", "\n\n", false, 7, {Failed(7, 3)}},
  {"#ifdef\n", "", false, 11, {Failed(11, 2)}},
  {"#ifndef 1\n", "", false, 11, {Failed(11, 1)}},
  {"#undef (\n", "", false, 11, {Failed(11, 1)}},
  {"#ifdef include\n#endif\n", "", false, 11, {Failed(11, 1)}},
  {"#ifdef A\nx\n", "", false, 12, {Failed(12, 3)}},
  {"#ifndef A\nx\n#else\ny\n#else\n", "\nx\n", false, 12, {Failed(12, 5)}},
  {"#ifndef A\nx\n#else\ny\n", "\nx\n", false, 12, {Failed(12, 5)}},
};

INSTANTIATE_TEST_SUITE_P(Directives, Golden, testing::ValuesIn(DirectiveCases));

// --- Files ---------------------------------------------------------------------------

TEST_F(Files, MissingTopFileGivesThreeReports)
{
  RunResult r = Run("none.txt");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, 1);
  EXPECT_EQ(r.messages, (std::vector<std::string>{"Include file none.txt not found.", "Cannot include file none.txt",
                                                  "Preprocessor failed on file none.txt - error 1."}));
}

TEST_F(Files, MissingIncludeNamesTheIncludingLine)
{
  Write("a.txt", "x\n#include \"none.h\"\ny");
  RunResult r = Run("a.txt");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, 1);
  EXPECT_EQ(r.output, "x\n");
  EXPECT_EQ(r.messages,
            (std::vector<std::string>{"Include file none.h not found.", "Cannot include file none.h", Failed(1, 2)}));
}

TEST_F(Files, EmptyIncludeNameIsAFailedCheck)
{
  Write("a.txt", "#include \"\"\n");
  RunResult r = Run("a.txt");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, 1);
  EXPECT_EQ(r.messages,
            (std::vector<std::string>{"El\\PreprocC\\preprocC(42) : Assertion failed 'filename.GetLength() > 0'",
                                      "Include file  not found.", "Cannot include file ", Failed(1, 1)}));
}

TEST_F(Files, ErrorInAnIncludedFileNamesThatFile)
{
  Write("a.txt", "x\n#include \"sub/b.h\"\n");
  Write("sub/b.h", "1\n2\n#else\n");
  RunResult r = Run("a.txt");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, 6);
  EXPECT_EQ(r.output, "x\n1\n2\n");
  EXPECT_EQ(r.messages,
            std::vector<std::string>{"Preprocessor failed on file a.txt - error 6 (source sub/b.h, line 3)."});
}

TEST_F(Files, IncludesResolveAgainstTheIncludingFile)
{
  Write("main.txt", "#include \"sub/b.txt\"\n#include <sub\\c.txt>\nend");
  Write("sub/b.txt", "#include \"c.txt\"\nB\n");
  Write("sub/c.txt", "C");
  RunResult r = Run("main.txt");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.output, "C\nB\n\nC\nend");
  EXPECT_TRUE(r.messages.empty());
}

TEST_F(Files, LeadingSeparatorNamesAPathOfTheCurrentFolder)
{
  Write("main.txt", "#include \"sub/b.txt\"\n");
  Write("sub/b.txt", "#include \"\\top.txt\"\n#include \"/top.txt\"\n");
  Write("top.txt", "T");
  Write("sub/top.txt", "wrong");
  RunResult r = Run("main.txt");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.output, "T\nT\n\n");
}

TEST_F(Files, TwoBackslashesNameAPathAsItIs)
{
  Write("sub/x.txt", "X");
#ifdef _WIN32
  std::string path = "\\\\?\\" + (_dir.Path() / "sub" / "x.txt").string();
#else
  // The POSIX side reads '\' as '/': "\\tmp\..." is "//tmp/...".
  std::string path = "\\" + (_dir.Path() / "sub" / "x.txt").string();
  for (char& ch : path)
    if (ch == '/') ch = '\\';
#endif
  Write("a.txt", "#include \"" + path + "\"\n");
  RunResult r = Run("a.txt");
  EXPECT_TRUE(r.ok) << r.messages.size();
  EXPECT_EQ(r.output, "X\n");
}

TEST_F(Files, LineMarkersFrameAnIncludedFile)
{
  Write("main.txt", "x\n#include \"b.txt\"\ny");
  Write("b.txt", "B\n");
  RunResult r = Run("main.txt", true);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.output, "#line 1 \"main.txt\"\nx\n#line 1 \"b.txt\"\nB\n#line 2 \"main.txt\"\n\ny");
}

TEST_F(Files, LineMarkerAfterCommentsAndJoinedLinesNamesTheIncludeLine)
{
  // The #include stands on line 5: a block comment and a joined line come
  // before it.
  Write("main.txt", "/* one\ntwo */\na \\\nb\n#include \"b.txt\"\ny");
  Write("b.txt", "B\n");
  RunResult r = Run("main.txt", true);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(Escaped(r.output),
            Escaped("#line 1 \"main.txt\"\n\n\na b\n\n#line 1 \"b.txt\"\nB\n#line 5 \"main.txt\"\n\ny"));
}

TEST_F(Files, ErrorLineCountsCommentLines)
{
  Write("a.txt", "/*\n\n*/\n#else\n");
  RunResult r = Run("a.txt");
  EXPECT_EQ(r.error, 6);
  EXPECT_EQ(r.messages, (std::vector<std::string>{Failed(6, 4)}));
}

TEST_F(Files, Utf16IncludeIsReadAsUtf8)
{
  // "Ü\n" little-endian, then big-endian.
  Write("le.txt", std::string("\xff\xfe\xdc\x00\x0a\x00", 6));
  Write("be.txt", std::string("\xfe\xff\x00\xdc\x00\x0a", 6));
  Write("bom8.txt", "\xef\xbb\xbfX");
  Write("a.txt", "#include \"le.txt\"\n#include \"be.txt\"\n#include \"bom8.txt\"\n");
  RunResult r = Run("a.txt");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.output, "\xc3\x9c\n\n\xc3\x9c\n\nX\n");
}

TEST_F(Files, FileThatIncludesItselfStopsWithAnError)
{
  Write("a.txt", "x\n#include \"a.txt\"\n");
  RunResult r = Run("a.txt");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, 1);
  std::string expected;
  for (int i = 0; i < Preproc::MaxIncludeDepth; i++) expected += "x\n";
  EXPECT_EQ(r.output, expected);
  EXPECT_EQ(r.messages, (std::vector<std::string>{"Include file a.txt nested too deep.", Failed(1, 2)}));
}

TEST_F(Files, IncludeChainAtTheDepthLimitIsRead)
{
  const int n = Preproc::MaxIncludeDepth;
  for (int i = 0; i < n; i++)
    Write("f" + std::to_string(i) + ".txt", i + 1 < n ? "#include \"f" + std::to_string(i + 1) + ".txt\"\n" : "end");
  RunResult r = Run("f0.txt");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.output, "end" + std::string(size_t(n - 1), '\n'));
}

TEST_F(Files, FileNameAndLineAreTheIncludedFilesWhileItIsRead)
{
  Write("a.txt", "__FILE__ __LINE__\n#include \"sub/b.h\"\n__FILE__ __LINE__");
  Write("sub/b.h", "\n__FILE__ __LINE__\n");
  RunResult r = Run("a.txt");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.output, "\"a.txt\" 0\n\n\"sub/b.h\" 1\n\n\"a.txt\" 2");
}

TEST_F(Files, BankPreprocessorReadsEveryFileFromTheBank)
{
  BankWriter writer;
  const std::string main = "#include \"sub\\b.h\"\nM";
  const std::string b = "#include \"c.h\"\nB";
  const std::string c = "C";
  ASSERT_TRUE(writer.AddStored("main.txt", main.data(), main.size()));
  ASSERT_TRUE(writer.AddPacked("sub\\b.h", b.data(), b.size()));
  ASSERT_TRUE(writer.AddStored("sub\\c.h", c.data(), c.size()));
  ASSERT_TRUE(writer.WriteFile("data.zbk"));
  RefPtr<QFBank> bank(new QFBank);
  ASSERT_TRUE(bank->Open("data"));

  CaptureAppFrame frame;
  CPreprocessorFunctions hook;
  PreprocessorOptions options;
  options.lineMarkers = true;
  QOStrStream out;
  EXPECT_TRUE(hook.PreprocessBankFile(out, *bank, "main.txt", options));
  EXPECT_EQ(ReadAll(out), "#line 1 \"main.txt\"\n#line 1 \"sub\\b.h\"\n#line 1 \"sub\\c.h\"\nC#line 1 \"sub\\b.h\"\n\nB"
                          "#line 1 \"main.txt\"\n\nM");
  EXPECT_TRUE(frame.Texts().empty());

  QOStrStream none;
  EXPECT_FALSE(hook.PreprocessBankFile(none, *bank, "none.txt", options));
  EXPECT_EQ(frame.Texts(), (std::vector<std::string>{"Include file none.txt not found.", "Cannot include file none.txt",
                                                     "Preprocessor failed on file none.txt - error 1."}));
}

TEST_F(Files, PredefinedMacrosComeFromTheOptions)
{
  Write("a.txt", "LANG VERSION EMPTY");
  const PreprocessorDefine defines[] = {{"LANG", "en"}, {"VERSION", "2"}, {"EMPTY", nullptr}, {nullptr, nullptr}};
  RunResult r = Run("a.txt", false, defines);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.output, "en 2 ");
}

TEST_F(Files, OutputWrittenBeforeAFailureStays)
{
  Write("a.txt", "one\ntwo\n#bad\nthree");
  RunResult r = Run("a.txt");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, 7);
  EXPECT_EQ(r.output, "one\ntwo\n");
}
} // namespace

// --- Nesting and the run's budget ----------------------------------------------------

namespace
{
struct BlockCase
{
  const char* name;
  std::string text;
  bool ok;
  std::string output; // of a failed run; a run that passes ends with "out"
  int line = Preproc::MaxBlockDepth + 1; // of a failed run's error
};

void PrintTo(const BlockCase& c, std::ostream* os)
{
  *os << c.name;
}

class BlockNesting : public Files, public testing::WithParamInterface<BlockCase>
{
};

// A block in a taken branch is a level of recursion: one level past the
// limit fails the run before the stack can run out.
TEST_P(BlockNesting, IsBounded)
{
  const BlockCase& c = GetParam();
  RunResult r = RunText(c.text + "out");
  EXPECT_EQ(r.ok, c.ok);
  if (c.ok)
  {
    EXPECT_EQ(r.error, PENone);
    EXPECT_EQ(r.output, c.output + "out");
    EXPECT_TRUE(r.messages.empty());
    return;
  }
  EXPECT_EQ(r.error, PEBlocksTooDeep);
  EXPECT_EQ(r.output, c.output);
  EXPECT_EQ(r.messages,
            (std::vector<std::string>{"Conditional blocks nested too deep.", Failed(PEBlocksTooDeep, c.line)}));
}

const int Blocks = Preproc::MaxBlockDepth;

const BlockCase BlockCases[] = {
  // Blocks one after another do not nest.
  {"AtTheLimitTwice", NestedBlocks(Blocks, "in\n") + NestedBlocks(Blocks, "in\n"), true,
   Repeated("\n", Blocks) + "in" + Repeated("\n", 2 * Blocks + 1) + "in" + Repeated("\n", Blocks + 1)},
  {"PastTheLimit", NestedBlocks(Blocks + 1, "in\n"), false, Repeated("\n", Blocks)},
  {"FarPastTheLimit", NestedBlocks(5000, "in\n"), false, Repeated("\n", Blocks)},
  {"IfdefPastTheLimit", "#define A\n" + Repeated("#ifdef A\n", Blocks + 1), false, Repeated("\n", Blocks + 1),
   Blocks + 2},
};

INSTANTIATE_TEST_SUITE_P(Depths, BlockNesting, testing::ValuesIn(BlockCases),
                         [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST_F(Files, BlocksOfAnIncludedFileNestInTheIncludingOnes)
{
  Write("a.txt", Repeated("#ifndef A\n", 200) + "#include \"b.txt\"\n" + Repeated("#endif\n", 200));
  Write("b.txt", NestedBlocks(100, "in\n"));
  RunResult r = Run("a.txt");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, PEBlocksTooDeep);
  EXPECT_EQ(r.messages,
            (std::vector<std::string>{"Conditional blocks nested too deep.",
                                      "Preprocessor failed on file a.txt - error 15 (source b.txt, line 57)."}));
}

// Runs run on a thread of its own whose stack holds size bytes: on Windows
// the reservation, as the link reserves a program's main stack.
#ifdef _WIN32
DWORD WINAPI RunFunction(void* run)
{
  (*static_cast<std::function<void()>*>(run))();
  return 0;
}

void RunOnStack(size_t size, std::function<void()> run)
{
  std::unique_ptr<void, decltype(&CloseHandle)> thread(
    CreateThread(nullptr, size, RunFunction, &run, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr), CloseHandle);
  ASSERT_TRUE(thread);
  WaitForSingleObject(thread.get(), INFINITE);
}
#else
void* RunFunction(void* run)
{
  (*static_cast<std::function<void()>*>(run))();
  return nullptr;
}

void RunOnStack(size_t size, std::function<void()> run)
{
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  pthread_t thread;
  int started = pthread_attr_setstacksize(&attributes, size);
  if (started == 0) started = pthread_create(&thread, &attributes, RunFunction, &run);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(started, 0);
  pthread_join(thread, nullptr);
}
#endif

struct StackRun
{
  bool ok = false;
  int error = -1;
  std::string output;
};

// Address-sanitized frames carry red zones, about twice the stack of the
// same frames in the shipping build: there the run gets twice the stack.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t SanitizedStackScale = 2;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t SanitizedStackScale = 2;
#else
constexpr size_t SanitizedStackScale = 1;
#endif
#else
constexpr size_t SanitizedStackScale = 1;
#endif

// The uninstaller reads its files on its main thread, whose stack the link
// reserves (2 MB, the linker's default). Half of that holds every limit
// reached at once, and runs far past them fail without running out.
TEST_F(Files, OneMegabyteOfStackHoldsEveryLimit)
{
  const int files = Preproc::MaxIncludeDepth;
  for (int i = 0; i + 1 < files; i++)
    Write("d" + std::to_string(i) + ".txt", "#include \"d" + std::to_string(i + 1) + ".txt\"\n");
  Write("d" + std::to_string(files - 1) + ".txt",
        NestedBlocks(Preproc::MaxBlockDepth, "#define F(x) [x]\n" + NestedCalls(Preproc::MaxMacroDepth) + "\n"));
  Write("calls.txt", "#define F(x) x\n" + NestedCalls(5000));
  Write("blocks.txt", NestedBlocks(5000, "in\n"));
  StackRun runs[3];
  const char* const names[] = {"d0.txt", "calls.txt", "blocks.txt"};
  RunOnStack((size_t(1) << 20) * SanitizedStackScale, [&] {
    CaptureAppFrame frame;
    for (int i = 0; i < 3; i++)
    {
      QOStrStream out;
      FilePreprocessor preprocessor(false);
      runs[i].ok = preprocessor.Process(out, names[i]);
      runs[i].error = preprocessor.GetError();
      runs[i].output = ReadAll(out);
    }
  });
  EXPECT_TRUE(runs[0].ok);
  EXPECT_EQ(runs[0].error, PENone);
  std::string calls = Repeated("[", Preproc::MaxMacroDepth) + "a" + Repeated("]", Preproc::MaxMacroDepth);
  EXPECT_NE(runs[0].output.find("\n" + calls + "\n"), std::string::npos);
  EXPECT_FALSE(runs[1].ok);
  EXPECT_EQ(runs[1].error, PEMacrosTooDeep);
  EXPECT_FALSE(runs[2].ok);
  EXPECT_EQ(runs[2].error, PEBlocksTooDeep);
}

// Each file of the tree includes the next one twice: every level doubles the
// includes (2046 for 10 levels), the time and the output.
TEST_F(Files, IncludeTreeBeyondTheBudgetFailsTheRun)
{
  const int levels = 10;
  static_assert((2 << levels) - 2 > Preproc::MaxIncludes);
  for (int i = 0; i < levels; i++)
    Write("t" + std::to_string(i) + ".txt", Repeated("#include \"t" + std::to_string(i + 1) + ".txt\"\n", 2));
  Write("t" + std::to_string(levels) + ".txt", "x");
  RunResult r = Run("t0.txt");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, PEExpansionTooLong);
  ASSERT_EQ(r.messages.size(), size_t(1));
  EXPECT_EQ(r.messages[0].rfind("Preprocessor failed on file t0.txt - error 13 (source t", 0), size_t(0))
    << r.messages[0];
}

struct IncludeCase
{
  const char* name;
  int includes; // of b.txt by a.txt, one a line
};

void PrintTo(const IncludeCase& c, std::ostream* os)
{
  *os << c.name;
}

class IncludeBudget : public Files, public testing::WithParamInterface<IncludeCase>
{
};

TEST_P(IncludeBudget, BoundsTheRun)
{
  const IncludeCase& c = GetParam();
  Write("b.txt", "x");
  Write("a.txt", Repeated("#include \"b.txt\"\n", c.includes) + "end");
  RunResult r = Run("a.txt");
  const bool ok = c.includes <= Preproc::MaxIncludes;
  EXPECT_EQ(r.ok, ok);
  const int read = std::min(c.includes, Preproc::MaxIncludes);
  EXPECT_EQ(r.output, Repeated("x\n", read) + (ok ? "end" : ""));
  if (ok)
    EXPECT_TRUE(r.messages.empty());
  else
    EXPECT_EQ(r.messages, std::vector<std::string>{Failed(PEExpansionTooLong, read + 1)});
}

const IncludeCase IncludeCases[] = {
  {"AtTheLimit", Preproc::MaxIncludes},
  {"PastTheLimit", Preproc::MaxIncludes + 1},
};

INSTANTIATE_TEST_SUITE_P(Includes, IncludeBudget, testing::ValuesIn(IncludeCases),
                         [](const testing::TestParamInfo<IncludeCase>& info) { return std::string(info.param.name); });

// The output has a bound of its own, whatever the input pays for: a macro's
// body writes its argument 4096 times, in a file that a comment makes long
// enough for its budget to hold that.
struct OutputCase
{
  const char* name;
  size_t extra; // bytes of output past the bound
};

void PrintTo(const OutputCase& c, std::ostream* os)
{
  *os << c.name;
}

class OutputBudget : public Files, public testing::WithParamInterface<OutputCase>
{
};

TEST_P(OutputBudget, BoundsTheRun)
{
  const OutputCase& c = GetParam();
  const size_t argument = Preproc::MaxOutputBytes / 4096 - 1;
  const size_t expanded = 4096 * argument;
  // The line feed of the #define, the expansion and a word after it.
  const size_t word = Preproc::MaxOutputBytes - 1 - expanded + c.extra;
  const std::string comment = "/*" + std::string(Preproc::MaxOutputBytes / PreprocBudget().perByte, '-') + "*/";
  Write("a.txt", "#define F(x) x" + Repeated("##x", 4095) + "\nF(" + std::string(argument, 'b') + ")" +
                   std::string(word, 'c') + comment);
  // One run of the hook: the output is large.
  CaptureAppFrame frame;
  QOStrStream out;
  CPreprocessorFunctions hook;
  bool ok = hook.PreprocessFile(out, "a.txt", PreprocessorOptions());
  EXPECT_EQ(ok, c.extra == 0);
  if (c.extra == 0)
  {
    EXPECT_EQ(out.GetSize(), Preproc::MaxOutputBytes);
    EXPECT_TRUE(frame.Texts().empty());
    return;
  }
  // The word that would pass the bound is not written.
  EXPECT_EQ(out.GetSize(), 1 + expanded);
  EXPECT_EQ(frame.Texts(), std::vector<std::string>{Failed(PEExpansionTooLong, 2)});
}

const OutputCase OutputCases[] = {
  {"AtTheLimit", 0},
  {"PastTheLimit", 1},
};

INSTANTIATE_TEST_SUITE_P(Output, OutputBudget, testing::ValuesIn(OutputCases),
                         [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });
} // namespace
