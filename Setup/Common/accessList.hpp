#pragma once
// Windows builds only. The owner and access list of a file or folder as the
// plain data of accessListRules.hpp, and the rule's answer for what a handle
// is on. Wine 8 keeps no lists: it reports the prefix's user as every owner,
// full control for LocalSystem and that user, and for Everyone read and
// execute, or write as well where the host's mode bits let others write.

#include "Setup/Common/accessListRules.hpp"

#include <windows.h>

// The owner and DACL of descriptor, each SID as ConvertSidToStringSidA gives
// it (an entry whose layout holds no plain SID gets an empty one). False when
// descriptor is null or its parts cannot be read.
bool ReadObjectSecurity(PSECURITY_DESCRIPTOR descriptor, ObjectSecurity* security);

// The user this process runs as: *user points into buffer, which holds the
// token's answer. False when the token cannot be read.
bool ReadProcessUser(AutoArray<unsigned char>& buffer, PSID* user);
// That user's SID text.
bool ReadProcessUserSid(RString* sid);

enum class ObjectTrust
{
  Trusted,    // OnlyTrustedMayChange, with this process's user trusted
  Changeable, // someone else may change it
  Unreadable, // its security or this process's user could not be read
};

// What handle (a file or folder opened with READ_CONTROL) is on, by its
// security as GetSecurityInfo reads it.
ObjectTrust GetObjectTrust(HANDLE handle);
