#include "tools/dialogDriver/programsBelow.hpp"

#include "Setup/Common/widePath.hpp"
#include "Setup/Common/winHandles.hpp"

#include <cstdio>

#include <tlhelp32.h>

namespace
{
constexpr DWORD PollMs = 20;
// The exit code of a process that was ended here, for those still to end.
constexpr uint32_t EndedExitCode = 0xDEAD;

// The folder with one trailing backslash, so that C:\a\temp never takes C:\a\temp2.
std::wstring AsPrefix(const std::string& folder)
{
  WidePath wide;
  wide.AssignAnsi(folder.c_str());
  std::wstring prefix = wide.CStr();
  while (!prefix.empty() && (prefix.back() == L'\\' || prefix.back() == L'/')) prefix.pop_back();
  return prefix.empty() ? prefix : prefix + L'\\';
}

bool LiesBelow(DWORD id, const std::wstring& prefix)
{
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  if (!process) return false;
  wchar_t image[MAX_PATH * 2];
  DWORD size = MAX_PATH * 2;
  return QueryFullProcessImageNameW(process.Get(), 0, image, &size) && size >= prefix.size() &&
         _wcsnicmp(image, prefix.c_str(), prefix.size()) == 0;
}
} // namespace

std::vector<DWORD> ProcessesBelow(const std::string& folder)
{
  std::vector<DWORD> ids;
  std::wstring prefix = AsPrefix(folder);
  if (prefix.empty()) return ids;
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return ids;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry))
    if (entry.th32ProcessID != GetCurrentProcessId() && entry.th32ProcessID != 0 &&
        LiesBelow(entry.th32ProcessID, prefix))
      ids.push_back(entry.th32ProcessID);
  return ids;
}

bool EndProcessesBelow(const std::string& folder, uint32_t exitCode, uint32_t waitMs)
{
  for (ULONGLONG start = GetTickCount64();; Sleep(PollMs))
  {
    std::vector<DWORD> ids = ProcessesBelow(folder);
    if (ids.empty()) return true;
    ULONGLONG waited = GetTickCount64() - start;
    if (waited >= waitMs) return false;
    for (DWORD id : ids)
    {
      UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
      if (!process) continue;
      TerminateProcess(process.Get(), exitCode);
      // Its files stay held until it has gone, not just been told to.
      WaitForSingleObject(process.Get(), DWORD(waitMs - waited));
    }
  }
}

ProgramsBelow::~ProgramsBelow()
{
  End();
}

bool ProgramsBelow::End()
{
  bool none = true;
  for (const std::string& folder : _folders)
  {
    if (EndProcessesBelow(folder, EndedExitCode)) continue;
    fprintf(stderr, "ProgramsBelow: a process below %s stays\n", folder.c_str());
    none = false;
  }
  return none;
}
