/*
 * Runs the description's commands one after another, waiting for each to end, and returns the
 * lines that could not be started. FirstCommandNotStarted applies the same reading and resolving
 * without starting anything, so it names beforehand the first line that RunCommands would refuse;
 * a failure of CreateProcessA itself shows only in the run. The current folder belongs to the
 * whole process, and RunCommands moves it while the commands run.
 */
#include "KVSPatch/commands.hpp"

#include "KVSPatch/commandRules.hpp"

#include "Es/Framework/appFrame.hpp"
#include "Setup/Common/winHandles.hpp"

namespace
{
// The system folder in the ANSI code page; empty when it has no exact form.
RString SystemFolder()
{
  wchar_t wide[MAX_PATH];
  UINT length = GetSystemDirectoryW(wide, MAX_PATH);
  // For a buffer that is too small the call returns the size needed, so a length of MAX_PATH or
  // more means that wide holds no path.
  if (length == 0 || length >= MAX_PATH) return RString();
  char narrow[MAX_PATH * 2];
  BOOL lossy = FALSE;
  // Without best-fit mapping, a character missing from the code page sets lossy instead of turning
  // into a similar one, which would name a different folder.
  int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, int(length), narrow, sizeof narrow - 1,
                                  nullptr, &lossy);
  if (bytes <= 0 || lossy) return RString();
  return RString(narrow, bytes);
}

// True means that the program was started and has ended; its exit code is not looked at.
bool RunCommand(const PatchCommand& command, const char* systemFolder, const char* workingFolder, bool temporaryPlain)
{
  CommandStart start = ResolveCommandStart(command.commandLine, systemFolder, workingFolder);
  if (!MayStartCommand(start, temporaryPlain)) return false;
  // CreateProcessA may write to the command line.
  char* writable = start._commandLine.MutableData();
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // With a null folder the program starts in the current one, which RunCommands has set to the
  // root folder.
  const char* folder = command.directory.IsEmpty() ? nullptr : command.directory.CStr();
  if (!CreateProcessA(start._program, writable, nullptr, nullptr, TRUE, 0, nullptr, folder, &startup, &started))
  {
    LogMessage("CreateProcess failed, error 0x%x", unsigned(GetLastError()));
    return false;
  }
  UniqueHandle process(started.hProcess);
  UniqueHandle thread(started.hThread);
  thread.Reset();
  WaitForSingleObject(process.Get(), INFINITE);
  return true;
}
} // namespace

AutoArray<RString> RunCommands(const PatchDescription& description, const PatchContext& context,
                               const char* workingFolder, bool temporaryPlain)
{
  AutoArray<RString> notRun;
  if (description.commands.IsNull() || !description.commands.IsClass()) return notRun;
  char previous[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(MAX_PATH, previous);
  // A path too long for the buffer is not remembered, and the current folder is then not put back.
  bool remembered = length > 0 && length < MAX_PATH;
  SetCurrentDirectoryA(context._rootFolder);

  RString systemFolder = SystemFolder();
  AutoArray<PatchCommand> commands = ReadPatchCommands(description.commands);
  // A command that fails does not stop those after it.
  for (int i = 0; i < commands.Size(); i++)
    if (!RunCommand(commands[i], systemFolder, workingFolder ? workingFolder : "", temporaryPlain))
      notRun.Add(commands[i].commandLine);

  if (remembered) SetCurrentDirectoryA(previous);
  return notRun;
}

RString FirstCommandNotStarted(const PatchDescription& description, const char* workingFolder, bool temporaryPlain)
{
  if (description.commands.IsNull() || !description.commands.IsClass()) return RString();
  RString systemFolder = SystemFolder();
  AutoArray<PatchCommand> commands = ReadPatchCommands(description.commands);
  for (int i = 0; i < commands.Size(); i++)
  {
    CommandStart start = ResolveCommandStart(commands[i].commandLine, systemFolder, workingFolder ? workingFolder : "");
    if (!MayStartCommand(start, temporaryPlain)) return commands[i].commandLine;
  }
  // Empty means that no line was refused, or that there are no commands.
  return RString();
}
