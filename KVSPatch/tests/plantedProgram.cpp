// A program an ordinary user could plant under a name the patcher starts
// (cmd.exe, a command's program): when it runs it leaves a mark beside
// itself, its own path with ".ran" added, and ends at once with success, as
// a planted program that hides would.

#include <windows.h>

int main()
{
  wchar_t mark[MAX_PATH + 8];
  DWORD length = GetModuleFileNameW(nullptr, mark, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 0;
  lstrcatW(mark, L".ran");
  HANDLE file = CreateFileW(mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return 0;
}
