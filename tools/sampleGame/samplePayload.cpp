// DescribePatchPayload: the payload's resource names counted by set.

#include "tools/sampleGame/sampleGameMaker.hpp"

#include "Setup/Common/winHandles.hpp"

#include <map>
#include <set>

#include <windows.h>

namespace
{
// Names that are numbers are skipped, since the pointer then is no string. The name is copied into
// the vector because it is only valid during the call; returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param)
{
  if (!IS_INTRESOURCE(name)) reinterpret_cast<std::vector<std::string>*>(param)->push_back(name);
  return TRUE;
}

// A point before the last backslash belongs to a folder: 1.01-1.02\readme gives an empty text, not
// .02\readme. The result keeps its point, as the keys .UPD and .NEW below do.
std::string Extension(const std::string& name)
{
  size_t point = name.rfind('.');
  size_t slash = name.rfind('\\');
  if (point == std::string::npos || (slash != std::string::npos && point < slash)) return std::string();
  return name.substr(point);
}

std::string Plural(size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }
} // namespace

bool DescribePatchPayload(const std::string& patchProgram, std::vector<std::string>& lines, std::string& error)
{
  UniqueModule patch(LoadLibraryExA(patchProgram.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  std::vector<std::string> names;
  // Having no resources of this type is not an error: names stays empty and the report shows
  // nothing carried. GetLastError is asked only after the enumeration failed.
  if (!patch || (!EnumResourceNamesA(patch.Get(), MAKEINTRESOURCEA(10), CollectName, LONG_PTR(&names)) &&
                 GetLastError() != ERROR_RESOURCE_TYPE_NOT_FOUND))
  {
    error = patchProgram + ": cannot read its resources";
    return false;
  }
  std::vector<std::string> lists, plain;
  std::set<std::string> chainFiles;
  size_t chainDeltas = 0;
  std::map<std::string, std::map<std::string, size_t>> steps; // step -> action -> count
  std::map<std::string, size_t> sets;
  for (const std::string& name : names)
  {
    size_t slash = name.find('\\');
    std::string head = name.substr(0, slash);
    if (slash == std::string::npos) plain.push_back(name);
    else if (head == "CRC") lists.push_back(name.substr(4, name.rfind('\\') - 4));
    else if (head == "DFF")
    {
      chainDeltas++;
      // Several deltas can belong to one file; cutting at the last ".!" lets the set count that
      // file once. Two deltas for one file and one for another give 3 deltas for 2 files.
      chainFiles.insert(name.substr(0, name.rfind(".!")));
    }
    else if (head.find('-') != std::string::npos) steps[head][Extension(name)]++;
    else sets[head]++;
  }
  std::string text = "payload: ";
  for (size_t i = 0; i < plain.size(); i++) text += (i ? ", " : "") + plain[i];
  text += "; checksum lists of";
  for (const std::string& list : lists) text += " " + list;
  lines.push_back(text);
  lines.push_back("payload: delta chain: " + Plural(chainDeltas, "delta", "deltas") + " for " +
                  Plural(chainFiles.size(), "file", "files"));
  for (const auto& [step, actions] : steps)
  {
    text = "payload: version step " + step + ":";
    const char* const kinds[][2] = {{".UPD", "deltas"}, {".NEW", "new"}, {".DEL", "removed"}, {".EQU", "equal"}};
    bool first = true;
    for (const auto& kind : kinds)
    {
      // An action the step lacks is printed as 0; names with other extensions are counted but not
      // printed.
      text += std::string(first ? " " : ", ") + std::to_string(actions.count(kind[0]) ? actions.at(kind[0]) : 0) + " " +
              kind[1];
      first = false;
    }
    lines.push_back(text);
  }
  for (const auto& [set, count] : sets)
    lines.push_back("payload: whole files of " + set + "\\: " + std::to_string(count));
  return true;
}
