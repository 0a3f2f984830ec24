// uninstall_runs.exe: the uninstaller's side of the uninstall benchmark
// (uninstall_bench.cpp), run under the same Wine as its yardstick.
//   uninstall_runs PROGRAM   runs PROGRAM (UnInstall.exe in its game folder)
//                            as a user does: Yes to its question, then OK to
//                            the end message of the copy it starts
// No dialog driver: the copy is found in the job both phases run in once the
// first has ended, and each box once its process waits for input. Prints the end
// message's text; exit code 0 when both boxes were answered and both
// processes ended, 1 when not (why on standard error), 2 on a usage error.

#include "Setup/Common/winHandles.hpp"

#include <cstdio>
#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>

namespace
{
// A box of one of processIds, or, when imageFolder is given, of any process
// whose program lies in that folder.
struct BoxSearch
{
  std::vector<DWORD> processIds;
  std::wstring imageFolder;
  HWND box = nullptr;
  DWORD owner = 0;
};

bool ProgramIn(DWORD processId, const std::wstring& folder)
{
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  wchar_t image[MAX_PATH];
  DWORD size = MAX_PATH;
  return process && QueryFullProcessImageNameW(process.Get(), 0, image, &size) &&
         _wcsnicmp(image, folder.c_str(), folder.size()) == 0;
}

BOOL CALLBACK FindBox(HWND window, LPARAM parameter)
{
  auto* search = reinterpret_cast<BoxSearch*>(parameter);
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  wchar_t name[16];
  if (!IsWindowVisible(window) || !GetClassNameW(window, name, 16) || wcscmp(name, L"#32770") != 0) return TRUE;
  bool listed = std::find(search->processIds.begin(), search->processIds.end(), id) != search->processIds.end();
  if (!listed && (search->imageFolder.empty() || !ProgramIn(id, search->imageFolder))) return TRUE;
  search->box = window;
  search->owner = id;
  return FALSE;
}

std::string Utf8(const wchar_t* text)
{
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size_t(size) : 1, '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

// Waits until one of processes shows its box, presses button in it and
// waits for that process to end; the box's text into text.
bool Answer(const std::vector<DWORD>& processIds, const std::wstring& imageFolder, int button, std::string& text,
            const char* what)
{
  BoxSearch search;
  search.processIds = processIds;
  search.imageFolder = imageFolder;
  std::vector<UniqueHandle> processes;
  for (DWORD id : processIds)
  {
    processes.emplace_back(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id));
    if (!processes.back()) processes.pop_back();
  }
  // Idle once the process waits for input; under Wine a process started by
  // another may read as idle from its start, so the windows are looked at
  // every few milliseconds after that: a few calls of the server's among the
  // many that the process's own work makes.
  for (UniqueHandle& process : processes) WaitForInputIdle(process.Get(), 600000);
  for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < 600000;)
  {
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    if (search.box) break;
    Sleep(10);
  }
  if (!search.box)
  {
    fprintf(stderr, "uninstall_runs: the %s shows no box\n", what);
    return false;
  }
  wchar_t buffer[8192] = {};
  GetWindowTextW(GetDlgItem(search.box, 0xFFFF), buffer, 8192);
  text = Utf8(buffer);
  UniqueHandle owner(OpenProcess(SYNCHRONIZE, FALSE, search.owner));
  PostMessageW(search.box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), LPARAM(GetDlgItem(search.box, button)));
  if (!owner || WaitForSingleObject(owner.Get(), 600000) != WAIT_OBJECT_0)
  {
    fprintf(stderr, "uninstall_runs: the %s did not end\n", what);
    return false;
  }
  return true;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
  if (argc != 3 || wcscmp(argv[1], L"uninstall") != 0)
  {
    fprintf(stderr, "usage: uninstall_runs uninstall PROGRAM\n");
    return 2;
  }
  std::wstring program = argv[2];
  std::wstring folder = program.substr(0, program.find_last_of(L'\\'));
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job)
  {
    fprintf(stderr, "uninstall_runs: no job object\n");
    return 1;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  std::wstring commandLine = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION first{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      folder.c_str(), &startup, &first))
  {
    fprintf(stderr, "uninstall_runs: cannot start the program (error %lu)\n", GetLastError());
    return 1;
  }
  UniqueHandle firstProcess(first.hProcess);
  UniqueHandle firstThread(first.hThread);
  if (!AssignProcessToJobObject(job.Get(), first.hProcess))
  {
    TerminateProcess(first.hProcess, 1);
    fprintf(stderr, "uninstall_runs: cannot run the program in a job\n");
    return 1;
  }
  ResumeThread(first.hThread);
  std::string question;
  if (!Answer({first.dwProcessId}, std::wstring(), IDYES, question, "first phase")) return 1;

  // The copy it started before it ended.
  struct
  {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[63];
  } ids{};
  ids.list.NumberOfAssignedProcesses = 64;
  if (!QueryInformationJobObject(job.Get(), JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr) ||
      ids.list.NumberOfProcessIdsInList == 0)
  {
    fprintf(stderr, "uninstall_runs: the first phase started no copy\n");
    return 1;
  }
  // Under Wine the job may list a helper process rather than the copy: the
  // copy's program lies in the temporary folder.
  std::vector<DWORD> started;
  for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList && i < 64; ++i)
    started.push_back(DWORD(ids.list.ProcessIdList[i]));
  std::string end;
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  if (!Answer(started, temp, IDOK, end, "second phase")) return 1;
  printf("%s\n", end.c_str());
  return 0;
}
