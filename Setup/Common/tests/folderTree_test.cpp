// What deleting a folder tree does with each name it lists.

#include "Setup/Common/folderTree.hpp"

#include "Es/Platform/platform.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
using Step = FolderTreeStep;
constexpr uint32_t folder = Platform::FileAttributeDirectory;
constexpr uint32_t link = Platform::FileAttributeReparsePoint;
constexpr uint32_t readOnly = Platform::FileAttributeReadOnly;

struct StepCase
{
  const char* _label;
  const WChar16* _name;
  uint32_t _attributes;
  Step _step;
};

void PrintTo(const StepCase& c, std::ostream* os)
{
  *os << c._label << " 0x" << std::hex << c._attributes;
}

const StepCase stepCases[] = {
  {"dot", u".", folder, Step::Skip},
  {"dot dot", u"..", folder, Step::Skip},
  {"three points", u"...", folder, Step::RemoveTree},
  {"hidden", u".hidden", folder, Step::RemoveTree},
  {"read-only folder", u"data", folder | readOnly, Step::RemoveTree},
  {"file", u"x.dat", Platform::FileAttributeNormal, Step::RemoveFile},
  {"read-only file", u"x.dat", readOnly, Step::RemoveFile},
  // Links are never entered, removed or changed.
  {"folder link", u"junction", folder | link, Step::LeaveAlone},
  {"read-only folder link", u"junction", folder | link | readOnly, Step::LeaveAlone},
  {"file link", u"x.lnk", link, Step::LeaveAlone},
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

// Only a read-only file with a name elsewhere stays: making it writable
// would change it there.
TEST(MayRemoveTreeFile, KeepsOnlyAReadOnlyFileWithAnotherName)
{
  struct Case
  {
    uint32_t _attributes;
    uint32_t _links;
    bool _removed;
  };
  const Case cases[] = {
    {Platform::FileAttributeNormal, 1, true},
    {readOnly, 1, true},
    {Platform::FileAttributeNormal, 2, true},
    {readOnly, 2, false},
    {readOnly | Platform::FileAttributeNormal, 7, false},
    // A handle that reports no name at all: nothing elsewhere to change.
    {readOnly, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MayRemoveTreeFile(c._attributes, c._links), c._removed) << std::hex << c._attributes << " " << c._links;
}
} // namespace
