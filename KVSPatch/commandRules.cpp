/*
 * Reads the description's commands into plain records, then turns a command line into an absolute
 * program path and a rebuilt line, without starting anything. A caller passes each record's line
 * to ResolveCommandStart and the result to MayStartCommand, and starts the program only if that
 * agrees. A refused line comes back as a CommandStart still at its defaults, so its source None
 * has to be ruled out before the other fields are used.
 */
#include "KVSPatch/commandRules.hpp"

#include "KVSPatch/payloadNames.hpp"

#include "Es/Strings/strFunctions.hpp"
#include "Setup/Common/pathRules.hpp"

#include <cstring>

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
    // Classes without a line are dropped, so an index into records can differ from the class's
    // index in the description.
    if (command.commandLine.IsEmpty()) continue;
    ParamEntryHandle directory = member->FindEntry("directory", *DefaultVisibleTest);
    if (!directory.IsNull()) command.directory = directory.ToString();
    records.Add(command);
  }
  return records;
}

namespace
{
bool IsBlank(char c)
{
  return c == ' ' || c == '\t';
}

// folder, a backslash and relative (its '/' as '\'), with ".exe" when the
// last part has no point; empty when folder is.
RString ProgramIn(const char* folder, const RString& relative)
{
  size_t length = strlen(folder);
  while (length > 0 && (folder[length - 1] == '\\' || folder[length - 1] == '/')) --length;
  // A folder made only of separators counts as empty too; "C:\" shrinks to "C:" and gets its
  // backslash back in the join.
  if (length == 0) return RString();
  RString path = RString(folder, int(length)) + "\\" + relative;
  char* text = path.MutableData();
  for (char* c = text; *c; ++c)
    if (*c == '/') *c = '\\';
  const char* last = strrchr(text, '\\');
  // The search starts at the last backslash, so a point in a folder name does not count:
  // "C:\a.b\setup" still becomes "C:\a.b\setup.exe".
  if (!strchr(last, '.')) path = path + ".exe";
  return path;
}
} // namespace

CommandStart ResolveCommandStart(const char* commandLine, const char* systemFolder, const char* workingFolder)
{
  CommandStart start;
  const char* at = commandLine ? commandLine : "";
  while (IsBlank(*at)) ++at;
  const char* word = at;
  const char* rest = nullptr;
  if (*at == '"')
  {
    word = ++at;
    const char* close = strchr(at, '"');
    if (!close) return start;
    at = close;
    rest = close + 1;
  }
  else
  {
    while (*at && !IsBlank(*at)) ++at;
    rest = at;
  }
  RString program(word, int(at - word));

  RString path;
  CommandSource source = CommandSource::None;
  if (IsSafeFolderName(program))
  {
    path = ProgramIn(systemFolder ? systemFolder : "", program);
    source = CommandSource::SystemFolder;
  }
  else if (program.GetLength() > 4 && EqualNoCase(program, "Tmp", 3) && (program[3] == '\\' || program[3] == '/') &&
           IsSafeMemberPath(program.CStr() + 4))
  {
    path = ProgramIn(workingFolder ? workingFolder : "", RString(program.CStr() + 4));
    source = CommandSource::WorkingFolder;
  }
  if (path.IsEmpty()) return start;
  start._source = source;
  start._program = path;
  // Tested on the finished path, after ".exe" was added, so "cmd" and "CMD.EXE" are both
  // recognised.
  start._commandProcessor = source == CommandSource::SystemFolder && EqualNoCase(GetFileName(path), "cmd.exe");
  // The rest still begins with the blank that ended the program, so none is added: "cmd /c a.bat"
  // becomes "C:\Windows\System32\cmd.exe" in quotes, then " /D /c a.bat".
  start._commandLine = RString("\"") + path + "\"" + (start._commandProcessor ? " /D" : "") + rest;
  return start;
}

bool MayStartCommand(const CommandStart& start, bool temporaryPlain)
{
  return start._source != CommandSource::None && (temporaryPlain || !start._commandProcessor);
}

bool IsPlainForCommandProcessor(const char* text)
{
  if (!text) return true;
  for (const char* s = text; *s; ++s)
    if (strchr(" \t&|<>^(),;=\"%!", *s)) return false;
  return true;
}
