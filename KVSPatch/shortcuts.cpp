#include "KVSPatch/shortcuts.hpp"

#include "KVSPatch/folderChain.hpp"
#include "KVSPatch/folderChainRules.hpp"
#include "KVSPatch/writeGuard.hpp"

#include "Setup/Common/winHandles.hpp"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace
{
// COM for the calling thread for one scope. Only an initialisation that
// succeeded (S_FALSE too: already initialised) is undone; RPC_E_CHANGED_MODE
// leaves the caller's apartment alone.
class ComScope
{
public:
  ComScope() : _initialised(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComScope()
  {
    if (_initialised) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

private:
  bool _initialised;
};

// An item id list from the shell, freed with the task allocator.
struct ItemIdListTraits
{
  using Type = LPITEMIDLIST;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type p) { return p != nullptr; }
  static void Close(Type p) { CoTaskMemFree(p); }
};
using UniqueItemIdList = UniqueResource<ItemIdListTraits>;

bool CommonProgramsFolder(HWND owner, char (&folder)[MAX_PATH])
{
  UniqueItemIdList list;
  if (FAILED(SHGetSpecialFolderLocation(owner, CSIDL_COMMON_PROGRAMS, list.Put()))) return false;
  return list && SHGetPathFromIDListA(list.Get(), folder);
}
} // namespace

void WriteShortcuts(const PatchDescription& description, HWND owner, const char* gameFolder,
                    UninstallEntryList& entries, const char* distribution)
{
  AutoArray<Shortcut> shortcuts = ReadShortcuts(description.shortcuts);
  for (int i = 0; i < shortcuts.Size(); i++)
  {
    MakeShortcutPathsAbsolute(shortcuts[i], gameFolder);
    if (ShortcutApplies(shortcuts[i], distribution)) CreateShortcut(owner, shortcuts[i], entries);
  }
}

void CreateShortcut(HWND owner, const Shortcut& shortcut, UninstallEntryList& entries)
{
  ComScope com;
  char programs[MAX_PATH] = "";
  if (!shortcut.startMenuGroup.IsEmpty() && !CommonProgramsFolder(owner, programs)) return;
  RString link = ShortcutLinkPath(shortcut, programs);
  // In the game folder a shortcut is never written through a link, and then
  // not logged: its folders stay held while it is saved.
  WriteScope held;
  if (IsInGuardedGameFolder(link) && !(held.HoldFolderOf(link) && MayReplaceFile(link))) return;
  MakePathLogged(link, true, entries);
  CreateShellLink(link, shortcut.description, shortcut.workingDirectory, shortcut.arguments,
                  shortcut.destination);
  entries.Add(UninstallEntry{RString("F:") + link, UninstallEntryKind::Plain});
}

bool CreateShellLink(const char* linkPath, const char* description, const char* workingDirectory,
                     const char* arguments, const char* target)
{
  ComPtr<IShellLinkA> link;
  HRESULT result =
    CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.PutVoid());
  if (FAILED(result) || !link) return false;
  link->SetPath(target);
  link->SetDescription(description);
  link->SetArguments(arguments);
  link->SetWorkingDirectory(CutAtLastSeparator(workingDirectory));

  ComPtr<IPersistFile> file;
  result = link->QueryInterface(IID_IPersistFile, file.PutVoid());
  if (SUCCEEDED(result) && file)
  {
    WCHAR wide[MAX_PATH];
    // A path that does not fit is not saved under a cut name.
    if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wide, MAX_PATH) == 0) return false;
    result = file->Save(wide, TRUE);
  }
  return SUCCEEDED(result);
}
