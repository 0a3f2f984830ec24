#include "Setup/Common/uninstallLogAppend.hpp"

#include "Setup/Common/uninstallLog.hpp"

#include "Es/Platform/platform.hpp"
#include "Es/Strings/strFunctions.hpp"

#include <cstring>

namespace
{
bool EqualNoCase(const char* a, size_t aLength, const char* b, size_t bLength)
{
  return aLength == bLength && ::EqualNoCase(a, b, aLength);
}

void Append(AutoArray<char>& out, const char* text, size_t length)
{
  if (length == 0) return;
  int at = out.Size();
  out.Resize(at + int(length));
  if (out.Size() != at + int(length)) return; // out of memory: the text stays short
  memcpy(out.Data() + at, text, length);
}

void AppendLine(AutoArray<char>& out, const char* text, size_t length)
{
  Append(out, text, length);
  Append(out, "\r\n", 2);
}

// Whether one of the log's lines equals the text.
bool LogHolds(const char* log, UninstallLogText text, const RString& line)
{
  size_t position = text.begin;
  const char* logLine;
  size_t length;
  while (NextUninstallLogLine(log, text.end, &position, &logLine, &length))
    if (EqualNoCase(logLine, length, line, size_t(line.GetLength()))) return true;
  return false;
}
} // namespace

RString FinalEntryText(const UninstallEntry& entry)
{
  if (entry.kind != UninstallEntryKind::TemporaryTarget) return entry.text;
  const char* text = entry.text;
  const char* extension = GetFileExtension(text);
  if (!EqualNoCase(extension, strlen(extension), ".tmp", 4)) return entry.text;
  return RString(text, int(extension - text));
}

bool AnsiToUtf8(const char* text, RString* utf8)
{
  utf8->Free();
  if (!text || !*text) return true;
  int units = Platform::MultiByteToWide(Platform::CodePageAnsi, text, -1, nullptr, 0);
  if (units <= 0) return false;
  AutoArray<WChar16> wide;
  wide.Resize(units);
  if (wide.Size() != units) return false;
  if (Platform::MultiByteToWide(Platform::CodePageAnsi, text, -1, wide.Data(), units) != units) return false;
  *utf8 = RString(wide.Data(), Platform::CodePageUtf8);
  return !utf8->IsEmpty();
}

UninstallLogAppend PlanUninstallLogAppend(const UninstallEntryList& entries, UninstallLogStatus status,
                                          const char* log, size_t logSize, const char* displayName)
{
  UninstallLogAppend append;
  UninstallLogText text{0, 0};
  if (status == UninstallLogStatus::Read) text = FindUninstallLogText(log, logSize);

  AutoArray<RString> lines;
  for (int i = 0; i < entries.Size(); i++)
  {
    RString line;
    if (!AnsiToUtf8(FinalEntryText(entries[i]), &line) || line.IsEmpty()) continue;
    // Only a log that could be read is checked; otherwise every entry is written.
    if (status == UninstallLogStatus::Read)
    {
      if (LogHolds(log, text, line)) continue;
      if (lines.FindNoCase(line) >= 0) continue;
    }
    lines.Add(line);
  }
  if (lines.Size() == 0) return append;

  AutoArray<char> out;
  bool empty = status == UninstallLogStatus::Missing || (status == UninstallLogStatus::Read && text.end == text.begin);
  if (empty)
  {
    // Without it the reader would take the first entry for the name and never replay it.
    RString name;
    if (!AnsiToUtf8(displayName, &name)) name.Free();
    AppendLine(out, name, Utf8PrefixLength(name, size_t(name.GetLength()), UninstallAppNameMaxBytes));
  }
  else if (status == UninstallLogStatus::Unreadable || log[text.end - 1] != '\n')
  {
    Append(out, "\r\n", 2);
  }
  for (int i = 0; i < lines.Size(); i++) AppendLine(out, lines[i], size_t(lines[i].GetLength()));

  append.text = RString(out.Data(), out.Size());
  if (status == UninstallLogStatus::Read && text.end < logSize) append.cutAt = int64_t(text.end);
  return append;
}
