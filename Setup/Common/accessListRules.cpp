/*
 * Judges plain data without any Windows call, so the outcome depends on the two arguments alone. A
 * missing list or an owner outside the accepted SIDs settles it first; then the entries are
 * walked, and the first offending grant ends the walk.
 */
#include "Setup/Common/accessListRules.hpp"

#include <cstring>

namespace
{
constexpr uint8_t InheritOnly = 0x08;

bool IsDenying(uint8_t type)
{
  // ACCESS_DENIED_ACE_TYPE, ACCESS_DENIED_OBJECT_ACE_TYPE and their callback forms.
  return type == 1 || type == 6 || type == 10 || type == 12;
}
} // namespace

bool IsTrustedSid(const char* sid, const char* processUser)
{
  static const char* const trusted[] = {
    "S-1-5-18",     // LocalSystem
    "S-1-5-32-544", // BUILTIN\Administrators
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", // NT SERVICE\TrustedInstaller
  };
  if (!sid || !*sid) return false;
  for (const char* one : trusted)
    if (strcmp(sid, one) == 0) return true;
  return processUser && *processUser && strcmp(sid, processUser) == 0;
}

bool OnlyTrustedMayChange(const ObjectSecurity& security, const char* processUser)
{
  if (security.nullDacl || !IsTrustedSid(security.owner, processUser)) return false;
  for (int i = 0; i < security.entries.Size(); ++i)
  {
    const AccessEntry& entry = security.entries[i];
    if (entry.flags & InheritOnly) continue;
    if (IsDenying(entry.type)) continue;
    // An entry with an empty SID fails here too if it grants a changing right. Mask 0x1200a9 (read
    // and execute) shares no bit with AccessRightsToChange, so it passes for any SID.
    if ((entry.mask & AccessRightsToChange) != 0 && !IsTrustedSid(entry.sid, processUser)) return false;
  }
  return true;
}
