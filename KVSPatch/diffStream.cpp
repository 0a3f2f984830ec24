/*
 * Packs the differences between two files into copy and insert records. The two Add methods hold
 * at most one pending range of each kind and merge what continues it; FlushRanges turns the pair
 * into one record, the copy before the insert. The caller must flush before closing or replacing
 * the output, because both drop what is pending.
 */
#include "KVSPatch/diffStream.hpp"

#include <climits>

bool RangeCursor::Back()
{
  if (_before <= 0) return false;
  --_offset;
  --_before;
  ++_after;
  return true;
}

bool RangeCursor::Forward()
{
  if (_after <= 0) return false;
  ++_offset;
  --_after;
  ++_before;
  return true;
}

void DiffStreamWriter::AttachOutput(FILE* output)
{
  CloseOutput();
  _output = output;
}

void DiffStreamWriter::CloseOutput()
{
  if (_output) fclose(_output);
  _output = nullptr;
  ClearRanges();
}

void DiffStreamWriter::AddInsertRange(int32_t position, int32_t length)
{
  if (length <= 0) return;
  if (int64_t(_insertPos) + _insertLen == position && int64_t(_insertLen) + length <= INT32_MAX)
  {
    _insertLen += length;
    return;
  }
  // A pending copy without an insert is not flushed here, so this insert joins it in one record.
  if (_insertLen > 0) FlushRanges();
  _insertPos = position;
  _insertLen = length;
}

void DiffStreamWriter::AddCopyRange(int32_t position, int32_t length)
{
  if (length <= 0) return;
  if (_insertLen > 0)
  {
    // The insert's last bytes may be the very bytes before the copied range:
    // then the copy starts earlier and the insert is shorter.
    int32_t steps = position < _insertLen ? position : _insertLen;
    // With an insert at 100 of length 10 and a copy from 50, new byte 109 and old byte 49 are
    // compared first; if they are equal, the insert shrinks to 9 and the copy starts at 49, one
    // byte longer.
    RangeCursor inserted{&_newFile, int32_t(int64_t(_insertPos) + _insertLen - 1), _insertLen - 1, 0};
    RangeCursor before{&_oldFile, steps > 0 ? position - 1 : 0, steps > 0 ? position - 1 : 0, 0};
    for (; steps > 0 && length < INT32_MAX; --steps)
    {
      if (inserted.Byte() != before.Byte()) break;
      --_insertLen;
      --position;
      ++length;
      inserted.Back();
      before.Back();
    }
    // When the whole insert was absorbed, the pending copy stays and may be continued below.
    if (_insertLen > 0) FlushRanges();
  }
  if (int64_t(_copyPos) + _copyLen == position && int64_t(_copyLen) + length <= INT32_MAX)
  {
    _copyLen += length;
    return;
  }
  FlushRanges();
  _copyPos = position;
  _copyLen = length;
}

bool DiffStreamWriter::FlushRanges()
{
  if (_copyLen <= 0 && _insertLen <= 0) return true;
  bool written = _output != nullptr && WriteInt(_copyLen);
  if (written && _copyLen > 0) written = WriteInt(_copyPos);
  if (written) written = WriteInt(_insertLen);
  if (written && _insertLen > 0)
    written = WriteInt(_insertPos) && CopyBytesToOutput(_newFile, _insertPos, _insertLen);
  // Cleared after a failed write too, so the next flush does not repeat these ranges.
  ClearRanges();
  return written;
}

bool DiffStreamWriter::CopyBytesToOutput(DiffByteSource& reader, int32_t position, int32_t length)
{
  if (!_output) return length <= 0;
  for (int64_t at = position, end = int64_t(position) + length; at < end && at <= INT32_MAX; ++at)
    if (fputc(reader.ByteAt(int32_t(at)), _output) == EOF) return false;
  return true;
}

bool DiffStreamWriter::WriteInt(int32_t value)
{
  uint32_t bits = uint32_t(value);
  unsigned char bytes[4] = {(unsigned char)(bits), (unsigned char)(bits >> 8), (unsigned char)(bits >> 16),
                            (unsigned char)(bits >> 24)};
  return fwrite(bytes, 1, sizeof bytes, _output) == sizeof bytes;
}
