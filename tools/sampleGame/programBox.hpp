#pragma once
// Answers a message box of a program that a driver did not start itself,
// such as the copy a program starts of itself in the temporary folder. Any
// thread; it only reads and posts to the other process's windows.

#include <cstdint>
#include <string>

struct ProgramBox
{
  bool _found = false;
  std::string _caption; // UTF-8
  std::string _text;    // UTF-8, lines as the box has them
  bool _ended = false;  // the process ended after the answer
  uint32_t _exitCode = 0;
};

// Waits up to limitMs for a visible message box (a "#32770" window with a
// text 0xFFFF and an enabled button of id button) of a process whose image
// path begins with folder (any case), presses that button, then waits up to
// limitMs for the process to end. One that shows no box or does not end goes
// on: a test ends it with the folder's ProgramsBelow (dialogDriver).
ProgramBox AnswerProgramBox(const std::string& folder, int button, uint32_t limitMs);
