#pragma once
// Helpers of the patcher's tests: the program's resources linked into the test
// program, scripted message boxes and text conversions
// (and the portable helpers).

#include "KVSPatch/patchMessages.hpp"
#include "KVSPatch/tests/portableTestSupport.hpp"

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <windows.h>

// Environment variables of this process, inherited by the patcher and what
// it starts; an empty value removes one. Each as it was before (or removed)
// at the end of the scope.
class Environment
{
public:
  Environment() = default;
  ~Environment()
  {
    for (const auto& [name, before] : _before)
      SetEnvironmentVariableA(name.c_str(), before.first ? before.second.c_str() : nullptr);
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  void Set(const std::string& name, const std::string& value)
  {
    if (!_before.count(name)) _before[name] = Get(name);
    SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
  }
  // Whether it is set, and its value.
  static std::pair<bool, std::string> Get(const std::string& name)
  {
    DWORD size = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
    if (size == 0) return {false, std::string()};
    std::string value(size, '\0');
    DWORD length = GetEnvironmentVariableA(name.c_str(), value.data(), size);
    value.resize(length < size ? length : 0);
    return {true, value};
  }

private:
  std::map<std::string, std::pair<bool, std::string>> _before;
};

// The test program carries the patcher's resources.
inline HINSTANCE PatchModule()
{
  return GetModuleHandleA(nullptr);
}

inline std::string LoadMessage(int id, int size = 4096)
{
  std::string buffer(size, '\0');
  LoadLocalizedString(PatchModule(), id, buffer.data(), size);
  return buffer.c_str();
}

inline std::string LoadFormat(int id, int size = 4096)
{
  std::string buffer(size, '\0');
  LoadLocalizedFormat(PatchModule(), id, buffer.data(), size);
  return buffer.c_str();
}

inline std::wstring Widen(const std::string& text, UINT codePage)
{
  int n = MultiByteToWideChar(codePage, 0, text.data(), (int)text.size(), nullptr, 0);
  std::wstring wide(n, L'\0');
  if (n > 0) MultiByteToWideChar(codePage, 0, text.data(), (int)text.size(), wide.data(), n);
  return wide;
}

inline std::string Narrow(const std::wstring& text, UINT codePage)
{
  int n = WideCharToMultiByte(codePage, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string narrow(n, '\0');
  if (n > 0) WideCharToMultiByte(codePage, 0, text.data(), (int)text.size(), narrow.data(), n, nullptr, nullptr);
  return narrow;
}

// The dialog driver reports texts in UTF-8; the messages are in the ANSI code page.
inline std::string AnsiToUtf8(const std::string& text)
{
  return Narrow(Widen(text, CP_ACP), CP_UTF8);
}

// Puts the macro values back as they were.
class MacroValuesGuard
{
public:
  MacroValuesGuard() : _appName(AppNameValue()), _version(VersionValue()) {}
  ~MacroValuesGuard()
  {
    SetAppNameValue(_appName);
    SetVersionValue(_version);
  }
  MacroValuesGuard(const MacroValuesGuard&) = delete;
  MacroValuesGuard& operator=(const MacroValuesGuard&) = delete;

private:
  RString _appName;
  RString _version;
};

// Answers the message boxes from a list and records each box; installed for its scope.
class ScriptedMessageBoxes : public MessageBoxFunctions
{
public:
  struct Box
  {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
  };

  explicit ScriptedMessageBoxes(std::vector<int> answers = {})
    : _answers(answers.begin(), answers.end()), _previous(CurrentMessageBoxFunctions)
  {
    CurrentMessageBoxFunctions = this;
  }
  ~ScriptedMessageBoxes() override { CurrentMessageBoxFunctions = _previous; }
  ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
  ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

  // Past the script every box is answered with Abort, so a loop still ends.
  int Show(HWND owner, const char* text, const char* caption, UINT type) override
  {
    _boxes.push_back({owner, text, caption, type});
    if (_answers.empty()) return IDABORT;
    int answer = _answers.front();
    _answers.pop_front();
    return answer;
  }

  const std::vector<Box>& Boxes() const { return _boxes; }
  size_t AnswersLeft() const { return _answers.size(); }

private:
  std::deque<int> _answers;
  std::vector<Box> _boxes;
  MessageBoxFunctions* _previous;
};

// The 16 entries of string block `block` in exactly that language; empty when
// the module has no such block.
inline std::vector<std::wstring> ReadStringBlock(HMODULE module, int block, LANGID language)
{
  std::vector<std::wstring> entries;
  HRSRC info = FindResourceExA(module, RT_STRING, MAKEINTRESOURCEA(block), language);
  if (!info) return entries;
  HGLOBAL loaded = LoadResource(module, info);
  const WCHAR* units = loaded ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
  if (!units) return entries;
  const WCHAR* end = units + SizeofResource(module, info) / sizeof(WCHAR);
  for (int i = 0; i < 16 && units < end; ++i)
  {
    int length = *units++;
    if (length > end - units) length = (int)(end - units);
    entries.emplace_back(units, length);
    units += length;
  }
  return entries;
}

inline BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR param)
{
  reinterpret_cast<std::vector<LANGID>*>(param)->push_back(language);
  return TRUE;
}

// The languages that string block `block` exists in.
inline std::vector<LANGID> StringBlockLanguages(HMODULE module, int block)
{
  std::vector<LANGID> languages;
  EnumResourceLanguagesA(module, RT_STRING, MAKEINTRESOURCEA(block), CollectLanguage,
                         reinterpret_cast<LONG_PTR>(&languages));
  return languages;
}
