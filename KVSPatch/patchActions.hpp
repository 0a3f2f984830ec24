#pragma once
// Patch actions: one extracted payload entry becomes one change of one game
// file, chosen by the patch file's extension (patchActionRules.hpp). A delta
// is decoded by xdelta3 in a process of its own, a new file is copied, a file
// is deleted, or nothing is done. ApplyPatch applies; the creating actions
// are in createActions.hpp. Worker thread only.

#include "KVSPatch/mappedFile.hpp"
#include "KVSPatch/patchActionRules.hpp"

#include "Es/common.hpp"
#include "Setup/Common/uninstallLogAppend.hpp"

#include <cstdint>
#include <memory>

class IPatchAction
{
public:
  IPatchAction() = default;
  virtual ~IPatchAction() = default;
  IPatchAction(const IPatchAction&) = delete;
  IPatchAction& operator=(const IPatchAction&) = delete;

  // One change over three paths (which is which: the action's own Do); flag
  // is always 1 and unused. Answers PatchActionFailed, Done, Nothing or
  // Removed.
  virtual int32_t Do(const char* first, const char* second, const char* third, int32_t flag) = 0;
  // Do over folder + name paths; folders end with a backslash.
  virtual int32_t ProcessFile(const char* firstFolder, const char* secondFolder, const char* thirdFolder,
                              const char* name) = 0;
  // Closes both readers.
  virtual void Clear();
  // The text of the last failure, "" for none; lives as long as the action.
  virtual const char* LastError() const { return ""; }

protected:
  // A pair of files, for the creating actions: the new file, then the old.
  MappedFile _first;
  MappedFile _second;
};

class ApplyPatch : public IPatchAction
{
public:
  // entries is not owned and outlives the action; recordTargets: every
  // delta's target joins it as an "F:" temporary-target entry (".new" copies
  // always do).
  ApplyPatch(UninstallEntryList& entries, bool recordTargets) : _entries(entries), _recordTargets(recordTargets) {}

  // Applies patchFile to target, by its action extension (a variant suffix
  // cut first): a delta is decoded against source into target, ".new" is
  // copied to target, ".del" and ".del-silent" remove target without its
  // last extension (the real file behind a temporary target), ".ini" and
  // ".equ" do nothing. xdelta3 writes target by its name: the caller holds
  // a file there with no other name (OpenSoleFile) while it runs. A copy is
  // written through a handle on target itself, only when target is its
  // file's one name. A failure is reported: on standard output, in the
  // patch log (AppendPatchLog), and as LastError.
  int32_t Do(const char* target, const char* patchFile, const char* source, int32_t flag) override;
  // For a name with the extension ".upd": Do with targetFolder and
  // sourceFolder + name without it, and patchFolder + name. Any other
  // name: PatchActionNothing.
  int32_t ProcessFile(const char* targetFolder, const char* patchFolder, const char* sourceFolder,
                      const char* name) override;
  const char* LastError() const override { return _lastError; }

  // Decodes patchFile against source into target with the xdelta3 of
  // Xdelta3Path, in a process without a window: PatchActionDone when it ends
  // with code 0 (or one that cannot be read), else PatchActionFailed.
  int32_t RunXdelta3(const char* source, const char* patchFile, const char* target);

private:
  void Report(const char* format, ...) KV_PRINTF(2, 3);
  void RecordTarget(const char* target);

  RString _lastError;
  UninstallEntryList& _entries;
  bool _recordTargets;
};

// An ApplyPatch for one Do; the caller owns it.
std::unique_ptr<ApplyPatch> CreateApplyPatch(UninstallEntryList& entries, bool recordTargets);

// The patch log is "patch.log" in the game folder (with or without its
// trailing backslash), the one place the actions' failures are written, never
// a folder the chains moved to. Set once the checks have found the game;
// until then (or with "") nothing writes the patch log. Worker thread.
void SetPatchLogFolder(const char* gameFolder);

// Formats and appends the text, as it is, to the patch log (in text mode, as
// "a+" would); prints "Cannot write to log file\n" on standard output when
// that cannot be opened, or would be opened through a link (OpenGameFolderLog).
// Once the log was written, entries holds its "F:" line, after a "D:"
// line for each folder of its path, so that uninstalling removes it. Callers
// end their texts with "\n"; a text of the outside world is passed as the
// argument of "%s".
void AppendPatchLog(UninstallEntryList& entries, const char* format, ...) KV_PRINTF(2, 3);

// A patch log that is there before the run writes it (an earlier run's,
// whose uninstall entries may never have reached the uninstall log): its
// entries, as its first write would make them. Nothing for a log that cannot
// be opened, or would be opened through a link.
void RecordFoundPatchLog(UninstallEntryList& entries);
