#include "KVSPatch/commandRules.hpp"

AutoArray<PatchCommand> ReadPatchCommands(const ParamEntryHandle& commands)
{
  AutoArray<PatchCommand> records;
  if (commands.IsNull() || !commands.IsClass()) return records;
  for (int i = 0; i < commands->GetEntryCount(); i++)
  {
    ParamEntryHandle member = commands->GetEntry(i);
    if (member.IsNull() || !member.IsClass()) continue;
    PatchCommand command;
    // The error entry of a missing key would report a second time when read.
    ParamEntryHandle line = member->GetMember("commandLine");
    if (!line->IsError()) command.commandLine = line.ToString();
    if (command.commandLine.IsEmpty()) continue;
    ParamEntryHandle directory = member->FindEntry("directory", *DefaultVisibleTest);
    if (!directory.IsNull()) command.directory = directory.ToString();
    records.Add(command);
  }
  return records;
}
