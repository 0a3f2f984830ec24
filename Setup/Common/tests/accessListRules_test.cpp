// Who may change a file or folder, by its owner and access list.

#include "Setup/Common/accessListRules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Windows' numbers, written out here apart from the rule.
constexpr uint8_t Allow = 0;
// A denying entry neither makes a list untrusted nor makes up for a grant elsewhere in it;
// DenyEntry and DenyBeforeAGrant hold the two halves of that.
constexpr uint8_t Deny = 1;
constexpr uint8_t AllowObject = 5;
// A callback entry can carry a condition. The rule is expected to count it as a plain grant,
// whatever the condition would decide.
constexpr uint8_t AllowCallback = 9;
// Passes an entry on to files made in the folder, as ContainerInherit does to folders. Neither
// keeps the entry from applying to the folder itself.
constexpr uint8_t ObjectInherit = 0x01;
constexpr uint8_t ContainerInherit = 0x02;
// The entry does not apply to the object that carries it. That is why ProgramFiles can hold
// GenericAll for CreatorOwner and still be trusted.
constexpr uint8_t InheritOnly = 0x08;
// Tells only where an entry came from. It grants as much as one set directly, so a change right
// for Users counts with or without it.
constexpr uint8_t Inherited = 0x10;
constexpr uint32_t FullControl = 0x1f01ff;
// FullControl without DeleteChild (0x40), WriteDac (0x40000) and WriteOwner (0x80000): 0x1f01ff -
// 0xc0040 = 0x1301bf. It still holds rights that change the object, such as WriteData and Delete.
constexpr uint32_t Modify = 0x1301bf;
// The six specific rights that rightCases lists as only reading: 0x1 + 0x8 + 0x20 + 0x80 + 0x20000
// + 0x100000 = 0x1200a9.
constexpr uint32_t ReadAndExecute = 0x1200a9;
constexpr uint32_t GenericAll = 0x10000000;
constexpr uint32_t GenericReadExecute = 0xa0000000;
// What Wine shows for Everyone on a host file others may write (mode 666).
constexpr uint32_t WineWorldWrite = 0x1301ff;

const char System[] = "S-1-5-18";
const char Administrators[] = "S-1-5-32-544";
const char Users[] = "S-1-5-32-545";
const char Everyone[] = "S-1-1-0";
const char CreatorOwner[] = "S-1-3-0";
const char AppPackages[] = "S-1-15-2-1";
const char TrustedInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// Handed to the rule as the user the process runs as. It is trusted for that reason alone, unlike
// System or Administrators.
const char ProcessUser[] = "S-1-5-21-0-0-0-1000";
const char OtherUser[] = "S-1-5-21-1-2-3-1001";

// A plain aggregate, so that the tables can write entries as braced lists; Security turns each
// into the rule's AccessEntry.
struct Entry
{
  uint8_t _type;
  uint8_t _flags;
  uint32_t _mask;
  const char* _sid;
};

struct AccessCase
{
  // Also becomes part of the test's name, so in accessCases it must be unique and made of letters,
  // digits or underscores.
  const char* _name;
  const char* _owner; // null: none
  std::vector<Entry> _entries;
  bool _trusted;
  // Tells a missing list from an empty one: NullDacl and EmptyDacl both have no entries, yet
  // Windows lets everyone do everything with the first and grants nothing by the second.
  bool _nullDacl = false;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside AccessCase.
// Without it a failure would show the case as raw bytes.
void PrintTo(const AccessCase& c, std::ostream* os)
{
  *os << c._name;
}

// The list CreateAdminOnlyFolder gives a folder.
const std::vector<Entry> adminOnlyFolder = {
  {Allow, ObjectInherit | ContainerInherit, FullControl, Administrators},
  {Allow, ObjectInherit | ContainerInherit, FullControl, System},
  {Allow, ObjectInherit | ContainerInherit, ReadAndExecute, Users},
};

// Takes its first list by value, so the shared adminOnlyFolder stays as it is. The order is kept:
// a denying entry passed first ends up before the grants.
std::vector<Entry> With(std::vector<Entry> entries, const std::vector<Entry>& more)
{
  entries.insert(entries.end(), more.begin(), more.end());
  return entries;
}

// Copies adminOnlyFolder while it is initialised, so it must stay below that list in this file.
const AccessCase accessCases[] = {
  {"AdminOnlyFolder", Administrators, adminOnlyFolder, true},
  // Program Files as Windows sets it up.
  {"ProgramFiles",
   TrustedInstaller,
   {{Allow, ObjectInherit | ContainerInherit | InheritOnly, GenericAll, CreatorOwner},
    {Allow, ObjectInherit | ContainerInherit | InheritOnly, GenericAll, System},
    {Allow, 0, Modify, System},
    {Allow, ObjectInherit | ContainerInherit | InheritOnly, GenericAll, Administrators},
    {Allow, 0, Modify, Administrators},
    {Allow, ObjectInherit | ContainerInherit | InheritOnly, GenericReadExecute, Users},
    {Allow, 0, ReadAndExecute, Users},
    {Allow, ContainerInherit | InheritOnly, GenericAll, TrustedInstaller},
    {Allow, 0, FullControl, TrustedInstaller},
    {Allow, 0, ReadAndExecute, AppPackages},
    {Allow, ObjectInherit | ContainerInherit | InheritOnly, GenericReadExecute, AppPackages}},
   true},
  // A file an installation put below it: what it inherited.
  {"FileBelowProgramFiles",
   Administrators,
   {{Allow, Inherited, FullControl, System},
    {Allow, Inherited, FullControl, Administrators},
    {Allow, Inherited, ReadAndExecute, Users},
    {Allow, Inherited, ReadAndExecute, AppPackages}},
   true},
  {"UsersMayWrite", Administrators, With(adminOnlyFolder, {{Allow, 0, Modify, Users}}), false},
  {"UsersMayWriteInheritedToo", Administrators,
   With(adminOnlyFolder, {{Allow, ObjectInherit | ContainerInherit | Inherited, Modify, Users}}), false},
  {"EveryoneMayRead", Administrators, With(adminOnlyFolder, {{Allow, 0, ReadAndExecute, Everyone}}), true},
  // As Wine reads a host file of mode 644, and of mode 666.
  {"AsWineShowsAFile",
   ProcessUser,
   {{Allow, 0, FullControl, System}, {Allow, 0, FullControl, ProcessUser}, {Allow, 0, ReadAndExecute, Everyone}},
   true},
  {"AsWineShowsAFileOthersMayWrite",
   ProcessUser,
   {{Allow, 0, FullControl, System}, {Allow, 0, FullControl, ProcessUser}, {Allow, 0, WineWorldWrite, Everyone}},
   false},
  // Only what is made inside gets it.
  {"InheritOnlyForUsers", Administrators,
   With(adminOnlyFolder, {{Allow, ObjectInherit | ContainerInherit | InheritOnly, GenericAll, Users}}), true},
  {"DenyEntry", Administrators, With({{Deny, 0, FullControl, Everyone}}, adminOnlyFolder), true},
  // A grant stays a grant whatever is denied besides.
  {"DenyBeforeAGrant", Administrators,
   With({{Deny, 0, FullControl, Users}}, With(adminOnlyFolder, {{Allow, 0, Modify, Users}})), false},
  {"NullDacl", Administrators, {}, false, true},
  // An empty list grants nobody anything.
  {"EmptyDacl", Administrators, {}, true},
  {"OwnerIsAnotherUser", OtherUser, adminOnlyFolder, false},
  {"NoOwner", nullptr, adminOnlyFolder, false},
  {"OwnerIsTheSystem", System, adminOnlyFolder, true},
  {"OwnerIsTheProcessUser", ProcessUser, With(adminOnlyFolder, {{Allow, 0, FullControl, ProcessUser}}), true},
  {"AnotherUserMayChange", Administrators, With(adminOnlyFolder, {{Allow, 0, FullControl, OtherUser}}), false},
  // An entry that grants with no SID that could be read.
  {"GrantToAnUnreadSid", Administrators, With(adminOnlyFolder, {{AllowObject, 0, Modify, ""}}), false},
  {"CallbackGrantToUsers", Administrators, With(adminOnlyFolder, {{AllowCallback, 0, Modify, Users}}), false},
};

ObjectSecurity Security(const AccessCase& c)
{
  ObjectSecurity security;
  // With no owner given, the field stays as ObjectSecurity starts it, which is how NoOwner reaches
  // the rule.
  if (c._owner) security.owner = c._owner;
  security.nullDacl = c._nullDacl;
  for (const Entry& e : c._entries)
  {
    AccessEntry entry;
    entry.type = e._type;
    entry.flags = e._flags;
    entry.mask = e._mask;
    entry.sid = e._sid;
    security.entries.Add(entry);
  }
  return security;
}

class AccessLists : public testing::TestWithParam<AccessCase>
{
};

TEST_P(AccessLists, OnlyTheTrustedMayChangeTheObject)
{
  EXPECT_EQ(OnlyTrustedMayChange(Security(GetParam()), ProcessUser), GetParam()._trusted);
}

// Names each test after its case instead of its index, so that a failure ends in "/NullDacl"
// rather than a number.
INSTANTIATE_TEST_SUITE_P(Lists, AccessLists, testing::ValuesIn(accessCases),
                         [](const testing::TestParamInfo<AccessCase>& info) { return info.param._name; });

// Each right that changes an object, and each that only reads it, granted
// alone to Users on a list that is otherwise the administrators' own.
struct RightCase
{
  const char* _name;
  uint32_t _mask;
  bool _changes;
};

// One bit a row, so a right the rule forgets, or counts wrongly, fails under its own name. The
// rows below the generic rights add up to FullControl: 0x1ff + 0x1f0000 = 0x1f01ff.
const RightCase rightCases[] = {
  {"WriteData", 0x2, true},
  {"AppendData", 0x4, true},
  {"WriteExtendedAttributes", 0x10, true},
  {"DeleteChild", 0x40, true},
  {"WriteAttributes", 0x100, true},
  {"Delete", 0x10000, true},
  {"WriteDac", 0x40000, true},
  {"WriteOwner", 0x80000, true},
  {"GenericWrite", 0x40000000, true},
  {"GenericAll", 0x10000000, true},
  {"ReadData", 0x1, false},
  {"ReadExtendedAttributes", 0x8, false},
  {"Execute", 0x20, false},
  {"ReadAttributes", 0x80, false},
  {"ReadControl", 0x20000, false},
  {"Synchronize", 0x100000, false},
  {"GenericRead", 0x80000000, false},
  {"GenericExecute", 0x20000000, false},
};

TEST(AccessRights, EachRightThatChangesTheObjectCounts)
{
  for (const RightCase& right : rightCases)
  {
    // The last value, the expected answer, is not read here; the expectation comes from the row's
    // _changes.
    AccessCase c{right._name, Administrators, With(adminOnlyFolder, {{Allow, 0, right._mask, Users}}), false};
    // A right that changes the object must make the answer false: Delete (0x10000) expects false,
    // ReadData (0x1) true. The loop goes on after a failure, so the name has to be in the message.
    EXPECT_EQ(OnlyTrustedMayChange(Security(c), ProcessUser), !right._changes) << right._name;
  }
}

// Judges one object for different process users, so only the user passed in can make the answer
// differ. The first half tests the user as owner, the second as the holder of a grant.
TEST(AccessRights, TheProcessUserIsTrustedOnlyWhenNamed)
{
  AccessCase c{"", ProcessUser, adminOnlyFolder, false};
  EXPECT_TRUE(OnlyTrustedMayChange(Security(c), ProcessUser));
  EXPECT_FALSE(OnlyTrustedMayChange(Security(c), OtherUser));
  EXPECT_FALSE(OnlyTrustedMayChange(Security(c), ""));
  EXPECT_FALSE(OnlyTrustedMayChange(Security(c), nullptr));
  // A trusted owner takes the first reason for refusal away, so the last two checks depend on the
  // Modify entry alone.
  c._owner = Administrators;
  c._entries = With(adminOnlyFolder, {{Allow, 0, Modify, ProcessUser}});
  EXPECT_TRUE(OnlyTrustedMayChange(Security(c), ProcessUser));
  EXPECT_FALSE(OnlyTrustedMayChange(Security(c), nullptr));
}
} // namespace
