// Stands in for a running game in the tests: waits until it is killed.

#include <windows.h>

int main()
{
  Sleep(INFINITE);
  return 0;
}
