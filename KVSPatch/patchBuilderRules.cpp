/*
 * Checks and normalises the names, versions and checksum lines that go into a patch, and
 * recognises private key blobs and PE images by their headers. A member name is split at its first
 * backslash: the prefix decides the kind, the kind decides which extra tests the rest must pass,
 * and the payload reader's own classification has the last word. The path and line checks answer
 * with a phrase describing the problem, or null when there is none. No state is kept between
 * calls.
 */
#include "KVSPatch/patchBuilderRules.hpp"

#include "Es/Strings/strFunctions.hpp"

#include "KVSPatch/payloadNames.hpp"
#include "KVSPatch/payloadScan.hpp"

#include <cstring>

namespace
{
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Digits: at most six, no leading zero (as "%d" writes them).
size_t ReadMajor(const char* text)
{
  size_t n = 0;
  while (IsDigit(text[n])) n++;
  // Six digits keep major * 100 + minor within 32 bits: 999999.99 becomes 99999999. A single "0"
  // is accepted, "01" is not.
  if (n == 0 || n > 6 || (n > 1 && text[0] == '0')) return 0;
  return n;
}

// "M.mm" exactly, as "%d.%02d" writes a version.
bool IsCanonicalVersion(const char* text, size_t n)
{
  size_t major = ReadMajor(text);
  // The length is compared before the characters after the digits are read, so these reads stay
  // inside the n characters: "1.05" has one major digit and n = 4.
  return major > 0 && n == major + 3 && text[major] == '.' && IsDigit(text[major + 1]) && IsDigit(text[major + 2]);
}

// Digits in groups separated by single points: an installed version's text.
bool IsVersionText(const char* text, size_t n)
{
  if (n == 0 || !IsDigit(text[0]) || !IsDigit(text[n - 1])) return false;
  // The last character is known to be a digit, so a point has a successor within n. "1.2.3"
  // passes; "1..2" fails at its first point.
  for (size_t i = 0; i < n; i++)
    if (!IsDigit(text[i]) && !(text[i] == '.' && IsDigit(text[i + 1]))) return false;
  return true;
}

BuildMemberKind PrefixKind(const char* text, size_t n)
{
  // The length is tested as well because the comparison covers just three characters; without it
  // "ALLX" would count as "ALL".
  if (n == 3 && (EqualNoCase(text, "ALL", 3) || EqualNoCase(text, "TMP", 3) || EqualNoCase(text, "ADD", 3)))
    return BuildMemberKind::WholeFile;
  if (n == 3 && EqualNoCase(text, "DFF", 3)) return BuildMemberKind::Delta;
  if (IsVersionText(text, n)) return BuildMemberKind::WholeFile;
  const char* dash = static_cast<const char*>(memchr(text, '-', n));
  // For "1.00-1.05" n is 9 and the dash is at 4, which leaves 9 - 4 - 1 = 4 characters for the
  // second version.
  if (dash && IsCanonicalVersion(text, size_t(dash - text)) &&
      IsCanonicalVersion(dash + 1, n - size_t(dash - text) - 1))
    return BuildMemberKind::VersionStep;
  return BuildMemberKind::NotAMember;
}

// Where the variant suffix (".#" and a name) of the last part begins, or the end.
size_t WithoutVariant(const char* path, size_t n)
{
  for (size_t i = n; i-- > 0;)
  {
    if (path[i] == '\\') break;
    // The last point decides: "a.upd.#de" is cut at 5, while "a.upd" keeps its whole length.
    // path[i + 1] may be the terminator, so n must be the string's full length.
    if (path[i] == '.') return path[i + 1] == '#' ? i : n;
  }
  return n;
}

const char* StepActionProblem(const char* path)
{
  size_t n = WithoutVariant(path, strlen(path));
  // n stands for "no point found" and fails the test below.
  size_t point = n;
  for (size_t i = n; i-- > 0 && path[i] != '\\';)
    if (path[i] == '.')
    {
      point = i;
      break;
    }
  static const char* const actions[] = {".UPD", ".NEW", ".DEL", ".DEL-SILENT", ".INI", ".EQU"};
  // At least one character of the file name must precede the point, since applying the step cuts
  // the extension off; "dir\.upd" is refused.
  if (point < n && point > 0 && path[point - 1] != '\\')
    for (const char* action : actions)
      if (n - point == strlen(action) && EqualNoCase(path + point, action, n - point)) return nullptr;
  return "a version step that does not end with a file name and an action extension "
         "(.upd, .new, .del, .del-silent, .ini, .equ)";
}

const char* DeltaProblem(const char* path, RString& source)
{
  size_t n = strlen(path);
  // More than 10 characters means that something is left to name the source once the suffix of 10
  // is cut.
  bool crc = n > 10 && path[n - 10] == '.' && path[n - 9] == '!';
  // For n below 8 the start index wraps, but crc is false by then and the loop body does not run.
  for (size_t i = n - 8; crc && i < n; i++) crc = IsHexDigit(path[i]);
  if (!crc) return "a delta that does not end with \".!\" and the source's CRC-32 in 8 hexadecimal digits";
  // Set on success only: "a.pbo.!1A2B3C4D" has 15 characters and gives "a.pbo".
  source = RString(path, int(n - 10));
  return nullptr;
}
} // namespace

const char* BuildPathProblem(const char* relative)
{
  if (!relative || !relative[0]) return "an empty path";
  // Member names separate with '\' only; a patcher would split at '/' too.
  if (strchr(relative, '/')) return "a '/'";
  if (!IsSafeMemberPath(relative))
    return "a path a patcher refuses: from the root, with a ':', a character Windows forbids, an empty part, "
           "a '.' or '..' part, a part that ends with a point or a space, or a device name";
  return nullptr;
}

RString BuildResourceName(const char* name)
{
  RString result(name ? name : "");
  if (result.IsEmpty()) return result;
  char* p = result.MutableData();
  // Only ASCII letters change, whatever the locale: "all/a.pbo" becomes "ALL\A.PBO".
  for (; *p; p++) *p = *p == '/' ? '\\' : Upper(*p);
  return result;
}

BuildMemberKind ClassifyBuildMember(const char* name, const char*& problem)
{
  problem = nullptr;
  // A patcher looks names up through a 512-byte buffer.
  if (strlen(name) > 511)
  {
    problem = "a name longer than 511 characters";
    return BuildMemberKind::NotAMember;
  }
  for (const char* p = name; *p; p++)
    if (static_cast<unsigned char>(*p) >= 0x80)
    {
      problem = "a name that is not ASCII";
      return BuildMemberKind::NotAMember;
    }
  const char* backslash = strchr(name, '\\');
  BuildMemberKind kind = backslash ? PrefixKind(name, size_t(backslash - name)) : BuildMemberKind::NotAMember;
  if (kind == BuildMemberKind::NotAMember)
  {
    problem = "a name outside every payload set (ALL\\, TMP\\, ADD\\, M.mm\\, M.mm-M2.mm2\\, DFF\\)";
    return kind;
  }
  // Starts as everything after the prefix; for a delta, DeltaProblem replaces it with the source's
  // path, so the next test judges the name without its checksum suffix.
  RString path(backslash + 1);
  if (kind == BuildMemberKind::Delta) problem = DeltaProblem(backslash + 1, path);
  if (!problem) problem = BuildPathProblem(path);
  if (!problem && kind == BuildMemberKind::VersionStep) problem = StepActionProblem(path);
  // What a set cuts from the name (a variant suffix, an action extension)
  // must still name a file below its folder.
  if (!problem && ClassifyPayloadName(name) != PayloadNameKind::Member)
    problem = "a name whose file path, without its suffixes, a patcher refuses";
  // Callers may test either result: the kind is NotAMember exactly when problem is set.
  return problem ? BuildMemberKind::NotAMember : kind;
}

BuildMemberKind BuildSetPrefixKind(const char* prefix)
{
  // Takes the prefix without its backslash, the form in which ClassifyBuildMember passes it on.
  if (!prefix || strchr(prefix, '\\')) return BuildMemberKind::NotAMember;
  return PrefixKind(prefix, strlen(prefix));
}

bool ParseBuildVersion(const char* text, int32_t& number)
{
  size_t major = ReadMajor(text);
  if (major == 0 || text[major] != '.' || !IsDigit(text[major + 1])) return false;
  // One minor digit is taken as it stands, so "1.5" and "1.05" both give 105. A third digit is
  // caught by the terminator test: "1.123" is refused.
  size_t end = major + (IsDigit(text[major + 2]) ? 3 : 2);
  if (text[end] != 0) return false;
  int32_t value = 0;
  for (size_t i = 0; i < major; i++) value = value * 10 + (text[i] - '0');
  int32_t minor = 0;
  for (size_t i = major + 1; i < end; i++) minor = minor * 10 + (text[i] - '0');
  // Written only on success; a refused text leaves the caller's number unchanged.
  number = value * 100 + minor;
  return true;
}

RString CrcListResourceName(int32_t version)
{
  // Reverses ParseBuildVersion's packing: 105 gives "CRC\1.05\CRC.CRC".
  return Format("CRC\\%d.%02d\\CRC.CRC", int(version / 100), int(version % 100));
}

const char* FormatCrcListLine(const char* path, uint32_t crc, bool warnOnly, RString& line)
{
  if (path && strchr(path, ' ')) return "a space (a checksum list ends the path at its first space)";
  if (path && path[0] == '+') return "a leading '+' (a checksum list reads it as the warning mark)";
  // Also refuses a null path, which the two tests above let through; the code below relies on
  // that.
  if (const char* problem = BuildPathProblem(path)) return problem;
  // A reader checks the path without its variant suffix as well.
  int variant = VariantSuffixStart(path);
  if (variant >= 0 && BuildPathProblem(RString(path, variant)))
    return "a path that a patcher refuses without its variant suffix";
  // A reader skips lines longer than 1023 characters.
  if (strlen(path) + 9 + (warnOnly ? 1 : 0) > 1023) return "a path too long for a checksum-list line";
  // Reached only after every test has passed, so a refused path leaves line unchanged. "A.PBO"
  // with 0x12ABCD and warnOnly gives "+A.PBO 0012ABCD" and a line end.
  line = RString(warnOnly ? "+" : "") + path + Format(" %08X\n", unsigned(crc));
  return nullptr;
}

KeyBlobUse PrivateKeyBlobUse(const void* blob, size_t size)
{
  const auto* b = static_cast<const unsigned char*>(blob);
  // BLOBHEADER (type, version, reserved, algorithm) and RSAPUBKEY ("RSA2", bits, exponent).
  if (!b || size < 20 || b[0] != 0x07 || b[1] != 0x02 || memcmp(b + 8, "RSA2", 4) != 0)
    return KeyBlobUse::NotAPrivateKey;
  // Assembled byte by byte, lowest first, so blob needs no alignment.
  uint32_t algorithm = uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
  if (algorithm == 0xA400) return KeyBlobUse::KeyExchange;
  if (algorithm == 0x2400) return KeyBlobUse::Signature;
  return KeyBlobUse::NotAPrivateKey;
}

uint16_t PeImageMachine(const void* data, size_t size)
{
  const auto* b = static_cast<const unsigned char*>(data);
  // The DOS header takes 0x40 bytes, so the offset read from 0x3C to 0x3F lies inside the data.
  if (!b || size < 0x40 || b[0] != 'M' || b[1] != 'Z') return 0;
  uint32_t header = uint32_t(b[0x3C]) | uint32_t(b[0x3D]) << 8 | uint32_t(b[0x3E]) << 16 | uint32_t(b[0x3F]) << 24;
  // header is compared with size first, or size - header would wrap. The 6 bytes are the
  // signature's 4 and the machine's 2.
  if (header > size || size - header < 6 || memcmp(b + header, "PE\0\0", 4) != 0) return 0;
  // Little-endian: the bytes 64 86 give 0x8664, the machine of an x64 image.
  return uint16_t(b[header + 4] | b[header + 5] << 8);
}
