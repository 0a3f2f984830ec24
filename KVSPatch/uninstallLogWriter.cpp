#include "KVSPatch/uninstallLogWriter.hpp"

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

namespace
{
// A log is a few hundred lines; anything past this is no log of ours to check.
constexpr uint64_t MaxLogBytes = 64u << 20;

UninstallLogStatus ReadLog(const char* path, AutoArray<char>& bytes)
{
  UniqueHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file)
  {
    DWORD error = GetLastError();
    bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return missing ? UninstallLogStatus::Missing : UninstallLogStatus::Unreadable;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Get(), &size) || uint64_t(size.QuadPart) > MaxLogBytes) return UninstallLogStatus::Unreadable;
  bytes.Resize(int(size.QuadPart));
  if (bytes.Size() != int(size.QuadPart)) return UninstallLogStatus::Unreadable;
  DWORD done = 0;
  if (bytes.Size() > 0 && (!ReadFile(file.Get(), bytes.Data(), DWORD(bytes.Size()), &done, nullptr) ||
                           done != DWORD(bytes.Size())))
    return UninstallLogStatus::Unreadable;
  return UninstallLogStatus::Read;
}

void AppendToLog(const char* path, const UninstallLogAppend& append)
{
  UniqueHandle file(
    CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  LARGE_INTEGER at{};
  at.QuadPart = append.cutAt;
  if (append.cutAt >= 0)
  {
    if (!SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN) || !SetEndOfFile(file.Get())) return;
  }
  else if (!SetFilePointerEx(file.Get(), LARGE_INTEGER{}, nullptr, FILE_END))
  {
    return;
  }
  DWORD length = DWORD(append.text.GetLength());
  DWORD done = 0;
  WriteFile(file.Get(), append.text.CStr(), length, &done, nullptr);
}
} // namespace

void WriteUninstallLog(const UninstallEntryList& entries, const char* gameFolder, const char* logName,
                       const char* displayName)
{
  if (entries.Size() == 0 || !gameFolder || !*gameFolder) return;
  size_t length = strlen(gameFolder);
  if (gameFolder[length - 1] == '\\') length--;
  RString path = RString(gameFolder, int(length)) + "\\" + logName;

  AutoArray<char> bytes;
  UninstallLogStatus status = ReadLog(path, bytes);
  UninstallLogAppend append =
    PlanUninstallLogAppend(entries, status, bytes.Data(), size_t(bytes.Size()), displayName);
  if (!append.text.IsEmpty()) AppendToLog(path, append);
}
