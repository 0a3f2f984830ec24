#pragma once
// The patcher's working folder: "KVPatch" in the temporary folder, which an
// ordinary user may control. It holds xdelta3 and the "Tmp\" set, programs
// that the patcher starts with its rights, so it is a new folder of this run
// with a list that lets only administrators and the system change it, made
// and held in one step (CreateHeldAdminFolder): nobody can rename or replace
// it from its first moment. The folders on its way are held open too, so
// that none can be renamed or replaced. Each file in it is made through the
// held folder and written and held through its own handle
// (WriteHeldFile) until the run ends: it can be read and run, not written,
// renamed or deleted, and what is started is what was written. One a run.
// Worker thread only.

#include "KVSPatch/payload.hpp"
#include "KVSPatch/payloadApply.hpp"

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

// How the variables TEMP and TMP of a run name the temporary folder, which a
// command line through a command processor may name by %TEMP%.
struct TemporaryNaming
{
  RString _temporary; // TemporaryFolder(); empty: none
  RString _named;     // without its backslash, or its short form when that one is plain
  // _named is plain for a command processor (IsPlainForCommandProcessor):
  // else a command line through one could run a program that is not the
  // one it names.
  bool _plain = true;
};
TemporaryNaming NameTemporaryFolder();

class WorkingFolder : public MemberWriter
{
public:
  WorkingFolder() = default;
  ~WorkingFolder() { Remove(); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  // Makes temporaryFolder (ANSI, ending with a backslash) + "KVPatch" afresh
  // and writes the payload's "XDELTA3.EXE" of module into it, held; the
  // patch actions' xdelta3 path (SetXdelta3Path) is set to it. The folders
  // of temporaryFolder must be no links. A leftover of an earlier run is
  // removed first when it is plainly one: a folder, no link, owned by the
  // administrators, the system or this process's user (whom an ordinary
  // user cannot make the owner of anything); when it stays, still ours and
  // holding no link, no folder is made (EarlierRunWorking). Anything else of
  // that name (a link, a file, another user's folder, a leftover that stays
  // for a link in it, whatever took the name meanwhile) is left as it is,
  // and then no folder is made.
  WorkingFolderStart Make(const char* temporaryFolder, HMODULE module);
  // Make in the temporary folder of NameTemporaryFolder(), whose _named the
  // variables TEMP and TMP of this process (and so of the commands it
  // starts) then hold, so that a command that names %TEMP%\KVPatch finds
  // this folder.
  WorkingFolderStart MakeForRun(HMODULE module);
  // Whether TEMP and TMP name the temporary folder plainly for a command
  // processor (TemporaryNaming::_plain).
  bool TemporaryNamedPlainly() const { return _plainlyNamed; }

  bool IsMade() const { return !_folder.IsEmpty(); }
  // Without a trailing backslash; empty before Make.
  const RString& Path() const { return _folder; }

  // A member of module written to path, a file below the working folder
  // (a set's destination there): each folder on its way made and held
  // inside the held folder (CreateHeldFolderIn), the file made, written and
  // held there (WriteHeldFile) until the run ends. A file this wrote before
  // is as its member is already (Written). Failed for a path outside the
  // folder, a member that is missing (ShowResourceError "resource: name")
  // and a name anything else took; DiskFull for a disk without room, said
  // in the box "Error in write" as ExtractPayload says it.
  PayloadWrite Write(const char* member, const char* path, HMODULE module) override;

  // Lets go of the files and folders in it and deletes the folder with
  // everything in it; nothing when it was never made.
  void Remove();

private:
  // The held folder of relative (its parts below the working folder, '\'
  // between them; empty: the working folder), made when it is not yet;
  // null when it cannot be.
  HANDLE HoldInner(const RString& relative);

  HeldFolderChain _above; // the folders from the drive down to the temporary folder
  UniqueHandle _itself;   // the working folder, held from its creation
  AutoArray<RString> _innerNames;     // folders made inside, relative, as written
  AutoArray<UniqueHandle> _innerHeld; // and their holds, in the same order
  AutoArray<RString> _fileNames;      // files written, relative, as written
  AutoArray<UniqueHandle> _files;     // and their holds, in the same order
  WidePath _wide;
  RString _folder;
  bool _plainlyNamed = true;
};
