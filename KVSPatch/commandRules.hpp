#pragma once
// The programs that the patch description asks to run (its class Commands),
// read over plain data, and where each program may come from. commands.hpp
// runs them.

#include "El/ParamFile/paramEntry.hpp"
#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

// One member class of Commands.
struct PatchCommand
{
  RString commandLine;
  RString directory; // the program's starting folder; empty: the current one
};

// The member classes of the class handle (the description's Commands) whose
// "commandLine" is not empty, in index order; members that are not classes
// are skipped, and a null or non-class handle gives none. "commandLine" is
// read with the member look-up (a missing one is reported and reads as
// empty), "directory" only when the find operation finds it.
AutoArray<PatchCommand> ReadPatchCommands(const ParamEntryHandle& commands);

enum class CommandSource
{
  None,          // the line names no program that may run: it is not started
  SystemFolder,  // a bare name: the system folder's program
  WorkingFolder, // "Tmp\" and a relative path: what the "Tmp\" set put in the working folder
};

struct CommandStart
{
  CommandSource _source = CommandSource::None;
  RString _program;     // absolute: the application name it is started by
  RString _commandLine; // _program in quotes, then the line after its program unchanged
  // The system's command processor ("cmd"), which reads the rest of the line
  // itself, %TEMP% among it. Its line gets "/D" first: the AutoRun command
  // it would otherwise run is the user's to set (HKEY_CURRENT_USER).
  bool _commandProcessor = false;
};

// Whether text, put into a command processor's line (as %TEMP% is), stays
// one plain word: none of the blanks and characters it splits or acts on
// ( &|<>^(),;=\"%! ).
bool IsPlainForCommandProcessor(const char* text);

// Which program a command line starts, decided before anything starts: the
// patcher runs with an administrator's rights, and the folders Windows would
// search for a program named by the line (the patcher's own folder, the
// current folder (the game folder), PATH) are the user's to fill. The program
// is the line's first word (after blanks): up to a quotation mark when it
// begins with one (no closing mark: none), else up to a space or tab.
// - A bare name (IsSafeFolderName: no separator, no ':', no device name)
//   is systemFolder's: "cmd.exe", "cmd".
// - "Tmp\" (or "Tmp/", any letter case) and a relative path below it
//   (IsSafeMemberPath) is workingFolder's, where the "Tmp\" set was
//   extracted: "Tmp\setup.exe", "Tmp\bin\setup".
// - Anything else is started from nowhere: a path into the game folder
//   ("bin\setup.exe", ".\setup.exe", "..\setup.exe") and an absolute path
//   ("C:\...\setup.exe", "\setup.exe", "\\server\setup.exe", "C:setup.exe")
//   may lead to a folder an ordinary user controls; so are an empty word
//   and a folder that is not given (empty).
// ".exe" is added to a last part without a point, as Windows does for a
// program it searches for. systemFolder and workingFolder are absolute
// folders; a trailing backslash is allowed.
CommandStart ResolveCommandStart(const char* commandLine, const char* systemFolder, const char* workingFolder);

// Whether a command so resolved may be started: it names a program that may
// run, and it goes through no command processor unless temporaryPlain (the
// variables TEMP and TMP name the temporary folder plainly for one: else it
// would cut %TEMP% where it splits words and run what the cut names).
bool MayStartCommand(const CommandStart& start, bool temporaryPlain);
