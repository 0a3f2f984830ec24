// xdelta3_runs.exe: the yardstick of the patch benchmark (patch_bench.cpp),
// run under the same Wine as the patcher.
//   xdelta3_runs decode XDELTA3 JOBS  for each line SOURCE<tab>DELTA<tab>TARGET
//                                     of JOBS, runs XDELTA3 -f -d -s SOURCE
//                                     DELTA TARGET, one after another
//   xdelta3_runs extract PATCH JOBS   for each line NAME<tab>FILE of JOBS,
//                                     writes the RCDATA resource NAME of the
//                                     program PATCH to FILE
// xdelta3 is started as the patcher starts it: one process a delta from this
// one, CreateProcessA without a window, waited for. Exit code 0 when every
// line was done, 1 when not (why on standard error), 2 on a usage error.

#include "Setup/Common/winHandles.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

namespace
{
// The lines of a job file, each split at its tabs.
bool ReadJobs(const char* path, size_t fields, std::vector<std::vector<std::string>>& jobs)
{
  FILE* f = fopen(path, "rb");
  if (!f)
  {
    fprintf(stderr, "xdelta3_runs: cannot read %s\n", path);
    return false;
  }
  std::string text;
  char block[4096];
  size_t got;
  while ((got = fread(block, 1, sizeof block, f)) > 0) text.append(block, got);
  fclose(f);
  for (size_t at = 0; at < text.size();)
  {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> parts;
    for (size_t from = 0;;)
    {
      size_t tab = line.find('\t', from);
      parts.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (parts.size() != fields)
    {
      fprintf(stderr, "xdelta3_runs: %s: a line of %zu fields expected: %s\n", path, fields, line.c_str());
      return false;
    }
    jobs.push_back(parts);
  }
  return true;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

int Decode(const char* xdelta3, const char* jobFile)
{
  std::vector<std::vector<std::string>> jobs;
  if (!ReadJobs(jobFile, 3, jobs)) return 1;
  for (const std::vector<std::string>& job : jobs)
  {
    std::string command = Quoted(xdelta3) + " -f -d -s " + Quoted(job[0]) + " " + Quoted(job[1]) + " " + Quoted(job[2]);
    std::vector<char> writable(command.begin(), command.end());
    writable.push_back(0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
    {
      fprintf(stderr, "xdelta3_runs: cannot start %s (error %lu)\n", command.c_str(), GetLastError());
      return 1;
    }
    UniqueHandle thread(process.hThread);
    UniqueHandle child(process.hProcess);
    WaitForSingleObject(child.Get(), INFINITE);
    DWORD code = 1;
    if (!GetExitCodeProcess(child.Get(), &code) || code != 0)
    {
      fprintf(stderr, "xdelta3_runs: %s ended with exit code %lu\n", command.c_str(), code);
      return 1;
    }
  }
  return 0;
}

int Extract(const char* patch, const char* jobFile)
{
  std::vector<std::vector<std::string>> jobs;
  if (!ReadJobs(jobFile, 2, jobs)) return 1;
  UniqueModule module(LoadLibraryExA(patch, nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!module)
  {
    fprintf(stderr, "xdelta3_runs: cannot load %s (error %lu)\n", patch, GetLastError());
    return 1;
  }
  for (const std::vector<std::string>& job : jobs)
  {
    HRSRC found = FindResourceA(module.Get(), job[0].c_str(), RT_RCDATA);
    HGLOBAL loaded = found ? LoadResource(module.Get(), found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    DWORD size = found ? SizeofResource(module.Get(), found) : 0;
    if (!data)
    {
      fprintf(stderr, "xdelta3_runs: %s holds no resource %s\n", patch, job[0].c_str());
      return 1;
    }
    UniqueHandle file(
      CreateFileA(job[1].c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD done = 0;
    if (!file || !WriteFile(file.Get(), data, size, &done, nullptr) || done != size)
    {
      fprintf(stderr, "xdelta3_runs: cannot write %s (error %lu)\n", job[1].c_str(), GetLastError());
      return 1;
    }
  }
  return 0;
}
} // namespace

int main(int argc, char** argv)
{
  if (argc == 4 && strcmp(argv[1], "decode") == 0) return Decode(argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[1], "extract") == 0) return Extract(argv[2], argv[3]);
  fputs("usage: xdelta3_runs decode XDELTA3 JOBS\n"
        "       xdelta3_runs extract PATCH JOBS\n",
        stderr);
  return 2;
}
