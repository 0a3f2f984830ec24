#pragma once
// What the uninstaller must make of the machine: a watched part of it (files,
// folders, registry keys and values) as plain data, and the replay of an
// uninstall log over such a state, worked out here on its own as the oracle
// the real run is compared with. Pure functions over plain data: any thread.

#include <map>
#include <set>
#include <string>
#include <vector>

// Every name is lower case (Windows compares paths and keys without case).
// Folders and files are full paths ("c:\games\x"); keys are a root, a
// backslash and the path ("hklm\software\kvs", "hkcu\...", "hkcr\..."); a
// value is its key, ":" and its name.
struct SampleState
{
  std::set<std::string> _folderRoots; // the watched folders: each with all below it
  std::set<std::string> _keyRoots;    // the watched keys
  std::set<std::string> _folders;
  std::map<std::string, std::string> _files;  // what the content is ("size crc")
  std::set<std::string> _keys;
  std::map<std::string, std::string> _values; // "type data"

  bool operator==(const SampleState& other) const;
  // Whether a folder or file path, or a key or value name, lies in a watched root.
  bool WatchesPath(const std::string& path) const;
  bool WatchesKey(const std::string& key) const;
};

// One line an item: "folder P", "file P\tDATA", "key K", "value V\tDATA",
// "watch-folder P", "watch-key K". Reading gives false on a line it does not
// know.
std::string WriteSampleState(const SampleState& state);
bool ReadSampleState(const std::string& text, SampleState& state);

std::string SampleLower(std::string text);

struct SampleReplay
{
  SampleState _state; // what the replay leaves
  // What it removed, one text an item ("file c:\..."), in replay order.
  std::vector<std::string> _removed;
  int _files = 0, _folders = 0, _keys = 0, _values = 0, _userFolders = 0;
  int _lines = 0;             // entry lines replayed (the second line to the last)
  int _associationLines = 0;  // "A:" lines: read and skipped
  std::vector<std::string> _unwatched; // entries naming something outside the watched roots
};

// The uninstaller's replay of log (its bytes, lines ending in LF or CR LF)
// over before: line 1 is the application name; the other lines from the last
// to the second, "P" lines first, each one a letter (any case), ":" and an
// argument: F deletes the file, D removes the folder when nothing is left in
// it, K, U and C (below HKLM, HKCU, HKCR) delete the value after the
// argument's first ":", or the key with its values when it has no subkey;
// every other letter, "A" among them, does nothing. A D line above a watched
// folder that is still there keeps its folder; other lines outside the
// watched roots are listed as unwatched. "P:A:NAME" names the
// user folder localAppData\NAME, which goes with all it holds when
// deleteUserFolders is set.
SampleReplay ReplaySampleLog(const SampleState& before, const std::string& log, const std::string& localAppData,
                             bool deleteUserFolders);

// What differs between expected and found, one text an item: "not expected:
// X" (found only), "missing: X" (expected only), "changed: X" (other data).
std::vector<std::string> SampleStateDifferences(const SampleState& expected, const SampleState& found);

// Every item of the state, as "folder P", "file P", "key K" or "value V",
// with its data (empty for folders and keys).
std::map<std::string, std::string> SampleItems(const SampleState& state);
