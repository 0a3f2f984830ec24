// The patcher on a nearly full disk: smallDisk.sh maps a small tmpfs as the
// drive named by KV_SMALL_DRIVE. Version steps that would not fit are
// refused before anything is written; an extraction that the disk cuts short
// leaves the old file, and the patcher killed right then (its "Error in
// write" box up) leaves it too, for a second run to complete.

#include "KVSPatch/tests/applyRuns/applyRunEndToEnd.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace applyRuns;
using testing::HasSubstr;

namespace
{
std::string SmallDrive()
{
  char value[16];
  DWORD n = GetEnvironmentVariableA("KV_SMALL_DRIVE", value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

class SmallDisk : public testing::Test
{
protected:
  void SetUp() override
  {
    _drive = SmallDrive();
    if (_drive.empty()) GTEST_SKIP() << "no small drive (run through smallDisk.sh)";
  }

  uint64_t FreeBytes() const
  {
    ULARGE_INTEGER available{};
    EXPECT_TRUE(GetDiskFreeSpaceExA((_drive + "\\").c_str(), &available, nullptr, nullptr));
    return available.QuadPart;
  }

  // Fills the drive up to about left bytes.
  void Fill(uint64_t left)
  {
    std::ofstream filler(Filler(), std::ios::binary);
    std::string block(65536, 'f');
    for (uint64_t free = FreeBytes(); free > left + block.size(); free -= block.size())
      filler.write(block.data(), std::streamsize(block.size()));
  }
  std::string Filler() const { return _drive + "\\filler.bin"; }

  std::string _drive;
};

TEST_F(SmallDisk, AFullDiskRefusesTheVersionStepsBeforeAnythingIsWritten)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Disk", {"steps/1.01"}, _drive + "\\disk");
  std::map<std::string, uint32_t> before = ChecksumsBelow(game.Folder());
  // Each step's file wants its size twice and 10 MB more free; the drive has 8 MB.
  PatcherRun run =
    RunPatcher(ApplyPatchFile("disk"), "any press IDYES\ncaption \"" + Utf8(Caption()) + "\" press IDOK\n");
  EXPECT_TRUE(run.ended) << run.transcript;
  EXPECT_EQ(run.exitCode, 1u) << run.transcript;
  ASSERT_EQ(run.boxes.size(), 2u) << run.transcript;
  EXPECT_EQ(run.boxes[1].text, Utf8(Formatted(7, _drive.c_str()))) << run.transcript;
  EXPECT_EQ(ChecksumsBelow(game.Folder()), before);
}

TEST_F(SmallDisk, AnExtractionTheDiskCutsShortLeavesTheOldFileForASecondRun)
{
  ApplyGame game("SOFTWARE\\KvsApplyRuns\\Addon", {"full/1.03"}, _drive + "\\addon");
  const std::string old = "the blob before the add-on";
  WriteFileBytes(game.Path("addon\\blob.bin"), old);
  // Room for the small files of the add-on, not for its 2 MB one.
  Fill(1 << 20);
  std::string blob = ReadFileBytes(GamesFolder("sets/addonAdd") + "\\addon\\blob.bin");
  ASSERT_GT(blob.size(), FreeBytes());

  // Killed while its box says the write failed: mid-extraction.
  PatcherRun run = RunPatcher(ApplyPatchFile("addon"), "any press IDYES\n"
                                                       "caption \"Error in write\" waittext 65535 \"never\" timeout 5000\n");
  EXPECT_TRUE(run.killed) << run.transcript;
  ASSERT_EQ(run.boxes.size(), 2u) << run.transcript;
  EXPECT_THAT(run.boxes[1].text, HasSubstr("addon\\blob.bin")) << run.transcript;
  EXPECT_EQ(ReadFileBytes(game.Path("addon\\blob.bin")), old);
  // What the write had got to lies beside it, never in its place.
  uint64_t partial = 0;
  for (const std::string& file : FilesBelow(game.Folder()))
    if (file.rfind("addon\\kvx", 0) == 0) partial = std::filesystem::file_size(game.Path(file));
  EXPECT_GT(partial, 0u);
  EXPECT_LT(partial, blob.size());

  std::filesystem::remove(Filler());
  PatcherRun second = RunPatcher(ApplyPatchFile("addon"), "any press IDYES\n" + PressOkWhenFinished());
  EXPECT_TRUE(second.ended) << second.transcript;
  EXPECT_EQ(second.exitCode, 0u) << second.transcript;
  EXPECT_EQ(ReadFileBytes(game.Path("addon\\blob.bin")), blob);
}
} // namespace
