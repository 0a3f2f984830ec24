#pragma once
// The payload: named RCDATA resources of the payload module (the patcher's
// own executable, or a module loaded as a data file). A set is the list of
// names that begin with one prefix; PatchContext carries one set through the
// operations that install it. Worker thread only.

#include "KVSPatch/consoleWindow.hpp"

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

#include <cstddef>
#include <cstdint>

#include <windows.h>

struct PatchVersionNumber
{
  int32_t _major = 0;
  int32_t _minor = 0;
};

// One payload set in progress. Copied by value per chain step and per check:
// the names are copied, the strings shared; window and module are not owned
// and outlive every copy.
struct PatchContext
{
  PatchVersionNumber _currentVersion; // installed; a step check's copy: the step's target
  PatchVersionNumber _patchVersion;   // the version the patch brings
  FixedText<512> _prefix;             // the set's name prefix
  FixedText<512> _rootFolder;         // where the set installs, with a trailing backslash
  FixedText<512> _errorFile;          // named by the error report when the set failed
  ConsoleWindowProgress* _window = nullptr;
  HMODULE _module = nullptr; // null: the patcher's own executable
  bool _touched = false;     // some set met a member
  bool _failed = false;      // an operation failed: the patch stops
  AutoArray<RString> _names; // the set's members
  RString _distribution;     // the chosen distribution, empty for none
  RString _targetDirectory;  // the description's targetDirectory
};

// Resource-name enumeration callback over RCDATA with the context as param:
// a string name beginning with the prefix (letter case ignored) sets touched
// and joins names; numbered names are passed over. Always goes on.
BOOL CALLBACK CollectPayloadName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param);
// Empties names and enumerates the context's module with CollectPayloadName.
void CollectPayloadSet(PatchContext& context);

// A box without owner, captioned "Error", with the system's text for the last
// Win32 error, a space and text.
void ShowResourceError(const char* text);

// Bytes of the resource; 0 (after ShowResourceError "resource: NAME") when it
// is missing.
uint32_t PayloadResourceSize(const char* name, HMODULE module);

// Writes the resource to path, creating the folders on the way; a missing
// resource shows ShowResourceError "resource: name". See WritePayloadFile.
bool ExtractPayloadResource(const char* name, const char* path, HMODULE module);
// Writes the bytes to a new file beside path, then puts it in place of path
// (a read-only file too), so that a failed write leaves the old file as it
// was. A short write shows the box "Error in write" with errno and the path.
// False, with nothing left behind, when anything failed.
bool WritePayloadFile(const char* path, const void* data, size_t size);

// Counts a version-step set into total (64-bit) and tests each existing
// target's drive for the room its step needs: false at the first that lacks
// it. Sets touched for every member; a member without a step version, or
// with an unsafe path, counts nothing here.
bool CheckPayloadSpace(PatchContext& context, int64_t& total);

// The file version text of the first executable that has one; empty for none.
RString VersionOfFirstExecutable(const AutoArray<RString>& executables);
