/*
 * Turns part of the machine into a SampleState and judges by it what an uninstaller did.
 * TakeSampleSnapshot picks the roots, and ReadFolder and ReadKey descend from them, adding names
 * in lower case because the states are compared as plain strings. CheckUninstalledSampleGame takes
 * a fresh snapshot itself, so it has to run after the uninstaller has ended and before anything is
 * cleaned up. It compares that snapshot first with the replay of the log over the patched state,
 * then item by item with the two earlier snapshots, which must come from the same game folder.
 */
#include "tools/sampleGame/sampleUninstall.hpp"

#include "KVSPatch/fileCrc.hpp"
#include "KVSPatch/registryAccess.hpp"
#include "Setup/Common/winHandles.hpp"

#include <cstdio>

#include <windows.h>
#include <shlobj.h>

namespace
{
// Gives an empty string when the shell reports a failure; TakeSampleSnapshot tests for that before
// it builds a root from the result.
std::string ShellFolder(int csidl)
{
  char path[MAX_PATH];
  if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return std::string();
  return path;
}

// Adds the folder itself, then its files, and calls itself for the folders in it. A path that is
// missing or names a file adds nothing, so a root that does not exist yet is no error.
void ReadFolder(const std::string& path, SampleState& state)
{
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  state._folders.insert(SampleLower(path));
  WIN32_FIND_DATAA found;
  UniqueFindHandle find(FindFirstFileA((path + "\\*").c_str(), &found));
  if (!find) return;
  do
  {
    std::string name = found.cFileName;
    // Following these two would read the same folder again without end, or climb out of the
    // watched root.
    if (name == "." || name == "..") continue;
    std::string child = path + "\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    {
      // A junction or folder link is neither entered nor recorded: it could lead outside the root
      // or back into it. The continue below holds for it too, so it is not taken for a file.
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) ReadFolder(child, state);
      continue;
    }
    char data[64];
    // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes. Size and
    // checksum together form the text by which two snapshots tell a changed file.
    snprintf(data, sizeof data, "%llu bytes, CRC %08X",
             (unsigned long long)((uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow),
             unsigned(FileCrc(child.c_str())));
    state._files[SampleLower(child)] = data;
  } while (FindNextFileA(find.Get(), &found));
}

// Makes a value's data comparable and readable in a report. Text ends at its first NUL, so it
// reads the same whether or not the NUL was stored. The four bytes 01 00 00 00 of a DWORD give
// "number 1"; other data, an empty string value included, gives the type number and the bytes in
// hex, such as "type 3 0A FF".
std::string ValueData(DWORD type, const std::vector<BYTE>& bytes)
{
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && !bytes.empty())
  {
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return "text \"" + text.substr(0, text.find('\0')) + "\"";
  }
  if (type == REG_DWORD && bytes.size() == 4)
  {
    DWORD number;
    memcpy(&number, bytes.data(), 4);
    return "number " + std::to_string(number);
  }
  std::string text = "type " + std::to_string(type);
  char hex[4];
  for (BYTE b : bytes)
  {
    snprintf(hex, sizeof hex, " %02X", unsigned(b));
    text += hex;
  }
  return text;
}

// The key and everything below it, in the 32-bit view.
void ReadKey(HKEY root, const std::string& rootName, const std::string& path, SampleState& state)
{
  UniqueRegKey key = OpenRegistryKey(root, path.c_str());
  if (!key) return;
  std::string name = SampleLower(rootName + "\\" + path);
  state._keys.insert(name);
  for (DWORD i = 0;; i++)
  {
    char valueName[16384];
    DWORD nameLength = sizeof valueName, type = 0, size = 0;
    // Without a data buffer this call reports only the name, the type and the data size, for which
    // the second call then has a buffer. Running out of values ends the loop here, as does any
    // other error.
    if (RegEnumValueA(key.Get(), i, valueName, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    std::vector<BYTE> bytes(size);
    // The first call overwrote this with the length of the name it found, so the full buffer size
    // has to be set again.
    nameLength = sizeof valueName;
    if (RegEnumValueA(key.Get(), i, valueName, &nameLength, nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS)
      break;
    bytes.resize(size);
    // The key's default value has an empty name, so its item ends in the colon.
    state._values[name + ":" + SampleLower(valueName)] = ValueData(type, bytes);
  }
  std::vector<std::string> subkeys;
  for (DWORD i = 0;; i++)
  {
    char subkey[256];
    DWORD length = sizeof subkey;
    if (RegEnumKeyExA(key.Get(), i, subkey, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.push_back(subkey);
  }
  // The names are gathered before the descent, so the enumeration by index is finished when the
  // recursion starts.
  for (const std::string& subkey : subkeys) ReadKey(root, rootName, path + "\\" + subkey, state);
}

// The maker's keys and the association's, as the root and path below it.
struct WatchedKey
{
  // The handle is what gets opened, the text below is what the item names begin with; nothing
  // derives one from the other, so they must agree.
  HKEY root;
  const char* rootName;
  const char* path;
};
const WatchedKey watchedKeys[] = {
  {HKEY_LOCAL_MACHINE, "HKLM", "SOFTWARE\\KVS"},
  {HKEY_CURRENT_USER, "HKCU", "Software\\KVS"},
  {HKEY_CLASSES_ROOT, "HKCR", SampleGameNames._associationExtension},
  {HKEY_CLASSES_ROOT, "HKCR", SampleGameNames._associationClass},
};

// Why the uninstaller leaves what the patch made: what a log line cannot
// name (no entry records a registry value of the patch, association lines
// are skipped, nothing records what a command writes), and the log itself,
// which the patch appends to and no line of which names it. Empty: no reason.
std::string LeftByDesign(const std::string& item, const std::string& gameFolder)
{
  // Cuts the kind off the item: "file c:\games\x" becomes "c:\games\x". Only the first space
  // counts, so spaces in the name stay.
  std::string name = item.substr(item.find(' ') + 1);
  auto atOrBelow = [&](const std::string& root) {
    std::string lower = SampleLower(root);
    // A match must end at a whole name: "hkcu\software\kvs\a" and "hkcu\software\kvs:b" lie below
    // "hkcu\software\kvs", while "hkcu\software\kvs2" does not.
    return name.compare(0, lower.size(), lower) == 0 &&
           (name.size() == lower.size() || name[lower.size()] == '\\' || name[lower.size()] == ':');
  };
  if (atOrBelow(std::string("hkcr\\") + SampleGameNames._associationExtension) ||
      atOrBelow(std::string("hkcr\\") + SampleGameNames._associationClass))
    return "the file association (its \"A:\" line is skipped)";
  if (atOrBelow("hkcu\\software\\kvs")) return "the patch's registry values below HKCU (no line records a value)";
  if (name == SampleLower(gameFolder + "\\" + SampleGameNames._commandTrace))
    return "what the patch's command wrote (no line records it)";
  if (name == SampleLower(gameFolder + "\\" + SampleGameNames._uninstallLog))
    return "the log, which the patch appended to";
  return std::string();
}

std::string Count(size_t n, const char* what)
{
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// Keeps a report line short: of eight items with most at 6, the first six are named and "; ... (8
// in all)" follows.
std::string Joined(const std::vector<std::string>& items, size_t most = 6)
{
  std::string text;
  for (size_t i = 0; i < items.size() && i < most; i++) text += (i ? "; " : "") + items[i];
  if (items.size() > most) text += "; ... (" + std::to_string(items.size()) + " in all)";
  return text;
}
} // namespace

std::string SampleLocalAppData() { return ShellFolder(CSIDL_LOCAL_APPDATA); }

SampleState TakeSampleSnapshot(const std::string& gameFolder)
{
  SampleState state;
  // The folder the game folder lies in: its neighbours are watched too.
  size_t top = gameFolder.find('\\', 3);
  // The search starts behind "c:\", so "c:\games\sample" gives "c:\games", and "c:\a\b\game" gives
  // "c:\a". A game folder directly below the drive is watched alone.
  std::vector<std::string> folders = {top == std::string::npos ? gameFolder : gameFolder.substr(0, top)};
  for (int csidl : {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY})
  {
    std::string folder = ShellFolder(csidl);
    if (!folder.empty()) folders.push_back(folder);
  }
  std::string local = SampleLocalAppData();
  // With an empty path this would name a folder at the root of the current drive, hence the test.
  if (!local.empty()) folders.push_back(local + "\\" + SampleGameNames._userDataFolder);
  for (const std::string& folder : folders)
  {
    // The root is recorded even when the folder is missing, so that the replay can tell a watched
    // folder that is absent from one outside the watch.
    state._folderRoots.insert(SampleLower(folder));
    ReadFolder(folder, state);
  }
  for (const WatchedKey& key : watchedKeys)
  {
    state._keyRoots.insert(SampleLower(std::string(key.rootName) + "\\" + key.path));
    ReadKey(key.root, key.rootName, key.path, state);
  }
  return state;
}

SampleCheckResult CheckUninstalledSampleGame(const std::string& gameFolder, const SampleState& beforePatch,
                                             const SampleState& patched, const std::string& log,
                                             bool deletedUserFolders, std::vector<std::string>& report)
{
  SampleCheckResult result;
  // The details in found are added to the text only when the check fails.
  auto check = [&](bool passed, const std::string& text, const std::string& found) {
    result._checks.push_back({passed, passed || found.empty() ? text : text + ": " + found});
  };
  SampleState now = TakeSampleSnapshot(gameFolder);
  SampleReplay replay = ReplaySampleLog(patched, log, SampleLocalAppData(), deletedUserFolders);

  report.push_back("replayed " + std::to_string(replay._lines) + " entry lines of the log, from the last to the second");
  report.push_back("removed " + Count(size_t(replay._files), "file") + ", " + Count(size_t(replay._folders), "folder") +
                   ", " + Count(size_t(replay._keys), "registry key") + ", " +
                   Count(size_t(replay._values), "registry value") + ", " +
                   Count(size_t(replay._userFolders), "user folder"));
  report.push_back("skipped " + Count(size_t(replay._associationLines), "association line") + " (\"A:\")");

  check(replay._unwatched.empty(), "every entry of the log names a watched folder or key", Joined(replay._unwatched));
  // Works in both directions: an item the log names that is still there counts as not expected,
  // and one that went without a log line as missing.
  std::vector<std::string> differences = SampleStateDifferences(replay._state, now);
  size_t kept = SampleItems(replay._state).size();
  check(differences.empty(),
        "what the log names is gone and the other " + std::to_string(kept) +
          " files, folders, keys and values are as they were before the uninstaller ran",
        Joined(differences));

  std::string shortcut = SampleShortcutPath();
  // The shortcut must also have been there before the uninstaller ran; otherwise a patch that made
  // none would pass as one whose shortcut was removed.
  check(!shortcut.empty() && patched._files.count(SampleLower(shortcut)) && !now._files.count(SampleLower(shortcut)),
        "the shortcut " + shortcut + " is gone", "it is still there or never was");

  // What the patch made (new or changed since before it) and what stays of it.
  std::map<std::string, std::string> before = SampleItems(beforePatch), after = SampleItems(patched),
                                     left = SampleItems(now);
  // Grouped by reason, so that the report gets one line for each reason.
  std::map<std::string, std::vector<std::string>> byDesign;
  std::vector<std::string> unexpected;
  size_t made = 0, stay = 0;
  for (const auto& [item, data] : after)
  {
    auto was = before.find(item);
    // Same item with the same data: not the patch's work. A log that the patch appended to has
    // another size, so it counts as changed although it existed before.
    if (was != before.end() && was->second == data) continue;
    made++;
    if (!left.count(item)) continue;
    std::string reason = LeftByDesign(item, gameFolder);
    if (reason.empty()) unexpected.push_back(item);
    else
    {
      byDesign[reason].push_back(item);
      stay++;
    }
  }
  // "Also" introduces items that stay without a reason; the check drops that text when there are
  // none.
  check(unexpected.empty(),
        "of the " + std::to_string(made) + " items the patch made or changed, only the " + std::to_string(stay) +
          " that no log line names stay",
        "also " + Joined(unexpected));
  for (const auto& [reason, items] : byDesign)
    report.push_back("left by design, " + reason + ": " + Joined(items, 3));

  // What was there before the patch, which neither the patch nor the log touch.
  std::map<std::string, std::string> expected = SampleItems(replay._state);
  int untouched = 0;
  std::vector<std::string> changed;
  for (const auto& [item, data] : before)
  {
    auto patchedItem = after.find(item);
    // Skips what the patch removed or changed and what the replay removed, so that only items both
    // left alone are counted.
    if (patchedItem == after.end() || patchedItem->second != data || !expected.count(item)) continue;
    untouched++;
    auto stays = left.find(item);
    if (stays == left.end() || stays->second != data) changed.push_back(item);
  }
  check(changed.empty(),
        "the " + std::to_string(untouched) + " items from before the patch that neither the patch nor the log touch "
        "are as they were", Joined(changed));
  return result;
}
