#include "Setup/Common/uninstallLog.hpp"

#include <cstring>

bool ParseUninstallLine(const char* line, size_t length, UninstallLine* entry)
{
  if (length < 3 || line[1] != ':') return false;
  char letter = line[0];
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
  entry->letter = letter;
  entry->argument = line + 2;
  entry->argumentLength = length - 2;
  return true;
}

UninstallLogText FindUninstallLogText(const char* data, size_t size)
{
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  size_t begin = 0;
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    begin = 3;
  else if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
    begin = 2;
  const void* stop = size > begin ? memchr(data + begin, 0x1A, size - begin) : nullptr;
  size_t end = stop ? size_t(static_cast<const char*>(stop) - data) : size;
  return {begin, end};
}

bool NextUninstallLogLine(const char* data, size_t end, size_t* position, const char** line, size_t* length)
{
  size_t start = *position;
  if (start >= end) return false;
  const void* newline = memchr(data + start, '\n', end - start);
  size_t stop = newline ? size_t(static_cast<const char*>(newline) - data) : end;
  *position = newline ? stop + 1 : end;
  while (stop > start && data[stop - 1] == '\r') stop--;
  *line = data + start;
  *length = stop - start;
  return true;
}

size_t Utf8PrefixLength(const char* text, size_t length, size_t maxBytes)
{
  if (length <= maxBytes) return length;
  size_t cut = maxBytes;
  // Back off over continuation bytes to the start of the character that the
  // limit would split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut--;
  return cut;
}

bool IsUtf8Text(const char* text, size_t length)
{
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < length;)
  {
    unsigned char c = s[i];
    if (c < 0x80)
    {
      ++i;
      continue;
    }
    size_t more;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
      more = 1;
    else if (c >= 0xE0 && c <= 0xEF)
    {
      more = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    }
    else
      return false;
    if (length - i <= more) return false;
    if (s[i + 1] < low || s[i + 1] > high) return false;
    for (size_t k = 2; k <= more; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

namespace
{
// The length of the mark a text starts with, by FindUninstallLogText's rule.
size_t MarkLength(const char* data, size_t size)
{
  return FindUninstallLogText(data, size > 3 ? 3 : size).begin;
}
} // namespace

void UninstallLogReader::Take(unsigned char c)
{
  if (_keptSize < sizeof _kept) _kept[_keptSize++] = char(c);
  // EF BB BF, FF FE and FE FF: where the one that ends here starts.
  if (_length >= 2 && _before[0] == 0xEF && _before[1] == 0xBB && c == 0xBF) _lastMark = int64_t(_length) - 2;
  if (_length >= 1 && ((_before[1] == 0xFF && c == 0xFE) || (_before[1] == 0xFE && c == 0xFF)))
    _lastMark = int64_t(_length) - 1;
  _before[0] = _before[1];
  _before[1] = c;
  _carriageReturns = c == '\r' ? _carriageReturns + 1 : 0;
  ++_length;
}

void UninstallLogReader::Hand(bool ended, UninstallLogLine* line)
{
  // A mark that starts the log is no part of its first line; a mark is no
  // carriage return, so the two never meet.
  size_t mark = _first ? MarkLength(_kept, _keptSize) : 0;
  uint64_t length = _length - _carriageReturns - mark;
  size_t kept = _keptSize - mark;
  if (kept > length) kept = size_t(length);
  if (kept > KeptBytes) kept = KeptBytes;
  line->bytes = _kept + mark;
  line->kept = kept;
  line->length = length;
  line->first = _first;
  line->ended = ended;
  line->holdsMark = _lastMark >= int64_t(mark);
  _keptSize = 0;
  _length = 0;
  _carriageReturns = 0;
  _lastMark = -1;
  _first = false;
}

bool UninstallLogReader::Next(const char** data, size_t* size, UninstallLogLine* line)
{
  const auto* bytes = reinterpret_cast<const unsigned char*>(*data);
  size_t n = *size;
  size_t i = 0;
  bool ended = false;
  for (; i < n && !_stopped; ++i)
  {
    if (bytes[i] == '\n')
    {
      ended = true;
      ++i;
      break;
    }
    if (bytes[i] == 0x1A)
      _stopped = true;
    else
      Take(bytes[i]);
  }
  if (_stopped) i = n;
  *data += i;
  *size -= i;
  if (!ended) return false;
  Hand(true, line);
  return true;
}

bool UninstallLogReader::Last(UninstallLogLine* line)
{
  // As NextUninstallLogLine: a line once a byte is left after the mark.
  size_t mark = _first ? MarkLength(_kept, _keptSize) : 0;
  if (_length <= mark) return false;
  Hand(false, line);
  return true;
}
