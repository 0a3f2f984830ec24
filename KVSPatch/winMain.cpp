// The patcher's GUI entry and its worker thread. Linked as an object into each
// program, not from a library: the C runtime's reference to WinMain is resolved
// after our libraries, and each program brings its own RunPatch.

#include "Es/Threads/thread.hpp"
#include "KVSPatch/consoleWindow.hpp"
#include "KVSPatch/patchEntry.hpp"
#include "KVSPatch/patchMessages.hpp"
#include "KVSPatch/patchWorker.hpp"

#include <new>

uint32_t KV_THREAD_CALL PatchThreadProc(void* parameter)
{
  PatchThreadArgs* args = static_cast<PatchThreadArgs*>(parameter);
  RefPtr<ConsoleWindowProgress> window = args->window;
  return (uint32_t)RunPatch(args->instance, args->previousInstance, args->commandLine, args->showCommand, window);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand)
{
  if (!CheckInstallRights())
  {
    char text[2048];
    LoadLocalizedString(instance, 28, text, sizeof text);
    ShowErrorMessage(instance, text, MB_ICONERROR);
    return ExitNoRights;
  }

  // Loaded at run time: without the common controls the run goes on without a window.
  HMODULE commonControls = LoadLibraryA("comctl32.dll");
  RefPtr<ConsoleWindowProgress> window;
  if (commonControls)
  {
    using InitFunction = void(WINAPI*)();
    auto init = reinterpret_cast<InitFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(commonControls, "InitCommonControls")));
    if (init)
    {
      init();
      ConsoleWindowProgress* created = new (std::nothrow) ConsoleWindowProgress;
      if (!created)
      {
        FreeLibrary(commonControls);
        return ExitNoWindow;
      }
      window = created;
      window->Create(instance, false);
      window->EnableOk(false);
      window->Log(27);
    }
  }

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
    if (!window.IsNull())
    {
      window->SetTotal(100);
      window->Step(100);
      if (exitCode == 0 || window->IsFinished())
      {
        window->Show(true);
        window->WaitForOk(true);
      }
    }
  }

  if (commonControls) FreeLibrary(commonControls);
  args.window.Free();
  window.Free();
  return exitCode;
}
