// The patch builder: its command line and signing in process, then the
// program itself on a small fixture, read back through the resources of the
// patch it wrote.

#include "tools/patchBuilder/builderOptions.hpp"
#include "tools/patchBuilder/descriptionSigner.hpp"

#include "KVSPatch/patchActions.hpp"
#include "KVSPatch/patchDescription.hpp"
#include "KVSPatch/patchPublicKey.hpp"
#include "KVSPatch/xdelta3Runner.hpp"
#include "KVSPatch/signature.hpp"
#include "KVSPatch/tests/testKeys.hpp"
#include "Es/tests/support/tempDir.hpp"
#include "Es/tests/support/winTestSupport.hpp"
#include "Setup/Common/winHandles.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using testing::HasSubstr;

namespace
{
using Bytes = std::vector<unsigned char>;

// Copies, so that a test may change or reverse the bytes without touching the shared key and
// signature arrays.
Bytes Block(const unsigned char* data, int length) { return Bytes(data, data + length); }

// Makes the parent folders first, since an ofstream creates none. Binary mode keeps "\r\n" and
// "\n" as the test wrote them, and an existing file is replaced.
void WriteFile(const std::string& path, const std::string& text)
{
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives no bytes, just as an empty one does.
Bytes ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// --- The command line ---------------------------------------------------------

TEST(BuildArguments, TakeEveryOption)
{
  BuildRequest request;
  std::string error;
  ASSERT_TRUE(ParseBuildArguments({"--description", "d.txt", "--key", "k.blob", "--exe", "KVSPatch.exe", "--out",
                                   "Patch.exe", "--xdelta3", "x.exe", "--crc", "1.3=game", "--crc", "1.04=game2",
                                   "--set", "All=all", "--member", "DFF\\a.!0000ABCD=d.bin"},
                                  request, error))
    << error;
  EXPECT_EQ(request.description, "d.txt");
  EXPECT_EQ(request.key, "k.blob");
  EXPECT_EQ(request.exe, "KVSPatch.exe");
  EXPECT_EQ(request.out, "Patch.exe");
  EXPECT_EQ(request.xdelta3, "x.exe");
  ASSERT_EQ(request.crcLists.size(), 2u);
  // A version is major * 100 + minor, with the minor read as a number: "1.3" is 1 * 100 + 3 = 103,
  // the same as "1.03", and not 130.
  EXPECT_EQ(request.crcLists[0].version, 103);
  EXPECT_EQ(request.crcLists[1].folder, "game2");
  ASSERT_EQ(request.sets.size(), 1u);
  EXPECT_EQ(request.sets[0].prefix, "All");
  EXPECT_EQ(request.sets[0].folder, "all");
  ASSERT_EQ(request.members.size(), 1u);
  // The parser keeps the name as typed, lower-case letters included; the upper-casing shows only
  // later, in the resources of a built patch.
  EXPECT_EQ(request.members[0].name, "DFF\\a.!0000ABCD");
  EXPECT_EQ(request.members[0].file, "d.bin");
}

// One bad command line: _extra follows a valid --description and --key, and _error is a part of
// the message that must come back.
struct ArgumentCase
{
  const char* _name;
  std::vector<std::string> _extra;
  const char* _error;
};

// Each row has a single fault and is otherwise complete, so the message can come from one check
// only. A NAME=PATH value needs the '=' and text on both sides: "All", "=x" and "old=" are all
// refused. A minor of three digits ("1.003") or none ("1") is refused too.
const ArgumentCase argumentCases[] = {
  {"OutMissing", {"--exe", "p.exe"}, "--out is missing"},
  {"GivenTwice", {"--exe", "a.exe", "--exe", "b.exe", "--out", "o.exe"}, "--exe given twice"},
  {"NoValue", {"--exe", "a.exe", "--out"}, "--out: a value expected"},
  {"UnknownOption", {"--exe", "a.exe", "--out", "o.exe", "--frobnicate", "1"}, "unknown option --frobnicate"},
  {"CrcVersionNotMmm", {"--exe", "a.exe", "--out", "o.exe", "--crc", "1.003=g"}, "written M.mm"},
  {"SetWithoutFolder", {"--exe", "a.exe", "--out", "o.exe", "--set", "All"}, "NAME=PATH expected"},
  {"MemberWithoutName", {"--exe", "a.exe", "--out", "o.exe", "--member", "=x"}, "NAME=PATH expected"},
  {"DiffVersionNotMmm", {"--exe", "a.exe", "--out", "o.exe", "--diff", "1=g"}, "written M.mm"},
  {"ChainWithoutNewFolder", {"--exe", "a.exe", "--out", "o.exe", "--chain", "old="}, "NAME=PATH expected"},
};

// Found by googletest through the argument's namespace; without it a failing case would be shown
// as the raw bytes of the struct.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c._name; }

class BuildArgumentsRefused : public testing::TestWithParam<ArgumentCase>
{
};

TEST_P(BuildArgumentsRefused, SayWhy)
{
  // The options that every row leaves out, so that their absence cannot be the error reported.
  std::vector<std::string> arguments = {"--description", "d.txt", "--key", "k.blob"};
  arguments.insert(arguments.end(), GetParam()._extra.begin(), GetParam()._extra.end());
  BuildRequest request;
  std::string error;
  EXPECT_FALSE(ParseBuildArguments(arguments, request, error));
  EXPECT_THAT(error, HasSubstr(GetParam()._error));
}

// Runs SayWhy once for each row; a new row in argumentCases needs nothing more.
INSTANTIATE_TEST_SUITE_P(Cases, BuildArgumentsRefused, testing::ValuesIn(argumentCases));

// The folders contain colons and backslashes, and only the '=' separates the two halves. The
// entries stay in the order given; sorting the versions is left to the build.
TEST(BuildArguments, TakeDiffAndChainFolders)
{
  BuildRequest request;
  std::string error;
  ASSERT_TRUE(ParseBuildArguments({"--description", "d", "--key", "k", "--exe", "e", "--out", "o", "--diff",
                                   "1.02=C:\\v102", "--diff", "1.3=v103", "--chain", "C:\\a=C:\\b"},
                                  request, error))
    << error;
  ASSERT_EQ(request.diffs.size(), 2u);
  EXPECT_EQ(request.diffs[0].version, 102);
  EXPECT_EQ(request.diffs[0].folder, "C:\\v102");
  EXPECT_EQ(request.diffs[1].version, 103);
  ASSERT_EQ(request.chains.size(), 1u);
  EXPECT_EQ(request.chains[0].oldFolder, "C:\\a");
  EXPECT_EQ(request.chains[0].newFolder, "C:\\b");
}

TEST(BuildArguments, ReadManifestLines)
{
  TempDir dir;
  std::string manifest = dir.File("m.txt");
  // The text mixes what the reader must cope with: a comment, an empty line, leading spaces, a tab
  // after the option, both kinds of line end and a last line with none. Spaces inside a path
  // belong to the value, with no quotes around it.
  WriteFile(manifest, "# the payload\r\n"
                      "\r\n"
                      "  --set All=C:\\Build Output\\all files\r\n"
                      "--member\t1.02-1.03\\a.upd=C:\\x y\\a.upd\n"
                      "--out Patch.exe");
  BuildRequest request;
  std::string error;
  // --out stands in the manifest only, so success also shows that required options are checked
  // after the manifest has been read.
  ASSERT_TRUE(ParseBuildArguments({"--description", "d", "--key", "k", "--exe", "e", "--manifest", manifest},
                                  request, error))
    << error;
  EXPECT_EQ(request.out, "Patch.exe");
  ASSERT_EQ(request.sets.size(), 1u);
  EXPECT_EQ(request.sets[0].folder, "C:\\Build Output\\all files");
  ASSERT_EQ(request.members.size(), 1u);
  EXPECT_EQ(request.members[0].file, "C:\\x y\\a.upd");

  WriteFile(manifest, "--manifest other.txt\n");
  // The required options are missing here as well, yet the manifest's own line must be what the
  // error is about.
  EXPECT_FALSE(ParseBuildArguments({"--manifest", manifest}, request, error));
  EXPECT_THAT(error, HasSubstr("no further manifest"));
  // An option without its value is reported with the number of its line in the manifest.
  WriteFile(manifest, "--out\n");
  EXPECT_FALSE(ParseBuildArguments({"--manifest", manifest}, request, error));
  EXPECT_THAT(error, HasSubstr("line 1"));
  EXPECT_FALSE(ParseBuildArguments({"--manifest", dir.File("none.txt")}, request, error));
}

// --- Signing ----------------------------------------------------------------

// PKCS #1 v1.5 signatures are deterministic: CryptoAPI's must be openssl's,
// least significant byte first.
TEST(SignPatchDescription, GivesOpensslsSignatureReversed)
{
  Bytes signature;
  std::string error;
  ASSERT_TRUE(SignPatchDescription(TestSignedData, uint32_t(TestSignedDataLength),
                                   Block(TestPrivateKey, TestPrivateKeyLength), signature, error))
    << error;
  Bytes expected = Block(TestOpensslSignature, TestOpensslSignatureLength);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(signature, expected);

  // Equal bytes show that the signer agrees with openssl; this shows that the patcher's own check
  // accepts the same byte order.
  PatchSignature check;
  check.publicKey.Init(TestPublicKey, TestPublicKeyLength);
  check.signature.Init(signature.data(), int(signature.size()));
  EXPECT_EQ(VerifyPatchSignature(TestSignedData, uint32_t(TestSignedDataLength), check), PatchSignatureOk);
}

// A blob marked as a signature key signs as AT_SIGNATURE.
TEST(SignPatchDescription, SignsWithTheKeySpecOfTheBlob)
{
  Bytes key = Block(TestPrivateKey, TestPrivateKeyLength);
  // The blob starts with a BLOBHEADER, whose algorithm id is the 32-bit value at offset 4, lowest
  // byte first. CALG_RSA_SIGN is 0x2400, so its 0x24 is byte 5. Only the copy in key is changed.
  key[5] = 0x24; // CALG_RSA_SIGN
  Bytes signature;
  std::string error;
  ASSERT_TRUE(SignPatchDescription(TestSignedData, uint32_t(TestSignedDataLength), key, signature, error)) << error;
  PatchSignature check;
  check.publicKey.Init(TestPublicKey, TestPublicKeyLength);
  check.signature.Init(signature.data(), int(signature.size()));
  EXPECT_EQ(VerifyPatchSignature(TestSignedData, uint32_t(TestSignedDataLength), check), PatchSignatureOk);
}

// A well-formed blob of the wrong kind: the error must name the kind that is wanted.
TEST(SignPatchDescription, RefusesAPublicKey)
{
  Bytes signature;
  std::string error;
  EXPECT_FALSE(SignPatchDescription(TestSignedData, uint32_t(TestSignedDataLength),
                                    Block(TestPublicKey, TestPublicKeyLength), signature, error));
  EXPECT_THAT(error, HasSubstr("PRIVATEKEYBLOB"));
}

// --- The program --------------------------------------------------------------

struct BuilderRun
{
  // A value the builder does not return, so a run that never started cannot pass for exit code 0,
  // 1 or 2.
  DWORD exitCode = 0xFFFFFFFF;
  std::string output; // standard output, then standard error
  std::string errors; // standard error alone
};

// Runs the builder to its end and collects its exit code and both output streams. program can be
// another copy of the builder, and folder is the child's current folder; null leaves it the test's
// own. Failures are added to the test but do not stop it: a fatal ASSERT cannot be used in a
// function that returns a value.
BuilderRun RunBuilder(const std::vector<std::string>& arguments, const TempDir& dir,
                      const std::string& program = BuildMachinePath(KV_BUILDER_EXE), const char* folder = nullptr)
{
  BuilderRun run;
  // A file of its own per run: a helper process of Wine's that inherited the
  // last one may still hold it.
  static int runs = 0;
  ++runs;
  std::string outputPath = dir.File("builder-output-" + std::to_string(runs) + ".txt");
  // Standard error gets a file of its own so that a test can tell a warning there from text on
  // standard output.
  std::string errorsPath = dir.File("builder-errors-" + std::to_string(runs) + ".txt");
  // The handles must be inheritable, and CreateProcessA must be told to pass handles on (its TRUE
  // below); with either missing the child could not write to the files.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  UniqueHandle output(CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  UniqueHandle errors(CreateFileA(errorsPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(output.IsValid());
  EXPECT_TRUE(errors.IsValid());
  // Everything is quoted because the paths may hold spaces. An argument must hold no quote itself
  // and must not end in a backslash, which would escape the closing quote.
  std::string command = "\"" + program + "\"";
  for (const std::string& argument : arguments) command += " \"" + argument + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output.Get();
  startup.hStdError = errors.Get();
  PROCESS_INFORMATION process = {};
  // With no application name given, the program is taken from the first quoted part of the command
  // line.
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, folder, &startup,
                      &process))
  {
    ADD_FAILURE() << "cannot start " << command << ": " << GetLastError();
    return run;
  }
  UniqueHandle thread(process.hThread), child(process.hProcess);
  // Two minutes at most. If the child is still running then, this fails and the exit code reads as
  // STILL_ACTIVE (259), which no test expects.
  EXPECT_EQ(WaitForSingleObject(child.Get(), 120000), WAIT_OBJECT_0);
  GetExitCodeProcess(child.Get(), &run.exitCode);
  // The child has ended; this process gives up its write handles before the files are read back.
  output.Reset();
  errors.Reset();
  Bytes text = ReadFile(outputPath);
  Bytes errorText = ReadFile(errorsPath);
  run.errors.assign(errorText.begin(), errorText.end());
  run.output.assign(text.begin(), text.end());
  run.output += run.errors;
  return run;
}

// The patch's resources, read as the patcher reads its payload.
class Payload
{
public:
  // Mapped as a data file the image runs no code and loads no imports, so a 32-bit patch can be
  // read by a 64-bit test as well.
  explicit Payload(const std::string& program)
    : _module(LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE))
  {
  }
  // To be asked before the contents are believed: given a null module, the resource functions
  // search the running test program instead.
  bool Loaded() const { return _module.IsValid(); }

  std::vector<std::string> Names() const
  {
    std::vector<std::string> names;
    // The result is not looked at, because the enumeration also fails for a program without any
    // RCDATA; the list is then simply empty.
    EnumResourceNamesA(_module.Get(), RT_RCDATA, Collect, reinterpret_cast<LONG_PTR>(&names));
    return names;
  }
  // Looked up by a name of any case, as the patcher upper-cases it.
  bool Find(const char* name, Bytes& bytes) const
  {
    std::string upper = name;
    for (char& c : upper) c = char(toupper((unsigned char)c));
    HRSRC info = FindResourceA(_module.Get(), upper.c_str(), RT_RCDATA);
    if (!info) return false;
    HGLOBAL loaded = LoadResource(_module.Get(), info);
    const auto* data = static_cast<const unsigned char*>(loaded ? LockResource(loaded) : nullptr);
    DWORD size = SizeofResource(_module.Get(), info);
    // No data is acceptable only for a resource of size 0, which gives an empty vector; null data
    // with a size counts as not found.
    if (!data && size > 0) return false;
    bytes.assign(data, data + size);
    return true;
  }
  // For resources that must be there: a missing one fails the test by name and gives empty bytes,
  // so the checks that follow still run.
  Bytes Get(const char* name) const
  {
    Bytes bytes;
    EXPECT_TRUE(Find(name, bytes)) << name;
    return bytes;
  }
  // Dialogs are looked up by number, unlike the payload, which goes by name.
  bool HasDialog(int id) const { return FindResourceA(_module.Get(), MAKEINTRESOURCEA(id), RT_DIALOG) != nullptr; }
  // The manifest Windows reads when it starts the program; empty without one.
  std::string Manifest() const
  {
    // Windows looks for the manifest of a program under resource id 1.
    HRSRC info = FindResourceA(_module.Get(), MAKEINTRESOURCEA(1), RT_MANIFEST);
    HGLOBAL loaded = info ? LoadResource(_module.Get(), info) : nullptr;
    const char* data = static_cast<const char*>(loaded ? LockResource(loaded) : nullptr);
    // The length comes from the resource, since its text need not end in a zero byte.
    return data ? std::string(data, SizeofResource(_module.Get(), info)) : std::string();
  }

private:
  // The last parameter carries the address of the vector in Names. A numeric id sits in the name
  // pointer itself, and reading it as a string would crash, so such entries are skipped. TRUE asks
  // for the next name.
  static BOOL CALLBACK Collect(HMODULE, LPCSTR, LPSTR name, LONG_PTR names)
  {
    if (!IS_INTRESOURCE(name)) reinterpret_cast<std::vector<std::string>*>(names)->push_back(name);
    return TRUE;
  }
  // Keeps the image mapped as long as the Payload lives. Find copies the bytes out, so what it
  // returned outlives it.
  UniqueModule _module;
};

// The key the patch is signed with: the private half of the compiled-in key
// when this build made that pair, else the tests' own pair.
struct SigningKey
{
  // The private key blob to pass as --key; publicKey below must be the other half of the same
  // pair, or no signature made with it would verify.
  std::string file;
  Bytes publicKey;
};

SigningKey BuildKey(const TempDir& dir)
{
  SigningKey key;
  if (KV_BUILD_KEY_EMBEDDED)
  {
    key.file = BuildMachinePath(KV_BUILD_KEY);
    key.publicKey = Block(PatchPublicKey, PatchPublicKeyLength);
  }
  else
  {
    key.file = dir.File("test.blob");
    // Built from a pointer range, because a string made from a plain pointer would end at the
    // first zero byte of the binary blob.
    WriteFile(key.file, std::string(TestPrivateKey, TestPrivateKey + TestPrivateKeyLength));
    key.publicKey = Block(TestPublicKey, TestPublicKeyLength);
  }
  return key;
}

// The values that WritesASignedSelfContainedPatch reads back from the finished patch: change them
// together with its expectations. Steam is also the tag on the variant file x.pbo.#Steam in the
// fixture's set.
const char* const descriptionText = "configApp = \"SOFTWARE\\Korvane\\Vosk 2 KDR\";\n"
                                "displayName = \"Vosk 2 KDR\";\n"
                                "version = \"1.03\";\n"
                                "isPatch = 1;\n"
                                "appName[] = {\"game.exe\"};\n"
                                "class Distributions { class Steam { scope = 1; name = \"Steam\"; }; };\n";

// A small patch: a checksum list, a whole-file set with a variant, a
// version step and a delta.
class BuilderFixture
{
public:
  BuilderFixture()
  {
    WriteFile(File("description.txt"), descriptionText);
    // The contents are chosen for their known CRC-32/BZIP2: "abc" gives 648CBB73, the number in
    // the name of the delta member in Arguments, and "123456789" gives FC891918.
    WriteFile(File("game103\\game.exe"), "abc");
    WriteFile(File("game103\\Data\\check.txt"), "123456789");
    WriteFile(File("game103\\Data\\empty.dat"), "");
    WriteFile(File("all\\readme.txt"), "hello");
    WriteFile(File("all\\Data\\x.pbo.#Steam"), "steam");
    WriteFile(File("step.upd"), "a delta of x.pbo");
    WriteFile(File("chain.bin"), "a delta of game.exe");
    // Runs in the body because it may write the test key into dir, which has to exist by then.
    key = BuildKey(dir);
  }

  std::string File(const std::string& name) const { return dir.File(name); }

  // A command line the builder accepts; tests add to it or replace single values. The delta's name
  // is given in lower case with a forward slash on purpose, and must come out as
  // DFF\GAME.EXE.!648CBB73. --xdelta3 is left out, so the builder takes the one beside itself.
  std::vector<std::string> Arguments(const std::string& out) const
  {
    return {"--description", File("description.txt"), "--key", key.file, "--exe", BuildMachinePath(KV_PATCHER_EXE),
            "--out", out, "--crc", "1.03=" + File("game103"), "--set", "All=" + File("all"),
            "--member", "1.02-1.03\\Data\\x.pbo.upd=" + File("step.upd"),
            "--member", "dff/game.exe.!648cbb73=" + File("chain.bin")};
  }

  // Declared before key so that it goes last: the folder, and the test key file that may lie in
  // it, are there for the whole life of the fixture.
  TempDir dir;
  SigningKey key;
};

// openssl checks the signature too when the test is run with KV_PATCH_DUMP
// (opensslVerify.sh): the description and its signature are left there.
void DumpForOpenssl(const Bytes& description, const Bytes& signature)
{
  const char* folder = getenv("KV_PATCH_DUMP");
  if (!folder || !*folder) return;
  // Raw bytes, since a changed line end would spoil the signature. The folder must exist already.
  std::ofstream(std::string(folder) + "\\VERSION.CFG", std::ios::binary)
    .write(reinterpret_cast<const char*>(description.data()), std::streamsize(description.size()));
  std::ofstream(std::string(folder) + "\\VERSION.CFG.SIGN", std::ios::binary)
    .write(reinterpret_cast<const char*>(signature.data()), std::streamsize(signature.size()));
}

// The checksum list read with a reader of its own: path, one space, values.
std::map<std::string, uint32_t> ReadCrcList(const Bytes& list)
{
  // Parses the text on its own terms, so that a mistake shared by the builder and the patcher's
  // reader would still show. A line without a space fails the test and is passed over.
  std::map<std::string, uint32_t> entries;
  std::istringstream in(std::string(list.begin(), list.end()));
  for (std::string line; std::getline(in, line);)
  {
    size_t space = line.find(' ');
    EXPECT_NE(space, std::string::npos) << line;
    if (space == std::string::npos) continue;
    // "game.exe 648CBB73" gives the key "game.exe" and the value 0x648CBB73. strtoul stops at the
    // first character that is no hexadecimal digit, so further values on the line are ignored. A
    // leading '+' stays part of the key.
    entries[line.substr(0, space)] = uint32_t(strtoul(line.c_str() + space + 1, nullptr, 16));
  }
  return entries;
}

TEST(PatchBuilderProgram, WritesASignedSelfContainedPatch)
{
  BuilderFixture fixture;
  std::string out = fixture.File("Patch.exe");
  BuilderRun run = RunBuilder(fixture.Arguments(out), fixture.dir);
  ASSERT_EQ(run.exitCode, 0u) << run.output;

  Payload patch(out);
  ASSERT_TRUE(patch.Loaded());
  std::vector<std::string> names = patch.Names();
  // Sorted so that the comparison does not hang on the order in which Windows enumerates the
  // names.
  std::sort(names.begin(), names.end());
  // Two members, two files of the set, one checksum list, and the description, its signature and
  // xdelta3. Every name is in upper case with backslashes, however it was given.
  EXPECT_EQ(names, (std::vector<std::string>{"1.02-1.03\\DATA\\X.PBO.UPD", "ALL\\DATA\\X.PBO.#STEAM", "ALL\\README.TXT", "CRC\\1.03\\CRC.CRC",
                                             "DFF\\GAME.EXE.!648CBB73", "VERSION.CFG", "VERSION.CFG.SIGN",
                                             "XDELTA3.EXE"}));

  // The description verifies with the key the patcher trusts, and reads.
  Bytes config = patch.Get("version.cfg");
  Bytes sign = patch.Get("version.cfg.sign");
  DumpForOpenssl(config, sign);
  PatchSignature signature;
  signature.publicKey.Init(fixture.key.publicKey.data(), int(fixture.key.publicKey.size()));
  signature.signature.Init(sign.data(), int(sign.size()));
  // Checked over the bytes as stored in the patch, that is the binarized description, not the text
  // file it was made from.
  EXPECT_EQ(VerifyPatchSignature(config.data(), uint32_t(config.size()), signature), PatchSignatureOk);
  ParamFile file;
  EXPECT_TRUE(LoadPatchDescription(file, config.data(), config.size()));
  PatchDescription read = ReadPatchDescription(file);
  EXPECT_STREQ(read.version.CStr(), "1.03");
  EXPECT_STREQ(read.configApp.CStr(), "SOFTWARE\\Korvane\\Vosk 2 KDR");
  EXPECT_TRUE(read.isPatch);
  ASSERT_EQ(read.appName.Size(), 1);
  EXPECT_STREQ(read.appName[0].CStr(), "game.exe");
  EXPECT_FALSE(read.distributions.IsNull());

  // The checksum list holds every file of the version, with its CRC-32/BZIP2;
  // an empty file only as a warning, since a patcher counts it as missing.
  Bytes list = patch.Get("crc\\1.03\\crc.crc");
  // Must stop the test here: back() of an empty vector is undefined.
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.back(), '\n');
  // Paths keep the case of the files on disk, unlike resource names. The '+' marks the entry that
  // only warns, and the CRC-32/BZIP2 of no bytes at all is 0.
  EXPECT_EQ(ReadCrcList(list), (std::map<std::string, uint32_t>{
                                 {"Data\\check.txt", 0xFC891918u}, {"+Data\\empty.dat", 0u}, {"game.exe", 0x648CBB73u}}));

  EXPECT_EQ(patch.Get("all\\readme.txt"), Bytes({'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(patch.Get("1.02-1.03\\data\\x.pbo.upd"), ReadFile(fixture.File("step.upd")));
  EXPECT_EQ(patch.Get("DFF\\GAME.EXE.!648CBB73"), ReadFile(fixture.File("chain.bin")));
  std::string builder = BuildMachinePath(KV_BUILDER_EXE);
  EXPECT_EQ(patch.Get("xdelta3.exe"), ReadFile(builder.substr(0, builder.find_last_of('\\')) + "\\xdelta3.exe"));
  // The program keeps its own resources, and the patcher it copied stays as built.
  EXPECT_TRUE(patch.HasDialog(123));
  // Among them the manifest: Windows starts the patch elevated, whatever its name.
  EXPECT_THAT(patch.Manifest(), HasSubstr("<requestedExecutionLevel level=\"requireAdministrator\""));
  // The patcher that was copied must have gained no RCDATA names of its own.
  Payload original(BuildMachinePath(KV_PATCHER_EXE));
  EXPECT_TRUE(original.Names().empty());
}

// The patch is still the program: the test copy of the patcher, made a patch,
// shows its window and ends with the code its stand-in RunPatch is told.
TEST(PatchBuilderProgram, LeavesAProgramThatRuns)
{
  BuilderFixture fixture;
  std::string out = fixture.File("PatchStub.exe");
  // The same patch as before, with only the value after --exe exchanged for the test copy of the
  // patcher.
  std::vector<std::string> arguments = fixture.Arguments(out);
  *(std::find(arguments.begin(), arguments.end(), "--exe") + 1) = BuildMachinePath(KV_PATCHER_STUB_EXE);
  BuilderRun run = RunBuilder(arguments, fixture.dir);
  ASSERT_EQ(run.exitCode, 0u) << run.output;

  // Set in this process because the child inherits its environment, the command line being just
  // the program's path.
  SetEnvironmentVariableA("KV_STUB_RUN", "6");
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::string command = "\"" + out + "\"";
  BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                fixture.dir.Path().string().c_str(), &startup, &process);
  // The child has its own copy by now. Clearing it before the ASSERT keeps a failed start from
  // leaving the variable to later tests.
  SetEnvironmentVariableA("KV_STUB_RUN", nullptr);
  ASSERT_TRUE(started) << GetLastError();
  UniqueHandle thread(process.hThread), child(process.hProcess);
  ASSERT_EQ(WaitForSingleObject(child.Get(), 120000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(child.Get(), &code);
  // 6 can hardly come about by chance, as 0 or 1 could, so it shows that the code went through the
  // patched program.
  EXPECT_EQ(code, 6u);
}

// The shipping patcher is 32-bit: the builder updates such an image as well.
// A 32-bit program of the build stands in for it.
TEST(PatchBuilderProgram, UpdatesA32BitPatcher)
{
  std::string program32 = BuildMachinePath(KV_XDELTA3_I686);
  // The 32-bit program may not have been built on this machine; the test is then skipped, not
  // failed.
  if (GetFileAttributesA(program32.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << program32;
  BuilderFixture fixture;
  std::string out = fixture.File("Patch32.exe");
  // The same 32-bit file serves as --exe and as --xdelta3, because the builder refuses an xdelta3
  // made for another machine than the patcher, and its default one is not 32-bit.
  BuilderRun run = RunBuilder({"--description", fixture.File("description.txt"), "--key", fixture.key.file, "--exe",
                        program32, "--xdelta3", program32, "--out", out, "--set", "All=" + fixture.File("all")},
                       fixture.dir);
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  Payload patch(out);
  ASSERT_TRUE(patch.Loaded());
  // VERSION.CFG, VERSION.CFG.SIGN, XDELTA3.EXE and the two files of the set; no --crc or --member
  // was given.
  EXPECT_EQ(patch.Names().size(), 5u);
  Bytes config = patch.Get("VERSION.CFG");
  Bytes sign = patch.Get("VERSION.CFG.SIGN");
  PatchSignature signature;
  signature.publicKey.Init(fixture.key.publicKey.data(), int(fixture.key.publicKey.size()));
  signature.signature.Init(sign.data(), int(sign.size()));
  EXPECT_EQ(VerifyPatchSignature(config.data(), uint32_t(config.size()), signature), PatchSignatureOk);
  EXPECT_EQ(patch.Get("ALL\\README.TXT"), Bytes({'h', 'e', 'l', 'l', 'o'}));
}

// The ways AndWritesNoPatch spoils a valid command line or its files. A new value needs a case in
// the switch there and a row in refusalCases.
enum class Fault
{
  HostileMember,
  MemberTwice,
  StepWithoutAction,
  XdeltaOfAnotherMachine,
  DescriptionNotText,
  OutIsTheExe,
  EmptyMember,
  ExeWithPayload,
  DiffAlone,
  DiffGap,
  DiffAcrossMajor,
  DiffTwice
};

// _says is a part of the builder's output that must appear, so that a refusal for some other
// reason does not pass.
struct RefusalCase
{
  const char* _name;
  Fault _fault;
  const char* _says;
};

// 0x014C is the machine number of 32-bit x86 in an image header. The texts with versions also fix
// their form: 1.02 with two digits, and the older version of a step named first.
const RefusalCase refusalCases[] = {
  {"HostileMember", Fault::HostileMember, "a '.' or '..' part"},
  {"MemberTwice", Fault::MemberTwice, "given twice"},
  {"StepWithoutAction", Fault::StepWithoutAction, "action extension"},
  {"XdeltaOfAnotherMachine", Fault::XdeltaOfAnotherMachine, "for machine 0x014C"},
  {"DescriptionNotText", Fault::DescriptionNotText, "not a configuration text"},
  {"OutIsTheExe", Fault::OutIsTheExe, "--out names the --exe program itself"},
  {"EmptyMember", Fault::EmptyMember, "an empty file"},
  {"ExeWithPayload", Fault::ExeWithPayload, "carries a payload already"},
  {"DiffAlone", Fault::DiffAlone, "--diff 1.02: a version step needs the version before or after it too"},
  {"DiffGap", Fault::DiffGap, "no step from 1.01 to 1.03"},
  {"DiffAcrossMajor", Fault::DiffAcrossMajor, "no step from 1.99 to 2.00"},
  {"DiffTwice", Fault::DiffTwice, "--diff 1.02 given twice"},
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c._name; }

// Holds nothing itself; each test builds its own BuilderFixture, so what one case spoils does not
// reach the next.
class PatchBuilderRefuses : public testing::TestWithParam<RefusalCase>
{
};

// Nothing is written for a patch that a patcher would refuse or misread.
TEST_P(PatchBuilderRefuses, AndWritesNoPatch)
{
  BuilderFixture fixture;
  std::string out = fixture.File("Refused.exe");
  std::vector<std::string> arguments = fixture.Arguments(out);
  // Changes the value after an option that is already there; adding the option again would be
  // refused as given twice. The ASSERT leaves only this lambda, not the test.
  auto replace = [&arguments](const std::string& option, const std::string& value) {
    auto it = std::find(arguments.begin(), arguments.end(), option);
    ASSERT_NE(it, arguments.end());
    it[1] = value;
  };
  switch (GetParam()._fault)
  {
  case Fault::HostileMember:
    // A name that would lead out of the game folder if it were joined to it.
    arguments.insert(arguments.end(), {"--member", "All\\..\\..\\evil.dll=" + fixture.File("step.upd")});
    break;
  case Fault::MemberTwice:
    // Clashes with all\readme.txt of the set: both become ALL\README.TXT, so duplicates must be
    // found across --set and --member and without regard to case.
    arguments.insert(arguments.end(), {"--member", "all\\README.txt=" + fixture.File("step.upd")});
    break;
  case Fault::StepWithoutAction:
    // In a version step the last extension names the action, such as UPD; ".pbo" names none.
    arguments.insert(arguments.end(), {"--member", "1.02-1.03\\Data\\y.pbo=" + fixture.File("step.upd")});
    break;
  case Fault::XdeltaOfAnotherMachine:
    if (GetFileAttributesA(BuildMachinePath(KV_XDELTA3_I686).c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP();
    arguments.insert(arguments.end(), {"--xdelta3", BuildMachinePath(KV_XDELTA3_I686)});
    break;
  case Fault::DescriptionNotText:
    // Overwrites the good description that the fixture wrote; the arguments stay as they are.
    WriteFile(fixture.File("description.txt"), "class Broken { version = ;\n");
    break;
  case Fault::OutIsTheExe:
    // out itself changes too, since the checks at the end look at that file.
    out = BuildMachinePath(KV_PATCHER_EXE);
    replace("--out", out);
    break;
  case Fault::EmptyMember:
    // Lands in the All set. An empty file there stops the build, while an empty file added by a
    // --diff step is only left out with a warning.
    WriteFile(fixture.File("all\\Data\\empty.txt"), "");
    break;
  case Fault::DiffAlone:
    arguments.insert(arguments.end(), {"--diff", "1.02=" + fixture.File("game103")});
    break;
  case Fault::DiffGap:
    // 1.02 is missing in between, and the builder must not make a step that skips a version.
    arguments.insert(arguments.end(),
                     {"--diff", "1.01=" + fixture.File("game103"), "--diff", "1.03=" + fixture.File("game103")});
    break;
  case Fault::DiffAcrossMajor:
    // As numbers 1.99 and 2.00 are neighbours, 199 and 200, but no step crosses a major version.
    // They are given newest first, while the message names the older one first, so the builder
    // orders them itself.
    arguments.insert(arguments.end(),
                     {"--diff", "2.00=" + fixture.File("game103"), "--diff", "1.99=" + fixture.File("game103")});
    break;
  case Fault::DiffTwice:
    // The second 1.02 has another folder and does not follow the first directly, so neither equal
    // folders nor neighbouring options are needed for it to be noticed.
    arguments.insert(arguments.end(), {"--diff", "1.02=" + fixture.File("game103"), "--diff",
                                       "1.03=" + fixture.File("game103"), "--diff", "1.02=" + fixture.File("all")});
    break;
  case Fault::ExeWithPayload:
  {
    // Builds a good patch first and then offers that as the patcher program, so its resources
    // already hold a description, a signature and members.
    std::string first = fixture.File("First.exe");
    ASSERT_EQ(RunBuilder(fixture.Arguments(first), fixture.dir).exitCode, 0u);
    replace("--exe", first);
    break;
  }
  }
  BuilderRun run = RunBuilder(arguments, fixture.dir);
  // 1 and not 2: the command line was understood, and the build itself refused it.
  EXPECT_EQ(run.exitCode, 1u) << run.output;
  EXPECT_THAT(run.output, HasSubstr(GetParam()._says));
  // Normally the output must not exist at all. When --out names the patcher, the file is there by
  // right, so it is checked for having received no payload instead.
  if (GetParam()._fault != Fault::OutIsTheExe)
  {
    EXPECT_EQ(GetFileAttributesA(out.c_str()), INVALID_FILE_ATTRIBUTES) << out;
  }
  else
  {
    EXPECT_TRUE(Payload(out).Names().empty());
  }
}

// Runs AndWritesNoPatch once for each row of refusalCases.
INSTANTIATE_TEST_SUITE_P(Cases, PatchBuilderRefuses, testing::ValuesIn(refusalCases));

// A checksum list ends a path at its first space: such a file cannot be
// listed, and the list is written for the others. Its check is gone, so the
// builder says so on standard error, naming the file and the option.
TEST(PatchBuilderProgram, LeavesAPathWithASpaceOutOfTheChecksumListAndSaysSo)
{
  BuilderFixture fixture;
  // One path has the space in the file name, the other in a folder name; both would be cut at that
  // space by a reader of the list.
  WriteFile(fixture.File("game103\\Read me.txt"), "x");
  WriteFile(fixture.File("game103\\Data\\old maps\\a.map"), "y");
  std::string out = fixture.File("Patch.exe");
  BuilderRun run = RunBuilder(fixture.Arguments(out), fixture.dir);
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  for (const char* file : {"game103\\Read me.txt", "game103\\Data\\old maps\\a.map"})
  {
    // The warning gives the full path of the file on the building machine, not the path relative
    // to the --crc folder.
    EXPECT_THAT(run.errors, HasSubstr("WARNING: --crc 1.03 leaves out " + fixture.File(file) + ": a space"))
      << run.output;
  }
  EXPECT_THAT(run.errors, HasSubstr("will never check this file"));
  Payload patch(out);
  ASSERT_TRUE(patch.Loaded());
  // The same entries as without the two files: leaving them out disturbs no other line.
  EXPECT_EQ(ReadCrcList(patch.Get("crc\\1.03\\crc.crc")),
            (std::map<std::string, uint32_t>{
              {"Data\\check.txt", 0xFC891918u}, {"+Data\\empty.dat", 0u}, {"game.exe", 0x648CBB73u}}));
}

TEST(PatchBuilderProgram, WithoutArgumentsPrintsHowToCallIt)
{
  TempDir dir;
  BuilderRun run = RunBuilder({}, dir);
  // 2 stands for a command line that was not understood. No error goes with it when there are no
  // arguments at all, just the usage text on standard error.
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_THAT(run.output, HasSubstr("--description FILE"));
}
// --- Deltas the builder makes ---------------------------------------------------

std::string Noise(size_t size, uint32_t seed)
{
  // The same seed gives the same bytes on every run, so the fixture's versions are reproducible.
  // The data has no repeats worth speaking of, so a delta stays small only by copying from the old
  // file.
  std::string bytes(size, '\0');
  for (char& c : bytes)
  {
    // A linear congruential step that wraps at 32 bits. Seed 1 becomes 1103527590, or 0x41C67EA6,
    // and the byte taken is its highest, 0x41; the low bits of such a generator repeat after short
    // periods.
    seed = seed * 1103515245u + 12345u;
    c = char(seed >> 24);
  }
  return bytes;
}

// For tests that need a file from the builder's own folder; the + 1 keeps the backslash before the
// name.
std::string BesideBuilder(const char* name)
{
  std::string builder = BuildMachinePath(KV_BUILDER_EXE);
  return builder.substr(0, builder.find_last_of('\\') + 1) + name;
}

// The files below folder, relative and lower-cased, with their bytes.
std::map<std::string, Bytes> ReadTree(const std::string& folder)
{
  // Lower-cased because names in a patch are in upper case: a file added by a step is created as
  // DATA\ADDED.TXT and must still equal Data\added.txt. Folders are not recorded, so an empty one
  // makes no difference.
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
  {
    if (!entry.is_regular_file()) continue;
    std::string relative = std::filesystem::relative(entry.path(), folder).string();
    for (char& c : relative) c = char(tolower((unsigned char)c));
    files[relative] = ReadFile(entry.path().string());
  }
  return files;
}

// The members of a set applied to the files below root as a patcher applies
// them: each patch file beside its source, the result in a temporary target
// that then takes the source's place.
void ApplyMembers(const Payload& patch, const std::vector<std::string>& names, const std::string& prefix,
                  const std::string& root)
{
  UninstallEntryList entries;
  for (const std::string& name : names)
  {
    // prefix ends in a backslash, as in "1.01-1.02\\", so what remains is a path relative to root.
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string relative = name.substr(prefix.size());
    std::string patchFile = root + "\\" + relative;
    // The last extension is the action's, and cutting it gives the file concerned: DATA\X.PBO.UPD
    // leads to DATA\X.PBO, and GAME.EXE.!648CBB73 to GAME.EXE.
    std::string cut = relative.substr(0, relative.find_last_of('.'));
    std::string source = root + "\\" + cut;
    std::string target = source + ".tmp";
    // A step can add a file in a folder the old version lacks, such as Maps in 1.03.
    std::filesystem::create_directories(std::filesystem::path(patchFile).parent_path());
    Bytes bytes = patch.Get(name.c_str());
    std::ofstream(patchFile, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    auto action = CreateApplyPatch(entries, false);
    int32_t answer = action->Do(target.c_str(), patchFile.c_str(), source.c_str(), 1);
    switch (answer)
    {
    case PatchActionDone:
      // MoveFileA does not replace an existing file, so the old one has to go first. For an added
      // file there is none, and the failed deletion does no harm.
      DeleteFileA(source.c_str());
      EXPECT_TRUE(MoveFileA(target.c_str(), source.c_str())) << name;
      break;
    // There is no target to move in this case; the source just goes, as Data\gone.txt does in the
    // first step.
    case PatchActionRemoved:
      DeleteFileA(source.c_str());
      break;
    case PatchActionNothing:
      break;
    default:
      ADD_FAILURE() << name << ": " << action->LastError();
    }
    // Done after every answer, or the patch file would show up as an extra file when the trees are
    // compared.
    DeleteFileA(patchFile.c_str());
  }
}

// Three versions that between them hold each kind of change: files altered, removed, added, left
// equal, and added in a new folder. x.pbo changes from 1.01 to 1.02 but not from 1.02 to 1.03.
class DeltaVersions : public BuilderFixture
{
public:
  DeltaVersions()
  {
    std::string pbo = Noise(300000, 1);
    // 100000 new bytes in front of the old file less its first 1000: 399000 bytes, of which 299000
    // are old data moved from offset 1000 to 100000. The delta has to find them at another place.
    std::string pbo2 = Noise(100000, 2) + pbo.substr(1000);
    // "abc" again, so the name of its delta in the chain is known beforehand.
    WriteFile(File("v101\\game.exe"), "abc");
    WriteFile(File("v101\\Data\\x.pbo"), pbo);
    WriteFile(File("v101\\Data\\gone.txt"), "old");
    WriteFile(File("v101\\Data\\same.txt"), "same");
    WriteFile(File("v102\\game.exe"), "abcd");
    WriteFile(File("v102\\Data\\x.pbo"), pbo2);
    WriteFile(File("v102\\Data\\same.txt"), "same");
    WriteFile(File("v102\\Data\\added.txt"), "added in 1.02");
    WriteFile(File("v103\\game.exe"), "abcde");
    WriteFile(File("v103\\Data\\x.pbo"), pbo2);
    WriteFile(File("v103\\Data\\same.txt"), "same");
    WriteFile(File("v103\\Data\\added.txt"), "changed in 1.03");
    WriteFile(File("v103\\Maps\\new.map"), "a new folder too");
  }

  // The versions are given as 1.03, 1.01, 1.02, so the builder must sort them before it pairs
  // neighbours. The chain goes from 1.01 to 1.02 only.
  std::vector<std::string> DeltaArguments(const std::string& out) const
  {
    return {"--description", File("description.txt"), "--key", key.file, "--exe", BuildMachinePath(KV_PATCHER_EXE),
            "--out", out, "--diff", "1.03=" + File("v103"), "--diff", "1.01=" + File("v101"),
            "--diff", "1.02=" + File("v102"), "--chain", File("v101") + "=" + File("v102")};
  }
};

TEST(PatchBuilderProgram, MakesVersionStepsAndChainsThatApply)
{
  DeltaVersions fixture;
  std::string out = fixture.File("Patch.exe");
  // The builder's temporary folder, to see that its work folder goes.
  std::string temp = fixture.File("temp");
  std::filesystem::create_directories(temp);
  char previous[MAX_PATH * 4] = "";
  // Keeps the old value of TMP, which Windows asks first for the temporary folder; the builder
  // inherits the changed one.
  DWORD kept = GetEnvironmentVariableA("TMP", previous, sizeof previous);
  SetEnvironmentVariableA("TMP", temp.c_str());
  BuilderRun run = RunBuilder(fixture.DeltaArguments(out), fixture.dir);
  // Put back before any ASSERT can leave the test. A length of 0 means there was no value, and one
  // not below the buffer's size that it did not fit; a null value then removes the variable.
  SetEnvironmentVariableA("TMP", kept > 0 && kept < sizeof previous ? previous : nullptr);
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_TRUE(std::filesystem::is_empty(temp));

  Payload patch(out);
  ASSERT_TRUE(patch.Loaded());
  std::vector<std::string> names = patch.Names();
  std::sort(names.begin(), names.end());
  std::vector<std::string> made;
  // Picks the members of the two version steps; the description, its signature, xdelta3 and the
  // chain are not wanted here.
  for (const std::string& name : names)
    if (name.compare(0, 5, "1.01-") == 0 || name.compare(0, 5, "1.02-") == 0) made.push_back(name);
  // One member for each file found in either version of a step: NEW for an added one, DEL for a
  // removed one, EQU for an equal one and UPD for a changed one.
  EXPECT_EQ(made, (std::vector<std::string>{
                    "1.01-1.02\\DATA\\ADDED.TXT.NEW", "1.01-1.02\\DATA\\GONE.TXT.DEL",
                    "1.01-1.02\\DATA\\SAME.TXT.EQU", "1.01-1.02\\DATA\\X.PBO.UPD", "1.01-1.02\\GAME.EXE.UPD",
                    "1.02-1.03\\DATA\\ADDED.TXT.UPD", "1.02-1.03\\DATA\\SAME.TXT.EQU", "1.02-1.03\\DATA\\X.PBO.EQU",
                    "1.02-1.03\\GAME.EXE.UPD", "1.02-1.03\\MAPS\\NEW.MAP.NEW"}));
  // DEL and EQU members are markers of a single byte, since a resource cannot be empty; NEW
  // carries the whole file.
  EXPECT_EQ(patch.Get("1.01-1.02\\DATA\\GONE.TXT.DEL"), Bytes({'X'}));
  EXPECT_EQ(patch.Get("1.02-1.03\\DATA\\X.PBO.EQU"), Bytes({'E'}));
  EXPECT_EQ(patch.Get("1.02-1.03\\MAPS\\NEW.MAP.NEW"), ReadFile(fixture.File("v103\\Maps\\new.map")));
  // Only the changed files have a delta, named by the old file's CRC-32.
  std::vector<std::string> chain;
  // The checksum is cut off after ".!", because that of x.pbo depends on the generated noise:
  // DFF\GAME.EXE.!648CBB73 becomes DFF\GAME.EXE.!.
  for (const std::string& name : names)
    if (name.compare(0, 4, "DFF\\") == 0) chain.push_back(name.substr(0, name.find(".!") + 2));
  EXPECT_EQ(chain, (std::vector<std::string>{"DFF\\DATA\\X.PBO.!", "DFF\\GAME.EXE.!"}));
  EXPECT_NE(std::find(names.begin(), names.end(), "DFF\\GAME.EXE.!648CBB73"), names.end());

  // Applied step by step, the oldest version becomes the newest; the chain
  // brings the old files to their next version.
  SetXdelta3Path(BesideBuilder("xdelta3.exe").c_str());
  std::string game = fixture.File("game");
  // Works on a copy, as the version folders are needed unchanged for the comparisons.
  std::filesystem::copy(fixture.File("v101"), game, std::filesystem::copy_options::recursive);
  ApplyMembers(patch, names, "1.01-1.02\\", game);
  EXPECT_EQ(ReadTree(game), ReadTree(fixture.File("v102")));
  // Can only follow the first step: its deltas are made against the files of 1.02, and an equal
  // file such as x.pbo stays just as that step left it.
  ApplyMembers(patch, names, "1.02-1.03\\", game);
  EXPECT_EQ(ReadTree(game), ReadTree(fixture.File("v103")));

  std::string chained = fixture.File("chained");
  std::filesystem::copy(fixture.File("v101"), chained, std::filesystem::copy_options::recursive);
  // Only the two changed files are compared afterwards. The chain neither removes gone.txt nor
  // adds added.txt, so the whole trees would differ.
  ApplyMembers(patch, names, "DFF\\", chained);
  EXPECT_EQ(ReadFile(chained + "\\game.exe"), ReadFile(fixture.File("v102\\game.exe")));
  EXPECT_EQ(ReadFile(chained + "\\Data\\x.pbo"), ReadFile(fixture.File("v102\\Data\\x.pbo")));
  // The path holds for the whole process, so it is not left set for the tests that follow.
  SetXdelta3Path("");
}

// An added file travels in a version step as its copy, and a resource cannot
// be empty: an empty one is left out of its step, said on standard error,
// and the rest of the patch is made.
TEST(PatchBuilderProgram, LeavesAnEmptyAddedFileOutOfItsVersionStepAndSaysSo)
{
  DeltaVersions fixture;
  // Empty in both later versions: added in the step 1.01-1.02, where it must be left out, and
  // equal in 1.02-1.03, where it is not. none.map is new in 1.03 only and left out there.
  WriteFile(fixture.File("v102\\Data\\empty.txt"), "");
  WriteFile(fixture.File("v103\\Data\\empty.txt"), "");
  WriteFile(fixture.File("v103\\Maps\\none.map"), "");
  std::string out = fixture.File("Patch.exe");
  BuilderRun run = RunBuilder(fixture.DeltaArguments(out), fixture.dir);
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  // The option named is that of the newer version, in whose folder the file lies, and the step is
  // named in full.
  EXPECT_THAT(run.errors, HasSubstr("WARNING: --diff 1.02 leaves out " + fixture.File("v102\\Data\\empty.txt") +
                                    ": an empty added file cannot travel in the version step 1.01-1.02"));
  EXPECT_THAT(run.errors, HasSubstr("WARNING: --diff 1.03 leaves out " + fixture.File("v103\\Maps\\none.map")));
  EXPECT_THAT(run.errors, HasSubstr("A patched installation will not have this file"));
  Payload patch(out);
  ASSERT_TRUE(patch.Loaded());
  std::vector<std::string> names = patch.Names();
  for (const char* absent : {"1.01-1.02\\DATA\\EMPTY.TXT.NEW", "1.02-1.03\\MAPS\\NONE.MAP.NEW"})
    EXPECT_EQ(std::find(names.begin(), names.end(), absent), names.end()) << absent;
  // Present in both versions and equal, it is a marker, not a copy.
  for (const char* present : {"1.02-1.03\\DATA\\EMPTY.TXT.EQU", "1.01-1.02\\DATA\\ADDED.TXT.NEW",
                              "1.02-1.03\\MAPS\\NEW.MAP.NEW"})
    EXPECT_NE(std::find(names.begin(), names.end(), present), names.end()) << present;
}

// Without an xdelta3 beside it the builder makes no delta, even when the
// current folder holds one that the program search would find.
TEST(PatchBuilderProgram, MakesDeltasOnlyWithTheXdelta3BesideIt)
{
  DeltaVersions fixture;
  // tool gets the builder alone, and current, the folder it is run in, gets the xdelta3 that must
  // not be picked up.
  std::string tool = fixture.File("tool"), folder = fixture.File("current");
  std::filesystem::create_directories(tool);
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(CopyFileA(BuildMachinePath(KV_BUILDER_EXE).c_str(), (tool + "\\patchBuilder.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(BesideBuilder("xdelta3.exe").c_str(), (folder + "\\xdelta3.exe").c_str(), FALSE));
  std::string out = fixture.File("Patch.exe");
  std::vector<std::string> arguments = fixture.DeltaArguments(out);
  // Gives the patch an xdelta3 to carry, so that the one thing missing is the encoder. That is
  // taken from beside the builder whatever --xdelta3 says.
  arguments.insert(arguments.end(), {"--xdelta3", BesideBuilder("xdelta3.exe")});
  BuilderRun run = RunBuilder(arguments, fixture.dir, tool + "\\patchBuilder.exe", folder.c_str());
  EXPECT_EQ(run.exitCode, 1u) << run.output;
  // The failure is printed by the patch-creating action, on standard output, so the joined text is
  // searched and not errors alone.
  EXPECT_THAT(run.output, HasSubstr("CreateProcess failed ("));
  EXPECT_EQ(GetFileAttributesA(out.c_str()), INVALID_FILE_ATTRIBUTES);
}
} // namespace
