#pragma once
// Helpers of the link tests: the game folders and the patch the build made
// for them, a game installation where the patcher looks for it, folder links
// planted in it from the host side, and folders compared by their files.

#include "KVSPatch/fileCrc.hpp"
#include "KVSPatch/registryAccess.hpp"
#include "KVSPatch/tests/patchTestSupport.hpp"
#include "KVSPatch/tests/registryTestSupport.hpp"
#include "Setup/Common/tests/accessListSupport.hpp"

#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winFileSupport.hpp"
#include "Es/tests/support/winTestSupport.hpp"
#include "Setup/Common/winHandles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <aclapi.h>
#include <windows.h>

namespace linkRuns
{
// A folder the build put together (games/NAME).
inline std::string LinkGamesFolder(const std::string& name)
{
  return BuildMachinePath(KV_LINK_GAMES) + "\\" + name;
}

inline std::string LinkPatchFile()
{
  // As BuildMachinePath makes it; gcc 12 warns falsely of its copies here.
  std::string path(KV_LINK_PATCH);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path.insert(0, "Z:");
}

// The links patch loaded as a payload module, for the tests in process.
inline HMODULE LinkPayload()
{
  static HMODULE module = LoadLibraryExA(LinkPatchFile().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  return module;
}

constexpr const char* LinkGameKey = "SOFTWARE\\KvsLinkRuns\\Links";
constexpr const char* LinkDisplayName = "Link Game";

// Every file below folder (no link entered) by its relative path, lower
// case, with its checksum.
inline void AddChecksums(const std::string& folder, const std::string& relative, std::map<std::string, uint32_t>& out)
{
  WIN32_FIND_DATAA found;
  std::string base = relative.empty() ? folder : folder + "\\" + relative;
  UniqueFindHandle find(FindFirstFileA((base + "\\*").c_str(), &found));
  if (!find) return;
  do
  {
    std::string name = found.cFileName;
    if (name == "." || name == ".." || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    std::string path = relative.empty() ? name : relative + "\\" + name;
    std::transform(path.begin(), path.end(), path.begin(), [](char c) { return char(tolower((unsigned char)c)); });
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    {
      out[path + "\\"] = 0;
      AddChecksums(folder, path, out);
    }
    else
    {
      out[path] = FileCrc((folder + "\\" + path).c_str());
    }
  } while (FindNextFileA(find.Get(), &found));
}

// Files (with their checksums) and folders (ending in '\') below folder.
inline std::map<std::string, uint32_t> ContentBelow(const std::string& folder)
{
  std::map<std::string, uint32_t> content;
  AddChecksums(folder, std::string(), content);
  return content;
}

// Everything below from into to, made first when missing.
inline void CopyFolder(const std::string& from, const std::string& to)
{
  std::filesystem::create_directories(to);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(from))
  {
    std::filesystem::path target = to / std::filesystem::relative(entry.path(), from);
    if (entry.is_directory()) std::filesystem::create_directories(target);
    else EXPECT_TRUE(std::filesystem::copy_file(entry.path(), target)) << entry.path();
  }
}

// The rights an allowing entry of the folder's list grants a well-known SID.
inline ACCESS_MASK AllowedTo(const std::string& folder, WELL_KNOWN_SID_TYPE type)
{
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR read = nullptr;
  if (GetNamedSecurityInfoA(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &read) != ERROR_SUCCESS)
    return ~ACCESS_MASK(0);
  UniqueLocalMemory freeRead(read);
  return AllowedAccess(dacl, type);
}

// The working folder's list as Wine keeps it too (it maps a list to the
// host's mode bits): everyone else is granted nothing, and no ordinary
// group any right to change the folder.
inline void ExpectOnlyAdministratorsChange(const std::string& folder)
{
  EXPECT_EQ(AllowedTo(folder, WinWorldSid), 0u) << folder;
  for (WELL_KNOWN_SID_TYPE type : {WinBuiltinUsersSid, WinAuthenticatedUserSid, WinInteractiveSid})
    EXPECT_EQ(AllowedTo(folder, type) & AnyWrite, 0u) << folder << ", well-known SID " << type;
}

// What an ordinary user would do to a program the patcher runs, and to the
// folder it lies in: each must fail while the patcher holds them.
inline void ExpectCannotSwap(const std::string& program)
{
  std::string folder = program.substr(0, program.find_last_of('\\'));
  std::string moved = folder + ".moved";
  EXPECT_FALSE(MoveFileExA(folder.c_str(), moved.c_str(), 0)) << folder << " was renamed";
  if (Exists(moved)) MoveFileExA(moved.c_str(), folder.c_str(), 0);
  EXPECT_FALSE(MoveFileExA(program.c_str(), (program + ".old").c_str(), 0)) << program << " was renamed";
  if (Exists(program + ".old")) MoveFileExA((program + ".old").c_str(), program.c_str(), 0);
  UniqueHandle written(CreateFileA(program.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(written) << program << " opened for writing";
  std::string planted = folder + "\\planted.exe";
  WriteFileBytes(planted, "MZ planted");
  EXPECT_FALSE(MoveFileExA(planted.c_str(), program.c_str(), MOVEFILE_REPLACE_EXISTING)) << program << " replaced";
  DeleteFileA(planted.c_str());
  EXPECT_FALSE(DeleteFileA(program.c_str())) << program << " deleted";
}

// Links made from the host side, to folders and to files, removed before
// anything else goes (the folders holding their targets may be removed next),
// however the case leaves; one that stays fails the case, since the next case
// would meet it (a link at the working folder refuses every later run).
class HostLinks
{
public:
  HostLinks() = default;
  ~HostLinks()
  {
    for (const std::string& link : _fileLinks) RemoveFileLink(link);
    for (const std::string& link : _links) RemoveFolderLink(link);
    for (const std::vector<std::string>* links : {&_fileLinks, &_links})
      for (const std::string& link : *links) EXPECT_FALSE(Exists(link)) << "the link " << link << " stays";
  }
  HostLinks(const HostLinks&) = delete;
  HostLinks& operator=(const HostLinks&) = delete;

  // The folder at path (removed first when it is there) becomes a link to target.
  bool Make(const std::string& path, const std::string& target)
  {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (Exists(path)) return false;
    // Taken before it is made: a link made but not seen as one goes too.
    _links.push_back(path);
    return MakeFolderLink(path, target);
  }

  // path (no file may be there) becomes a link to the file target.
  bool MakeToFile(const std::string& path, const std::string& target)
  {
    if (Exists(path)) return false;
    _fileLinks.push_back(path);
    return MakeFileLink(path, target);
  }

private:
  std::vector<std::string> _links;
  std::vector<std::string> _fileLinks;
};

// An installation of 1.01 (games/install) in a folder of its own, named by
// the value MAIN of HKEY_LOCAL_MACHINE\<the links patch's configApp>, with the
// uninstall log an installer would have begun, and a watched folder beside
// it, outside the game, for the targets of planted links. The folders and
// the key go with the object.
class LinkGame
{
public:
  LinkGame()
  {
    _folder = _dir.File("game");
    _outside = _dir.File("outside");
    CopyFolder(LinkGamesFolder("install"), _folder);
    std::filesystem::create_directories(_outside);
    WriteFileBytes(Log(), std::string(LinkDisplayName) + "\r\nD:" + _folder + "\r\nF:" + _folder + "\\game.exe\r\n");
    RemoveRegistryTree(HKEY_LOCAL_MACHINE, LinkGameKey);
    UniqueRegKey key = CreateRegistryKey(HKEY_LOCAL_MACHINE, LinkGameKey);
    EXPECT_TRUE(key && WriteRegistryText(key.Get(), "MAIN", _folder.c_str()));
  }
  ~LinkGame()
  {
    RemoveRegistryTree(HKEY_LOCAL_MACHINE, LinkGameKey);
    // Planted read-only: the folders go with what they hold.
    ClearReadOnly(_outside);
    ClearReadOnly(_folder);
  }
  LinkGame(const LinkGame&) = delete;
  LinkGame& operator=(const LinkGame&) = delete;

  // Without a trailing backslash.
  const std::string& Folder() const { return _folder; }
  std::string Path(const std::string& relative) const { return _folder + "\\" + relative; }
  std::string Log() const { return Path("UnInstall.log"); }
  // The folder outside the game that planted links lead to.
  const std::string& Outside() const { return _outside; }
  std::string OutsidePath(const std::string& relative) const { return _outside + "\\" + relative; }

  // The game's folder relative becomes a link to the outside folder, which
  // gets the game's files of it first (so that what would act through the
  // link finds what it looks for).
  bool PlantLink(const std::string& relative)
  {
    if (Exists(Path(relative))) CopyFolder(Path(relative), _outside);
    return _links.Make(Path(relative), _outside);
  }

  // The game's file relative (its folders made when missing) becomes a link
  // to a file outside the game that holds what the game's file held
  // (contents when there was none), so that what would act through the
  // link finds what it looks for. The outside file's path, or empty when no
  // link could be made.
  std::string PlantFileLink(const std::string& relative, const std::string& contents = "outside")
  {
    std::string name = relative;
    std::replace(name.begin(), name.end(), '\\', '_');
    std::string target = OutsidePath(name);
    std::string path = Path(relative);
    WriteFileBytes(target, Exists(path) ? ReadFileBytes(path) : contents);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (Exists(path) && !DeleteFileA(path.c_str())) return std::string();
    return _links.MakeToFile(path, target) ? target : std::string();
  }

  // The game's file relative (its folders made when missing, nothing there)
  // becomes another name of a file outside the game holding contents,
  // read-only when asked (a hard link, as an ordinary user can make one).
  // The outside file's path, or empty when no link could be made.
  std::string PlantHardLink(const std::string& relative, const std::string& contents, bool readOnly = false)
  {
    std::string name = relative;
    std::replace(name.begin(), name.end(), '\\', '_');
    std::string target = OutsidePath("hard_" + name);
    WriteFileBytes(target, contents);
    if (readOnly && !SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY)) return std::string();
    std::string path = Path(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (Exists(path) || !MakeHardLink(path, target)) return std::string();
    return target;
  }

  // The registry names the game folder by named, made a link to it (held
  // by links).
  bool Register(const std::string& named, HostLinks& links)
  {
    if (!links.Make(named, _folder)) return false;
    UniqueRegKey key = CreateRegistryKey(HKEY_LOCAL_MACHINE, LinkGameKey);
    return key && WriteRegistryText(key.Get(), "MAIN", named.c_str());
  }

private:
  TempDir _dir;
  std::string _folder;
  std::string _outside;
  HostLinks _links; // goes before the folders
};
} // namespace linkRuns
