// Applying patch actions on the file system, against a stand-in xdelta3 that
// records how it was started and against the real one.

#include "KVSPatch/patchActions.hpp"

#include "KVSPatch/tests/patchActionTestSupport.hpp"
#include "KVSPatch/xdelta3Runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

namespace
{
class ApplyPatchTest : public ActionFolderTest
{
protected:
  ApplyPatchTest()
  {
    SetXdelta3Path(FakeXdelta3().c_str());
    SetPatchLogFolder(Folder().c_str());
  }
  // Both settings outlive the fixture, so they are cleared here; otherwise a later test in the
  // same process would use a folder that is gone.
  ~ApplyPatchTest() override
  {
    SetXdelta3Path("");
    SetPatchLogFolder("");
  }

  // The source x.dat, the patch file named patchName, and the temporary
  // target x.dat.tmp, as a payload set passes them.
  int32_t Apply(const std::string& patchName, bool recordTargets = false, const std::string& target = "")
  {
    WriteFileBytes(File(patchName), "patch bytes");
    auto action = CreateApplyPatch(_entries, recordTargets);
    testing::internal::CaptureStdout();
    int32_t answer =
      action->Do(target.empty() ? Target().c_str() : target.c_str(), File(patchName).c_str(), Source().c_str(), 1);
    _stdout = testing::internal::GetCapturedStdout();
    // The action ends with this call, so its error is copied out first. _entries belongs to the
    // fixture instead and gathers the entries of several calls.
    _lastError = action->LastError();
    return answer;
  }
  std::string Source() const { return File("x.dat"); }
  std::string Target() const { return File("x.dat.tmp"); }

  UninstallEntryList _entries;
  std::string _stdout;
  std::string _lastError;
};

enum class Effect
{
  Decoded, // xdelta3 ran and wrote the target
  Copied,  // the target holds the patch file
  Removed, // the source is gone
  None,
};

struct DoCase
{
  const char* _name;
  const char* _patch;
  bool _sourceExists;
  int32_t _answer;
  Effect _effect;
  const char* _error; // "%s" stands for the test's folder
};

// The two missing-file rows show what the silent form changes: a plain delete of an absent file
// fails with an error, while the silent one answers PatchActionRemoved and reports nothing. Its
// effect is None because there was no source to begin with. "NewFile" has no source either, since
// a copy needs only the patch file.
const DoCase doCases[] = {
  {"Delta", "x.dat.upd", true, PatchActionDone, Effect::Decoded, ""},
  {"DeltaWithVariant", "x.dat.UPD.#STEAM", true, PatchActionDone, Effect::Decoded, ""},
  {"ChainDelta", "x.dat.!0BADF00D", true, PatchActionDone, Effect::Decoded, ""},
  {"ChainDeltaAnyDigits", "x.dat.!ffffffff", true, PatchActionDone, Effect::Decoded, ""},
  {"NewFile", "x.dat.new", false, PatchActionDone, Effect::Copied, ""},
  {"NewFileWithVariant", "x.dat.NEW.#Retail", true, PatchActionDone, Effect::Copied, ""},
  {"Equal", "x.dat.equ", true, PatchActionNothing, Effect::None, ""},
  {"Ini", "x.dat.ini.#Retail", true, PatchActionNothing, Effect::None, ""},
  {"Delete", "x.dat.del", true, PatchActionRemoved, Effect::Removed, ""},
  {"DeleteMissing", "x.dat.del", false, PatchActionFailed, Effect::None, "Cannot remove file %s\\x.dat"},
  {"DeleteSilent", "x.dat.del-silent", true, PatchActionRemoved, Effect::Removed, ""},
  {"DeleteSilentMissing", "x.dat.del-silent", false, PatchActionRemoved, Effect::None, ""},
  {"Unknown", "x.dat.patch", true, PatchActionFailed, Effect::None, "Unknown patch extension: \".patch\""},
  {"NoExtension", "patch", true, PatchActionFailed, Effect::None, "Unknown patch extension: \"\""},
};

void PrintTo(const DoCase& c, std::ostream* os) { *os << c._name; }

// ApplyPatchTest is no parameterized fixture, so the parameter comes in through
// WithParamInterface. That lets TEST_F and TEST_P share the same setup.
class ApplyPatchDo : public ApplyPatchTest, public testing::WithParamInterface<DoCase>
{
};

TEST_P(ApplyPatchDo, DispatchesByExtension)
{
  const DoCase& c = GetParam();
  if (c._sourceExists) WriteFileBytes(Source(), "old");
  // Set for each case, also those that must not start xdelta3. A wrong start therefore leaves a
  // record and fails the check below.
  UseFake("decoded");
  EXPECT_EQ(Apply(c._patch), c._answer);

  EXPECT_EQ(!Recorded().empty(), c._effect == Effect::Decoded);
  switch (c._effect)
  {
  case Effect::Decoded:
    // The result goes to the temporary target and the source stays as it was; replacing it is not
    // this action's work.
    EXPECT_EQ(ReadFileBytes(Target()), "decoded");
    EXPECT_EQ(ReadFileBytes(Source()), "old");
    break;
  case Effect::Copied:
    EXPECT_EQ(ReadFileBytes(Target()), "patch bytes");
    break;
  case Effect::Removed:
    EXPECT_FALSE(Exists(Source()));
    break;
  case Effect::None:
    EXPECT_FALSE(Exists(Target()));
    EXPECT_EQ(Exists(Source()), c._sourceExists);
    break;
  }

  std::string error = c._error;
  // The folder is known only at run time, so the table holds a placeholder that is filled in by
  // plain replacement, not by a formatter.
  size_t folder = error.find("%s");
  if (folder != std::string::npos) error.replace(folder, 2, Folder());
  EXPECT_EQ(_lastError, error);
  if (error.empty())
  {
    // An action without an error must not even create the log.
    EXPECT_FALSE(Exists(File("patch.log")));
  }
  else
  {
    EXPECT_EQ(PatchLog(), error + "\r\n");
    EXPECT_THAT(_stdout, HasSubstr(error));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplyPatchDo, testing::ValuesIn(doCases));

TEST_F(ApplyPatchTest, StartsXdelta3WithTheQuotedCommandLine)
{
  UseFake();
  EXPECT_EQ(Apply("x.dat.upd"), PatchActionDone);
  EXPECT_EQ(Recorded(), std::vector<std::string>{"\"" + FakeXdelta3() + "\" -f -d -s \"" + Source() + "\" \"" +
                                                 File("x.dat.upd") + "\" \"" + Target() + "\""});
}

TEST_F(ApplyPatchTest, AnExitCodeOtherThanZeroFails)
{
  // Windows exit codes are unsigned 32-bit values, so -1 comes back as 4294967295. The message
  // must show it as signed for the texts to match.
  for (int code : {1, 5, -1})
  {
    UseFake("", code);
    EXPECT_EQ(Apply("x.dat.upd"), PatchActionFailed) << code;
    std::string error = "xdelta3 returned error code: " + std::to_string(code);
    EXPECT_EQ(_lastError, error);
    EXPECT_THAT(ReadLines(File("patch.log")).back(), error);
    EXPECT_THAT(_stdout, HasSubstr(error));
  }
  // Each failure is one more line: the log only grows.
  EXPECT_EQ(ReadLines(File("patch.log")).size(), 3u);
}

// A path is text: its '%' reaches the log, the output and the error as it is.
TEST_F(ApplyPatchTest, WritesTextsWithPercentUnchanged)
{
  // The source passed along is still x.dat, which does not exist either. The error names
  // x%s%n%d.dat all the same, so the file to delete is worked out from the other names and not
  // taken from that argument.
  EXPECT_EQ(Apply("x%s%n%d.dat.del", false, File("x%s%n%d.dat.tmp")), PatchActionFailed);
  std::string error = "Cannot remove file " + File("x%s%n%d.dat");
  EXPECT_EQ(_lastError, error);
  EXPECT_THAT(_stdout, HasSubstr(error));
  EXPECT_EQ(Apply("x.%s%n%x"), PatchActionFailed);
  EXPECT_EQ(_lastError, "Unknown patch extension: \".%s%n%x\"");
  EXPECT_EQ(PatchLog(), error + "\r\nUnknown patch extension: \".%s%n%x\"\r\n");
}

TEST_F(ApplyPatchTest, AMissingXdelta3CannotBeStarted)
{
  std::string missing = File("none\\xdelta3.exe");
  SetXdelta3Path(missing.c_str());
  EXPECT_EQ(Apply("x.dat.upd"), PatchActionFailed);
  std::string failed = "CreateProcess " + missing + " failed.";
  // The last error is the system's reason, a space and this text, whereas the log and the output
  // are checked for the text alone.
  EXPECT_THAT(_lastError, EndsWith(" " + failed));
  // The system's reason comes first.
  EXPECT_GT(_lastError.size(), failed.size() + 1);
  // System messages usually end in a line break, which would split the error in two if it were
  // kept.
  EXPECT_THAT(_lastError, testing::Not(HasSubstr("\n")));
  EXPECT_EQ(PatchLog(), failed + "\r\n");
  EXPECT_THAT(_stdout, HasSubstr(failed));
}

// Nothing can remove or replace xdelta3 between the start and the end of
// its run; afterwards it is free again.
TEST_F(ApplyPatchTest, HoldsXdelta3WhileItRuns)
{
  // A copy of its own: tests that run at the same time hold the shared one.
  std::string xdelta3 = File("xdelta3.exe");
  ASSERT_TRUE(CopyFileA(FakeXdelta3().c_str(), xdelta3.c_str(), FALSE));
  SetXdelta3Path(xdelta3.c_str());
  UseFake();
  SetEnvironmentVariableA("KV_FAKE_XDELTA3_PROBE", "1");
  EXPECT_EQ(Apply("x.dat.upd"), PatchActionDone);
  std::vector<std::string> record = Recorded();
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[1], "probe delete=held");
  // Opening with DELETE access fails while another handle to the file does not share deletion.
  // This call shares everything itself, so a refusal can only come from someone else's hold on the
  // file.
  HANDLE file = CreateFileA(xdelta3.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

TEST_F(ApplyPatchTest, TheRealXdelta3RefusesABrokenDelta)
{
  SetXdelta3Path(RealXdelta3().c_str());
  WriteFileBytes(Source(), "old");
  // Only a code other than 0 is asked for, not a certain one, as the number is xdelta3's own
  // choice.
  EXPECT_EQ(Apply("x.dat.upd"), PatchActionFailed);
  EXPECT_THAT(_lastError, StartsWith("xdelta3 returned error code: "));
  EXPECT_NE(_lastError, "xdelta3 returned error code: 0");
}

struct RecordCase
{
  const char* _name;
  const char* _patch;
  bool _recordTargets;
  bool _recorded;
};

// _recordTargets matters for deltas only: a copied new file is recorded either way, and ".del" and
// ".equ" are not recorded even when it is set.
const RecordCase recordCases[] = {
  {"DeltaRecorded", "x.dat.upd", true, true},
  {"DeltaNotRecorded", "x.dat.upd", false, false},
  {"NewAlwaysRecorded", "x.dat.new", false, true},
  {"NewRecorded", "x.dat.new", true, true},
  {"DeleteNeverRecorded", "x.dat.del", true, false},
  {"EqualNeverRecorded", "x.dat.equ", true, false},
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c._name; }

class ApplyPatchRecords : public ApplyPatchTest, public testing::WithParamInterface<RecordCase>
{
};

// The entry names the temporary target; the uninstall log gets the final file.
TEST_P(ApplyPatchRecords, TheTemporaryTarget)
{
  WriteFileBytes(Source(), "old");
  UseFake("decoded");
  // Rules out that an entry is missing merely because the action failed.
  EXPECT_NE(Apply(GetParam()._patch, GetParam()._recordTargets), PatchActionFailed);
  if (!GetParam()._recorded)
  {
    EXPECT_EQ(_entries.Size(), 0);
    return;
  }
  ASSERT_EQ(_entries.Size(), 1);
  EXPECT_EQ(std::string(_entries[0].text), "F:" + Target());
  EXPECT_EQ(_entries[0].kind, UninstallEntryKind::TemporaryTarget);
  // The entry is made while the file still has its temporary name. FinalEntryText cuts the last
  // extension, so "F:" and x.dat.tmp become "F:" and x.dat, the name the file has in the end.
  EXPECT_EQ(std::string(FinalEntryText(_entries[0])), "F:" + Source());
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplyPatchRecords, testing::ValuesIn(recordCases));

TEST_F(ApplyPatchTest, ProcessFileTakesOnlyUpdNames)
{
  CreateDirectoryA(File("patch").c_str(), nullptr);
  WriteFileBytes(File("patch\\x.dat.upd"), "delta");
  WriteFileBytes(File("patch\\x.dat.new"), "new");
  UseFake("decoded");
  auto action = CreateApplyPatch(_entries, false);
  // ProcessFile joins folder and name as they are, so the folders need their closing backslash.
  std::string folder = Folder() + "\\";
  std::string patches = folder + "patch\\";
  EXPECT_EQ(action->ProcessFile(folder.c_str(), patches.c_str(), folder.c_str(), "x.dat.new"), PatchActionNothing);
  EXPECT_TRUE(Recorded().empty());
  // The name is matched without regard to case and goes into the command line as given, although
  // the file on disk ends in ".upd". The target is the name without that extension, and as both
  // folders are the same here, source and target are one file.
  EXPECT_EQ(action->ProcessFile(folder.c_str(), patches.c_str(), folder.c_str(), "x.dat.UPD"), PatchActionDone);
  EXPECT_EQ(Recorded(), std::vector<std::string>{"\"" + FakeXdelta3() + "\" -f -d -s \"" + folder + "x.dat\" \"" +
                                                 patches + "x.dat.UPD\" \"" + folder + "x.dat\""});
}

TEST_F(ApplyPatchTest, AppendPatchLogSaysWhenTheLogCannotBeOpened)
{
  // The text is an argument and not the format, so its "%d" survives. The "\n" reaches the file as
  // "\r\n".
  AppendPatchLog(_entries, "%s\n", "first %d");
  EXPECT_EQ(PatchLog(), "first %d\r\n");
  ASSERT_TRUE(DeleteFileA(File("patch.log").c_str()));
  // A folder of the same name makes opening the log fail. The file has to go first, as
  // CreateDirectoryA fails when the name is taken.
  ASSERT_TRUE(CreateDirectoryA(File("patch.log").c_str(), nullptr));
  testing::internal::CaptureStdout();
  AppendPatchLog(_entries, "%s\n", "lost");
  // The exact match also shows that the lost text itself is not printed in place of the log line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot write to log file\n");
}

// Copies the texts into standard strings, so that a whole list can be compared at once and
// GoogleTest can print it when it differs.
std::vector<std::string> Texts(const UninstallEntryList& entries)
{
  std::vector<std::string> texts;
  for (int i = 0; i < entries.Size(); ++i) texts.push_back(entries[i].text.CStr());
  return texts;
}

// The folder chains move the current folder into the game's sub-folders: the
// patch log stays in the game folder all the same, and the uninstall log is
// told of it (once), after the folders on its way.
TEST_F(ApplyPatchTest, ThePatchLogLiesInTheGameFolderAndIsLoggedForTheUninstaller)
{
  ASSERT_TRUE(CreateDirectoryA(File("data").c_str(), nullptr));
  ASSERT_TRUE(SetCurrentDirectoryA(File("data").c_str()));
  // Given with a closing backslash, which must not show up in the entries expected below.
  SetPatchLogFolder((Folder() + "\\").c_str());
  EXPECT_EQ(Apply("x.dat.patch"), PatchActionFailed);
  EXPECT_EQ(Apply("x.dat.unknown"), PatchActionFailed);
  EXPECT_EQ(PatchLog(), "Unknown patch extension: \".patch\"\r\nUnknown patch extension: \".unknown\"\r\n");
  EXPECT_FALSE(Exists(File("data\\patch.log")));

  std::vector<std::string> expected;
  // The search starts at 3 to skip the backslash of the drive root, which gets no entry. For
  // C:\a\b the list is D:C:\a, D:C:\a\b and F:C:\a\b\patch.log, so each folder comes before what
  // lies in it.
  for (size_t at = Folder().find('\\', 3); at != std::string::npos; at = Folder().find('\\', at + 1))
    expected.push_back("D:" + Folder().substr(0, at));
  expected.push_back("D:" + Folder());
  expected.push_back("F:" + File("patch.log"));
  EXPECT_EQ(Texts(_entries), expected);
  // The log is written under its final name, so its entries must not be of the kind whose last
  // extension is cut.
  for (int i = 0; i < _entries.Size(); ++i) EXPECT_EQ(_entries[i].kind, UninstallEntryKind::Plain);
}

// A patch log that an earlier run left is named as its first write names
// it, once; with none there, nothing is named and none is made.
TEST_F(ApplyPatchTest, APatchLogThatIsThereAlreadyIsLoggedForTheUninstaller)
{
  // Looking for a log must not create one, or every run would leave an empty file behind.
  RecordFoundPatchLog(_entries);
  EXPECT_EQ(_entries.Size(), 0);
  EXPECT_FALSE(Exists(File("patch.log")));

  WriteFileBytes(File("patch.log"), "CreateProcess xdelta3.exe failed.\r\n");
  RecordFoundPatchLog(_entries);
  RecordFoundPatchLog(_entries);
  std::vector<std::string> lines = Texts(_entries);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "F:" + File("patch.log"));
  // The second call finds the same log and must add nothing.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.back()), 1);
  EXPECT_EQ(lines.end()[-2], "D:" + Folder());
  // Naming the log leaves the lines of the earlier run as they were.
  EXPECT_EQ(PatchLog(), "CreateProcess xdelta3.exe failed.\r\n");
}

// Before the game folder is known nothing writes the patch log; the failure
// is still told.
TEST_F(ApplyPatchTest, NothingWritesThePatchLogBeforeTheGameFolderIsKnown)
{
  // Undoes what the fixture's constructor set. The current folder is still the test's folder, so a
  // log written by relative name would turn up there and fail the check below.
  SetPatchLogFolder("");
  EXPECT_EQ(Apply("x.dat.patch"), PatchActionFailed);
  EXPECT_EQ(_lastError, "Unknown patch extension: \".patch\"");
  EXPECT_THAT(_stdout, HasSubstr(_lastError));
  EXPECT_FALSE(Exists(File("patch.log")));
  // A log that was not written must not be named to the uninstaller either.
  EXPECT_EQ(_entries.Size(), 0);
}
} // namespace
