/*
 * Checks interned strings, which share one block per text through a bank, in a case-sensitive and
 * a case-insensitive form. Most tests follow the reference count of the bank's block: the bank
 * holds one reference, each string one more, and the record goes when the last interned holder is
 * released. The banks are global and outlive single tests, so tests use texts of their own and
 * compare record counts with a value taken at the start. Further tests build local banks and read
 * the log lines written when a bank is destroyed, and one lets a child process exit to see the
 * global bank's lines.
 */
#include "Es/Containers/array.hpp"
#include "Es/Strings/rStringB.hpp"
#include "Es/tests/support/captureAppFrame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace
{
// Count of the bank's block for the text (the bank's reference included), -1
// when the bank has no record of it.
int BankCount(const char* text)
{
  RString* item = GetRStringBank().Get(text);
  return GetRStringBank().IsNull(item) ? -1 : item->GetRefCount();
}
// The same for the case-insensitive bank, so the text may be given in any case.
int BankCountI(const char* text)
{
  RString* item = GetRStringBankI().Get(text);
  return GetRStringBankI().IsNull(item) ? -1 : item->GetRefCount();
}

// The address tells whether two strings share a block; equal text alone would not prove it.
const void* BlockOf(const RString& s)
{
  return s.GetBlock();
}

// Interns a text while globals are constructed: the bank must already work.
// In the programs the output hook is built first and destroyed last; this test
// program builds its own globals before the library's, so the bank would
// outlive the default hook. The exit action registered here runs before the
// bank's destructor and gives it a hook that is never destroyed (and keeps
// the exit lines out of every test run's output).
class SilentAppFrame : public AppFrameFunctions
{
public:
  void LogV(const char*, va_list) override {}
};
// Read by the exit action below, which then leaves the installed hook in place.
bool ownHookAtExit = false; // a test installed a lasting hook of its own
struct BuiltAtStartUp
{
  RStringB name{"interned at start-up"};
  RStringBI nameNoCase{"Interned At Start-Up"};
  BuiltAtStartUp()
  {
    // Members are initialised before this body runs, so both banks have already been used when the
    // action is registered. Exit actions run in the reverse order of registration, which is why
    // the registration must not move ahead of the members.
    atexit([] {
      if (!ownHookAtExit) CurrentAppFrameFunctions = new SilentAppFrame;
    });
  }
} builtAtStartUp;
} // namespace

// An interned string is a single pointer wide; a further data member or a virtual function would
// break this.
static_assert(sizeof(RStringB) == sizeof(void*));

TEST(RStringB, WorksDuringStartUp)
{
  EXPECT_STREQ(builtAtStartUp.name.CStr(), "interned at start-up");
  // One reference from the bank and one from the global.
  EXPECT_EQ(BankCount("interned at start-up"), 2);
  EXPECT_EQ(BankCountI("interned at start-up"), 2);
}

TEST(RStringB, EqualTextsShareTheBanksBlockUntilTheLastRelease)
{
  // Globals have records of their own in this bank, so only the change in the number is checked.
  int records = GetRStringBank().NItems();
  RStringB* first = new RStringB("x-shared");
  RStringB* second = new RStringB("x-shared");
  EXPECT_EQ(GetRStringBank().NItems(), records + 1) << "one record";
  EXPECT_EQ(BankCount("x-shared"), 3) << "bank + 2";
  EXPECT_TRUE(*first == *second);
  EXPECT_EQ(BlockOf(*first), BlockOf(*GetRStringBank().Get("x-shared")));
  // Deleted by hand to look at the count between the releases: 3, then 2. The second delete finds
  // only the bank and itself left, and so removes the record.
  delete first;
  EXPECT_EQ(BankCount("x-shared"), 2);
  delete second;
  EXPECT_EQ(BankCount("x-shared"), -1) << "the last interned holder took the text out";
  EXPECT_EQ(GetRStringBank().NItems(), records);
}

TEST(RStringB, PlainCopyKeepsTheRecordAndNeverConsultsTheBank)
{
  // The count goes 3 (bank, interned, plain), 2 once the interned string is gone, and 1 after the
  // plain release. A plain string does not remove the record even as the last holder, so the text
  // stays until another interned string takes it and lets it go.
  RString plain;
  {
    RStringB interned("plain-copy");
    plain = interned;
    EXPECT_EQ(BankCount("plain-copy"), 3);
  }
  EXPECT_EQ(BankCount("plain-copy"), 2) << "other holders remain: the record stays";
  plain.Free();
  EXPECT_EQ(BankCount("plain-copy"), 1) << "a plain release leaves the record";
  {
    RStringB again("plain-copy");
    EXPECT_EQ(BankCount("plain-copy"), 2);
  }
  EXPECT_EQ(BankCount("plain-copy"), -1);
}

TEST(RStringB, NullAndEmptyTextsAreEmptyAndTouchNoBank)
{
  int records = GetRStringBank().NItems();
  RStringB fromNull(static_cast<const char*>(nullptr));
  RStringB fromEmpty("");
  // The braces matter: with round ones this line would declare a function.
  RStringB fromEmptyString{RString()};
  RStringB byDefault;
  for (const RStringB* s : {&fromNull, &fromEmpty, &fromEmptyString, &byDefault})
  {
    EXPECT_TRUE(s->IsEmpty());
    EXPECT_STREQ(s->CStr(), "");
    EXPECT_EQ(s->GetLength(), 0);
    // Empty is represented by no block at all, so there is nothing to count or to look up.
    EXPECT_EQ(BlockOf(*s), nullptr);
  }
  EXPECT_EQ(GetRStringBank().NItems(), records);
  EXPECT_TRUE(EmptyRStringB.IsEmpty());
  EXPECT_TRUE(EmptyRStringBI.IsEmpty());
}

TEST(RStringB, FromARStringSharesTheBanksBlockNotTheCallers)
{
  RString plain("from-rstring");
  RStringB interned(plain);
  EXPECT_NE(BlockOf(interned), BlockOf(plain));
  // The bank made a block of its own instead of taking a reference to the caller's, so later
  // changes to the plain string cannot reach the interned text.
  EXPECT_EQ(plain.GetRefCount(), 1);
  EXPECT_EQ(BankCount("from-rstring"), 2);
  EXPECT_EQ(interned.GetLength(), 12);
  const RString& asPlain = interned;
  EXPECT_EQ(asPlain, "from-rstring");
}

namespace
{
// Each case assigns to an interned string that is the text's only holder
// besides the bank.
struct AssignCase
{
  const char* name;
  const char* source;      // text assigned (nullptr: the string itself)
  // 2 means the bank and the target still hold it, -1 that the record is gone.
  int oldCount;            // bank count of "assign-old" afterwards
  // Not checked for a null or empty source, where the table has 0.
  int sourceCount;         // bank count of the source text afterwards
};
// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo(const AssignCase& c, std::ostream* os)
{
  *os << c.name;
}

class RStringBAssign : public ::testing::TestWithParam<AssignCase>
{
};
} // namespace

TEST_P(RStringBAssign, ReleasesTheOldValueByTheRule)
{
  const AssignCase& c = GetParam();
  {
    RStringB target("assign-old");
    if (!c.source)
    {
      // Self-assignment through a reference. Releasing the old value first would see the last
      // interned holder go and remove a record that is still needed.
      RStringB& self = target;
      target = self;
    }
    else
    {
      RStringB source(c.source);
      target = source;
      EXPECT_EQ(target.CStr(), std::string(c.source));
      if (*c.source)
      {
        // Bank, source and target. This also holds when the source is "assign-old" itself, as both
        // strings then share one block.
        EXPECT_EQ(BankCount(c.source), 3);
      }
    }
    // The source has been destroyed by now, so only the bank and the target can still count.
    EXPECT_EQ(BankCount("assign-old"), c.oldCount);
    if (c.source && *c.source)
    {
      EXPECT_EQ(BankCount(c.source), c.sourceCount);
    }
  }
  // The target is gone too, so neither text may leave a record behind for the next case, which
  // uses "assign-old" again.
  EXPECT_EQ(BankCount("assign-old"), -1);
  if (c.source && *c.source)
  {
    EXPECT_EQ(BankCount(c.source), -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RStringBAssign,
                         ::testing::Values(AssignCase{"SelfAssignmentKeepsTheRecord", nullptr, 2, 0},
                                           AssignCase{"SameTextKeepsTheRecord", "assign-old", 2, 2},
                                           AssignCase{"OtherTextRemovesTheOld", "assign-new", -1, 2},
                                           AssignCase{"EmptyRemovesTheOld", "", -1, 0}),
                         [](const ::testing::TestParamInfo<AssignCase>& info) { return std::string(info.param.name); });

TEST(RStringB, ArrayElementsKeepTheirTextsThroughGrowth)
{
  {
    AutoArray<RStringB> names;
    // The temporary is released after each Add, leaving one reference per element. Moving the
    // elements to larger storage must neither add references nor drop any, hence 40 + 1.
    for (int i = 0; i < 40; i++) names.Add(RStringB("array-name"));
    EXPECT_EQ(BankCount("array-name"), 41);
    // The text to look for is a temporary whose reference ends with the statement, so the count
    // below is not affected.
    EXPECT_EQ(names.Find(RStringB("array-name")), 0);
    // Removes 39 elements from index 0 on; the one left and the bank make 2.
    names.Delete(0, 39);
    EXPECT_EQ(BankCount("array-name"), 2);
  }
  EXPECT_EQ(BankCount("array-name"), -1);
}

// --- Case-insensitive bank -----------------------------------------------------------

TEST(RStringBI, KeepsTheFormInternedFirst)
{
  RStringBI first("Abc-NoCase");
  RStringBI second("ABC-NOCASE");
  EXPECT_TRUE(first == second);
  // The second string takes the block already there, so it reads back in the first one's case and
  // not as it was written.
  EXPECT_STREQ(second.CStr(), "Abc-NoCase");
  EXPECT_EQ(BankCountI("abc-nocase"), 3);
  EXPECT_EQ(BankCount("Abc-NoCase"), -1) << "the case-sensitive bank is separate";
  // Interning in the other bank makes a separate block, even though the text is the same to the
  // letter.
  RStringB sensitive("Abc-NoCase");
  EXPECT_NE(BlockOf(sensitive), BlockOf(first));
}

TEST(RStringBI, ReleaseRuleUsesItsOwnBank)
{
  {
    RStringBI a("Mixed-Release");
    {
      RStringBI b("MIXED-release");
      // Bank, a and b. The release of b must look in the case-insensitive bank; the other one has
      // no record of this text.
      EXPECT_EQ(BankCountI("mixed-release"), 3);
    }
    EXPECT_EQ(BankCountI("mixed-release"), 2);
  }
  EXPECT_EQ(BankCountI("mixed-release"), -1);
}

// --- Character arrays ------------------------------------------------------------------

TEST(RStringB, FromCharacterArrays)
{
  AutoArray<char> none;
  EXPECT_TRUE(ToRStringB(none).IsEmpty());
  EXPECT_TRUE(ToRString(none).IsEmpty());

  AutoArray<char> text;
  CopyTextToArray(text, "array-text");
  {
    RStringB interned = ToRStringB(text);
    EXPECT_STREQ(interned.CStr(), "array-text");
    EXPECT_EQ(BankCount("array-text"), 2);
    RString copy = ToRString(text);
    EXPECT_EQ(copy, "array-text");
    // A plain string gets its own copy, so the bank's count above is not raised by it.
    EXPECT_EQ(copy.GetRefCount(), 1);
  }
  EXPECT_EQ(BankCount("array-text"), -1);

  // Storage without a terminator: read up to its end, never beyond.
  AutoArray<char> unterminated;
  unterminated.Realloc(3);
  unterminated.Resize(3);
  unterminated[0] = 'a';
  unterminated[1] = 'b';
  unterminated[2] = 'c';
  // The capacity must be exactly 3. With spare room a read past the third character would stay
  // inside the storage and go unnoticed.
  ASSERT_EQ(unterminated.MaxSize(), 3);
  EXPECT_EQ(ToRString(unterminated), "abc");
  EXPECT_STREQ(ToRStringB(unterminated).CStr(), "abc");

  // The same functions must also take arrays that use another allocator.
  AutoArray<char, MemAllocInline<1024>> token;
  CopyTextToArray(token, "token");
  EXPECT_STREQ(ToRStringB(token).CStr(), "token");
}

// --- Bank ------------------------------------------------------------------------------

TEST(RStringBank, AddTextGetAndRemove)
{
  // Declared ahead of the bank so that it is still there when the bank's destructor logs.
  CaptureAppFrame capture;
  {
    RStringBank bank;
    RString* item = bank.AddText("bank-text");
    ASSERT_TRUE(bank.NotNull(item));
    EXPECT_EQ(item->GetRefCount(), 1) << "the temporary is gone, the bank holds it";
    EXPECT_EQ(bank.Get("bank-text"), item);
    // Adding a known text returns the existing record and does not make a second one.
    EXPECT_EQ(bank.AddText("bank-text"), item);
    EXPECT_EQ(bank.NItems(), 1);
    bank.Remove("bank-text");
    EXPECT_TRUE(bank.IsNull(bank.Get("bank-text")));
  }
  EXPECT_EQ(capture.Texts(), std::vector<std::string>{"RStringBank destruct"});
}

TEST(RStringBank, DestructionReportsTextsStillHeld)
{
  CaptureAppFrame capture;
  // Both strings live outside the inner block because they must outlive the bank.
  RString held;
  RString heldTwice;
  {
    RStringBank bank;
    held = *bank.AddText("held");
    heldTwice = *bank.AddText("held twice");
    // Gone before the bank, since locals are destroyed in reverse order. The reported count for
    // this text is therefore 2, the bank and heldTwice, and not 3.
    RString second(heldTwice);
    bank.AddText("only the bank");
    heldTwice = second;
    RStringBankI bankI;
    bankI.AddText("free");
    std::vector<std::string> none;
    EXPECT_EQ(capture.Texts(), none);
  }
  std::vector<std::string> texts = capture.Texts(CaptureAppFrame::Log);
  // Stops here if lines are missing, because the code below indexes the list and steps two past
  // its start.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], "RStringBank destruct") << "the case-insensitive bank, declared last, goes first";
  EXPECT_EQ(texts[1], "RStringBank destruct");
  // Sorted because the test does not fix the order in which one bank reports its texts.
  std::vector<std::string> late(texts.begin() + 2, texts.end());
  std::sort(late.begin(), late.end());
  EXPECT_EQ(late, (std::vector<std::string>{"Error: String held late release (2)",
                                            "Error: String held twice late release (2)"}));
  EXPECT_EQ(held.GetRefCount(), 1) << "the bank dropped its reference";
}

namespace
{
// Writes log lines to standard error, where the exit test looks for them.
class StderrAppFrame : public AppFrameFunctions
{
public:
  // Adds the line end itself, as the messages come without one and the exit test matches one
  // message per line.
  void LogV(const char* format, va_list arg) override
  {
    vfprintf(stderr, format, arg);
    fputc('\n', stderr);
    fflush(stderr);
  }
};
} // namespace

// The statement runs in a child process, so the hook, the flag and the string that is never
// released do not reach the other tests.
TEST(RStringBankDeathTest, TextHeldAtExitIsReportedAfterTheBankDestruct)
{
  EXPECT_EXIT(
    {
      // Both outlive the bank on purpose (never destroyed).
      static StderrAppFrame* hook = new StderrAppFrame;
      CurrentAppFrameFunctions = hook;
      ownHookAtExit = true;
      static RStringB* held = new RStringB("held at exit");
      (void)held;
      exit(0);
    },
    ::testing::ExitedWithCode(0), "RStringBank destruct\nError: String held at exit late release \\(2\\)\n");
}
