#include "Setup/UnInstall/uninstallLogText.hpp"

#include "Setup/UnInstall/logAction.hpp"
#include "Setup/UnInstall/userFiles.hpp"

#include <algorithm>
#include <cstring>

void UninstallLogContentReader::Take(const UninstallLogLine& line)
{
  if (line.first && line.ended)
  {
    size_t kept = Utf8PrefixLength(line.bytes, line.kept, UninstallAppNameMaxBytes);
    // A zero byte ends the name as it would end any text.
    const void* zero = memchr(line.bytes, 0, kept);
    if (zero) kept = size_t(static_cast<const char*>(zero) - line.bytes);
    _appName = RString(line.bytes, int(kept));
    _hasAppName = true;
    return;
  }
  ++_place;
  if (line.holdsMark)
  {
    ++_refusedLines;
    return;
  }
  UninstallLine entry{};
  if (!ParseUninstallLine(line.bytes, line.kept, &entry) || !IsReplayedLetter(entry.letter))
  {
    if (memchr(line.bytes, 0, line.kept)) ++_damagedLines;
    return;
  }
  if (line.length > uint64_t(UninstallLineMaxBytes) || memchr(line.bytes, 0, line.kept))
  {
    ++_refusedLines;
    return;
  }
  // Looked up without a copy on the heap: most repeated lines cost none.
  char text[UninstallLineMaxBytes + 1];
  memcpy(text, line.bytes, line.kept);
  text[line.kept] = 0;
  Entry* known = _entries.Get(text);
  if (MapStringToClass<Entry>::IsNull(known))
  {
    Entry added;
    added.text = RString(text);
    added.place = _place;
    // Without memory for it the line cannot be carried out, and the end says so.
    if (_entries.Add(added) < 0) ++_refusedLines;
  }
  else if (!ActsWhereFirstLogged(entry))
  {
    known->place = _place;
  }
}

void UninstallLogContentReader::Read(const char* data, size_t size)
{
  if (!data) return;
  UninstallLogLine line;
  while (_reader.Next(&data, &size, &line)) Take(line);
}

void UninstallLogContentReader::Finish(UninstallLogContent* content)
{
  UninstallLogLine line;
  if (_reader.Last(&line)) Take(line);
  AutoArray<Entry> entries;
  entries.ReserveAtLeast(_entries.NItems());
  _entries.ForEach([](Entry* entry, MapStringToClass<Entry>*, AutoArray<Entry>* all) { all->Add(*entry); },
                   &entries);
  _entries.Clear();
  std::sort(entries.Data(), entries.Data() + entries.Size(),
            [](const Entry& a, const Entry& b) { return a.place > b.place; });
  content->appName = _appName;
  content->hasAppName = _hasAppName;
  content->refusedLines = _refusedLines;
  content->damagedLines = _damagedLines;
  content->lines.Clear();
  content->lines.ReserveAtLeast(entries.Size());
  for (int i = 0; i < entries.Size(); ++i) content->lines.Add(entries[i].text);
}

UninstallLogContent ReadUninstallLogContent(const char* data, size_t size)
{
  UninstallLogContentReader reader;
  reader.Read(data, size);
  UninstallLogContent content;
  reader.Finish(&content);
  return content;
}

bool HasLineToActOn(const UninstallLogContent& content)
{
  if (content.refusedLines > 0) return true;
  for (int i = 0; i < content.lines.Size(); ++i)
  {
    LogAction action = ParseLogAction(content.lines[i], size_t(content.lines[i].GetLength()));
    if (action.kind == LogActionKind::Skip) continue;
    // A user-folder line of a sub-letter without a meaning tells nothing.
    if (action.kind == LogActionKind::UserFolders && !IsUserFolderLineOfMeaning(action.text)) continue;
    return true;
  }
  return false;
}

AutoArray<RString> ReplayOrder(const AutoArray<RString>& lines, int* secondPass)
{
  AutoArray<RString> order;
  order.ReserveAtLeast(lines.Size());
  for (int pass = 0; pass < 2; ++pass)
  {
    if (pass == 1 && secondPass) *secondPass = order.Size();
    for (int i = 0; i < lines.Size(); ++i)
    {
      char first = lines[i][0];
      bool userFolders = first == 'P' || first == 'p';
      if (userFolders == (pass == 0)) order.Add(lines[i]);
    }
  }
  return order;
}
