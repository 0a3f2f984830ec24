#pragma once
// Runs of the real patch programs for the apply tests: started through the
// dialog driver, which answers their boxes and records their dialogs.

#include "KVSPatch/resource.hpp"
#include "KVSPatch/tests/applyRuns/applyRunSupport.hpp"

#include "tools/dialogDriver/dialogDriver.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace applyRuns
{
// The id of a message box's text.
constexpr int BoxTextId = 0xFFFF;

struct PatcherBox
{
  std::string caption;
  std::string text;
};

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

// Runs commandLine in a folder of its own and answers its dialogs, one step a
// line of script.
inline PatcherRun RunPatcher(const std::string& commandLine, const std::string& script)
{
  PatcherRun run;
  TempDir work;
  DialogDriver driver;
  EXPECT_TRUE(driver.LoadScript("timeout 150000\nsteptimeout 60000\n" + script)) << driver.Failure();
  if (!driver.Start(commandLine, work.Path().string()))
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
    if (dialog.Find(IDC_LOG)) continue;
    const DriverControl* text = dialog.Find(BoxTextId);
    run.boxes.push_back({dialog._caption, text ? text->_text : std::string()});
  }
  return run;
}

// The step that ends a run the patcher finished: OK in its progress window.
inline std::string PressOkWhenFinished()
{
  return "has 1003 press IDOK timeout 120000\n";
}

// Texts as the driver reports them.
inline std::string Utf8(const std::string& text)
{
  return AnsiToUtf8(text);
}

// Message id with its values, as the patcher of the apply patches shows it.
template <class... Args>
std::string Formatted(int id, Args... args)
{
  MacroValuesGuard guard;
  SetAppNameValue(ApplyDisplayName);
  char text[4096];
  snprintf(text, sizeof text, LoadFormat(id).c_str(), args...);
  return text;
}

// The caption of the patcher's boxes.
inline std::string Caption()
{
  MacroValuesGuard guard;
  SetAppNameValue(ApplyDisplayName);
  return LoadMessage(1);
}
} // namespace applyRuns
