/*
 * Checks how single text, float, int and expression values convert to numbers, take new values,
 * print, save and feed the check value. Several tests are tables whose rows hold an input, the
 * expected result and the exact messages. Text that cannot be read as a number goes to the
 * evaluator of the file the value belongs to; a value with no file gives 0 and a message, and the
 * first tables rely on that. The Evaluation fixture adds a file with an evaluator that records its
 * calls. The hooks for localisation and evaluation are shared state, so a test that sets one has
 * to put it back.
 */
#include "El/ParamFile/tests/paramTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

using namespace ParamTest;

namespace
{
using StringValue = ParamValueSpec<ParamRawValue>;
using FloatValue = ParamValueSpec<ParamRawValueFloat>;
using IntValue = ParamValueSpec<ParamRawValueInt>;
using ExpressionValue = ParamValueSpec<ParamRawValueExpression>;

// The value is never added to a file, so text that is no number ends in the message built by
// NoFile.
std::unique_ptr<StringValue> Text(const char* text)
{
  auto value = std::make_unique<StringValue>(RStringB("s"));
  value->SetValue(RStringB(text));
  return value;
}

// Has to match the real message to the letter, since the tests compare whole texts.
std::string NoFile(const char* text)
{
  return std::string("Cannot evaluate '") + text + "' - no file";
}

// --- Text to number -----------------------------------------------------------

struct ConversionCase
{
  const char* text;
  int32_t toInt;
  // The messages expected from one integer request, in order. An empty list means that none may
  // appear.
  std::vector<std::string> intMessages;
  float toFloat;
  std::vector<std::string> floatMessages;
};

class TextToNumber : public testing::TestWithParam<ConversionCase>
{
};

TEST_P(TextToNumber, ScansOrWarns)
{
  const ConversionCase& c = GetParam();
  auto value = Text(c.text);
  // Both getters have to agree in result and in messages, so they run through the same checks.
  for (auto get : {&StringValue::ToInt, &StringValue::GetInt})
  {
    // A new frame for each getter keeps the messages of the first out of the list of the second.
    CaptureAppFrame frame;
    EXPECT_EQ(((*value).*get)(), c.toInt);
    EXPECT_EQ(frame.Texts(), c.intMessages);
  }
  {
    CaptureAppFrame frame;
    float f = value->ToFloat();
    // Infinity minus infinity is NaN, which would fail a comparison by distance, so infinities are
    // compared exactly. Otherwise the slack grows with the number: about 0.1 for 1000, and still
    // 1e-6 for 0.
    if (std::isinf(c.toFloat))
      EXPECT_EQ(f, c.toFloat);
    else
      EXPECT_NEAR(f, c.toFloat, 1e-4f * std::fabs(c.toFloat) + 1e-6f);
    EXPECT_EQ(frame.Texts(), c.floatMessages);
  }
}

const float Inf = std::numeric_limits<float>::infinity();

// Halves round to even: "2.5" gives 2 and "3.5" gives 4. A point or an exponent makes the text a
// float, so "5." warns as an integer although nothing is lost, while the float request stays
// silent. Whole numbers out of range are clamped without a warning, but "0xFFFFFFFF" keeps its
// bits and gives -1. A db text is 10 to the power n/20: "db6" is 1.99526, rounded to 2. A blank in
// front is accepted, one behind is not.
INSTANTIATE_TEST_SUITE_P(
  Texts, TextToNumber,
  testing::Values(
    ConversionCase{"0x1F", 31, {}, 31, {}}, ConversionCase{"0X1f", 31, {}, 31, {}},
    ConversionCase{"0xFFFFFFFF", -1, {}, -1, {}}, ConversionCase{"0x", 0, {NoFile("0x")}, 0, {NoFile("0x")}},
    ConversionCase{"0xG1", 0, {NoFile("0xG1")}, 0, {NoFile("0xG1")}},
    ConversionCase{"2.5", 2, {"Warning: rounding float value 2.5"}, 2.5f, {}},
    ConversionCase{"3.5", 4, {"Warning: rounding float value 3.5"}, 3.5f, {}},
    ConversionCase{"-0.5", 0, {"Warning: rounding float value -0.5"}, -0.5f, {}},
    ConversionCase{"1e3", 1000, {"Warning: rounding float value 1000"}, 1000, {}},
    ConversionCase{".5", 0, {"Warning: rounding float value 0.5"}, 0.5f, {}},
    ConversionCase{"5.", 5, {"Warning: rounding float value 5"}, 5, {}},
    ConversionCase{"db6", 2, {"Warning: rounding float value 1.99526"}, 1.99526f, {}},
    ConversionCase{"db-6", 1, {"Warning: rounding float value 0.501187"}, 0.501187f, {}},
    ConversionCase{"db0", 1, {"Warning: rounding float value 1"}, 1, {}},
    ConversionCase{"db6x", 2, {"invalid db value db6x", "Warning: rounding float value 1.99526"}, 1.99526f,
                   {"invalid db value db6x"}},
    ConversionCase{"DB6", 0, {NoFile("DB6")}, 0, {NoFile("DB6")}},
    ConversionCase{"abc", 0, {NoFile("abc")}, 0, {NoFile("abc")}},
    ConversionCase{"nan", 0, {NoFile("nan")}, 0, {NoFile("nan")}},
    ConversionCase{"inf", 0, {NoFile("inf")}, 0, {NoFile("inf")}},
    ConversionCase{"0x1p3", 0, {NoFile("0x1p3")}, 0, {NoFile("0x1p3")}},
    ConversionCase{"1e", 0, {NoFile("1e")}, 0, {NoFile("1e")}},
    ConversionCase{"", 0, {NoFile("")}, 0, {NoFile("")}}, ConversionCase{" 12", 12, {}, 12, {}},
    ConversionCase{"12 ", 0, {NoFile("12 ")}, 0, {NoFile("12 ")}}, ConversionCase{"+7", 7, {}, 7, {}},
    ConversionCase{"-2147483649", INT32_MIN, {}, -2147483648.0f, {}},
    ConversionCase{"2147483648", INT32_MAX, {}, 2147483648.0f, {}},
    ConversionCase{"1e40", INT32_MAX, {"Warning: rounding float value inf"}, Inf, {}},
    ConversionCase{"-1e400", INT32_MIN, {"Warning: rounding float value -inf"}, -Inf, {}},
    ConversionCase{"1e-400", 0, {"Warning: rounding float value 0"}, 0, {}}),
  [](const testing::TestParamInfo<ConversionCase>& info) { return "Text" + std::to_string(info.index); });

// The text is rounded to an integer first, so "0.4" becomes 0 and is false although it is not
// zero.
TEST(TextToBool, IsTheIntegerNotZero)
{
  CaptureAppFrame frame;
  EXPECT_TRUE(Text("0x1")->ToBool());
  EXPECT_FALSE(Text("0.4")->ToBool());
  EXPECT_FALSE(Text("abc")->ToBool());
}

// --- Number to integer --------------------------------------------------------

class FloatToInt : public testing::TestWithParam<std::pair<float, int32_t>>
{
};

// Runs each number through both conversions, reading a float entry as an integer and storing a
// float in an int entry, which have to give the same result.
TEST_P(FloatToInt, RoundsHalvesToEvenAndSaturates)
{
  auto [number, expected] = GetParam();
  FloatValue f(RStringB("f"), ParamRawValueFloat{number});
  EXPECT_EQ(f.ToInt(), expected);
  // The truth value follows the rounded integer: -0.5 rounds to 0 and is false.
  EXPECT_EQ(f.ToBool(), expected != 0);
  // 99 is not an expected result of any row, so a SetValue that did nothing would be noticed.
  IntValue i(RStringB("i"), ParamRawValueInt{99});
  i.SetValue(number);
  EXPECT_EQ(i.GetInt(), expected);
}

// 0.49999997 is the largest float below one half; adding 0.5 and cutting off would give 1, since
// the sum rounds up to 1.0. 2147483520 is the largest float below 2^31 and passes unchanged, while
// 1e10 is clamped to INT32_MAX. NaN has no nearest integer and gives 0.
INSTANTIATE_TEST_SUITE_P(Numbers, FloatToInt,
                         testing::Values(std::pair{2.5f, 2}, std::pair{3.5f, 4}, std::pair{-0.5f, 0},
                                         std::pair{-1.5f, -2}, std::pair{0.49999997f, 0}, std::pair{1e10f, INT32_MAX},
                                         std::pair{-1e10f, INT32_MIN}, std::pair{2147483520.0f, 2147483520},
                                         std::pair{Inf, INT32_MAX}, std::pair{-Inf, INT32_MIN},
                                         std::pair{std::numeric_limits<float>::quiet_NaN(), 0}),
                         [](const testing::TestParamInfo<std::pair<float, int32_t>>& info) {
                           // Test names may hold only letters, digits and underscores, so the row
                           // number is used instead of a value such as -1.5.
                           return "Number" + std::to_string(info.index);
                         });

// --- Setting values -----------------------------------------------------------

struct SetTextCase
{
  // Becomes the end of the test name, so it must be unique in the table and free of blanks and
  // signs.
  const char* name;
  // Wraps the call so that each row picks its own SetValue overload by the type of the argument:
  // int, float or text.
  std::function<void(ParamEntry&)> set;
  const char* text;
  std::vector<std::string> failures;
};

class SetTextValue : public testing::TestWithParam<SetTextCase>
{
};

TEST_P(SetTextValue, StoresTheNumberAsText)
{
  StringValue s(RStringB("s"));
  ExpressionValue e(RStringB("e"));
  // The casts give the list one element type. Text and expression entries have to store a number
  // in the same way.
  for (ParamEntry* entry : {static_cast<ParamEntry*>(&s), static_cast<ParamEntry*>(&e)})
  {
    CaptureAppFrame frame;
    GetParam().set(*entry);
    EXPECT_EQ(Str(entry->GetValueRaw()), GetParam().text);
    // Compares messages of the Failure kind alone; others do not make the row fail.
    EXPECT_EQ(frame.Texts(CaptureAppFrame::Failure), GetParam().failures);
  }
}

// A float is stored with six decimals, so 1.5 becomes "1.500000". Infinity and NaN have no text
// form here: "0" is stored and a failure is reported.
INSTANTIATE_TEST_SUITE_P(
  Values, SetTextValue,
  testing::Values(SetTextCase{"Int", [](ParamEntry& e) { e.SetValue(-7); }, "-7", {}},
                  SetTextCase{"Float", [](ParamEntry& e) { e.SetValue(1.5f); }, "1.500000", {}},
                  SetTextCase{"Infinity", [](ParamEntry& e) { e.SetValue(Inf); }, "0", {"Setting invalid value inf"}},
                  SetTextCase{"MinusInfinity", [](ParamEntry& e) { e.SetValue(-Inf); }, "0",
                              {"Setting invalid value -inf"}},
                  SetTextCase{"NaN", [](ParamEntry& e) { e.SetValue(std::numeric_limits<float>::quiet_NaN()); }, "0",
                              {"Setting invalid value nan"}},
                  SetTextCase{"Text", [](ParamEntry& e) { e.SetValue(RStringB("x y")); }, "x y", {}}),
  [](const testing::TestParamInfo<SetTextCase>& info) { return std::string(info.param.name); });

TEST(SetNumberValue, ConvertsBetweenFloatAndInt)
{
  FloatValue f(RStringB("f"), ParamRawValueFloat{0});
  // The entry keeps its kind and converts what it is given, so the int 7 is held as 7.0.
  f.SetValue(7);
  EXPECT_EQ(f.ToFloat(), 7.0f);
  EXPECT_TRUE(f.IsFloatValue());
  IntValue i(RStringB("i"), ParamRawValueInt{0});
  // The half rounds to even and the fraction is lost at once, which is why the float read back is
  // 2 and not 2.5.
  i.SetValue(2.5f);
  EXPECT_EQ(i.GetInt(), 2);
  EXPECT_EQ(i.ToFloat(), 2.0f);
}

TEST(SetNumberValue, TextIsRefusedAndTheValueKept)
{
  FloatValue f(RStringB("f"), ParamRawValueFloat{1.25f});
  IntValue i(RStringB("i"), ParamRawValueInt{3});
  CaptureAppFrame frame;
  f.SetValue(RStringB("x"));
  i.SetValue(RStringB("y"));
  EXPECT_EQ(f.ToFloat(), 1.25f);
  EXPECT_EQ(i.ToInt(), 3);
  auto messages = frame.Messages();
  // Each refused text gives two messages, a plain one and then a fault. The checks below index the
  // list, so the test has to stop here if the count differs.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].kind, CaptureAppFrame::Log);
  EXPECT_EQ(messages[0].text, "Float value set as string x");
  EXPECT_TRUE(IsFault(messages[1].text, "Float value set as string")) << messages[1].text;
  EXPECT_EQ(messages[2].kind, CaptureAppFrame::Warning);
  EXPECT_EQ(messages[2].text, "Int value set as string y");
  EXPECT_TRUE(IsFault(messages[3].text, "Int set as string")) << messages[3].text;
}

// --- Text form of numbers -----------------------------------------------------

TEST(NumberText, FloatsPrintWithG)
{
  // Numbers print in the short %g form: 2.0 becomes "2", the same text an int would give, and 1e10
  // becomes "1e+10". This differs from the six decimals used when a float is stored in a text
  // entry.
  EXPECT_EQ(Str(FloatValue(RStringB("f"), ParamRawValueFloat{2.0f}).GetValue()), "2");
  EXPECT_EQ(Str(FloatValue(RStringB("f"), ParamRawValueFloat{0.1f}).GetValue()), "0.1");
  EXPECT_EQ(Str(FloatValue(RStringB("f"), ParamRawValueFloat{1e10f}).ToString()), "1e+10");
  EXPECT_EQ(Str(IntValue(RStringB("i"), ParamRawValueInt{-12}).GetValueRaw()), "-12");
}

// --- Localisation -------------------------------------------------------------

class UpperLocalizer : public LocalizeStringFunctions
{
public:
  // Gives the same answer for every key and notes the key, so the test can see both that the hook
  // was asked and with what.
  RString Localize(const char* key) override
  {
    keys.push_back(key);
    return RString("Yes");
  }
  std::vector<std::string> keys;
};

TEST(Localisation, StrTextsAskTheHookWithoutTheDollar)
{
  auto yes = Text("$STR_YES");
  EXPECT_EQ(Str(yes->GetValue()), "STR_YES");
  EXPECT_EQ(Str(yes->GetValueRaw()), "$STR_YES");

  UpperLocalizer localizer;
  // The hook is a global pointer and the localizer lives on the stack, so the old pointer must be
  // put back before the test ends, or it would dangle.
  LocalizeStringFunctions* previous = CurrentLocalizeStringFunctions;
  CurrentLocalizeStringFunctions = &localizer;
  EXPECT_EQ(Str(yes->GetValue()), "Yes");
  EXPECT_EQ(Str(yes->ToString()), "Yes");
  // The lower-case prefix and the text without a dollar come back unchanged and the hook is not
  // asked. The key list therefore holds two entries, one from GetValue and one from ToString.
  EXPECT_EQ(Str(Text("$str_no")->GetValue()), "$str_no");
  EXPECT_EQ(Str(Text("STR_NO")->ToSharedString()), "STR_NO");
  CurrentLocalizeStringFunctions = previous;
  EXPECT_EQ(localizer.keys, (std::vector<std::string>{"STR_YES", "STR_YES"}));
}

// --- Evaluation ---------------------------------------------------------------

class Evaluation : public testing::Test
{
protected:
  Evaluation() : scope(&functions)
  {
    file.Add(RStringB("s"), RStringB("abc"));
    file.Add(RStringB("n"), RStringB("0x10"));
    auto* e = new ExpressionValue(RStringB("e"));
    e->SetValue(RStringB("1+2"));
    file.AddEntry(e, true);
    file.GetOrCreateEvaluator(0, 0);
    // Comes after the three entries are added, so that all of them are pointed at the file and can
    // reach its evaluator.
    file.SetFile(&file);
  }

  RecordingEvaluatorFunctions functions;
  // Members are built in this order and destroyed in reverse: the scope takes the address of
  // functions, so it must follow it, and it stays in force until file is gone.
  EvaluatorHookScope scope;
  ParamFile file;
};

TEST_F(Evaluation, TextThatIsNoNumberGoesToTheFilesEvaluator)
{
  CaptureAppFrame frame;
  EXPECT_EQ(file.GetMember("s")->ToFloat(), 2.5f);
  EXPECT_EQ(file.GetMember("s").ToInt(), 2);
  EXPECT_EQ(file.GetMember("n").ToInt(), 16);
  // The integer request also asks the evaluator for a float, 2.5, and rounds it to 2 without a
  // warning. "0x10" can be read directly and causes no call.
  EXPECT_EQ(functions.calls, (std::vector<std::string>{"float abc", "float abc"}));
  EXPECT_EQ(frame.Count(), 0u);
}

TEST_F(Evaluation, ExpressionsAreEvaluatedOnEveryRequest)
{
  ParamEntryHandle e = file.GetMember("e");
  EXPECT_TRUE(e->IsExpression());
  EXPECT_TRUE(e->IsTextValue());
  EXPECT_EQ(Str(e.GetValue()), "<1+2>");
  EXPECT_EQ(Str(e->GetValueRaw()), "1+2");
  EXPECT_EQ(e->ToFloat(), 2.5f);
  EXPECT_EQ(e->ToInt(), 2);
  EXPECT_EQ(Str(e.GetValue()), "<1+2>");
  // Nothing is kept between requests, so the second GetValue evaluates again. Requests for text
  // are enclosed in begin and end, those for numbers are not, and GetValueRaw makes no call at
  // all.
  EXPECT_EQ(functions.calls, (std::vector<std::string>{"begin", "string 1+2", "end", "float 1+2", "float 1+2", "begin",
                                                       "string 1+2", "end"}));
}

TEST_F(Evaluation, FileWithoutEvaluatorGivesZeroSilently)
{
  ParamFile other;
  other.Add(RStringB("s"), RStringB("abc"));
  auto* e = new ExpressionValue(RStringB("e"));
  e->SetValue(RStringB("1+2"));
  other.AddEntry(e, true);
  other.SetFile(&other);
  CaptureAppFrame frame;
  // The entry knows its file, but the file has no evaluator. That gives 0 without a message, while
  // an entry with no file reports it.
  EXPECT_EQ(other.GetMember("s")->ToFloat(), 0.0f);
  EXPECT_EQ(other.GetMember("s").ToInt(), 0);
  EXPECT_TRUE(other.GetMember("e").GetValue().IsEmpty());
  EXPECT_EQ(other.GetMember("e")->ToFloat(), 0.0f);
  EXPECT_EQ(frame.Count(), 0u);
  EXPECT_TRUE(functions.calls.empty());
}

TEST_F(Evaluation, ClonesKnowNoFile)
{
  OwnedPtr<ParamEntry> clone(file.GetMember("s")->CloneValue());
  EXPECT_STREQ(clone->GetName().CStr(), "s");
  EXPECT_EQ(Str(clone->GetValueRaw()), "abc");
  CaptureAppFrame frame;
  // The clone has the text but not the file, so it gives 0 and a message where the original would
  // give 2.5.
  EXPECT_EQ(clone->ToFloat(), 0.0f);
  EXPECT_EQ(frame.Texts(), std::vector<std::string>{NoFile("abc")});
  // The original is a temporary that is gone after this statement, so the clone has to hold its
  // own name and value.
  OwnedPtr<ParamEntry> number(FloatValue(RStringB("f"), ParamRawValueFloat{1.5f}).CloneValue());
  EXPECT_TRUE(number->IsFloatValue());
  EXPECT_EQ(number->ToFloat(), 1.5f);
}

// --- Text form and check value ------------------------------------------------

struct SaveCase
{
  const char* name;
  // Makes a new entry for each run, which the test then owns and frees.
  std::function<ParamEntry*()> make;
  int indent;
  std::string text;
  // The bytes come from the stored value and not from the written text; the member name is not
  // among them.
  std::vector<uint8_t> check;
};

class ValueSave : public testing::TestWithParam<SaveCase>
{
};

TEST_P(ValueSave, WritesTheMemberAndFeedsTheCheckValue)
{
  OwnedPtr<ParamEntry> entry(GetParam().make());
  EXPECT_EQ(SaveText(*entry, GetParam().indent, "\r\n"), GetParam().text);
  ByteSum sum;
  entry->CalculateCheckValue(sum);
  EXPECT_EQ(sum.bytes, GetParam().check);
}

// Returns a bare pointer, as SaveCase::make does, and the caller has to take ownership.
ParamEntry* MakeText(const char* text)
{
  auto* value = new StringValue(RStringB("x"));
  value->SetValue(RStringB(text));
  return value;
}

// Quotes are doubled, and a line feed splits the text into two quoted parts with \n between them.
// A carriage return is dropped from the written text but still counts in the check bytes. Numbers
// give their four bytes, lowest first: -2 is fe ff ff ff. An expression is written like a text
// with @ in front.
INSTANTIATE_TEST_SUITE_P(
  Kinds, ValueSave,
  testing::Values(
    SaveCase{"Text", [] { return MakeText("ab"); }, 0, "x=\"ab\";\r\n", Bytes("ab")},
    SaveCase{"Empty", [] { return MakeText(""); }, 0, "x=\"\";\r\n", {}},
    SaveCase{"Escapes", [] { return MakeText("a\nb\"c"); }, 1, "\tx=\"a\" \\n \"b\"\"c\";\r\n", Bytes("a\nb\"c")},
    SaveCase{"CarriageReturn", [] { return MakeText("a\r\nb"); }, 0, "x=\"a\" \\n \"b\";\r\n", Bytes("a\r\nb")},
    SaveCase{"IntegralFloat", [] { return new FloatValue(RStringB("x"), ParamRawValueFloat{2.0f}); }, 2,
             "\t\tx=2;\r\n", {0x00, 0x00, 0x00, 0x40}},
    SaveCase{"Float", [] { return new FloatValue(RStringB("x"), ParamRawValueFloat{0.1f}); }, 0, "x=0.1;\r\n",
             {0xcd, 0xcc, 0xcc, 0x3d}},
    SaveCase{"Int", [] { return new IntValue(RStringB("x"), ParamRawValueInt{-2}); }, 0, "x=-2;\r\n",
             {0xfe, 0xff, 0xff, 0xff}},
    SaveCase{"Expression",
             [] {
               auto* value = new ExpressionValue(RStringB("x"));
               value->SetValue(RStringB("a \"b\""));
               return value;
             },
             0, "x=@\"a \"\"b\"\"\";\r\n", Bytes("a \"b\"")}),
  [](const testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });
} // namespace
