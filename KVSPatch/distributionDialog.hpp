#pragma once
// The user's choice of the distribution (dialog 126) when the marker files
// leave more than one, and the chosen one's parents with its name in the
// progress log. Worker thread: the dialog is modal, without owner, with its
// own message loop.

#include "KVSPatch/consoleWindow.hpp"
#include "KVSPatch/distributions.hpp"

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

#include <windows.h>

class DistributionDialog
{
public:
  // Copies both arrays and shows dialog 126 of instance until the user ends
  // it. Each candidate is listed by its record's display name (its identifier
  // when no record has it), sorted; the first item starts selected.
  DistributionDialog(HINSTANCE instance, const AutoArray<DistributionRecord>& records,
                     const AutoArray<RString>& candidates);
  DistributionDialog(const DistributionDialog&) = delete;
  DistributionDialog& operator=(const DistributionDialog&) = delete;

  // The chosen candidate's identifier; empty after Cancel, closing, OK
  // without a selection, or when the dialog could not be shown.
  const RString& Chosen() const { return _chosen; }

private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(HWND hwnd, UINT message, WPARAM wParam);

  AutoArray<DistributionRecord> _records;
  AutoArray<RString> _candidates;
  RString _chosen;
  HWND _listBox = nullptr;
};

// AddParentDistributions (distributions.hpp), with the chosen record's display
// name, when it has one, written to the window's log as message 24. The
// window is not owned; null writes nothing.
void AddParentDistributions(const AutoArray<DistributionRecord>& records, AutoArray<RString>& list,
                            ConsoleWindowProgress* window);
