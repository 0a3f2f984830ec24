/*
 * Builds the entries of a patch by comparing two file trees, one name at a time. ProcessFile joins
 * the folders with the name and hands the paths to Do, which writes one entry whose extension
 * tells what is to happen to the file: a delta, a full copy, or a one-byte marker. CreatePatch
 * keeps an entry that is still up to date, so a repeated run skips the costly comparison and
 * encoding. CreateDelete only marks files that the second tree lacks.
 */
#include "KVSPatch/createActions.hpp"

#include "KVSPatch/xdelta3Runner.hpp"

#include "Es/Framework/appFrame.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <io.h>

namespace
{
// 20 MiB; a comparison allocates two such blocks.
constexpr size_t CompareBlock = 20971520;

// A folder, or a path whose attributes cannot be read, counts as not existing.
FileStamp StampOf(const char* path)
{
  FileStamp stamp;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return stamp;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return stamp;
  stamp._exists = true;
  stamp._time = int64_t((uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime);
  return stamp;
}

// A file the user made read-only (a copy of a read-only game file is one)
// is still ours to replace.
bool RemoveEntry(const char* path)
{
  // DeleteFile refuses a read-only file, so the attribute goes first. A path that names nothing
  // counts as removed, so this may be called for output that was never written.
  SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  return DeleteFileA(path) || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES;
}

bool WriteMarker(const char* path, unsigned char byte)
{
  FILE* file = fopen(path, "wb");
  if (!file)
  {
    printf("Cannot write %s\n", path);
    return false;
  }
  bool written = fputc(byte, file) != EOF;
  // The byte may still be in the stream's buffer, so a full disk can show only when the file is
  // closed.
  if (fclose(file) != 0) written = false;
  if (!written)
  {
    // A marker without its byte would read as an empty entry.
    DeleteFileA(path);
    printf("Cannot write %s\n", path);
  }
  return written;
}

// Closes the file on every way out of a function; Get is null when it could not be opened.
class ReadStream
{
public:
  explicit ReadStream(const char* path) : _file(fopen(path, "rb")) {}
  ~ReadStream()
  {
    if (_file) fclose(_file);
  }
  ReadStream(const ReadStream&) = delete;
  ReadStream& operator=(const ReadStream&) = delete;
  FILE* Get() const { return _file; }

private:
  FILE* _file;
};
} // namespace

CreatePatch::CreatePatch(bool copyNewFiles, const char* xdelta3) : _copyNewFiles(copyNewFiles), _xdelta3(xdelta3)
{
}

int32_t CreatePatch::Do(const char* oldFile, const char* newFile, const char* patchBase, int32_t)
{
  FileStamp oldStamp = StampOf(oldFile);
  FileStamp newStamp = StampOf(newFile);
  // The file's kind may have changed since the last run, so entries of the other kinds are looked
  // for too. The first one found decides: up to date, it ends the work here; stale, it is removed.
  for (const char* extension : PatchMarkerExtensions)
  {
    RString entry = ReplaceExtension(patchBase, extension);
    FileStamp entryStamp = StampOf(entry);
    if (!entryStamp._exists) continue;
    if (PatchEntryUpToDate(newStamp, oldStamp, entryStamp._time)) return PatchActionDone;
    // A stale entry that stayed would go into the patch beside the new one.
    if (!RemoveEntry(entry))
    {
      printf("Cannot remove file %s\n", entry.CStr());
      return PatchActionFailed;
    }
    break;
  }

  DWORD start = GetTickCount();
  // Compared only when both files exist, because CompareFilesBinary reports one it cannot open as
  // an error. A file that cannot be read counts as different.
  bool equal = oldStamp._exists && newStamp._exists && CompareFilesBinary(oldFile, newFile) == 0;
  switch (PatchEntryFor(oldStamp._exists, newStamp._exists, equal, _copyNewFiles))
  {
  case PatchEntryKind::Delta:
    // The delta takes patchBase itself as its name; the other kinds replace its extension.
    if (!RunXdelta3Encode(oldFile, newFile, patchBase, _xdelta3))
    {
      // What a failed encode wrote would later pass for an up-to-date entry.
      RemoveEntry(patchBase);
      return PatchActionFailed;
    }
    break;
  case PatchEntryKind::Equal:
    if (!WriteMarker(ReplaceExtension(patchBase, ".equ"), EqualMarkerByte)) return PatchActionFailed;
    break;
  case PatchEntryKind::Removed:
    if (!WriteMarker(ReplaceExtension(patchBase, ".del"), RemovedMarkerByte)) return PatchActionFailed;
    break;
  case PatchEntryKind::Added:
  {
    RString copy = ReplaceExtension(patchBase, ".new");
    // FALSE lets the copy overwrite a file of that name. CopyFile carries the attributes over,
    // read-only included, which is why RemoveEntry clears them.
    if (!CopyFileA(newFile, copy, FALSE))
    {
      printf("Cannot copy file %s to %s\n", newFile, copy.CStr());
      return PatchActionFailed;
    }
    break;
  }
  case PatchEntryKind::Ignored:
    if (!WriteMarker(ReplaceExtension(patchBase, ".ini"), IgnoredMarkerByte)) return PatchActionFailed;
    break;
  }
  // The unsigned difference stays right when the tick count wraps, which it does about every 49.7
  // days.
  LogMessage("Diff of %s took %d ms", patchBase, int(GetTickCount() - start));
  return PatchActionDone;
}

int32_t CreatePatch::ProcessFile(const char* oldFolder, const char* newFolder, const char* patchFolder,
                                 const char* name)
{
  // ".upd" is added to the full name, so "a.dll" and "a.txt" get the separate entries "a.dll.upd"
  // and "a.txt.upd"; the marker extensions then replace only ".upd".
  return Do(RString(oldFolder) + name, RString(newFolder) + name, RString(patchFolder) + name + ".upd", 1);
}

void CreatePatch::Clear()
{
  IPatchAction::Clear();
  _diff.CloseOutput();
}

bool CreatePatch::CopyBytesToOutput(MappedFile& reader, int32_t position, int32_t length)
{
  MappedFileBytes bytes(reader);
  return _diff.CopyBytesToOutput(bytes, position, length);
}

void CreatePatch::ReportProgress(const char* name, int32_t length)
{
  uint32_t now = GetTickCount();
  if (!ShouldReportProgress(length, _lastLength, now, _lastTick)) return;
  // "\r" without a line feed lets the next report overwrite this one, and the flush makes the
  // unfinished line appear.
  printf("%20s %10d KB\r", name, int(length / 1024));
  fflush(stdout);
  // Updated only when a line was printed, so the next decision measures from the last report
  // shown.
  _lastTick = now;
  _lastLength = length;
}

int32_t CreateDelete::Do(const char* first, const char* second, const char* markerPath, int32_t)
{
  _first.Open(first, 0, 2147483647);
  _second.Open(second, 0, 2147483647);
  // Kept before Clear, so the answer does not depend on what becomes of the mapping. The second
  // file alone decides whether a marker is written.
  bool secondExists = _second.HasMapping();
  Clear();
  if (secondExists) return PatchActionDone;
  // Named by its extension, so that the applying side removes the file.
  if (!WriteMarker(ReplaceExtension(markerPath, ".del"), DeleteOnlyMarkerByte)) return PatchActionFailed;
  return PatchActionDone;
}

int32_t CreateDelete::ProcessFile(const char* firstFolder, const char* secondFolder, const char* markerFolder,
                                  const char* name)
{
  return Do(RString(firstFolder) + name, RString(secondFolder) + name, RString(markerFolder) + name + ".upd", 1);
}

std::unique_ptr<CreatePatch> CreateCreatePatch(bool copyNewFiles, const char* xdelta3)
{
  return std::make_unique<CreatePatch>(copyNewFiles, xdelta3);
}

std::unique_ptr<CreateDelete> CreateCreateDelete()
{
  return std::make_unique<CreateDelete>();
}

bool RunXdelta3Encode(const char* oldFile, const char* newFile, const char* patchFile, const char* xdelta3)
{
  // An empty name is treated like null, so the command line and RunProgram get the same answer to
  // whether a program was given.
  const char* program = xdelta3 && *xdelta3 ? xdelta3 : nullptr;
  RString command = Xdelta3EncodeCommandLine(program, oldFile, newFile, patchFile);
  ProgramRun run = RunProgram(program, command, 0);
  if (!run._started)
  {
    printf("CreateProcess failed (%d).\n", int(run._error));
    fflush(stdout);
    return false;
  }
  if (run._exitCodeRead && run._exitCode != 0)
  {
    printf("xdelta3 returned error code: %d\n", int(run._exitCode));
    fflush(stdout);
    return false;
  }
  return true;
}

// Gives 0 for equal contents and 1 for everything else, a failure included; it tells no order as
// memcmp does.
int CompareFilesBinary(const char* a, const char* b)
{
  ReadStream second(b);
  if (!second.Get())
  {
    fprintf(stderr, "Cannot open file %s\n", b);
    return 1;
  }
  ReadStream first(a);
  if (!first.Get())
  {
    fprintf(stderr, "Cannot open file %s\n", a);
    return 1;
  }
  // Different lengths settle it without reading or allocating anything.
  if (_filelengthi64(_fileno(first.Get())) != _filelengthi64(_fileno(second.Get()))) return 1;
  void* blockA = malloc(CompareBlock);
  void* blockB = malloc(CompareBlock);
  int result = 1;
  if (!blockA || !blockB)
    fputs("Not enough memory - inside CompareFilesBinary\n", stderr);
  else
  {
    for (;;)
    {
      size_t readA = fread(blockA, 1, CompareBlock, first.Get());
      size_t readB = fread(blockB, 1, CompareBlock, second.Get());
      // Files of 50 MiB are read as 20, 20 and 10, then 0 from both, and only that last empty read
      // makes them equal. Two empty files are equal at the first read.
      if (readA != readB || memcmp(blockA, blockB, readA) != 0) break;
      if (readA == 0)
      {
        result = 0;
        break;
      }
    }
  }
  // Freeing null does nothing, so this also serves when only one block was allocated.
  free(blockA);
  free(blockB);
  return result;
}
