// File associations and registry values written to the test prefix's
// registry and read back through the same 32-bit view.

#include "KVSPatch/registryWrites.hpp"

#include "KVSPatch/registryAccess.hpp"
#include "KVSPatch/tests/registryTestSupport.hpp"

#include "El/ParamFile/tests/paramTextSupport.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include <windows.h>

namespace
{
// Two random draws are written in decimal and joined, so each fixture works under names of its own
// and keys left by an aborted run do not mix with a later one.
std::string Unique()
{
  std::random_device rd;
  return std::to_string(rd()) + std::to_string(rd());
}

// Returns 64 bits so that -1 lies outside the range of a DWORD. A key that does not open and a
// value that ReadRegistryDword refuses both give -1, so a test can expect absence as plainly as a
// number.
int64_t Dword(HKEY root, const std::string& key, const char* name)
{
  UniqueRegKey k = OpenRegistryKey(root, key.c_str());
  uint32_t value = 0;
  if (!k || !ReadRegistryDword(k.Get(), name, &value)) return -1;
  return value;
}

// One document type with names of this test only, and what it leaves.
class FileAssociationsTest : public testing::Test
{
protected:
  // _id must stay declared before the names built from it, because members are initialised in
  // order of declaration. With the id 12 they are ".kv12", "Kvs.Test12" and "Kvs.Other12".
  FileAssociationsTest() : _id(Unique()), _ext(".kv" + _id), _class("Kvs.Test" + _id), _other("Kvs.Other" + _id) {}
  ~FileAssociationsTest() override
  {
    // The destructor also runs after a failed ASSERT, which leaves only the test body. All three
    // names are removed, since a test may have filled either class.
    for (const std::string& key : {_ext, _class, _other}) RemoveRegistryTree(HKEY_CLASSES_ROOT, key);
  }

  // The description's association for folder C:\G, of the given version.
  void Write(int fileVersion, const char* extension = nullptr, const char* registryClass = nullptr)
  {
    // Only a null pointer selects the fixture's name. An empty string goes into the text as it is,
    // which is how a test describes an empty extension or class.
    std::string text = "class FileAssociations { class Doc { extension = \"" + std::string(extension ? extension : _ext) +
                       "\"; exeName = \"bin\\game.exe\"; registryClass = \"" +
                       (registryClass ? registryClass : _class) + "\"; iconNumber = \"2\"; productName = \"Vosk\";" +
                       " fileVersion = " + std::to_string(fileVersion) + "; }; };";
    ParamFile description;
    // A failed ASSERT returns from this function only, so the test goes on with nothing written.
    // The macro also needs a function returning void, here and in Own.
    ASSERT_EQ(ParamText::ParseString(description, text), 0);
    // The entries add up over several calls in one test: two calls leave two of them.
    WriteFileAssociations(description, "C:\\G", _entries);
  }

  // Prepares the extension as if another program had registered it before Write runs. A negative
  // version leaves the value out; asText stores it as text instead of a DWORD.
  void Own(const std::string& className, int64_t version, bool asText = false)
  {
    UniqueRegKey key = CreateRegistryKey(HKEY_CLASSES_ROOT, _ext.c_str());
    ASSERT_TRUE(key);
    // The null name addresses the key's default value, which holds the class owning the extension.
    ASSERT_TRUE(WriteRegistryText(key.Get(), nullptr, className.c_str()));
    if (asText)
    {
      ASSERT_TRUE(WriteRegistryText(key.Get(), "fileVersion", std::to_string(version).c_str()));
    }
    else if (version >= 0)
    {
      ASSERT_TRUE(WriteRegistryDword(key.Get(), "fileVersion", uint32_t(version)));
    }
  }

  std::string Command(const std::string& className) const
  {
    return RegistryText(HKEY_CLASSES_ROOT, className + "\\shell\\open\\command");
  }
  std::string Icon(const std::string& className) const { return RegistryText(HKEY_CLASSES_ROOT, className + "\\DefaultIcon"); }
  std::string AppsTable() const { return _ext + "\\AppsTable\\Vosk"; }

  std::string _id, _ext, _class, _other;
  UninstallEntryList _entries;
};

// Expected from the folder C:\G joined with the exeName in Write. The command quotes the path and
// the "%1" separately; the icon is the bare path, a comma and the iconNumber.
const char* const command = "\"C:\\G\\bin\\game.exe\" \"%1\"";
const char* const icon = "C:\\G\\bin\\game.exe,2";

TEST_F(FileAssociationsTest, RegistersANewExtension)
{
  Write(3);
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, _ext), _class);
  // The version is stored twice, on the extension and on the product's AppsTable entry, so both
  // places are checked.
  EXPECT_EQ(Dword(HKEY_CLASSES_ROOT, _ext, "fileVersion"), 3);
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, AppsTable()), "C:\\G\\bin\\game.exe");
  EXPECT_EQ(Dword(HKEY_CLASSES_ROOT, AppsTable(), "fileVersion"), 3);
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, AppsTable(), "defaultIcon"), icon);
  EXPECT_EQ(Command(_class), command);
  EXPECT_EQ(Icon(_class), icon);
  ASSERT_EQ(_entries.Size(), 1);
  // The entry is "A:", the extension, a colon and the productName from the description.
  EXPECT_EQ(std::string(_entries[0].text), "A:" + _ext + ":Vosk");
}

TEST_F(FileAssociationsTest, KeepsANewerOwnerButAddsItsAppsTableEntry)
{
  // The owner's 5 is above the 3 being written, so the extension keeps its class and version, and
  // neither class gets a command. Only the AppsTable entry is added.
  Own(_other, 5);
  Write(3);
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, _ext), _other);
  EXPECT_EQ(Dword(HKEY_CLASSES_ROOT, _ext, "fileVersion"), 5);
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, AppsTable()), "C:\\G\\bin\\game.exe");
  EXPECT_EQ(Command(_other), "<none>");
  EXPECT_EQ(Command(_class), "<none>");
}

TEST_F(FileAssociationsTest, TakesOverTheCommandOfAnOwnerOfTheSameVersion)
{
  // Equal versions do not count as newer: 3 against 3 still writes the command and icon. They go
  // to the class that already owns the extension, not to the one in the description.
  Own(_other, 3);
  Write(3);
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, _ext), _other);
  EXPECT_EQ(Command(_other), command);
  EXPECT_EQ(Icon(_other), icon);
}

TEST_F(FileAssociationsTest, UpdatesTheVersionOfAnOlderOwnerAndKeepsItsClass)
{
  // 2 is below 3, so the number on the extension rises to 3 while its default value goes on naming
  // the old class.
  Own(_other, 2);
  Write(3);
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, _ext), _other);
  EXPECT_EQ(Dword(HKEY_CLASSES_ROOT, _ext, "fileVersion"), 3);
  EXPECT_EQ(Command(_other), command);
}

TEST_F(FileAssociationsTest, WritesTheCommandOfAnOwnerWithoutVersion)
{
  // With -1, Own stores a class but no fileVersion. A missing version must not protect the owner,
  // so its command and icon are written.
  Own(_other, -1);
  Write(3);
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, _ext), _other);
  EXPECT_EQ(Command(_other), command);
  EXPECT_EQ(Icon(_other), icon);
}

// A version that is no REG_DWORD is no version: its first bytes ("9" and a
// terminator) would read as 57.
TEST_F(FileAssociationsTest, ReadsOnlyADwordAsTheExistingVersion)
{
  // Either misreading, as 9 or as 57, would be above 3 and leave the owner's command unwritten.
  // The command being there shows that the text was ignored.
  Own(_other, 9, true);
  Write(3);
  EXPECT_EQ(Command(_other), command);
}

// An empty default value names no class.
TEST_F(FileAssociationsTest, TakesAnEmptyOwnerForNone)
{
  // The stored version 2 does not matter here: without a class name the extension is taken over by
  // the description's class.
  Own("", 2);
  Write(3);
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, _ext), _class);
  EXPECT_EQ(Command(_class), command);
}

TEST_F(FileAssociationsTest, NeverWritesBelowTheRootForAnEmptyExtensionOrClass)
{
  // With an empty extension, a key path built from it would begin at the root itself. Neither an
  // AppsTable key nor a fileVersion value may appear directly in HKEY_CLASSES_ROOT.
  Write(3, "", nullptr);
  EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, "AppsTable"));
  EXPECT_EQ(Dword(HKEY_CLASSES_ROOT, "", "fileVersion"), -1);
  // Now the extension is valid and the class is empty, so the paths at risk are the command and
  // icon keys, which would lie directly below the root.
  Write(3, nullptr, "");
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, "shell\\open\\command"), "<none>");
  EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, "DefaultIcon"));
  // Both still leave their entries.
  ASSERT_EQ(_entries.Size(), 2);
  EXPECT_STREQ(_entries[0].text, "A::Vosk");
  EXPECT_EQ(std::string(_entries[1].text), "A:" + _ext + ":Vosk");
}

TEST(WriteFileAssociations, WritesNothingWithoutTheClass)
{
  ParamFile description;
  UninstallEntryList entries;
  // The description was never filled, so it has no FileAssociations class. That is a quiet no-op
  // and leaves no entry either.
  WriteFileAssociations(description, "C:\\G", entries);
  EXPECT_EQ(entries.Size(), 0);
}

class RegistryValuesTest : public testing::Test
{
protected:
  // The same path is used below both roots, hence the two removals in the destructor.
  RegistryValuesTest() : _key("Software\\KvsTest\\" + Unique()) {}
  ~RegistryValuesTest() override
  {
    RemoveRegistryTree(HKEY_CURRENT_USER, _key);
    RemoveRegistryTree(HKEY_LOCAL_MACHINE, _key);
  }

  void Write(const char* distribution)
  {
    // Four cases in one description: registryUser picks the current user (1) or the machine (0),
    // an empty registryName means the default value, a distributions list limits who gets the
    // value, and an empty list lets nobody have it.
    std::string text = "class UpdateRegistry {\n"
                       "  class User { registryUser = 1; registryPath = \"" + _key + "\"; registryName = \"Path\";"
                       " registryValue = \"C:\\G\"; };\n"
                       "  class Machine { registryUser = 0; registryPath = \"" + _key + "\\Sub\"; registryName = \"\";"
                       " registryValue = \"default\"; };\n"
                       "  class Steam { registryUser = 0; registryPath = \"" + _key + "\"; registryName = \"Steam\";"
                       " registryValue = \"yes\"; distributions[] = {\"Retail\", \"Steam\"}; };\n"
                       "  class Never { registryUser = 0; registryPath = \"" + _key + "\"; registryName = \"Never\";"
                       " registryValue = \"no\"; distributions[] = {}; };\n"
                       "};\n";
    ParamFile description;
    ASSERT_EQ(ParamText::ParseString(description, text), 0);
    WriteRegistryValues(description, distribution);
  }

  std::string _key;
};

TEST_F(RegistryValuesTest, WritesTextValuesUnderEitherRoot)
{
  // "Demo" is in no list, so Steam is left out, while the two values without a list are written.
  Write("Demo");
  EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, _key, "Path"), "C:\\G");
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, _key + "\\Sub"), "default");
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, _key, "Steam"), "<none>");
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, _key, "Never"), "<none>");
}

TEST_F(RegistryValuesTest, WritesAFilteredValueOnlyForItsDistributions)
{
  // The lower-case spelling is deliberate: it has to match "Steam" in the list, so the comparison
  // ignores case.
  Write("steam");
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, _key, "Steam"), "yes");
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, _key, "Never"), "<none>");
}

TEST_F(RegistryValuesTest, WritesAsRegSzWithItsTerminator)
{
  // An empty distribution still gets the values that have no list, and Path is one of them.
  Write("");
  UniqueRegKey key = OpenRegistryKey(HKEY_CURRENT_USER, _key.c_str());
  ASSERT_TRUE(key);
  DWORD type = 0;
  DWORD size = 0;
  // A null data pointer asks only for type and size, so the stored byte count is seen without a
  // reader adding or dropping a terminator.
  ASSERT_EQ(RegQueryValueExA(key.Get(), "Path", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_SZ));
  // Four characters of C:\G and the terminating zero make 5 bytes.
  EXPECT_EQ(size, 5u);
}

TEST(ReadRegistryDword, TakesOnlyAFourByteDword)
{
  std::string path = "Software\\KvsTest\\" + Unique();
  UniqueRegKey key = CreateRegistryKey(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS);
  ASSERT_TRUE(key);
  uint64_t wide = 7;
  ASSERT_EQ(RegSetValueExA(key.Get(), "qword", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&wide), 8), ERROR_SUCCESS);
  // The two wrong values fail for different reasons: the QWORD has another type and 8 bytes, while
  // this one has the right 4 bytes and only its type is wrong.
  ASSERT_EQ(RegSetValueExA(key.Get(), "binary", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&wide), 4), ERROR_SUCCESS);
  ASSERT_TRUE(WriteRegistryDword(key.Get(), "dword", 7));
  uint32_t value = 0;
  EXPECT_FALSE(ReadRegistryDword(key.Get(), "qword", &value));
  EXPECT_FALSE(ReadRegistryDword(key.Get(), "binary", &value));
  EXPECT_FALSE(ReadRegistryDword(key.Get(), "missing", &value));
  EXPECT_TRUE(ReadRegistryDword(key.Get(), "dword", &value));
  EXPECT_EQ(value, 7u);
  // The handle is closed first, because Windows keeps a deleted key until its last handle is gone.
  key.Reset();
  RemoveRegistryTree(HKEY_CURRENT_USER, path);
}

TEST(ReadRegistryText, TakesOnlyBoundedTexts)
{
  std::string path = "Software\\KvsTest\\" + Unique();
  UniqueRegKey key = CreateRegistryKey(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS);
  ASSERT_TRUE(key);
  ASSERT_TRUE(WriteRegistryText(key.Get(), "text", "C:\\G"));
  // Storing 4 bytes cuts the literal before its X and leaves no terminator in the registry, so the
  // reader has to end the text itself.
  ASSERT_EQ(RegSetValueExA(key.Get(), "unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\GX"), 4),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key.Get(), "expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>("C:\\G"), 5),
            ERROR_SUCCESS);
  // Its four bytes would fit the bound of 5 used below, so the refusal must come from the type.
  ASSERT_TRUE(WriteRegistryDword(key.Get(), "number", 0x475C3A43));
  RString value;
  EXPECT_TRUE(ReadRegistryText(key.Get(), "text", 5, &value));
  EXPECT_STREQ(value, "C:\\G");
  // The bound counts the terminator: C:\G needs 5, and with 4 the read fails instead of returning
  // a shortened text.
  EXPECT_FALSE(ReadRegistryText(key.Get(), "text", 4, &value)); // no room for it
  // The 4 stored bytes and the terminator to be added just fit into 5.
  EXPECT_TRUE(ReadRegistryText(key.Get(), "unterminated", 5, &value));
  EXPECT_STREQ(value, "C:\\G");
  EXPECT_TRUE(ReadRegistryText(key.Get(), "expand", 5, &value));
  EXPECT_FALSE(ReadRegistryText(key.Get(), "number", 5, &value));
  EXPECT_FALSE(ReadRegistryText(key.Get(), "missing", 5, &value));
  key.Reset();
  RemoveRegistryTree(HKEY_CURRENT_USER, path);
}
} // namespace
