/*
 * Calls entries as kinds they are not, and checks paths, handles, the shared error entry and the
 * evaluator hooks. KindTree supplies the entries, WrongKindCases pairs them with calls and
 * expected messages, and one parameterised test runs each pair on a fresh tree while a
 * CaptureAppFrame listens. The rule behind the table is that such a call reports at level 3 and
 * gives a neutral result the caller can go on with. The error entry is one object shared by its
 * users, so other tests try to change it and check that nothing stays. The hook tests install
 * their functions before the file makes its evaluator.
 */
#include "El/ParamFile/tests/paramTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace ParamTest;

namespace
{
// One entry of every kind in file F.
class KindTree
{
public:
  // Makes eight members, C, v, f, i, e, A, D and X, a number that the WrongKind test checks after
  // its call.
  KindTree() : root(RStringB("F"))
  {
    root.AddClass("C");
    root.Add("v", RStringB("text"));
    root.Add("f", 1.5f);
    root.Add("i", 3);
    // The expression is built by hand and handed to root, so nothing here deletes it.
    auto* e = new ParamValueSpec<ParamRawValueExpression>(RStringB("e"));
    e->SetValue(RStringB("1+2"));
    root.AddEntry(e, true);
    root.AddArray("A");
    root.AddClass("D", false, true);
    auto* x = new ParamClassDelete(RStringB("X"));
    // The parent link gives X the path "F/X/" in messages. The expression above needs none, since
    // values know no parent.
    x->SetParent(&root);
    root.AddEntry(x, true);
  }

  // An empty name asks for the error entry. Other names must be among those made in the
  // constructor, as a miss leaves nothing to dereference. The handle's lock ends here, so the
  // reference is good while the tree lives.
  ParamEntry& Get(const char* name)
  {
    if (!*name) return ParamEntryErrorInstance;
    return *root.FindEntryNoInheritance(name, *DefaultVisibleTest).entry;
  }

  ParamClass root;
};

struct WrongKindCase
{
  const char* entry;
  // Becomes part of the test name, so it must be unique among the cases of one entry.
  const char* call;
  std::function<bool(ParamEntry&)> run; // true when the result is the neutral one
  std::string message;
};

// Uses only calls that raise no message, because the test that runs it counts the messages.
bool IsEmptyElement(const IParamArrayValue& value)
{
  // (Its GetInt is 0 with the warning of a text that is no number.)
  return value.GetValueRaw().IsEmpty() && value.IsTextValue() && !value.IsArrayValue();
}

// Runs when gtest registers the tests, before a tree exists, so the cases hold names and functions
// and not references to entries.
std::vector<WrongKindCase> WrongKindCases()
{
  std::vector<WrongKindCase> cases;
  // Class operations on values and arrays: the value's own name and a slash.
  for (const char* name : {"v", "f", "i", "e", "A"})
  {
    std::string path = std::string(name) + "/";
    // There are three wordings: calls that take a member name quote it, those without one but with
    // the same message show empty quotes, and count, index and optimise calls drop that part. For
    // v the first reads "'v/' is not a class ('x' accessed)".
    std::string notClass = "'" + path + "' is not a class ('x' accessed)";
    std::string notClassNoName = "'" + path + "' is not a class ('' accessed)";
    std::string notClassShort = "'" + path + "' is not a class.";
    cases.push_back({name, "GetMember", [](ParamEntry& e) { return e.GetMember("x")->IsError(); }, notClass});
    cases.push_back({name, "FindEntry", [](ParamEntry& e) { return e.FindEntry("x", *DefaultVisibleTest).IsNull(); },
                     notClass});
    cases.push_back({name, "FindEntryNoInheritance",
                     [](ParamEntry& e) { return e.FindEntryNoInheritance("x", *DefaultVisibleTest).IsNull(); }, notClass});
    cases.push_back({name, "CheckIfEntryExists",
                     [](ParamEntry& e) { return !e.CheckIfEntryExists("x", *DefaultVisibleTest); }, notClass});
    // True is the neutral answer here, where the look-ups above give the error entry, null or
    // false.
    cases.push_back({name, "RequestClassLoad", [](ParamEntry& e) { return e.RequestClassLoad("x", true); }, notClass});
    // Calls without a result return true, so for them the message and the unchanged tree are the
    // whole check.
    cases.push_back({name, "AddInt", [](ParamEntry& e) { e.Add(RStringB("x"), 1); return true; }, notClass});
    cases.push_back({name, "AddFloat", [](ParamEntry& e) { e.Add(RStringB("x"), 1.0f); return true; }, notClass});
    cases.push_back({name, "AddText", [](ParamEntry& e) { e.Add(RStringB("x"), RStringB("y")); return true; }, notClass});
    cases.push_back({name, "AddClass", [](ParamEntry& e) { return e.AddClass(RStringB("x")).IsNull(); }, notClass});
    cases.push_back({name, "AddArray", [](ParamEntry& e) { return e.AddArray(RStringB("x")).IsNull(); }, notClass});
    cases.push_back({name, "Delete", [](ParamEntry& e) { e.Delete("x"); return true; }, notClass});
    cases.push_back({name, "FindEntryPath", [](ParamEntry& e) { return e.FindEntryPath("a/b").IsNull(); }, notClassNoName});
    cases.push_back({name, "GetParent", [](ParamEntry& e) { return e.GetParent().IsNull(); }, notClassNoName});
    cases.push_back({name, "GetBase", [](ParamEntry& e) { return e.GetBase().IsNull(); }, notClassNoName});
    cases.push_back({name, "GetEntryCount", [](ParamEntry& e) { return e.GetEntryCount() == 0; }, notClassShort});
    cases.push_back({name, "GetEntry", [](ParamEntry& e) { return e.GetEntry(0)->IsError(); }, notClassShort});
    cases.push_back({name, "OptimizeFind", [](ParamEntry& e) { e.OptimizeFind(); return true; }, notClassShort});
  }
  // Array operations on values and classes.
  for (const char* name : {"v", "f", "i", "e", "C"})
  {
    // A class knows its parent and gives "F/C/"; values give just "v/". The std::string makes the
    // comparison one of text and not of pointers.
    std::string path = name == std::string("C") ? "F/C/" : std::string(name) + "/";
    std::string notArray = "'" + path + "' is not an array.";
    // Size, [], SetValue and DeleteValue name themselves in the message, while the adding calls
    // and Clear share the plain sentence.
    cases.push_back({name, "Size", [](ParamEntry& e) { return e.Size() == 0; }, "Size: '" + path + "' not an array"});
    cases.push_back({name, "Index", [](ParamEntry& e) { return IsEmptyElement(e[0]); }, "[]: '" + path + "' not an array"});
    cases.push_back({name, "SetValueAtInt", [](ParamEntry& e) { e.SetValue(0, 1); return true; },
                     "SetValue: '" + path + "' not an array"});
    cases.push_back({name, "SetValueAtFloat", [](ParamEntry& e) { e.SetValue(0, 1.0f); return true; },
                     "SetValue: '" + path + "' not an array"});
    cases.push_back({name, "SetValueAtText", [](ParamEntry& e) { e.SetValue(0, RStringB("x")); return true; },
                     "SetValue: '" + path + "' not an array"});
    cases.push_back({name, "DeleteValue", [](ParamEntry& e) { e.DeleteValue(0); return true; },
                     "DeleteValue: '" + path + "' not an array"});
    cases.push_back({name, "AddValueInt", [](ParamEntry& e) { e.AddValue(1); return true; }, notArray});
    cases.push_back({name, "AddValueText", [](ParamEntry& e) { e.AddValue(RStringB("x")); return true; }, notArray});
    cases.push_back({name, "AddNestedArray", [](ParamEntry& e) { return e.AddNestedArray() == nullptr; }, notArray});
    cases.push_back({name, "Clear", [](ParamEntry& e) { e.Clear(); return true; }, notArray});
  }
  // Value operations on classes, arrays, declarations, deletions and the
  // error entry (whose empty name gives the path "/").
  for (const char* name : {"C", "A", "D", "X", ""})
  {
    // The array, like a value, knows no parent and gives "A/", whereas C, D and X give paths from
    // F.
    std::string path = name == std::string("A") ? "A/" : *name ? std::string("F/") + name + "/" : std::string("/");
    std::string notValue = "'" + path + "' is not a value";
    cases.push_back({name, "ToInt", [](ParamEntry& e) { return e.ToInt() == 0; }, notValue});
    cases.push_back({name, "GetInt", [](ParamEntry& e) { return e.GetInt() == 0; }, notValue});
    cases.push_back({name, "ToFloat", [](ParamEntry& e) { return e.ToFloat() == 0; }, notValue});
    cases.push_back({name, "ToBool", [](ParamEntry& e) { return !e.ToBool(); }, notValue});
    cases.push_back({name, "ToString", [](ParamEntry& e) { return e.ToString().IsEmpty(); }, notValue});
    cases.push_back({name, "ToSharedString", [](ParamEntry& e) { return e.ToSharedString().IsEmpty(); }, notValue});
    cases.push_back({name, "GetValue", [](ParamEntry& e) { return e.GetValue().IsEmpty(); }, notValue});
    cases.push_back({name, "GetValueRaw", [](ParamEntry& e) { return e.GetValueRaw().IsEmpty(); }, notValue});
    cases.push_back({name, "SetValueInt", [](ParamEntry& e) { e.SetValue(1); return true; }, notValue});
    cases.push_back({name, "SetValueFloat", [](ParamEntry& e) { e.SetValue(1.0f); return true; }, notValue});
    cases.push_back({name, "SetValueText", [](ParamEntry& e) { e.SetValue(RStringB("x")); return true; }, notValue});
    cases.push_back({name, "CloneValue", [](ParamEntry& e) { return e.CloneValue() == nullptr; }, notValue});
  }
  // Declarations and deletions are classes without a body.
  for (const char* name : {"D", "X"})
  {
    std::string path = std::string("F/") + name + "/";
    // The wording differs from that for values: D and X are classes, but have nothing inside to
    // read.
    cases.push_back({name, "GetMember", [](ParamEntry& e) { return e.GetMember("x")->IsError(); },
                     "class '" + path + "' is not defined ('x' accessed)"});
    cases.push_back({name, "GetEntryCount", [](ParamEntry& e) { return e.GetEntryCount() == 0; },
                     "class '" + path + "' is not defined"});
    cases.push_back({name, "GetEntry", [](ParamEntry& e) { return e.GetEntry(0)->IsError(); },
                     "class '" + path + "' is not defined"});
  }
  return cases;
}

class WrongKind : public testing::TestWithParam<WrongKindCase>
{
};

TEST_P(WrongKind, ReportsOnceAtLevel3AndGivesTheNeutralResult)
{
  // Built anew for each case, so a call that did change something could not disturb the next one.
  KindTree tree;
  ParamEntry& entry = tree.Get(GetParam().entry);
  // Opened after the tree is built and the entry found, so that only messages of the call are
  // counted.
  CaptureAppFrame frame;
  EXPECT_TRUE(GetParam().run(entry));
  auto messages = frame.Messages();
  // Gathered for the failure output alone, to show what came when the count is wrong.
  std::string all;
  for (const auto& m : messages) all += m.text + "\n";
  // The error entry has no name: its path comes with that fault first.
  const size_t first = *GetParam().entry ? 0 : 1;
  ASSERT_EQ(messages.size(), first + 1) << all;
  if (first) { EXPECT_TRUE(IsFault(messages[0].text, "Bad context")) << messages[0].text; }
  EXPECT_EQ(messages[first].kind, CaptureAppFrame::ErrorLevel);
  EXPECT_EQ(messages[first].level, 3);
  EXPECT_EQ(messages[first].text, GetParam().message);
  // Nothing changed: the file still holds its eight members.
  EXPECT_EQ(tree.root.GetEntryCount(), 8);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, WrongKind, testing::ValuesIn(WrongKindCases()),
                         [](const testing::TestParamInfo<WrongKindCase>& info) {
                           // The error entry's empty name would give a test name that starts with
                           // an underscore, so it is spelled out.
                           std::string entry = *info.param.entry ? info.param.entry : "Error";
                           return entry + "_" + info.param.call;
                         });

// These calls are reported as faults and not at level 3, one for each call and in call order. The
// results are neutral all the same: null, empty, or visible.
TEST(ParamEntryFaults, OwnerAndSourceOperationsOfValuesAreInternalFaults)
{
  KindTree tree;
  ParamEntry& v = tree.Get("v");
  CaptureAppFrame frame;
  EXPECT_EQ(v.GetSource(), nullptr);
  EXPECT_TRUE(v.GetOwnerName().IsEmpty());
  EXPECT_TRUE(v.GetOwnerDebugName().IsEmpty());
  EXPECT_TRUE(v.IsVisible(*DefaultVisibleTest));
  v.SetSource(nullptr, true);
  v.DisableStreaming(true);
  auto failures = frame.Texts(CaptureAppFrame::Failure);
  ASSERT_EQ(failures.size(), 6u);
  EXPECT_TRUE(IsFault(failures[0], "Not supported")) << failures[0];
  EXPECT_TRUE(IsFault(failures[1], "Not supported"));
  EXPECT_TRUE(IsFault(failures[2], "Not supported"));
  EXPECT_TRUE(IsFault(failures[3], "ParamEntry does not know if it is visible"));
  EXPECT_TRUE(IsFault(failures[4], "Cannot set entry owner"));
  EXPECT_TRUE(IsFault(failures[5], "Cannot set entry streaming"));
}

// --- Context paths ------------------------------------------------------------

TEST(ParamContext, NamesMembersClassesAndValues)
{
  ParamClass root(RStringB("F"));
  ParamClassLockPtr c = root.AddClass("C");
  ParamClassLockPtr d = c->AddClass("D");
  c->Add("m", 1);
  // A member is set off by a dot, and a path without one ends in a slash.
  EXPECT_EQ(Str(GetContext(*c, "m")), "F/C.m");
  EXPECT_EQ(Str(GetContext(*c)), "F/C/");
  EXPECT_EQ(Str(GetContext(*d, "x")), "F/C/D.x");
  EXPECT_EQ(Str(GetContext(root)), "F/");
  // A value knows no parent.
  EXPECT_EQ(Str(GetContext(*c->GetMember("m").entry)), "m/");
  EXPECT_EQ(Str(GetContext(*c->GetMember("m").entry, "y")), "m.y");
}

TEST(ParamContext, NameWithoutTextIsABadContext)
{
  ParamFile file;
  ParamClassLockPtr c = file.AddClass("C");
  c->Add("m", 1);
  CaptureAppFrame frame;
  // Named all the way up: nothing to report.
  EXPECT_EQ(Str(GetContext(*c->GetMember("m").entry)), "m/");
  EXPECT_EQ(frame.Count(), 0u);
  // The file has no name yet: read as empty, and reported once per path.
  EXPECT_EQ(Str(GetContext(*c, "m")), "/C.m");
  EXPECT_EQ(Str(GetContext(file)), "/");
  auto failures = frame.Texts(CaptureAppFrame::Failure);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_TRUE(IsFault(failures[0], "Bad context")) << failures[0];
  EXPECT_TRUE(IsFault(failures[1], "Bad context")) << failures[1];
  EXPECT_EQ(frame.Count(), 2u);
  // With a name the same path is reported no more: the count stays at the 2 from before.
  file.SetName(RStringB("F"));
  EXPECT_EQ(Str(GetContext(*c, "m")), "F/C.m");
  EXPECT_EQ(frame.Count(), 2u);
}

TEST(ParamContext, LongPathLosesItsInnerEnd)
{
  std::string outer(300, 'a'), inner(300, 'b');
  ParamClass root(RStringB(outer.c_str()));
  ParamClassLockPtr c = root.AddClass(RStringB(inner.c_str()));
  RString path = GetContext(*c, "member");
  EXPECT_EQ(path.GetLength(), 511);
  // 300 letters a, the slash and 210 letters b make 511, so the rest of the inner name and all of
  // ".member" are cut.
  EXPECT_EQ(Str(path), (outer + "/" + inner).substr(0, 511));
}

// --- Handles and the error entry ----------------------------------------------

TEST(ParamEntryHandle, CopiesLockAndReleaseTheHolder)
{
  ParamClass root(RStringB("F"));
  root.Add("v", 1);
  // Counts are compared with this start, one more for each living handle.
  int before = root.GetLockCount();
  {
    ParamEntryHandle h = root.GetMember("v");
    EXPECT_EQ(root.GetLockCount(), before + 1);
    ParamEntryHandle a = h;
    ParamEntryHandle b(a);
    EXPECT_EQ(root.GetLockCount(), before + 3);
    const ParamEntryHandle& same = b;
    // Self-assignment must not let go of the holder before taking it again; b still reads 1
    // afterwards.
    b = same;
    a = ParamEntryHandle();
    // h and b are left, as assigning an empty handle to a released its lock.
    EXPECT_EQ(root.GetLockCount(), before + 2);
    EXPECT_EQ(b.ToInt(), 1);
  }
  EXPECT_EQ(root.GetLockCount(), before);
}

TEST(ParamEntryError, IsTheSharedEmptyClass)
{
  ParamEntryHandle error = ParamEntryErrorHandle();
  EXPECT_TRUE(error.IsEntry(&ParamEntryErrorInstance));
  EXPECT_TRUE(error->IsError());
  EXPECT_TRUE(error->IsClass());
  EXPECT_EQ(error.holder.GetRef(), &ParamEntryErrorInstance);
  // Compared with a start value, because the handle above already holds a lock on the shared
  // object.
  int locks = ParamEntryErrorInstance.GetLockCount();
  {
    ParamEntryHandle copy = error;
    EXPECT_EQ(ParamEntryErrorInstance.GetLockCount(), locks + 1);
  }
  EXPECT_EQ(ParamEntryErrorInstance.GetLockCount(), locks);
}

TEST(ParamEntryError, CallersNeverChangeIt)
{
  ParamEntryHandle error = ParamEntryErrorHandle();
  // Values added to the error entry are dropped, as the entry count of 0 below shows, and the
  // modes set after them do not stick either.
  error->Add(RStringB("i"), 1);
  error->Add(RStringB("f"), 1.0f);
  error->Add(RStringB("s"), RStringB("x"));
  error->SetAccessMode(2);
  error->SetAccessModeDeep(2);
  {
    // What a caller adds lands in a class of its own, which works like any
    // other and goes with its last lock.
    ParamClassLockPtr added = error->AddClass(RStringB("k"));
    ASSERT_FALSE(added.IsNull());
    // Had the shared entry itself come back, x and sub would show up for later users of it.
    EXPECT_NE(added.GetRef(), &ParamEntryErrorInstance);
    added->Add(RStringB("x"), 5);
    ParamClassLockPtr sub = added->AddClass(RStringB("sub"));
    EXPECT_EQ(added->GetMember("x").ToInt(), 5);
    ParamEntryHandle array = error->AddArray(RStringB("a"));
    ASSERT_FALSE(array.IsNull());
    array->AddValue(7);
    EXPECT_EQ(array[0].GetInt(), 7);
  }
  EXPECT_EQ(ParamEntryErrorInstance.GetEntryCount(), 0);
  EXPECT_EQ(ParamEntryErrorInstance.GetAccessMode(), -1);
  // Opened only now, so messages from the additions above do not count.
  CaptureAppFrame frame;
  EXPECT_TRUE(error->GetMember("x")->IsError());
  // The error entry has an empty name, so the path starts at the dot.
  EXPECT_EQ(Level3(frame), std::vector<std::string>{"No entry '.x'."});
}

TEST(ParamEntryError, EmptyArrayValueOfTheDefaultIndexStaysEmpty)
{
  KindTree tree;
  CaptureAppFrame frame;
  IParamArrayValue& first = tree.Get("v")[0];
  // Three kinds of write, none of which may stick: the element is shared, and the reads below come
  // from other entries and other indices.
  first.SetValue(RStringB("changed"));
  first.SetValue(5);
  first.SetValue(2.5f);
  IParamArrayValue& later = tree.Get("C")[3];
  EXPECT_TRUE(later.GetValue().IsEmpty());
  EXPECT_EQ(later.GetInt(), 0);
  {
    // A caller's counted pointer cannot free the shared element.
    RefPtr<IParamArrayValue> held(&later);
  }
  // Reads the element once more after the counted pointer has let go of it.
  EXPECT_TRUE(tree.Get("f")[1].GetValue().IsEmpty());
}

// --- Hooks --------------------------------------------------------------------

TEST(ParamHooks, DefaultsEvaluateToTheTextAndLocaliseToTheKey)
{
  ParamFile file;
  Evaluator* evaluator = file.GetOrCreateEvaluator(0, 0);
  ASSERT_NE(evaluator, nullptr);
  // The evaluator is made on the first request and kept, so the second gives the same object.
  EXPECT_EQ(file.GetOrCreateEvaluator(0, 0), evaluator);
  // The default hands the text back as it is: "(1+2)" does not become 3, and the number forms give
  // 0.
  EXPECT_EQ(Str(evaluator->EvaluateString("(1+2)")), "(1+2)");
  EXPECT_EQ(evaluator->EvaluateFloat("1+2"), 0.0f);
  EXPECT_EQ(evaluator->EvaluateEnumValue("1+2"), 0.0f);
  EXPECT_EQ(Str(CurrentLocalizeStringFunctions->Localize("STR_YES")), "STR_YES");
}

// Records every operation, the one that nothing calls included.
class EveryCallEvaluator : public RecordingEvaluator
{
public:
  // The list is not owned and must outlive the evaluator.
  explicit EveryCallEvaluator(std::vector<std::string>& calls) : RecordingEvaluator(calls, 1) {}
  void ReadEnumTable(SerializeBinStream& f) override
  {
    // Recorded before the base does its own work on the stream, so loading goes on as it would
    // without the record.
    Record("read enums");
    RecordingEvaluator::ReadEnumTable(f);
  }
  void WriteEnumTable(SerializeBinStream& f) override
  {
    Record("write enums");
    RecordingEvaluator::WriteEnumTable(f);
  }
  // Leaves a mark in the list, so that a stray call through this slot would be seen.
  void Reserved() override { Record("reserved"); }
  float EvaluateEnumValue(const char* text) override
  {
    Record(std::string("enum ") + text);
    return 0;
  }
  void Execute(const char* text) override { Record(std::string("exec ") + text); }
  void DefineEnumValue(const char* name, float, int, int) override { Record(std::string("define ") + name); }
};

class EveryCallFunctions : public EvaluatorFunctions
{
public:
  // Evaluators made here write to one list, so the calls of the saved and the loaded file appear
  // in one order.
  Evaluator* CreateEvaluator(int, int, int) override { return new EveryCallEvaluator(calls); }
  std::vector<std::string> calls;
};

TEST(ParamHooks, TheSlotThatNothingCallsIsNeverCalled)
{
  // The default does nothing.
  Evaluator().Reserved();
  EveryCallFunctions functions;
  EvaluatorHookScope scope(&functions);
  // The enum, __EXEC and __EVAL parts reach the evaluator during parsing; e, v and the array do so
  // only when they are read.
  const std::string text = "enum { A = 1 }; __EXEC(x); s = __EVAL(t); e = @u; v = w; a[] = {@y};";
  QIPreprocessedStream in(new QIStrStream(text.data(), text.size()));
  ParamFile file;
  ASSERT_EQ(file.ParseStream(in), 0);
  file.GetMember("e").GetValue();
  // Reading an expression as text is enclosed in begin and end, while the float form is a single
  // call.
  file.GetMember("e")->ToFloat();
  file.GetMember("v")->ToFloat();
  file.GetMember("a")[0].GetValue();
  QOStrStream out;
  ASSERT_TRUE(file.SaveBinStream(out));
  QIStrStream back;
  back.InitFromOStream(out);
  ParamFile loaded;
  ASSERT_TRUE(loaded.LoadBinFromStream(back, nullptr));
  // Comparing the whole list is what proves the point: one "reserved" in it would fail the test.
  // Parsing gives the entries up to the first "end", the four reads give the next eight, and
  // saving and loading give one each.
  EXPECT_EQ(functions.calls,
            (std::vector<std::string>{"begin", "enum 1", "define A", "exec x", "string (t)", "end", "begin",
                                      "string u", "end", "float u", "float w", "begin", "string y", "end",
                                      "write enums", "read enums"}));
}

TEST(ParamHooks, FileMakesItsEvaluatorThroughTheHook)
{
  RecordingEvaluatorFunctions functions;
  EvaluatorHookScope scope(&functions);
  ParamFile file;
  // There is no evaluator until one is asked for.
  EXPECT_EQ(file.GetEvaluator(), nullptr);
  file.GetOrCreateEvaluator(4, 5);
  // The two numbers reach the hook as given, followed by a 1 that the file adds.
  EXPECT_EQ(functions.arguments, (std::vector<int>{4, 5, 1}));
  file.Clear();
  // Clear drops the evaluator, so a pointer got before it must not be used after it.
  EXPECT_EQ(file.GetEvaluator(), nullptr);
}
} // namespace
