/*
 * Turns a sample game plan into folders on disk and installs one of the versions made.
 * MakeSampleGame writes the full tree of each version, puts a second copy of delta-patched files
 * under steps or chain, fills the sets with files shipped whole, and ends with the description and
 * the manifest that names those folders. InstallSampleGame needs a folder made that way: it copies
 * one version tree, writes an installer log beside it and records the game folder in the registry.
 * Failures travel up as false plus a text in error, and what was already written stays on disk.
 */
#include "tools/sampleGame/sampleGameMaker.hpp"

#include "KVSPatch/registryAccess.hpp"
#include "KVSPatch/xdelta3Runner.hpp"
#include "Setup/Common/winHandles.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <windows.h>

namespace
{
std::string SystemText(DWORD code)
{
  RString text = SystemErrorText(code);
  return "error " + std::to_string(code) + (text.IsEmpty() ? std::string() : std::string(": ") + text.CStr());
}

bool Fail(std::string& error, const std::string& what)
{
  // Reads the thread's last error, so call it right after the Windows call that failed. It returns
  // false so that callers can report and leave in one statement.
  error = what + " (" + SystemText(GetLastError()) + ")";
  return false;
}

bool IsFolder(const std::string& path)
{
  // INVALID_FILE_ATTRIBUTES has all bits set and would pass the directory test, so it is ruled out
  // first.
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Every folder of path, the last one included.
bool MakeFolders(const std::string& path, std::string& error)
{
  // The search starts at index 3 to step over a drive root such as C:\. For C:\a\b it makes C:\a,
  // then finds no further separator, and substr up to npos gives the whole path as the last
  // folder.
  for (size_t at = path.find_first_of("\\/", 3);; at = path.find_first_of("\\/", at + 1))
  {
    std::string folder = path.substr(0, at);
    // A folder that appears between the test and the call is no failure.
    if (!IsFolder(folder) && !CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return Fail(error, folder + ": cannot make the folder");
    if (at == std::string::npos) return true;
  }
}

// Splits at backslashes only and returns a path without one whole, so callers join their paths
// with a backslash.
std::string Parent(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

bool WriteBytes(const std::string& path, const std::string& bytes, std::string& error)
{
  if (!MakeFolders(Parent(path), error)) return false;
  UniqueHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return Fail(error, path + ": cannot write it");
  DWORD done = 0;
  // A short write counts as a failure too, even when WriteFile itself reports success.
  if (!WriteFile(file.Get(), bytes.data(), DWORD(bytes.size()), &done, nullptr) || done != bytes.size())
    return Fail(error, path + ": cannot write it");
  return true;
}

bool CopyInto(const std::string& from, const std::string& to, std::string& error)
{
  if (!MakeFolders(Parent(to), error)) return false;
  // FALSE lets the copy replace an existing file.
  if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) return Fail(error, "cannot copy " + from + " to " + to);
  return true;
}

// Sets error only when it finds an entry; a missing folder counts as empty because the callers
// create it next.
bool EmptyOrMissing(const std::string& folder, std::string& error)
{
  if (!Exists(folder)) return true;
  WIN32_FIND_DATAA found;
  UniqueFindHandle find(FindFirstFileA((folder + "\\*").c_str(), &found));
  if (find)
    do
    {
      // Windows lists these two entries even in an empty folder.
      if (strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0)
      {
        error = folder + ": not empty";
        return false;
      }
    } while (FindNextFileA(find.Get(), &found));
  return true;
}

uint64_t FileSize(const std::string& path)
{
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
  return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::string FullPath(const std::string& path)
{
  char full[MAX_PATH * 4];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  // On success n leaves out the terminating null; when the buffer is too small, n is the size
  // needed, so it is not below sizeof full. In that case, or on failure (0), the path is returned
  // as given.
  return n > 0 && n < sizeof full ? std::string(full, n) : path;
}

std::string GameProgram(const std::string& programFolder, int32_t version)
{
  return programFolder + "\\sampleGameExe-" + SampleVersionText(version) + ".exe";
}

// One file as the version has it, into each of folders; size: its bytes.
// The bytes are made once: making them is the costly part.
bool WriteVersionOf(const SampleGamePlan& plan, const SampleFile& file, int32_t version,
                    const std::vector<std::string>& folders, const std::string& programFolder, uint64_t& size,
                    std::string& error)
{
  // Programs are not generated: a ready-built one for the version is copied from the program
  // folder.
  if (file._content == SampleContent::Program)
  {
    std::string program = GameProgram(programFolder, version);
    for (const std::string& folder : folders)
      if (!CopyInto(program, folder + "\\" + file._path, error)) return false;
    size = FileSize(program);
    return true;
  }
  std::string bytes = SampleFileBytes(plan, file, version);
  for (const std::string& folder : folders)
    if (!WriteBytes(folder + "\\" + file._path, bytes, error)) return false;
  // The size of one copy, however many folders received it.
  size = bytes.size();
  return true;
}

bool WriteManifest(const std::string& made, std::string& error)
{
  // Uses the same path rule as MakeSampleGame, so the manifest names the folders that were filled.
  auto folder = [&](const char* kind, int32_t version) { return SampleMadeFolder(made, kind, version); };
  std::string text = "# The sample game's patch to 1.03: patchBuilder --manifest this file, with\n"
                     "# --key, --exe and --out.\n";
  text += "--description " + made + "\\description.txt\n";
  // Each step checks what it patched against the list of its target version.
  text += "--crc 1.02=" + folder("versions", SampleMiddleVersion) + "\n";
  text += "--crc 1.03=" + folder("versions", SampleLastVersion) + "\n";
  // These set paths are spelled out and must match the folders MakeSampleGame fills, where the two
  // numbered ones come from SampleMadeFolder.
  text += "--set 1.01=" + made + "\\sets\\1.01\n";
  text += "--set 1.02=" + made + "\\sets\\1.02\n";
  text += "--set All=" + made + "\\sets\\all\n";
  text += "--set Tmp=" + made + "\\sets\\tmp\n";
  // Deltas: the version steps between the versions, one minor apart, and the delta chain.
  for (int32_t version : {SampleFirstVersion, SampleMiddleVersion, SampleLastVersion})
    text += "--diff " + SampleVersionText(version) + "=" + folder("steps", version) + "\n";
  // Two links, 1.01 to 1.02 and 1.02 to 1.03; the middle folder is the target of the first and the
  // source of the second.
  text += "--chain " + folder("chain", SampleFirstVersion) + "=" + folder("chain", SampleMiddleVersion) + "\n";
  text += "--chain " + folder("chain", SampleMiddleVersion) + "=" + folder("chain", SampleLastVersion) + "\n";
  return WriteBytes(made + "\\patch.manifest", text, error);
}
} // namespace

// Appends paths relative to folder and does not clear files first. Start with an empty relative;
// the recursion passes the growing subpath while folder stays the same. A folder that cannot be
// listed adds nothing.
void ListSampleFiles(const std::string& folder, const std::string& relative, std::vector<std::string>& files)
{
  std::string base = relative.empty() ? folder : folder + "\\" + relative;
  WIN32_FIND_DATAA found;
  UniqueFindHandle find(FindFirstFileA((base + "\\*").c_str(), &found));
  if (!find) return;
  do
  {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    std::string path = relative.empty() ? name : relative + "\\" + name;
    // Folders that are reparse points, such as junctions, are not entered, so the walk cannot loop
    // or leave the tree.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(path);
    else if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) ListSampleFiles(folder, path, files);
  } while (FindNextFileA(find.Get(), &found));
}

std::string SampleMadeFolder(const std::string& made, const char* kind, int32_t version)
{
  return made + "\\" + kind + "\\" + SampleVersionText(version);
}

bool MakeSampleGame(const SampleGamePlan& plan, const std::string& madeGiven, const std::string& programFolder,
                    std::vector<SampleVersionFigures>& figures, std::string& error)
{
  // The manifest stores paths built from this one, so a full path keeps them valid from any
  // current folder.
  std::string made = FullPath(madeGiven);
  if (!EmptyOrMissing(made, error) || !MakeFolders(made, error)) return false;
  const int32_t versions[] = {SampleFirstVersion, SampleMiddleVersion, SampleLastVersion};
  figures.clear();
  for (int32_t version : versions)
  {
    SampleVersionFigures f;
    f._version = version;
    for (const SampleFile& file : plan._files)
    {
      if (!file.ExistsIn(version))
      {
        // Relies on version numbers being consecutive. A file last present in 1.01 counts as
        // removed in 1.02 and not again in 1.03.
        if (file.ExistsIn(version - 1)) f._deleted++;
        continue;
      }
      // The full tree gets every file of the version; files carried by deltas also go to the
      // folder their deltas are built from.
      std::vector<std::string> folders = {SampleMadeFolder(made, "versions", version)};
      if (file._transport == SampleTransport::VersionStep) folders.push_back(SampleMadeFolder(made, "steps", version));
      if (file._transport == SampleTransport::DeltaChain) folders.push_back(SampleMadeFolder(made, "chain", version));
      uint64_t size = 0;
      if (!WriteVersionOf(plan, file, version, folders, programFolder, size, error)) return false;
      f._files++;
      f._bytes += size;
      // A new file counts as added only, not also as changed.
      if (version > SampleFirstVersion && !file.ExistsIn(version - 1)) f._added++;
      else if (SampleFileChangesIn(file, version)) f._changed++;
    }
    figures.push_back(f);
  }
  for (const SampleFile& file : plan._files)
  {
    uint64_t size = 0;
    // Both sets hold the 1.03 bytes: the folder is named after the version installed, not after
    // the contents.
    if (file._transport == SampleTransport::InstalledSet &&
        !WriteVersionOf(plan, file, SampleLastVersion,
                        {SampleMadeFolder(made, "sets", SampleFirstVersion),
                         SampleMadeFolder(made, "sets", SampleMiddleVersion)},
                        programFolder, size, error))
      return false;
    if (file._transport == SampleTransport::AllSet &&
        !WriteVersionOf(plan, file, SampleLastVersion, {made + "\\sets\\all"}, programFolder, size, error))
      return false;
  }
  // The manifest comes last and made started out empty, so a failure in any earlier step leaves no
  // manifest.
  return CopyInto(programFolder + "\\" + SampleGameNames._commandProgram,
                  made + "\\sets\\tmp\\" + SampleGameNames._commandProgram, error) &&
         WriteBytes(made + "\\description.txt", SamplePatchDescription(), error) && WriteManifest(made, error);
}

bool InstallSampleGame(const SampleGamePlan& plan, const std::string& made, int32_t version,
                       const std::string& gameFolder, std::string& error)
{
  std::string from = SampleMadeFolder(FullPath(made), "versions", version);
  if (!IsFolder(from))
  {
    error = from + ": no such folder";
    return false;
  }
  // The shortest path accepted has four characters, such as C:\G, which keeps out a bare drive
  // root. A trailing backslash would be doubled in the joined paths and stored in the registry.
  if (gameFolder.size() < 4 || gameFolder[1] != ':' || gameFolder.back() == '\\')
  {
    error = gameFolder + ": a full path without a trailing backslash expected";
    return false;
  }
  // Files are not installed over existing ones, so an earlier installation must be removed first.
  if (!EmptyOrMissing(gameFolder, error) || !MakeFolders(gameFolder, error)) return false;
  std::vector<std::string> files;
  ListSampleFiles(from, "", files);
  for (const std::string& file : files)
    if (!CopyInto(from + "\\" + file, gameFolder + "\\" + file, error)) return false;
  if (!WriteBytes(gameFolder + "\\" + SampleGameNames._uninstallLog, SampleInstallerLog(plan, version, gameFolder),
                  error))
    return false;
  // The registry is written only after all files and the log are in place, so a failed copy leaves
  // MAIN as it was.
  UniqueRegKey key = CreateRegistryKey(HKEY_LOCAL_MACHINE, SampleGameNames._configApp);
  if (!key || !WriteRegistryText(key.Get(), "MAIN", gameFolder.c_str()))
    return Fail(error, std::string("HKEY_LOCAL_MACHINE\\") + SampleGameNames._configApp + ": cannot write MAIN");
  return true;
}

bool SampleCheckResult::Passed() const
{
  // all_of is true for an empty list, so a result without checks is ruled out separately and does
  // not pass.
  return !_checks.empty() &&
         std::all_of(_checks.begin(), _checks.end(), [](const SampleCheck& c) { return c._passed; });
}
