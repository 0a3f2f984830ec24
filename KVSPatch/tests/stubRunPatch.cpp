// RunPatch of the test copy of the program. The command line is the payload
// module's path, so what the run does comes from the environment:
//   KV_STUB_RUN = "CODE [show] [finished] [quit]"
//     CODE      the exit code to return (default 0)
//     show      show the window and write to it, as a confirmed run does
//     finished  report an error in the log (sets the finished flag)
//     quit      post a quit message to the entry thread and never return;
//               "raced" is written to the current folder should a static
//               destructor run while this worker still runs
//     hold      never return (the run goes on until the program is killed)
//     mark      write "ran" to the current folder first: the run started

#include "KVSPatch/patchWorker.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// The worker of a "quit" run, watched by a static destructor.
HANDLE quitWorker = nullptr;

struct QuitWatch
{
  ~QuitWatch()
  {
    if (!quitWorker || WaitForSingleObject(quitWorker, 0) != WAIT_TIMEOUT) return;
    if (FILE* f = fopen("raced", "wb")) fclose(f);
  }
} quitWatch;
} // namespace

int RunPatch(HINSTANCE /*instance*/, HINSTANCE /*previousInstance*/, const char* /*commandLine*/,
             int /*showCommand*/, RefPtr<ConsoleWindowProgress> window)
{
  char run[256] = "";
  DWORD length = GetEnvironmentVariableA("KV_STUB_RUN", run, sizeof run);
  if (length >= sizeof run) run[0] = 0;
  int code = atoi(run);
  bool show = strstr(run, "show") != nullptr;
  bool finished = strstr(run, "finished") != nullptr;
  bool quit = strstr(run, "quit") != nullptr;
  bool hold = strstr(run, "hold") != nullptr;
  if (strstr(run, "mark"))
  {
    if (FILE* f = fopen("ran", "wb")) fclose(f);
  }

  if (window.IsNull()) return code;
  if (show)
  {
    window->Show(true);
    window->SetTitle(16, "1.00", "1.01");
    window->SetStatus(18, "data.pak");
    window->SetTotal(1000);
    window->Step(500);
    window->LogText("stub: working");
  }
  if (finished) ReportPatchError(window.GetRef(), "data.pak", 2);
  if (quit)
  {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &quitWorker, SYNCHRONIZE, FALSE, 0);
    DWORD entryThread = GetWindowThreadProcessId(window->GetDialog(), nullptr);
    PostThreadMessageA(entryThread, WM_QUIT, 0, 0);
    Sleep(INFINITE);
  }
  if (hold) Sleep(INFINITE);
  return code;
}
