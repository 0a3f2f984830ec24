#pragma once
// Resource ids and exit codes of the fake program that the dialog driver's tests drive.
// Also read by the resource compiler, hence the plain defines.

#define FAKE_DIALOG 100
#define FAKE_LIST 1001
#define FAKE_STATUS 1002
#define FAKE_PROGRESS 1003

#ifndef RC_INVOKED
// The question's answer gives the base; the dialog adds 0 for Cancel, 1 for OK without a
// selection and 2 + index for OK with one.
constexpr int FakeExitYes = 10;
constexpr int FakeExitNo = 20;
// OK arrived while disabled: whoever clicked did not wait.
constexpr int FakeExitDisabledOk = 99;
constexpr int FakeExitBadArguments = 98;
constexpr int FakeExitQuestionFailed = 97;
constexpr int FakeExitNoDialog = 96;
constexpr int FakeExitNoChild = 95;
#endif
