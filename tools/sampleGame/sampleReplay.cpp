/*
 * Plays an uninstall log against a model of folders, files, registry keys and values held in sets
 * and maps, without touching the disk or the registry. ReplaySampleLog copies the starting state
 * and hands the log's lines, last first, to a Replayer, which erases what a line would remove and
 * notes it in the result. Only items at or below the state's roots can be erased. Arguments are
 * lowered before the lookup, so the state must hold lower-case names. The remaining functions turn
 * states into text and back and list how two of them differ.
 */
#include "tools/sampleGame/sampleReplay.hpp"

#include <algorithm>

namespace
{
// The backslash test keeps siblings apart: c:\game2 is not below c:\game, and neither is c:\game
// itself.
bool Below(const std::string& path, const std::string& folder)
{
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '\\';
}

bool AtOrBelow(const std::string& path, const std::string& root) { return path == root || Below(path, root); }

const std::string* KeyOf(std::set<std::string>::const_iterator it) { return &*it; }
const std::string* KeyOf(std::map<std::string, std::string>::const_iterator it) { return &it->first; }

bool HoldsAnythingBelow(const SampleState& state, const std::string& folder)
{
  // lower_bound of "x\" finds the first name that starts with it, if any.
  auto folders = state._folders.lower_bound(folder + "\\");
  // The added backslash matters: "x 2" sorts between "x" and "x\", so a search from "x" alone
  // could stop at that sibling.
  if (folders != state._folders.end() && Below(*folders, folder)) return true;
  auto files = state._files.lower_bound(folder + "\\");
  return files != state._files.end() && Below(files->first, folder);
}

bool HasSubkey(const SampleState& state, const std::string& key)
{
  auto it = state._keys.lower_bound(key + "\\");
  return it != state._keys.end() && Below(*it, key);
}

// A line feed at the end leaves one empty last line, and an empty text gives one empty line; both
// callers skip empty lines.
std::vector<std::string> LogLines(const std::string& log)
{
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= log.size())
  {
    size_t end = log.find('\n', start);
    std::string line = log.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

const char* RootOf(char letter)
{
  switch (letter)
  {
  case 'K':
    return "hklm\\";
  case 'U':
    return "hkcu\\";
  case 'C':
    return "hkcr\\";
  default:
    return nullptr;
  }
}

class Replayer
{
public:
  Replayer(SampleReplay& replay) : _replay(replay), _state(replay._state) {}

  void File(const std::string& path)
  {
    if (!_state.WatchesPath(path)) return Unwatched("F:" + path);
    if (_state._files.erase(path)) Removed("file " + path, _replay._files);
  }

  void Folder(const std::string& path)
  {
    if (!_state.WatchesPath(path))
    {
      // A folder that holds a watched folder which is still there keeps it.
      bool holdsOne = std::any_of(_state._folderRoots.begin(), _state._folderRoots.end(), [&](const std::string& root) {
        return Below(root, path) && _state._folders.count(root);
      });
      // With the root c:\games\sample still present, D:c:\games is passed over silently; once that
      // root is gone, the line is listed as unwatched.
      if (!holdsOne) Unwatched("D:" + path);
      return;
    }
    // A folder goes only when empty, which is why the lines for its contents must be replayed
    // first.
    if (_state._folders.count(path) && !HoldsAnythingBelow(_state, path))
    {
      _state._folders.erase(path);
      Removed("folder " + path, _replay._folders);
    }
  }

  void Registry(const char* root, const std::string& argument, const std::string& line)
  {
    // A colon separates a value from its key: software\kvs:main is the value main; without a colon
    // the line means the key itself.
    size_t colon = argument.find(':');
    std::string key = root + argument.substr(0, colon);
    if (!_state.WatchesKey(key)) return Unwatched(line);
    if (colon != std::string::npos)
    {
      if (_state._values.erase(key + ":" + argument.substr(colon + 1))) Removed("value " + key + ":" + argument.substr(colon + 1), _replay._values);
      return;
    }
    // Subkeys keep a key, values do not: they go with it below, without entries of their own in
    // the result.
    if (!_state._keys.count(key) || HasSubkey(_state, key)) return;
    _state._keys.erase(key);
    // Values sort together under "key:", so the loop ends at the first other name; the colon keeps
    // out a key whose name merely starts alike.
    for (auto it = _state._values.lower_bound(key + ":"); it != _state._values.end() &&
                                                          it->first.compare(0, key.size() + 1, key + ":") == 0;)
      it = _state._values.erase(it);
    Removed("key " + key, _replay._keys);
  }

  // Unlike Folder, takes the whole tree whatever it holds, and counts it as one removal.
  void UserFolder(const std::string& folder)
  {
    if (!_state.WatchesPath(folder)) return Unwatched("user folder " + folder);
    if (!_state._folders.count(folder)) return;
    auto drop = [&](auto& items) {
      for (auto it = items.begin(); it != items.end();)
        if (AtOrBelow(*KeyOf(it), folder)) it = items.erase(it);
        else ++it;
    };
    drop(_state._folders);
    drop(_state._files);
    Removed("user folder " + folder, _replay._userFolders);
  }

private:
  void Removed(const std::string& what, int& count)
  {
    _replay._removed.push_back(what);
    count++;
  }
  void Unwatched(const std::string& what) { _replay._unwatched.push_back(what); }

  SampleReplay& _replay;
  SampleState& _state;
};
} // namespace

std::string SampleLower(std::string text)
{
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// The roots are not compared: two states with the same items are equal even when they watch
// different places.
bool SampleState::operator==(const SampleState& other) const
{
  return _folders == other._folders && _files == other._files && _keys == other._keys && _values == other._values;
}

bool SampleState::WatchesPath(const std::string& path) const
{
  return std::any_of(_folderRoots.begin(), _folderRoots.end(),
                     [&](const std::string& root) { return AtOrBelow(path, root); });
}

bool SampleState::WatchesKey(const std::string& key) const
{
  return std::any_of(_keyRoots.begin(), _keyRoots.end(), [&](const std::string& root) { return AtOrBelow(key, root); });
}

std::string WriteSampleState(const SampleState& state)
{
  std::string text;
  for (const std::string& root : state._folderRoots) text += "watch-folder " + root + "\n";
  for (const std::string& root : state._keyRoots) text += "watch-key " + root + "\n";
  for (const std::string& folder : state._folders) text += "folder " + folder + "\n";
  for (const auto& [path, data] : state._files) text += "file " + path + "\t" + data + "\n";
  for (const std::string& key : state._keys) text += "key " + key + "\n";
  for (const auto& [name, data] : state._values) text += "value " + name + "\t" + data + "\n";
  return text;
}

bool ReadSampleState(const std::string& text, SampleState& state)
{
  state = SampleState();
  for (const std::string& line : LogLines(text))
  {
    if (line.empty()) continue;
    size_t blank = line.find(' ');
    if (blank == std::string::npos) return false;
    std::string kind = line.substr(0, blank), rest = line.substr(blank + 1);
    // The first blank ends the kind and the first tab ends the name, so names may hold blanks and
    // data may hold tabs, but a name with a tab would be cut.
    size_t tab = rest.find('\t');
    std::string name = rest.substr(0, tab), data = tab == std::string::npos ? std::string() : rest.substr(tab + 1);
    if (kind == "watch-folder") state._folderRoots.insert(name);
    else if (kind == "watch-key") state._keyRoots.insert(name);
    else if (kind == "folder") state._folders.insert(name);
    else if (kind == "file" && tab != std::string::npos) state._files[name] = data;
    else if (kind == "key") state._keys.insert(name);
    else if (kind == "value" && tab != std::string::npos) state._values[name] = data;
    else return false;
  }
  return true;
}

SampleReplay ReplaySampleLog(const SampleState& before, const std::string& log, const std::string& localAppData,
                             bool deleteUserFolders)
{
  SampleReplay replay;
  replay._state = before;
  Replayer replayer(replay);
  std::vector<std::string> lines = LogLines(log);
  // Without a line feed the only line is replayed too.
  size_t first = lines.size() > 1 ? 1 : 0;
  std::vector<std::string> entries(lines.begin() + std::ptrdiff_t(first), lines.end());
  std::reverse(entries.begin(), entries.end());
  // Clearing bit 0x20 makes f and F alike. Lines shorter than three characters or without a colon
  // in second place give 0 and are skipped uncounted.
  auto letter = [](const std::string& line) { return line.size() >= 3 && line[1] == ':' ? char(line[0] & ~0x20) : 0; };

  std::string userFolder;
  // Lines run backwards here and each match overwrites the last, so with several P:A: lines the
  // one nearest the top of the log wins.
  for (const std::string& line : entries)
    if (letter(line) == 'P' && line.size() > 4 && (line[2] & ~0x20) == 'A' && line[3] == ':')
      userFolder = SampleLower(localAppData + "\\" + line.substr(4));
  for (const std::string& line : entries)
  {
    char l = letter(line);
    if (!l) continue;
    replay._lines++;
    std::string argument = SampleLower(line.substr(2));
    if (l == 'F') replayer.File(argument);
    else if (l == 'D') replayer.Folder(argument);
    else if (const char* root = RootOf(l)) replayer.Registry(root, argument, line);
    else if (l == 'A') replay._associationLines++;
  }
  if (deleteUserFolders && !userFolder.empty()) replayer.UserFolder(userFolder);
  return replay;
}

std::map<std::string, std::string> SampleItems(const SampleState& state)
{
  std::map<std::string, std::string> items;
  // Indexing alone creates the entry with empty data. The kind in front keeps a folder and a file
  // of the same path apart.
  for (const std::string& folder : state._folders) items["folder " + folder];
  for (const auto& [path, data] : state._files) items["file " + path] = data;
  for (const std::string& key : state._keys) items["key " + key];
  for (const auto& [name, data] : state._values) items["value " + name] = data;
  return items;
}

std::vector<std::string> SampleStateDifferences(const SampleState& expected, const SampleState& found)
{
  std::map<std::string, std::string> want = SampleItems(expected), have = SampleItems(found);
  std::vector<std::string> differences;
  // Extra and changed items come first, missing ones last. Folders and keys have no data, so only
  // files and values can be reported as changed.
  for (const auto& [item, data] : have)
  {
    auto it = want.find(item);
    if (it == want.end()) differences.push_back("not expected: " + item);
    else if (it->second != data) differences.push_back("changed: " + item);
  }
  for (const auto& [item, data] : want)
    if (!have.count(item)) differences.push_back("missing: " + item);
  return differences;
}
