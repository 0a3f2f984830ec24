// CheckPatchedSampleGame: what a patch to 1.03 must have left.

#include "tools/sampleGame/sampleGameMaker.hpp"
#include "tools/sampleGame/sampleReplay.hpp"

#include "KVSPatch/crcList.hpp"
#include "KVSPatch/fileCrc.hpp"
#include "KVSPatch/fileUtils.hpp"
#include "KVSPatch/patchBuilderRules.hpp"
#include "KVSPatch/registryAccess.hpp"
#include "Setup/Common/winHandles.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace
{
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool ReadWhole(const std::string& path, std::string& bytes)
{
  UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size;
  if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > (1 << 26)) return false;
  bytes.resize(size_t(size.QuadPart));
  DWORD done = 0;
  return bytes.empty() || (ReadFile(file.Get(), bytes.data(), DWORD(bytes.size()), &done, nullptr) && done == bytes.size());
}

std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size())
  {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& items, size_t most = 5)
{
  std::string text;
  for (size_t i = 0; i < items.size() && i < most; i++) text += (i ? ", " : "") + items[i];
  if (items.size() > most) text += ", ... (" + std::to_string(items.size()) + " in all)";
  return text;
}

class Checker
{
public:
  explicit Checker(SampleCheckResult& result) : _result(result) {}
  // A passed check reads as its text; a failed one adds what was found.
  void Check(bool passed, const std::string& text, const std::string& found = std::string())
  {
    _result._checks.push_back({passed, passed || found.empty() ? text : text + ": " + found});
  }

private:
  SampleCheckResult& _result;
};

// The 1.03 checksum list that travels in the patch, as the patcher reads it.
void CheckListedFiles(const SampleGamePlan& plan, const std::string& patchProgram, const std::string& gameFolder,
                      SampleCheckResult& result, Checker& check)
{
  UniqueModule patch(LoadLibraryExA(patchProgram.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  DWORD size = 0;
  const char* text =
      patch ? static_cast<const char*>(FindPayloadResource(&size, patch.Get(), CrcListResourceName(SampleLastVersion)))
            : nullptr;
  if (!text)
  {
    check.Check(false, "the patch's checksum list of 1.03", patchProgram + " has none");
    return;
  }
  AutoArray<CrcListEntry> entries;
  RString refused;
  std::string root = gameFolder + "\\";
  if (!ReadCrcList(text, size, root.c_str(), nullptr, nullptr, entries, refused))
  {
    check.Check(false, "the patch's checksum list of 1.03", std::string("refused at ") + refused.CStr());
    return;
  }

  std::set<std::string> listed;
  std::vector<std::string> missing, wrong;
  for (int i = 0; i < entries.Size(); i++)
  {
    const CrcListEntry& entry = entries[i];
    listed.insert(SampleLower(entry._name.CStr()));
    if (!Exists(entry._path.CStr()))
    {
      missing.push_back(entry._name.CStr());
      continue;
    }
    uint32_t crc = FileCrc(entry._path);
    bool equal = false;
    for (int c = 0; c < entry._crcs.Size(); c++) equal = equal || entry._crcs[c] == crc;
    if (!equal)
    {
      char text[64];
      snprintf(text, sizeof text, " (%08X)", unsigned(crc));
      wrong.push_back(std::string(entry._name.CStr()) + text);
    }
    result._filesChecked++;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(entry._path, GetFileExInfoStandard, &data))
      result._bytesChecked += (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  check.Check(missing.empty(), std::to_string(entries.Size()) + " files of the 1.03 checksum list present",
              "missing " + Joined(missing));
  check.Check(wrong.empty(), "their checksums those of 1.03", "other checksums in " + Joined(wrong));

  std::set<std::string> planned;
  for (const SampleFile& file : plan._files)
    if (file.ExistsIn(SampleLastVersion)) planned.insert(SampleLower(file._path));
  check.Check(planned == listed, "the checksum list names every file of the sample game's 1.03",
              std::to_string(listed.size()) + " listed, " + std::to_string(planned.size()) + " made");
}

void CheckFolder(const SampleGamePlan& plan, int32_t fromVersion, const std::string& gameFolder, Checker& check)
{
  std::vector<std::string> removed, leftovers;
  for (const SampleFile& file : plan._files)
    if (file.ExistsIn(fromVersion) && !file.ExistsIn(SampleLastVersion) && Exists(gameFolder + "\\" + file._path))
      removed.push_back(file._path);
  check.Check(removed.empty(), "the files 1.03 no longer has are gone", "still there: " + Joined(removed));

  // Files that should have gone are named above already.
  std::set<std::string> expected;
  for (const SampleFile& file : plan._files)
    if (file.ExistsIn(SampleLastVersion) || file.ExistsIn(fromVersion)) expected.insert(SampleLower(file._path));
  expected.insert(SampleLower(SampleGameNames._uninstallLog));
  expected.insert(SampleLower(SampleGameNames._commandTrace));
  // The uninstaller an installation puts beside its log.
  expected.insert("uninstall.exe");
  expected.insert("uninstall.csv");
  std::vector<std::string> files;
  ListSampleFiles(gameFolder, "", files);
  for (const std::string& file : files)
    if (!expected.count(SampleLower(file))) leftovers.push_back(file);
  check.Check(leftovers.empty(), "nothing else in the game folder (no temporary or stray files)",
              "found " + Joined(leftovers));
}

std::string RegistryName(const SampleRegistryValue& value)
{
  return std::string(value._user ? "HKCU\\" : "HKLM\\") + value._path + " " + value._name;
}

void CheckRegistry(const std::string& gameFolder, Checker& check)
{
  auto read = [](bool user, const std::string& path, const char* name, RString& text) {
    UniqueRegKey key = OpenRegistryKey(user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, path.c_str());
    return key && ReadRegistryText(key.Get(), name, 1024, &text);
  };
  RString text;
  bool found = read(false, SampleGameNames._configApp, "MAIN", text);
  check.Check(found && _stricmp(text, gameFolder.c_str()) == 0,
              std::string("HKLM\\") + SampleGameNames._configApp + " MAIN still names the game folder",
              found ? std::string("it reads ") + text.CStr() : std::string("it is gone"));
  for (const SampleRegistryValue& value : SampleWrittenRegistryValues())
  {
    found = read(value._user, value._path, value._name.c_str(), text);
    check.Check(found && value._value == text.CStr(), RegistryName(value) + " = \"" + value._value + "\"",
                found ? std::string("it reads \"") + text.CStr() + "\"" : std::string("not written"));
  }
  SampleRegistryValue skipped = SampleSkippedRegistryValue();
  check.Check(!read(skipped._user, skipped._path, skipped._name.c_str(), text),
              RegistryName(skipped) + " not written (another distribution's)", "it was written");
}

std::string CommonPrograms()
{
  char path[MAX_PATH];
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, path))) return std::string();
  return path;
}

std::string ShortcutPath()
{
  std::string programs = CommonPrograms();
  if (programs.empty()) return std::string();
  return programs + "\\" + SampleGameNames._shortcutGroup + "\\" + SampleGameNames._shortcutName + ".lnk";
}

// What the link says, read through the shell.
bool ReadShortcut(const std::string& path, std::string& target, std::string& arguments, std::string& folder,
                  std::string& description)
{
  HRESULT initialised = CoInitialize(nullptr);
  bool read = false;
  {
    ComPtr<IShellLinkA> link;
    ComPtr<IPersistFile> file;
    wchar_t wide[MAX_PATH];
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.PutVoid())) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.PutVoid())) &&
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) > 0 && SUCCEEDED(file->Load(wide, STGM_READ)))
    {
      char text[MAX_PATH * 2];
      read = SUCCEEDED(link->GetPath(text, sizeof text, nullptr, 0));
      target = read ? text : "";
      arguments = SUCCEEDED(link->GetArguments(text, sizeof text)) ? text : "";
      folder = SUCCEEDED(link->GetWorkingDirectory(text, sizeof text)) ? text : "";
      description = SUCCEEDED(link->GetDescription(text, sizeof text)) ? text : "";
    }
  }
  if (SUCCEEDED(initialised)) CoUninitialize();
  return read;
}

void CheckShortcut(const std::string& gameFolder, Checker& check)
{
  std::string path = ShortcutPath();
  std::string target, arguments, folder, description;
  if (path.empty() || !Exists(path) || !ReadShortcut(path, target, arguments, folder, description))
  {
    check.Check(false, "the shortcut in the Start menu", (path.empty() ? std::string("no programs folder") : path) +
                                                            " missing or unreadable");
    return;
  }
  std::string exe = gameFolder + "\\" + SampleGameNames._executable;
  bool fits = _stricmp(target.c_str(), exe.c_str()) == 0 && arguments == SampleGameNames._shortcutArguments &&
              _stricmp(folder.c_str(), gameFolder.c_str()) == 0 && description == SampleGameNames._shortcutDescription;
  check.Check(fits, "the shortcut " + path + " opens " + exe + " " + SampleGameNames._shortcutArguments,
              "it opens \"" + target + "\" \"" + arguments + "\" in \"" + folder + "\" (\"" + description + "\")");
}

void CheckCommandTrace(const std::string& gameFolder, Checker& check)
{
  std::string trace;
  std::string path = gameFolder + "\\" + SampleGameNames._commandTrace;
  bool read = ReadWhole(path, trace);
  std::string wanted = SampleLower(std::string("\\KVPatch\\") + SampleGameNames._commandProgram + " 1.03");
  check.Check(read && SampleLower(trace).find(wanted) != std::string::npos,
              "the command ran the \"Tmp\\\" set's " + std::string(SampleGameNames._commandProgram),
              read ? SampleGameNames._commandTrace + std::string(" reads \"") + trace + "\"" : path + " missing");
}

void CheckUninstallLog(const SampleGamePlan& plan, int32_t fromVersion, const std::string& gameFolder, Checker& check)
{
  std::string text;
  std::string path = gameFolder + "\\" + SampleGameNames._uninstallLog;
  if (!ReadWhole(path, text))
  {
    check.Check(false, "the uninstall log", path + " missing");
    return;
  }
  std::vector<std::string> lines = Lines(text);
  std::vector<std::string> installed = Lines(SampleInstallerLog(plan, fromVersion, gameFolder));
  bool kept = lines.size() >= installed.size() && std::equal(installed.begin(), installed.end(), lines.begin());
  check.Check(kept, "the uninstall log keeps the installer's " + std::to_string(installed.size()) + " lines",
              "they were changed");
  if (!kept) return;

  std::vector<std::string> twice;
  std::set<std::string> seen;
  for (size_t i = 0; i < lines.size(); i++)
    if (!seen.insert(SampleLower(lines[i])).second && i >= installed.size()) twice.push_back(lines[i]);
  check.Check(twice.empty(), "it was appended " + std::to_string(lines.size() - installed.size()) +
                               " lines, none that it held already",
              "again: " + Joined(twice));

  // Where each entry stands: folders must come before what they hold.
  auto at = [&](const std::string& line) {
    for (size_t i = 0; i < lines.size(); i++)
      if (_stricmp(lines[i].c_str(), line.c_str()) == 0) return int(i);
    return -1;
  };
  auto logged = [&](const std::string& file, std::vector<std::string>& problems) {
    int fileLine = at("F:" + file);
    if (fileLine < 0)
    {
      problems.push_back("no F:" + file);
      return;
    }
    for (size_t s = file.find('\\', 3); s != std::string::npos; s = file.find('\\', s + 1))
    {
      int folderLine = at("D:" + file.substr(0, s));
      if (folderLine < 0 || folderLine > fileLine) problems.push_back("no D:" + file.substr(0, s) + " before it");
    }
  };
  std::vector<std::string> problems;
  int added = 0;
  for (const SampleFile& file : plan._files)
    if (file.ExistsIn(SampleLastVersion) && !file.ExistsIn(fromVersion))
    {
      logged(gameFolder + "\\" + file._path, problems);
      added++;
    }
  check.Check(problems.empty(), "the " + std::to_string(added) + " added files and their folders logged",
              Joined(problems));

  problems.clear();
  std::string shortcut = ShortcutPath();
  if (!shortcut.empty()) logged(shortcut, problems);
  check.Check(!shortcut.empty() && problems.empty(), "the shortcut and its folders logged", Joined(problems));

  std::vector<std::string> stray;
  for (size_t i = installed.size(); i < lines.size(); i++)
  {
    std::string line = SampleLower(lines[i]);
    bool temporary = line.size() >= 4 && line.compare(line.size() - 4, 4, ".tmp") == 0;
    if (temporary || line.find("\\kvpatch") != std::string::npos) stray.push_back(lines[i]);
  }
  check.Check(stray.empty(), "no temporary file or \"Tmp\\\" set file logged", Joined(stray));
}
} // namespace

std::string SampleShortcutPath() { return ShortcutPath(); }

SampleCheckResult CheckPatchedSampleGame(const SampleGamePlan& plan, const std::string& patchProgram,
                                         int32_t fromVersion, const std::string& gameFolder)
{
  SampleCheckResult result;
  Checker check(result);
  CheckListedFiles(plan, patchProgram, gameFolder, result, check);
  CheckFolder(plan, fromVersion, gameFolder, check);
  CheckRegistry(gameFolder, check);
  CheckShortcut(gameFolder, check);
  CheckCommandTrace(gameFolder, check);
  CheckUninstallLog(plan, fromVersion, gameFolder, check);
  return result;
}
