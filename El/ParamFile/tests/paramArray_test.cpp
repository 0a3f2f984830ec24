/*
 * Tests config arrays from the outside: element access, indexed set, the access gate, deletion,
 * nesting, text layout and check value. Most tests build an array inside a class, act on it, and
 * compare both the state left behind and the messages caught by a CaptureAppFrame. A frame is
 * created just before the calls whose messages matter, so its place in a test decides what is
 * counted. Tests that need evaluation install a recording evaluator and hand the file to the
 * elements with SetFile before reading.
 */
#include "El/ParamFile/tests/paramTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace ParamTest;

namespace
{
// The class keeps ownership of the entry, so the reference must not outlive it.
ParamArray& NewArray(ParamClass& owner, const char* name)
{
  return static_cast<ParamArray&>(*owner.AddArray(RStringB(name)).entry);
}

class ArrayTest : public testing::Test
{
protected:
  ArrayTest() : root(RStringB("F")), array(NewArray(root, "A")) {}

  // The array refers into root, and members are initialised in declaration order, so root must
  // stay first.
  ParamClass root;
  ParamArray& array;
};

// --- Element access -----------------------------------------------------------

TEST_F(ArrayTest, IndexOutsideReportsTheCountAskedForAndGivesAnEmptyElement)
{
  array.AddValue(1);
  array.AddValue(2);
  array.AddValue(3);
  // Index 3 is the first one past the end; the message names index + 1, so the two cases expect 4
  // and 0 entries.
  for (int index : {3, -1})
  {
    CaptureAppFrame frame;
    IParamArrayValue& value = array[index];
    EXPECT_TRUE(value.GetValue().IsEmpty());
    EXPECT_EQ(value.GetInt(), 0);
    EXPECT_EQ(Level3(frame), std::vector<std::string>{"Config: 'A' array does not have " +
                                                      std::to_string(index + 1) + " entries."});
  }
  // A fresh frame shows that the last valid index reports nothing.
  CaptureAppFrame frame;
  EXPECT_EQ(array[2].GetInt(), 3);
  EXPECT_EQ(frame.Count(), 0u);
}

TEST_F(ArrayTest, EmptyElementOutsideStaysEmptyForLaterCallers)
{
  CaptureAppFrame frame;
  // Both writes land on an element outside the array, and a later read outside must not see them.
  array[5].SetValue(RStringB("changed"));
  array[5].SetValue(4);
  EXPECT_TRUE(array[0].GetValue().IsEmpty());
  ParamArrayValueArray* nested = array.AddNestedArray();
  nested->GetItem(9)->SetValue(RStringB("x"));
  EXPECT_TRUE(nested->GetItem(10)->GetValue().IsEmpty());
  // Only the nested array was really added; access outside does not grow the array.
  EXPECT_EQ(array.Size(), 1);
}

TEST_F(ArrayTest, ElementOutlivesItsArrayWhileHeld)
{
  array.AddValue(RStringB("kept"));
  // The held reference keeps the element alive when Clear drops the array's own.
  RefPtr<IParamArrayValue> held(&array[0]);
  array.Clear();
  EXPECT_EQ(array.Size(), 0);
  EXPECT_EQ(Str(held->GetValue()), "kept");
}

// --- Indexed set --------------------------------------------------------------

TEST_F(ArrayTest, SetPastTheEndFillsWithEmptyTexts)
{
  array.SetValue(5, 2.0f);
  ASSERT_EQ(array.Size(), 6);
  for (int i = 0; i < 5; i++)
  {
    EXPECT_TRUE(array[i].IsTextValue()) << i;
    EXPECT_TRUE(array[i].GetValueRaw().IsEmpty()) << i;
  }
  EXPECT_TRUE(array[5].IsFloatValue());
  EXPECT_EQ(array[5].GetFloat(), 2.0f);
}

// AddValue(1) makes an int element, but an indexed set that has to create the element stores the
// integer as a float.
TEST_F(ArrayTest, NewElementFromAnIntegerIsAFloat)
{
  array.SetValue(0, 7);
  ASSERT_EQ(array.Size(), 1);
  EXPECT_TRUE(array[0].IsFloatValue());
  EXPECT_FALSE(array[0].IsIntValue());
  EXPECT_EQ(array[0].GetInt(), 7);
  array.SetValue(1, RStringB("t"));
  EXPECT_TRUE(array[1].IsTextValue());
}

TEST_F(ArrayTest, SetOfAnExistingElementUsesItsKind)
{
  array.AddValue(1);
  array.AddValue(1.0f);
  CaptureAppFrame frame;
  // An int element rounds halves to even, so 2.5 becomes 2, and it stays an int.
  array.SetValue(0, 2.5f);
  EXPECT_TRUE(array[0].IsIntValue());
  EXPECT_EQ(array[0].GetInt(), 2);
  // A float element refuses text: it logs the attempt and keeps 1.0.
  array.SetValue(1, RStringB("x"));
  EXPECT_EQ(array[1].GetFloat(), 1.0f);
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log), std::vector<std::string>{"Float value set as string x"});
  // A negative index neither changes an element nor adds one.
  array.SetValue(-1, RStringB("y"));
  array.SetValue(-1, 3.0f);
  EXPECT_EQ(array.Size(), 2);
}

// --- Access gate --------------------------------------------------------------

struct GateCase
{
  int mode;
  const char* warning; // null: allowed
};

class ArrayGate : public testing::TestWithParam<GateCase>
{
};

TEST_P(ArrayGate, AdditionsFollowTheArraysOwnMode)
{
  ParamClass root(RStringB("F"));
  ParamArray& array = NewArray(root, "A");
  // Set before the mode, so that element 0 exists in every mode for the indexed set further down.
  array.SetValue(0, RStringB("first"));
  array.SetAccessMode(GetParam().mode);
  EXPECT_EQ(array.GetAccessMode(), GetParam().mode);
  CaptureAppFrame frame;
  array.AddValue(RStringB("s"));
  array.AddValue(1);
  array.AddValue(1.0f);
  ParamArrayValueArray* nested = array.AddNestedArray();
  // The indexed set is not gated.
  array.SetValue(0, RStringB("set"));
  EXPECT_EQ(Str(array[0].GetValue()), "set");
  if (!GetParam().warning)
  {
    EXPECT_NE(nested, nullptr);
    // The first element plus the four additions.
    EXPECT_EQ(array.Size(), 5);
    EXPECT_EQ(frame.Count(), 0u);
    return;
  }
  EXPECT_EQ(nested, nullptr);
  EXPECT_EQ(array.Size(), 1);
  // Each of the four refused additions warns once; the indexed set adds no warning.
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Warning), std::vector<std::string>(4, GetParam().warning));
}

// Adding an element counts as modifying the array, so even the add-only mode 1 refuses it.
INSTANTIATE_TEST_SUITE_P(Modes, ArrayGate,
                         testing::Values(GateCase{-1, nullptr}, GateCase{0, nullptr},
                                         GateCase{1, "Attempt to modify add-only item A"},
                                         GateCase{2, "Attempt to modify read-only item A"},
                                         GateCase{3, "Attempt to modify read-only item A"}),
                         [](const testing::TestParamInfo<GateCase>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "Mode-1" would be rejected.
                           return info.param.mode < 0 ? std::string("Unset") : "Mode" + std::to_string(info.param.mode);
                         });

// --- Deleting elements --------------------------------------------------------

TEST_F(ArrayTest, DeleteValueInsideOutsideAndNegative)
{
  array.AddValue(0);
  array.AddValue(1);
  array.AddValue(2);
  CaptureAppFrame frame;
  // Deleting past the end is silently ignored, also at 3, the first index outside; only a negative
  // index reports a failure.
  array.DeleteValue(10);
  array.DeleteValue(3);
  EXPECT_EQ(frame.Count(), 0u);
  array.DeleteValue(-1);
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Failure),
            std::vector<std::string>{"Es/Containers/array(867) : Array index out of range"});
  // Deleting from the middle closes the gap, so the old element 2 moves to index 1.
  array.DeleteValue(1);
  ASSERT_EQ(array.Size(), 2);
  EXPECT_EQ(array[0].GetInt(), 0);
  EXPECT_EQ(array[1].GetInt(), 2);
}

// --- Scalar elements and nested arrays ----------------------------------------

TEST(ArrayElement, ListOperationsOnAScalarReportValueNotAnArray)
{
  ParamArrayValueSpec<ParamRawValueInt> element(ParamRawValueInt{4});
  CaptureAppFrame frame;
  // Asking for the count is no error on a scalar; the five calls after it report once each, which
  // makes the total of 5.
  EXPECT_EQ(element.GetItemCount(), 0);
  element.AddValue(1);
  element.AddValue(1.0f);
  element.AddValue(RStringB("x"));
  EXPECT_EQ(element.AddNestedArray(), nullptr);
  EXPECT_EQ(element.GetItem(0), nullptr);
  EXPECT_EQ(Level3(frame), std::vector<std::string>(5, "Value not an array."));
  EXPECT_EQ(frame.Count(), 5u);
}

TEST(ArrayElement, NestedArrayHoldsElementsAndIgnoresScalarSetters)
{
  ParamArrayValueArray nested;
  nested.AddValue(1);
  nested.AddNestedArray()->AddValue(RStringB("deep"));
  // Ignored: the two elements stay, and the list itself still reads as 0 and as empty text.
  nested.SetValue(5);
  EXPECT_TRUE(nested.IsArrayValue());
  EXPECT_EQ(nested.GetItemCount(), 2);
  EXPECT_EQ(nested.GetItem(0)->GetInt(), 1);
  EXPECT_EQ(Str(nested.GetItem(1)->GetItem(0)->GetValue()), "deep");
  EXPECT_TRUE(nested.GetValue().IsEmpty());
  EXPECT_EQ(nested.GetInt(), 0);
}

TEST(ArrayElement, FileReachesElementsOfNestedArrays)
{
  RecordingEvaluatorFunctions functions;
  EvaluatorHookScope scope(&functions);
  ParamFile file;
  ParamArray& array = NewArray(file, "A");
  // "abc" is no number, so reading it as a float has to go through the evaluator.
  array.AddNestedArray()->AddValue(RStringB("abc"));
  file.GetOrCreateEvaluator(0, 0);
  // The element was added before this call, so the file pointer must be passed down through the
  // nested array to reach it.
  file.SetFile(&file);
  // 2.5 is the recording evaluator's answer, not something read from the text.
  EXPECT_EQ(array[0].GetItem(0)->GetFloat(), 2.5f);
  EXPECT_EQ(functions.calls, std::vector<std::string>{"float abc"});
}

// --- Text form ----------------------------------------------------------------

struct ArraySaveCase
{
  const char* name;
  const char* array;
  std::function<void(ParamArray&)> fill;
  int indent;
  std::string text;
};

class ArraySave : public testing::TestWithParam<ArraySaveCase>
{
};

TEST_P(ArraySave, ChoosesTheLayout)
{
  ParamClass root(RStringB("F"));
  ParamArray& array = NewArray(root, GetParam().array);
  GetParam().fill(array);
  EXPECT_EQ(SaveText(array, GetParam().indent, "\n"), GetParam().text);
}

// The one-line layout needs every element to read as a number. An empty text, a word or a nested
// array puts each element on its own line.
INSTANTIATE_TEST_SUITE_P(
  Layouts, ArraySave,
  testing::Values(ArraySaveCase{"Ints", "a",
                                [](ParamArray& a) {
                                  a.AddValue(1);
                                  a.AddValue(2);
                                },
                                0, "a[]={1,2};\n"},
                  ArraySaveCase{"Empty", "a", [](ParamArray&) {}, 0, "a[]={};\n"},
                  ArraySaveCase{"NumberTexts", "a",
                                [](ParamArray& a) {
                                  // Texts that read as numbers keep the short layout but are still
                                  // saved in quotes.
                                  a.AddValue(RStringB("1.5"));
                                  a.AddValue(RStringB("2"));
                                  a.AddValue(2.5f);
                                },
                                0, "a[]={\"1.5\",\"2\",2.5};\n"},
                  ArraySaveCase{"Words", "b",
                                [](ParamArray& a) {
                                  a.AddValue(RStringB("x"));
                                  a.AddValue(RStringB("y"));
                                },
                                1, "\tb[]=\n\t{\n\t\t\"x\",\n\t\t\"y\"\n\t};\n"},
                  ArraySaveCase{"EmptyText", "a", [](ParamArray& a) { a.AddValue(RStringB("")); }, 0,
                                "a[]=\n{\n\t\"\"\n};\n"},
                  ArraySaveCase{"NotANumber", "a", [](ParamArray& a) { a.AddValue(RStringB("nan")); }, 0,
                                "a[]=\n{\n\t\"nan\"\n};\n"},
                  ArraySaveCase{"NestedSimple", "a",
                                [](ParamArray& a) {
                                  // Each level chooses for itself: the outer list is long because
                                  // it holds an array, while the inner one stays {2,3}.
                                  a.AddValue(1);
                                  ParamArrayValueArray* n = a.AddNestedArray();
                                  n->AddValue(2);
                                  n->AddValue(3);
                                },
                                0, "a[]=\n{\n\t1,\n\t{2,3}\n};\n"},
                  ArraySaveCase{"NestedComplex", "a",
                                [](ParamArray& a) {
                                  // The inner list holds a word and is long as well, so it starts
                                  // on a new line; this leaves a line with only a tab before its
                                  // brace.
                                  a.AddValue(1);
                                  ParamArrayValueArray* n = a.AddNestedArray();
                                  n->AddValue(2);
                                  n->AddValue(RStringB("x"));
                                },
                                0, "a[]=\n{\n\t1,\n\t\n\t{\n\t\t2,\n\t\t\"x\"\n\t}\n};\n"}),
  [](const testing::TestParamInfo<ArraySaveCase>& info) { return std::string(info.param.name); });

TEST(ArraySaveExpression, ElementIsEvaluatedForTheLayoutAndSavedAsSource)
{
  RecordingEvaluatorFunctions functions;
  EvaluatorHookScope scope(&functions);
  ParamFile file;
  ParamArray& array = NewArray(file, "a");
  // The element is built by hand and added with AddElement, so it knows no file until SetFile
  // below.
  ParamRawValueExpression raw;
  raw._text = RStringB("1+1");
  array.AddElement(new ParamArrayValueSpec<ParamRawValueExpression>(raw));
  file.GetOrCreateEvaluator(0, 0);
  file.SetFile(&file);
  // Its text "<1+1>" is no number, so the list takes the long layout.
  EXPECT_EQ(SaveText(array), "a[]=\n{\n\t@\"1+1\"\n};\n");
}

// --- Check value --------------------------------------------------------------

TEST_F(ArrayTest, CheckValueAddsEveryElementInOrder)
{
  array.AddValue(1);
  array.AddValue(RStringB("ab"));
  array.AddNestedArray()->AddValue(1.0f);
  ByteSum sum;
  array.CalculateCheckValue(sum);
  // The int gives four little-endian bytes, the text its two characters without a terminator, and
  // the nested array only its element: 1.0f is 0x3f800000, stored as 00 00 80 3f.
  EXPECT_EQ(sum.bytes, (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00, 'a', 'b', 0x00, 0x00, 0x80, 0x3f}));
}
} // namespace
