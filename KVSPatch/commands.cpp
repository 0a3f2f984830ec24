#include "KVSPatch/commands.hpp"

#include "KVSPatch/commandRules.hpp"

#include "Es/Framework/appFrame.hpp"
#include "Setup/Common/winHandles.hpp"

namespace
{
void RunCommand(const PatchCommand& command)
{
  // CreateProcessA may write to the command line.
  RString line = command.commandLine;
  char* writable = line.MutableData();
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  const char* folder = command.directory.IsEmpty() ? nullptr : command.directory.CStr();
  if (!CreateProcessA(nullptr, writable, nullptr, nullptr, TRUE, 0, nullptr, folder, &startup, &started))
  {
    LogMessage("CreateProcess failed, error 0x%x", unsigned(GetLastError()));
    return;
  }
  UniqueHandle process(started.hProcess);
  UniqueHandle thread(started.hThread);
  thread.Reset();
  WaitForSingleObject(process.Get(), INFINITE);
}
} // namespace

void RunCommands(const PatchDescription& description, const PatchContext& context)
{
  if (description.commands.IsNull() || !description.commands.IsClass()) return;
  char previous[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(MAX_PATH, previous);
  bool remembered = length > 0 && length < MAX_PATH;
  SetCurrentDirectoryA(context._rootFolder);

  AutoArray<PatchCommand> commands = ReadPatchCommands(description.commands);
  for (int i = 0; i < commands.Size(); i++) RunCommand(commands[i]);

  if (remembered) SetCurrentDirectoryA(previous);
}
