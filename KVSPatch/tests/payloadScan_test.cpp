// The whole payload's member names: a name that could lead a set out of its
// folder refuses the payload.

#include "KVSPatch/payloadScan.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Checks how a payload name is sorted into one of four kinds, and how a list of names is searched
// for the first hostile one. A table gives the kind expected for each name and one parameterized
// test runs over it; separate tests cover a null name and the search. A name that no set takes is
// Unused even if it reads like an escape, as ".." does, while the same parts below a set's prefix
// make it Hostile.
struct NameCase
{
  // A std::string cannot hold null, so that case has its own test below.
  std::string _name;
  PayloadNameKind _kind;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c._name << '"'; }

// A name must stay usable after its suffixes are cut. 1.02-1.03\X..UPD.#STEAM loses .#STEAM, then
// .UPD, and ends as "X.", whose trailing point Windows drops, so it is Hostile although the full
// name ends in a letter. The delta prefix is DFF without a backslash, so DFFA.DAT falls under it
// too and is refused for not lying below DFF\.
const NameCase nameCases[] = {
  // Read by name only.
  {"VERSION.CFG", PayloadNameKind::Reserved},
  {"version.cfg.sign", PayloadNameKind::Reserved},
  {"XDELTA3.EXE", PayloadNameKind::Reserved},
  // No set takes them.
  {"README.TXT", PayloadNameKind::Unused},
  {"VERSION.CFG.BAK", PayloadNameKind::Unused},
  {"..", PayloadNameKind::Unused},
  {"C:X", PayloadNameKind::Unused},
  {"1.02-FOO", PayloadNameKind::Unused},
  {"", PayloadNameKind::Unused},
  // Members of every kind.
  {"ALL\\DATA\\X.PBO", PayloadNameKind::Member},
  {"ALL\\DATA\\X.PBO.#STEAM", PayloadNameKind::Member},
  {"ALL\\.GITIGNORE", PayloadNameKind::Member},
  {"TMP\\SETUP.EXE", PayloadNameKind::Member},
  {"ADD\\A B\\C.TXT", PayloadNameKind::Member},
  {"1.03\\BIN\\GAME.EXE", PayloadNameKind::Member},
  {"1.03.0.12\\GAME.EXE", PayloadNameKind::Member},
  {"1.02-1.03\\BIN\\GAME.EXE.UPD", PayloadNameKind::Member},
  {"1.02-1.03\\X.DAT.NEW.#STEAM", PayloadNameKind::Member},
  {"1.02-1.03\\X.DAT.DEL-SILENT", PayloadNameKind::Member},
  {"DFF\\A\\B.DAT.!0000ABCD", PayloadNameKind::Member},
  {"DFF\\A.DAT.#STEAM.!12345678", PayloadNameKind::Member},
  {"CRC\\1.03\\CRC.CRC", PayloadNameKind::Member},
  {"dff\\a.dat.!0000abcd", PayloadNameKind::Member},
  // Out of the folder, from the root, or onto a drive.
  {"ALL\\..\\..\\WINDOWS\\X.DLL", PayloadNameKind::Hostile},
  {"ALL\\A\\..\\..\\X", PayloadNameKind::Hostile},
  {"ALL\\A/../../X", PayloadNameKind::Hostile},
  {"ALL\\\\X", PayloadNameKind::Hostile},
  {"ALL\\/X", PayloadNameKind::Hostile},
  {"ALL\\C:\\X", PayloadNameKind::Hostile},
  {"ALL\\", PayloadNameKind::Hostile},
  {"ALL\\X\\", PayloadNameKind::Hostile},
  {"TMP\\..\\X.EXE", PayloadNameKind::Hostile},
  {"ADD\\NUL", PayloadNameKind::Hostile},
  {"ADD\\COM1.TXT", PayloadNameKind::Hostile},
  {"ALL\\X?.DAT", PayloadNameKind::Hostile},
  {"ALL\\X\tY", PayloadNameKind::Hostile},
  {"ALL\\...\\X", PayloadNameKind::Hostile},
  {"ALL\\.. \\X", PayloadNameKind::Hostile},
  // The installed version's folder is not known yet: any folder may be it.
  {"1.03\\..\\X", PayloadNameKind::Hostile},
  {"V1.03 BETA\\..\\X", PayloadNameKind::Hostile},
  {"CRC\\1.03\\..\\..\\X", PayloadNameKind::Hostile},
  // The file paths a set cuts from a name.
  {"ALL\\X..#STEAM", PayloadNameKind::Hostile},
  {"ALL\\A\\.#STEAM", PayloadNameKind::Hostile},
  {"ALL\\.#STEAM", PayloadNameKind::Hostile},
  {"ALL\\X .#STEAM", PayloadNameKind::Hostile},
  {"1.02-1.03\\X..UPD", PayloadNameKind::Hostile},
  {"1.02-1.03\\A\\.UPD", PayloadNameKind::Hostile},
  {"1.02-1.03\\X..UPD.#STEAM", PayloadNameKind::Hostile},
  {"1.02-1.03\\..\\X.UPD", PayloadNameKind::Hostile},
  // Deltas: the set takes every name beginning "DFF".
  {"DFF\\..\\A.DAT.!0000ABCD", PayloadNameKind::Hostile},
  {"DFF\\A..!0000ABCD", PayloadNameKind::Hostile},
  {"DFF\\A\\.!0000ABCD", PayloadNameKind::Hostile},
  {"DFF\\A..#STEAM.!0000ABCD", PayloadNameKind::Hostile},
  {"DFFX\\A.DAT.!0000ABCD", PayloadNameKind::Hostile},
  {"DFF.\\A.DAT.!0000ABCD", PayloadNameKind::Hostile},
  {"DFF", PayloadNameKind::Hostile},
  {"DFFA.DAT", PayloadNameKind::Hostile},
};

class PayloadNameTable : public testing::TestWithParam<NameCase>
{
};

TEST_P(PayloadNameTable, HasItsKind)
{
  // Compared as int because a scoped enum has no stream output, so a failure shows two plain
  // numbers.
  EXPECT_EQ(int(ClassifyPayloadName(GetParam()._name.c_str())), int(GetParam()._kind));
}

INSTANTIATE_TEST_SUITE_P(Names, PayloadNameTable, testing::ValuesIn(nameCases));

TEST(PayloadNames, NullIsUnused)
{
  EXPECT_EQ(int(ClassifyPayloadName(nullptr)), int(PayloadNameKind::Unused));
}

TEST(PayloadNames, FindTheFirstHostileName)
{
  AutoArray<RString> names;
  // Hostile names stand at 3 and 4, so the expected 3 also proves that the search runs from the
  // front. README, an Unused name, must not stop it.
  for (const char* name : {"VERSION.CFG", "README", "ALL\\A.TXT", "ALL\\..\\B.TXT", "TMP\\..\\C.EXE"})
    names.Add(RString(name));
  EXPECT_EQ(FindHostilePayloadName(names), 3);
  // Takes out both hostile names, which leaves three that the search has to pass.
  names.Delete(3, 2);
  EXPECT_EQ(FindHostilePayloadName(names), -1);
  EXPECT_EQ(FindHostilePayloadName(AutoArray<RString>()), -1);
}
} // namespace
