/*
 * Turns the security Windows reports for an open handle into plain data and has
 * OnlyTrustedMayChange judge it. GetObjectTrust fetches the descriptor, ReadObjectSecurity copies
 * out its owner and entries, and ReadProcessUserSid supplies the user to compare with. A failure
 * in any of these steps ends as Unreadable, apart from Changeable.
 */
#include "Setup/Common/accessList.hpp"

#include "Setup/Common/winHandles.hpp"

#include <aclapi.h>
#include <sddl.h>

namespace
{
bool SidText(PSID sid, RString* text)
{
  char* converted = nullptr;
  if (!sid || !ConvertSidToStringSidA(sid, &converted)) return false;
  // The converted string is a LocalAlloc block, which the caller of the conversion has to free.
  UniqueLocalMemory owned(converted);
  *text = RString(converted);
  return true;
}

// The SID of an entry whose SID follows its mask (the allowing and denying
// entries and their callback forms); null for the object entries, whose SID
// lies behind optional GUIDs.
PSID PlainSid(const ACE_HEADER* header)
{
  switch (header->AceType)
  {
  case ACCESS_ALLOWED_ACE_TYPE:
  case ACCESS_DENIED_ACE_TYPE:
  case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
  case ACCESS_DENIED_CALLBACK_ACE_TYPE:
    break;
  default:
    return nullptr;
  }
  // The structure's 12 bytes are header, mask and the SID's first four bytes; a shorter entry has
  // no SID to look at.
  if (header->AceSize < sizeof(ACCESS_ALLOWED_ACE)) return nullptr;
  PSID sid = const_cast<DWORD*>(&reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header)->SidStart);
  return IsValidSid(sid) ? sid : nullptr;
}
} // namespace

bool ReadObjectSecurity(PSECURITY_DESCRIPTOR descriptor, ObjectSecurity* security)
{
  if (!descriptor) return false;
  // Filled locally and assigned at the end, so a failure halfway leaves the caller's object as it
  // was.
  ObjectSecurity read;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted)) return false;
  if (owner && !SidText(owner, &read.owner)) return false;
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return false;
  // A list that is present but has no entries is not a null one: it grants nobody anything. The
  // flag also keeps the loop below from dereferencing a null dacl.
  read.nullDacl = !present || !dacl;
  for (DWORD i = 0; !read.nullDacl && i < dacl->AceCount; ++i)
  {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    AccessEntry entry;
    entry.type = header->AceType;
    entry.flags = header->AceFlags;
    // Every type's mask follows its header.
    entry.mask = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header)->Mask;
    // An object entry keeps its empty SID, which IsTrustedSid rejects, so granting a changing
    // right through one makes the object Changeable.
    if (PSID sid = PlainSid(header))
      if (!SidText(sid, &entry.sid)) return false;
    read.entries.Add(entry);
  }
  *security = read;
  return true;
}

bool ReadProcessUser(AutoArray<unsigned char>& buffer, PSID* user)
{
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return false;
  UniqueHandle token(opened);
  DWORD size = 0;
  // Called without a buffer, this is expected to fail and only reports the size needed; its result
  // is therefore not tested, the size is.
  GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return false;
  buffer.Resize(int(size));
  if (buffer.Size() != int(size) || !GetTokenInformation(token.Get(), TokenUser, buffer.Data(), size, &size))
    return false;
  *user = reinterpret_cast<TOKEN_USER*>(buffer.Data())->User.Sid;
  return true;
}

bool ReadProcessUserSid(RString* sid)
{
  AutoArray<unsigned char> buffer;
  PSID user = nullptr;
  return ReadProcessUser(buffer, &user) && SidText(user, sid);
}

ObjectTrust GetObjectTrust(HANDLE handle)
{
  PSECURITY_DESCRIPTOR read = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, nullptr, nullptr, &read) != ERROR_SUCCESS)
    return ObjectTrust::Unreadable;
  // The owner and DACL pointers lead into this block, so it has to live until ReadObjectSecurity
  // is done.
  UniqueLocalMemory descriptor(read);
  ObjectSecurity security;
  RString user;
  if (!ReadObjectSecurity(read, &security) || !ReadProcessUserSid(&user)) return ObjectTrust::Unreadable;
  return OnlyTrustedMayChange(security, user) ? ObjectTrust::Trusted : ObjectTrust::Changeable;
}
