// The working folder in process, in a temporary folder of the test's: made
// afresh with the administrators' list and held from its creation, its
// files written and held through it, and whatever an earlier run or an
// ordinary user left under its name.

#include "KVSPatch/fileUtils.hpp"
#include "KVSPatch/tests/linkRuns/linkRunSupport.hpp"
#include "KVSPatch/workingFolder.hpp"
#include "KVSPatch/xdelta3Runner.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace linkRuns;

namespace
{
std::string PayloadBytes(const char* member)
{
  DWORD size = 0;
  const void* data = FindPayloadResource(&size, LinkPayload(), member);
  return data ? std::string(static_cast<const char*>(data), size) : std::string();
}

class WorkingFolderTest : public testing::Test
{
protected:
  void SetUp() override { ASSERT_NE(LinkPayload(), nullptr) << LinkPatchFile(); }
  ~WorkingFolderTest() override { SetXdelta3Path(""); }

  // The test's temporary folder, with its backslash.
  std::string Temporary() const { return _dir.Path().string() + "\\"; }
  std::string Working() const { return _dir.File("KVPatch"); }

  TempDir _dir;
};

TEST_F(WorkingFolderTest, IsMadeForTheRunWithXdelta3HeldInIt)
{
  WorkingFolder working;
  ASSERT_EQ(working.Make(Temporary().c_str(), LinkPayload()), WorkingFolderStart::Made);
  EXPECT_EQ(std::string(working.Path()), Working());
  std::string xdelta3 = Working() + "\\xdelta3.exe";
  EXPECT_EQ(std::string(Xdelta3Path()), xdelta3);
  EXPECT_EQ(ReadFileBytes(xdelta3), PayloadBytes("XDELTA3.EXE"));
  ExpectOnlyAdministratorsChange(Working());
  ExpectCannotSwap(xdelta3);

  // Held, it still runs (the stand-in ends at once without arguments).
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string command = "\"" + xdelta3 + "\"";
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                             &startup, &process))
    << GetLastError();
  UniqueHandle thread(process.hThread);
  UniqueHandle child(process.hProcess);
  EXPECT_EQ(WaitForSingleObject(child.Get(), 30000), WAIT_OBJECT_0);

  // A file of the set, in a folder of its own there: written and held,
  // with the folder it is in.
  std::string program = Working() + "\\bin\\pause.exe";
  EXPECT_EQ(working.Write("TMP\\PAUSE.EXE", program.c_str(), LinkPayload()), PayloadWrite::Written);
  EXPECT_EQ(ReadFileBytes(program), PayloadBytes("TMP\\PAUSE.EXE"));
  ExpectCannotSwap(program);
  // Asked again (a retry), it is the file written.
  EXPECT_EQ(working.Write("TMP\\PAUSE.EXE", program.c_str(), LinkPayload()), PayloadWrite::Written);
  // A name that something else took first is never written through.
  std::string taken = Working() + "\\taken.exe";
  WriteFileBytes(taken, "MZ taken");
  EXPECT_EQ(working.Write("TMP\\PAUSE.EXE", taken.c_str(), LinkPayload()), PayloadWrite::Failed);
  EXPECT_EQ(ReadFileBytes(taken), "MZ taken");
  // Nor anything outside the folder.
  EXPECT_EQ(working.Write("TMP\\PAUSE.EXE", (Temporary() + "pause.exe").c_str(), LinkPayload()),
            PayloadWrite::Failed);
  EXPECT_FALSE(Exists(Temporary() + "pause.exe"));

  working.Remove();
  EXPECT_FALSE(Exists(Working()));
}

// What may be there under the folder's name before a run: only a leftover
// that is plainly an earlier run's, a folder of ours that goes whole, is
// taken away; one that stays, held by a program of that run, is told
// apart; anything else is left as it is, and no folder is made.
struct Leftover
{
  const char* _label;
  WorkingFolderStart _start;
};

TEST_F(WorkingFolderTest, ALeftoverGoesOnlyWhenItIsPlainlyOurs)
{
  const Leftover leftovers[] = {
    {"an earlier run's folder", WorkingFolderStart::Made},
    {"a link", WorkingFolderStart::NoFolder},
    {"a file", WorkingFolderStart::NoFolder},
    {"an earlier run's folder holding a link", WorkingFolderStart::NoFolder},
    // As a running xdelta3 holds its program file.
    {"an earlier run's folder whose program still runs", WorkingFolderStart::EarlierRunWorking},
  };
  for (const Leftover& leftover : leftovers)
  {
    SCOPED_TRACE(leftover._label);
    TempDir outside;
    WriteFileBytes(outside.File("keep.txt"), "kept");
    std::map<std::string, uint32_t> before = ContentBelow(outside.Path().string());
    {
      HostLinks links;
      UniqueHandle running;
      std::string label = leftover._label;
      if (label == "a link")
      {
        if (!links.Make(Working(), outside.Path().string())) GTEST_SKIP() << "no folder link can be made here";
      }
      else if (label == "a file")
      {
        WriteFileBytes(Working(), "a file");
      }
      else
      {
        WriteFileBytes(Working() + "\\xdelta3.exe", "MZ left");
        WriteFileBytes(Working() + "\\sub\\left.txt", "left");
        if (label == "an earlier run's folder holding a link" &&
            !links.Make(Working() + "\\link", outside.Path().string()))
          GTEST_SKIP() << "no folder link can be made here";
        if (label == "an earlier run's folder whose program still runs")
        {
          running.Reset(CreateFileA((Working() + "\\xdelta3.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
          ASSERT_TRUE(running);
        }
      }

      WorkingFolder working;
      WorkingFolderStart start = working.Make(Temporary().c_str(), LinkPayload());
      EXPECT_EQ(start, leftover._start);
      if (leftover._start == WorkingFolderStart::Made)
      {
        EXPECT_FALSE(Exists(Working() + "\\sub"));
        EXPECT_EQ(ReadFileBytes(Working() + "\\xdelta3.exe"), PayloadBytes("XDELTA3.EXE"));
      }
      else
      {
        EXPECT_FALSE(working.IsMade());
        EXPECT_TRUE(Exists(Working()));
      }
      EXPECT_EQ(ContentBelow(outside.Path().string()), before);
    }
    // The links went first.
    std::error_code error;
    std::filesystem::remove_all(Working(), error);
  }
}

// The temporary folder itself is checked on its whole way.
TEST_F(WorkingFolderTest, NoneIsMadeInATemporaryFolderReachedThroughALink)
{
  TempDir target;
  HostLinks links;
  std::string temporary = _dir.File("temp");
  if (!links.Make(temporary, target.Path().string())) GTEST_SKIP() << "no folder link can be made here";
  WorkingFolder working;
  EXPECT_EQ(working.Make((temporary + "\\").c_str(), LinkPayload()), WorkingFolderStart::NoFolder);
  EXPECT_EQ(ContentBelow(target.Path().string()), (std::map<std::string, uint32_t>{}));
}
} // namespace
