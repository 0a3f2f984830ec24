#include "tools/dialogDriver/processJob.hpp"

#include <vector>

namespace
{
constexpr DWORD EndWaitMs = 30000;
constexpr DWORD PollMs = 10;

bool SetKillOnClose(HANDLE job, bool kill)
{
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = kill ? JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0;
  return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) != FALSE;
}

DWORD ActiveProcesses(HANDLE job)
{
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting, nullptr))
    return 0;
  return accounting.ActiveProcesses;
}
} // namespace

ProcessJob::~ProcessJob()
{
  EndAll(1);
}

std::wstring ProcessJob::FromAnsi(const std::string& text)
{
  if (text.empty()) return std::wstring();
  int units = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(units > 0 ? units : 0), L'\0');
  if (units > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide.data(), units);
  return wide;
}

bool ProcessJob::Start(const std::string& commandLine, const std::string& folder)
{
  return Start(FromAnsi(commandLine), FromAnsi(folder));
}

bool ProcessJob::Start(const std::wstring& commandLine, const std::wstring& folder)
{
  if (_process)
  {
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  UniqueHandle job(CreateJobObjectA(nullptr, nullptr));
  if (!job || !SetKillOnClose(job.Get(), true)) return false;
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // Suspended until it is in the job: nothing it starts can escape it.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &started))
    return false;
  UniqueHandle process(started.hProcess);
  UniqueHandle thread(started.hThread);
  if (!AssignProcessToJobObject(job.Get(), process.Get()))
  {
    DWORD error = GetLastError();
    TerminateProcess(process.Get(), 1);
    WaitForSingleObject(process.Get(), EndWaitMs);
    SetLastError(error);
    return false;
  }
  ResumeThread(thread.Get());
  _job = std::move(job);
  _process = std::move(process);
  _processId = started.dwProcessId;
  return true;
}

bool ProcessJob::Holds(DWORD processId) const
{
  if (!_job || processId == 0) return false;
  // Wine asks for the full query right here.
  UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, processId));
  BOOL inJob = FALSE;
  return process && IsProcessInJob(process.Get(), _job.Get(), &inJob) && inJob &&
         WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
}

void ProcessJob::EndProgram(uint32_t exitCode)
{
  if (!Running()) return;
  TerminateProcess(_process.Get(), exitCode);
  WaitForSingleObject(_process.Get(), EndWaitMs);
}

bool ProcessJob::EndAll(uint32_t exitCode)
{
  if (!_job) return true;
  TerminateJobObject(_job.Get(), exitCode);
  // A process's files stay open until it has gone, not just been told to.
  for (DWORD waited = 0; ActiveProcesses(_job.Get()) > 0; waited += PollMs)
  {
    if (waited >= EndWaitMs) return false;
    Sleep(PollMs);
  }
  if (_process) WaitForSingleObject(_process.Get(), EndWaitMs);
  return true;
}

void ProcessJob::LetGo()
{
  if (_job && SetKillOnClose(_job.Get(), false)) _job.Reset();
}
