#include "Setup/UnInstall/ansiText.hpp"

#include "Es/Containers/array.hpp"

#include <cstring>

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

bool AnsiToWideExact(const char* text, RWString* wide)
{
  *wide = RWString();
  if (!text) return false;
  if (!*text) return true;
  int units = Platform::MultiByteToWide(Platform::CodePageAnsi, text, -1, nullptr, 0);
  if (units <= 0) return false;
  AutoArray<WChar16> converted;
  converted.Resize(units);
  if (converted.Size() != units) return false;
  if (Platform::MultiByteToWide(Platform::CodePageAnsi, text, -1, converted.Data(), units) != units) return false;
  RString back;
  if (!WideToAnsiExact(converted.Data(), &back) || strcmp(back, text) != 0) return false;
  *wide = RWString(converted.Data());
  return true;
}
