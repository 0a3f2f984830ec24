/*
 * Reads the phase from the command line, maps a language id to a name and finds a path's
 * extension, keeping no state.
 */
#include "Setup/UnInstall/uninstallPhase.hpp"

PhaseChoice ChoosePhase(const WChar16* commandLine)
{
  PhaseChoice choice;
  if (!commandLine) return choice;
  // The first mismatch returns, so a shorter command line is not read past its terminator.
  for (int i = 0; i < 3; ++i)
    if (commandLine[i] != SecondPhaseMarker[i]) return choice;
  if (!commandLine[3]) return choice;
  choice.phase = UninstallPhase::Second;
  choice.logPath = commandLine + 3;
  return choice;
}

const char* UninstallLanguageName(unsigned languageId)
{
  switch (languageId & 0x3FF)
  {
  case 5:
    return "Czech";
  case 7:
    return "German";
  case 10:
    return "Spanish";
  case 12:
    return "French";
  case 16:
    return "Italian";
  case 21:
    return "Polish";
  case 25:
    return "Russian";
  default:
    return "English";
  }
}

int ExtensionStart(const WChar16* path)
{
  if (!path) return -1;
  int point = -1;
  for (int i = 0; path[i]; ++i)
  {
    // A separator cancels earlier points: "a.b\c" gives -1, "a.b\c.exe" gives 6.
    if (path[i] == u'\\' || path[i] == u'/') point = -1;
    else if (path[i] == u'.') point = i + 1;
  }
  return point;
}
