#pragma once
// The rerun record in the game folder (its format and what it may decide:
// rerunRecordRules.hpp): read as a run begins, added to as the run goes,
// removed when it completes. Opened, written and deleted as the game's logs
// are: never through a link below the game folder. Worker thread only.

#include "KVSPatch/rerunRecordRules.hpp"

#include "Es/Strings/rString.hpp"
#include "Setup/Common/uninstallLogAppend.hpp"
#include "Setup/Common/winHandles.hpp"

#include <cstdint>

// The new record's name (beside record) until it takes record's place; a
// run cut short there leaves it, for the next run's record to replace.
RString RerunRecordTemporaryOf(const char* record);

class RerunRecordFile
{
public:
  // Reads gameFolder's record (gameFolder with or without its trailing
  // backslash) for the patch whose description has the checksum patch. One
  // of another patch, or one that cannot be read whole, counts as none.
  // A record that is there joins entries (RecordPatcherFile): a run that
  // made it may have been stopped before the uninstall log named it.
  // entries is not owned and outlives the object.
  RerunRecordFile(const char* gameFolder, uint32_t patch, UninstallEntryList& entries);
  RerunRecordFile(const RerunRecordFile&) = delete;
  RerunRecordFile& operator=(const RerunRecordFile&) = delete;

  // What this patch's record held when the run began; empty for none.
  const RerunRecord& Earlier() const { return _earlier; }
  // What a checksum list contradicts of it goes (RerunRecord::DropContradicted).
  void DropContradicted(int32_t major, int32_t minor, const AutoArray<CrcListEntry>& entries)
  {
    _earlier.DropContradicted(major, minor, entries);
  }
  // What is of no member of the run's steps goes (RerunRecord::KeepMembers).
  void KeepMembers(const AutoArray<RString>& members) { _earlier.KeepMembers(members); }

  // Adds lines (each with its "\n", from rerunRecordRules.hpp), written
  // through to the disk before it returns. The run's first write makes the
  // record anew, this patch's lines read at the start first, and puts it in
  // place of what has the name (never writing through it: another name of a
  // hard link keeps what it held); a link there stays, and nothing is
  // written. It joins the record to entries. False, GetLastError telling
  // why, when the lines could not be written whole (a full disk; a link at
  // the name: ERROR_CANT_ACCESS_FILE): a later Add tries again, in place of
  // what this one left.
  bool Add(const RString& lines);

  // The record's path; empty without a game folder.
  const RString& Path() const { return _path; }

  // Deletes the record when it is this patch's: the run completed, and no
  // rerun needs it. Writes no more.
  void Remove();

private:
  bool Open();

  RString _gameFolder;
  RString _path;
  uint32_t _patch;
  UninstallEntryList& _entries;
  RerunRecord _earlier;
  bool _ours = false;    // this patch's: read so, or written by this run
  bool _stopped = false; // no game folder, or the record is gone
  size_t _whole = 0;     // the record's bytes up to the end of the last lines written whole
  AutoArray<char> _kept; // this patch's record as read, up to its last whole line
  UniqueHandle _file;    // the record this run made, held from its making
};
