#pragma once
// The diff stream of a pair of files: records of a range copied from the old
// file and a range of the new file's bytes inserted after it. A record is,
// in little-endian 32-bit integers, the copy length L, when L > 0 the copy
// position, the insert length M, and when M > 0 the insert position followed
// by the M bytes. One thread.

#include <cstdint>
#include <cstdio>

// One file of the pair, read a byte at a time.
class DiffByteSource
{
public:
  // 0 outside the file.
  virtual unsigned char ByteAt(int32_t position) = 0;

protected:
  ~DiffByteSource() = default;
};

// A position in a source that moves one byte at a time: _before bytes lie
// behind it and _after ahead of it within the range it may cover.
struct RangeCursor
{
  DiffByteSource* _reader = nullptr;
  int32_t _offset = 0;
  int32_t _before = 0;
  int32_t _after = 0;

  unsigned char Byte() const { return _reader ? _reader->ByteAt(_offset) : 0; }
  // False, and the cursor stays, at the end of its range.
  bool Back();
  bool Forward();
};

// Collects pending copy and insert ranges and writes them as records. Both
// sources outlive the writer; the output is owned once attached.
class DiffStreamWriter
{
public:
  DiffStreamWriter(DiffByteSource& newFile, DiffByteSource& oldFile) : _newFile(newFile), _oldFile(oldFile) {}
  ~DiffStreamWriter() { CloseOutput(); }
  DiffStreamWriter(const DiffStreamWriter&) = delete;
  DiffStreamWriter& operator=(const DiffStreamWriter&) = delete;

  // Takes output over (opened for binary writing); closes the one before.
  void AttachOutput(FILE* output);
  // Closes the output (pending ranges are dropped, not written).
  void CloseOutput();
  bool HasOutput() const { return _output != nullptr; }

  // length bytes of the new file from position: grows the pending insert
  // range when it continues it, else flushes that range and starts one.
  void AddInsertRange(int32_t position, int32_t length);
  // length bytes of the old file from position. New-file bytes at the end of
  // the pending insert range that equal the old bytes just before position
  // join the copy instead; the pending copy range grows when this one
  // continues it, else a record is flushed first.
  void AddCopyRange(int32_t position, int32_t length);
  // Writes the pending ranges as one record, when there are any, and clears
  // them. False when the output failed or is missing.
  bool FlushRanges();
  // length bytes of reader from position, one at a time; stops at a write
  // error (false).
  bool CopyBytesToOutput(DiffByteSource& reader, int32_t position, int32_t length);

  int32_t CopyPos() const { return _copyPos; }
  int32_t CopyLen() const { return _copyLen; }
  int32_t InsertPos() const { return _insertPos; }
  int32_t InsertLen() const { return _insertLen; }

private:
  bool WriteInt(int32_t value);
  void ClearRanges() { _copyPos = _copyLen = _insertPos = _insertLen = 0; }

  DiffByteSource& _newFile;
  DiffByteSource& _oldFile;
  int32_t _copyPos = 0;
  int32_t _copyLen = 0;
  int32_t _insertPos = 0;
  int32_t _insertLen = 0;
  FILE* _output = nullptr;
};
