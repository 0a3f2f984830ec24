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

// The ANSI text in UTF-16, terminated; false when it does not convert.
bool AnsiToWide(const char* text, AutoArray<WChar16>& wide)
{
  int units = Platform::MultiByteToWide(Platform::CodePageAnsi, text, -1, nullptr, 0);
  if (units <= 0) return false;
  wide.Resize(units);
  if (wide.Size() != units) return false;
  return Platform::MultiByteToWide(Platform::CodePageAnsi, text, -1, wide.Data(), units) == units;
}

bool HoldsLineBreak(const char* text)
{
  for (; *text; ++text)
    if (*text == '\r' || *text == '\n' || *text == 0x1A) return true;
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
  AutoArray<WChar16> wide;
  if (!AnsiToWide(text, wide)) return false;
  *utf8 = RString(wide.Data(), Platform::CodePageUtf8);
  return !utf8->IsEmpty();
}

UninstallLineProblem UninstallLineOf(const UninstallEntry& entry, RString* line)
{
  line->Free();
  RString text = FinalEntryText(entry);
  if (text.IsEmpty()) return UninstallLineProblem::None;
  AutoArray<WChar16> wide;
  if (!AnsiToWide(text, wide)) return UninstallLineProblem::NoUtf8;
  RString utf8(wide.Data(), Platform::CodePageUtf8);
  if (utf8.IsEmpty()) return UninstallLineProblem::NoUtf8;
  if (HoldsLineBreak(utf8)) return UninstallLineProblem::LineBreak;
  UninstallLine parsed;
  size_t bytes = size_t(utf8.GetLength());
  if (!ParseUninstallLine(utf8, bytes, &parsed)) return UninstallLineProblem::NotAnEntry;
  // The units without the terminator; the reader converts the argument alone,
  // the letter and ':' taking one unit each.
  int units = wide.Size() - 1;
  if (bytes > size_t(UninstallLineMaxBytes) || units > UninstallLineMaxUnits) return UninstallLineProblem::TooLong;
  *line = utf8;
  return UninstallLineProblem::None;
}

UninstallLogAppend PlanUninstallLogAppend(const UninstallEntryList& entries, const char* log, size_t logSize,
                                          const char* displayName)
{
  UninstallLogAppend append;
  UninstallLogText text{0, 0};
  if (log) text = FindUninstallLogText(log, logSize);

  AutoArray<RString> lines;
  for (int i = 0; i < entries.Size(); i++)
  {
    RString line;
    UninstallLineProblem problem = UninstallLineOf(entries[i], &line);
    if (problem != UninstallLineProblem::None)
    {
      RString skipped = FinalEntryText(entries[i]);
      bool known = false;
      for (int j = 0; j < append.skipped.Size() && !known; j++)
        known = EqualNoCase(append.skipped[j].text, size_t(append.skipped[j].text.GetLength()), skipped,
                            size_t(skipped.GetLength()));
      if (!known) append.skipped.Add(SkippedUninstallEntry{skipped, problem});
      continue;
    }
    if (line.IsEmpty()) continue;
    // Only a log that exists is checked; a new one gets every entry.
    if (log)
    {
      if (LogHolds(log, text, line)) continue;
      if (lines.FindNoCase(line) >= 0) continue;
    }
    lines.Add(line);
  }
  if (lines.Size() == 0) return append;

  AutoArray<char> out;
  if (!log || text.end == text.begin)
  {
    // Without it the reader would take the first entry for the name and never replay it.
    RString name;
    if (!AnsiToUtf8(displayName, &name)) name.Free();
    AppendLine(out, name, Utf8PrefixLength(name, size_t(name.GetLength()), UninstallAppNameMaxBytes));
  }
  else if (log[text.end - 1] != '\n')
  {
    Append(out, "\r\n", 2);
  }
  for (int i = 0; i < lines.Size(); i++) AppendLine(out, lines[i], size_t(lines[i].GetLength()));

  append.keep = text.end;
  append.text = RString(out.Data(), out.Size());
  return append;
}
