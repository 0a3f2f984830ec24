// Dialog 126: its template as the program carries it, and the dialog driven
// in process from another thread, as a user would answer it.

#include "KVSPatch/distributionDialog.hpp"
#include "KVSPatch/resource.hpp"
#include "KVSPatch/tests/payloadTestSupport.hpp"
#include "Setup/Common/winHandles.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
// --- The template -------------------------------------------------------------

struct TemplateItem
{
  DWORD _style = 0;
  int _x = 0, _y = 0, _cx = 0, _cy = 0;
  int _id = 0;
  std::string _className; // a name, or "#" and the atom
  std::string _text;
};

// A template as plain values, filled by ReadDialogTemplate. The point size and the font keep their
// defaults if the style has no DS_SETFONT.
struct DialogTemplate
{
  DWORD _style = 0;
  int _x = 0, _y = 0, _cx = 0, _cy = 0;
  std::string _caption;
  int _pointSize = 0;
  std::string _font;
  std::vector<TemplateItem> _items;
};

// Walks through the packed bytes of a dialog resource. A read past the end gives zero but still
// moves on, so callers can read without checks and ask Ok once afterwards; the position does not
// come back inside after an overrun.
class TemplateReader
{
public:
  TemplateReader(const void* data, size_t size)
    : _at(static_cast<const unsigned char*>(data)), _end(_at + size), _start(_at)
  {
  }

  WORD Word()
  {
    WORD w = 0;
    if (_at + 2 <= _end) memcpy(&w, _at, 2);
    _at += 2;
    return w;
  }
  DWORD Dword()
  {
    // The low word is read in a statement of its own, because the order in which the operands of |
    // are evaluated is not fixed.
    DWORD low = Word();
    return low | DWORD(Word()) << 16;
  }
  std::string Text()
  {
    std::wstring wide;
    // Stops at the terminating zero; past the end Word returns zero too, so text that lacks its
    // terminator also ends the loop.
    for (WORD w; (w = Word()) != 0 && _at <= _end;) wide += wchar_t(w);
    return Narrow(wide, CP_UTF8);
  }
  // A name or an ordinal (0xFFFF and a number), as menus, classes and titles are stored.
  std::string NameOrOrdinal()
  {
    WORD first = Word();
    if (first == 0) return "";
    // The words 0xFFFF and 0x82 give "#130", the decimal form that IsClass builds from an atom.
    if (first == 0xFFFF) return "#" + std::to_string(Word());
    // The word was already the first character of a name, so it is given back for Text to read
    // again.
    _at -= 2;
    return Text();
  }
  // Alignment counts from the start of the resource and not from the address: offset 26 moves to
  // 28, while 28 stays.
  void AlignDword()
  {
    while ((_at - _start) % 4) ++_at;
  }
  bool Ok() const { return _at <= _end; }

private:
  const unsigned char* _at;
  const unsigned char* _end;
  const unsigned char* _start;
};

// Follows the layout of the older DLGTEMPLATE, field by field, so the order of the reads must not
// change, even where a value is dropped. Returns false if the module has no such dialog in that
// language or if the data ended too early.
bool ReadDialogTemplate(HMODULE module, int id, LANGID language, DialogTemplate& dialog)
{
  HRSRC info = FindResourceExA(module, RT_DIALOG, MAKEINTRESOURCEA(id), language);
  if (!info) return false;
  HGLOBAL loaded = LoadResource(module, info);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return false;
  TemplateReader r(data, SizeofResource(module, info));
  dialog._style = r.Dword();
  r.Dword(); // extended style
  int count = r.Word();
  // Coordinates are stored as signed 16-bit numbers; the cast through short keeps a negative one
  // negative.
  dialog._x = short(r.Word());
  dialog._y = short(r.Word());
  dialog._cx = short(r.Word());
  dialog._cy = short(r.Word());
  r.NameOrOrdinal(); // menu
  r.NameOrOrdinal(); // class
  dialog._caption = r.Text();
  // These two fields exist only with this style. Reading them without it would consume the start
  // of the first control.
  if (dialog._style & DS_SETFONT)
  {
    dialog._pointSize = r.Word();
    dialog._font = r.Text();
  }
  // The count comes from the data, so the loop also ends as soon as a read has passed the end.
  for (int i = 0; i < count && r.Ok(); ++i)
  {
    r.AlignDword();
    TemplateItem item;
    item._style = r.Dword();
    r.Dword(); // extended style
    item._x = short(r.Word());
    item._y = short(r.Word());
    item._cx = short(r.Word());
    item._cy = short(r.Word());
    item._id = short(r.Word());
    item._className = r.NameOrOrdinal();
    item._text = r.NameOrOrdinal();
    WORD extra = r.Word();
    // The count is in bytes while the reader moves in words, hence the step of two.
    for (WORD k = 0; k < extra; k += 2) r.Word();
    dialog._items.push_back(item);
  }
  return r.Ok();
}

// A resource may store a standard class by name or by its atom, and both are accepted.
bool IsClass(const std::string& className, const char* name, int atom)
{
  return _stricmp(className.c_str(), name) == 0 || className == "#" + std::to_string(atom);
}

TEST(DistributionDialogTemplate, GeometryTextsAndIds)
{
  DialogTemplate dialog;
  ASSERT_TRUE(ReadDialogTemplate(PatchModule(), IDD_DISTRIBUTION, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), dialog));
  EXPECT_EQ(dialog._caption, "Select the distribution");
  EXPECT_EQ(dialog._pointSize, 8);
  EXPECT_EQ(dialog._font, "MS Shell Dlg");
  EXPECT_EQ(dialog._x, 0);
  EXPECT_EQ(dialog._y, 0);
  EXPECT_EQ(dialog._cx, 258);
  EXPECT_EQ(dialog._cy, 147);
  EXPECT_TRUE(dialog._style & DS_CENTER);
  EXPECT_TRUE(dialog._style & WS_CAPTION);
  EXPECT_TRUE(dialog._style & WS_SYSMENU);
  EXPECT_TRUE(dialog._style & WS_POPUP);
  // Has to be an ASSERT, since the lines below index the four controls without checking.
  ASSERT_EQ(dialog._items.size(), 4u);

  const TemplateItem& text = dialog._items[0];
  EXPECT_TRUE(IsClass(text._className, "Static", 0x82)) << text._className;
  EXPECT_EQ(text._text, "Your distribution was not recognized. Please, select one from the list.");
  EXPECT_EQ((std::vector<int>{text._x, text._y, text._cx, text._cy}), (std::vector<int>{7, 7, 244, 20}));

  const TemplateItem& list = dialog._items[1];
  EXPECT_TRUE(IsClass(list._className, "ListBox", 0x83)) << list._className;
  EXPECT_EQ(list._id, IDC_DISTRIBUTION_LIST);
  // The number itself is checked besides the constant, so a change of the constant in the header
  // does not pass unseen.
  EXPECT_EQ(list._id, 1007);
  EXPECT_EQ((std::vector<int>{list._x, list._y, list._cx, list._cy}), (std::vector<int>{7, 36, 190, 104}));
  for (DWORD style :
       {DWORD(LBS_SORT), DWORD(LBS_NOTIFY), DWORD(WS_VSCROLL), DWORD(WS_BORDER), DWORD(LBS_NOINTEGRALHEIGHT)})
    EXPECT_EQ(list._style & style, style) << std::hex << style;

  const TemplateItem& ok = dialog._items[2];
  EXPECT_TRUE(IsClass(ok._className, "Button", 0x80));
  EXPECT_EQ(ok._text, "OK");
  EXPECT_EQ(ok._id, IDOK);
  // The low four bits hold the button's type as a value, not as flags. BS_PUSHBUTTON is 0, so
  // testing a single bit could not recognize it.
  EXPECT_EQ(ok._style & 0xF, DWORD(BS_DEFPUSHBUTTON));
  EXPECT_EQ((std::vector<int>{ok._x, ok._y, ok._cx, ok._cy}), (std::vector<int>{201, 109, 50, 14}));

  const TemplateItem& cancel = dialog._items[3];
  EXPECT_EQ(cancel._text, "Cancel");
  EXPECT_EQ(cancel._id, IDCANCEL);
  EXPECT_EQ(cancel._style & 0xF, DWORD(BS_PUSHBUTTON));
  EXPECT_EQ((std::vector<int>{cancel._x, cancel._y, cancel._cx, cancel._cy}), (std::vector<int>{201, 126, 50, 14}));
}

// --- The dialog, answered ---------------------------------------------------------

DistributionRecord Record(const char* id, const char* name, int32_t scope = 1, int32_t parent = -1)
{
  // The parent is an index into the array of records: the Steam record's 0 leads to Default in the
  // tests below. The default of -1 refers to no record.
  DistributionRecord record;
  record._id = id;
  record._displayName = name;
  record._scope = scope;
  record._parent = parent;
  return record;
}

// Shared by the test and the dialog's thread. The lists are filled before the thread starts, and
// the choice is read after it has ended, so no lock is needed.
struct DialogRun
{
  AutoArray<DistributionRecord> _records;
  AutoArray<RString> _candidates;
  RString _chosen;
};

DWORD WINAPI RunDialog(void* parameter)
{
  DialogRun& run = *static_cast<DialogRun*>(parameter);
  // The constructor shows the dialog and returns once it has ended, so the choice is ready on the
  // next line. It must run on this thread, because EnumThreadWindows finds only windows that the
  // given thread created.
  DistributionDialog dialog(PatchModule(), run._records, run._candidates);
  run._chosen = dialog.Chosen();
  return 0;
}

BOOL CALLBACK FindDialog(HWND window, LPARAM param)
{
  char className[16];
  // "#32770" is the system's window class for dialogs. The test for visibility matters because the
  // window already exists while it is still being set up.
  if (IsWindowVisible(window) && GetClassNameA(window, className, sizeof className) && strcmp(className, "#32770") == 0)
  {
    *reinterpret_cast<HWND*>(param) = window;
    return FALSE;
  }
  return TRUE;
}

// Runs the dialog on a thread of its own (as the worker shows it) and lets the
// test answer it as the user would.
class DialogOnThread
{
public:
  DialogOnThread(std::vector<DistributionRecord> records, std::vector<std::string> candidates)
  {
    for (const DistributionRecord& r : records) _run._records.Add(r);
    for (const std::string& c : candidates) _run._candidates.Add(RString(c.c_str()));
    // The thread receives the address of _run, so this object must neither move nor be copied; the
    // copy operations are deleted for that reason.
    _thread.Reset(CreateThread(nullptr, 0, RunDialog, &_run, 0, &_threadId));
    const ULONGLONG giveUp = GetTickCount64() + 30000; // a hang, not a speed limit
    // Polls until the dialog is visible, and gives up at once if the thread could not be created.
    // If none appears, _dialog stays null, which the tests check before they go on.
    while (!_dialog && _thread && GetTickCount64() < giveUp)
    {
      EnumThreadWindows(_threadId, FindDialog, reinterpret_cast<LPARAM>(&_dialog));
      if (!_dialog) Sleep(10);
    }
    if (_dialog) _list = GetDlgItem(_dialog, IDC_DISTRIBUTION_LIST);
  }
  ~DialogOnThread()
  {
    // A wait of zero only asks whether the thread still runs, as it does when a test stopped
    // before answering. The dialog is then cancelled and the thread waited for, since it still
    // uses _run.
    if (_thread && WaitForSingleObject(_thread.Get(), 0) == WAIT_TIMEOUT)
    {
      PostMessageA(_dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
      WaitForSingleObject(_thread.Get(), 30000);
    }
  }
  DialogOnThread(const DialogOnThread&) = delete;
  DialogOnThread& operator=(const DialogOnThread&) = delete;

  HWND Dialog() const { return _dialog; }
  std::vector<std::string> Items() const
  {
    std::vector<std::string> items;
    LRESULT count = SendMessageA(_list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
    {
      char text[256] = "";
      // SendMessageA returns after the dialog's thread has handled the message, so the local
      // buffer is filled by then. Sharing the pointer works because both threads are in one
      // process.
      SendMessageA(_list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
      items.push_back(text);
    }
    return items;
  }
  LRESULT Selection() const { return SendMessageA(_list, LB_GETCURSEL, 0, 0); }
  LRESULT ItemData(int index) const { return SendMessageA(_list, LB_GETITEMDATA, WPARAM(index), 0); }
  // An index of -1 clears the selection.
  void Select(int index) const { SendMessageA(_list, LB_SETCURSEL, WPARAM(index), 0); }
  void Press(int id) const
  {
    // Posted, not sent, so the test does not wait inside the dialog's handling. The message has
    // the form that a real button sends: its id, BN_CLICKED and its window.
    PostMessageA(_dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(_dialog, id)));
  }
  void Close() const { PostMessageA(_dialog, WM_CLOSE, 0, 0); }
  // The choice once the dialog has ended.
  std::string Chosen()
  {
    // Waiting for the thread comes first, because the choice is written as its last act.
    EXPECT_EQ(WaitForSingleObject(_thread.Get(), 30000), WAIT_OBJECT_0) << "the dialog did not end";
    return _run._chosen.CStr();
  }

private:
  DialogRun _run;
  UniqueHandle _thread;
  DWORD _threadId = 0;
  HWND _dialog = nullptr;
  HWND _list = nullptr;
};

// The order counts: Steam names Default as its parent by index 0. Base has an empty display name,
// which the log test at the end uses.
const std::vector<DistributionRecord> editions = {Record("Default", "Boxed edition"),
                                                  Record("Steam", "Online edition", 1, 0),
                                                  Record("Base", "", 0)};

TEST(DistributionDialog, ListsDisplayNamesSortedAndStartsOnTheFirst)
{
  // The lower-case "steam" still finds the record Steam, and "Gold" has none.
  DialogOnThread dialog(editions, {"steam", "Default", "Gold"});
  ASSERT_NE(dialog.Dialog(), nullptr);
  char caption[256];
  GetWindowTextA(dialog.Dialog(), caption, sizeof caption);
  EXPECT_STREQ(caption, "Select the distribution");
  // A candidate without a record shows its identifier.
  EXPECT_EQ(dialog.Items(), (std::vector<std::string>{"Boxed edition", "Gold", "Online edition"}));
  EXPECT_EQ(dialog.Selection(), 0);
  // Each item carries the index of its candidate, as sorting changes the places: "Boxed edition"
  // comes first but belongs to "Default", candidate 1.
  EXPECT_EQ(dialog.ItemData(0), 1);
  EXPECT_EQ(dialog.ItemData(1), 2);
  EXPECT_EQ(dialog.ItemData(2), 0);
  dialog.Press(IDOK);
  EXPECT_EQ(dialog.Chosen(), "Default");
}

TEST(DistributionDialog, ChosenItemGivesItsCandidate)
{
  DialogOnThread dialog(editions, {"Default", "Steam"});
  ASSERT_NE(dialog.Dialog(), nullptr);
  dialog.Select(1);
  dialog.Press(IDOK);
  EXPECT_EQ(dialog.Chosen(), "Steam");
}

struct EmptyChoiceCase
{
  const char* _label;
  void (*_answer)(const DialogOnThread& dialog);
};

const EmptyChoiceCase emptyChoiceCases[] = {
  {"Cancel", [](const DialogOnThread& d) { d.Press(IDCANCEL); }},
  {"Closed", [](const DialogOnThread& d) { d.Close(); }},
  {"OkWithoutSelection",
   [](const DialogOnThread& d)
   {
     // The dialog starts with its first item selected, so the selection must be cleared before OK
     // can mean no choice.
     d.Select(-1);
     d.Press(IDOK);
   }},
};

void PrintTo(const EmptyChoiceCase& c, std::ostream* os) { *os << c._label; }

class DistributionDialogEmpty : public testing::TestWithParam<EmptyChoiceCase>
{
};

TEST_P(DistributionDialogEmpty, GivesNoChoice)
{
  DialogOnThread dialog(editions, {"Default", "Steam"});
  ASSERT_NE(dialog.Dialog(), nullptr);
  GetParam()._answer(dialog);
  EXPECT_EQ(dialog.Chosen(), "");
}

// GoogleTest builds test names from these labels, so each must be unique and consist of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Answers, DistributionDialogEmpty, testing::ValuesIn(emptyChoiceCases),
                         [](const testing::TestParamInfo<EmptyChoiceCase>& info) { return info.param._label; });

// Two items of the same text both appear, and each still leads to its own
// candidate.
TEST(DistributionDialog, SameDisplayTextTwice)
{
  const std::vector<DistributionRecord> twins = {Record("Boxed", "Edition"), Record("Online", "Edition")};
  std::set<std::string> chosen;
  for (int index = 0; index < 2; ++index)
  {
    DialogOnThread dialog(twins, {"Boxed", "Online"});
    ASSERT_NE(dialog.Dialog(), nullptr);
    EXPECT_EQ(dialog.Items(), (std::vector<std::string>{"Edition", "Edition"}));
    EXPECT_NE(dialog.ItemData(0), dialog.ItemData(1));
    // Read before OK is pressed, as the list is gone once the dialog has ended. The order of equal
    // texts is not assumed; the expected candidate follows from this index.
    LRESULT data = dialog.ItemData(index);
    dialog.Select(index);
    dialog.Press(IDOK);
    std::string choice = dialog.Chosen();
    EXPECT_EQ(choice, data == 0 ? "Boxed" : "Online");
    chosen.insert(choice);
  }
  // Holds both names only if each of the two equal items can be reached.
  EXPECT_EQ(chosen, (std::set<std::string>{"Boxed", "Online"}));
}

// A module without dialog 126: no dialog, no choice.
TEST(DistributionDialog, NoDialogGivesNoChoice)
{
  AutoArray<DistributionRecord> records;
  AutoArray<RString> candidates;
  candidates.Add(RString("Default"));
  candidates.Add(RString("Steam"));
  // Runs on the test's own thread, which works because no window opens that would wait for an
  // answer. Two candidates are given, so the empty result does not come from an empty list.
  DistributionDialog dialog(GetModuleHandleA("kernel32.dll"), records, candidates);
  EXPECT_STREQ(dialog.Chosen(), "");
}

// --- The chosen one's parents, with its name in the log -----------------------------

class ChosenDistributionLog : public ProgressWindowTest
{
};

TEST_F(ChosenDistributionLog, DisplayNameGoesToTheLog)
{
  AutoArray<DistributionRecord> records;
  for (const DistributionRecord& r : editions) records.Add(r);
  AutoArray<RString> list;
  list.Add(RString("Steam"));
  AddParentDistributions(records, list, _window.GetRef());
  // The parent is added behind the entry that led to it. The log line below names only the
  // distribution that was chosen, not the added parent.
  ASSERT_EQ(list.Size(), 2);
  EXPECT_STREQ(list[1], "Default");
  EXPECT_EQ(Text(IDC_LOG), Formatted(24, "Online edition") + "\r\n");
}

TEST_F(ChosenDistributionLog, NothingToReportWritesNothing)
{
  AutoArray<DistributionRecord> records;
  for (const DistributionRecord& r : editions) records.Add(r);
  AutoArray<RString> list;
  list.Add(RString("Base")); // no display name
  AddParentDistributions(records, list, _window.GetRef());
  list.Clear();
  list.Add(RString("Forced")); // no record
  AddParentDistributions(records, list, _window.GetRef());
  // Checked once after both calls, since the log keeps its text between them.
  EXPECT_EQ(Text(IDC_LOG), "");
}
} // namespace
