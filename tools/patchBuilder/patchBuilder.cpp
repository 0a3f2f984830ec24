#include "tools/patchBuilder/patchBuilder.hpp"

#include "El/QStream/crc32.hpp"
#include "El/QStream/qstream.hpp"
#include "KVSPatch/patchBuilderRules.hpp"
#include "KVSPatch/patchDescription.hpp"
#include "Setup/Common/winHandles.hpp"
#include "tools/patchBuilder/builderSupport.hpp"
#include "tools/patchBuilder/descriptionSigner.hpp"
#include "tools/patchBuilder/payloadWriter.hpp"

#include <algorithm>
#include <cstdio>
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
constexpr DWORD ReadBlock = 1 << 20;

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
  if (size > LargestMember)
  {
    error = path + ": larger than a resource can be";
    return false;
  }
  bytes.resize(size_t(size));
  for (size_t at = 0; at < bytes.size();)
  {
    DWORD done = 0;
    DWORD want = DWORD(std::min<size_t>(ReadBlock, bytes.size() - at));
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
  std::string base = relative.empty() ? folder : folder + "\\" + relative;
  WIN32_FIND_DATAA found;
  UniqueFindHandle find(FindFirstFileA((base + "\\*").c_str(), &found));
  if (!find)
  {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return true;
    error = SystemError(base + ": cannot list it", code);
    return false;
  }
  do
  {
    std::string name = found.cFileName;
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
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return strcmp(BuildResourceName(a.c_str()), BuildResourceName(b.c_str())) < 0;
  });
  return true;
}

// The text description parsed with the configuration parser and written in
// the binarized form, then read back as a patcher reads it.
bool BinarizeDescription(const std::string& path, Bytes& bytes, std::string& error)
{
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

class PayloadList
{
public:
  bool Add(const std::string& name, Bytes data, std::string& error)
  {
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
  std::set<std::string> _names;
  std::vector<Resource> _resources;
};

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
    if (const char* problem = FormatCrcListLine(file.c_str(), crc, size == 0, line))
    {
      error = list.folder + "\\" + file + ": cannot be listed: " + problem;
      return false;
    }
    text += line.CStr();
  }
  return payload.Add(CrcListResourceName(list.version).CStr(), Bytes(text.begin(), text.end()), error);
}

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
  if (!CopyFileA(request.exe.c_str(), request.out.c_str(), FALSE))
  {
    error = SystemError(request.out + ": cannot write it", GetLastError());
    return false;
  }
  SetFileAttributesA(request.out.c_str(), FILE_ATTRIBUTE_NORMAL);
  PayloadWriter writer;
  bool written = writer.Begin(request.out, error);
  for (const Resource& resource : payload.Resources())
  {
    if (!written) break;
    written = writer.Add(resource.name, resource.data.data(), uint32_t(resource.data.size()), error);
  }
  if (written) written = writer.Commit(error);
  return written;
}
} // namespace

bool BuildPatch(const BuildRequest& request, std::string& error)
{
  if (SamePath(request.exe, request.out))
  {
    error = "--out names the --exe program itself";
    return false;
  }
  Bytes key, program, tool, description;
  if (!ReadWholeFile(request.key, key, error) || !ReadWholeFile(request.exe, program, error) ||
      !ReadWholeFile(request.xdelta3, tool, error) || !SameMachine(request.exe, program, request.xdelta3, tool, error))
    return false;

  std::vector<std::string> existing;
  if (!ListPayloadNames(request.exe, existing, error)) return false;
  if (!existing.empty())
  {
    error = request.exe + ": carries a payload already (" + existing.front() + "); give the patcher as built";
    return false;
  }

  Bytes signature;
  if (!BinarizeDescription(request.description, description, error) ||
      !SignPatchDescription(description.data(), uint32_t(description.size()), key, signature, error))
    return false;

  PayloadList payload;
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

  if (!WritePatch(request, payload, error))
  {
    DeleteFileA(request.out.c_str());
    return false;
  }
  size_t bytes = 0;
  for (const Resource& resource : payload.Resources()) bytes += resource.data.size();
  printf("patchBuilder: %s: %zu resources, %zu bytes\n", request.out.c_str(), payload.Resources().size(), bytes);
  return true;
}
