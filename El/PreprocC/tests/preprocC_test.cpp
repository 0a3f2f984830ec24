#include "El/PreprocC/tests/preprocTestSupport.hpp"
#include "El/QStream/bankWriter.hpp"
#include "El/QStream/qbstream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
