#pragma once
// The patcher's working folder: "KVPatch" in the temporary folder, which an
// ordinary user may control. It holds xdelta3 and the "Tmp\" set, programs
// that the patcher starts with its rights, so it is a new folder of this run
// with a list that lets only administrators and the system change it
// (CreateAdminOnlyFolder), the folders on its way and the folder itself are
// held open so that none can be renamed or replaced, and each program in it
// is held open, checked against the payload, from its extraction to the end
// of the run: it can be read and run, not written, renamed or deleted. One a
// run. Worker thread only.

#include "KVSPatch/payload.hpp"

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"
#include "Setup/Common/pathLinks.hpp"
#include "Setup/Common/widePath.hpp"
#include "Setup/Common/winHandles.hpp"

#include <windows.h>

enum class WorkingFolderStart
{
  Made,      // made afresh, xdelta3 in it and held
  NoFolder,  // no temporary folder, or no fresh folder could be made there
  NoXdelta3, // xdelta3 could not be extracted or held
  DiskFull,  // the temporary folder's disk had no room for xdelta3
  // An earlier run's folder that stays when removed: something of that run
  // still works in it (its xdelta3, a command), and holds it.
  EarlierRunWorking,
};

// The platform's temporary folder (GetTempPathW) with its backslash; empty
// when there is none or when it has no exact ANSI form (the patcher names
// its files in the ANSI code page).
RString TemporaryFolder();

class WorkingFolder
{
public:
  WorkingFolder() = default;
  ~WorkingFolder() { Remove(); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  // Makes temporaryFolder (ANSI, ending with a backslash) + "KVPatch" afresh
  // and extracts the payload's "XDELTA3.EXE" of module into it, held; the
  // patch actions' xdelta3 path (SetXdelta3Path) is set to it. The folders
  // of temporaryFolder must be no links. A leftover of an earlier run is
  // removed first when it is plainly one: a folder, no link, owned by the
  // administrators, the system or this process's user (whom an ordinary
  // user cannot make the owner of anything); when it stays, still ours and
  // holding no link, no folder is made (EarlierRunWorking). Anything else of
  // that name (a link, a file, another user's folder, a leftover that stays
  // for a link in it) is left as it is, and then no folder is made.
  WorkingFolderStart Make(const char* temporaryFolder, HMODULE module);
  // Make in TemporaryFolder(), whose path the variables TEMP and TMP of this
  // process (and so of the commands it starts) then name, so that a command
  // that names %TEMP%\KVPatch finds this folder. A path that a command
  // processor would split or act on (a blank in it) is named by its short
  // form when that one is plain.
  WorkingFolderStart MakeForRun(HMODULE module);
  // Whether TEMP and TMP name the temporary folder plainly for a command
  // processor (IsPlainForCommandProcessor): else a command line through one
  // could run a program that is not the one it names.
  bool TemporaryNamedPlainly() const { return _plainlyNamed; }

  bool IsMade() const { return !_folder.IsEmpty(); }
  // Without a trailing backslash; empty before Make.
  const RString& Path() const { return _folder; }

  // Holds path, a file that was just extracted into the working folder from
  // the payload member of module: opened for reading and running only, with
  // no sharing for writing, renaming or deleting, and its bytes checked
  // against the member's (so that nothing that took its place in between is
  // run). False when it is no plain file of ours, or differs.
  bool HoldExtracted(const char* path, const char* member, HMODULE module);
  // HoldExtracted for every member of a whole-file set extracted into the
  // working folder (the context's names below its rootFolder); false, with
  // failed set to the member's relative path, at the first that fails.
  bool HoldSetFiles(const PatchContext& context, RString& failed);

  // Lets go of the programs and deletes the folder with everything in it;
  // nothing when it was never made.
  void Remove();

private:
  HeldFolderChain _above; // the folders from the drive down to the temporary folder
  UniqueHandle _itself;   // the working folder (HoldFolder)
  AutoArray<UniqueHandle> _programs;
  WidePath _wide;
  RString _folder;
  bool _plainlyNamed = true;
};
