/*
 * Runs another Windows program, works its dialogs by a text script and records what they showed.
 * The script becomes a list of steps, each of which picks a dialog and acts on it. Once the
 * program is started, Run repeats one turn until the program ends, a step fails or the time is up:
 * Poll reads the open dialogs into _dialogs and _seen, then Advance carries the steps as far as
 * those dialogs allow. Load the script and give the calls before Run; the transcript and the exit
 * code are complete after it.
 */
#include "tools/dialogDriver/dialogDriver.hpp"

#include "tools/dialogDriver/processJob.hpp"

#include <windows.h>
#include <commctrl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <iterator>
#include <map>

namespace
{
// A hung program must not stall the driver: every message to it gives up after this.
constexpr UINT MessageTimeoutMs = 500;
// The pause waits on the process handle, so the end of the program cuts it short.
constexpr DWORD PollMs = 25;
// Counts from Start and covers the whole program, also the time after the last step.
constexpr uint32_t DefaultRunTimeoutMs = 60000;
constexpr uint32_t DefaultStepTimeoutMs = 10000;

// How a step picks its dialog: any one, one with exactly this caption, or one holding a control
// with this id.
enum class MatchKind
{
  Any,
  Caption,
  Control
};

// Press, PressText and Wait end a step: the parser refuses any action after them.
enum class ActionKind
{
  Select,
  SelectText,
  WaitText,
  WaitEnabled,
  Press,
  PressText,
  Wait,
  Call
};

// The kind decides which fields count. _index is for Select alone; _text is the item, the text to
// look for, the button's label or the name of the call.
struct Action
{
  ActionKind _kind = ActionKind::Wait;
  int _id = 0;
  int _index = 0;
  std::string _text;
};

// One script line. _line is kept for the failure messages only.
struct Step
{
  int _line = 0;
  MatchKind _match = MatchKind::Any;
  std::string _caption;
  int _controlId = 0;
  std::vector<Action> _actions;
  // Runs from the moment the step becomes the current one, so it covers the wait for the dialog
  // and all the actions together.
  uint32_t _timeoutMs = DefaultStepTimeoutMs;
};

// The length is in UTF-16 units without the terminator. The first call measures, the second
// converts; a length of zero or less, or a failed conversion, gives an empty string.
std::string ToUtf8(const wchar_t* text, int length)
{
  if (length <= 0) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string result(size > 0 ? size : 0, '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
  return result;
}

// Keeps any text on one line of the transcript. Bytes from 0x80 up pass unchanged, so UTF-8 stays
// readable; byte 1 becomes \x01, an escape that SplitWords does not read back.
std::string Quote(const std::string& text)
{
  std::string out = "\"";
  for (char c : text)
  {
    // Unsigned, or the bytes of UTF-8 letters could be negative and pass for control characters
    // below 0x20.
    unsigned char u = (unsigned char)c;
    switch (c)
    {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (u < 0x20 || u == 0x7F)
      {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02X", u);
        out += hex;
      }
      else
        out += c;
    }
  }
  return out + "\"";
}

// '&' marks a mnemonic; "&&" is a literal '&'.
std::string WithoutMnemonics(const std::string& text)
{
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
  {
    // Skips the mark and takes the character after it: "&Save && E&xit" becomes "Save & Exit". A
    // '&' at the very end has nothing to mark and is dropped.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    else if (text[i] == '&') continue;
    out += text[i];
  }
  return out;
}

// Splits at blanks and tabs; quotes hold a word together. The line: caption "Save \"as\"" press 1
// # end gives four words: caption, Save "as", press and 1. On false, error says why.
bool SplitWords(const std::string& line, std::vector<std::string>& words, std::string& error)
{
  size_t i = 0;
  for (;;)
  {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Tested only where a word begins, so the '#' in a#b or in a quoted word is part of the word.
    if (i >= line.size() || line[i] == '#') return true;
    std::string word;
    if (line[i] == '"')
    {
      ++i;
      for (;;)
      {
        if (i >= line.size())
        {
          error = "missing closing quote";
          return false;
        }
        char c = line[i++];
        if (c == '"') break;
        if (c != '\\')
        {
          word += c;
          continue;
        }
        if (i >= line.size())
        {
          error = "missing closing quote";
          return false;
        }
        char e = line[i++];
        switch (e)
        {
        case '"': word += '"'; break;
        case '\\': word += '\\'; break;
        case 'n': word += '\n'; break;
        case 'r': word += '\r'; break;
        case 't': word += '\t'; break;
        default: error = std::string("unknown escape \\") + e; return false;
        }
      }
      if (i < line.size() && line[i] != ' ' && line[i] != '\t')
      {
        error = "blank expected after a quoted word";
        return false;
      }
    }
    else
    {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
    }
    // An empty pair of quotes counts as a word too.
    words.push_back(word);
  }
}

// Takes decimal or 0x numbers with an optional minus, and only when the whole word is one: "-0x10"
// is -16, "12a" fails. "010" is ten, since the base is never guessed. The size without its sign
// may go up to 0xFFFFFFFF.
bool ParseNumber(const std::string& word, long long& value)
{
  const char* s = word.c_str();
  bool negative = *s == '-';
  if (negative) ++s;
  int base = 10;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
  {
    base = 16;
    s += 2;
  }
  // strtoll would accept a sign or a space of its own here, so "--5" has to be stopped first.
  if (*s == '\0' || *s == '-' || *s == '+' || *s == ' ') return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success.
  errno = 0;
  long long v = strtoll(s, &end, base);
  if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFLL) return false;
  value = negative ? -v : v;
  return true;
}

bool ParseId(const std::string& word, int& id)
{
  static const struct
  {
    const char* _name;
    int _id;
  } names[] = {{"IDOK", IDOK},         {"IDCANCEL", IDCANCEL}, {"IDABORT", IDABORT}, {"IDRETRY", IDRETRY},
               {"IDIGNORE", IDIGNORE}, {"IDYES", IDYES},       {"IDNO", IDNO}};
  for (const auto& n : names)
    if (word == n._name)
    {
      id = n._id;
      return true;
    }
  long long v = 0;
  if (!ParseNumber(word, v) || v < -0x80000000LL || v > 0xFFFFFFFFLL) return false;
  // Ids may be written signed or unsigned: "-1" and "0xFFFFFFFF" both become -1.
  id = (int)(uint32_t)v;
  return true;
}

bool ParseCount(const std::string& word, uint32_t& value)
{
  long long v = 0;
  if (!ParseNumber(word, v) || v < 0) return false;
  // Loses nothing, as ParseNumber lets no value above 0xFFFFFFFF through.
  value = (uint32_t)v;
  return true;
}

std::string IdText(int id) { return std::to_string(id); }

// Worded to follow "waiting for" in the timeout message of Advance.
std::string DescribeMatch(const Step& step)
{
  switch (step._match)
  {
  case MatchKind::Caption: return "a dialog with caption " + Quote(step._caption);
  case MatchKind::Control: return "a dialog with control " + IdText(step._controlId);
  default: return "a dialog";
  }
}

// Window class names do not depend on case in Windows.
bool IsClass(const std::string& className, const char* name) { return _stricmp(className.c_str(), name) == 0; }

// False means that the window gave no answer, and result is then untouched. An error the control
// itself reports, such as LB_ERR, comes back as true with that value in result.
bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
  DWORD_PTR r = 0;
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, MessageTimeoutMs, &r)) return false;
  result = (LRESULT)r;
  return true;
}

// False only when a message goes unanswered; an empty text is a success.
bool ReadText(HWND window, std::string& text)
{
  LRESULT length = 0;
  if (!Send(window, WM_GETTEXTLENGTH, 0, 0, length)) return false;
  if (length <= 0)
  {
    text.clear();
    return true;
  }
  // One more unit for the terminator, which WM_GETTEXT counts in the size it is given. A text that
  // grew since it was measured is cut to fit.
  std::wstring buffer((size_t)length + 1, L'\0');
  LRESULT got = 0;
  if (!Send(window, WM_GETTEXT, buffer.size(), (LPARAM)buffer.data(), got)) return false;
  if (got < 0 || (size_t)got > buffer.size()) got = 0;
  text = ToUtf8(buffer.data(), (int)got);
  return true;
}

// Item i of the result is row i of the list box, which SelectText relies on when it sends the
// index back. A count of LB_ERR is negative, so the loop does not run and the list is empty.
bool ReadItems(HWND list, std::vector<std::string>& items)
{
  LRESULT count = 0;
  if (!Send(list, LB_GETCOUNT, 0, 0, count)) return false;
  items.clear();
  for (LRESULT i = 0; i < count; ++i)
  {
    LRESULT length = 0;
    if (!Send(list, LB_GETTEXTLEN, i, 0, length)) return false;
    // A row that cannot be measured still gets an entry, so the rows after it keep their index.
    if (length == LB_ERR) length = 0;
    std::wstring buffer((size_t)length + 1, L'\0');
    LRESULT got = 0;
    if (!Send(list, LB_GETTEXT, i, (LPARAM)buffer.data(), got)) return false;
    if (got < 0 || (size_t)got > buffer.size()) got = 0;
    items.push_back(ToUtf8(buffer.data(), (int)got));
  }
  return true;
}

struct EnumState
{
  DWORD _pid = 0;
  std::vector<HWND> _windows;
};

// Keeps the visible top-level windows of the started process whose class is #32770, the system's
// dialog class. Dialogs of processes it starts have another id and are passed over. TRUE keeps the
// enumeration going.
BOOL CALLBACK CollectDialog(HWND window, LPARAM param)
{
  EnumState& state = *reinterpret_cast<EnumState*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != state._pid || !IsWindowVisible(window)) return TRUE;
  // A longer class name is cut to 15 characters, which cannot equal the short one sought.
  wchar_t className[16];
  if (GetClassNameW(window, className, (int)std::size(className)) > 0 && wcscmp(className, L"#32770") == 0)
    state._windows.push_back(window);
  return TRUE;
}

// EnumChildWindows also descends into children of children, so controls in nested windows are
// listed as well.
BOOL CALLBACK CollectChild(HWND window, LPARAM param)
{
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

} // namespace

// When ids repeat, the first control wins, as in FindControl, so both speak of the same one. The
// pointer holds until the next snapshot replaces the controls.
const DriverControl* DriverDialog::Find(int id) const
{
  for (const DriverControl& c : _controls)
    if (c._id == id) return &c;
  return nullptr;
}

// _dialogs and _seen grow together in Poll and lose no entry, so an index names the same showing
// for the whole run.
struct DialogDriver::Impl
{
  // One showing of a dialog; parallel to _dialogs.
  struct Seen
  {
    HWND _window = nullptr;
    std::vector<HWND> _children; // parallel to the dialog's controls
    // Set once a poll no longer finds the window visible, and not cleared again: a dialog that is
    // hidden and shown anew becomes a new entry.
    bool _gone = false;
    // Set by a press. From then on no step matches this showing and Poll no longer reads it, even
    // if the window stays open.
    bool _pressed = false;
  };

  std::vector<Step> _steps;
  std::map<std::string, std::function<void()>> _calls;
  uint32_t _runTimeoutMs = DefaultRunTimeoutMs;
  // Set by "letgo": processes the program leaves behind may live on after it ends by itself.
  bool _letGo = false;
  bool _unwatched = false;

  // The program and everything it starts.
  ProcessJob _job;
  // Set by Start and kept after the program ends, so one driver runs one program.
  HANDLE _process = nullptr;
  DWORD _pid = 0;
  ULONGLONG _startTick = 0;
  bool _killed = false;
  bool _ended = false;
  uint32_t _exitCode = 0;
  std::string _failure;

  std::vector<DriverDialog> _dialogs;
  std::vector<Seen> _seen;

  size_t _step = 0;
  // Index of the dialog the current step holds, -1 while it still looks for one. _action is the
  // next action to do in it.
  int _matched = -1;
  size_t _action = 0;
  ULONGLONG _stepStart = 0;

  bool Parse(const std::string& script);
  bool Snapshot(size_t index);
  void Poll();
  HWND FindControl(size_t index, int id) const;
  HWND FindButtonByText(size_t index, const std::string& text) const;
  // False when the step cannot go on now; `waiting` says for what.
  bool DoAction(const Action& action, std::string& waiting);
  // With mayTimeOut false (the program has ended) a blocked step just stays blocked.
  void Advance(ULONGLONG now, bool mayTimeOut);
  void Kill();
};

// Works on local copies and stores them only after the last line, so a script with an error
// changes nothing but _failure.
bool DialogDriver::Impl::Parse(const std::string& script)
{
  std::vector<Step> steps;
  uint32_t runTimeout = DefaultRunTimeoutMs;
  uint32_t stepTimeout = DefaultStepTimeoutMs;
  bool letGo = false;
  bool unwatched = false;
  int lineNumber = 0;
  // Editors may write UTF-8 with a byte-order mark.
  size_t pos = script.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (pos < script.size())
  {
    size_t end = script.find('\n', pos);
    if (end == std::string::npos) end = script.size();
    std::string line = script.substr(pos, end - pos);
    pos = end + 1;
    // Blank and comment lines count too, so that messages give the line an editor shows.
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();

    std::string error;
    std::vector<std::string> words;
    auto fail = [&](const std::string& why)
    {
      _failure = "line " + std::to_string(lineNumber) + ": " + why;
      return false;
    };
    if (!SplitWords(line, words, error)) return fail(error);
    if (words.empty()) continue;

    size_t i = 0;
    // Leaves the word as it was when none is left.
    auto next = [&](std::string& word)
    {
      if (i >= words.size()) return false;
      word = words[i++];
      return true;
    };
    std::string word, arg;
    next(word);
    // At the start of a line "timeout" limits the whole run; after a match word it limits that
    // step. "steptimeout" holds for the steps below it, until the next one.
    if (word == "timeout" || word == "steptimeout")
    {
      uint32_t ms = 0;
      if (!next(arg) || !ParseCount(arg, ms)) return fail(word + " needs a time in ms");
      if (i < words.size()) return fail("unexpected " + Quote(words[i]));
      (word == "timeout" ? runTimeout : stepTimeout) = ms;
      continue;
    }
    if (word == "letgo")
    {
      if (i < words.size()) return fail("unexpected " + Quote(words[i]));
      letGo = true;
      continue;
    }
    if (word == "unwatched")
    {
      if (i < words.size()) return fail("unexpected " + Quote(words[i]));
      unwatched = true;
      continue;
    }

    Step step;
    step._line = lineNumber;
    step._timeoutMs = stepTimeout;
    if (word == "any") step._match = MatchKind::Any;
    else if (word == "caption")
    {
      step._match = MatchKind::Caption;
      if (!next(step._caption)) return fail("caption needs a text");
    }
    else if (word == "has")
    {
      step._match = MatchKind::Control;
      if (!next(arg) || !ParseId(arg, step._controlId)) return fail("has needs a control id");
    }
    else
      return fail("unknown word " + Quote(word));

    bool ended = false;
    bool timed = false;
    while (next(word))
    {
      // Looked at before the check for an ended step, so "any press IDOK timeout 500" is allowed.
      if (word == "timeout")
      {
        if (timed) return fail("a second timeout");
        if (!next(arg) || !ParseCount(arg, step._timeoutMs)) return fail("timeout needs a time in ms");
        timed = true;
        continue;
      }
      if (ended) return fail(Quote(word) + " after the action that ends the step");
      Action action;
      if (word == "select" || word == "selecttext")
      {
        action._kind = word == "select" ? ActionKind::Select : ActionKind::SelectText;
        if (!next(arg) || !ParseId(arg, action._id)) return fail(word + " needs a list box id");
        if (!next(arg)) return fail(word + " needs an item");
        if (action._kind == ActionKind::SelectText) action._text = arg;
        else
        {
          uint32_t index = 0;
          if (!ParseCount(arg, index) || index > 0x7FFFFFFF) return fail("select needs an item index");
          action._index = (int)index;
        }
      }
      else if (word == "waittext")
      {
        action._kind = ActionKind::WaitText;
        if (!next(arg) || !ParseId(arg, action._id)) return fail("waittext needs a control id");
        if (!next(action._text)) return fail("waittext needs a text");
      }
      else if (word == "waitenabled" || word == "press")
      {
        action._kind = word == "press" ? ActionKind::Press : ActionKind::WaitEnabled;
        if (!next(arg) || !ParseId(arg, action._id)) return fail(word + " needs a control id");
      }
      else if (word == "presstext")
      {
        action._kind = ActionKind::PressText;
        if (!next(action._text)) return fail("presstext needs a text");
      }
      else if (word == "wait")
        action._kind = ActionKind::Wait;
      else if (word == "call")
      {
        action._kind = ActionKind::Call;
        if (!next(action._text)) return fail("call needs a name");
      }
      else
        return fail("unknown action " + Quote(word));
      // A step without one of these leaves its dialog unpressed, and the next step may match the
      // same dialog again.
      ended = action._kind == ActionKind::Press || action._kind == ActionKind::PressText ||
              action._kind == ActionKind::Wait;
      step._actions.push_back(action);
    }
    steps.push_back(step);
  }
  _steps = std::move(steps);
  _runTimeoutMs = runTimeout;
  _letGo = letGo;
  _unwatched = unwatched;
  _failure.clear();
  return true;
}

// Reads the dialog's caption and controls. A program that does not answer keeps the state read
// before, so a hung window cannot stall us for long.
bool DialogDriver::Impl::Snapshot(size_t index)
{
  Seen& seen = _seen[index];
  DriverDialog& dialog = _dialogs[index];
  // While nothing has been stored yet, even an incomplete reading is kept, as there is no earlier
  // state to fall back on.
  bool first = dialog._controls.empty() && seen._children.empty();

  // Another process's caption comes from the window manager, without a message.
  wchar_t caption[512];
  int captionLength = GetWindowTextW(seen._window, caption, (int)std::size(caption));

  std::vector<HWND> children;
  EnumChildWindows(seen._window, CollectChild, (LPARAM)&children);
  std::vector<DriverControl> controls;
  // After the first control that does not answer, no more messages are sent in this reading: a
  // hung program costs one timeout, not one for each control.
  bool answered = true;
  for (HWND child : children)
  {
    DriverControl c;
    c._id = GetDlgCtrlID(child);
    wchar_t className[256];
    c._className = ToUtf8(className, GetClassNameW(child, className, (int)std::size(className)));
    c._enabled = IsWindowEnabled(child) != FALSE;
    c._visible = IsWindowVisible(child) != FALSE;
    if (answered) answered = ReadText(child, c._text);
    if (!answered)
    {
      // What the window manager holds (no message): right for buttons and static texts.
      wchar_t text[512];
      c._text = ToUtf8(text, GetWindowTextW(child, text, (int)std::size(text)));
    }
    if (answered && IsClass(c._className, "msctls_progress32"))
    {
      LRESULT position = 0;
      answered = Send(child, PBM_GETPOS, 0, 0, position);
      c._position = (int)position;
    }
    if (answered && IsClass(c._className, "ListBox")) answered = ReadItems(child, c._items);
    controls.push_back(c);
  }
  if (!answered && !first) return false;
  // A dialog being destroyed loses its children first: keep what it showed.
  if (children.empty() && !dialog._controls.empty()) return false;
  dialog._caption = ToUtf8(caption, captionLength);
  // Replaced together, because FindControl uses the index of a control to get its window.
  dialog._controls = std::move(controls);
  seen._children = std::move(children);
  return answered;
}

// Marks the vanished dialogs first, then adds the new ones, then reads the known ones again.
// Advance relies on this for what is open.
void DialogDriver::Impl::Poll()
{
  EnumState state;
  state._pid = _pid;
  EnumWindows(CollectDialog, (LPARAM)&state);

  for (Seen& seen : _seen)
  {
    if (seen._gone) continue;
    bool present = false;
    for (HWND w : state._windows) present = present || w == seen._window;
    seen._gone = !present;
  }

  // The entries added below are read as they are added, so the last loop stops here.
  size_t known = _seen.size();
  // Top of the z-order first: the newest of several new ones is the last we number.
  for (auto it = state._windows.rbegin(); it != state._windows.rend(); ++it)
  {
    // Windows may reuse a handle. One that matches only a vanished entry therefore counts as a new
    // dialog.
    bool isKnown = false;
    for (const Seen& seen : _seen) isKnown = isKnown || (!seen._gone && seen._window == *it);
    if (isKnown) continue;
    Seen seen;
    seen._window = *it;
    _seen.push_back(seen);
    _dialogs.emplace_back();
    Snapshot(_seen.size() - 1);
  }

  // Unwatched, a dialog that shows is asked nothing more until a step
  // presses in it: its program's window answers no one but its user.
  if (_unwatched) return;
  for (size_t i = 0; i < known; ++i)
    if (!_seen[i]._gone && !_seen[i]._pressed) Snapshot(i);
}

// Searches the last snapshot, not the live window: a control created since then is found after the
// next poll.
HWND DialogDriver::Impl::FindControl(size_t index, int id) const
{
  const DriverDialog& dialog = _dialogs[index];
  for (size_t i = 0; i < dialog._controls.size(); ++i)
    if (dialog._controls[i]._id == id) return _seen[index]._children[i];
  return nullptr;
}

// The label must match in full and in case, but without its mnemonic mark: "Save" finds "&Save".
HWND DialogDriver::Impl::FindButtonByText(size_t index, const std::string& text) const
{
  const DriverDialog& dialog = _dialogs[index];
  for (size_t i = 0; i < dialog._controls.size(); ++i)
  {
    const DriverControl& c = dialog._controls[i];
    if (IsClass(c._className, "Button") && WithoutMnemonics(c._text) == text) return _seen[index]._children[i];
  }
  return nullptr;
}

// Needs a matched dialog. A blocked action is tried again from its start on the next poll, so
// events are recorded only where it succeeds.
bool DialogDriver::Impl::DoAction(const Action& action, std::string& waiting)
{
  size_t index = (size_t)_matched;
  Seen& seen = _seen[index];
  DriverDialog& dialog = _dialogs[index];
  switch (action._kind)
  {
  case ActionKind::Select:
  case ActionKind::SelectText:
  {
    HWND list = FindControl(index, action._id);
    if (!list)
    {
      waiting = "list box " + IdText(action._id);
      return false;
    }
    LRESULT item = action._index;
    if (action._kind == ActionKind::SelectText)
    {
      // Find cannot return null here, as FindControl has just found this id in the same controls.
      // An item not yet in the list is waited for.
      const std::vector<std::string>& items = dialog.Find(action._id)->_items;
      item = -1;
      for (size_t i = 0; i < items.size() && item < 0; ++i)
        if (items[i] == action._text) item = (LRESULT)i;
      if (item < 0)
      {
        waiting = "item " + Quote(action._text) + " in list box " + IdText(action._id);
        return false;
      }
    }
    // LB_SETCURSEL does not make the list box notify its parent, so the notification a user's
    // choice would cause is posted below. An index past the end gives LB_ERR and is waited for
    // like a missing item.
    LRESULT result = 0;
    if (!Send(list, LB_SETCURSEL, (WPARAM)item, 0, result) || result == LB_ERR)
    {
      waiting = "item " + std::to_string((long long)item) + " in list box " + IdText(action._id);
      return false;
    }
    // Posted, so a parent that opens a message box on it cannot block us; a later BM_CLICK
    // arrives after it.
    if (GetWindowLongW(list, GWL_STYLE) & LBS_NOTIFY)
      PostMessageW(GetParent(list), WM_COMMAND, MAKEWPARAM(action._id, LBN_SELCHANGE), (LPARAM)list);
    dialog._events.push_back("select " + IdText(action._id) + " " + std::to_string((long long)item));
    return true;
  }
  case ActionKind::WaitText:
  {
    // Read from the live control, not from the snapshot, and any part of the text may match. What
    // it read last goes into the timeout message.
    HWND control = FindControl(index, action._id);
    std::string text;
    if (control && ReadText(control, text) && text.find(action._text) != std::string::npos) return true;
    waiting = "the text of control " + IdText(action._id) + " to contain " + Quote(action._text);
    if (control) waiting += " (it reads " + Quote(text) + ")";
    return false;
  }
  case ActionKind::WaitEnabled:
  {
    HWND control = FindControl(index, action._id);
    if (control && IsWindowEnabled(control)) return true;
    waiting = "control " + IdText(action._id) + " to be enabled";
    return false;
  }
  case ActionKind::Press:
  case ActionKind::PressText:
  {
    std::string name = action._kind == ActionKind::Press ? IdText(action._id) : Quote(action._text);
    HWND button = action._kind == ActionKind::Press ? FindControl(index, action._id)
                                                     : FindButtonByText(index, action._text);
    if (!button)
    {
      waiting = "button " + name;
      return false;
    }
    // A dialog is disabled while a modal box of its own is open; the press waits until both the
    // button and the dialog take input.
    if (!IsWindowEnabled(button) || !IsWindowEnabled(seen._window))
    {
      waiting = "button " + name + (IsWindowEnabled(seen._window) ? "" : " and its dialog") + " to be enabled";
      return false;
    }
    // Read before the click: the click may end the dialog, and its buttons
    // with it, before we get to ask.
    int id = GetDlgCtrlID(button);
    // The transcript shows what the user saw when pressing.
    Snapshot(index);
    // Posted: the click may open another modal dialog, which must not block us.
    if (!PostMessageW(button, BM_CLICK, 0, 0))
    {
      waiting = "button " + name + ", which went away";
      return false;
    }
    seen._pressed = true;
    dialog._events.push_back("press " + IdText(id));
    return true;
  }
  case ActionKind::Wait:
    // _gone comes from Poll, so the close is noticed at the next poll.
    if (seen._gone) return true;
    waiting = "the dialog to close";
    return false;
  case ActionKind::Call:
  {
    // Looked up only now, so SetCall may come after LoadScript. A name that is not given blocks
    // the step until it times out.
    auto call = _calls.find(action._text);
    if (call == _calls.end())
    {
      waiting = "a call named " + Quote(action._text) + ", which was not given";
      return false;
    }
    // Runs on the thread of Run: no dialog is read and no timeout is checked until it returns.
    call->second();
    dialog._events.push_back("call " + action._text);
    return true;
  }
  }
  return false;
}

// Does as many actions and steps as can go on in one poll and returns at the first that is blocked
// or fails. The state lives in _step, _matched and _action, so the next call goes on from there.
void DialogDriver::Impl::Advance(ULONGLONG now, bool mayTimeOut)
{
  while (_step < _steps.size())
  {
    const Step& step = _steps[_step];
    std::string waiting;
    bool blocked = false;
    if (_matched < 0)
    {
      // Newest first, so a message box is taken before the older dialog behind it when both fit.
      for (size_t i = _seen.size(); i-- > 0;)
      {
        if (_seen[i]._gone || _seen[i]._pressed) continue;
        const DriverDialog& d = _dialogs[i];
        bool fits = step._match == MatchKind::Any || (step._match == MatchKind::Caption && d._caption == step._caption) ||
                    (step._match == MatchKind::Control && d.Find(step._controlId));
        if (!fits) continue;
        _matched = (int)i;
        _action = 0;
        _dialogs[i]._events.push_back("step " + std::to_string(_step + 1));
        break;
      }
      if (_matched < 0)
      {
        waiting = DescribeMatch(step);
        blocked = true;
      }
    }
    while (!blocked && _action < step._actions.size())
    {
      const Action& action = step._actions[_action];
      if (_seen[_matched]._gone && action._kind != ActionKind::Wait)
      {
        // Only "wait" can be done in a closed dialog, so any other action left fails at once and
        // does not use up the timeout.
        _failure = "step " + std::to_string(_step + 1) + " (line " + std::to_string(step._line) +
                   "): the dialog closed before the step was done";
        return;
      }
      if (!DoAction(action, waiting)) blocked = true;
      else ++_action;
    }
    if (blocked)
    {
      // A step that began at tick 1000 with 10000 ms fails at the first poll at or after tick
      // 11000.
      if (mayTimeOut && now - _stepStart >= step._timeoutMs)
        _failure = "step " + std::to_string(_step + 1) + " (line " + std::to_string(step._line) + "): timed out after " +
                   std::to_string(step._timeoutMs) + " ms waiting for " + waiting;
      return;
    }
    ++_step;
    _matched = -1;
    _action = 0;
    // The next step gets its full time from here and is tried in this same poll.
    _stepStart = now;
  }
}

void DialogDriver::Impl::Kill()
{
  // What it started goes too: a stalled child would keep its files (the
  // patcher's working folder) from the next run. A program that ended by
  // itself meanwhile keeps its own exit code.
  bool running = _job.Running();
  _job.EndAll(KilledExitCode);
  // Counts as killed only if the program was running before and its exit code is ours.
  DWORD code = 0;
  _killed = running && GetExitCodeProcess(_process, &code) && code == KilledExitCode;
}

DialogDriver::DialogDriver() : _impl(std::make_unique<Impl>()) {}

// A program still running at this point, as when Run was not called after Start, is ended and not
// left behind.
DialogDriver::~DialogDriver()
{
  if (_impl->_process && WaitForSingleObject(_impl->_process, 0) == WAIT_TIMEOUT) _impl->Kill();
}

bool DialogDriver::LoadScript(const std::string& script) { return _impl->Parse(script); }

void DialogDriver::SetCall(const std::string& name, std::function<void()> action)
{
  // A second action under the same name replaces the first.
  _impl->_calls[name] = std::move(action);
}

bool DialogDriver::Start(const std::string& commandLine, const std::string& currentFolder)
{
  return Start(ProcessJob::FromAnsi(commandLine), ProcessJob::FromAnsi(currentFolder));
}

bool DialogDriver::Start(const std::wstring& commandLine, const std::wstring& currentFolder)
{
  Impl& d = *_impl;
  if (d._process)
  {
    d._failure = "a program was started already";
    return false;
  }
  if (!d._job.Start(commandLine, currentFolder))
  {
    d._failure = "cannot start " + Quote(ToUtf8(commandLine.c_str(), int(commandLine.size()))) + " (error " +
                 std::to_string(GetLastError()) + ")";
    return false;
  }
  d._process = d._job.Process();
  d._pid = d._job.ProcessId();
  // Both clocks start here, so time spent between Start and Run counts against the run and the
  // first step.
  d._startTick = GetTickCount64();
  d._stepStart = d._startTick;
  d._failure.clear();
  return true;
}

// True only when every step was done and the program then ended by itself within the time. It
// works once: a later call returns false and changes nothing.
bool DialogDriver::Run()
{
  Impl& d = *_impl;
  if (!d._process)
  {
    if (d._failure.empty()) d._failure = "no program was started";
    return false;
  }
  if (d._ended) return false;
  for (;;)
  {
    // Asked before the poll, so a program found ended still gets one last Poll and Advance. These
    // see its dialogs gone, which lets a final "wait" succeed.
    bool ended = WaitForSingleObject(d._process, 0) != WAIT_TIMEOUT;
    ULONGLONG now = GetTickCount64();
    d.Poll();
    d.Advance(now, !ended);
    if (!ended)
    {
      if (!d._failure.empty())
      {
        d.Kill();
        break;
      }
      // Also catches a program that stays open after its last step.
      if (now - d._startTick >= d._runTimeoutMs)
      {
        d._failure = "the program was still running after " + std::to_string(d._runTimeoutMs) + " ms";
        d.Kill();
        break;
      }
    }
    else
    {
      if (d._failure.empty() && d._step < d._steps.size())
        d._failure = "step " + std::to_string(d._step + 1) + " (line " + std::to_string(d._steps[d._step]._line) +
                     "): the program ended before the step was done";
      // What it left running holds its files from the next run (a crashed
      // patcher's xdelta3), unless it was left on purpose (the uninstaller's copy).
      if (d._letGo) d._job.LetGo();
      else d._job.EndAll(KilledExitCode);
      break;
    }
    WaitForSingleObject(d._process, PollMs);
  }
  // No window is looked at after the loop, so the entries must not seem open.
  for (Impl::Seen& seen : d._seen) seen._gone = true;
  DWORD code = 0;
  GetExitCodeProcess(d._process, &code);
  d._exitCode = code;
  d._ended = true;
  return d._failure.empty();
}

const std::vector<DriverDialog>& DialogDriver::Dialogs() const { return _impl->_dialogs; }

// Gives each dialog in the order it was first seen, with its controls as last read and then its
// events, such as: dialog 1 "Setup", control 1 Button "OK", press 1. A failure and the way the
// program ended come last.
std::string DialogDriver::Transcript() const
{
  const Impl& d = *_impl;
  std::string out;
  for (size_t i = 0; i < d._dialogs.size(); ++i)
  {
    const DriverDialog& dialog = d._dialogs[i];
    out += "dialog " + std::to_string(i + 1) + " " + Quote(dialog._caption) + "\n";
    for (const DriverControl& c : dialog._controls)
    {
      out += "control " + std::to_string(c._id) + " " + c._className + " " + Quote(c._text);
      if (!c._enabled) out += " disabled";
      if (!c._visible) out += " hidden";
      // Only progress bars get a position read; a negative one is left out.
      if (c._position >= 0) out += " pos " + std::to_string(c._position);
      if (IsClass(c._className, "ListBox"))
      {
        out += " items";
        for (const std::string& item : c._items) out += " " + Quote(item);
      }
      out += "\n";
    }
    for (const std::string& e : dialog._events) out += e + "\n";
  }
  if (!d._failure.empty()) out += "failed " + Quote(d._failure) + "\n";
  // Nothing is written here before Run has finished. A killed program shows no exit code, as that
  // would be the driver's own.
  if (d._ended) out += d._killed ? std::string("killed\n") : "exit " + std::to_string(d._exitCode) + "\n";
  return out;
}

// Zero until Run has finished.
uint32_t DialogDriver::ExitCode() const { return _impl->_exitCode; }

bool DialogDriver::Killed() const { return _impl->_killed; }

// Holds the reason after a false result of LoadScript or Start, and after a failed run.
const std::string& DialogDriver::Failure() const { return _impl->_failure; }
