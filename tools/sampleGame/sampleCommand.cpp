// The program of the sample patch's "Tmp\" set, run by the patch's command:
// appends one line to commandTrace.txt in its current folder (the game
// folder), naming itself and its arguments, so a run leaves a visible trace.

#include <cstdio>
#include <cstring>

#include <windows.h>

int main(int argc, char** argv)
{
  char self[MAX_PATH * 4];
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  if (n == 0 || n >= sizeof self) strcpy(self, "?");
  FILE* trace = fopen("commandTrace.txt", "ab");
  if (!trace) return 1;
  fprintf(trace, "%s", self);
  for (int i = 1; i < argc; i++) fprintf(trace, " %s", argv[i]);
  fprintf(trace, "\r\n");
  return fclose(trace) == 0 ? 0 : 1;
}
