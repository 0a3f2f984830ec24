#include "Setup/UnInstall/uninstallMain.hpp"

#include "El/Stringtable/stringtable.hpp"
#include "Es/Containers/array.hpp"
#include "Es/Strings/rWString.hpp"
#include "Setup/Common/adminFolder.hpp"
#include "Setup/Common/pathLinks.hpp"
#include "Setup/Common/programFile.hpp"
#include "Setup/Common/winHandles.hpp"
#include "Setup/UnInstall/ansiText.hpp"
#include "Setup/UnInstall/gameDirs.hpp"
#include "Setup/UnInstall/logReplay.hpp"
#include "Setup/UnInstall/uninstallMessages.hpp"
#include "Setup/UnInstall/uninstallPhase.hpp"

#include <cstdint>
#include <utility>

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

// Whether the uninstallation can be run again: the log is still a file,
// and beside it, under its name, the program and its table (programPath
// gives the program's extension).
bool CanRunAgain(const wchar_t* logPath, const wchar_t* programPath)
{
  int start = ExtensionStart(reinterpret_cast<const WChar16*>(programPath));
  WideText program = WithExtension(logPath, start < 0 ? L"" : programPath + start);
  WideText table = WithExtension(logPath, L"csv");
  return GetPathKind(logPath) == EntryKind::File && GetPathKind(program.CStr()) == EntryKind::File &&
         GetPathKind(table.CStr()) == EntryKind::File;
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
// For reading, sharing reading alone: while it is open nobody can write,
// move or delete the file.
UniqueHandle HoldFile(const wchar_t* path)
{
  return UniqueHandle(
    CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}
} // namespace

// Nothing before these may take a time the user can set: a program file
// held only after a table of theirs was parsed could have been swapped
// meanwhile, and its copy would run with an administrator's rights.
UninstallHolds TakeUninstallHolds(UniqueHandle program, const wchar_t* programPath, const wchar_t* logPath)
{
  UninstallHolds holds;
  holds.program = std::move(program);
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
// The elevated copy below the temporary folder, each part held from its
// first moment until the copy has it: the temporary folder and every folder
// above it (so that their names lead where they were checked to), the copy's
// folder, made and held in one step, and the program and its table, written
// through the folder's handle and then held for reading and running only. No
// ordinary user can rename, replace or change any of them while they are
// held, so what is started is what was written, and it reads its table from
// where it was written.
struct HeldCopy
{
  HeldFolderChain above;
  UniqueHandle folder;
  WideText path; // the folder's, without a backslash at its end
  UniqueHandle program;
  UniqueHandle table;
};

// A new folder below temp (a path ending with a backslash) for the copy,
// with an access list that lets only administrators and the system change
// it (adminFolder.hpp), made through the held temporary folder's handle. A
// name that is taken (by a folder, a file or a link) is never used. False,
// with nothing of it left, when none can be made.
bool MakeCopyFolder(const wchar_t* temp, HeldCopy& copy)
{
  if (copy.above.Hold(temp)._stop != PathWalk::End) return false;
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  uint32_t unique = uint32_t(counter.QuadPart) ^ (uint32_t(GetCurrentProcessId()) << 16);
  for (int attempt = 0; attempt < 100; ++attempt, unique += 0x9E3779B9u)
  {
    wchar_t name[12] = L"STP";
    for (int i = 0; i < 8; ++i) name[3 + i] = L"0123456789ABCDEF"[(unique >> (28 - 4 * i)) & 0xF];
    copy.folder = CreateHeldFolderIn(copy.above.Last(), name);
    if (copy.folder)
    {
      copy.path = WideText(temp);
      copy.path.Append(name);
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

// The held file's bytes into name in the copy's folder, held there.
UniqueHandle WriteCopy(HeldCopy& copy, const wchar_t* name, HANDLE from)
{
  HandleSource source(from);
  if (!source.IsValid()) return UniqueHandle();
  return WriteHeldFile(copy.folder.Get(), name, source);
}

// The copy's folder and what was written into it gone, the holds let go.
void RemoveCopy(HeldCopy& copy)
{
  copy.program.Reset();
  copy.table.Reset();
  if (copy.folder) RemoveHeldFolder(copy.path.CStr(), copy.folder);
  copy.above.Release();
}

// Starts the copy in its own folder, not in one an ordinary user can write
// to, with the holds handed to it: the copy inherits exactly those handles,
// so they stay held while it runs, though this phase ends now.
bool StartCopy(HeldCopy& copy, WideText& commandLine)
{
  AutoArray<HANDLE> holds;
  for (int i = 0; i < copy.above.Size(); ++i) holds.Add(copy.above.At(i));
  holds.Add(copy.folder.Get());
  holds.Add(copy.program.Get());
  holds.Add(copy.table.Get());
  for (int i = 0; i < holds.Size(); ++i)
    if (!SetHandleInformation(holds[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return false;
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  AutoArray<uint64_t> storage;
  storage.Resize(int((size + sizeof(uint64_t) - 1) / sizeof(uint64_t)));
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.Data());
  if (size == 0 || !storage.Data() || !InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return false;
  bool started =
    UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, holds.Data(),
                              SIZE_T(holds.Size()) * sizeof(HANDLE), nullptr, nullptr) != FALSE;
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION process{};
  WideText folder(copy.path.CStr());
  folder.Append(L"\\");
  started = started && CreateProcessW(nullptr, commandLine.Data(), nullptr, nullptr, TRUE,
                                      CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS | EXTENDED_STARTUPINFO_PRESENT,
                                      nullptr, folder.CStr(), &startup.StartupInfo, &process);
  DeleteProcThreadAttributeList(attributes);
  // Not waited for.
  UniqueHandle thread(process.hThread);
  UniqueHandle child(process.hProcess);
  return started;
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
  HeldCopy copy;
  if (!MakeCopyFolder(tempFolder, copy)) return SayStopped(MessageTempFolder, tempFolder, appName);
  // A run that stops takes what it made along before it says so.
  auto stop = [&](const char* key, const wchar_t* path) {
    RemoveCopy(copy);
    return SayStopped(key, path, appName);
  };
  const wchar_t* programName = FileNameOf(programPath);
  copy.program = WriteCopy(copy, programName, program.Get());
  if (!copy.program) return stop(MessageCopy, programPath);
  WideText tableName = WithExtension(programName, L"csv");
  if (holds.table) copy.table = WriteCopy(copy, tableName.CStr(), holds.table.Get());
  if (!copy.table) return stop(MessageCopy, table.CStr());

  WideText tempProgram(copy.path.CStr());
  tempProgram.Append(L"\\");
  tempProgram.Append(programName);
  WideText commandLine(L"\"");
  commandLine.Append(tempProgram.CStr());
  commandLine.Append(L"\" ");
  commandLine.Append(reinterpret_cast<const wchar_t*>(SecondPhaseMarker));
  commandLine.Append(logPath.CStr());
  // What the copy needs is written and held: the files in the game folder
  // are free for its replay to remove.
  holds = UninstallHolds();
  if (!StartCopy(copy, commandLine)) return stop(MessageStart, tempProgram.CStr());
  return UninstallExitDone;
}

int RunSecondPhase(const wchar_t* programPath, const wchar_t* logPath, UninstallHolds& holds)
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
  // Something the log names is still there: the end says so, and whether
  // the log is still there to run the uninstallation again (a line of it may
  // have removed the log or the uninstaller).
  bool partly = tally.Partly() || folders.refused > 0;
  EndKeys keys = ChooseEndKeys(partly, partly && CanRunAgain(logPath, programPath));
  EndMessage end = ChooseEndMessage(list, UninstallText(keys.end), UninstallText(keys.endOk), appName);
  if (!end.askToDelete)
  {
    ShowMessage(end.text, caption, partly ? MB_ICONWARNING : MB_ICONINFORMATION);
    return UninstallExitDone;
  }
  if (ShowMessage(end.text, caption, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) return UninstallExitDone;
  AutoArray<RWString> stayed = DeleteUserFolders(folders.folders);
  if (stayed.Size() == 0) return UninstallExitDone;
  RString text = ComposeFormattedMessage(UninstallText(MessageFoldersStayed), appName, UserFolderListText(stayed));
  ShowMessage(text, caption, MB_ICONWARNING);
  return UninstallExitDone;
}

int RunUninstaller(UniqueHandle program, const wchar_t* programPath, const wchar_t* commandLine)
{
  PhaseChoice choice = ChoosePhase(reinterpret_cast<const WChar16*>(commandLine));
  bool second = choice.phase == UninstallPhase::Second;
  WideText firstLog = WithExtension(programPath, L"log");
  const wchar_t* logPath = second ? reinterpret_cast<const wchar_t*>(choice.logPath) : firstLog.CStr();
  UninstallHolds holds = TakeUninstallHolds(std::move(program), programPath, logPath);
  StartUninstaller(programPath, holds);
  return second ? RunSecondPhase(programPath, logPath, holds) : RunFirstPhase(programPath, holds);
}

int UnInstallMain(const wchar_t* commandLine)
{
  WidePath program;
  // No path, no table beside it: the built-in text.
  if (!ReadProgramPath(program)) return SayStopped(MessageNoProgram, L"", DefaultAppName);
  // The file the running image came from, or none: a file put at its name
  // before this is never copied.
  return RunUninstaller(HoldRunningProgramFile(), program.CStr(), commandLine);
}
