#pragma once
// Test-only dialog driver: starts a GUI program, records every dialog and message box it shows
// (visible top-level windows of class "#32770" that belong to the process) and answers them from a
// script, then waits for the program to end and gives back its exit code.
//
// Script: one statement a line, texts in UTF-8. Words are separated by blanks; a word in double
// quotes may hold blanks, and inside quotes \" \\ \n \r \t stand for themselves. A '#' at the start
// of a word (outside quotes) begins a comment.
//
//   timeout MS                 the whole run: a program still running MS ms after Start is killed
//                              (default 60000)
//   steptimeout MS             time limit of each step that follows (default 10000)
//   letgo                      what the program started goes on when it ends by itself (as the
//                              uninstaller's first phase hands over to its copy); without it the
//                              driver ends every process of the job once the program has ended
//   unwatched                  a dialog is read when it shows and when a step presses a button in
//                              it, never while it shows (which sends its program's window a
//                              message for each control every 25 ms): so timed runs cost the
//                              program what a user would. waittext and waitenabled still read
//                              their one control
//   MATCH [ACTION...] [timeout MS]
//                              one step; steps run in order, each starting when the one before
//                              has finished; its time limit counts from then
//
// MATCH picks the newest shown dialog in which no step has pressed a button yet:
//   any                        any such dialog
//   caption TEXT               the one whose caption is exactly TEXT
//   has ID                     the one with a control of id ID (the progress window)
//
// ACTIONs are done in order on that dialog; each waits until it can be done:
//   select ID INDEX            LB_SETCURSEL INDEX on list box ID, then LBN_SELCHANGE to its parent
//                              when the list box has LBS_NOTIFY (as a click would)
//   selecttext ID TEXT         the same for the item that reads exactly TEXT
//   waittext ID TEXT           until the text of control ID contains TEXT
//   waitenabled ID             until control ID is enabled
//   press ID                   until button ID and the dialog are enabled, then BM_CLICK (a click
//                              on a disabled button still ends a dialog under Wine)
//   presstext TEXT             the same for the button whose text, '&' marks removed, is TEXT
//   wait                       until the dialog is closed or hidden
//   call NAME                  the caller's action of that name (SetCall), once, on the driver's
//                              thread, while the dialog shows
// press, presstext and wait end the step. A step with no action only waits for its dialog to show.
// An action whose dialog goes away first fails the step.
// IDs are decimal (also negative), 0x hexadecimal, or IDOK IDCANCEL IDABORT IDRETRY IDIGNORE
// IDYES IDNO.
//
// A step that runs out of time, or the end of the time limit of the run, kills the program; a
// program that ends before every step was done fails the run but keeps its exit code.
// The program runs in a job (processJob.hpp): killing it kills every process it started too,
// and so does its end by itself (unless the script says letgo) and the driver's end (or its
// process's) while the program still runs. So a program that crashes or ends with its worker
// still running leaves nothing that holds its files for the next run.
//
// Transcript: one line a dialog, a control, a step or action and a result; texts quoted as in
// the script, with other control characters as \xHH:
//   dialog N "CAPTION"                 every dialog shown, numbered from 1 in the order shown
//   control ID CLASS "TEXT" [disabled] [hidden] [pos P] [items "A" "B" ...]
//                                      its controls; pos for progress bars, items for list boxes;
//                                      for a message box its text is the Static with id 65535
//   step S                             step S (1-based) matched this dialog
//   select ID INDEX | press ID | call NAME
//                                      what a step did in it
//   failed "REASON"                    why the run failed
//   exit CODE | killed                 last line once the program ran: its own exit code, or
//                                      killed by us
// Controls show the state when a step pressed a button in the dialog, else the last state seen
// (unwatched: as the dialog first showed).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct DriverControl
{
  int _id = 0;
  std::string _className;
  std::string _text;
  bool _enabled = true;
  bool _visible = true;
  int _position = -1;              // progress bars
  std::vector<std::string> _items; // list boxes
};

struct DriverDialog
{
  std::string _caption;
  std::vector<DriverControl> _controls;
  std::vector<std::string> _events; // "step 2", "select 1001 2", "press 1", in order

  // First control with that id, or null.
  const DriverControl* Find(int id) const;
};

class DialogDriver
{
public:
  // Exit code of a program that the driver had to kill.
  static constexpr uint32_t KilledExitCode = 0xDEAD;

  DialogDriver();
  // Kills a program that is still running, with what it started.
  ~DialogDriver();
  DialogDriver(const DialogDriver&) = delete;
  DialogDriver& operator=(const DialogDriver&) = delete;

  // Replaces the steps. False on a syntax error, described by Failure() with its line.
  bool LoadScript(const std::string& script);

  // What "call NAME" does.
  void SetCall(const std::string& name, std::function<void()> action);

  // Starts the command line as given; an empty folder keeps ours. ANSI texts, or UTF-16 ones
  // (names the ANSI code page cannot spell).
  bool Start(const std::string& commandLine, const std::string& currentFolder);
  bool Start(const std::wstring& commandLine, const std::wstring& currentFolder);

  // Drives the started program until it ends. True when every step was done and the program
  // ended by itself within the time limit.
  bool Run();

  const std::vector<DriverDialog>& Dialogs() const;
  std::string Transcript() const;
  uint32_t ExitCode() const;
  bool Killed() const;
  // Why LoadScript, Start or Run failed; empty when they did not.
  const std::string& Failure() const;

private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};
