#pragma once
// The patcher's numbered messages: loaded in the user's language, converted to
// the ANSI code page, with "#APPNAME" and "#VERSION" replaced; and the two
// message boxes built on them.

#include "Es/Strings/rString.hpp"
#include "Es/common.hpp"

#include <windows.h>

// Every message box of the patcher goes through CurrentMessageBoxFunctions, so
// tests can answer them in process.
class MessageBoxFunctions
{
public:
  constexpr MessageBoxFunctions() = default;
  virtual ~MessageBoxFunctions() = default;
  // MessageBoxA's answer: the button's id, or 0 / -1 when no box could be shown.
  virtual int Show(HWND owner, const char* text, const char* caption, UINT type);
};

extern MessageBoxFunctions* CurrentMessageBoxFunctions;

int PatchMessageBox(HWND owner, const char* text, const char* caption, UINT type);

// The values that replace the macros: "Korvane" and "9.99" until set.
void SetAppNameValue(const char* value);
void SetVersionValue(const char* value);
RString AppNameValue();
RString VersionValue();

// Replaces every "#APPNAME", then every "#VERSION", copying text into buffer
// (size bytes, always terminated, cut at size - 1 characters). asFormat doubles
// each "%" of the values, so that the result can be used as a printf format.
void ReplaceMessageMacros(const char* text, char* buffer, int size, bool asFormat);

// Message messageId of instance, in the user's language, with the macros
// replaced; a missing message gives "". At most size - 1 characters.
void LoadLocalizedString(HINSTANCE instance, int messageId, char* buffer, int size);
// The same for a message that is then used as a format.
void LoadLocalizedFormat(HINSTANCE instance, int messageId, char* buffer, int size);

// Error box without owner, captioned with message 1; the text also goes to the
// debug log.
void ShowErrorMessage(HINSTANCE instance, const char* text, UINT flags);

enum AbortRetryIgnoreAnswer
{
  AnswerAbort = 0,
  AnswerRetry = 1,
  AnswerIgnore = 2
};

// Message messageId formatted with the further arguments, asked as Abort /
// Retry / Ignore. Without retryAllowed Retry asks again. A box that cannot be
// shown counts as Abort.
int AskAbortRetryIgnore(HINSTANCE instance, HWND owner, bool retryAllowed, int messageId, ...);
