#pragma once
// The patcher's uninstall entries and their one write to the game's
// uninstall log at the end of a run (the format: Setup/Common/uninstallLog.hpp).

#include "Setup/Common/uninstallLogAppend.hpp"

// Every operation that adds something to the installation appends its entry
// here during a run: folders before the files inside them. Lives for the
// whole process, empty from load. Worker thread only; not locked.
extern UninstallEntryList& UninstallEntries;
// Start-up: clearing the entries joins the exit list now; never otherwise.
void InitUninstallEntries();

// Appends to gameFolder (with or without a trailing backslash) \ logName the
// entries the log does not hold yet, in UTF-8, as PlanUninstallLogAppend
// decides; a new log starts with displayName (ANSI). Nothing when entries or
// gameFolder is empty. Silent: a log that cannot be written stays as it was.
void WriteUninstallLog(const UninstallEntryList& entries, const char* gameFolder, const char* logName,
                       const char* displayName);
