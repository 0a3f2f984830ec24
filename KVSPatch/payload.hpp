#pragma once
// The payload: named RCDATA resources of the payload module (the patcher's
// own executable, or a module loaded as a data file). A set is the list of
// names that begin with one prefix; PatchContext carries one set through the
// operations that install it. Worker thread only.

#include "KVSPatch/consoleWindow.hpp"
#include "KVSPatch/payloadApplyRules.hpp"
#include "KVSPatch/payloadSets.hpp"

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

#include <cstddef>
#include <cstdint>

#include <windows.h>

class RerunRecordFile;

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
  // The run's, shared by every copy; null: none. Files whose new content
  // waits beside them until the run ends (PendingPathOf), and the files an
  // error left as they were (the user went on past it, or they could not be
  // read).
  const AutoArray<RString>* _heldFiles = nullptr;
  AutoArray<RString>* _notUpdated = nullptr;
  // The run's too: the drive (DriveText) a write found full first; empty
  // while none did, or once the run went on past it.
  RString* _fullDisk = nullptr;
  // The run's rerun record, shared by every copy; null: none kept.
  RerunRecordFile* _record = nullptr;
};

// Records file (as the messages name it) among the context's files left as
// they were.
void RecordNotUpdated(const PatchContext& context, const char* file);
// Records the drive of path as the one a write found full, unless one was;
// true when it did.
bool RecordFullDisk(const PatchContext& context, const char* path);
// The run went on past the write that recorded its full disk (Retry,
// Ignore): that write is not what ends it.
void ForgetFullDisk(const PatchContext& context);

// Resource-name enumeration callback over RCDATA with the context as param:
// a string name beginning with the prefix (letter case ignored) sets touched
// and joins names; numbered names are passed over. Always goes on.
BOOL CALLBACK CollectPayloadName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param);
// Empties names and enumerates the context's module with CollectPayloadName.
void CollectPayloadSet(PatchContext& context);

// A box without owner, captioned "Error", with the system's text for the last
// Win32 error, a space and text.
void ShowResourceError(const char* text);

// The CRC of the resource's bytes; 0 when it is missing (nothing shown).
uint32_t PayloadResourceCrc(const char* name, HMODULE module);

// Bytes of the resource; 0 (after ShowResourceError "resource: NAME") when it
// is missing.
uint32_t PayloadResourceSize(const char* name, HMODULE module);

enum class PayloadWrite
{
  Written,
  Failed,
  // The system's or the C library's code of a full disk, or less room on
  // the drive than what was left to write.
  DiskFull
};

// Writes the resource to path, creating the folders on the way; a missing
// resource shows ShowResourceError "resource: name". See WritePayloadBytes.
PayloadWrite ExtractPayload(const char* name, const char* path, HMODULE module);
bool ExtractPayloadResource(const char* name, const char* path, HMODULE module);
// Writes the bytes to a new file beside path, then puts it in place of path
// (a read-only file too), so that a failed write leaves the old file as it
// was. A failed write shows the box "Error in write" with errno and the path
// (a write cut short is written on until one fails).
// Failed or DiskFull, with nothing left behind, when anything failed.
PayloadWrite WritePayloadBytes(const char* path, const void* data, size_t size);
bool WritePayloadFile(const char* path, const void* data, size_t size);

// Adds a version-step set's members to the progress total (64-bit) and sets
// touched for every member; a member without a step version, or with an
// unsafe path, counts nothing.
void CountStepProgress(PatchContext& context, int64_t& total);

// The paths of a delta or step member below the context's rootFolder (step
// members in its target directory, if any), planned by whether its file is
// there now. Unusable for a name that is no safe member.
DeltaMemberPaths PlanMemberOnDisk(const PatchContext& context, const DeltaMemberNames& names, DeltaSetMode mode);

// What a set will write in the game folder, added to space: the deltas of a
// "DFF" set as collected (every checksum's delta, before ChainMemberFiles),
// the members of one version step, or a whole-file set's files. A held
// file's next version is kept until the end: counted once, when seen first
// (held collects those seen). Members that name no file count nothing.
void CountChainSpace(const PatchContext& context, RunSpace& space);
void CountStepSpace(const PatchContext& context, RunSpace& space, AutoArray<RString>& held);
void CountWholeFileSpace(const PatchContext& context, RunSpace& space);

// The file version text of the first executable that has one; empty for none.
RString VersionOfFirstExecutable(const AutoArray<RString>& executables);
