// The uninstaller's GUI entry. Linked as an object into the program, not from
// a library, so that the C runtime finds it.

#include "Setup/UnInstall/uninstallMain.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
  return UnInstallMain(commandLine);
}
