/*
 * Tests how the global bank list mounts, finds, unloads and removes banks, and when a path is
 * answered by a bank or by the disk. The look-up tests append banks that have only a prefix and
 * compare the plain walk with the sorted search. The disk tests write bank files and loose files
 * into a temporary folder, mount the banks, then open or query paths under different settings of
 * the global switches. List and switches are process-wide, so the tests that touch them hold a
 * BankSwitches object, which empties the list and restores the switches at the end.
 */
#include "El/QStream/qbstream.hpp"

#include "El/QStream/bankWriter.hpp"
#include "El/QStream/tests/bankTestFiles.hpp"
#include "Es/tests/support/captureAppFrame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{
// A bank that only has a prefix: enough for the look-ups.
QFBank* AppendBank(const char* prefix)
{
  // The list takes a reference of its own, which keeps the bank alive once this RefPtr is gone.
  // The returned plain pointer is good only while the bank stays in the list.
  RefPtr<QFBank> bank(new QFBank());
  bank->SetPrefix(prefix);
  GetBankList().Append(bank.GetRef());
  return bank.GetRef();
}

// --- Finding the bank of a path -----------------------------------------------------

struct FindCase
{
  const char* path;
  int bank; // index into the mounted prefixes, -1 for none
};

// Mounted in this order; "data\" twice, the first one answering.
const char* const Mounted[] = {"data\\sound\\", "data\\", "DATA\\", "other\\", "data\\", "d\\"};

// Every case gets a fresh fixture, so the list is emptied and filled again between cases and no
// sort carries over from one to the next.
class BankFind : public testing::TestWithParam<FindCase>
{
protected:
  void SetUp() override
  {
    // The append order makes _banks[i] the bank of Mounted[i], which is what FindCase::bank
    // indexes.
    for (const char* prefix : Mounted) _banks.push_back(AppendBank(prefix));
  }

  BankSwitches _switches;
  std::vector<QFBank*> _banks;
};

// Prefixes match without regard to case, so the ones at 1, 2 and 4 are equal and DATA\x.txt must
// give bank 1. For data\sound\a.wav both 0 and 1 match, and the longer one, 0, wins.
TEST_P(BankFind, LongestPrefixEarliestAmongEquals)
{
  QFBank* expected = GetParam().bank < 0 ? nullptr : _banks[size_t(GetParam().bank)];
  // The walk runs first, on a list in mount order; the sorted search comes second because it may
  // sort, and the walk is then repeated to see whether that disturbed it.
  EXPECT_EQ(GetBankList().FindBank(GetParam().path), expected);
  EXPECT_EQ(GetBankList().FindBankSorted(GetParam().path), expected);
  // The sort left FindBank's answer alone.
  EXPECT_EQ(GetBankList().FindBank(GetParam().path), expected);
}

// A prefix counts with its closing separator: data\sound lacks it and falls back to bank 1, and
// plain data matches nothing. A prefix must also start the path, so c:\data\x.txt has no bank, and
// d:\x is not under d\.
INSTANTIATE_TEST_SUITE_P(Banks, BankFind,
                         testing::Values(FindCase{"data\\sound\\a.wav", 0}, FindCase{"DATA\\SOUND\\A.WAV", 0},
                                         FindCase{"data\\x.txt", 1}, FindCase{"DATA\\x.txt", 1},
                                         FindCase{"data\\soundx\\a", 1}, FindCase{"data\\sound", 1},
                                         FindCase{"c:\\data\\x.txt", -1}, FindCase{"d:\\x", -1},
                                         FindCase{"d\\x", 5}, FindCase{"data", -1}, FindCase{"datax\\y", -1},
                                         FindCase{"other\\z", 3}, FindCase{"", -1}, FindCase{"zzz\\a", -1},
                                         FindCase{"\\data\\x", -1}));

// The bisection answers like the walk for any mix of prefixes.
TEST(BankFindSorted, AgreesWithTheWalk)
{
  BankSwitches switches;
  CaptureAppFrame frame;
  // The fixed seed, with % in place of a library distribution, gives the same prefixes and paths
  // on each run, so a failing round can be repeated.
  std::mt19937 random(1234);
  // Few letters, with a in both cases and many separators, make equal, nested and case-differing
  // prefixes frequent.
  const char alphabet[] = {'a', 'b', 'A', '\\', '_', 'z'};
  auto text = [&](int maxLength) {
    std::string s;
    // The length runs from 1 to maxLength, so the text is never empty. A mounted prefix is at most
    // 4 + 1 characters, and a probed path at most 7.
    int n = int(random() % unsigned(maxLength)) + 1;
    for (int i = 0; i < n; ++i) s += alphabet[random() % sizeof(alphabet)];
    return s;
  };
  for (int round = 0; round < 40; ++round)
  {
    // Banks of the round before would otherwise still answer, though the mounted table below knows
    // nothing of them.
    GetBankList().Clear();
    std::vector<std::pair<std::string, QFBank*>> mounted;
    int count = int(random() % 12) + 1;
    for (int i = 0; i < count; ++i)
    {
      std::string prefix = text(4) + "\\";
      // A refused prefix leaves the bank without one.
      QFBank* bank = AppendBank(prefix.c_str());
      // The prefix is read back from the bank, not taken from the local string, so that a refused
      // one is recorded as empty, just as the list sees it.
      mounted.push_back({bank->GetPrefix().CStr(), bank});
    }
    for (int probe = 0; probe < 60; ++probe)
    {
      std::string path = text(7);
      // The longest prefix that starts the path, the earliest among equals.
      QFBank* expected = nullptr;
      size_t best = 0;
      // The strict comparison does two jobs: a later prefix of equal length can't replace an
      // earlier one, and an empty prefix, of size 0, never beats the initial best of 0.
      for (auto& [prefix, bank] : mounted)
        if (prefix.size() > best && StartsWithNoCase(path.c_str(), prefix.c_str()))
        {
          expected = bank;
          best = prefix.size();
        }
      // The sorted search goes first here, so the walk after it also runs on a list that has been
      // sorted.
      ASSERT_EQ(GetBankList().FindBankSorted(path.c_str()), expected) << path;
      ASSERT_EQ(GetBankList().FindBank(path.c_str()), expected) << path;
    }
  }
}

TEST(BankFindSorted, EmptyPrefixIsNeverChosen)
{
  // An empty prefix starts every path, so a look-up that only compared beginnings would pick this
  // bank.
  BankSwitches switches;
  AppendBank("");
  EXPECT_EQ(GetBankList().FindBank("a\\b"), nullptr);
  EXPECT_EQ(GetBankList().FindBankSorted("a\\b"), nullptr);
}

// --- List operations ----------------------------------------------------------------

TEST(BankListOps, LockUnlockAndLockableByExactPrefix)
{
  BankSwitches switches;
  QFBank* bank = AppendBank("data\\");
  CaptureAppFrame frame;
  GetBankList().Unlock("data\\");
  EXPECT_FALSE(bank->IsLocked());
  GetBankList().MakeLockable("data\\", true);
  EXPECT_TRUE(bank->IsLockable());
  GetBankList().Unlock("DATA\\");
  EXPECT_FALSE(GetBankList().Lock("data"));
  GetBankList().MakeLockable("x\\", true);
  // The whole log is compared, so the test also shows that the two calls that found their bank
  // logged nothing.
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log),
            (std::vector<std::string>{"Unlock: Bank DATA\\ not found", "Lock: Bank data not found",
                                      "MakeLockable: Bank x\\ not found"}));
}

// The callback is a plain function without a context argument, so it collects into a global that
// the test must clear first.
std::vector<std::string> RemovedPrefixes;

// Runs while a bank is being removed, so the bank must still be alive and still carry its prefix
// at that point.
void NoteRemoved(QFBank* bank)
{
  RemovedPrefixes.push_back(bank->GetPrefix().CStr());
}

TEST(BankListOps, RemovalsAndTheirCallbacks)
{
  BankSwitches switches;
  RemovedPrefixes.clear();
  AppendBank("data\\");
  AppendBank("Data\\sound\\");
  QFBank* other = AppendBank("other\\");
  AppendBank("mods\\x\\");
  GetBankList().AddRemoveCallback(NoteRemoved);

  // RemoveUnder ignores case and takes the bank at the folder itself as well as those below it,
  // reporting them in list order.
  GetBankList().RemoveUnder("DATA\\");
  EXPECT_EQ(RemovedPrefixes, (std::vector<std::string>{"data\\", "Data\\sound\\"}));
  ASSERT_EQ(GetBankList().Size(), 2);

  // Without this reference the first RemoveBank would drop the last one, and the calls after it
  // would use a destroyed bank.
  RefPtr<QFBank> keep(other);
  EXPECT_TRUE(GetBankList().RemoveBank(other));
  EXPECT_FALSE(GetBankList().RemoveBank(other));
  EXPECT_EQ(RemovedPrefixes.back(), "other\\");
  // Only keep still refers to the bank, so the list has let go of its reference.
  EXPECT_EQ(other->GetRefCount(), 1);

  // Remove forms the prefix as Mount does, and tells nobody.
  GetBankList().Remove("mods\\", "x", false);
  EXPECT_EQ(GetBankList().Size(), 0);
  EXPECT_EQ(RemovedPrefixes.size(), 3u);
}

// --- Banks on disk ------------------------------------------------------------------

class BankFiles : public testing::Test
{
protected:
  // The entry a.txt has 6 bytes and the loose data\a.txt has 14, so a size or a text tells which
  // of them answered. The entry only.txt has no loose twin, and disk.txt has no entry.
  void SetUp() override
  {
    BankWriter writer;
    writer.AddStored("a.txt", "bank a", 6, 1000);
    writer.AddPacked("p.txt", "packed packed packed", 20, 2000);
    writer.AddStored("only.txt", "only in the bank", 16, 3000);
    _folder.Write("data.zbk", WrittenBank(writer));
    _folder.Write("data\\a.txt", "disk a, longer");
    _folder.Write("data\\disk.txt", "disk only");
  }

  // The list owns the mounted bank; the pointer returned here carries no reference.
  QFBank* MountData()
  {
    return GetBankList().Mount("", "", "data", false, nullptr, nullptr, nullptr);
  }

  BankSwitches _switches;
  InTempFolder _folder;
};

std::string StreamText(QIStream& in)
{
  std::string text;
  // The character stays an int so that the negative end mark is kept apart from the byte values.
  for (int c; (c = in.Get()) >= 0;) text += char(c);
  return text;
}

std::string OpenedThroughBanks(const char* path)
{
  QIFStreamB in;
  in.Open(path);
  // The marker keeps a failed open distinct from a file that opened and is empty.
  if (in.Fail()) return "<failed>";
  return StreamText(in);
}

TEST_F(BankFiles, MountGivesThePrefixFromTheName)
{
  QFBank* bank = MountData();
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(bank->GetPrefix(), "data\\");
  EXPECT_EQ(bank->GetRefCount(), 1);
  // The same file may be mounted twice; the second argument goes in front of the prefix formed
  // from the name.
  EXPECT_EQ(GetBankList().Mount("", "mods\\", "data", false, nullptr, nullptr, nullptr)->GetPrefix(),
            "mods\\data\\");
  CaptureAppFrame frame;
  EXPECT_EQ(GetBankList().Mount("", "", "missing", false, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Error), std::vector<std::string>{"Cannot open file 'missing.zbk'"});
  // The missing file added no bank, so only the two successful mounts count.
  EXPECT_EQ(GetBankList().Size(), 2);
}

bool Refuse(QFBank*, RefCount*)
{
  return false;
}

TEST_F(BankFiles, MountHonoursItsChecksAndTheBankPrefix)
{
  // Either check can veto the mount; the caller then gets null and the list stays empty.
  EXPECT_EQ(GetBankList().Mount("", "", "data", false, Refuse, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetBankList().Mount("", "", "data", false, nullptr, Refuse, nullptr), nullptr);
  EXPECT_EQ(GetBankList().Size(), 0);

  BankWriter writer;
  writer.AddProperty("prefix", "Inner\\Path");
  writer.AddStored("x", "x", 1);
  _folder.Write("named.zbk", WrittenBank(writer));
  QFBank* bank = GetBankList().Mount("", "", "named", true, nullptr, nullptr, nullptr);
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(bank->GetPrefix(), "Inner\\Path\\");
}

TEST_F(BankFiles, MountAsLowersThePrefixAndKeepsFailedBanks)
{
  EXPECT_EQ(GetBankList().MountAs("data", "Sound\\FX\\"), "sound\\fx\\");
  CaptureAppFrame frame;
  // MountAs returns the prefix even when the file can't be opened, and the bank stays listed; the
  // size of 2 below counts it.
  EXPECT_EQ(GetBankList().MountAs("missing", "gone\\"), "gone\\");
  EXPECT_EQ(GetBankList().Size(), 2);
  GUseBanks = true;
  EXPECT_EQ(OpenedThroughBanks("SOUND\\fx\\a.txt"), "bank a");
}

TEST_F(BankFiles, BanksAreDormantWhileTheSwitchIsOff)
{
  ASSERT_NE(MountData(), nullptr);
  GUseBanks = false;
  EXPECT_EQ(OpenedThroughBanks("data\\a.txt"), "disk a, longer");
  EXPECT_EQ(OpenedThroughBanks("data\\only.txt"), "<failed>");
  EXPECT_FALSE(FileExist("data\\only.txt"));
  EXPECT_EQ(GetFileSizeThroughBanks("data\\a.txt"), 14u);
  EXPECT_FALSE(IsFileInBank("data\\a.txt"));
}

TEST_F(BankFiles, PathsTheBankLacksGoToTheDiskOnlyWithPlainFiles)
{
  ASSERT_NE(MountData(), nullptr);
  GUseBanks = true;
  GUsePlainFiles = true;
  CaptureAppFrame frame;
  // The prefix leads to the bank, which has no disk.txt. With plain files on, the open notes that
  // in the log and goes on to the disk.
  EXPECT_EQ(OpenedThroughBanks("data\\disk.txt"), "disk only");
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log).back(), "File data\\disk.txt not in bank");
  EXPECT_TRUE(FileExist("data\\disk.txt"));
  EXPECT_FALSE(FileExist("data\\none.txt"));

  // With plain files off, a path under a bank prefix has no way back to the disk, although
  // data\disk.txt is still there.
  GUsePlainFiles = false;
  EXPECT_EQ(OpenedThroughBanks("data\\disk.txt"), "<failed>");
  EXPECT_FALSE(FileExist("data\\disk.txt"));
  // A drive letter never goes to a bank.
  std::string absolute = (_folder.Path() / "data" / "disk.txt").string();
#ifdef _WIN32
  // Plain files are still off here, yet the file opens: a path with a drive letter skips the banks
  // and goes straight to the disk.
  EXPECT_EQ(OpenedThroughBanks(absolute.c_str()), "disk only");
#endif
}

TEST_F(BankFiles, QueriesBeforeAndAfterTheHeadersLoad)
{
  GUseBanks = true;
  GUsePlainFiles = false;
  QFBank* bank = MountData();
  ASSERT_NE(bank, nullptr);
  ASSERT_FALSE(bank->IsLoaded());
  // The size query doesn't load headers by itself, so an entry that exists still gives 0 until
  // something else has loaded them.
  EXPECT_EQ(GetFileSizeThroughBanks("data\\only.txt"), 0u);
  GUsePlainFiles = true;
  // This 14 is the loose file's size; the bank is still unread, as the check on IsLoaded below
  // confirms.
  EXPECT_EQ(GetFileSizeThroughBanks("data\\a.txt"), 14u);
  EXPECT_FALSE(IsFileInBank("data\\only.txt"));
  EXPECT_FALSE(bank->IsLoaded());

  // FileExist loads the headers; the queries then answer from the table.
  GUsePlainFiles = false;
  EXPECT_TRUE(FileExist("data\\only.txt"));
  EXPECT_TRUE(bank->IsLoaded());
  // For the packed p.txt the size is the unpacked one, 20. With plain files off a.txt now gives
  // the entry's 6 bytes, where it gave 14 above.
  EXPECT_EQ(GetFileSizeThroughBanks("data\\only.txt"), 16u);
  EXPECT_EQ(GetFileSizeThroughBanks("data\\p.txt"), 20u);
  EXPECT_EQ(GetFileSizeThroughBanks("data\\a.txt"), 6u);
  EXPECT_EQ(GetFileSizeThroughBanks("data\\none.txt"), 0u);
  EXPECT_EQ(GetFileTimeThroughBanks("data\\p.txt"), 2000u);
  EXPECT_EQ(GetFileTimeThroughBanks("data\\none.txt"), 0u);
  EXPECT_TRUE(IsFileInBank("data\\a.txt"));
  EXPECT_EQ(OpenedThroughBanks("data\\p.txt"), "packed packed packed");
}

TEST_F(BankFiles, LooseFileShadowsTheEntry)
{
  GUseBanks = true;
  GUsePlainFiles = true;
  QFBank* bank = MountData();
  ASSERT_NE(bank, nullptr);
  // The headers are loaded on purpose: without them IsFileInBank would say false for only.txt too,
  // and the shadowing would prove nothing.
  ASSERT_TRUE(bank->LoadHeaders());
  EXPECT_FALSE(IsFileInBank("data\\a.txt"));
  EXPECT_TRUE(IsFileInBank("data\\only.txt"));
  EXPECT_EQ(GetFileSizeThroughBanks("data\\a.txt"), 14u);
  // The stamp is that of the loose file, not the 1000 stored with the entry.
  EXPECT_EQ(GetFileTimeThroughBanks("data\\a.txt"), GetFileTimeStamp("data\\a.txt"));
  EXPECT_EQ(GetFileTimeThroughBanks("data\\only.txt"), 3000u);
  EXPECT_EQ(OpenedThroughBanks("data\\a.txt"), "disk a, longer");
  EXPECT_EQ(OpenedThroughBanks("Data\\Only.txt"), "only in the bank");
}

class RefuseAll : public IBankAccessTest
{
public:
  // The bank argument is ignored, so the answer is the same for every bank.
  bool CanUse(const QFBank*) const override { return false; }
};

TEST_F(BankFiles, AccessTestMayRefuseTheBank)
{
  GUseBanks = true;
  ASSERT_NE(MountData(), nullptr);
  RefuseAll refuse;
  CaptureAppFrame frame;
  // A refused bank makes FileExist false for both names, but the denial is logged only for
  // none.txt, which the bank lacks. The time query gives 0 and adds no later log line.
  EXPECT_FALSE(FileExist("data\\only.txt", &refuse));
  EXPECT_FALSE(FileExist("data\\none.txt", &refuse));
  EXPECT_EQ(GetFileTimeThroughBanks("data\\only.txt", &refuse), 0u);
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Log).back(), "FileExist data\\none.txt: access denied");
  EXPECT_FALSE(frame.Contains("FileExist data\\only.txt: access denied"));
}

TEST_F(BankFiles, UnloadOneBankPrefersAnUnlockedIdleBank)
{
  BankWriter writer;
  writer.AddStored("b.txt", "b", 1);
  _folder.Write("second.zbk", WrittenBank(writer));
  QFBank* first = MountData();
  QFBank* second = GetBankList().Mount("", "", "second", false, nullptr, nullptr, nullptr);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->LoadHeaders());
  ASSERT_TRUE(second->LoadHeaders());

  // Content open on both: nothing can go.
  FileBufferRef a = first->ReadEntry("only.txt");
  FileBufferRef b = second->ReadEntry("b.txt");
  // Mounted banks start out locked, so after this only the second one is unlocked. The buffers
  // still open on both are what keeps UnloadOneBank from choosing either.
  second->Unlock();
  ASSERT_TRUE(second->IsLoaded());
  EXPECT_FALSE(GetBankList().UnloadOneBank());

  a.Free();
  b.Free();
  CaptureAppFrame frame;
  // The second bank goes first, although it was mounted later, because it is unlocked. A locked
  // bank is the fallback, taken by the next call, and the last call finds nothing loaded.
  EXPECT_TRUE(GetBankList().UnloadOneBank());
  EXPECT_FALSE(second->IsLoaded());
  EXPECT_TRUE(first->IsLoaded());
  EXPECT_TRUE(GetBankList().UnloadOneBank());
  EXPECT_FALSE(first->IsLoaded());
  EXPECT_FALSE(GetBankList().UnloadOneBank());
  std::vector<std::string> logged = frame.Texts(CaptureAppFrame::Log);
  EXPECT_NE(std::find(logged.begin(), logged.end(), "Unloading bank second\\"), logged.end());
  EXPECT_NE(std::find(logged.begin(), logged.end(), "Unloading locked bank data\\"), logged.end());
}

TEST_F(BankFiles, PathsCompareInBankOrder)
{
  BankWriter writer;
  writer.AddStored("z.txt", "z", 1);
  _folder.Write("second.zbk", WrittenBank(writer));
  QFBank* bank = MountData();
  ASSERT_NE(GetBankList().Mount("", "", "second", false, nullptr, nullptr, nullptr), nullptr);
  // The order inside a bank comes from the entry offsets in its headers, so both banks are loaded
  // before comparing.
  ASSERT_TRUE(bank->LoadHeaders());
  GetBankList()[1]->LoadHeaders();

  // Header order: a.txt, p.txt, only.txt.
  EXPECT_LT(ComparePathsInBankOrder("data\\a.txt", "data\\only.txt"), 0);
  EXPECT_GT(ComparePathsInBankOrder("data\\only.txt", "DATA\\P.TXT"), 0);
  // Entry names compare without regard to case, so both paths are the same entry.
  EXPECT_EQ(ComparePathsInBankOrder("data\\a.txt", "data\\A.txt"), 0);
  // Absent entries count as offset 0.
  EXPECT_LT(ComparePathsInBankOrder("data\\none", "data\\a.txt"), 0);
  // Outside banks first; two outside are equal.
  EXPECT_LT(ComparePathsInBankOrder("loose.txt", "data\\a.txt"), 0);
  EXPECT_GT(ComparePathsInBankOrder("data\\a.txt", "c:\\x"), 0);
  EXPECT_EQ(ComparePathsInBankOrder("loose.txt", "other.txt"), 0);
  // Two banks: one fixed order either way round.
  int ab = ComparePathsInBankOrder("data\\a.txt", "second\\z.txt");
  // Which bank comes first isn't specified, so the sign is taken from one comparison. The others
  // must mirror it when swapped and keep it for another entry of the same bank, or sorting would
  // mix the banks.
  EXPECT_NE(ab, 0);
  EXPECT_EQ(ComparePathsInBankOrder("second\\z.txt", "data\\a.txt"), -ab);
  EXPECT_EQ(ComparePathsInBankOrder("data\\only.txt", "second\\z.txt"), ab);
}

TEST_F(BankFiles, StreamsAndPointers)
{
  GUseBanks = true;
  QFBank* bank = MountData();
  QIFStreamB in;
  // OpenFromBank takes the name inside the bank, without the prefix.
  in.OpenFromBank(bank, "only.txt");
  EXPECT_EQ(StreamText(in), "only in the bank");
  QIFStreamB missing;
  missing.OpenFromBank(bank, "none.txt");
  EXPECT_TRUE(missing.Fail());
  EXPECT_EQ(missing.GetError(), LSUnknownError);

  QIFStreamB window;
  // Start 8 and size 3 cut "the" out of "only in the bank".
  window.Open("data\\only.txt", 8, 3);
  EXPECT_EQ(StreamText(window), "the");

  // The pointer covers bytes 5 to 15, "in the bank". SubRange counts from that start, so 3 becomes
  // 8 in the entry and three bytes give "the".
  RefPtr<QFBankPointer> pointer = MakeBankPointer("data\\only.txt", 5, 11);
  EXPECT_EQ(pointer->GetPath(), "data\\only.txt");
  RefPtr<QFBankPointer> sub = pointer->SubRange(3, 3);
  EXPECT_EQ(BufferBytes(sub->Open().GetRef()), "the");
  // A start past the pointer's size: size 0 at its end.
  RefPtr<QFBankPointer> beyond = pointer->SubRange(50, 3);
  auto* any = static_cast<QFBankPointerToAny*>(beyond.GetRef());
  // The start of 50 is cut to the pointer's size of 11, and 5 + 11 = 16.
  EXPECT_EQ(any->GetStart(), 16u);
  EXPECT_EQ(any->GetSize(), 0u);
  QIFStreamB attached;
  AttachPointer(attached, pointer.GetRef());
  EXPECT_EQ(StreamText(attached), "in the bank");
}

// --- Folder scan ------------------------------------------------------------------

TEST(BankFolderScan, OnlyBankFiles)
{
  // Only a.zbk and B.ZBK qualify. The extension ignores case but must match whole, a bare zbk has
  // none, and folder.zbk is a folder whose contents aren't scanned.
  InTempFolder folder;
  folder.Write("banks\\a.zbk", "");
  folder.Write("banks\\B.ZBK", "");
  folder.Write("banks\\c.zbkx", "");
  folder.Write("banks\\d.txt", "");
  folder.Write("banks\\zbk", "");
  folder.Write("banks\\folder.zbk\\inner.zbk", "");
#ifndef _WIN32
  // Links are left out of the scan. Windows usually demands special rights to create one, so this
  // part runs elsewhere.
  std::filesystem::create_symlink(folder.Path() / "banks" / "a.zbk", folder.Path() / "banks" / "link.zbk");
#endif
  BankFolderScan scan;
  std::vector<std::string> names;
  // Begin already stands on the first name, so Next is called only after that name has been taken.
  for (bool more = scan.Begin("banks"); more; more = scan.Next()) names.push_back(scan.Name());
  EXPECT_STREQ(scan.Name(), "");
  scan.End();
  // The order of a folder listing isn't defined, so the names are sorted. Capitals sort before
  // small letters, which puts B.ZBK first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B.ZBK", "a.zbk"}));

  EXPECT_FALSE(scan.Begin("nowhere"));
  EXPECT_STREQ(scan.Name(), "");
  EXPECT_FALSE(scan.Next());
}
} // namespace
