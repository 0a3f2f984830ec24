#include "tools/sampleGame/programBox.hpp"

#include "Setup/Common/widePath.hpp"
#include "Setup/Common/winHandles.hpp"

#include <windows.h>

namespace
{
constexpr int BoxTextId = 0xFFFF;
constexpr DWORD PollMs = 100;

std::string Utf8(const wchar_t* text)
{
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(size_t(n - 1));
  return out;
}

struct Search
{
  std::wstring _folder;
  int _button = 0;
  HWND _box = nullptr;
  DWORD _processId = 0;
};

BOOL CALLBACK Inspect(HWND window, LPARAM parameter)
{
  Search& search = *reinterpret_cast<Search*>(parameter);
  wchar_t className[64];
  if (!IsWindowVisible(window) || !GetClassNameW(window, className, 64) || wcscmp(className, L"#32770") != 0 ||
      !GetDlgItem(window, BoxTextId))
    return TRUE;
  HWND button = GetDlgItem(window, search._button);
  if (!button || !IsWindowEnabled(button)) return TRUE;
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  wchar_t image[MAX_PATH * 2];
  DWORD size = MAX_PATH * 2;
  if (!process || !QueryFullProcessImageNameW(process.Get(), 0, image, &size) ||
      _wcsnicmp(image, search._folder.c_str(), search._folder.size()) != 0)
    return TRUE;
  search._box = window;
  search._processId = id;
  return FALSE;
}
} // namespace

ProgramBox AnswerProgramBox(const std::string& folder, int button, uint32_t limitMs)
{
  ProgramBox result;
  Search search;
  WidePath wide;
  wide.AssignAnsi(folder.c_str());
  search._folder = wide.CStr();
  search._button = button;
  if (search._folder.empty()) return result;
  for (ULONGLONG start = GetTickCount64(); !search._box && GetTickCount64() - start < limitMs; Sleep(PollMs))
    EnumWindows(Inspect, reinterpret_cast<LPARAM>(&search));
  if (!search._box) return result;
  result._found = true;
  UniqueHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, search._processId));
  wchar_t text[4096] = {};
  GetWindowTextW(search._box, text, 4096);
  result._caption = Utf8(text);
  text[0] = 0;
  GetWindowTextW(GetDlgItem(search._box, BoxTextId), text, 4096);
  result._text = Utf8(text);
  // Posted: the program may answer with another window, which must not block us.
  PostMessageW(search._box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), LPARAM(GetDlgItem(search._box, button)));
  DWORD code = 0;
  if (process && WaitForSingleObject(process.Get(), limitMs) == WAIT_OBJECT_0 && GetExitCodeProcess(process.Get(), &code))
  {
    result._ended = true;
    result._exitCode = code;
  }
  return result;
}
