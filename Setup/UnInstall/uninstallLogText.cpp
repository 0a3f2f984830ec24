#include "Setup/UnInstall/uninstallLogText.hpp"

#include "Setup/Common/uninstallLog.hpp"
#include "Setup/UnInstall/logAction.hpp"

#include <cstring>

UninstallLogContent ReadUninstallLogContent(const char* data, size_t size)
{
  UninstallLogContent content;
  if (!data) return content;
  UninstallLogText text = FindUninstallLogText(data, size);
  size_t position = text.begin;
  const char* line = nullptr;
  size_t length = 0;
  if (memchr(data + text.begin, '\n', text.end - text.begin))
  {
    NextUninstallLogLine(data, text.end, &position, &line, &length);
    size_t kept = Utf8PrefixLength(line, length, UninstallAppNameMaxBytes);
    // A zero byte ends the name as it would end any text.
    const void* zero = memchr(line, 0, kept);
    if (zero) kept = size_t(static_cast<const char*>(zero) - line);
    content.appName = RString(line, int(kept));
    content.hasAppName = true;
  }
  AutoArray<RString> forward;
  while (NextUninstallLogLine(data, text.end, &position, &line, &length))
  {
    if (length > size_t(UninstallLineMaxBytes) || memchr(line, 0, length))
    {
      UninstallLine entry{};
      if (ParseUninstallLine(line, length, &entry) && IsReplayedLetter(entry.letter)) ++content.refusedLines;
      continue;
    }
    forward.Add(RString(line, int(length)));
  }
  content.lines.ReserveAtLeast(forward.Size());
  for (int i = forward.Size() - 1; i >= 0; --i) content.lines.Add(forward[i]);
  return content;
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
