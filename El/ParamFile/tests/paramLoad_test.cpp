/*
 * Checks loading a parameter file by its path or out of a bank: as text through the preprocessor,
 * in binarized form, as a plain word list, and again through Reload. The fixture gives each test a
 * temporary directory and installs a counting preprocessor in the global hook, so a test can tell
 * whether a load went through it. Trees are compared by their dump. The numeric results matter as
 * much as the trees, because a missing file, a syntax error and an incomplete merge give different
 * codes.
 */
#include "El/ParamFile/preprocessor.hpp"
#include "El/ParamFile/tests/paramTestSupport.hpp"
#include "El/ParamFile/tests/paramTextSupport.hpp"
#include "El/QStream/bankWriter.hpp"
#include "El/QStream/qbstream.hpp"
#include "Es/tests/support/tempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace ParamTest;
using ParamText::Dump;
using ParamText::ParseString;
using ParamText::Write;

namespace
{
// Binary mode keeps "\r\n" as given on every platform, and truncation lets a test replace a file
// before it calls Reload.
void WriteFile(const std::string& path, const std::string& text)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Counts the calls and hands the file to the default.
class CountingPreprocessor : public PreprocessorFunctions
{
public:
  bool PreprocessFile(QOStream& out, const char* name, const PreprocessorOptions& options) override
  {
    calls++;
    lineMarkers = options.lineMarkers;
    // Fails before anything is written, so the parser gets no partial text.
    if (fail) return false;
    return PreprocessorFunctions::PreprocessFile(out, name, options);
  }
  bool PreprocessBankFile(QOStream& out, QFBank& bank, const char* name, const PreprocessorOptions& options) override
  {
    bankCalls++;
    return PreprocessorFunctions::PreprocessBankFile(out, bank, name, options);
  }
  int calls = 0;
  int bankCalls = 0;
  bool lineMarkers = false;
  bool fail = false;
};

// Installs a preprocessor in the global hook and puts the previous one back at the end of the
// scope. It holds plain pointers and owns neither object, so the one passed in must outlive the
// scope. Copying is forbidden because each copy would restore the hook once more.
class PreprocessorScope
{
public:
  explicit PreprocessorScope(PreprocessorFunctions* functions) : _previous(CurrentPreprocessorFunctions)
  {
    CurrentPreprocessorFunctions = functions;
  }
  ~PreprocessorScope() { CurrentPreprocessorFunctions = _previous; }
  PreprocessorScope(const PreprocessorScope&) = delete;
  PreprocessorScope& operator=(const PreprocessorScope&) = delete;

private:
  PreprocessorFunctions* _previous;
};

class LoadByName : public testing::Test
{
protected:
  LoadByName() : hook(&counting) {}
  std::string Text(const char* name, const std::string& text)
  {
    std::string path = dir.File(name);
    WriteFile(path, text);
    return path;
  }

  TempDir dir;
  // Must stay declared before hook: members are destroyed in reverse order, so the global pointer
  // is restored while this object still exists.
  CountingPreprocessor counting;
  PreprocessorScope hook;
};

TEST_F(LoadByName, ParseOfATextFile)
{
  std::string path = Text("a.cpp", "class A { x = 1; };\r\ny[] = {\"a\", 2};\r\n");
  ParamFile file;
  EXPECT_TRUE(file.Parse(path.c_str()));
  EXPECT_EQ(Dump(file), "class A{x=i1;};y[]={s\"a\",i2};");
  EXPECT_EQ(Str(file.GetName()), path);
  EXPECT_EQ(counting.calls, 1);
  // Parse asks for line markers, which lets the parser report lines of the source rather than of
  // the preprocessed text.
  EXPECT_TRUE(counting.lineMarkers);
  EXPECT_NE(file.GetEvaluator(), nullptr);
}

TEST_F(LoadByName, ParseOfABinarizedFileSkipsThePreprocessor)
{
  ParamFile text;
  ASSERT_EQ(ParseString(text, "class A { x = 1; s = \"t\"; }; y[] = {1.5, {2}};"), 0);
  std::string path = dir.File("a.bin");
  ASSERT_TRUE(text.SaveBin(path.c_str()));
  ParamFile file;
  EXPECT_TRUE(file.Parse(path.c_str()));
  EXPECT_EQ(counting.calls, 0);
  EXPECT_EQ(Dump(file), Dump(text));
  EXPECT_EQ(Str(file.GetName()), path);
  // The binarized form reads back to the same text.
  EXPECT_EQ(Write(file), Write(text));
  EXPECT_EQ(file.LoadBin(path.c_str()), 0);
}

// A missing file is treated differently by each loader: Parse returns false and LoadBin returns 5,
// while ParseText and ParseList return 0 and leave the entries alone. The preprocessor is not
// called in any of these cases.
TEST_F(LoadByName, MissingFile)
{
  std::string path = dir.File("none.cpp");
  ParamFile file;
  EXPECT_FALSE(file.Parse(path.c_str()));
  EXPECT_EQ(file.LoadBin(path.c_str()), 5);
  // The text parser keeps the previous tree and takes the name.
  ASSERT_EQ(ParseString(file, "a = 1;"), 0);
  EXPECT_EQ(file.ParseText(path.c_str()), 0);
  EXPECT_EQ(Dump(file), "a=i1;");
  EXPECT_EQ(Str(file.GetName()), path);
  EXPECT_EQ(file.ParseList(path.c_str()), 0);
  EXPECT_EQ(counting.calls, 0);
}

struct TextResultCase
{
  const char* text;
  int result;
  // Null asks for some error without fixing its text, an empty string asks for none, and other
  // text must equal the last error, with %s standing for the path of the file.
  const char* error;
};

class TextResult : public LoadByName, public testing::WithParamInterface<TextResultCase>
{
};

TEST_P(TextResult, GivesTheCodeAndMessage)
{
  CaptureAppFrame frame;
  std::string path = Text("t.cpp", GetParam().text);
  ParamFile file;
  EXPECT_EQ(file.ParseText(path.c_str()), GetParam().result);
  // Parse loads the same file again and must succeed just when the code is 0. The frame collects
  // the reports of both calls, so the last error comes from the later one that reported.
  EXPECT_EQ(file.Parse(path.c_str()), GetParam().result == 0);
  std::vector<std::string> errors = frame.Texts(CaptureAppFrame::Error);
  if (!GetParam().error)
    EXPECT_FALSE(errors.empty());
  else if (GetParam().error[0])
  {
    ASSERT_FALSE(errors.empty());
    std::string expected = GetParam().error;
    size_t at = expected.find("%s");
    if (at != std::string::npos) expected.replace(at, 2, path);
    EXPECT_EQ(errors.back(), expected);
  }
  else
    EXPECT_TRUE(errors.empty());
}

// A '}' at the outermost level ends the input. Blanks and semicolons may follow it, but another
// entry such as "b = 2;" gives code 3.
const TextResultCase TextResultCases[] = {
  {"a = 1;", 0, ""},
  {"", 0, ""},
  {"a = 1;\n}\n ; ", 0, ""},
  {"a = 1; }\nb = 2;", 3, "Config %s: some input after EndOfFile."},
  {"class A {\n", 3, nullptr},
  // The default preprocessor leaves directives and comments to the parser.
  {"#define X 1\na = X;", 3, nullptr},
  {"// note\na = 1;", 3, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Texts, TextResult, testing::ValuesIn(TextResultCases));

TEST_F(LoadByName, DefaultPreprocessorGivesWrongDirective)
{
  CaptureAppFrame frame;
  std::string path = Text("d.cpp", "a = 1;\n#include \"x\"\n");
  ParamFile file;
  EXPECT_EQ(file.ParseText(path.c_str()), 3);
  std::vector<std::string> errors = frame.Texts(CaptureAppFrame::Error);
  // Exactly one report: the parse stops at the directive and does not go on to complain about what
  // follows.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("line 2: "), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("Wrong # directive"), std::string::npos) << errors[0];
}

// A preprocessor that returns false counts as code 3 for text and list alike, even though the file
// itself is correct.
TEST_F(LoadByName, FailedPreprocessorIsASyntaxError)
{
  std::string path = Text("p.cpp", "a = 1;");
  counting.fail = true;
  ParamFile file;
  EXPECT_EQ(file.ParseText(path.c_str()), 3);
  EXPECT_EQ(file.ParseList(path.c_str()), 3);
  EXPECT_FALSE(file.Parse(path.c_str()));
}

TEST(DefaultPreprocessor, CopiesTheFileUnchanged)
{
  TempDir dir;
  std::string path = dir.File("c.cpp");
  std::string text;
  // The lines make 31890 bytes with "\r\n" ends, so a changed line end or a lost block would show
  // in the comparison.
  for (int i = 0; i < 3000; i++) text += "line " + std::to_string(i) + "\r\n";
  WriteFile(path, text);
  PreprocessorFunctions functions;
  QOStrStream out;
  EXPECT_TRUE(functions.PreprocessFile(out, path.c_str(), PreprocessorOptions()));
  EXPECT_EQ(ReadAll(out), text);
  // On a missing file the result is false and the output stays empty.
  QOStrStream none;
  EXPECT_FALSE(functions.PreprocessFile(none, dir.File("missing").c_str(), PreprocessorOptions()));
  EXPECT_EQ(none.GetSize(), 0u);
}

TEST_F(LoadByName, ParseListAddsWordsWithoutClearing)
{
  std::string path = Text("l.txt", "alpha beta\n\"gamma delta\"\n");
  ParamFile file;
  file.Add(RStringB("kept"), 1);
  EXPECT_EQ(file.ParseList(path.c_str()), 0);
  EXPECT_EQ(Dump(file), "kept=i1;Line1=s\"alpha\";Line2=s\"beta\";Line3=s\"gamma delta\";");
  CaptureAppFrame frame;
  // The second run starts again at Line1, so all three names are taken and each word gives one
  // error.
  EXPECT_EQ(file.ParseList(path.c_str()), 0);
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Error).size(), 3u);
}

TEST_F(LoadByName, ParseListKeepsTheMemberAlreadyThere)
{
  std::string words;
  for (int w = 1; w <= 30; w++) words += "w" + std::to_string(w) + (w % 10 ? " " : "\n");
  std::string path = Text("many.txt", words);
  for (int held : {3, 25})
  {
    SCOPED_TRACE(held);
    // Enough members that the names are hashed, one of them a Line name.
    ParamFile file;
    for (int m = 0; m < 20; m++) file.Add(RStringB(("kept" + std::to_string(m)).c_str()), m);
    // The capitals check that the clash is found without regard to case.
    file.Add(RStringB(("LINE" + std::to_string(held)).c_str()), RStringB("mine"));
    CaptureAppFrame frame;
    EXPECT_EQ(file.ParseList(path.c_str()), 0);
    // The default preprocessor writes no line markers: the stream names no
    // file, only the line.
    EXPECT_EQ(frame.Texts(CaptureAppFrame::Error),
              std::vector<std::string>{"File , line " + std::to_string((held - 1) / 10 + 1) + ": " + path + ".Line" +
                                       std::to_string(held) + ": Member already defined."});
    // 20 kept members and the held one make 21. Of the 30 words 29 are added, because the one
    // whose name is taken is dropped.
    EXPECT_EQ(file.GetEntryCount(), 21 + 29);
    EXPECT_EQ(Str(file.FindEntry(("line" + std::to_string(held)).c_str(), *DefaultVisibleTest)->GetValueRaw()),
              "mine");
    // A dropped word still uses up its number, so the last word is Line30 and not Line29.
    EXPECT_EQ(Str(file.FindEntry("Line30", *DefaultVisibleTest)->GetValueRaw()), "w30");
  }
}

TEST_F(LoadByName, ReloadMergesTheChangedFile)
{
  std::string path = Text("r.cpp", "a = 1; b = 2; class C { x = 1; };");
  ParamFile file;
  ASSERT_EQ(file.ParseText(path.c_str()), 0);
  // The pointer is kept to show that Reload changes this class object instead of making a new one,
  // so pointers held elsewhere to the class stay good.
  ParamEntry* c = file.FindEntry("C", *DefaultVisibleTest).entry;

  WriteFile(path, "a = 5; b = 2; class C { x = 2; };");
  EXPECT_EQ(file.Reload(), 0);
  EXPECT_EQ(Dump(file), "class C{x=i2;};a=i5;b=i2;");
  // Classes are merged in place.
  EXPECT_EQ(file.FindEntry("C", *DefaultVisibleTest).entry, c);

  // A removed entry stays, and the merge reports failure.
  WriteFile(path, "a = 6; class C { x = 3; };");
  CaptureAppFrame frame;
  // Code 12 does not mean that nothing happened: a has its new value, and b, which the new text
  // lacks, is still there.
  EXPECT_EQ(file.Reload(), 12);
  EXPECT_EQ(file.FindEntry("a", *DefaultVisibleTest).ToInt(), 6);
  EXPECT_EQ(file.FindEntry("b", *DefaultVisibleTest).ToInt(), 2);

  WriteFile(path, "a = ;\nclass {");
  // A syntax error gives 3 before the merge touches the tree, so a keeps the 6 of the last good
  // load.
  EXPECT_EQ(file.Reload(), 3);
  EXPECT_EQ(file.FindEntry("a", *DefaultVisibleTest).ToInt(), 6);
}

TEST_F(LoadByName, ReloadPointsArraysAtTheKeptFile)
{
  RecordingEvaluatorFunctions functions;
  EvaluatorHookScope evaluators(&functions);
  std::string path = Text("e.cpp", "v[] = {1};");
  ParamFile file;
  ASSERT_EQ(file.ParseText(path.c_str()), 0);
  // The element changes from a number to a string, because reading a string as a float is what
  // makes the array call an evaluator.
  WriteFile(path, "v[] = {\"some text\"};");
  EXPECT_EQ(file.Reload(), 0);
  // Drops the calls recorded while parsing, so that only the one from GetFloat is compared.
  functions.calls.clear();
  // The shared element asks this file's evaluator, not the parse's.
  EXPECT_EQ(file.FindEntry("v", *DefaultVisibleTest)->operator[](0).GetFloat(), functions.number);
  EXPECT_EQ(functions.calls, std::vector<std::string>{"float some text"});
}

TEST_F(LoadByName, BankEntries)
{
  ParamFile text;
  ASSERT_EQ(ParseString(text, "class A { x = 1; }; y[] = {\"b\"};"), 0);
  QOStrStream bin;
  ASSERT_TRUE(text.SaveBinStream(bin));
  std::string binBytes = ReadAll(bin);
  const std::string source = "class A { x = 1; }; y[] = {\"b\"};";
  BankWriter writer;
  // The same tree goes in twice, binarized and stored as it is, and as packed text, so both ways
  // of reading must end in the same dump.
  ASSERT_TRUE(writer.AddStored("cfg.bin", binBytes.data(), binBytes.size()));
  ASSERT_TRUE(writer.AddPacked("cfg.cpp", source.data(), source.size()));
  ASSERT_TRUE(writer.AddStored("empty.bin", "", 0));
  // The bank is opened by its path without the extension, which is added only for writing.
  std::string path = dir.File("data");
  ASSERT_TRUE(writer.WriteFile((path + ".zbk").c_str()));
  RefPtr<QFBank> bank(new QFBank);
  ASSERT_TRUE(bank->Open(path.c_str()));

  ParamFile file;
  EXPECT_TRUE(file.ParseBank(*bank, "cfg.bin"));
  EXPECT_EQ(counting.bankCalls, 0);
  EXPECT_EQ(Dump(file), Dump(text));
  EXPECT_EQ(Str(file.GetName()), "cfg.bin");
  ASSERT_NE(file.GetSource(), nullptr);
  // An entry from a bank gets a source that names it but cannot unload, so the class is not one
  // that can be released and restored.
  EXPECT_FALSE(file.GetSource()->CanUnload());

  // Parses into the file that already holds the first entry. The equal dump shows that the old
  // tree is replaced and not added to.
  EXPECT_TRUE(file.ParseBank(*bank, "cfg.cpp"));
  EXPECT_EQ(counting.bankCalls, 1);
  EXPECT_EQ(Dump(file), Dump(text));
  ASSERT_NE(file.GetSource(), nullptr);
  EXPECT_EQ(Str(file.GetSource()->GetOwnerName()), "cfg.cpp");

  // For a bank, an empty entry and a missing one give the same code, 6, where LoadBin gives 5 for
  // a missing file.
  EXPECT_EQ(file.LoadBinBank(*bank, "empty.bin"), 6);
  EXPECT_EQ(file.LoadBinBank(*bank, "missing.bin"), 6);
  EXPECT_FALSE(file.ParseBank(*bank, "missing.bin"));
  ASSERT_EQ(ParseString(file, "a = 1;"), 0);
  // As with files, a missing text entry gives 0 and the previous tree stays.
  EXPECT_EQ(file.ParseTextBank(*bank, "missing.cpp"), 0);
  EXPECT_EQ(Dump(file), "a=i1;");
  EXPECT_EQ(counting.calls, 0);
}

TEST(DefaultPreprocessor, BankEntryMissingIsFalse)
{
  TempDir dir;
  BankWriter writer;
  ASSERT_TRUE(writer.AddStored("a.cpp", "x = 1;", 6));
  std::string path = dir.File("b");
  ASSERT_TRUE(writer.WriteFile((path + ".zbk").c_str()));
  RefPtr<QFBank> bank(new QFBank);
  ASSERT_TRUE(bank->Open(path.c_str()));
  PreprocessorFunctions functions;
  QOStrStream out;
  EXPECT_TRUE(functions.PreprocessBankFile(out, *bank, "a.cpp", PreprocessorOptions()));
  EXPECT_EQ(ReadAll(out), "x = 1;");
  QOStrStream none;
  EXPECT_FALSE(functions.PreprocessBankFile(none, *bank, "b.cpp", PreprocessorOptions()));
}

// The two numbers passed to ParseStream reach CreateEvaluator as its first two arguments, and the
// parse supplies 1 as the third. The calls show that the evaluator is told of the start and the
// end of the parse.
TEST(ParseStream, CreatesTheEvaluatorWithTheArgumentsAndBracketsTheParse)
{
  RecordingEvaluatorFunctions functions;
  EvaluatorHookScope hook(&functions);
  const std::string text = "a = 1;";
  QIPreprocessedStream in(new QIStrStream(text.data(), text.size()));
  ParamFile file;
  EXPECT_EQ(file.ParseStream(in, nullptr, 4, 5), 0);
  EXPECT_EQ(functions.arguments, (std::vector<int>{4, 5, 1}));
  EXPECT_EQ(functions.calls, (std::vector<std::string>{"begin", "end"}));
}

TEST(ParseStream, SourceIsSetOnTheTree)
{
  const std::string text = "class A { class B {}; };";
  QIPreprocessedStream in(new QIStrStream(text.data(), text.size()));
  ParamFile file;
  RefPtr<IParamClassSource> source(new ParamClassOwnerNoUnload(RStringB("owner")));
  EXPECT_EQ(file.ParseStream(in, source.GetRef()), 0);
  ParamClass* a = file.FindEntry("A", *DefaultVisibleTest)->GetClassInterface();
  EXPECT_EQ(file.GetSource(), source.GetRef());
  EXPECT_EQ(a->GetSource(), source.GetRef());
  // The source is set on classes at each depth, not just on the file and its direct members.
  EXPECT_EQ(a->FindEntry("B", *DefaultVisibleTest)->GetSource(), source.GetRef());
  EXPECT_FALSE(file.IsRegisteredForRelease());
}

TEST_F(LoadByName, SaveBinThenLoadBinGivesAnEqualTree)
{
  ParamFile text;
  // The text covers a declaration, a base class, a negative number, expressions, a delete entry,
  // an empty string and nested arrays. The floats 0.25 and 2.5 are exact in binary, so the dumps
  // can be compared as text.
  ASSERT_EQ(ParseString(text, "class A; class B : A { x = -3; f = 0.25; e = @\"p\"; delete Q; }; "
                              "y[] = {\"\", @\"q\", {1, {2.5}}};"),
            0);
  std::string path = dir.File("s.bin");
  ASSERT_TRUE(text.SaveBin(path.c_str()));
  ParamFile file;
  EXPECT_EQ(file.LoadBin(path.c_str()), 0);
  EXPECT_EQ(Dump(file), Dump(text));
  EXPECT_EQ(Write(file), Write(text));

  // A text file is no binarized file.
  std::string t = Text("t.cpp", "a = 1;");
  EXPECT_EQ(file.LoadBin(t.c_str()), 1);
  EXPECT_FALSE(file.SaveBin(dir.File("").c_str()));
}
} // namespace
