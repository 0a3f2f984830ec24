/*
 * Parses short texts into trees, merges one tree into another, reorders entries or sums a check
 * value, and compares what comes out with a compact dump of the tree. The merge tests share one
 * path: target and source are parsed, Update runs on the target or on one class in it, and then
 * the return value, the changed flag, the dump and the captured messages are looked at. Where
 * messages count, the capturing frame has to exist before the call that produces them. Messages
 * name entries by the path cfg/..., which comes from the default file name of ParseString.
 */
#include "El/ParamFile/tests/paramTestSupport.hpp"
#include "El/ParamFile/tests/paramTextSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ParamTest;
using ParamText::Dump;
using ParamText::ParseString;

namespace
{
// Searches the owner itself and not its base classes, and gives null for a missing name, which is
// how the tests see that a class was deleted. The pointer still belongs to the owner.
ParamClass* ClassOf(ParamClass& owner, const char* name)
{
  ParamEntryHandle found = owner.FindEntryNoInheritance(name, *DefaultVisibleTest);
  return found.entry ? found.entry->GetClassInterface() : nullptr;
}

struct MergeCase
{
  const char* target;
  const char* source;
  // What Update returns, which does not tell whether anything changed: rows that replace or add
  // values still give true. The second row gives false, as the target keeps b, which the source
  // lacks.
  bool result;
  // The target in the default form of Dump, with the kind before each value: i5 is an int, s"n" a
  // text. Order counts, so an entry that moved shows up as a difference.
  const char* tree;
};

class UpdateMerge : public testing::TestWithParam<MergeCase>
{
};

TEST_P(UpdateMerge, GivesTheTreeAndResult)
{
  const MergeCase& c = GetParam();
  CaptureAppFrame frame;
  ParamFile target, source;
  ASSERT_EQ(ParseString(target, c.target), 0);
  ASSERT_EQ(ParseString(source, c.source), 0);
  EXPECT_EQ(target.Update(source), c.result);
  EXPECT_EQ(Dump(target), c.tree);
}

// In the second row a is replaced by a copy at the end, which leaves b in front, and then c is
// added: b=2, a=5, c="n". In the first row a moves behind b[] and C for the same reason, although
// its value stays 1.
const MergeCase MergeCases[] = {
  // Values go to the end as copies; arrays and classes stay in place.
  {"a = 1; b[] = {1}; class C { x = 1; };", "a = 1; b[] = {1}; class C { x = 1; };", true,
   "b[]={i1};class C{x=i1;};a=i1;"},
  {"a = 1; b = 2;", "a = 5; c = \"n\";", false, "b=i2;a=i5;c=s\"n\";"},
  {"a = 1;", "a = 1; b[] = {2, {3}};", true, "a=i1;b[]={i2,{i3}};"},
  {"b[] = {1, 2};", "b[] = {3};", true, "b[]={i3};"},
  {"class C { x = 1; };", "class C { x = 2; class D { y = 3; }; };", true, "class C{x=i2;class D{y=i3;};};"},
  {"class A {}; class B {}; class C : A {};", "class A {}; class B {}; class C : B {};", true,
   "class A{};class B{};class C:B{};"},
  {"class A {}; class C : A {};", "class A {}; class C {};", true, "class A{};class C{};"},
  {"class C { x = 1; }; d = 1;", "delete C; d = 1;", true, "d=i1;"},
  {"d = 1;", "delete C; d = 1;", true, "d=i1;"},
  // A declaration of a class the target lacks makes an empty class.
  {"a = 1;", "a = 1; class D;", false, "a=i1;class D{};"},
  {"class D { x = 1; };", "class D;", true, "class D{x=i1;};"},
};

INSTANTIATE_TEST_SUITE_P(Trees, UpdateMerge, testing::ValuesIn(MergeCases));

TEST(Update, IdenticalCopyReplacesValuesByCopies)
{
  ParamFile target, source;
  ASSERT_EQ(ParseString(target, "a = 1; s = \"t\";"), 0);
  ASSERT_EQ(ParseString(source, "a = 1; s = \"t\";"), 0);
  using StringValue = ParamValueSpec<ParamRawValue>;
  // Fetches the entry anew on each call. Update replaces the object, so a pointer kept from before
  // the merge must not be used after it.
  auto text = [](ParamFile& file) {
    return static_cast<StringValue*>(file.FindEntry("s", *DefaultVisibleTest).entry);
  };
  // Parsing has to have pointed the value at its file, or the null found after the merge would
  // prove nothing.
  ASSERT_EQ(text(target)->GetRawValue()._file, &target);
  bool changed = false;
  // The entries are exchanged for copies here, yet equal values leave the changed flag false.
  EXPECT_TRUE(target.Update(source, changed, false, false));
  EXPECT_FALSE(changed);
  // A copy knows no file until the caller points it at one.
  EXPECT_EQ(text(target)->GetRawValue()._file, nullptr);
  EXPECT_NE(text(target), text(source));
  EXPECT_EQ(Dump(target), Dump(source));
}

TEST(Update, ArraysShareTheSourceElements)
{
  ParamFile target, source;
  ASSERT_EQ(ParseString(target, "b[] = {1};"), 0);
  ASSERT_EQ(ParseString(source, "b[] = {7, 8};"), 0);
  EXPECT_TRUE(target.Update(source));
  // Compares addresses, not values: both arrays hold the very same second element, the 8. The
  // target had one element before, so index 1 exists only thanks to the merge.
  EXPECT_EQ(&target.FindEntry("b", *DefaultVisibleTest)->operator[](1),
            &source.FindEntry("b", *DefaultVisibleTest)->operator[](1));
}

// B derives from A, so A has to stay; removing it would leave B with a base that no longer exists.
TEST(Update, DeletionOfABaseClassIsRefused)
{
  CaptureAppFrame frame;
  ParamFile target, source;
  ASSERT_EQ(ParseString(target, "class A { class Inner {}; }; class B : A {};"), 0);
  ASSERT_EQ(ParseString(source, "delete A; class B : A {};"), 0);
  bool changed = false;
  target.Update(source, changed, false, false);
  // The flag is set even though A is still there, so it is no proof that a deletion took place.
  EXPECT_TRUE(changed);
  EXPECT_NE(ClassOf(target, "A"), nullptr);
  EXPECT_TRUE(frame.Contains("Cannot delete class A, it is referenced somewhere (used as a base class probably)."));
}

// J derives from I, but both live inside A and go away with it. Such inner references do not hold
// A back, unlike a derived class outside it, and no message appears.
TEST(Update, DeletionOfAClassWithSubClassesOnlyGoesThrough)
{
  CaptureAppFrame frame;
  ParamFile target, source;
  ASSERT_EQ(ParseString(target, "class A { class I {}; class J : I {}; };"), 0);
  ASSERT_EQ(ParseString(source, "delete A;"), 0);
  EXPECT_TRUE(target.Update(source));
  EXPECT_EQ(ClassOf(target, "A"), nullptr);
  EXPECT_EQ(frame.Count(), 0u);
}

TEST(Update, ProtectedBaseChangeIsRefused)
{
  CaptureAppFrame frame;
  ParamFile target, source;
  ASSERT_EQ(ParseString(target, "class A {}; class B {}; class C : A { access = 1; };"), 0);
  ASSERT_EQ(ParseString(source, "class A {}; class B {}; class C : B {};"), 0);
  // Both pointers are taken before the merge, so that the base can be compared by identity
  // afterwards.
  ParamClass* c = ClassOf(target, "C");
  ParamClass* a = ClassOf(target, "A");
  bool changed = false;
  // The third argument turns protection on. With access 1 on C, the change of base from A to B is
  // refused, and two messages report it.
  EXPECT_FALSE(c->Update(*ClassOf(source, "C"), changed, true, false));
  EXPECT_EQ(c->GetBaseClass(), a);
  EXPECT_TRUE(frame.Contains("Updating base class A->B, by cfg/C/"));
  EXPECT_TRUE(frame.Contains("Trying to modify add-only entry cfg/C.** Update base A->B **, by cfg/C/"));
}

TEST(Update, ReadOnlyTargetRefusesEverythingWhenProtected)
{
  CaptureAppFrame frame;
  ParamFile target, source;
  ASSERT_EQ(ParseString(target, "class C { access = 2; x = 1; };"), 0);
  ASSERT_EQ(ParseString(source, "class C { x = 2; };"), 0);
  ParamClass* c = ClassOf(target, "C");
  bool changed = false;
  // With access 2 and protection on, the whole update is refused, so x keeps 1.
  EXPECT_FALSE(c->Update(*ClassOf(source, "C"), changed, true, false));
  EXPECT_EQ(c->FindEntry("x", *DefaultVisibleTest).ToInt(), 1);
  EXPECT_TRUE(frame.Contains("Trying to modify read-only entry cfg/C.** Update **, by cfg/C/"));
  // Without protection the mode does not guard the values.
  // (The target keeps its access member, which the source lacks.)
  EXPECT_FALSE(c->Update(*ClassOf(source, "C"), changed, false, false));
  // The new value did go in this time, so false from Update does not mean that the target was left
  // alone.
  EXPECT_EQ(c->FindEntry("x", *DefaultVisibleTest).ToInt(), 2);
}

TEST(Update, AddOnlyTargetTakesNewValuesOnlyWhenProtected)
{
  CaptureAppFrame frame;
  ParamFile target, source;
  ASSERT_EQ(ParseString(target, "class C { access = 1; x = 1; };"), 0);
  ASSERT_EQ(ParseString(source, "class C { x = 2; y = 3; };"), 0);
  ParamClass* c = ClassOf(target, "C");
  bool changed = false;
  EXPECT_FALSE(c->Update(*ClassOf(source, "C"), changed, true, false));
  // The leading /1 is the access mode of the class handed to Dump as root; access also appears as
  // an ordinary entry. Neither the new x nor y shows up.
  EXPECT_EQ(Dump(*c), "/1 access=i1;x=i1;");
  EXPECT_TRUE(frame.Contains("Trying to modify add-only entry cfg/C.**Update** entryx"));
  EXPECT_TRUE(frame.Contains("Trying to modify add-only entry cfg/C.**Update**"));
}

TEST(Update, KindConflictsFail)
{
  CaptureAppFrame frame;
  ParamFile target, source;
  ASSERT_EQ(ParseString(target, "a = 1; b = 2;"), 0);
  ASSERT_EQ(ParseString(source, "class a {};"), 0);
  EXPECT_FALSE(target.Update(source));
  EXPECT_TRUE(frame.Contains("Cannot update non class from class cfg/a/"));
  ParamFile arrays;
  ASSERT_EQ(ParseString(arrays, "b[] = {1};"), 0);
  // Uses the same target again: the first source did not mention b, so b is still the plain value
  // 2 when the array b[] arrives.
  EXPECT_FALSE(target.Update(arrays));
  EXPECT_TRUE(frame.Contains("b/: Cannot update non array from array"));
}

TEST(Update, MissingBaseFails)
{
  CaptureAppFrame frame;
  ParamFile target, source;
  ASSERT_EQ(ParseString(target, "class C {};"), 0);
  ASSERT_EQ(ParseString(source, "class X {}; class C : X {};"), 0);
  ParamClass* c = ClassOf(target, "C");
  bool changed = false;
  // Updates C alone, so X from the source never reaches the target, and the base name cannot be
  // resolved there.
  EXPECT_FALSE(c->Update(*ClassOf(source, "C"), changed, false, false));
  EXPECT_TRUE(frame.Contains("Error updating 'cfg/C/' by 'cfg/C/', base 'X'"));
  EXPECT_TRUE(frame.Contains("cfg/C/: Cannot find base class 'X'"));
}

// --- Ordering -----------------------------------------------------------------

TEST(Ordering, MoveToEndTakesDerivedClassesAlong)
{
  ParamFile file;
  ASSERT_EQ(ParseString(file, "class A {}; class B : A {}; x = 1; class C : B {}; class D {};"), 0);
  // Index 0 is A. B derives from A and C from B, so all three move behind x and D in their old
  // order, which keeps each base in front of its derived classes.
  file.MoveToEnd(0);
  EXPECT_EQ(Dump(file), "x=i1;class D{};class A{};class B:A{};class C:B{};");
}

TEST(Ordering, SetBaseOrderedMovesTheClassBehindItsBase)
{
  ParamFile file;
  ASSERT_EQ(ParseString(file, "class C {}; x = 1; class A {};"), 0);
  ParamClass* c = ClassOf(file, "C");
  // C stands before A at first. A base has to come before the class derived from it, so C is moved
  // to the end as well as given its base.
  EXPECT_TRUE(c->SetBaseOrdered("A", false));
  EXPECT_EQ(Dump(file), "x=i1;class A{};class C:A{};");
  // An empty name takes the base away, while a name that is not found makes the call fail.
  EXPECT_TRUE(c->SetBaseOrdered("", false));
  EXPECT_EQ(c->GetBaseClass(), nullptr);
  CaptureAppFrame frame;
  EXPECT_FALSE(c->SetBaseOrdered("Missing", false));
}

TEST(Ordering, IndexFollowsMoves)
{
  ParamFile file;
  ASSERT_EQ(ParseString(file, "class A {}; class B : A {}; x = 1;"), 0);
  // Has to run before the move, so that the lookups below are tried on entries that have shifted
  // since. The order A, B, x turns into x, A, B, because B follows its base.
  file.OptimizeFind();
  file.MoveToEnd(0);
  for (int i = 0; i < file.GetEntryCount(); i++)
    EXPECT_EQ(file.FindIndex(file.GetEntry(i)->GetName().CStr()), i);
}

// --- Check value --------------------------------------------------------------

TEST(CheckValue, VerifiedClassAddsItsContentThenItsNames)
{
  ParamFile file;
  ASSERT_EQ(ParseString(file, "class Base {}; class P { class V : Base { access = 3; s = \"ab\"; }; n = 9; };"), 0);
  ByteSum sum;
  EXPECT_TRUE(file.HasCheckValueContent());
  file.CalculateCheckValue(sum);
  // The access value 3 comes first as four bytes, lowest first, then the text of s, then the class
  // name V and its base name. The 9 of n is absent, because P itself does not have access 3.
  std::vector<uint8_t> expected = {3, 0, 0, 0, 'a', 'b', 'V', 'B', 'a', 's', 'e'};
  EXPECT_EQ(sum.bytes, expected);
  EXPECT_EQ(file.GetCheckValueClassCount(), 3);
  // The class with access 3 comes first, then the classes around it outwards to the file. An index
  // past the last one gives null.
  EXPECT_EQ(file.GetCheckValueClass(0), ClassOf(*ClassOf(file, "P"), "V"));
  EXPECT_EQ(file.GetCheckValueClass(1), ClassOf(file, "P"));
  EXPECT_EQ(file.GetCheckValueClass(2), &file);
  EXPECT_EQ(file.GetCheckValueClass(3), nullptr);
}

// Access 2 is not enough to take part: no bytes are summed and no classes are listed.
TEST(CheckValue, UnprotectedTreeHasNone)
{
  ParamFile file;
  ASSERT_EQ(ParseString(file, "class A { access = 2; x = 1; }; y = 2;"), 0);
  ByteSum sum;
  EXPECT_FALSE(file.HasCheckValueContent());
  file.CalculateCheckValue(sum);
  EXPECT_TRUE(sum.bytes.empty());
  EXPECT_EQ(file.GetCheckValueClassCount(), 0);
}
} // namespace
