#pragma once
// Windows side of Setup/Common only: a growing UTF-16 path. Paths are never
// cut to a buffer's size (a cut path names something else): an append that
// finds no memory fails and leaves the path as it was.

#include "Es/Containers/array.hpp"

#include <cstring>
#include <cwchar>

#include <windows.h>

class WidePath
{
public:
  WidePath() = default;

  // The ANSI code page's text in UTF-16; false, with the path empty, for
  // bytes that are no text in that code page (or no memory).
  bool AssignAnsi(const char* text)
  {
    Cut(0);
    if (!text) return false;
    int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (units <= 0) return false;
    _units.Resize(units);
    if (_units.Size() != units ||
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, _units.Data(), units) != units)
    {
      _units.Clear();
      return false;
    }
    return true;
  }

  bool Append(const wchar_t* text) { return Append(text, text ? int(wcslen(text)) : 0); }
  bool Append(const wchar_t* text, int length)
  {
    int start = Length();
    _units.Resize(start + length + 1);
    if (_units.Size() != start + length + 1)
    {
      Cut(start);
      return false;
    }
    if (length > 0) memcpy(_units.Data() + start, text, size_t(length) * sizeof(wchar_t));
    _units[start + length] = 0;
    return true;
  }

  // The first length units kept.
  void Cut(int length)
  {
    if (length >= Length()) return;
    if (length <= 0)
    {
      _units.Clear();
      return;
    }
    _units.Resize(length + 1);
    _units[length] = 0;
  }

  int Length() const { return _units.Size() > 0 ? _units.Size() - 1 : 0; }
  const wchar_t* CStr() const { return _units.Size() > 0 ? _units.Data() : L""; }

private:
  AutoArray<wchar_t> _units;
};
