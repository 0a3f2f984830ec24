// Test helper run as a description's command: appends one line to the file
// named by its first argument, its working folder and then its other
// arguments, separated by "|".

#include <cstdio>

#include <windows.h>

int main(int argc, char** argv)
{
  if (argc < 2) return 2;
  char folder[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(MAX_PATH, folder);
  if (length == 0 || length >= MAX_PATH) return 3;
  FILE* log = fopen(argv[1], "ab");
  if (!log) return 4;
  fputs(folder, log);
  for (int i = 2; i < argc; i++) fprintf(log, "|%s", argv[i]);
  fputs("\n", log);
  return fclose(log) == 0 ? 0 : 5;
}
