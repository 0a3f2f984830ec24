// dialogWait.exe: lets a shell script take a picture of a patch program's
// last window while it is up, with the dialog driver answering the rest.
//   dialogWait wait PROGRAM MS   waits until the process whose image file is
//                                PROGRAM (such as patch.exe) shows its finished
//                                progress window (control 1009 reads "100 %",
//                                OK enabled) or a message box whose only button
//                                is OK, and prints "progress CAPTION" or
//                                "box CAPTION: TEXT", then "window X Y WIDTH
//                                HEIGHT", where it lies on the screen
//   dialogWait press PROGRAM     presses OK in that window
//   dialogWait answer FOLDER BUTTON MS
//                                waits for a message box of a program that
//                                lies in FOLDER (such as the temporary folder,
//                                for a copy a program started of itself),
//                                presses BUTTON (IDOK, IDYES, IDNO or a number)
//                                and waits for that program to end; prints
//                                "box CAPTION: TEXT", then "exit CODE"
// Exit code 0 when done; 1 when the program ended (or never started) first,
// or MS ms passed; 2 on a usage error.

#include "KVSPatch/resource.hpp"
#include "Setup/Common/winHandles.hpp"
#include "tools/sampleGame/programBox.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <cstring>
#include <string>

#include <windows.h>
#include <tlhelp32.h>

namespace
{
constexpr UINT MessageTimeoutMs = 500;
constexpr DWORD PollMs = 50;
// A message box's text is the Static with this id.
constexpr int BoxTextId = 0xFFFF;

const char* FileName(const char* path)
{
  const char* slash = strrchr(path, '\\');
  return slash ? slash + 1 : path;
}

bool IsProgramRunning(const char* program)
{
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  if (!snapshot || !Process32First(snapshot.Get(), &entry)) return false;
  do
    if (_stricmp(FileName(entry.szExeFile), program) == 0) return true;
  while (Process32Next(snapshot.Get(), &entry));
  return false;
}

bool IsProgramWindow(HWND window, const char* program)
{
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  char image[MAX_PATH * 4];
  DWORD size = sizeof image;
  return process && QueryFullProcessImageNameA(process.Get(), 0, image, &size) &&
         _stricmp(FileName(image), program) == 0;
}

// Another process's control text, without waiting long on a busy program.
std::string ControlText(HWND control)
{
  char text[4096] = "";
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG, MessageTimeoutMs,
                           &copied))
    return std::string();
  return std::string(text, copied < sizeof text ? copied : 0);
}

// One line of output however many the text has.
std::string OneLine(std::string text)
{
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

struct Found
{
  const char* _program = nullptr;
  HWND _window = nullptr;
  std::string _kind;
  std::string _caption;
  std::string _text;
};

bool IsEnabledControl(HWND dialog, int id)
{
  HWND control = GetDlgItem(dialog, id);
  return control && IsWindowEnabled(control) && IsWindowVisible(control);
}

BOOL CALLBACK Inspect(HWND window, LPARAM param)
{
  Found& found = *reinterpret_cast<Found*>(param);
  char className[64];
  if (!IsWindowVisible(window) || !IsWindowEnabled(window) || !GetClassNameA(window, className, sizeof className) ||
      strcmp(className, "#32770") != 0 || !IsProgramWindow(window, found._program) || !IsEnabledControl(window, IDOK))
    return TRUE;
  HWND percent = GetDlgItem(window, IDC_PERCENT);
  HWND boxText = GetDlgItem(window, BoxTextId);
  if (percent && ControlText(percent).find("100 %") != std::string::npos)
    found._kind = "progress";
  else if (boxText && !GetDlgItem(window, IDYES) && !GetDlgItem(window, IDNO) && !GetDlgItem(window, IDRETRY) &&
           !GetDlgItem(window, IDCANCEL))
  {
    found._kind = "box";
    found._text = OneLine(ControlText(boxText));
  }
  else
    return TRUE;
  found._window = window;
  found._caption = OneLine(ControlText(window));
  return FALSE;
}

Found FindLastWindow(const char* program)
{
  Found found;
  found._program = program;
  EnumWindows(Inspect, reinterpret_cast<LPARAM>(&found));
  return found;
}

int Wait(const char* program, DWORD limitMs)
{
  ULONGLONG start = GetTickCount64();
  bool seen = false;
  for (;;)
  {
    Found found = FindLastWindow(program);
    if (found._window)
    {
      printf("%s %s%s%s\n", found._kind.c_str(), found._caption.c_str(), found._text.empty() ? "" : ": ",
             found._text.c_str());
      RECT r = {};
      GetWindowRect(found._window, &r);
      printf("window %ld %ld %ld %ld\n", long(r.left), long(r.top), long(r.right - r.left), long(r.bottom - r.top));
      return 0;
    }
    bool running = IsProgramRunning(program);
    // A program that has not started yet gets a few seconds.
    if (seen && !running) return 1;
    seen = seen || running;
    ULONGLONG passed = GetTickCount64() - start;
    if (passed >= limitMs || (!seen && passed >= 10000)) return 1;
    Sleep(PollMs);
  }
}

int Press(const char* program)
{
  Found found = FindLastWindow(program);
  if (!found._window) return 1;
  // Posted: the program may answer with another window, which must not block us.
  return PostMessageA(GetDlgItem(found._window, IDOK), BM_CLICK, 0, 0) ? 0 : 1;
}
int Answer(const char* folder, const char* buttonName, DWORD limitMs)
{
  const struct
  {
    const char* name;
    int id;
  } names[] = {{"IDOK", IDOK}, {"IDYES", IDYES}, {"IDNO", IDNO}, {"IDCANCEL", IDCANCEL}};
  int button = atoi(buttonName);
  for (const auto& n : names)
    if (strcmp(buttonName, n.name) == 0) button = n.id;
  if (button <= 0) return 2;
  ProgramBox box = AnswerProgramBox(folder, button, limitMs);
  if (!box._found) return 1;
  printf("box %s: %s\n", OneLine(box._caption).c_str(), OneLine(box._text).c_str());
  if (!box._ended) return 1;
  printf("exit %u\n", unsigned(box._exitCode));
  return 0;
}
} // namespace

int main(int argc, char** argv)
{
  // Lines end with "\n" alone, for the shell that reads them.
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc == 4 && strcmp(argv[1], "wait") == 0) return Wait(argv[2], DWORD(strtoul(argv[3], nullptr, 10)));
  if (argc == 3 && strcmp(argv[1], "press") == 0) return Press(argv[2]);
  if (argc == 5 && strcmp(argv[1], "answer") == 0)
    return Answer(argv[2], argv[3], DWORD(strtoul(argv[4], nullptr, 10)));
  fprintf(stderr, "usage: dialogWait wait PROGRAM MS | dialogWait press PROGRAM | dialogWait answer FOLDER BUTTON MS\n");
  return 2;
}
