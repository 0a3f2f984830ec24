#include "KVSPatch/rerunRecord.hpp"

#include "KVSPatch/fileUtils.hpp"
#include "KVSPatch/uninstallLogWriter.hpp"
#include "KVSPatch/writeGuard.hpp"

#include <cstring>
#include <utility>

#include <windows.h>

namespace
{
constexpr DWORD AnyShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool Refuse(DWORD error)
{
  SetLastError(error);
  return false;
}
} // namespace

RString RerunRecordTemporaryOf(const char* record)
{
  return RString(record) + ".new";
}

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
  // What a run of this patch goes on after.
  if (_ours)
  {
    _kept.Move(bytes);
    _kept.Resize(int(_earlier.WholeLength()));
  }
}

bool RerunRecordFile::Open()
{
  // The record is never written where it is: the file at its name may have
  // other names (a hard link), which would hold what is written. A new one,
  // this patch's kept lines first, takes the name; the old one stays whole
  // until then. A link there stays, and no record is kept.
  WriteScope folders;
  if (!folders.HoldFolderOf(_path, _gameFolder, false) || !MayReplaceFile(_path)) return false;
  RString temporary = RerunRecordTemporaryOf(_path);
  UniqueHandle made = CreateFreshFile(temporary, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!made) return false;
  RString start = RerunRecordStart(_patch);
  const char* first = _ours ? _kept.Data() : start.CStr();
  size_t size = _ours ? size_t(_kept.Size()) : size_t(start.GetLength());
  // Held on without the right to delete it, which readers of the record
  // (sharing no deletion) would not let it keep.
  UniqueHandle file;
  if (!WriteWhole(made.Get(), first, size) || !FlushFileBuffers(made.Get()) || !ReplaceByHandle(made.Get(), _path) ||
      !(file = UniqueHandle(ReOpenFile(made.Get(), GENERIC_WRITE, AnyShare, 0))))
  {
    DWORD error = GetLastError();
    DeleteByHandle(made.Get());
    SetLastError(error);
    return false;
  }
  // There now.
  RecordPatcherFile(_entries, _path);
  _ours = true;
  _whole = size;
  _file = std::move(file);
  return true;
}

bool RerunRecordFile::Add(const RString& lines)
{
  if (_stopped) return Refuse(ERROR_CANT_ACCESS_FILE);
  if (!_file && !Open()) return false;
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
  // The file this run made goes, whatever its name leads to now.
  if (_file)
  {
    UniqueHandle doomed(ReOpenFile(_file.Get(), DELETE, AnyShare, 0));
    if (doomed) DeleteByHandle(doomed.Get());
    _file.Reset();
    return;
  }
  if (!_ours) return;
  WriteScope folders;
  if (folders.HoldFolderOf(_path)) DeleteFileItself(_path);
}
