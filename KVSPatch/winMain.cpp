// The patcher's GUI entry and its worker thread. Linked as an object into each
// program, not from a library: the C runtime's reference to WinMain is resolved
// after our libraries, and each program brings its own RunPatch.

#include "Es/Threads/thread.hpp"
#include "KVSPatch/consoleWindow.hpp"
#include "KVSPatch/patchEntry.hpp"
#include "KVSPatch/patchMessages.hpp"
#include "KVSPatch/patchWorker.hpp"
#include "KVSPatch/payloadView.hpp"
#include "Setup/Common/librarySearch.hpp"
#include "Setup/Common/winHandles.hpp"

#include <new>

uint32_t KV_THREAD_CALL PatchThreadProc(void* parameter)
{
  PatchThreadArgs* args = static_cast<PatchThreadArgs*>(parameter);
  RefPtr<ConsoleWindowProgress> window = args->window;
  return (uint32_t)RunPatch(args->instance, args->previousInstance, args->commandLine, args->showCommand, window);
}

namespace
{
// Says that the progress window could not be made: the run ends before it
// has changed anything.
int NoWindow(HINSTANCE instance)
{
  char text[2048];
  LoadLocalizedString(instance, 62, text, sizeof text);
  ShowErrorMessage(instance, text, MB_ICONERROR);
  return ExitNoWindow;
}
} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand)
{
  // First of all: the longer the wait, the longer the user has to put
  // another file at the program's name. A run without it refuses a payload
  // of its own.
  HoldProgramPayload();
  if (!CheckInstallRights())
  {
    char text[2048];
    LoadLocalizedString(instance, 28, text, sizeof text);
    ShowErrorMessage(instance, text, MB_ICONERROR);
    return ExitNoRights;
  }

  // Loaded at run time, from the system folder. Without the common controls
  // or the window the run could show nothing of what it does, and it asks
  // before it changes anything: it does not start.
  // Freed after the window object, which it outlives.
  UniqueModule commonControls(LoadSystemLibrary(L"comctl32.dll"));
  using InitFunction = void(WINAPI*)();
  InitFunction init = nullptr;
  if (commonControls)
    init = reinterpret_cast<InitFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(commonControls.Get(), "InitCommonControls")));
  if (!init) return NoWindow(instance);
  init();
  ConsoleWindowProgress* created = new (std::nothrow) ConsoleWindowProgress;
  if (!created) return NoWindow(instance);
  RefPtr<ConsoleWindowProgress> window = created;
  window->Create(instance, false);
  if (!window->GetDialog()) return NoWindow(instance);
  window->EnableOk(false);
  window->Log(27);

  PatchThreadArgs args = {instance, previousInstance, commandLine, showCommand, window};

  int exitCode = 0;
  ThreadHandle thread;
  if (!StartThread(&thread, PatchThreadStackSize, PatchThreadProc, &args))
  {
    exitCode = ExitNoThread;
  }
  else
  {
    HANDLE handle = thread.GetHandle();
    while (MsgWaitForMultipleObjects(1, &handle, FALSE, 1000, QS_ALLINPUT) != WAIT_OBJECT_0)
    {
      MSG msg;
      for (;;)
      {
        BOOL got = PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
        if (!got) break;
        if (got == -1 || msg.message == WM_QUIT)
        {
          // Ends at once with the worker still running. Returning would free
          // its record on this stack and run static destructors under it;
          // ending the process stops the worker first.
          ExitProcess(0);
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }

    uint32_t threadExit = 0;
    if (!WaitForThread(thread, &threadExit)) threadExit = 0;
    exitCode = (int)threadExit;
    window->SetTotal(100);
    window->Step(100);
    if (exitCode == 0 || window->IsFinished())
    {
      window->Show(true);
      window->WaitForOk(true);
    }
  }

  args.window.Free();
  window.Free();
  return exitCode;
}
