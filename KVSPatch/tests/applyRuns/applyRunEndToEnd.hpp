#pragma once
// Runs of the real patch programs for the apply tests: started through the
// dialog driver, which answers their boxes and records their dialogs.

#include "KVSPatch/resource.hpp"
#include "KVSPatch/tests/applyRuns/applyRunSupport.hpp"

#include "KVSPatch/tests/patcherDriving.hpp"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

namespace applyRuns
{
// Runs commandLine in a folder of its own, one step a line of script; the
// progress window is no box. Applying takes long under Wine.
inline PatcherRun RunPatcher(const std::string& commandLine, const std::string& script)
{
  return DrivePatcher(commandLine, script, {150000, 60000, false});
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

// The common Start-menu programs folder.
inline std::string CommonPrograms()
{
  char path[MAX_PATH];
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, path))) return std::string();
  return path;
}

// A Start-menu group of the tests', removed before and after.
class ShortcutGroup
{
public:
  explicit ShortcutGroup(const char* group) : _folder(CommonPrograms() + "\\" + group) { Remove(); }
  ~ShortcutGroup() { Remove(); }
  ShortcutGroup(const ShortcutGroup&) = delete;
  ShortcutGroup& operator=(const ShortcutGroup&) = delete;
  std::string Link(const char* name) const { return _folder + "\\" + name + ".lnk"; }

private:
  void Remove()
  {
    std::error_code error;
    std::filesystem::remove_all(_folder, error);
  }
  std::string _folder;
};
} // namespace applyRuns
