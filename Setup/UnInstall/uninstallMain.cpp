#include "Setup/UnInstall/uninstallMain.hpp"

#include "El/Stringtable/stringtable.hpp"
#include "Es/Containers/array.hpp"
#include "Es/Strings/rWString.hpp"
#include "Setup/Common/adminFolder.hpp"
#include "Setup/Common/folderTree.hpp"
#include "Setup/Common/pathLinks.hpp"
#include "Setup/Common/winHandles.hpp"
#include "Setup/UnInstall/ansiText.hpp"
#include "Setup/UnInstall/gameDirs.hpp"
#include "Setup/UnInstall/logReplay.hpp"
#include "Setup/UnInstall/uninstallMessages.hpp"
#include "Setup/UnInstall/uninstallPhase.hpp"

#include <cstdint>

namespace
{
// A growing UTF-16 text: paths are never cut to a buffer's size.
class WideText
{
public:
  WideText() = default;
  explicit WideText(const wchar_t* text) { Append(text); }

  void Append(const wchar_t* text)
  {
    if (_units.Size() > 0) _units.Delete(_units.Size() - 1, 1);
    for (const wchar_t* s = text; s && *s; ++s) _units.Add(*s);
    _units.Add(0);
  }
  // Units up to length kept.
  void Cut(int length)
  {
    if (length < 0 || length >= Length()) return;
    _units.Resize(length);
    _units.Add(0);
  }
  int Length() const { return _units.Size() > 0 ? _units.Size() - 1 : 0; }
  wchar_t* Data() { return _units.Size() > 0 ? _units.Data() : empty; }
  const wchar_t* CStr() const { return _units.Size() > 0 ? _units.Data() : L""; }

private:
  static inline wchar_t empty[1] = {0};
  AutoArray<wchar_t> _units;
};

// The program's own path; empty when the system cut it.
WideText ProgramPath()
{
  AutoArray<wchar_t> buffer;
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2)
  {
    buffer.Resize(int(size));
    if (buffer.Size() != int(size)) break;
    DWORD length = GetModuleFileNameW(nullptr, buffer.Data(), size);
    if (length == 0) break;
    if (length < size) return WideText(buffer.Data());
  }
  return WideText();
}

// The path with the text after its file name's last '.' replaced (a point
// added when there is none).
WideText WithExtension(const wchar_t* path, const wchar_t* extension)
{
  WideText result(path);
  int start = ExtensionStart(reinterpret_cast<const WChar16*>(path));
  if (start < 0)
  {
    result.Append(L".");
  }
  else
  {
    result.Cut(start);
  }
  result.Append(extension);
  return result;
}

bool Exists(const wchar_t* path)
{
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

RString Utf8(const wchar_t* text)
{
  return RString(reinterpret_cast<const WChar16*>(text), Platform::CodePageUtf8);
}

int ShowMessage(const RString& text, const RString& caption, UINT type)
{
  return CurrentUninstallMessageBoxes->Show(text, caption, type);
}

const wchar_t* FileNameOf(const wchar_t* path)
{
  const wchar_t* name = path;
  for (const wchar_t* s = path; *s; ++s)
    if (*s == L'\\' || *s == L'/') name = s + 1;
  return name;
}

// The copy's folder (its path without the backslash at its end) and all
// that was copied into it gone: own lets it go first. Whatever is a link
// there stays, with what it leads to; above still holds the temporary
// folder, so the name leads where it did.
void RemoveCopyFolder(const wchar_t* folder, HeldFolderChain& own)
{
  own.Release();
  DeleteFolderTree(folder, true);
}

// A new folder below temp (a path ending with a backslash) for the elevated
// copy: made with an access list that lets only administrators and the
// system change it, and held in own, while above holds temp and every folder
// above it. A name that is taken (by a folder, a file or a link) is never
// used. Its path with a backslash at its end, or empty (and then nothing of
// it left).
WideText MakeCopyFolder(const wchar_t* temp, HeldFolderChain& above, HeldFolderChain& own)
{
  if (above.Hold(temp)._stop != PathWalk::End) return WideText();
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  uint32_t unique = uint32_t(counter.QuadPart) ^ (uint32_t(GetCurrentProcessId()) << 16);
  for (int attempt = 0; attempt < 100; ++attempt, unique += 0x9E3779B9u)
  {
    wchar_t name[12] = L"STP";
    for (int i = 0; i < 8; ++i) name[3 + i] = L"0123456789ABCDEF"[(unique >> (28 - 4 * i)) & 0xF];
    WideText folder(temp);
    folder.Append(name);
    if (CreateAdminOnlyFolder(folder.CStr()))
    {
      if (own.Hold(folder.CStr())._stop != PathWalk::End)
      {
        RemoveCopyFolder(folder.CStr(), own);
        return WideText();
      }
      folder.Append(L"\\");
      return folder;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return WideText();
  }
  return WideText();
}

RString AppName(const UninstallLogContent& content)
{
  return content.hasAppName ? content.appName : RString(DefaultAppName);
}

// A box that says why the run cannot start or go on, naming the path it
// could not use; the exit code that goes with it.
int SayStopped(const char* key, const wchar_t* path, const RString& appName)
{
  RString caption = LoadLocalizedMessage(MessageAppName, appName);
  RString text = ComposeFormattedMessage(UninstallText(key), appName, Utf8(path));
  ShowMessage(text, caption, MB_ICONERROR);
  return UninstallExitStopped;
}

// The held log into *content; false, after a box that says why, when there
// is none, it cannot be read, or it holds no line to act on.
bool ReadLogOrSay(const wchar_t* logPath, const UninstallHolds& holds, UninstallLogContent* content)
{
  switch (holds.log ? ReadUninstallLog(holds.log.Get(), content) : holds.logHeld)
  {
  case LogFileRead::Read:
    break;
  case LogFileRead::Missing:
    SayStopped(MessageLogNotFound, logPath, DefaultAppName);
    return false;
  case LogFileRead::TooLarge:
    SayStopped(MessageLogTooLarge, logPath, DefaultAppName);
    return false;
  case LogFileRead::NotRead:
    SayStopped(MessageLogNotRead, logPath, DefaultAppName);
    return false;
  }
  // Not one line it could act on: nothing would be removed, so nothing is
  // offered for removal or reported as removed.
  if (HasLineToActOn(*content)) return true;
  SayStopped(MessageLogUnreadable, logPath, AppName(*content));
  return false;
}

// The folder the log lies in, in the ANSI code page: the uninstaller's own
// folder, where the installation put it beside the log. Empty when the path
// names no folder or has no exact ANSI form.
RString LogFolder(const wchar_t* logPath)
{
  WideText folder(logPath);
  int end = -1;
  for (int i = 0; i < folder.Length(); ++i)
    if (logPath[i] == L'\\' || logPath[i] == L'/') end = i;
  if (end <= 0) return RString();
  folder.Cut(end);
  RString ansi;
  if (!WideToAnsiExact(reinterpret_cast<const WChar16*>(folder.CStr()), &ansi)) return RString();
  return ansi;
}
} // namespace

int UninstallMessageBoxes::Show(const RString& text, const RString& caption, UINT type)
{
  RWString wideText = Utf8ToWide(text);
  RWString wideCaption = Utf8ToWide(caption);
  return MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(wideText.CStr()),
                     reinterpret_cast<const wchar_t*>(wideCaption.CStr()), type);
}

namespace
{
constinit UninstallMessageBoxes SystemMessageBoxes;
} // namespace

constinit UninstallMessageBoxes* CurrentUninstallMessageBoxes = &SystemMessageBoxes;

RString UninstallText(const char* key)
{
  RString table;
  RString text = FindLocalizedString(key, table);
  return table.IsEmpty() ? RString(BuiltInEnglishText(key)) : text;
}

RString LoadLocalizedMessage(const char* key, const char* appName)
{
  return ComposeMessage(UninstallText(key), appName);
}

namespace
{
UniqueHandle HoldFile(const wchar_t* path)
{
  return UniqueHandle(
    CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}
} // namespace

// Nothing before these may take a time the user can set: a program file
// held only after a table of theirs was parsed could have been swapped
// meanwhile, and its copy would run with an administrator's rights.
UninstallHolds TakeUninstallHolds(const wchar_t* programPath, const wchar_t* logPath)
{
  UninstallHolds holds;
  holds.program = HoldFile(programPath);
  holds.table = HoldFile(WithExtension(programPath, L"csv").CStr());
  holds.logHeld = HoldUninstallLogFile(logPath, &holds.log);
  return holds;
}

void StartUninstaller(const wchar_t* programPath, const UninstallHolds& holds)
{
  GLanguage = UninstallLanguageName(GetUserDefaultLangID());
  // Without a table the texts are the built-in English ones. The table is
  // read by its ANSI name, so only one that names the file held.
  if (!holds.table) return;
  WideText table = WithExtension(programPath, L"csv");
  RString ansiTable;
  if (!WideToAnsiExact(reinterpret_cast<const WChar16*>(table.CStr()), &ansiTable)) return;
  LoadStringtable("global", ansiTable, 0, true);
}

namespace
{

// The held file's bytes into a new file at path; false, with nothing left
// there, when any step fails.
bool CopyHeldFile(HANDLE from, const wchar_t* to)
{
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(from, start, nullptr, FILE_BEGIN)) return false;
  UniqueHandle out(CreateFileW(to, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return false;
  constexpr DWORD pieceBytes = 64 * 1024;
  AutoArray<char> piece;
  piece.Resize(int(pieceBytes));
  bool copied = piece.Size() == int(pieceBytes);
  for (DWORD read = 0; copied; )
  {
    copied = ReadFile(from, piece.Data(), pieceBytes, &read, nullptr) != FALSE;
    if (!copied || read == 0) break;
    DWORD written = 0;
    copied = WriteFile(out.Get(), piece.Data(), read, &written, nullptr) && written == read;
  }
  if (copied) copied = CloseHandle(out.Release()) != FALSE;
  if (!copied)
  {
    out = UniqueHandle();
    DeleteFileW(to);
  }
  return copied;
}
} // namespace

int RunFirstPhase(const wchar_t* programPath, UninstallHolds& holds)
{
  const UniqueHandle& program = holds.program;
  WideText logPath = WithExtension(programPath, L"log");
  UninstallLogContent content;
  if (!ReadLogOrSay(logPath.CStr(), holds, &content)) return UninstallExitStopped;
  RString appName = AppName(content);
  // The copy takes the table along: without one it could not start, so
  // nothing is offered.
  WideText table = WithExtension(programPath, L"csv");
  if (!Exists(table.CStr())) return SayStopped(MessageNoTable, table.CStr(), appName);
  if (!program) return SayStopped(MessageCopy, programPath, appName);
  RString caption = LoadLocalizedMessage(MessageAppName, appName);
  RString question = LoadLocalizedMessage(MessageQuestion, appName);
  if (ShowMessage(question, caption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return UninstallExitDone;

  wchar_t tempFolder[MAX_PATH + 1] = {};
  DWORD length = GetTempPathW(MAX_PATH + 1, tempFolder);
  // No path to name (Wine gives none for one that is too long).
  if (length == 0 || length > MAX_PATH) return SayStopped(MessageNoTempFolder, L"", appName);
  // Held until the copy has started: nobody can move its folder, or one above
  // it, and put another program in its place meanwhile.
  HeldFolderChain above;
  HeldFolderChain own;
  WideText copyFolder = MakeCopyFolder(tempFolder, above, own);
  if (copyFolder.Length() == 0) return SayStopped(MessageTempFolder, tempFolder, appName);
  // A run that stops takes what it made along before it says so.
  WideText madeFolder(copyFolder.CStr());
  madeFolder.Cut(madeFolder.Length() - 1);
  auto stop = [&](const char* key, const wchar_t* path) {
    RemoveCopyFolder(madeFolder.CStr(), own);
    return SayStopped(key, path, appName);
  };
  WideText tempProgram(copyFolder.CStr());
  tempProgram.Append(FileNameOf(programPath));
  if (!CopyHeldFile(program.Get(), tempProgram.CStr())) return stop(MessageCopy, programPath);
  WideText tempTable = WithExtension(tempProgram.CStr(), L"csv");
  if (!Exists(table.CStr()) || !CopyFileW(table.CStr(), tempTable.CStr(), TRUE)) return stop(MessageCopy, table.CStr());

  WideText commandLine(L"\"");
  commandLine.Append(tempProgram.CStr());
  commandLine.Append(L"\" ");
  commandLine.Append(reinterpret_cast<const wchar_t*>(SecondPhaseMarker));
  commandLine.Append(logPath.CStr());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // It starts in its own folder, not in one an ordinary user can write to.
  if (!CreateProcessW(nullptr, commandLine.Data(), nullptr, nullptr, FALSE,
                      CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS, nullptr, copyFolder.CStr(), &startup,
                      &process))
    return stop(MessageStart, tempProgram.CStr());
  // Not waited for: this phase ends now.
  UniqueHandle thread(process.hThread);
  UniqueHandle started(process.hProcess);
  return UninstallExitDone;
}

int RunSecondPhase(const wchar_t* logPath, UninstallHolds& holds)
{
  UninstallLogContent content;
  if (!ReadLogOrSay(logPath, holds, &content)) return UninstallExitStopped;
  // Read: a line of the log may remove the log itself.
  holds.log.Reset();
  ReplayTally tally = ReplayUninstallLog(content, LogFolder(logPath));

  RString appName = AppName(content);
  RString caption = LoadLocalizedMessage(MessageAppName, appName);
  UserFolderList folders = FindUserFolders();
  RString list = UserFolderListText(folders.folders);
  // Something the log names is still there: the log stays where it is, and
  // the end says so.
  bool partly = tally.Partly() || folders.refused > 0;
  EndMessage end = ChooseEndMessage(list, UninstallText(partly ? MessageEndPartly : MessageEnd),
                                    UninstallText(partly ? MessageEndPartlyOk : MessageEndOk), appName);
  if (!end.askToDelete)
  {
    ShowMessage(end.text, caption, partly ? MB_ICONWARNING : MB_ICONINFORMATION);
    return UninstallExitDone;
  }
  if (ShowMessage(end.text, caption, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES) DeleteUserFolders();
  return UninstallExitDone;
}

int RunUninstaller(const wchar_t* programPath, const wchar_t* commandLine)
{
  PhaseChoice choice = ChoosePhase(reinterpret_cast<const WChar16*>(commandLine));
  bool second = choice.phase == UninstallPhase::Second;
  WideText firstLog = WithExtension(programPath, L"log");
  const wchar_t* logPath = second ? reinterpret_cast<const wchar_t*>(choice.logPath) : firstLog.CStr();
  UninstallHolds holds = TakeUninstallHolds(programPath, logPath);
  StartUninstaller(programPath, holds);
  return second ? RunSecondPhase(logPath, holds) : RunFirstPhase(programPath, holds);
}

int UnInstallMain(const wchar_t* commandLine)
{
  WideText program = ProgramPath();
  // No path, no table beside it: the built-in text.
  if (program.Length() == 0) return SayStopped(MessageNoProgram, L"", DefaultAppName);
  return RunUninstaller(program.CStr(), commandLine);
}
