#pragma once
// The creating side of the patch actions: for the old and the new version of
// one file, the patch entry that ApplyPatch later applies: an xdelta3 delta
// (".upd"), a copy of an added file (".new") or a one-byte marker (".equ",
// ".del", ".ini"). Failures are printed on standard output (a comparison's
// on standard error); LastError stays "". One thread at a time.

#include "KVSPatch/diffStream.hpp"
#include "KVSPatch/patchActions.hpp"

#include <cstdint>
#include <memory>

// A mapped file as a source of the diff stream.
class MappedFileBytes final : public DiffByteSource
{
public:
  explicit MappedFileBytes(MappedFile& file) : _file(file) {}
  unsigned char ByteAt(int32_t position) override { return _file.ByteAt(position); }

private:
  MappedFile& _file;
};

class CreatePatch : public IPatchAction
{
public:
  // copyNewFiles: an added file is copied as ".new" (else marked ".ini").
  // xdelta3: the encoder to run; null or empty: "xdelta3.exe" through the
  // program search.
  CreatePatch(bool copyNewFiles, const char* xdelta3);

  // Writes the entry for oldFile and newFile: patchBase (ending ".upd") with
  // the entry's extension in place of ".upd". An existing entry is kept when
  // it is up to date (PatchEntryUpToDate over the files' write times); a
  // stale one is removed first. PatchActionDone, or PatchActionFailed when
  // nothing sound could be written (a failed encode leaves no entry).
  int32_t Do(const char* oldFile, const char* newFile, const char* patchBase, int32_t flag) override;
  // Do with oldFolder + name, newFolder + name and patchFolder + name + ".upd".
  int32_t ProcessFile(const char* oldFolder, const char* newFolder, const char* patchFolder,
                      const char* name) override;
  // Closes both readers and the diff stream's output.
  void Clear() override;

  // The diff stream over the readers: the first holds the new file, the
  // second the old one. The stream's output and ranges are the action's.
  MappedFile& NewFileReader() { return _first; }
  MappedFile& OldFileReader() { return _second; }
  DiffStreamWriter& DiffStream() { return _diff; }
  void FlushRanges() { _diff.FlushRanges(); }
  void AddCopyRange(int32_t position, int32_t length) { _diff.AddCopyRange(position, length); }
  void AddInsertRange(int32_t position, int32_t length) { _diff.AddInsertRange(position, length); }
  bool CopyBytesToOutput(MappedFile& reader, int32_t position, int32_t length);

  // Prints "%20s %10d KB\r" with name and length / 1024 on standard output
  // when ShouldReportProgress says so.
  void ReportProgress(const char* name, int32_t length);

private:
  MappedFileBytes _newBytes{_first};
  MappedFileBytes _oldBytes{_second};
  DiffStreamWriter _diff{_newBytes, _oldBytes};
  bool _copyNewFiles;
  RString _xdelta3;
  uint32_t _lastTick = 0;
  int32_t _lastLength = 0;
};

// Marks files that the second version no longer has.
class CreateDelete : public IPatchAction
{
public:
  // When second is missing (or empty: it cannot be mapped), writes markerPath
  // with its extension replaced by ".del", holding the one byte 2, which
  // ApplyPatch reads as a removal. PatchActionDone, or PatchActionFailed when
  // the marker cannot be written.
  int32_t Do(const char* first, const char* second, const char* markerPath, int32_t flag) override;
  // Do with firstFolder + name, secondFolder + name and markerFolder + name + ".upd".
  int32_t ProcessFile(const char* firstFolder, const char* secondFolder, const char* markerFolder,
                      const char* name) override;
};

// The caller owns what these create.
std::unique_ptr<CreatePatch> CreateCreatePatch(bool copyNewFiles, const char* xdelta3 = nullptr);
std::unique_ptr<CreateDelete> CreateCreateDelete();

// Encodes newFile against oldFile into patchFile (overwriting it) with
// xdelta3 (null or empty: "xdelta3.exe" through the program search), in a
// process that shares this one's console. False, printed, when it cannot be
// started or ends with a code other than 0.
bool RunXdelta3Encode(const char* oldFile, const char* newFile, const char* patchFile,
                      const char* xdelta3 = nullptr);

// 0 when both files hold the same bytes; 1 when they differ, a file cannot be
// opened (printed on standard error) or read, or memory for the 20 MB
// blocks runs out.
int CompareFilesBinary(const char* a, const char* b);
