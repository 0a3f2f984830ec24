#pragma once
// The patcher's command-line options. The command line is also tried as the
// path of a payload module, so an option may come inside a path.

// The options that steer the search for the game and the run.
struct PatchOptions
{
  bool silent = false;          // "-silent": no confirmation (Yes), no "not installed" box
  bool inCurrentFolder = false; // "-incurrentfolder": the patcher's own folder
  bool inWorkingFolder = false; // "-inworkingfolder": the working folder; wins
};

// Each option is on when its text occurs anywhere in the command line, ASCII
// letters compared without case (a longer word or a folder name holding it
// switches it on too). Null reads as empty.
PatchOptions ParsePatchOptions(const char* commandLine);

// Whether the command line, whole, can name the payload module: an absolute
// path (a drive and its backslash, or a network path). Any other text would
// be searched for as a library name, with ".dll" added, in folders an
// ordinary user may write to (beside the patch, the current folder): an
// option word alone among them. Null reads as empty.
bool IsPayloadModulePath(const char* commandLine);
