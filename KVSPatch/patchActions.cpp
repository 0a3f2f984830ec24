#include "KVSPatch/patchActions.hpp"

#include "KVSPatch/uninstallLogWriter.hpp"
#include "KVSPatch/writeGuard.hpp"
#include "KVSPatch/xdelta3Runner.hpp"

#include <fcntl.h>
#include <io.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// The whole text, however long: paths may be long, and a cut line would
// lose its line end.
RString FormatAllV(const char* format, va_list arg)
{
  va_list measure;
  va_copy(measure, arg);
  int length = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return RString();
  std::vector<char> text(size_t(length) + 1);
  vsnprintf(text.data(), text.size(), format, arg);
  return RString(text.data(), length);
}

// The patch log's full path and its game folder; empty until the game folder is known.
RString PatchLogPath;
RString PatchLogFolder;

// The patch log, opened to append in text mode as "a+" did; never through a
// link below the game folder, nor a log that is one.
FILE* OpenPatchLog()
{
  UniqueHandle log = OpenGameFolderLog(PatchLogFolder, "patch.log", GameLogAccess::Append);
  if (!log) return nullptr;
  int descriptor = _open_osfhandle(intptr_t(log.Get()), _O_APPEND | _O_TEXT);
  if (descriptor < 0) return nullptr;
  log.Release();
  FILE* file = _fdopen(descriptor, "a");
  if (!file) _close(descriptor);
  return file;
}

// The patch file's bytes written over target (made where nothing is)
// through a handle opened on target itself, and only when target is its
// file's one name: never into what another name of it leads to. Shared for
// reading and writing, as whoever holds target while it is made may hold it.
bool CopyOver(const char* patchFile, const char* target)
{
  UniqueHandle in(CreateFileA(patchFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in) return false;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  UniqueHandle out = OpenItself(target, GENERIC_WRITE, share, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  // Made only where nothing is: never at the target of a link that leads nowhere.
  if (!out && GetLastError() == ERROR_FILE_NOT_FOUND)
    out = OpenItself(target, GENERIC_WRITE, share, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
  if (!out || LinkCountOf(out.Get()) != 1 || !MayReplaceFile(target) || !SetEndOfFile(out.Get())) return false;
  std::vector<char> buffer(1u << 20);
  for (;;)
  {
    DWORD got = 0;
    if (!ReadFile(in.Get(), buffer.data(), DWORD(buffer.size()), &got, nullptr)) return false;
    if (got == 0) return true;
    if (!WriteWhole(out.Get(), buffer.data(), got)) return false;
  }
}
} // namespace

void SetPatchLogFolder(const char* gameFolder)
{
  if (!gameFolder || !*gameFolder)
  {
    PatchLogPath = RString();
    PatchLogFolder = RString();
    return;
  }
  PatchLogFolder = gameFolder;
  size_t length = strlen(gameFolder);
  if (gameFolder[length - 1] == '\\') length--;
  PatchLogPath = RString(gameFolder, int(length)) + "\\patch.log";
}

void IPatchAction::Clear()
{
  _first.Close();
  _second.Close();
}

void AppendPatchLog(UninstallEntryList& entries, const char* format, ...)
{
  if (PatchLogPath.IsEmpty()) return;
  FILE* log = OpenPatchLog();
  if (!log)
  {
    fputs("Cannot write to log file\n", stdout);
    fflush(stdout);
    return;
  }
  va_list arg;
  va_start(arg, format);
  vfprintf(log, format, arg);
  va_end(arg);
  fclose(log);
  RecordPatcherFile(entries, PatchLogPath);
}

void RecordFoundPatchLog(UninstallEntryList& entries)
{
  if (PatchLogPath.IsEmpty()) return;
  UniqueHandle log = OpenGameFolderLog(PatchLogFolder, "patch.log", GameLogAccess::Read);
  if (log) RecordPatcherFile(entries, PatchLogPath);
}

void ApplyPatch::Report(const char* format, ...)
{
  va_list arg;
  va_start(arg, format);
  RString text = FormatAllV(format, arg);
  va_end(arg);
  // Formatted once: a path with '%' in it is text, never a format.
  printf("%s\n", text.CStr());
  fflush(stdout);
  AppendPatchLog(_entries, "%s\n", text.CStr());
  _lastError = text;
}

void ApplyPatch::RecordTarget(const char* target)
{
  _entries.Add(UninstallEntry{RString("F:") + target, UninstallEntryKind::TemporaryTarget});
}

int32_t ApplyPatch::Do(const char* target, const char* patchFile, const char* source, int32_t)
{
  RString extension = PatchActionExtension(patchFile);
  switch (PatchActionFor(extension))
  {
  case PatchActionKind::Delta:
    if (_recordTargets) RecordTarget(target);
    return RunXdelta3(source, patchFile, target);
  case PatchActionKind::Copy:
    if (!CopyOver(patchFile, target))
    {
      Report("Cannot copy file %s to %s", patchFile, target);
      return PatchActionFailed;
    }
    RecordTarget(target);
    return PatchActionDone;
  case PatchActionKind::Delete:
  {
    RString file = ReplaceExtension(target, "");
    if (!DeleteFileA(file))
    {
      Report("Cannot remove file %s", file.CStr());
      return PatchActionFailed;
    }
    return PatchActionRemoved;
  }
  case PatchActionKind::DeleteSilent:
    DeleteFileA(ReplaceExtension(target, ""));
    return PatchActionRemoved;
  case PatchActionKind::Nothing:
    return PatchActionNothing;
  case PatchActionKind::Unknown:
    break;
  }
  Report("Unknown patch extension: \"%s\"", extension.CStr());
  return PatchActionFailed;
}

int32_t ApplyPatch::ProcessFile(const char* targetFolder, const char* patchFolder, const char* sourceFolder,
                                const char* name)
{
  RString extension = FileExtension(name);
  if (_stricmp(extension, ".upd") != 0) return PatchActionNothing;
  RString bare = ReplaceExtension(name, "");
  return Do(RString(targetFolder) + bare, RString(patchFolder) + name, RString(sourceFolder) + bare, 1);
}

int32_t ApplyPatch::RunXdelta3(const char* source, const char* patchFile, const char* target)
{
  RString xdelta3 = Xdelta3Path();
  // Spelled as on disk: xdelta3 opens each name once or more.
  RString command =
    Xdelta3DecodeCommandLine(xdelta3, SpelledAsHeld(source), SpelledAsHeld(patchFile), SpelledAsHeld(target));
  ProgramRun run = RunProgram(xdelta3, command, CREATE_NO_WINDOW);
  if (!run._started)
  {
    RString failed = RString("CreateProcess ") + xdelta3 + " failed.";
    _lastError = SystemErrorText(run._error) + " " + failed;
    printf("%s\n", failed.CStr());
    fflush(stdout);
    AppendPatchLog(_entries, "%s\n", failed.CStr());
    return PatchActionFailed;
  }
  if (run._exitCodeRead && run._exitCode != 0)
  {
    Report("xdelta3 returned error code: %d", int(run._exitCode));
    return PatchActionFailed;
  }
  return PatchActionDone;
}

std::unique_ptr<ApplyPatch> CreateApplyPatch(UninstallEntryList& entries, bool recordTargets)
{
  return std::make_unique<ApplyPatch>(entries, recordTargets);
}
