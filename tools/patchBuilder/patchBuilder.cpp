/*
 * Builds a patch program: a copy of the patcher with the signed description, xdelta3 and the
 * payload members added as resources. BuildPatch checks its inputs, gathers every member's bytes
 * in one PayloadList and only then lets WritePatch touch the output, so a failure while gathering
 * leaves an existing output file as it was. Members come from checksum lists, folder sets, single
 * files and deltas made in a temporary work folder. Whatever comes from a set, a single file or a
 * delta passes the checks of PayloadList::AddMember.
 */
#include "tools/patchBuilder/patchBuilder.hpp"

#include "El/QStream/crc32.hpp"
#include "El/QStream/qstream.hpp"
#include "KVSPatch/createActions.hpp"
#include "KVSPatch/fileUtils.hpp"
#include "KVSPatch/patchBuilderRules.hpp"
#include "KVSPatch/patchDescription.hpp"
#include "KVSPatch/version.hpp"
#include "Setup/Common/folderTree.hpp"
#include "Setup/Common/winHandles.hpp"
#include "tools/patchBuilder/builderSupport.hpp"
#include "tools/patchBuilder/descriptionSigner.hpp"
#include "tools/patchBuilder/payloadWriter.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

// One resource of the patch, its bytes held until the update is written.
struct Resource
{
  std::string name;
  Bytes data;
};

// Resources are data, so their sizes stay within what every image can hold.
constexpr LONGLONG LargestMember = 0x7FFFFFFF;
// Bounds a single read, and with it the memory that FileChecksum needs for a file of any size.
constexpr DWORD ReadBlock = 1 << 20;

// Sharing is for reading only, so nobody can write to the file while the handle is open. Both read
// loops rely on this: they take the size once and expect that many bytes.
bool OpenForReading(const std::string& path, UniqueHandle& file, LONGLONG& size, std::string& error)
{
  file.Reset(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER length;
  if (!file || !GetFileSizeEx(file.Get(), &length))
  {
    error = SystemError(path + ": cannot read it", GetLastError());
    return false;
  }
  size = length.QuadPart;
  return true;
}

bool ReadWholeFile(const std::string& path, Bytes& bytes, std::string& error)
{
  UniqueHandle file;
  LONGLONG size = 0;
  if (!OpenForReading(path, file, size, error)) return false;
  // Checked before the buffer is allocated; it also keeps the later casts of a member's size to 32
  // bits exact.
  if (size > LargestMember)
  {
    error = path + ": larger than a resource can be";
    return false;
  }
  bytes.resize(size_t(size));
  for (size_t at = 0; at < bytes.size();)
  {
    DWORD done = 0;
    // A file of 2500000 bytes is read as 1048576, 1048576 and 402848. An empty file skips the loop
    // and gives an empty vector, which callers must judge for themselves.
    DWORD want = DWORD(std::min<size_t>(ReadBlock, bytes.size() - at));
    // A read of no bytes before the expected end counts as a failure; otherwise the loop would
    // never finish.
    if (!ReadFile(file.Get(), bytes.data() + at, want, &done, nullptr) || done == 0)
    {
      error = SystemError(path + ": cannot read it", GetLastError());
      return false;
    }
    at += done;
  }
  return true;
}

// The finished CRC-32 of a whole file and its size, read a block at a time.
bool FileChecksum(const std::string& path, uint32_t& crc, LONGLONG& size, std::string& error)
{
  UniqueHandle file;
  if (!OpenForReading(path, file, size, error)) return false;
  CrcCalculator calculator;
  calculator.Reset();
  Bytes block(ReadBlock);
  // An empty file passes through with the checksum of no data; the caller recognizes it by the
  // size.
  for (LONGLONG left = size; left > 0;)
  {
    DWORD done = 0;
    DWORD want = DWORD(std::min<LONGLONG>(ReadBlock, left));
    if (!ReadFile(file.Get(), block.data(), want, &done, nullptr) || done == 0)
    {
      error = SystemError(path + ": cannot read it", GetLastError());
      return false;
    }
    calculator.Add(block.data(), ptrdiff_t(done));
    left -= done;
  }
  crc = calculator.Result();
  return true;
}

// A file that cannot be queried counts as not empty. Both halves of the size matter: a file of
// exactly 4 GiB has a low half of 0.
bool IsEmptyFile(const std::string& path)
{
  WIN32_FILE_ATTRIBUTE_DATA data;
  return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) &&
         !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && data.nFileSizeLow == 0 && data.nFileSizeHigh == 0;
}

bool IsFolder(const std::string& path)
{
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A folder link could lead anywhere, even back up the tree: it is refused
// rather than followed or silently left out.
bool ListInto(const std::string& folder, const std::string& relative, std::vector<std::string>& files,
              std::string& error)
{
  // folder stays the same through the recursion and only relative grows, so a file x.dll found in
  // "bin" is stored as "bin\x.dll".
  std::string base = relative.empty() ? folder : folder + "\\" + relative;
  WIN32_FIND_DATAA found;
  UniqueFindHandle find(FindFirstFileA((base + "\\*").c_str(), &found));
  if (!find)
  {
    DWORD code = GetLastError();
    // An empty folder normally still yields "." and "..", but an empty drive root has neither and
    // reports this code.
    if (code == ERROR_FILE_NOT_FOUND) return true;
    error = SystemError(base + ": cannot list it", code);
    return false;
  }
  do
  {
    std::string name = found.cFileName;
    // Following these two entries would make the recursion endless.
    if (name == "." || name == "..") continue;
    std::string path = relative.empty() ? name : relative + "\\" + name;
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      files.push_back(path);
    else if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    {
      error = folder + "\\" + path + ": a folder link, not followed";
      return false;
    }
    else if (!ListInto(folder, path, files, error))
      return false;
  } while (FindNextFileA(find.Get(), &found));
  // FindNextFileA returns false both at the end and on an error. Only the code tells them apart,
  // and without this test a listing cut short would pass as complete.
  DWORD code = GetLastError();
  if (code != ERROR_NO_MORE_FILES)
  {
    error = SystemError(base + ": cannot list it", code);
    return false;
  }
  return true;
}

// The files below folder as relative paths, in the order of their resource names.
bool ListFiles(const std::string& folder, std::vector<std::string>& files, std::string& error)
{
  if (!IsFolder(folder))
  {
    error = folder + ": no such folder";
    return false;
  }
  files.clear();
  if (!ListInto(folder, "", files, error)) return false;
  // The file system promises no order of its own, so sorting makes the payload order repeatable.
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return strcmp(BuildResourceName(a.c_str()), BuildResourceName(b.c_str())) < 0;
  });
  return true;
}

// The text description parsed with the configuration parser and written in
// the binarized form, then read back as a patcher reads it.
bool BinarizeDescription(const std::string& path, Bytes& bytes, std::string& error)
{
  // Checked here so that a missing file gets its own message and not a parser result.
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
  {
    error = path + ": no such file";
    return false;
  }
  ParamFile text;
  int result = text.ParseText(path.c_str());
  if (result != 0)
  {
    error = path + ": not a configuration text (parser result " + std::to_string(result) + ")";
    return false;
  }
  QOStrStream out;
  if (!text.SaveBinStream(out))
  {
    error = path + ": cannot be written binarized";
    return false;
  }
  // The check below parses the very bytes that are handed back to be signed and stored, not the
  // text they came from.
  QIStrStream in;
  in.InitFromOStream(out);
  bytes.resize(size_t(in.GetSize()));
  if (!bytes.empty()) in.Read(bytes.data(), bytes.size());

  ParamFile check;
  if (in.Fail() || !LoadPatchDescription(check, bytes.data(), bytes.size()))
  {
    error = path + ": the binarized description does not read back";
    return false;
  }
  // Missing required keys are reported here, as the patcher would report them.
  PatchDescription description = ReadPatchDescription(check);
  printf("patchBuilder: VERSION.CFG: %s %s\n", description.isPatch ? "patch" : "add-on",
         description.version.CStr());
  return true;
}

// Gathers the resources and refuses a second one of the same name. Add expects a name that is
// already in resource form; AddMember first brings the given name into that form, which is why
// names differing only in letter case collide.
class PayloadList
{
public:
  bool Add(const std::string& name, Bytes data, std::string& error)
  {
    // The same test catches clashes between sources, such as a --member that a --set or a --diff
    // step supplies too.
    if (!_names.insert(name).second)
    {
      error = name + ": given twice (letter case does not count)";
      return false;
    }
    _resources.push_back({name, std::move(data)});
    return true;
  }

  // A member named by the builder's user: checked before it is read.
  bool AddMember(const std::string& given, const std::string& file, std::string& error)
  {
    std::string name = BuildResourceName(given.c_str()).CStr();
    const char* problem = nullptr;
    // The resource form of the name is what gets checked, while the message shows the spelling
    // that the user gave.
    if (ClassifyBuildMember(name.c_str(), problem) == BuildMemberKind::NotAMember)
    {
      error = given + ": " + problem;
      return false;
    }
    Bytes data;
    if (!ReadWholeFile(file, data, error)) return false;
    if (data.empty())
    {
      error = given + ": an empty file (a resource cannot be empty, and a patcher counts an empty file as missing)";
      return false;
    }
    return Add(name, std::move(data), error);
  }

  const std::vector<Resource>& Resources() const { return _resources; }

private:
  // The set only answers whether a name is taken; the vector keeps the order of adding, which is
  // the order of writing.
  std::set<std::string> _names;
  std::vector<Resource> _resources;
};

// The prefix is checked once, before the folder is listed, so a wrong one is reported even for an
// empty folder. With prefix Add, the file data\x.pbo becomes the member Add\data\x.pbo. A folder
// without files adds nothing and is no error.
bool AddSet(const BuildSet& set, PayloadList& payload, std::string& error)
{
  if (BuildSetPrefixKind(set.prefix.c_str()) == BuildMemberKind::NotAMember)
  {
    error = "--set " + set.prefix + ": no payload set (All, Tmp, Add, M.mm, M.mm-M2.mm2 or DFF)";
    return false;
  }
  std::vector<std::string> files;
  if (!ListFiles(set.folder, files, error)) return false;
  for (const std::string& file : files)
    if (!payload.AddMember(set.prefix + "\\" + file, set.folder + "\\" + file, error)) return false;
  return true;
}

// The inverse of the parsed form major * 100 + minor: 103 gives "1.03".
std::string VersionText(int32_t version)
{
  char text[32];
  FormatVersion(version, text, int(sizeof text));
  return text;
}

// What the patch will not do as asked, said loudly: the build goes on.
void Warn(const std::string& text)
{
  fprintf(stderr, "patchBuilder: WARNING: %s\n", text.c_str());
  fflush(stderr);
}

// Joins one line per file into a single text resource for the version. Unlike a set, a folder
// without files is an error here, since it would make a list that checks nothing.
bool AddCrcList(const BuildCrcList& list, PayloadList& payload, std::string& error)
{
  std::vector<std::string> files;
  if (!ListFiles(list.folder, files, error)) return false;
  if (files.empty())
  {
    error = list.folder + ": no files to list";
    return false;
  }
  std::string text;
  for (const std::string& file : files)
  {
    uint32_t crc = 0;
    LONGLONG size = 0;
    if (!FileChecksum(list.folder + "\\" + file, crc, size, error)) return false;
    // A patcher counts an empty listed file as missing: only a warning line
    // can list it without failing every check.
    RString line;
    // A null result means that line was filled; anything else is the reason why it was not.
    if (const char* problem = FormatCrcListLine(file.c_str(), crc, size == 0, line))
    {
      // No line can name such a path: the file goes unchecked, and whoever
      // builds the patch must know that its check is weaker for it.
      if (strchr(file.c_str(), ' '))
      {
        Warn("--crc " + VersionText(list.version) + " leaves out " + list.folder + "\\" + file + ": " + problem +
             ". A patcher will never check this file.");
        continue;
      }
      error = list.folder + "\\" + file + ": cannot be listed: " + problem;
      return false;
    }
    text += line.CStr();
  }
  // Reached with no text only when every file was left out for a space in its path, since any
  // other problem has returned already.
  if (text.empty())
  {
    error = "--crc " + VersionText(list.version) + ": no file of " + list.folder + " can be listed";
    return false;
  }
  // The text comes from memory and not from a file, so it goes straight to Add; the test above has
  // made sure that it is not empty.
  return payload.Add(CrcListResourceName(list.version).CStr(), Bytes(text.begin(), text.end()), error);
}

// Members the builder makes live in a folder of their own until their bytes
// are read; the folder goes with the object.
class WorkFolder
{
public:
  WorkFolder() = default;
  ~WorkFolder()
  {
    // Create sets _path only for a folder that it made itself, so a failed Create leaves nothing
    // to delete and a folder of someone else is not touched.
    if (!_path.empty()) DeleteFolderTree(_path.c_str(), true);
  }
  // A copy would delete the folder while the other object still uses it.
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  bool Create(std::string& error)
  {
    char temp[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof temp, temp);
    // When the buffer is too small the call returns the size it needs, so a large n is a failure
    // too. The path it gives ends in a backslash, which is why the name is appended directly.
    if (n == 0 || n >= sizeof temp)
    {
      error = SystemError("no temporary folder for the deltas", GetLastError());
      return false;
    }
    // The process id keeps builders running side by side apart, and the counter steps over
    // leftovers: if kvbuild-4242-0 exists, process 4242 takes kvbuild-4242-1. Creating the folder
    // is itself the test whether the name is free, so no other process can slip in between.
    for (unsigned attempt = 0; attempt < 1000; ++attempt)
    {
      char name[64];
      snprintf(name, sizeof name, "kvbuild-%lu-%u", static_cast<unsigned long>(GetCurrentProcessId()), attempt);
      std::string path = std::string(temp) + name;
      if (CreateDirectoryA(path.c_str(), nullptr))
      {
        _path = path;
        return true;
      }
      // Any other error would most likely repeat for every name, so it ends the search.
      if (GetLastError() != ERROR_ALREADY_EXISTS)
      {
        error = SystemError(path + ": cannot make it", GetLastError());
        return false;
      }
    }
    error = std::string(temp) + ": no free name for a work folder";
    return false;
  }
  const std::string& Path() const { return _path; }

private:
  std::string _path;
};

// One step between two neighbouring versions. The pointers refer to entries of the request's diffs
// and own nothing, so that vector must not change while a plan is in use.
struct StepPlan
{
  const BuildDiff* from;
  const BuildDiff* to;
  std::string prefix; // M.mm-M.mm2
};

// A patcher steps one minor version at a time within the installed major
// version, so the versions given must follow one another that way.
bool PlanVersionSteps(const std::vector<BuildDiff>& diffs, std::vector<StepPlan>& steps, std::string& error)
{
  // Sorting lets --diff options come in any order. Given 1.04, 1.02 and 1.03, the plan is
  // 1.02-1.03 and then 1.03-1.04. Without any diffs the plan is empty and the call succeeds, which
  // a request with only chains depends on.
  std::vector<const BuildDiff*> sorted;
  for (const BuildDiff& diff : diffs) sorted.push_back(&diff);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const BuildDiff* a, const BuildDiff* b) { return a->version < b->version; });
  if (sorted.size() == 1)
  {
    error = "--diff " + VersionText(sorted[0]->version) + ": a version step needs the version before or after it too";
    return false;
  }
  for (size_t i = 1; i < sorted.size(); ++i)
  {
    int32_t from = sorted[i - 1]->version, to = sorted[i]->version;
    if (from == to)
    {
      error = "--diff " + VersionText(to) + " given twice";
      return false;
    }
    // 102 to 103 passes and 102 to 104 leaves a gap. 199 to 200 differs by one as a number, but
    // 199 / 100 is 1 and 200 / 100 is 2, so the second test refuses the change of major version.
    if (to != from + 1 || to / 100 != from / 100)
    {
      error = "--diff: no step from " + VersionText(from) + " to " + VersionText(to) +
              ": a patcher steps one minor version at a time within a major version";
      return false;
    }
    steps.push_back({sorted[i - 1], sorted[i], VersionText(from) + "-" + VersionText(to)});
  }
  return true;
}

// A file of either folder of a pair, spelled as the newer folder spells it.
struct PairedFile
{
  std::string relative;
  bool inOld = false;
  bool inNew = false;
};

bool ListPairedFiles(const std::string& oldFolder, const std::string& newFolder, std::vector<PairedFile>& paired,
                     std::string& error)
{
  std::vector<std::string> oldFiles, newFiles;
  if (!ListFiles(oldFolder, oldFiles, error) || !ListFiles(newFolder, newFiles, error)) return false;
  // Names are matched as a patcher looks them up: without letter case.
  std::map<std::string, PairedFile> byName;
  for (const std::string& file : oldFiles)
  {
    PairedFile& entry = byName[BuildResourceName(file.c_str()).CStr()];
    entry.relative = file;
    entry.inOld = true;
  }
  // This loop runs second so that the newer spelling replaces the older one: "Bin\A.dll" in the
  // old folder and "bin\a.dll" in the new one share an entry that reads "bin\a.dll" with both
  // flags set.
  for (const std::string& file : newFiles)
  {
    PairedFile& entry = byName[BuildResourceName(file.c_str()).CStr()];
    entry.relative = file;
    entry.inNew = true;
  }
  paired.clear();
  for (auto& [name, file] : byName) paired.push_back(file);
  return true;
}

// The version steps: every file of two neighbouring versions becomes the
// entry the creating action writes, and the entries are the step's set.
bool AddVersionSteps(const BuildRequest& request, const WorkFolder& work, PayloadList& payload, std::string& error)
{
  std::vector<StepPlan> steps;
  if (!PlanVersionSteps(request.diffs, steps, error)) return false;
  for (const StepPlan& step : steps)
  {
    std::vector<PairedFile> files;
    if (!ListPairedFiles(step.from->folder, step.to->folder, files, error)) return false;
    if (files.empty()) continue;
    std::string folder = work.Path() + "\\" + step.prefix;
    auto action = CreateCreatePatch(true, request.encoder.c_str());
    int made = 0;
    for (const PairedFile& file : files)
    {
      // Both paths are built even when only one side has the file; for an added or a removed file
      // the other path names nothing.
      std::string oldFile = step.from->folder + "\\" + file.relative;
      std::string newFile = step.to->folder + "\\" + file.relative;
      // An added file travels as its copy, and a resource cannot be empty.
      if (!file.inOld && IsEmptyFile(newFile))
      {
        Warn("--diff " + VersionText(step.to->version) + " leaves out " + newFile +
             ": an empty added file cannot travel in the version step " + step.prefix +
             " (a resource cannot be empty). A patched installation will not have this file; a checksum list " +
             "names an empty file only as a warning, since a patcher counts it as missing.");
        continue;
      }
      std::string base = folder + "\\" + file.relative + ".upd";
      // Files lie at any depth, so the folders leading to the entry have to exist before the
      // action writes it.
      MakeFolderChain(base.c_str());
      if (action->Do(oldFile.c_str(), newFile.c_str(), base.c_str(), 1) != PatchActionDone)
      {
        error = step.prefix + "\\" + file.relative + ": its step entry could not be made";
        return false;
      }
      ++made;
    }
    // The work folder is listed like a --set folder, so the entries are taken under the names the
    // action gave them. When nothing was made the folder may not exist, and listing it would fail
    // the build.
    if (made > 0 && !AddSet({step.prefix, folder}, payload, error)) return false;
  }
  return true;
}

// The delta chains: a delta from every old file to its changed new version,
// named by the old file's checksum, which is how a patcher finds it.
bool AddDeltaChains(const BuildRequest& request, const WorkFolder& work, PayloadList& payload, std::string& error)
{
  // Two chains that start from the same old file at the same relative path give the same member
  // name, so the second is refused as given twice.
  for (const BuildChain& chain : request.chains)
  {
    std::vector<PairedFile> files;
    if (!ListPairedFiles(chain.oldFolder, chain.newFolder, files, error)) return false;
    for (const PairedFile& file : files)
    {
      // A delta needs both sides, so added and removed files are passed over; unchanged files are
      // dropped just below.
      if (!file.inOld || !file.inNew) continue;
      std::string oldFile = chain.oldFolder + "\\" + file.relative;
      std::string newFile = chain.newFolder + "\\" + file.relative;
      if (CompareFilesBinary(oldFile.c_str(), newFile.c_str()) == 0) continue;
      uint32_t crc = 0;
      LONGLONG size = 0;
      if (!FileChecksum(oldFile, crc, size, error)) return false;
      char suffix[16];
      // Eight digits with leading zeros: for the checksum 0xABCD, data\x.pbo becomes
      // DFF\data\x.pbo.!0000ABCD.
      snprintf(suffix, sizeof suffix, ".!%08X", unsigned(crc));
      std::string name = "DFF\\" + file.relative + suffix;
      std::string delta = work.Path() + "\\" + name;
      MakeFolderChain(delta.c_str());
      if (!RunXdelta3Encode(oldFile.c_str(), newFile.c_str(), delta.c_str(), request.encoder.c_str()))
      {
        error = name + ": the delta could not be made";
        return false;
      }
      // The delta's bytes are read into the payload here, so the file in the work folder is not
      // needed afterwards.
      if (!payload.AddMember(name, delta, error)) return false;
    }
  }
  return true;
}

bool AddMadeMembers(const BuildRequest& request, PayloadList& payload, std::string& error)
{
  // A request without diffs and chains needs neither an encoder nor a work folder.
  if (request.diffs.empty() && request.chains.empty()) return true;
  // The builder never runs a stray xdelta3 found through the program search.
  if (request.encoder.empty())
  {
    error = "no xdelta3 to make the deltas with";
    return false;
  }
  // Must outlive both calls below, which write into it. It is deleted on return, on failure as
  // well, when the bytes are already held by the payload.
  WorkFolder work;
  return work.Create(error) && AddVersionSteps(request, work, payload, error) &&
         AddDeltaChains(request, work, payload, error);
}

// Compares the absolute forms without letter case, so "patch.exe" and ".\PATCH.EXE" match. A
// result of at least the buffer size means that the path did not fit; such a path, like one that
// cannot be resolved, counts as different.
bool SamePath(const std::string& a, const std::string& b)
{
  char fullA[MAX_PATH * 4], fullB[MAX_PATH * 4];
  DWORD n = GetFullPathNameA(a.c_str(), sizeof fullA, fullA, nullptr);
  DWORD m = GetFullPathNameA(b.c_str(), sizeof fullB, fullB, nullptr);
  return n > 0 && m > 0 && n < sizeof fullA && m < sizeof fullB && _stricmp(fullA, fullB) == 0;
}

// Machine of the patcher and of xdelta3: the patch starts that xdelta3 on
// the patcher's machine.
bool SameMachine(const std::string& exe, const Bytes& program, const std::string& xdelta3, const Bytes& tool,
                 std::string& error)
{
  uint16_t machine = PeImageMachine(program.data(), program.size());
  uint16_t toolMachine = PeImageMachine(tool.data(), tool.size());
  // A machine of 0 means that the bytes are no program image; if both files fail, the patcher is
  // the one named.
  if (machine == 0 || toolMachine == 0)
  {
    error = (machine == 0 ? exe : xdelta3) + ": not a Windows program";
    return false;
  }
  if (machine != toolMachine)
  {
    char text[160];
    snprintf(text, sizeof text, ": for machine 0x%04X, the patcher for 0x%04X", unsigned(toolMachine),
             unsigned(machine));
    error = xdelta3 + text;
    return false;
  }
  return true;
}

bool WritePatch(const BuildRequest& request, const PayloadList& payload, std::string& error)
{
  // FALSE lets the copy replace an output file from an earlier build.
  if (!CopyFileA(request.exe.c_str(), request.out.c_str(), FALSE))
  {
    error = SystemError(request.out + ": cannot write it", GetLastError());
    return false;
  }
  // CopyFileA carries the attributes over, so a read-only patcher would give a read-only copy that
  // cannot be updated.
  SetFileAttributesA(request.out.c_str(), FILE_ATTRIBUTE_NORMAL);
  PayloadWriter writer;
  bool written = writer.Begin(request.out, error);
  for (const Resource& resource : payload.Resources())
  {
    // written holds the first failure: after it no further resource is added, Commit is not
    // reached, and error keeps the message of the step that failed.
    if (!written) break;
    written = writer.Add(resource.name, resource.data.data(), uint32_t(resource.data.size()), error);
  }
  if (written) written = writer.Commit(error);
  return written;
}
} // namespace

bool BuildPatch(const BuildRequest& request, std::string& error)
{
  // Copying the patcher onto itself cannot work, and the deletion after a failed write would then
  // remove the patcher.
  if (SamePath(request.exe, request.out))
  {
    error = "--out names the --exe program itself";
    return false;
  }
  Bytes key, program, tool, description;
  // The paths are used as they stand: an empty xdelta3 is not replaced by a default here, so the
  // caller has to fill it in beforehand, and encoder too when deltas are to be made.
  if (!ReadWholeFile(request.key, key, error) || !ReadWholeFile(request.exe, program, error) ||
      !ReadWholeFile(request.xdelta3, tool, error) || !SameMachine(request.exe, program, request.xdelta3, tool, error))
    return false;

  std::vector<std::string> existing;
  // Members left from an earlier payload would mix with the new ones, and PayloadList knows only
  // the names added in this run.
  if (!ListPayloadNames(request.exe, existing, error)) return false;
  if (!existing.empty())
  {
    error = request.exe + ": carries a payload already (" + existing.front() + "); give the patcher as built";
    return false;
  }

  Bytes signature;
  // The signature covers the binarized bytes and not the text, so binarizing has to come first,
  // and the bytes must not change between signing and storing.
  if (!BinarizeDescription(request.description, description, error) ||
      !SignPatchDescription(description.data(), uint32_t(description.size()), key, signature, error))
    return false;

  PayloadList payload;
  // These names are written in resource form already and go straight to Add. Each buffer is moved
  // because this is its last use: the description has been signed and the tool's machine compared.
  if (!payload.Add("VERSION.CFG", std::move(description), error) ||
      !payload.Add("VERSION.CFG.SIGN", std::move(signature), error) ||
      !payload.Add("XDELTA3.EXE", std::move(tool), error))
    return false;
  for (const BuildCrcList& list : request.crcLists)
    if (!AddCrcList(list, payload, error)) return false;
  for (const BuildSet& set : request.sets)
    if (!AddSet(set, payload, error)) return false;
  for (const BuildMember& member : request.members)
    if (!payload.AddMember(member.name, member.file, error)) return false;
  // Deltas come last, so a mistake in the given lists, sets and members shows before any encoding
  // is done.
  if (!AddMadeMembers(request, payload, error)) return false;

  if (!WritePatch(request, payload, error))
  {
    // A failed write can leave a plain copy of the patcher or one with a partial payload, which
    // could be mistaken for a finished patch.
    DeleteFileA(request.out.c_str());
    return false;
  }
  // Counts the payload only; the patcher's own size is not part of the figure.
  size_t bytes = 0;
  for (const Resource& resource : payload.Resources()) bytes += resource.data.size();
  printf("patchBuilder: %s: %zu resources, %zu bytes\n", request.out.c_str(), payload.Resources().size(), bytes);
  return true;
}
