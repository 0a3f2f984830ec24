/*
 * Builds small trees of classes in memory and checks look-up through bases and parents, paths,
 * locks, deletion while in use, access modes, an index, saved statements and the check value. Most
 * trees are made with Sub, whose bare pointers rely on the tree to keep the class, and read
 * through ParamEntryHandle, which locks the class that holds the entry. Parent links and base
 * links are locks too, so a class cut from its tree lives on until its last user lets go. A
 * CaptureAppFrame gathers the messages raised while it is open, so its place after the set-up
 * decides what a test sees.
 */
#include "El/ParamFile/tests/paramTestSupport.hpp"
#include "El/ParamFile/tests/paramTextSupport.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

using namespace ParamTest;

namespace
{
// The lock taken by AddClass ends with this function, so the result carries none: it is good while
// the class stays in the tree or something else locks it.
ParamClass* Sub(ParamClass& owner, const char* name)
{
  ParamClassLockPtr cls = owner.AddClass(RStringB(name));
  return cls.GetRef();
}

// Hides entries of one name in one class.
class HideIn : public IParamVisibleTest
{
public:
  // The owner is kept by reference and must outlive this object; the name is copied.
  HideIn(const ParamClass& owner, const char* name) : _owner(owner), _name(name) {}
  bool IsEntryVisible(const ParamClass& owner, const ParamEntry& entry) const override
  {
    // The owner is compared by address and the name with regard to case. HideIn(*b, "x") thus
    // hides x stored in B but leaves x stored in B's base in view.
    return &owner != &_owner || _name != entry.GetName().CStr();
  }
  // Hides no root, so a class found invisible with this test was hidden by the entry test above.
  bool IsRootVisible(const ParamClass&) const override { return true; }

private:
  const ParamClass& _owner;
  std::string _name;
};

// --- Look-up ------------------------------------------------------------------

class Inheritance : public testing::Test
{
protected:
  // F { A { x=1; y=2; }  B : A { x=3; } }
  Inheritance() : file(RStringB("F"))
  {
    a = Sub(file, "A");
    b = Sub(file, "B");
    b->SetBase(a);
    // x differs between the two classes so that the value read tells which one answered: 3 is B's
    // own, 1 is A's. y is in A alone.
    a->Add(RStringB("x"), 1);
    a->Add(RStringB("y"), 2);
    b->Add(RStringB("x"), 3);
    // Gives B a second entry of its own, at index 1 after x, which EntryByIndex counts on.
    b->Add(RStringB("width"), 4);
  }

  ParamClass file;
  // Both classes belong to file and are not locked by these pointers.
  ParamClass* a;
  ParamClass* b;
};

TEST_F(Inheritance, NamesMatchWithoutCase)
{
  EXPECT_EQ(b->FindEntry("WIDTH", *DefaultVisibleTest).ToInt(), 4);
  EXPECT_EQ(file.FindEntry("a", *DefaultVisibleTest).entry, a);
}

TEST_F(Inheritance, OwnEntryBeforeTheBase)
{
  EXPECT_EQ(b->FindEntry("x", *DefaultVisibleTest).ToInt(), 3);
  ParamEntryHandle y = b->FindEntry("y", *DefaultVisibleTest);
  EXPECT_EQ(y.ToInt(), 2);
  // FindEntry gives the class that stores the entry as the holder, here the base A, so this is the
  // form that tells where a value lives.
  EXPECT_EQ(y.holder.GetRef(), a);
  // The member look-up holds the class it was asked.
  ParamEntryHandle member = b->GetMember("y");
  EXPECT_EQ(member.entry, y.entry);
  EXPECT_EQ(member.holder.GetRef(), b);
  EXPECT_TRUE(b->FindEntryNoInheritance("y", *DefaultVisibleTest).IsNull());
}

// With B's x hidden the search does not stop there: it logs the entry and goes on to A, so the
// result is 1 and not 3.
TEST_F(Inheritance, HiddenEntryIsLoggedAndTheBaseAnswers)
{
  HideIn hide(*b, "x");
  CaptureAppFrame frame;
  EXPECT_EQ(b->FindEntry("x", hide).ToInt(), 1);
  // Read before CheckIfEntryExists runs, so the list holds what the one FindEntry logged.
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log), std::vector<std::string>{"Entry x in B is not visible"});
  EXPECT_TRUE(b->CheckIfEntryExists("x", hide));
}

// GetMember answers an unknown name with the shared error entry, which can be used like any entry,
// while FindEntry gives a null handle that the caller has to test first.
TEST_F(Inheritance, MissingMemberReportsItsPathAndGivesTheErrorEntry)
{
  CaptureAppFrame frame;
  ParamEntryHandle missing = b->GetMember("missing");
  EXPECT_TRUE(missing->IsError());
  EXPECT_TRUE(missing.IsEntry(&ParamEntryErrorInstance));
  EXPECT_EQ(Level3(frame), std::vector<std::string>{"No entry 'F/B.missing'."});
  EXPECT_TRUE(b->FindEntry("missing", *DefaultVisibleTest).IsNull());
}

// For a class, entry and holder are the same object, so a handle to B locks B and not the file
// around it. For a value the holder is a class that contains or inherits it.
TEST_F(Inheritance, ClassResultHoldsItself)
{
  ParamEntryHandle found = file.GetMember("B");
  EXPECT_EQ(found.entry, b);
  EXPECT_EQ(found.holder.GetRef(), b);
  ParamEntryHandle base = b->GetBase();
  EXPECT_EQ(base.entry, a);
  EXPECT_EQ(b->GetParent().entry, &file);
  EXPECT_TRUE(file.GetParent().IsNull());
  EXPECT_TRUE(a->GetBase().IsNull());
}

TEST_F(Inheritance, EntryByIndex)
{
  // Counts B's own entries: y of the base is not among them, so the valid indices are 0 and 1.
  EXPECT_EQ(b->GetEntryCount(), 2);
  EXPECT_EQ(b->GetEntry(1).ToInt(), 4);
  CaptureAppFrame frame;
  // An index past either end gives the error entry without a message, whereas a missing name is
  // reported.
  EXPECT_TRUE(b->GetEntry(2)->IsError());
  EXPECT_TRUE(b->GetEntry(-1)->IsError());
  EXPECT_EQ(frame.Count(), 0u);
}

// Scope search: C (parent P, P's base Q); C's base B lives in S.
//   R { S { B { b=1; n4=4; } n4=40; }  Q { n3=3; n2=20; }  P : Q { n2=2; C : B {} }  n3=30; n5=5; }
class ScopeOrder : public testing::Test
{
protected:
  ScopeOrder() : r(RStringB("R"))
  {
    // Repeated names carry different values so that the number shows who answered: n2 is 2 in P
    // and 20 in Q, n3 is 3 in Q and 30 in R, n4 is 4 in B and 40 in S.
    ParamClass* s = Sub(r, "S");
    ParamClass* b = Sub(*s, "B");
    b->Add(RStringB("b"), 1);
    b->Add(RStringB("n4"), 4);
    s->Add(RStringB("n4"), 40);
    ParamClass* q = Sub(r, "Q");
    q->Add(RStringB("n3"), 3);
    q->Add(RStringB("n2"), 20);
    ParamClass* p = Sub(r, "P");
    p->SetBase(q);
    p->Add(RStringB("n2"), 2);
    c = Sub(*p, "C");
    c->SetBase(b);
    r.Add(RStringB("n3"), 30);
    r.Add(RStringB("n5"), 5);
  }

  ParamClass r;
  ParamClass* c;
};

// n2 gives 2 because P is asked before its base Q (20). n3 gives 3 because Q is asked before the
// next parent R (30). n4 gives B's 4, and n5 is found only once the search has reached the root.
TEST_F(ScopeOrder, BasesThenParentsButNeverTheParentsOfABase)
{
  struct Case
  {
    const char* name;
    int value; // 0: not found
  };
  for (Case k : {Case{"b", 1}, Case{"n2", 2}, Case{"n3", 3}, Case{"n4", 4}, Case{"n5", 5}, Case{"zz", 0}})
  {
    // The first flag lets the search go on to parents, the second to bases.
    ParamEntryHandle found = c->FindCore(k.name, true, true, *DefaultVisibleTest);
    if (k.value == 0)
      EXPECT_TRUE(found.IsNull()) << k.name;
    else
      EXPECT_EQ(found.IsNull() ? -1 : found.ToInt(), k.value) << k.name;
  }
  // Without parents only the base chain; S's n4=40 is never reached.
  EXPECT_TRUE(c->FindCore("n2", false, true, *DefaultVisibleTest).IsNull());
  // Without bases: C, P, R; Q is P's base and is skipped.
  EXPECT_TRUE(c->FindCore("b", true, false, *DefaultVisibleTest).IsNull());
  // The same name gave 3 with bases allowed; with Q left out, R answers.
  EXPECT_EQ(c->FindCore("n3", true, false, *DefaultVisibleTest).ToInt(), 30);
}

// The existence check takes a narrower way than FindCore: n2 is found from C by a full search and
// yet does not exist here. One answer cannot stand in for the other.
TEST_F(ScopeOrder, ExistenceAsksTheBaseInsteadOfTheParent)
{
  // C has a base, so P, Q and R are not asked; B has none, so S is.
  EXPECT_FALSE(c->CheckIfEntryExists("n2", *DefaultVisibleTest));
  EXPECT_TRUE(c->CheckIfEntryExists("b", *DefaultVisibleTest));
  EXPECT_TRUE(c->CheckIfEntryExists("n4", *DefaultVisibleTest));
  // Without a base C turns to P. P has the base Q and Q has none, so n5 is reached by way of P, Q
  // and then Q's parent R.
  c->SetBase(nullptr);
  EXPECT_TRUE(c->CheckIfEntryExists("n2", *DefaultVisibleTest));
  EXPECT_TRUE(c->CheckIfEntryExists("n5", *DefaultVisibleTest));
}

TEST_F(ScopeOrder, VisibilityFollowsTheParentChain)
{
  // A class is its own holder, so this is P itself and not R.
  ParamClass* p = r.FindEntry("P", *DefaultVisibleTest).holder.GetRef();
  EXPECT_TRUE(c->IsVisible(*DefaultVisibleTest));
  // C is not hidden itself; hiding its parent P in R is enough, since the links up to the root
  // count. Hiding n2, which is no link of that chain, changes nothing.
  EXPECT_FALSE(c->IsVisible(HideIn(r, "P")));
  EXPECT_FALSE(c->IsVisible(HideIn(*p, "C")));
  EXPECT_TRUE(c->IsVisible(HideIn(*p, "n2")));
  EXPECT_EQ(c->GetRoot(), &r);
}

struct PathCase
{
  const char* path;
  const char* result; // name of the class the path gives
};

class FindPath : public testing::TestWithParam<PathCase>
{
};

// The walk stops at the first step that names no subclass and gives the class reached so far, with
// no message. "zz/a" therefore gives F, and "a/b/c" gives a because b is a value. An empty step in
// the middle stops it too: "a//c" gives a and not c.
TEST_P(FindPath, GivesTheDeepestClassReached)
{
  // F { a { b=1; c { } } }
  ParamClass file(RStringB("F"));
  ParamClass* a = Sub(file, "a");
  a->Add(RStringB("b"), 1);
  Sub(*a, "c");
  CaptureAppFrame frame;
  ParamEntryHandle found = file.FindEntryPath(GetParam().path);
  ASSERT_FALSE(found.IsNull());
  EXPECT_STREQ(found->GetName().CStr(), GetParam().result);
  EXPECT_EQ(found.holder.GetRef(), found->GetClassInterface());
  EXPECT_EQ(frame.Count(), 0u);
}

// Cases are named by number because gtest takes only letters, digits and underscores in a test
// name, and the paths are empty or hold slashes.
INSTANTIATE_TEST_SUITE_P(Paths, FindPath,
                         testing::Values(PathCase{"", "F"}, PathCase{"a", "a"}, PathCase{"A/C", "c"},
                                         PathCase{"a/b", "a"}, PathCase{"a/zz", "a"}, PathCase{"a/c/", "c"},
                                         PathCase{"a/", "a"}, PathCase{"zz/a", "F"}, PathCase{"a/b/c", "a"},
                                         PathCase{"a//c", "a"}),
                         [](const testing::TestParamInfo<PathCase>& info) { return "Path" + std::to_string(info.index); });

// --- Locks --------------------------------------------------------------------

TEST(ParamLock, LinksAndHandlesEachHoldOneLock)
{
  ParamClass file(RStringB("F"));
  ParamClass* a = Sub(file, "A");
  ParamClass* b = Sub(file, "B");
  EXPECT_EQ(file.GetLockCount(), 2); // the parent links of A and B
  // Being an entry of a parent adds no lock: the link counts on the parent, not on the child.
  EXPECT_EQ(a->GetLockCount(), 0);
  b->SetBase(a);
  EXPECT_EQ(a->GetLockCount(), 1);
  {
    ParamEntryHandle h = file.GetMember("A");
    ParamClassId id = a->GetId();
    // One lock is B's base link and one is h. The id locks the parent instead, which takes file
    // from 2 to 3.
    EXPECT_EQ(a->GetLockCount(), 2);
    EXPECT_EQ(id.parent.GetRef(), &file);
    EXPECT_EQ(file.GetLockCount(), 3);
  }
  EXPECT_EQ(a->GetLockCount(), 1);
  b->SetBase(nullptr);
  EXPECT_EQ(a->GetLockCount(), 0);
}

TEST(ParamLock, DeepLockCoversTheSubtreeAndTheBaseChain)
{
  ParamClass file(RStringB("F"));
  ParamClass* base = Sub(file, "Base");
  ParamClass* c = Sub(file, "C");
  ParamClass* d = Sub(*c, "D");
  c->SetBase(base);
  // The links have already left locks here, one on c from D and one on base from c, so the counts
  // are compared with this snapshot. Its order is c, d, base.
  int before[] = {c->GetLockCount(), d->GetLockCount(), base->GetLockCount()};
  c->LockDeep();
  EXPECT_EQ(c->GetLockCount(), before[0] + 1);
  EXPECT_EQ(d->GetLockCount(), before[1] + 1);
  EXPECT_EQ(base->GetLockCount(), before[2] + 1);
  // Tree and base links are unchanged since LockDeep, so the unlock meets the same classes and
  // gives back one lock on each.
  c->UnlockDeep();
  EXPECT_EQ(c->GetLockCount(), before[0]);
  EXPECT_EQ(d->GetLockCount(), before[1]);
  EXPECT_EQ(base->GetLockCount(), before[2]);
}

// A source whose classes may be unloaded into the given file.
class UnloadableSource : public IParamClassSource
{
public:
  // The file is not owned and may be null, which one test uses.
  explicit UnloadableSource(ParamFile* file) : _file(file) {}
  bool RequestData(int, int) override { return true; }
  // Puts nothing back: the tests watch the unload list and not the reading of content.
  void Restore(ParamClass&, const char*) override {}
  bool ReadBaseName(RStringB&, const ParamClass&) override { return true; }
  ParamFile* GetFile() const override { return _file; }
  RStringB GetOwnerName() const override { return RStringB(); }
  RString GetDebugName() const override { return RString(); }
  RString GetSourceName() const override { return RString(); }
  void SetOwnerName(RString) override {}
  // This answer makes classes with this source candidates for the unload list.
  bool CanUnload() const override { return true; }
  bool GetCachedHeader(ParamFileContext&) const override { return false; }
  void SetCachedHeader(const ParamFileContext&) override {}

private:
  ParamFile* _file;
};

TEST(ParamLock, UnlockedClassesOfAnUnloadableSourceWaitOnTheUnloadList)
{
  ParamFile file;
  RefPtr<IParamClassSource> source(new UnloadableSource(&file));
  ParamClass* c = Sub(file, "C");
  ParamClass* d = Sub(file, "D");
  // With true the source is passed down to the subclasses, which is how C and D come onto the
  // list, in that order.
  file.SetSource(source.GetRef(), true);
  // The root has no parent and never joins.
  EXPECT_EQ(file.GetUnloadCount(), 2);
  EXPECT_EQ(file.FirstUnloadable(), c);
  {
    // A lock takes the class off the list, so a class in use cannot be picked for unloading.
    ParamEntryHandle h = file.GetMember("C");
    EXPECT_EQ(file.GetUnloadCount(), 1);
    EXPECT_FALSE(c->IsInList());
  }
  // Back at the tail.
  EXPECT_EQ(file.GetUnloadCount(), 2);
  // Releasing C put it behind D. The head is thus the class that has been unused for longest.
  EXPECT_EQ(file.FirstUnloadable(), d);
  // Deleting a class that waits on the list takes it off as well.
  file.Delete("D");
  EXPECT_EQ(file.GetUnloadCount(), 1);
  // Called before the frame opens, so the warning checked below is the one from C.
  file.OptimizeFind();
  CaptureAppFrame frame;
  c->OptimizeFind();
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Warning),
            std::vector<std::string>{"/C/: Cannot optimize entry find for restorable classes"});
}

TEST(ParamLock, UnloadableSourceWithoutFileIsAFault)
{
  ParamClass root(RStringB("F"));
  ParamClass* c = Sub(root, "C");
  RefPtr<IParamClassSource> source(new UnloadableSource(nullptr));
  CaptureAppFrame frame;
  // The source cannot name a file whose list the class could join, so the class stays unlisted and
  // a fault is raised. The source is set all the same.
  c->SetSource(source.GetRef(), false);
  EXPECT_FALSE(c->IsInList());
  EXPECT_TRUE(HasFault(frame, "We need a file for unloading"));
  EXPECT_EQ(c->GetSource(), source.GetRef());
  // Takes the source off again, so that the tree is not torn down with a source that has no file.
  c->SetSource(nullptr, false);
}

// The lock is left in place on purpose and the class deleted by hand with the frame open. The
// destructor gives two messages, one with name and count and then a fault, and runs to its end.
TEST(ParamLock, DestroyingAClassStillLockedIsReportedButCompletes)
{
  auto* c = new ParamClass(RStringB("L"));
  c->Lock();
  CaptureAppFrame frame;
  delete c;
  auto messages = frame.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, "Class L destroyed with lock count 1");
  EXPECT_TRUE(IsFault(messages[1].text, "Class destroyed, but still locked"));
}

// --- Deleting classes in use --------------------------------------------------

TEST(ParamDelete, BaseOfAnotherClassStaysUsableUntilItsLastUser)
{
  ParamClass file(RStringB("F"));
  ParamClass* a = Sub(file, "A");
  a->Add(RStringB("x"), 1);
  ParamClass* b = Sub(file, "B");
  b->SetBase(a);
  CaptureAppFrame frame;
  // A leaves the file at once, so look-up by name misses, but B's base link is a lock that keeps
  // the object itself.
  file.Delete("A");
  EXPECT_EQ(file.GetEntryCount(), 1);
  EXPECT_TRUE(file.FindEntry("A", *DefaultVisibleTest).IsNull());
  // B still inherits through the detached class.
  EXPECT_EQ(b->GetMember("x").ToInt(), 1);
  // The bare pointer may still be read only because B holds the class; it is dead after the
  // SetBase(nullptr) at the end.
  EXPECT_TRUE(a->IsDetached());
  // With no parent left the path starts at the class's own name: "A/" where it was "F/A/".
  EXPECT_EQ(Str(GetContext(*a)), "A/");
  EXPECT_EQ(frame.Count(), 0u);
  b->SetBase(nullptr); // the last user: A goes now
}

TEST(ParamDelete, LockedClassAndItsHeldSubclassesOutliveTheDeletion)
{
  ParamClass file(RStringB("F"));
  ParamClass* c = Sub(file, "C");
  c->Add(RStringB("x"), 7);
  ParamClass* d = Sub(*c, "D");
  d->Add(RStringB("y"), 8);
  Sub(*c, "E");
  ParamEntryHandle held = file.GetMember("C");
  ParamEntryHandle inner = c->GetMember("D");
  file.Delete("C");
  EXPECT_EQ(file.GetEntryCount(), 0);
  EXPECT_EQ(held.GetMember("x").ToInt(), 7);
  // The deletion left the contents whole: x, D and E are still there.
  EXPECT_EQ(held->GetEntryCount(), 3);
  // Adding to the detached class works and does not keep it alive.
  held->AddClass(RStringB("new"));
  // C goes here although its subclasses' parent links count on it. D stays because inner holds it,
  // and is now detached itself.
  held = ParamEntryHandle();
  EXPECT_EQ(inner.GetMember("y").ToInt(), 8);
  EXPECT_TRUE(d->IsDetached());
}

TEST(ParamDelete, DestroyingATreeLeavesHeldClassesUsable)
{
  auto* file = new ParamClass(RStringB("F"));
  ParamClass* a = Sub(*file, "A");
  a->Add(RStringB("x"), 1);
  ParamClass* b = Sub(*file, "B");
  b->Add(RStringB("y"), 2);
  // Base links to A from two depths mean the tree holds locks on its own classes when it is
  // destroyed.
  Sub(*b, "sub")->SetBase(a);
  b->SetBase(a);
  ParamEntryHandle held = file->GetMember("B");
  CaptureAppFrame frame;
  delete file;
  // Locks that come from the tree's own links must not bring the report that a class was destroyed
  // while still locked.
  EXPECT_EQ(frame.Count(), 0u);
  // The tree's links are gone with it; the class and its contents stay.
  EXPECT_TRUE(held->GetBase().IsNull());
  // y is B's own. x came through the base link, which is gone, so only own entries can be relied
  // on now.
  EXPECT_EQ(held.GetMember("y").ToInt(), 2);
  EXPECT_EQ(held->GetEntryCount(), 2);
}

TEST(ParamDelete, ClearOfAFileLeavesHeldClassesUsable)
{
  ParamFile file;
  ParamClass* a = Sub(file, "A");
  a->Add(RStringB("x"), 1);
  ParamEntryHandle held = file.GetMember("A");
  // Clear empties the file, but A is kept by the handle's lock.
  file.Clear();
  EXPECT_EQ(file.GetEntryCount(), 0);
  EXPECT_EQ(held.GetMember("x").ToInt(), 1);
}

// How a held class leaves the tree of its file, before the file goes too.
enum class Leaving
{
  // Nothing is done beforehand: the class is still in the tree when the file is destroyed.
  FileGoes,
  Deleted,
  Cleared
};

TEST(ParamDelete, HeldClassOfAFileThatIsGoneReadsSafely)
{
  for (Leaving how : {Leaving::FileGoes, Leaving::Deleted, Leaving::Cleared})
  {
    SCOPED_TRACE(int(how));
    RecordingEvaluatorFunctions functions;
    // The hook is set before the file exists so that the file's evaluator is made through it. The
    // reverse order of destruction ends the file first, then the hook, then functions.
    EvaluatorHookScope hook(&functions);
    auto file = std::make_unique<ParamFile>();
    // Holds a plain word, an expression, an array with one of each, and a nested class, so each
    // way to the evaluator is tried again after the file has gone.
    ASSERT_EQ(ParamText::ParseString(*file, "class C { s = abc; e = @x + 1; a[] = {def, @y}; class D { t = ghi; }; };"),
              0);
    ParamEntryHandle c = file->GetMember("C");
    ParamEntryHandle d = c.GetMember("D");
    // In the tree, the file's evaluator serves the texts that are no number.
    EXPECT_EQ(c.GetMember("s")->ToFloat(), 2.5f);
    EXPECT_EQ(c.GetMember("e")->ToInt(), 2);
    EXPECT_EQ(Str(c.GetMember("e").GetValue()), "<x + 1>");
    EXPECT_EQ(c.GetMember("a")[1].GetFloat(), 2.5f);

    if (how == Leaving::Deleted) file->Delete("C");
    if (how == Leaving::Cleared) file->Clear();
    file.reset();
    // Forgets the calls made while the file lived; an entry found later would mean that a class
    // still reached the old evaluator.
    functions.calls.clear();
    CaptureAppFrame frame;
    EXPECT_EQ(c.GetMember("s")->ToFloat(), 0.0f);
    EXPECT_EQ(c.GetMember("s").ToInt(), 0);
    EXPECT_EQ(Str(c.GetMember("s").GetValue()), "abc");
    EXPECT_EQ(c.GetMember("e")->ToFloat(), 0.0f);
    EXPECT_EQ(Str(c.GetMember("e").GetValue()), "");
    EXPECT_EQ(c.GetMember("a")[0].GetInt(), 0);
    EXPECT_EQ(c.GetMember("a")[1].GetFloat(), 0.0f);
    EXPECT_EQ(d.GetMember("t")->ToFloat(), 0.0f);
    // The streamed calls[0] is evaluated only when the check fails, and then the list has a first
    // element.
    EXPECT_TRUE(functions.calls.empty()) << functions.calls[0];
    // The two lines for abc come from ToFloat and ToInt, then def from a[0] and ghi from D. The
    // expressions e and a[1] give 0 or an empty text with no warning, and so does reading s as
    // text.
    EXPECT_EQ(frame.Texts(CaptureAppFrame::Warning),
              (std::vector<std::string>{"Cannot evaluate 'abc' - no file", "Cannot evaluate 'abc' - no file",
                                        "Cannot evaluate 'def' - no file", "Cannot evaluate 'ghi' - no file"}));
  }
}

TEST(ParamClassLayout, TheInstanceCountBaseTakesNoRoom)
{
  static_assert(std::is_base_of_v<CountInstances<ParamClass>, ParamClass>);
  // A non-static data member or a virtual function in this base would make it non-empty and stop
  // the build here.
  static_assert(std::is_empty_v<CountInstances<ParamClass>>);
  ParamClass cls;
  // An empty base shares the address at which the object starts rather than
  // taking room of its own at the end.
  const void* base = static_cast<const CountInstances<ParamClass>*>(&cls);
  EXPECT_EQ(base, static_cast<const void*>(&cls));
}

// --- Contents and access modes ------------------------------------------------

struct AccessCase
{
  // 0 lets everything tried here through, 1 refuses to change an existing text but takes new
  // entries, 2 refuses both.
  int mode;
  bool changesExistingText;
  bool addsText;
  // Covers arrays too, and the names that exist already: in mode 2 AddClass gives null even for
  // the present k.
  bool addsClass;
  // In the order of the calls in the test, since the lists are compared whole.
  std::vector<std::string> logs;
};

class ClassAccess : public testing::TestWithParam<AccessCase>
{
};

TEST_P(ClassAccess, AddAndDeleteFollowTheMode)
{
  const AccessCase& k = GetParam();
  ParamClass file(RStringB("F"));
  ParamClass* c = Sub(file, "C");
  c->Add(RStringB("s"), RStringB("old"));
  c->Add(RStringB("i"), 1);
  c->Add(RStringB("f"), 1.0f);
  c->AddArray(RStringB("a"))->AddValue(1);
  Sub(*c, "k");
  // Set only after the contents are in, because mode 2 would refuse the text, the array and the
  // subclass.
  c->SetAccessMode(k.mode);
  CaptureAppFrame frame;
  c->Add(RStringB("s"), RStringB("new"));
  c->Add(RStringB("t"), RStringB("added"));
  ParamClassLockPtr added = c->AddClass(RStringB("n"));
  ParamClassLockPtr existing = c->AddClass(RStringB("k"));
  // Asking for an existing array empties it, in mode 1 as well as in mode 0; the value 1 added
  // above is gone.
  ParamEntryHandle array = c->AddArray(RStringB("a"));
  ParamEntryHandle newArray = c->AddArray(RStringB("b"));
  // The int and float forms and deletion do not look at the mode.
  c->Add(RStringB("i"), 2);
  c->Add(RStringB("f"), 2.0f);
  c->Add(RStringB("g"), 3);
  // Six refused calls in mode 2 give six lines, s, t, n, k, a and b; i, f and g leave none.
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log), k.logs);
  EXPECT_EQ(Str(c->GetMember("s").GetValue()), k.changesExistingText ? "new" : "old");
  EXPECT_EQ(c->CheckIfEntryExists("t", *DefaultVisibleTest), k.addsText);
  EXPECT_EQ(added.IsNull(), !k.addsClass);
  EXPECT_EQ(existing.IsNull(), !k.addsClass);
  EXPECT_EQ(array.IsNull(), !k.addsClass);
  EXPECT_EQ(newArray.IsNull(), !k.addsClass);
  if (k.addsClass)
  {
    EXPECT_EQ(array.Size(), 0); // an existing array comes back empty
  }
  EXPECT_EQ(c->GetMember("i").ToInt(), 2);
  EXPECT_EQ(c->GetMember("f")->ToFloat(), 2.0f);
  EXPECT_EQ(c->GetMember("g").ToInt(), 3);
  c->Delete("s");
  // Found without regard to case, and deleted in mode 2 as well.
  c->Delete("K");
  EXPECT_FALSE(c->CheckIfEntryExists("s", *DefaultVisibleTest));
  EXPECT_TRUE(c->FindEntryNoInheritance("k", *DefaultVisibleTest).IsNull());
}

INSTANTIATE_TEST_SUITE_P(Modes, ClassAccess,
                         testing::Values(AccessCase{0, true, true, true, {}},
                                         AccessCase{1, false, true, true, {"Trying to modify add-only entry F/C.s"}},
                                         AccessCase{2,
                                                    false,
                                                    false,
                                                    false,
                                                    {"Trying to modify read-only entry F/C.s",
                                                     "Trying to modify read-only entry F/C.t",
                                                     "Trying to modify read-only entry F/C.n",
                                                     "Trying to modify read-only entry F/C.k",
                                                     "Trying to modify read-only entry F/C.a",
                                                     "Trying to modify read-only entry F/C.b"}}),
                         [](const testing::TestParamInfo<AccessCase>& info) {
                           return "Mode" + std::to_string(info.param.mode);
                         });

// The float form puts a new float entry in the place of the old one. The int form writes into the
// entry that is there, which stays a text and reads "4". The kind after Add therefore depends on
// the overload.
TEST(ClassContents, FloatReplacesAMemberAndIntSetsIt)
{
  ParamClass c(RStringB("C"));
  c.Add(RStringB("s"), RStringB("text"));
  c.Add(RStringB("t"), RStringB("text"));
  c.Add(RStringB("s"), 1.5f);
  c.Add(RStringB("t"), 4);
  EXPECT_TRUE(c.GetMember("s")->IsFloatValue());
  EXPECT_EQ(c.GetMember("s")->ToFloat(), 1.5f);
  EXPECT_TRUE(c.GetMember("t")->IsTextValue());
  EXPECT_EQ(Str(c.GetMember("t").GetValue()), "4");
  EXPECT_EQ(c.GetEntryCount(), 2);
}

TEST(ClassContents, AddClassOfAnExistingNameGivesTheExistingClass)
{
  ParamClass file(RStringB("F"));
  ParamClassLockPtr first = file.AddClass(RStringB("k"));
  first->Add(RStringB("x"), 1);
  CaptureAppFrame frame;
  EXPECT_EQ(file.AddClass(RStringB("K")).GetRef(), first.GetRef());
  EXPECT_EQ(frame.Count(), 0u);
  // With true the caller vouches that the name is new. When it is not, the existing class still
  // comes back, but with a fault and a warning and then a fault and an error.
  ParamClassLockPtr unique = file.AddClass(RStringB("k"), true);
  EXPECT_EQ(unique.GetRef(), first.GetRef());
  EXPECT_EQ(file.GetEntryCount(), 1);
  EXPECT_EQ(unique->GetMember("x").ToInt(), 1);
  auto messages = frame.Messages();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_TRUE(IsFault(messages[0].text, "Guaranteed unique Entry already exists"));
  EXPECT_EQ(messages[1].kind, CaptureAppFrame::Warning);
  EXPECT_EQ(messages[1].text, "Config: 'k' already defined in 'F'.");
  EXPECT_TRUE(IsFault(messages[2].text, "Entry already exists"));
  EXPECT_EQ(messages[3].kind, CaptureAppFrame::Error);
  EXPECT_EQ(messages[3].text, "Config: 'k' already defined in 'F'.");
}

// The two calls fail differently: AddClass over a value gives null, while AddArray over a class
// hands back that class, so a result that is not null need not be an array.
TEST(ClassContents, AddOverAMemberOfTheWrongKind)
{
  ParamClass file(RStringB("F"));
  file.Add(RStringB("v"), 1);
  Sub(file, "c");
  CaptureAppFrame frame;
  EXPECT_TRUE(file.AddClass(RStringB("v")).IsNull());
  ParamEntryHandle notArray = file.AddArray(RStringB("c"));
  EXPECT_EQ(notArray.entry, file.FindEntry("c", *DefaultVisibleTest).entry);
  auto failures = frame.Texts(CaptureAppFrame::Failure);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_TRUE(IsFault(failures[0], "Assertion failed 'entry->IsClass()'")) << failures[0];
  EXPECT_TRUE(IsFault(failures[1], "Assertion failed 'entry->IsArray()'")) << failures[1];
  EXPECT_EQ(Level3(frame), std::vector<std::string>{"'F/c/' is not an array."});
}

TEST(ClassContents, DeleteKeepsTheOrderOfTheRest)
{
  ParamClass c(RStringB("C"));
  c.Add(RStringB("a"), 1);
  c.Add(RStringB("b"), 2);
  c.Add(RStringB("c"), 3);
  CaptureAppFrame frame;
  c.Delete("missing");
  EXPECT_EQ(frame.Count(), 0u);
  // Closes the gap: c moves from index 2 to 1, and look-up by name gives the new index.
  c.Delete("B");
  ASSERT_EQ(c.GetEntryCount(), 2);
  EXPECT_EQ(c.GetEntry(1).ToInt(), 3);
  EXPECT_EQ(c.FindIndex("c"), 1);
}

TEST(ClassAccessResolve, FromTheBaseElseTheParentsOrTheirBases)
{
  ParamClass file(RStringB("F"));
  ParamClass* ro = Sub(file, "RO");
  ro->SetAccessMode(2);
  ParamClass* fromBase = Sub(file, "X");
  // X has no mode of its own, so the 2 of its base is taken.
  fromBase->SetBase(ro);
  fromBase->ResolveAccess();
  EXPECT_EQ(fromBase->GetAccessMode(), 2);

  ParamClass* addOnly = Sub(file, "AO");
  addOnly->SetAccessMode(1);
  ParamClass* p = Sub(file, "P");
  p->SetBase(addOnly);
  ParamClass* unset = Sub(file, "U");
  ParamClass* c = Sub(*p, "C");
  c->SetBase(unset);
  // C's base U has no mode, so the search goes on to the parent P. P has none either, but its base
  // AO has 1.
  c->ResolveAccess();
  EXPECT_EQ(c->GetAccessMode(), 1);

  ParamClass* none = Sub(file, "N");
  none->ResolveAccess();
  // -1 means that no mode is set: N has no base, and the file around it has no mode to give.
  EXPECT_EQ(none->GetAccessMode(), -1);
  // A set mode is kept.
  ro->ResolveAccess();
  EXPECT_EQ(ro->GetAccessMode(), 2);
}

TEST(ClassAccessResolve, DeepModeLeavesArraysAlone)
{
  ParamClass file(RStringB("F"));
  ParamClass* c = Sub(file, "C");
  ParamClass* d = Sub(*c, "D");
  // Added before the mode is set, since a class in mode 2 takes no new arrays.
  ParamEntryHandle array = d->AddArray(RStringB("a"));
  file.SetAccessModeDeep(2);
  EXPECT_EQ(file.GetAccessMode(), 2);
  EXPECT_EQ(c->GetAccessMode(), 2);
  EXPECT_EQ(d->GetAccessMode(), 2);
  EXPECT_EQ(array->GetAccessMode(), -1);
}

// An index that records positions by lower-case name.
class MapIndex : public IParamEntryIndex
{
public:
  int Find(const char* name) const override
  {
    auto it = positions.find(Lower(name));
    return it == positions.end() ? -1 : it->second;
  }
  // Leaves the other positions as they were, so after a deletion the class has to record the later
  // entries anew.
  bool Remove(const char* name) override { return positions.erase(Lower(name)) > 0; }
  // Overwrites a name already present, which lets the class renumber an entry by adding it again.
  void Add(const RStringB& name, int position) override { positions[Lower(name.CStr())] = position; }
  static std::string Lower(const char* text)
  {
    std::string s(text);
    // The cast matters for bytes above 127: where char is signed they would reach tolower as
    // negative values, for which it is not defined.
    for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
    return s;
  }
  std::map<std::string, int> positions;
};

class IndexedClass : public ParamClass
{
public:
  IndexedClass() : ParamClass(RStringB("I")) {}
  // Entries already in the class are not recorded, so this is called while it is empty. The result
  // lets the test look into the map the class works with.
  MapIndex* UseIndex()
  {
    auto* index = new MapIndex;
    _index = index;
    return index;
  }
};

TEST(ClassContents, AnIndexKeepsGivingThePositionsOfTheRest)
{
  IndexedClass c;
  MapIndex* index = c.UseIndex();
  c.Add(RStringB("a"), 1);
  c.Add(RStringB("B"), 2);
  c.Add(RStringB("c"), 3);
  EXPECT_EQ(index->positions, (std::map<std::string, int>{{"a", 0}, {"b", 1}, {"c", 2}}));
  c.Delete("b");
  // Deleting b at 1 takes c from 2 to 1. A stale 2 would point past the end, as two entries are
  // left.
  EXPECT_EQ(index->positions, (std::map<std::string, int>{{"a", 0}, {"c", 1}}));
  EXPECT_EQ(c.GetMember("C").ToInt(), 3);
}

// --- Declarations and deletions -----------------------------------------------

TEST(ClassStatements, DeclarationAndDeletionSaveAsStatements)
{
  ParamClass file(RStringB("F"));
  // The third argument makes a declaration, a class with a name and no body.
  ParamClassLockPtr decl = file.AddClass(RStringB("D"), false, true);
  EXPECT_FALSE(decl->IsDefined());
  EXPECT_FALSE(decl->IsDelete());
  // The 1 is the depth, written as one tab, and the last argument is the line end.
  EXPECT_EQ(SaveText(*decl, 1, "\r\n"), "\tclass D;\r\n");
  ParamClassDelete deletion(RStringB("X"));
  EXPECT_TRUE(deletion.IsDelete());
  EXPECT_FALSE(deletion.IsDefined());
  EXPECT_EQ(SaveText(deletion, 0, "\n"), "delete X;\n");
  // A declaration is found as it is, whatever the caller asks for.
  EXPECT_EQ(file.AddClass(RStringB("D")).GetRef(), decl.GetRef());
  EXPECT_TRUE(file.FindEntry("D", *DefaultVisibleTest).IsClass());
}

// --- Check value --------------------------------------------------------------

TEST(ClassCheckValue, CoversTheContentOfVerifiedClassesOnly)
{
  ParamClass file(RStringB("F"));
  ParamClass* base = Sub(file, "Base");
  ParamClass* open = Sub(file, "O");
  open->Add(RStringB("skip"), 9);
  ParamClass* c = Sub(*open, "C");
  c->SetBase(base);
  c->Add(RStringB("i"), 1);
  c->Add(RStringB("s"), RStringB("ab"));
  open->SetAccessMode(2);
  c->SetAccessMode(3);
  EXPECT_TRUE(file.HasCheckValueContent());
  EXPECT_FALSE(base->HasCheckValueContent());
  ByteSum sum;
  file.CalculateCheckValue(sum);
  // C has mode 3 and is covered: i as four bytes with the lowest first, the letters of s with no
  // end mark, then the class name and the base's name. O has mode 2, so its skip=9 is left out
  // though the walk goes on into C.
  EXPECT_EQ(sum.bytes, (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00, 'a', 'b', 'C', 'B', 'a', 's', 'e'}));
}
} // namespace
