#pragma once
// The uninstall log as the uninstaller reads it (the format's rules are in
// Setup/Common/uninstallLog.hpp): the application name from line 1, and the
// entry lines in the order in which the replay hands them on.

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

#include <cstddef>

struct UninstallLogContent
{
  // Line 1 without its line end, cut to whole UTF-8 characters within the
  // name's limit. Without a line feed in the text there is no name.
  RString appName;
  bool hasAppName = false;
  // The lines after line 1 (all of them when there is no line feed), the
  // last line first, without line ends. A line over the reader's limit or
  // holding a zero byte is left out: cut, it would name something else.
  AutoArray<RString> lines;
  // The entry lines of replayed letters among those left out.
  int refusedLines = 0;
};

// The log's bytes as read from its file.
UninstallLogContent ReadUninstallLogContent(const char* data, size_t size);

// The replay's two passes in one list: the lines that start with 'P' or 'p'
// (user-folder information), then all the others, each pass in the order
// of lines. *secondPass (when not null): the index where the others start.
AutoArray<RString> ReplayOrder(const AutoArray<RString>& lines, int* secondPass = nullptr);
