#include "KVSPatch/uninstallLogWriter.hpp"

#include "KVSPatch/fileUtils.hpp"
#include "KVSPatch/folderChainRules.hpp"
#include "KVSPatch/payloadSets.hpp"
#include "KVSPatch/writeGuard.hpp"

#include "Es/Framework/exitList.hpp"
#include "Setup/Common/winHandles.hpp"

#include <cstring>

#include <windows.h>

namespace
{
// Never destroyed: at exit the start-up's action empties it, and it stays a
// valid empty list.
constinit LoadTimeObject<UninstallEntryList> Entries;
} // namespace

constinit UninstallEntryList& UninstallEntries = Entries.object;

void InitUninstallEntries()
{
  static constinit ExitAction clear{[] { Entries.object.Clear(); }};
}

void RecordPatcherFile(UninstallEntryList& entries, const char* path)
{
  RString file = RString("F:") + path;
  for (int i = 0; i < entries.Size(); ++i)
    if (entries[i].text == file) return;
  AutoArray<RString> folders = FoldersOnPath(path, true);
  for (int i = 0; i < folders.Size(); ++i) entries.Add(UninstallEntry{RString("D:") + folders[i]});
  entries.Add(UninstallEntry{file});
}

GameFileRead ReadGameFolderFile(const char* gameFolder, const char* name, uint64_t maxBytes, AutoArray<char>& bytes)
{
  UniqueHandle file = OpenGameFolderLog(gameFolder, name, GameLogAccess::Read);
  if (!file)
  {
    DWORD error = GetLastError();
    bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return missing ? GameFileRead::Missing : GameFileRead::Unreadable;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Get(), &size) || uint64_t(size.QuadPart) > maxBytes) return GameFileRead::Unreadable;
  bytes.Resize(int(size.QuadPart));
  if (bytes.Size() != int(size.QuadPart)) return GameFileRead::Unreadable;
  DWORD done = 0;
  if (bytes.Size() > 0 && (!ReadFile(file.Get(), bytes.Data(), DWORD(bytes.Size()), &done, nullptr) ||
                           done != DWORD(bytes.Size())))
    return GameFileRead::Unreadable;
  return GameFileRead::Read;
}

bool WriteWhole(HANDLE file, const char* data, size_t size)
{
  while (size > 0)
  {
    DWORD chunk = size > (1u << 30) ? DWORD(1u << 30) : DWORD(size);
    DWORD done = 0;
    if (!WriteFile(file, data, chunk, &done, nullptr) || done == 0) return false;
    data += done;
    size -= done;
  }
  return true;
}

namespace
{
// A log is a few hundred lines; anything past this is no log of ours to check.
constexpr uint64_t MaxLogBytes = 64u << 20;

// The new log, written whole beside the old one and then put in its place.
// Its temporary has one name: what a run cut short left there goes first.
// False, GetLastError telling why, when it could not be put in place.
bool WriteNewLog(const char* path, const AutoArray<char>& old, const UninstallLogAppend& append)
{
  UniqueHandle file = CreateFreshFile(UninstallLogTemporaryOf(path), GENERIC_WRITE | DELETE, FILE_SHARE_READ);
  if (!file) return false;
  if (WriteWhole(file.Get(), old.Data(), append.keep) &&
      WriteWhole(file.Get(), append.text, size_t(append.text.GetLength())) && FlushFileBuffers(file.Get()) &&
      ReplaceByHandle(file.Get(), path))
    return true;
  DWORD error = GetLastError();
  DeleteByHandle(file.Get());
  SetLastError(error);
  return false;
}
} // namespace

RString UninstallLogTemporaryOf(const char* log)
{
  return RString(log) + ".new";
}

UninstallLogUpdate UpdateUninstallLog(const UninstallEntryList& entries, const char* gameFolder, const char* logName,
                                      const char* displayName)
{
  UninstallLogUpdate update;
  if (entries.Size() == 0 || !gameFolder || !*gameFolder) return update;
  size_t length = strlen(gameFolder);
  if (gameFolder[length - 1] == '\\') length--;
  update.path = RString(gameFolder, int(length)) + "\\" + logName;

  // Its folders stay held until the new log is in place.
  WriteScope folders;
  if (!folders.HoldFolderOf(update.path, gameFolder, false))
  {
    update.failed = true;
    return update;
  }
  AutoArray<char> bytes;
  GameFileRead state = ReadGameFolderFile(gameFolder, logName, MaxLogBytes, bytes);
  // Its bytes are the start of the new log: without them there is none to write.
  if (state == GameFileRead::Unreadable)
  {
    update.failed = true;
    return update;
  }
  // A new log takes the name only where nothing is, not even a link that
  // leads nowhere.
  if (state == GameFileRead::Missing && !MayReplaceFile(update.path))
  {
    update.failed = true;
    return update;
  }
  const char* log = state == GameFileRead::Read ? (bytes.Size() > 0 ? bytes.Data() : "") : nullptr;
  UninstallLogAppend append = PlanUninstallLogAppend(entries, log, size_t(bytes.Size()), displayName);
  update.skipped = append.skipped;
  if (!append.text.IsEmpty() && !WriteNewLog(update.path, bytes, append))
  {
    update.failed = true;
    update.diskFull = IsDiskFullError(0, GetLastError()) ||
                      HasLessRoomThan(update.path, uint64_t(append.keep) + uint64_t(append.text.GetLength()));
  }
  return update;
}

UninstallLogUpdate WriteUninstallLog(const UninstallEntryList& entries, const char* gameFolder, const char* logName,
                                     const char* displayName, ConsoleWindowProgress* window)
{
  UninstallLogUpdate update = UpdateUninstallLog(entries, gameFolder, logName, displayName);
  if (!window) return update;
  for (int i = 0; i < update.skipped.Size(); ++i) window->Log(61, update.skipped[i].text.CStr());
  if (update.failed) window->Log(60, update.path.CStr());
  if (update.failed || update.skipped.Size() > 0) window->SetFinished();
  return update;
}
