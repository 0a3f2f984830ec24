/*
 * Drives the progress dialog with real Win32 messages and compares what its controls show
 * afterwards: status, percentage, bar and log. The single-threaded tests call the window object
 * and read the controls straight back, with tables of cases for the percentage and for the ways to
 * end the dialog. A posted message takes effect once the queue is pumped, so the tests that post
 * commands pump or wait before they check. The last two tests differ: one lets the dialog outlive
 * its object, the other updates the window from a second thread while the test thread pumps.
 */
#include "KVSPatch/consoleWindow.hpp"
#include "KVSPatch/resource.hpp"
#include "KVSPatch/tests/patchTestSupport.hpp"
#include "KVSPatch/tests/payloadTestSupport.hpp"

#include "Es/Containers/smartPtr.hpp"
#include "Es/Threads/thread.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdio>
#include <string>

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

namespace
{
// The shared progress window fixture, with the bar's position.
class ProgressWindow : public ProgressWindowTest
{
protected:
  int BarPosition() { return (int)SendDlgItemMessageA(_dialog, IDC_PROGRESS, PBM_GETPOS, 0, 0); }
};

TEST_F(ProgressWindow, CreatedHiddenWithEmptyStatusAndOpenClip)
{
  EXPECT_FALSE(IsWindowVisible(_dialog));
  EXPECT_EQ(Text(IDC_STATUS), "");
  EXPECT_EQ(Text(IDC_PERCENT), "0 %");
  EXPECT_EQ(Text(IDC_LOG), "");
  // A clip is open from initialisation until it is stopped: only then can it be played.
  HWND animation = GetDlgItem(_dialog, IDC_ANIMATION);
  // For ACM_PLAY the low word is the first frame and the high word the last; 0xFFFF stands for the
  // end of the clip. The repeat count of -1 plays it until it is stopped.
  const LPARAM wholeClip = MAKELPARAM(0, 0xFFFF);
  EXPECT_TRUE(SendMessageA(animation, ACM_PLAY, (WPARAM)-1, wholeClip));
  _window->StopAnimation();
  EXPECT_FALSE(SendMessageA(animation, ACM_PLAY, (WPARAM)-1, wholeClip));
  // The control takes our clip (and refuses a clip that is not there).
  EXPECT_TRUE(SendMessageA(animation, ACM_OPENA, 0, (LPARAM)MAKEINTRESOURCEA(IDR_PROGRESS_CLIP)));
  EXPECT_FALSE(SendMessageA(animation, ACM_OPENA, 0, (LPARAM)MAKEINTRESOURCEA(IDR_PROGRESS_CLIP + 1000)));
  _window->Show(true);
  EXPECT_TRUE(IsWindowVisible(_dialog));
  _window->Show(false);
  EXPECT_FALSE(IsWindowVisible(_dialog));
}

struct PercentCase
{
  const char* _name;
  // When false, SetTotal is not called at all and _total is ignored, which is a different state
  // from a total of 0.
  bool _setTotal;
  int64_t _total;
  // Each element is one call of Step, which gets an int here, so an advance past 2 GB has to be
  // split over several calls.
  std::vector<int> _steps;
  int _percent;
};

// The percentage is the sum of the steps over the total, cut to a whole number and held between 3
// and 100: 579 of 1000 is 57.9 and shows 57, while 1200 of 1000 shows 100. In
// HugeRatioShowsHundred the steps add up to 4000000000 against a total of 1, so both the sum and
// its percentage are beyond a 32-bit int before the upper limit applies.
const PercentCase percentCases[] = {
  {"StepBeforeAnyTotal", false, 0, {500}, 3},
  {"ZeroTotal", true, 0, {10}, 3},
  {"BelowThreeShowsThree", true, 1000, {10}, 3},
  {"Half", true, 1000, {250, 250}, 50},
  {"Truncated", true, 1000, {579}, 57},
  {"PastTheTotalShowsHundred", true, 1000, {600, 600}, 100},
  {"BackwardsStaysAtThree", true, 1000, {-50}, 3},
  // Sizes past 4 GB: the total is 64-bit.
  {"LargeTotal", true, 10000000000LL, {2000000000, 2000000000, 1000000000}, 50},
  {"HugeRatioShowsHundred", true, 1, {2000000000, 2000000000}, 100},
  // The entry's end of the run.
  {"EntryEnd", true, 100, {100}, 100},
};

// GoogleTest finds this overload by the argument's type and prints the case's name in place of its
// raw bytes.
void PrintTo(const PercentCase& c, std::ostream* os) { *os << c._name; }

class ProgressPercent : public ProgressWindow, public testing::WithParamInterface<PercentCase>
{
};

TEST_P(ProgressPercent, BarAndText)
{
  const PercentCase& c = GetParam();
  if (c._setTotal) _window->SetTotal(c._total);
  for (int step : c._steps) _window->Step(step);
  EXPECT_EQ(Text(IDC_PERCENT), std::to_string(c._percent) + " %");
  // The bar has to stand at the same limited value as the text, so its position counts whole
  // percent.
  EXPECT_EQ(BarPosition(), c._percent);
}

INSTANTIATE_TEST_SUITE_P(Window, ProgressPercent, testing::ValuesIn(percentCases),
                         [](const testing::TestParamInfo<PercentCase>& info) { return info.param._name; });

TEST_F(ProgressWindow, SetTotalStartsAgain)
{
  _window->SetTotal(100);
  _window->Step(90);
  // A new total also drops the progress made so far: 100 of 1000 gives 10 %, where keeping the
  // earlier 90 would give 19 %.
  _window->SetTotal(1000);
  _window->Step(100);
  EXPECT_EQ(Text(IDC_PERCENT), "10 %");
}

// Lines of 100 characters: after 400 of them the 308 newest remain (the log is
// cut to 30720 characters before each new line).
TEST_F(ProgressWindow, LogLosesOldestWholeLinesPastTheLimit)
{
  const std::string padding(87, '.'); // 100 characters with the number and CR LF
  for (int i = 0; i < 400; ++i) _window->LogText("line %05d %s", i, padding.c_str());
  std::string log = Text(IDC_LOG);
  // 307 whole lines (30700 characters) fit into 30720, and the line added after the cut makes 308.
  // The oldest one left is therefore number 400 - 308 = 92.
  EXPECT_EQ(log.size(), 308u * 100u);
  EXPECT_THAT(log, StartsWith("line 00092 ."));
  EXPECT_THAT(log, EndsWith("line 00399 " + padding + "\r\n"));
}

TEST_F(ProgressWindow, LogLineIsCutToFitItsBuffer)
{
  std::string longText(5000, 'x');
  _window->LogText("%s", longText.c_str());
  // 4093 characters and CR LF make 4095, which leaves one byte of 4096 for the terminating zero.
  // The line end survives the cut; the text gives way to it.
  std::string expected(4093, 'x');
  expected.append("\r\n");
  EXPECT_EQ(Text(IDC_LOG), expected);
}

TEST_F(ProgressWindow, MessagesGoToStatusTitleAndLog)
{
  MacroValuesGuard guard;
  // The percent sign is deliberate: the name ends up in a title that is also a printf format, and
  // "% F" must come out as text and not be taken for a conversion.
  SetAppNameValue("100% Fun");
  _window->SetStatus(18, "data.pak");
  _window->SetTitle(16, "1.00", "1.01");
  _window->Log(9, "data.pak", 3);
  // Replaces the status that SetStatus wrote above, so the last check sees this text.
  // StatusFromMessage covers the message text itself.
  _window->SetStatusText("%d files", 12);

  char expected[4096];
  snprintf(expected, sizeof expected, LoadFormat(16).c_str(), "1.00", "1.01");
  EXPECT_EQ(ControlText(_dialog), expected);
  EXPECT_THAT(ControlText(_dialog), HasSubstr("100% Fun"));
  snprintf(expected, sizeof expected, LoadFormat(9).c_str(), "data.pak", 3);
  EXPECT_EQ(Text(IDC_LOG), std::string(expected) + "\r\n");
  EXPECT_EQ(Text(IDC_STATUS), "12 files");
}

TEST_F(ProgressWindow, StatusFromMessage)
{
  _window->SetStatus(18, "data.pak");
  char expected[512];
  snprintf(expected, sizeof expected, LoadFormat(18).c_str(), "data.pak");
  EXPECT_EQ(Text(IDC_STATUS), expected);
}

TEST_F(ProgressWindow, ReportPatchErrorLogsMessageNineAndFinishes)
{
  // Checked first, so that the finished state seen after the report is known to come from the
  // report.
  EXPECT_FALSE(_window->IsFinished());
  ReportPatchError(_window.GetRef(), "Temporary directory", 5);
  EXPECT_TRUE(_window->IsFinished());
  char expected[4096];
  snprintf(expected, sizeof expected, LoadFormat(9).c_str(), "Temporary directory", 5);
  EXPECT_EQ(Text(IDC_LOG), std::string(expected) + "\r\n");
}

struct EndCase
{
  const char* _name;
  // A plain function pointer is enough because the lambdas capture nothing. Each gets both the
  // object and the dialog handle and uses the one it needs.
  void (*_end)(ConsoleWindowProgress& window, HWND dialog);
};

// Ok and Cancel are posted, not sent: they stay in the queue until WaitForOk pumps it, as a user's
// click during the wait would. Close is called on the object before the wait begins.
const EndCase endCases[] = {
  {"Ok", [](ConsoleWindowProgress&, HWND dialog) { PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }},
  {"Cancel", [](ConsoleWindowProgress&, HWND dialog) { PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0); }},
  {"Close", [](ConsoleWindowProgress& window, HWND) { window.Close(); }},
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c._name; }

class ProgressEnd : public ProgressWindow, public testing::WithParamInterface<EndCase>
{
};

TEST_P(ProgressEnd, WaitForOkReturnsOnceTheDialogEnded)
{
  // OK starts disabled so that the enabled button found after the wait shows it was switched on in
  // between.
  _window->EnableOk(false);
  _window->Show(true);
  GetParam()._end(*_window, _dialog);
  _window->WaitForOk(true);
  EXPECT_EQ(_window->GetDialog(), nullptr);
  // The object has let go of its dialog, yet the window itself still exists: IsWindowEnabled
  // returns FALSE for a destroyed window. The fixture's _dialog handle therefore stays usable
  // here.
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(_dialog, IDOK)));
  EXPECT_FALSE(IsWindowVisible(_dialog));

  // Ended: pumping leaves the queue alone.
  PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0);
  _window->PumpMessages();
  MSG msg;
  // The message is still there because PumpMessages did not take it. PM_REMOVE also clears it from
  // this thread's queue before the next test.
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
}

INSTANTIATE_TEST_SUITE_P(Window, ProgressEnd, testing::ValuesIn(endCases),
                         [](const testing::TestParamInfo<EndCase>& info) { return info.param._name; });

TEST_F(ProgressWindow, PumpMessagesServesTheQueueWhileOpen)
{
  PostMessageA(_dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  _window->PumpMessages();
  EXPECT_EQ(_window->GetDialog(), nullptr);
}

// The last reference may go while the dialog is still open (a run that ends
// without the OK wait): the dialog's later messages must not reach the object.
TEST(ProgressWindowLifetime, DialogOutlivingTheObjectIsHarmless)
{
  // This test does without the fixture, so it registers the common control classes itself before
  // the dialog is created.
  InitCommonControls();
  // Declared outside the block so that the handle is still known when the reference has gone.
  HWND dialog;
  {
    RefPtr<ConsoleWindowProgress> window = new ConsoleWindowProgress;
    window->Create(PatchModule(), true);
    dialog = window->GetDialog();
    ASSERT_NE(dialog, nullptr);
  }
  ASSERT_TRUE(IsWindow(dialog));
  // Sent, not posted, so the dialog procedure runs at once, at a time when the object no longer
  // exists.
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  SendMessageA(dialog, WM_SETTEXT, 0, (LPARAM) "still here");
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  EXPECT_TRUE(DestroyWindow(dialog));
}

// Lives on the test's stack, so the worker has to end before the test returns.
struct WorkerState
{
  ConsoleWindowProgress* _window;
  int _lines;
};

uint32_t KV_THREAD_CALL LoggingWorker(void* parameter)
{
  WorkerState* state = static_cast<WorkerState*>(parameter);
  // The worker holds its own reference for as long as it runs and does not rely on the fixture's.
  RefPtr<ConsoleWindowProgress> window = state->_window;
  window->SetTotal(state->_lines);
  for (int i = 0; i < state->_lines; ++i)
  {
    window->LogText("worker line %d", i);
    window->SetStatusText("line %d", i);
    window->Step(1);
    // With 1000 lines this changes the title ten times, at 0, 100 and so on up to 900.
    if (i % 100 == 0) window->SetTitle(31, "1.01");
  }
  window->SetFinished();
  // Differs from the 0 that the test's exitCode starts with, so the check shows that the code
  // really came from here.
  return 7;
}

// The worker's every update waits for this thread; this thread takes the
// window's lock while it pumps. A lock held across a sent message would hang here.
TEST_F(ProgressWindow, WorkerLogsWhileThisThreadPumps)
{
  WorkerState state = {_window.GetRef(), 1000};
  ThreadHandle thread;
  ASSERT_TRUE(StartThread(&thread, 0, LoggingWorker, &state));
  HANDLE handle = thread.GetHandle();
  int rounds = 0;
  const ULONGLONG giveUp = GetTickCount64() + 300000; // a hang, not a speed limit
  // Wakes for the thread's end, for input including sent messages, or after one second. The
  // timeout makes sure that the giveUp check below is reached even when nothing arrives.
  while (MsgWaitForMultipleObjects(1, &handle, FALSE, 1000, QS_ALLINPUT) != WAIT_OBJECT_0)
  {
    ASSERT_LT(GetTickCount64(), giveUp) << "the worker did not end";
    _window->Lock();
    _window->Unlock();
    (void)_window->IsFinished();
    ASSERT_NE(_window->GetDialog(), nullptr);
    // Retrieving messages is also what lets Windows deliver those sent from the worker, which
    // blocks in its update until they are handled.
    _window->PumpMessages();
    ++rounds;
  }
  uint32_t exitCode = 0;
  ASSERT_TRUE(WaitForThread(thread, &exitCode));
  EXPECT_EQ(exitCode, 7u);
  // At least one round means that the worker was still running when this thread began to wait, so
  // the two did overlap.
  EXPECT_GT(rounds, 0);
  EXPECT_TRUE(_window->IsFinished());
  EXPECT_THAT(Text(IDC_LOG), EndsWith("worker line 998\r\nworker line 999\r\n"));
  EXPECT_EQ(Text(IDC_STATUS), "line 999");
  EXPECT_EQ(Text(IDC_PERCENT), "100 %");
}
} // namespace
