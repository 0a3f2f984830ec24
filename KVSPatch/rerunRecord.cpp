#include "KVSPatch/rerunRecord.hpp"

#include "KVSPatch/fileUtils.hpp"
#include "KVSPatch/uninstallLogWriter.hpp"
#include "KVSPatch/writeGuard.hpp"

#include <cstring>
#include <utility>

#include <windows.h>

RerunRecordFile::RerunRecordFile(const char* gameFolder, uint32_t patch, UninstallEntryList& entries)
  : _gameFolder(gameFolder ? gameFolder : ""), _patch(patch), _entries(entries)
{
  if (_gameFolder.IsEmpty())
  {
    _stopped = true;
    return;
  }
  size_t length = strlen(_gameFolder);
  if (_gameFolder[int(length) - 1] == '\\') length--;
  _path = RString(_gameFolder, int(length)) + "\\" + RerunRecordName;
  AutoArray<char> bytes;
  GameFileRead read = ReadGameFolderFile(_gameFolder, RerunRecordName, RerunRecordMaxBytes, bytes);
  if (read == GameFileRead::Missing) return;
  // There, whoever's it is: a run of the patcher made it.
  if (IsPlainFile(_path) && IsLinkFreePath(_path)) RecordPatcherFile(_entries, _path);
  if (read == GameFileRead::Read) _ours = _earlier.Read(bytes.Data(), size_t(bytes.Size()), patch);
}

bool RerunRecordFile::Open()
{
  UniqueHandle file = OpenGameFolderLog(_gameFolder, RerunRecordName, GameLogAccess::Write);
  if (!file) return false;
  // There now, if empty.
  RecordPatcherFile(_entries, _path);
  // This patch's record goes on after its last whole line; anything else
  // gives way to a new one.
  size_t keep = _ours ? _earlier.WholeLength() : 0;
  LARGE_INTEGER at{};
  at.QuadPart = LONGLONG(keep);
  if (!SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN) || !SetEndOfFile(file.Get())) return false;
  if (keep == 0)
  {
    RString start = RerunRecordStart(_patch);
    if (!WriteWhole(file.Get(), start, size_t(start.GetLength()))) return false;
    keep = size_t(start.GetLength());
  }
  _ours = true;
  _whole = keep;
  _file = std::move(file);
  return true;
}

bool RerunRecordFile::Add(const RString& lines)
{
  if (_stopped || (!_file && !Open())) return false;
  // Each write starts where the last whole one ended: what a write cut short
  // (a full disk) left of its lines goes, so that none runs into the next.
  LARGE_INTEGER at{};
  at.QuadPart = LONGLONG(_whole);
  size_t size = size_t(lines.GetLength());
  if (!SetFilePointerEx(_file.Get(), at, nullptr, FILE_BEGIN) || !SetEndOfFile(_file.Get()) ||
      !WriteWhole(_file.Get(), lines, size) || !FlushFileBuffers(_file.Get()))
    return false;
  _whole += size;
  return true;
}

void RerunRecordFile::Remove()
{
  _stopped = true;
  _file.Reset();
  if (!_ours) return;
  WriteScope folders;
  if (!folders.HoldFolderOf(_path) || !MayReplaceFile(_path)) return;
  SetFileAttributesA(_path, FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(_path);
}
