// Making patch entries from pairs of files and applying them again, with the
// real xdelta3 and with a stand-in that records how it was started.

#include "KVSPatch/createActions.hpp"

#include "KVSPatch/tests/patchActionTestSupport.hpp"
#include "KVSPatch/xdelta3Runner.hpp"

#include "Es/Framework/appFrame.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

using testing::HasSubstr;

namespace
{
// Bytes that xdelta3 cannot shortcut: a pseudo-random text of size bytes.
std::string Noise(size_t size, uint32_t seed)
{
  std::string bytes(size, '\0');
  for (char& c : bytes)
  {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on each run, and a
    // shorter call gives the start of a longer one.
    seed = seed * 1103515245u + 12345u;
    // The top byte is used because the low bits of such a generator repeat after short periods,
    // which would give xdelta3 patterns to find.
    c = char(seed >> 24);
  }
  return bytes;
}

// File times count in steps of 100 nanoseconds, so ten million of them make one second.
constexpr int64_t Second = 10000000;

// Changes the last write time alone; the two null arguments leave the creation and access times as
// they are. A failed ASSERT returns from this helper but not from the calling test, which runs on
// with the failure recorded.
void SetWriteTime(const std::string& path, int64_t time)
{
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  FILETIME stamp = {DWORD(uint64_t(time)), DWORD(uint64_t(time) >> 32)};
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &stamp));
  CloseHandle(file);
}

int64_t Now()
{
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. The
  // result has the units of SetWriteTime, so multiples of Second can be subtracted from it.
  return int64_t((uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

// The log channel's lines, for the time each entry took.
class RecordingFrame : public AppFrameFunctions
{
public:
  // The previous frame is saved before this one takes its place, and the destructor puts it back.
  // Frames that overlap must therefore end in the reverse order of their making.
  RecordingFrame() : _previous(CurrentAppFrameFunctions) { CurrentAppFrameFunctions = this; }
  ~RecordingFrame() override { CurrentAppFrameFunctions = _previous; }
  void LogV(const char* format, va_list arg) override
  {
    char line[512];
    FormatDebugLine(line, format, arg);
    _lines.push_back(line);
  }
  std::vector<std::string> _lines;

private:
  AppFrameFunctions* _previous;
};

// Works on one file, Data\x.dat, in four trees: Make compares old with new and writes into patch,
// and ApplyEntry then applies an entry to the copy in game. Files are absent until a test writes
// them, so each test chooses which side has the file.
class CreatePatchTest : public ActionFolderTest
{
protected:
  CreatePatchTest()
  {
    // Each parent stands before its Data folder, because CreateDirectoryA makes only the last part
    // of a path.
    for (const char* folder : {"old", "old\\Data", "new", "new\\Data", "patch", "patch\\Data", "game", "game\\Data"})
      CreateDirectoryA(File(folder).c_str(), nullptr);
  }
  // ApplyEntry sets this path outside the fixture, so it is overwritten here, or a later test in
  // the same process could still run with it.
  ~CreatePatchTest() override { SetXdelta3Path(""); }

  std::string Old() const { return File("old\\Data\\x.dat"); }
  std::string New() const { return File("new\\Data\\x.dat"); }
  // The extension is added to the whole name and does not replace .dat: the delta is x.dat.upd.
  std::string Entry(const char* extension) const { return File("patch\\Data\\x.dat") + extension; }
  std::string Game() const { return File("game\\Data\\x.dat"); }

  // The entries that exist, by extension.
  std::vector<std::string> Entries() const
  {
    // Collects all the entries present, in the order of PatchMarkerExtensions. Comparing the
    // result with a one-element list thus checks both that the expected entry exists and that no
    // other listed one lies beside it.
    std::vector<std::string> found;
    for (const char* extension : PatchMarkerExtensions)
      if (Exists(Entry(extension))) found.push_back(extension);
    return found;
  }

  // Runs a new action on the one file and keeps what it printed in _stdout, where the tests look
  // for error texts. LastError is expected to be empty even when the answer is PatchActionFailed,
  // so a failure shows in the answer and the printed text.
  int32_t Make(bool copyNewFiles, const std::string& xdelta3)
  {
    auto action = CreateCreatePatch(copyNewFiles, xdelta3.c_str());
    std::string old = File("old\\"), made = File("new\\"), patch = File("patch\\");
    testing::internal::CaptureStdout();
    int32_t answer = action->ProcessFile(old.c_str(), made.c_str(), patch.c_str(), "Data\\x.dat");
    _stdout = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(action->LastError(), "");
    return answer;
  }

  // The entry applied to the game's copy of the old file as a version step
  // applies it: into a temporary target, which then takes the file's place.
  int32_t ApplyEntry(const std::string& entry)
  {
    // The real decoder is set here even if the entry was made with the fake, since Make hands its
    // program to the action directly and does not touch this path.
    SetXdelta3Path(RealXdelta3().c_str());
    std::string target = Game() + ".tmp";
    UninstallEntryList entries;
    int32_t answer = CreateApplyPatch(entries, false)->Do(target.c_str(), entry.c_str(), Game().c_str(), 1);
    // Only PatchActionDone leaves a target to move into place. After PatchActionNothing or
    // PatchActionRemoved the game's file is left as the action left it.
    if (answer == PatchActionDone)
    {
      // MoveFileA does not replace an existing file, so the old one has to go first. The result is
      // not checked because an added file has no old copy to delete.
      DeleteFileA(Game().c_str());
      EXPECT_TRUE(MoveFileA(target.c_str(), Game().c_str()));
    }
    return answer;
  }

  std::string _stdout;
};

struct RoundTripCase
{
  const char* _name;
  // No value means that the file does not exist, which differs from an existing file of zero
  // bytes.
  std::optional<std::string> _old;
  std::optional<std::string> _new;
  const char* _entry;
  int _marker; // the one byte of a marker, -1 for none
  // The answer expected from applying the entry. Making it has to answer PatchActionDone in each
  // row, even where applying then has nothing to do.
  int32_t _applied;
};

// In ChangedLarge both files have 3 MB. The new one is 1 MB of unrelated noise followed by the
// first 2 MB of the old one, because the same seed restarts the same sequence; the shared bytes
// thus sit 1 MB further on.
const RoundTripCase roundTripCases[] = {
  {"Changed", "version one of the file", "version two of the file, longer", ".upd", -1, PatchActionDone},
  {"ChangedLarge", Noise(3 << 20, 1), Noise(1 << 20, 2) + Noise(2 << 20, 1), ".upd", -1, PatchActionDone},
  {"Equal", "the same bytes", "the same bytes", ".equ", 'E', PatchActionNothing},
  {"Added", std::nullopt, "a file the new version adds", ".new", -1, PatchActionDone},
  {"Removed", "a file the new version drops", std::nullopt, ".del", 'X', PatchActionRemoved},
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name
// instead of dumping the bytes of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c._name; }

class CreateThenApply : public CreatePatchTest, public testing::WithParamInterface<RoundTripCase>
{
};

TEST_P(CreateThenApply, BringsTheOldFileToTheNew)
{
  const RoundTripCase& c = GetParam();
  if (c._old)
  {
    WriteFileBytes(Old(), *c._old);
    WriteFileBytes(Game(), *c._old);
  }
  if (c._new) WriteFileBytes(New(), *c._new);
  // Has to be in place before Make, as the line about the time taken is logged while the entry is
  // being made.
  RecordingFrame frame;
  ASSERT_EQ(Make(true, RealXdelta3()), PatchActionDone) << _stdout;
  EXPECT_EQ(Entries(), std::vector<std::string>{c._entry});
  if (c._marker >= 0)
  {
    EXPECT_EQ(ReadFileBytes(Entry(c._entry)), std::string(1, char(c._marker)));
  }
  // The logged name ends in .upd in every row, also where the entry that results is a marker or a
  // plain copy.
  EXPECT_THAT(frame._lines, testing::Contains(testing::StartsWith("Diff of " + Entry(".upd") + " took ")));

  EXPECT_EQ(ApplyEntry(Entry(c._entry)), c._applied);
  EXPECT_EQ(Exists(Game()), c._new.has_value());
  if (c._new)
  {
    // EXPECT_TRUE on the comparison keeps a failure from printing megabytes of noise, as EXPECT_EQ
    // would.
    EXPECT_TRUE(ReadFileBytes(Game()) == *c._new);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CreateThenApply, testing::ValuesIn(roundTripCases));

TEST_F(CreatePatchTest, WithoutCopiesAnAddedFileIsMarkedIni)
{
  WriteFileBytes(New(), "added");
  ASSERT_EQ(Make(false, RealXdelta3()), PatchActionDone);
  EXPECT_EQ(Entries(), std::vector<std::string>{".ini"});
  EXPECT_EQ(ReadFileBytes(Entry(".ini")), "I");
  // Applying the .ini marker answers PatchActionNothing and creates no file, so the added file
  // does not reach the game this way.
  EXPECT_EQ(ApplyEntry(Entry(".ini")), PatchActionNothing);
  EXPECT_FALSE(Exists(Game()));
}

TEST_F(CreatePatchTest, StartsTheEncoderWithItsCommandLine)
{
  WriteFileBytes(Old(), "one");
  WriteFileBytes(New(), "two");
  UseFake("delta");
  ASSERT_EQ(Make(true, FakeXdelta3()), PatchActionDone);
  // One element means one start of the encoder. The old file follows -s as the source of the
  // delta, then come the new file and the output; each path is quoted so that spaces do not split
  // it.
  EXPECT_EQ(Recorded(), std::vector<std::string>{"\"" + FakeXdelta3() +
                                                 "\" -f -I 262144 -W 1048576 -B 268435456 -s \"" + Old() + "\" \"" +
                                                 New() + "\" \"" + Entry(".upd") + "\""});
  EXPECT_EQ(ReadFileBytes(Entry(".upd")), "delta");
}

TEST_F(CreatePatchTest, AnEntryNewerThanBothFilesIsLeftAlone)
{
  WriteFileBytes(Old(), "one");
  WriteFileBytes(New(), "two");
  WriteFileBytes(Entry(".upd"), "made before");
  int64_t now = Now();
  SetWriteTime(Old(), now - 20 * Second);
  SetWriteTime(New(), now - 10 * Second);
  // The entry gets exactly the time of the new file, so the test also settles the tie: equal times
  // count as up to date. All three times come from one reading of the clock, which keeps the
  // differences exact.
  SetWriteTime(Entry(".upd"), now - 10 * Second);
  UseFake("delta");
  EXPECT_EQ(Make(true, FakeXdelta3()), PatchActionDone);
  EXPECT_TRUE(Recorded().empty());
  EXPECT_EQ(ReadFileBytes(Entry(".upd")), "made before");
}

struct StaleCase
{
  const char* _name;
  const char* _stale;
  int64_t _oldAge; // seconds before the entry was made; negative: after
  int64_t _newAge;
  bool _readOnly;
};

// The ages are taken from the entry's time: 20 puts a file twenty seconds before it, -10 ten
// seconds after it. In each row one file is older and the other newer, so a single newer file must
// be enough to make the entry stale.
const StaleCase staleCases[] = {
  {"NewFileNewer", ".upd", 20, -10, false},
  {"OldFileNewer", ".upd", -10, 20, false},
  {"OtherMarker", ".del", 20, -10, false},
  // A copy of a read-only game file is read-only as well.
  {"ReadOnly", ".new", 20, -10, true},
};

void PrintTo(const StaleCase& c, std::ostream* os) { *os << c._name; }

class StaleEntries : public CreatePatchTest, public testing::WithParamInterface<StaleCase>
{
};

// The stale entry goes before the new one is made; two entries for one file
// would both go into a patch.
TEST_P(StaleEntries, AreReplaced)
{
  const StaleCase& c = GetParam();
  // Equal contents lead to an .equ entry, an extension that no row uses for its stale one. Finding
  // .equ alone therefore proves that the old entry was removed and not just rewritten.
  WriteFileBytes(Old(), "same");
  WriteFileBytes(New(), "same");
  WriteFileBytes(Entry(c._stale), "stale");
  // Lies far enough back that a file ten seconds newer than the entry still has a time in the
  // past.
  int64_t made = Now() - 100 * Second;
  SetWriteTime(Entry(c._stale), made);
  SetWriteTime(Old(), made - c._oldAge * Second);
  SetWriteTime(New(), made - c._newAge * Second);
  // DeleteFileA refuses a read-only file, so this row passes only if the action deals with the
  // attribute.
  if (c._readOnly) SetFileAttributesA(Entry(c._stale).c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(Make(true, RealXdelta3()), PatchActionDone) << _stdout;
  EXPECT_EQ(Entries(), std::vector<std::string>{".equ"});
}

INSTANTIATE_TEST_SUITE_P(Cases, StaleEntries, testing::ValuesIn(staleCases));

TEST_F(CreatePatchTest, AStaleEntryThatCannotBeRemovedFails)
{
  WriteFileBytes(Old(), "same");
  WriteFileBytes(New(), "same");
  WriteFileBytes(Entry(".upd"), "stale");
  SetWriteTime(Entry(".upd"), Now() - 100 * Second);
  // The share mode leaves out FILE_SHARE_DELETE, so the entry cannot be deleted while this handle
  // is open. The two source files keep their current times, which makes the entry stale.
  HANDLE locked = CreateFileA(Entry(".upd").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Make(true, RealXdelta3()), PatchActionFailed);
  CloseHandle(locked);
  EXPECT_THAT(_stdout, HasSubstr("Cannot remove file " + Entry(".upd")));
  // The failure must come before a new entry is made, or .equ would now lie beside the old one.
  EXPECT_EQ(Entries(), std::vector<std::string>{".upd"});
}

// What a failed encode wrote would pass for an up-to-date entry next time.
TEST_F(CreatePatchTest, AFailedEncodeLeavesNoEntry)
{
  WriteFileBytes(Old(), "one");
  WriteFileBytes(New(), "two");
  // The fake writes part of an output and then ends with exit code 1, so there is a file that the
  // action has to remove.
  UseFake("half a delta", 1);
  EXPECT_EQ(Make(true, FakeXdelta3()), PatchActionFailed);
  EXPECT_THAT(_stdout, HasSubstr("xdelta3 returned error code: 1"));
  EXPECT_TRUE(Entries().empty());
  // A failed encode is not tried again.
  EXPECT_EQ(Recorded().size(), 1u);
}

TEST_F(CreatePatchTest, AMissingEncoderCannotBeStarted)
{
  WriteFileBytes(Old(), "one");
  WriteFileBytes(New(), "two");
  EXPECT_EQ(Make(true, File("none\\xdelta3.exe")), PatchActionFailed);
  EXPECT_THAT(_stdout, HasSubstr("CreateProcess failed ("));
  EXPECT_TRUE(Entries().empty());
}

TEST_F(CreatePatchTest, AMarkerThatCannotBeWrittenFails)
{
  WriteFileBytes(Old(), "gone");
  // Only the old file exists, so a .del marker is due, but it has no folder to go into.
  // RemoveDirectoryA works on empty folders alone, so this has to come before Make.
  ASSERT_TRUE(RemoveDirectoryA(File("patch\\Data").c_str()));
  EXPECT_EQ(Make(true, RealXdelta3()), PatchActionFailed);
  EXPECT_THAT(_stdout, HasSubstr("Cannot write " + Entry(".del")));
}

TEST_F(CreatePatchTest, ACopyThatFailsIsReported)
{
  WriteFileBytes(New(), "added");
  ASSERT_TRUE(RemoveDirectoryA(File("patch\\Data").c_str()));
  EXPECT_EQ(Make(true, RealXdelta3()), PatchActionFailed);
  EXPECT_THAT(_stdout, HasSubstr("Cannot copy file " + New() + " to " + Entry(".new")));
}

struct CompareCase
{
  const char* _name;
  std::string _a;
  std::string _b;
  // Compared only as zero or not zero, so the sign and size of a difference do not matter.
  int _result;
};

// 20971520 is 20 * 1024 * 1024, so three bytes are left over for a second block. It must stay
// above compareCases, which copies it: within a file, such objects are initialized in the order of
// their definitions.
const std::string bigBlock = Noise(20971520 + 3, 7);

const CompareCase compareCases[] = {
  {"Equal", "abcdef", "abcdef", 0},
  {"BothEmpty", "", "", 0},
  {"LastByteDiffers", "abcdef", "abcdeF", 1},
  {"FirstByteDiffers", "abcdef", "Abcdef", 1},
  {"LengthsDiffer", "abcdef", "abcde", 1},
  {"LargeEqual", bigBlock, bigBlock, 0},
  // Past the first 20 MB block.
  {"LargeLastByteDiffers", bigBlock, bigBlock.substr(0, bigBlock.size() - 1) + char(~bigBlock.back()), 1},
};

void PrintTo(const CompareCase& c, std::ostream* os) { *os << c._name; }

class CompareFiles : public ActionFolderTest, public testing::WithParamInterface<CompareCase>
{
};

TEST_P(CompareFiles, ByTheirBytes)
{
  WriteFileBytes(File("a"), GetParam()._a);
  WriteFileBytes(File("b"), GetParam()._b);
  EXPECT_EQ(CompareFilesBinary(File("a").c_str(), File("b").c_str()) != 0, GetParam()._result != 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompareFiles, testing::ValuesIn(compareCases));

TEST_F(ActionFolderTest, CompareFilesBinarySaysWhichFileWillNotOpen)
{
  WriteFileBytes(File("a"), "x");
  // The comparison reports to stderr, unlike the create action, whose messages the other tests
  // read from stdout.
  testing::internal::CaptureStderr();
  EXPECT_NE(CompareFilesBinary(File("a").c_str(), File("missing").c_str()), 0);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Cannot open file " + File("missing")));
}

class CreateDeleteTest : public CreatePatchTest
{
protected:
  // Takes the same paths as Make, but runs the action that only marks dropped files and never
  // looks at contents for a delta.
  int32_t Mark()
  {
    auto action = CreateCreateDelete();
    std::string old = File("old\\"), made = File("new\\"), patch = File("patch\\");
    return action->ProcessFile(old.c_str(), made.c_str(), patch.c_str(), "Data\\x.dat");
  }
};

TEST_F(CreateDeleteTest, MarksNothingWhileTheSecondFileExists)
{
  WriteFileBytes(Old(), "old");
  WriteFileBytes(New(), "new");
  EXPECT_EQ(Mark(), PatchActionDone);
  EXPECT_TRUE(Entries().empty());
  EXPECT_FALSE(Exists(Entry(".upd")));
}

// The marker is named so that applying it removes the file.
TEST_F(CreateDeleteTest, MarksAFileTheSecondVersionDrops)
{
  WriteFileBytes(Old(), "old");
  WriteFileBytes(Game(), "old");
  EXPECT_EQ(Mark(), PatchActionDone);
  EXPECT_EQ(Entries(), std::vector<std::string>{".del"});
  // The byte differs from the 'X' that the create action writes into its .del marker, yet applying
  // either one answers PatchActionRemoved.
  EXPECT_EQ(ReadFileBytes(Entry(".del")), std::string(1, '\x02'));
  EXPECT_EQ(ApplyEntry(Entry(".del")), PatchActionRemoved);
  EXPECT_FALSE(Exists(Game()));
}

// The diff stream reads both files through the action's mapped readers.
TEST_F(CreatePatchTest, TheDiffStreamReadsTheMappedFiles)
{
  WriteFileBytes(Old(), "abcdef");
  WriteFileBytes(New(), "XYcdef");
  auto action = CreateCreatePatch(true);
  action->NewFileReader().Open(New().c_str(), 0, 2147483647);
  action->OldFileReader().Open(Old().c_str(), 0, 2147483647);
  std::string stream = File("stream.bin");
  action->DiffStream().AttachOutput(fopen(stream.c_str(), "wb"));
  // Asks for the insert "XYcd" and then a copy of "ef" from 4. The "cd" also stands before 4 in
  // the old file, so the copy grows back to 2+4 and the insert shrinks to "XY".
  action->AddInsertRange(0, 4);
  action->AddCopyRange(4, 2);
  action->FlushRanges();
  // Writes "bc" as bare bytes, with no length or position before them, which is why they follow
  // the last record directly.
  EXPECT_TRUE(action->CopyBytesToOutput(action->OldFileReader(), 1, 2));
  // Must release the output as well: the test never closes the stream itself, yet reads the file
  // back below.
  action->Clear();
  EXPECT_FALSE(action->DiffStream().HasOutput());
  EXPECT_FALSE(action->NewFileReader().HasMapping());
  const char expected[] = "\0\0\0\0" "\2\0\0\0" "\0\0\0\0" "XY"
                          "\4\0\0\0" "\2\0\0\0" "\0\0\0\0"
                          "bc";
  // The length is given because the text contains zero bytes; the 1 taken off is the literal's own
  // terminator.
  EXPECT_EQ(ReadFileBytes(stream), std::string(expected, sizeof expected - 1));
}

TEST_F(CreatePatchTest, ReportProgressPrintsWhenTheFileGrew)
{
  auto action = CreateCreatePatch(true);
  testing::internal::CaptureStdout();
  action->ReportProgress("x.dat", 1048576);
  // One byte more prints nothing, while 262144 more bytes give the second line: 1310720 / 1024 =
  // 1280 KB. Each line ends in a carriage return, so on a console the next one overwrites it.
  action->ReportProgress("x.dat", 1048577);
  action->ReportProgress("x.dat", 1048576 + 262144);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "               x.dat       1024 KB\r               x.dat       1280 KB\r");
}
} // namespace
