#pragma once
// Runs of the real patch programs (and the uninstaller) through the dialog
// driver, which answers their boxes and records their dialogs.

#include "KVSPatch/resource.hpp"

#include "tools/dialogDriver/dialogDriver.hpp"
#include "tools/dialogDriver/processJob.hpp"

#include "Es/tests/support/tempDir.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

// The id of a message box's text.
constexpr int BoxTextId = 0xFFFF;

struct PatcherBox
{
  std::string caption;
  std::string text;
  bool operator==(const PatcherBox& other) const { return caption == other.caption && text == other.text; }
};

inline std::ostream& operator<<(std::ostream& os, const PatcherBox& box)
{
  return os << "{\"" << box.caption << "\", \"" << box.text << "\"}";
}

struct PatcherRun
{
  bool ended = false; // by itself, every step done
  bool killed = false;
  uint32_t exitCode = 0;
  std::vector<PatcherBox> boxes;
  std::vector<DriverDialog> dialogs;
  std::string transcript;

  // The progress window (the dialog with the log), null when it never showed.
  const DriverDialog* ProgressWindow() const
  {
    for (const DriverDialog& dialog : dialogs)
      if (dialog.Find(IDC_LOG)) return &dialog;
    return nullptr;
  }
};

// How a run is driven: its limits in milliseconds, and whether the progress
// window counts among the boxes (one box a dialog, in the dialogs' order).
struct PatcherDriving
{
  int timeout;
  int stepTimeout;
  bool progressIsBox = false;
};

// What the script's "call NAME" steps do, by name.
using DriverCalls = std::map<std::string, std::function<void()>>;

// Starts commandLine in folder and answers its dialogs by script, which
// brings its own limits; UTF-16 texts for names the ANSI code page cannot
// spell.
inline PatcherRun DriveProgram(const std::wstring& commandLine, const std::wstring& folder, const std::string& script,
                               const DriverCalls& calls = {}, bool progressIsBox = false)
{
  PatcherRun run;
  DialogDriver driver;
  EXPECT_TRUE(driver.LoadScript(script)) << driver.Failure();
  for (const auto& [name, action] : calls) driver.SetCall(name, action);
  if (!driver.Start(commandLine, folder))
  {
    ADD_FAILURE() << driver.Failure();
    return run;
  }
  run.ended = driver.Run();
  run.killed = driver.Killed();
  run.exitCode = driver.ExitCode();
  run.dialogs = driver.Dialogs();
  run.transcript = driver.Failure() + "\n" + driver.Transcript();
  for (const DriverDialog& dialog : run.dialogs)
  {
    if (!progressIsBox && dialog.Find(IDC_LOG)) continue;
    const DriverControl* text = dialog.Find(BoxTextId);
    run.boxes.push_back({dialog._caption, text ? text->_text : std::string()});
  }
  return run;
}

inline PatcherRun DriveProgram(const std::string& commandLine, const std::string& folder, const std::string& script,
                               bool progressIsBox = false)
{
  return DriveProgram(ProcessJob::FromAnsi(commandLine), ProcessJob::FromAnsi(folder), script, {}, progressIsBox);
}

// Runs commandLine in a folder of its own, one step a line of script.
inline PatcherRun DrivePatcher(const std::string& commandLine, const std::string& script, const PatcherDriving& driving)
{
  TempDir work;
  return DriveProgram(commandLine, work.Path().string(),
                      "timeout " + std::to_string(driving.timeout) + "\nsteptimeout " +
                        std::to_string(driving.stepTimeout) + "\n" + script,
                      driving.progressIsBox);
}
