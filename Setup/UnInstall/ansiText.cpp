#include "Setup/UnInstall/ansiText.hpp"

#include "Es/Containers/array.hpp"

bool WideToAnsiExact(const WChar16* text, RString* ansi)
{
  ansi->Free();
  if (!text) return false;
  if (!*text) return true;
  RString converted(text, Platform::CodePageAnsi);
  if (converted.IsEmpty()) return false;
  int units = Platform::MultiByteToWide(Platform::CodePageAnsi, converted, -1, nullptr, 0);
  if (units <= 0) return false;
  AutoArray<WChar16> back;
  back.Resize(units);
  if (back.Size() != units) return false;
  if (Platform::MultiByteToWide(Platform::CodePageAnsi, converted, -1, back.Data(), units) != units) return false;
  for (int i = 0; i < units; ++i)
  {
    if (back[i] != text[i]) return false;
    if (!text[i]) break;
  }
  *ansi = converted;
  return true;
}
