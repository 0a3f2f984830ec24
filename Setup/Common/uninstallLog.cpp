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
