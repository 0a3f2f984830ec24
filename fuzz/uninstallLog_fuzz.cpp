// Uninstall logs: any bytes are read and every line decided on without a
// fault, read in pieces as read whole, and no line asks for a path that an
// independent check would refuse:
// only drive paths of plain parts, libraries by such a path, and user
// folders that are one plain name below their base.

#include "El/QStream/fileBuffer.hpp"
#include "Setup/Common/uninstallLog.hpp"
#include "Setup/UnInstall/logAction.hpp"
#include "Setup/UnInstall/uninstallLogText.hpp"
#include "Setup/UnInstall/userFiles.hpp"
#include "fuzz/fuzzSupport.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

namespace
{
// No file opens: a fuzzed configuration path must not read the machine.
class NoFiles : public QIFileServerFunctionsDefault
{
public:
  QFileHandle OpenReadHandle(const char*) override { return 0; }
};

bool IsSeparator(unsigned c)
{
  return c == '\\' || c == '/';
}

template <class Unit>
bool Forbidden(Unit c)
{
  unsigned u = unsigned(std::make_unsigned_t<Unit>(c));
  return u < 0x20 || IsSeparator(u) || u == '<' || u == '>' || u == ':' || u == '"' || u == '|' || u == '?' ||
         u == '*';
}

// One name as Windows keeps it: no separator, no character it forbids, not
// "." or "..", and no point or space at its end that it would drop.
template <class Unit>
bool PlainPart(const std::basic_string<Unit>& part)
{
  if (part.empty() || part.back() == Unit('.') || part.back() == Unit(' ')) return false;
  for (Unit c : part)
    if (Forbidden(c)) return false;
  return true;
}

template <class Unit>
bool PlainDrivePath(const std::basic_string<Unit>& path)
{
  if (path.size() < 4) return false;
  Unit d = path[0];
  if (!((d >= Unit('A') && d <= Unit('Z')) || (d >= Unit('a') && d <= Unit('z')))) return false;
  if (path[1] != Unit(':') || !IsSeparator(unsigned(std::make_unsigned_t<Unit>(path[2])))) return false;
  std::basic_string<Unit> part;
  for (size_t i = 3; i <= path.size(); ++i)
  {
    if (i == path.size() || IsSeparator(unsigned(std::make_unsigned_t<Unit>(path[i]))))
    {
      if (!PlainPart(part) && !(i == path.size() && part.empty() && i > 4)) return false;
      part.clear();
    }
    else
    {
      part += path[i];
    }
  }
  return true;
}

void Check(bool condition)
{
  if (!condition) abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  QuietAppFrame frame;
  static NoFiles noFiles;
  QIFileServerFunctions* server = GFileServerFunctions;
  GFileServerFunctions = &noFiles;

  UninstallLogContent content = ReadUninstallLogContent(reinterpret_cast<const char*>(data), size);
  Check(content.appName.GetLength() <= UninstallAppNameMaxBytes);
  // The same bytes as a file gives them, in pieces of any size: the same content.
  {
    UninstallLogContentReader reader;
    const size_t piece = size > 0 ? 1 + data[0] % 61 : 1;
    for (size_t at = 0; at < size; at += piece)
      reader.Read(reinterpret_cast<const char*>(data) + at, size - at < piece ? size - at : piece);
    UninstallLogContent pieces;
    reader.Finish(&pieces);
    Check(pieces.hasAppName == content.hasAppName && pieces.appName == content.appName);
    Check(pieces.refusedLines == content.refusedLines && pieces.lines.Size() == content.lines.Size());
    for (int i = 0; i < content.lines.Size(); ++i) Check(pieces.lines[i] == content.lines[i]);
  }
  AutoArray<RString> order = ReplayOrder(content.lines);
  Check(order.Size() == content.lines.Size());

  UserFilesInfo info;
  bool otherSeen = false;
  for (int i = 0; i < order.Size(); ++i)
  {
    const RString& line = order[i];
    Check(line.GetLength() <= UninstallLineMaxBytes);
    // User-folder lines come first.
    bool userFolders = line[0] == 'P' || line[0] == 'p';
    Check(!(userFolders && otherSeen));
    otherSeen = otherSeen || !userFolders;

    LogAction action = ParseLogAction(line, size_t(line.GetLength()));
    std::u16string text(reinterpret_cast<const char16_t*>(action.text));
    switch (action.kind)
    {
    case LogActionKind::Folder:
    case LogActionKind::File:
    case LogActionKind::Firewall:
      Check(PlainDrivePath(text));
      break;
    case LogActionKind::GameExplorer:
      Check(PlainDrivePath(std::string(action.library.CStr())));
      break;
    case LogActionKind::RegistryKey:
    case LogActionKind::RegistryValue:
      Check(!text.empty());
      break;
    case LogActionKind::UserFolders:
      Check(userFolders);
      info.ProcessLine(action.text);
      break;
    case LogActionKind::Skip:
    case LogActionKind::Refused:
      break;
    }
  }

  const std::u16string base = u"C:\\Users\\u\\AppData\\Local\\";
  RWString folder = UserFolderPath(base.c_str(), info.AppDataFolderName());
  std::u16string path(folder.CStr());
  if (!path.empty())
  {
    Check(path.compare(0, base.size(), base) == 0);
    Check(PlainPart(path.substr(base.size())));
  }
  GFileServerFunctions = server;
  return 0;
}
