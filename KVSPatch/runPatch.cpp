#include "KVSPatch/runPatch.hpp"

// Nothing is applied yet, so the run cannot report success.
int RunPatch(HINSTANCE /*instance*/, HINSTANCE /*previousInstance*/, const char* /*commandLine*/,
             int /*showCommand*/, RefPtr<ConsoleWindowProgress> /*window*/)
{
  return 1;
}
