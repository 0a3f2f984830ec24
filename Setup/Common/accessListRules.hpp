#pragma once
// Whether anyone but the trusted may change a file or folder, decided over
// its owner and access list as plain data. A program with an administrator's
// rights runs code from a file only when no ordinary user can have put it, or
// anything beside it, there.

#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

#include <cstdint>

// One entry of an access list (DACL), its fields as Windows numbers them.
struct AccessEntry
{
  uint8_t type = 0;  // ACCESS_ALLOWED_ACE_TYPE 0, ACCESS_DENIED_ACE_TYPE 1, ...
  uint8_t flags = 0; // OBJECT_INHERIT_ACE 0x01, CONTAINER_INHERIT_ACE 0x02, INHERIT_ONLY_ACE 0x08, ...
  uint32_t mask = 0;
  RString sid; // "S-1-5-32-544"; empty when the entry's SID could not be read
};

// A file's or folder's owner and access list.
struct ObjectSecurity
{
  RString owner;         // SID text; empty: none
  bool nullDacl = false; // no list at all, which grants everyone everything
  AutoArray<AccessEntry> entries;
};

// The rights that change a file or folder or what it holds: write data (add
// a file), append data (add a subfolder), write extended attributes, delete
// a child, write attributes, delete, write the list, take ownership, and the
// generic write and all rights.
constexpr uint32_t AccessRightsToChange = 0x00000002 | 0x00000004 | 0x00000010 | 0x00000040 | 0x00000100 |
                                          0x00010000 | 0x00040000 | 0x00080000 | 0x40000000 | 0x10000000;

// LocalSystem, BUILTIN\Administrators, NT SERVICE\TrustedInstaller, or
// processUser (the SID text of the user this process runs as; null or empty:
// none). An empty sid is nobody's.
bool IsTrustedSid(const char* sid, const char* processUser);

// True when the owner is trusted (the owner may always rewrite the list) and
// the list, which must exist, has no entry that applies to the object itself
// (not inherit-only) and grants any of AccessRightsToChange to a SID that is
// not trusted. Every entry grants but the denying ones (types 1, 6, 10, 12),
// which are passed over: they take rights away, never make a grant safe.
bool OnlyTrustedMayChange(const ObjectSecurity& security, const char* processUser);
