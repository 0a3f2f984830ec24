// What deleting a folder tree does with each name it lists.

#include "Setup/Common/folderTree.hpp"

#include "Es/Platform/platform.hpp"

#include <gtest/gtest.h>

namespace
{
using Step = FolderTreeStep;
constexpr uint32_t folder = Platform::FileAttributeDirectory;
constexpr uint32_t link = Platform::FileAttributeReparsePoint;
constexpr uint32_t readOnly = Platform::FileAttributeReadOnly;

struct StepCase
{
  const char* _name;
  uint32_t _attributes;
  Step _step;
};

void PrintTo(const StepCase& c, std::ostream* os)
{
  *os << c._name << " 0x" << std::hex << c._attributes;
}

const StepCase stepCases[] = {
  {".", folder, Step::Skip},
  {"..", folder, Step::Skip},
  {"...", folder, Step::RemoveTree},
  {".hidden", folder, Step::RemoveTree},
  {"data", folder | readOnly, Step::RemoveTree},
  {"x.dat", Platform::FileAttributeNormal, Step::RemoveFile},
  {"x.dat", readOnly, Step::RemoveFile},
  // Junctions and folder links are removed, never entered.
  {"junction", folder | link, Step::RemoveFolderLink},
  {"junction", folder | link | readOnly, Step::RemoveFolderLink},
  {"x.lnk", link, Step::RemoveFileLink},
};

class ClassifyFolderTreeEntryTable : public testing::TestWithParam<StepCase>
{
};

TEST_P(ClassifyFolderTreeEntryTable, NeverEntersALink)
{
  const StepCase& c = GetParam();
  EXPECT_EQ(ClassifyFolderTreeEntry(c._name, c._attributes), c._step);
}

INSTANTIATE_TEST_SUITE_P(Entries, ClassifyFolderTreeEntryTable, testing::ValuesIn(stepCases));
} // namespace
