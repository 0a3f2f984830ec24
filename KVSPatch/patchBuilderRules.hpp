#pragma once
// The patch builder's rules for what it puts into a patch: payload member
// names, checksum-list lines, the key blob it signs with and the programs it
// joins. Decisions only; the builder (tools/patchBuilder) carries them out.
// Every function is pure and may be called from any thread.

#include "Es/Strings/rString.hpp"

#include <cstddef>
#include <cstdint>

// Null when relative (parts separated by '\') names a file below the folder it
// is taken relative to, as a patcher accepts it (IsSafeMemberPath of
// payloadNames.hpp); else why not. The builder refuses a '/' as well.
const char* BuildPathProblem(const char* relative);

// The resource name of a member: every '/' made '\', ASCII letters upper-cased,
// which is how a patcher looks names up.
RString BuildResourceName(const char* name);

enum class BuildMemberKind
{
  NotAMember,
  WholeFile,   // "ALL\", "TMP\", "ADD\" or an installed version's folder such as "1.03\"
  VersionStep, // "M.mm-M2.mm2\" + path + an action extension (.upd .new .del .del-silent .ini .equ)
  Delta        // "DFF\" + path + ".!" + the source file's CRC-32 in 8 hexadecimal digits
};

// The kind of a member named as BuildResourceName gives it; for NotAMember,
// problem says why. Any relative path may end with a distribution variant
// suffix (".#" and a name; for a version step after the action extension, for
// a delta before ".!"). Only ASCII names of at most 511 characters: the
// resource compiler, the loader and a patcher's upper-casing agree on nothing
// else, and a patcher looks names up through a 512-byte buffer. Versions in
// step prefixes are written M.mm with two minor digits, as a patcher forms
// them. A name that a patcher would take for a corrupted payload
// (payloadScan.hpp) is refused too.
BuildMemberKind ClassifyBuildMember(const char* name, const char*& problem);

// The kind of the members of a set prefix given without its trailing
// backslash ("ALL", "1.03", "1.02-1.03", "DFF", any case); NotAMember when it
// starts no set.
BuildMemberKind BuildSetPrefixKind(const char* prefix);

// A version written M.mm or M.m (at most six major digits): true with its
// number (major * 100 + minor).
bool ParseBuildVersion(const char* text, int32_t& number);

// "CRC\M.mm\CRC.CRC": the checksum-list resource of a version number
// ("crc\%d.%02d\crc.crc" upper-cased).
RString CrcListResourceName(int32_t version);

// The checksum-list line of one file: "+" when warnOnly, path, a space, crc
// (the finished CRC-32) as 8 upper-case hexadecimal digits, "\n". A patcher
// skips a "+" line whose file it cannot map, which is how an empty file can
// be listed at all (it counts as missing). Null when line was made;
// else why not, and line is untouched: the path would not read back as itself
// (a space, a leading '+', a line over 1023 characters) or is one a patcher
// refuses, with or without its variant suffix.
const char* FormatCrcListLine(const char* path, uint32_t crc, bool warnOnly, RString& line);

enum class KeyBlobUse
{
  NotAPrivateKey,
  KeyExchange, // CALG_RSA_KEYX: signs as AT_KEYEXCHANGE (what openssl writes)
  Signature    // CALG_RSA_SIGN: signs as AT_SIGNATURE
};

// What a CryptoAPI PRIVATEKEYBLOB of an RSA key ("RSA2") signs as, told by
// the algorithm in its header.
KeyBlobUse PrivateKeyBlobUse(const void* blob, size_t size);

// The machine of a PE image (0x14C i386, 0x8664 x86-64), 0 when the bytes are
// no PE image. A patch must carry the xdelta3 of its patcher's machine.
uint16_t PeImageMachine(const void* data, size_t size);
