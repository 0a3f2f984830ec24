// The program's resources as the test program carries them (the same object
// is linked into KVSPatch.exe).

#include "KVSPatch/resource.hpp"
#include "KVSPatch/tests/patchTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <commctrl.h>

#include <map>
#include <set>
#include <string>

namespace
{
// The neutral block holds the English texts, and the other languages are measured against it.
const LANGID neutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
// These are full language ids, sublanguage included. A block stored under another sublanguage
// would not match them.
const LANGID translations[] = {1029, 1031, 1036, 1040, 3082};

// The string blocks the messages may lie in: ids 0 to 63.
constexpr int LastBlock = 4;

// The messages of one language block, by id; empty entries left out.
std::map<int, std::wstring> Messages(LANGID language)
{
  // A block that yields no entries adds nothing, so a missing block shows up as missing ids in the
  // tests that compare.
  std::map<int, std::wstring> messages;
  for (int block = 1; block <= LastBlock; ++block)
  {
    std::vector<std::wstring> entries = ReadStringBlock(PatchModule(), block, language);
    // Windows packs strings in blocks of 16 numbered from 1, so an id is (block - 1) * 16 plus the
    // position: entry 3 of block 2 is message 19.
    for (size_t i = 0; i < entries.size(); ++i)
      if (!entries[i].empty()) messages[(block - 1) * 16 + (int)i] = entries[i];
  }
  return messages;
}

// The printf conversions of a text, in order ("%%" is no conversion).
std::vector<std::wstring> Placeholders(const std::wstring& text)
{
  std::vector<std::wstring> found;
  for (size_t i = 0; i < text.size(); ++i)
  {
    if (text[i] != L'%') continue;
    // end moves over flags, width, precision and length modifiers up to the conversion letter. In
    // "%08x" it passes 0 and 8 and stops at x.
    size_t end = i + 1;
    // Both percent signs are skipped together. Otherwise the second one in "100%% %s" would start
    // a conversion of its own, since a space is a valid flag, and swallow the real one.
    if (end < text.size() && text[end] == L'%')
    {
      i = end;
      continue;
    }
    while (end < text.size() && wcschr(L"-+ #0123456789.*hlLqjzt", text[end])) ++end;
    // Takes in the conversion letter itself. A text that ends before one yields the unfinished
    // piece, which still counts as a difference between languages.
    if (end < text.size()) ++end;
    found.push_back(text.substr(i, end - i));
    // The loop's own increment then lands on end, so adjacent conversions such as "%d%s" are both
    // found.
    i = end - 1;
  }
  return found;
}

// Counts occurrences that do not overlap. The search moves on by the length of what, so that must
// not be empty.
int Count(const std::wstring& text, const std::wstring& what)
{
  int n = 0;
  for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(ResourceLint, PlaceholdersAreReadInOrder)
{
  using V = std::vector<std::wstring>;
  EXPECT_EQ(Placeholders(L"Error found in file %s (%08x!=%08x)"), (V{L"%s", L"%08x", L"%08x"}));
  EXPECT_EQ(Placeholders(L"%d.%02d and 100%% %s"), (V{L"%d", L"%02d", L"%s"}));
  // Order matters because printf takes its arguments by position: a translation that swaps %s and
  // %d would read each argument as the wrong type.
  EXPECT_NE(Placeholders(L"%s %d"), Placeholders(L"%d %s"));
}

TEST(ResourceLint, StringBlocksExistInTheSixLanguages)
{
  // Compared as sets, since the order in which the languages are listed has no meaning.
  std::set<LANGID> expected(std::begin(translations), std::end(translations));
  expected.insert(neutral);
  for (int block = 1; block <= LastBlock; ++block)
  {
    // Blocks 1 and 2, ids 0 to 31, must be there. A later block may be absent altogether, but once
    // it exists in one language it must exist in all six.
    std::vector<LANGID> found = StringBlockLanguages(PatchModule(), block);
    // A block without messages is in no language.
    if (block > 2 && found.empty()) continue;
    EXPECT_EQ(std::set<LANGID>(found.begin(), found.end()), expected) << "block " << block;
  }
}

TEST(ResourceLint, EveryLanguageHoldsTheSameIdsPlaceholdersAndMacros)
{
  std::map<int, std::wstring> english = Messages(neutral);
  // Without this, empty tables on both sides would compare equal and the test would pass having
  // checked nothing.
  ASSERT_FALSE(english.empty());
  for (LANGID language : translations)
  {
    std::map<int, std::wstring> translated = Messages(language);
    std::set<int> englishIds, translatedIds;
    for (auto& [id, text] : english) englishIds.insert(id);
    for (auto& [id, text] : translated) translatedIds.insert(id);
    // Reports missing and surplus ids together. It is an EXPECT, so the texts of the shared ids
    // are still compared below, and the loop skips those without a translation.
    EXPECT_EQ(translatedIds, englishIds) << "language " << language;
    for (auto& [id, text] : english)
    {
      auto it = translated.find(id);
      if (it == translated.end()) continue;
      EXPECT_EQ(Placeholders(it->second), Placeholders(text)) << "language " << language << ", message " << id;
      // Macros are only counted, not ordered: they are recognised by name, so a translation may
      // move them within the sentence.
      for (const wchar_t* macro : {L"#APPNAME", L"#VERSION"})
        EXPECT_EQ(Count(it->second, macro), Count(text, macro))
          << "language " << language << ", message " << id << ", " << Narrow(macro, CP_UTF8);
    }
  }
}

// The English texts below 32 are the system's own, spelling included.
TEST(ResourceLint, EnglishTextsAsTheSystemHasThem)
{
  // Ids 14, 22 and 29 are left out on purpose of the comparison: whole maps are compared, so a
  // text appearing under one of them fails the test as well.
  const std::map<int, const char*> expected = {
    {1, "#APPNAME Patch"},
    {2, "#APPNAME is not installed on your computer or installation is corrupted."},
    {3, "Your #APPNAME version (%s) is not supported by this patch (%s)."},
    {4, "#APPNAME patch %s has been already applied."},
    {5, "The version of #APPNAME (%s) \nis more recent than this patch version (%s)."},
    {6, "#APPNAME patch %s has been applied successfully."},
    {7, "Patch cannot continue. The disk %s is almost full."},
    {8, "#APPNAME addon installed: %s."},
    {9, "Some error occurred during patch installation.\r\nPatch file is probably dammaged. You may need to download it "
        "again.\r\nError in file %s, phase %d."},
    {10, "File %s is missing."},
    {11, "Verifying #APPNAME, version %d.%02d..."},
    {12, "Error found in file %s (%08x!=%08x)"},
    {13, "Warning: No CRC information about version %d.%02d."},
    {15, "Note: No CRC information about file %s, version %d.%02d."},
    {16, "#APPNAME: Updating version %s to version %s..."},
    {17, "#APPNAME: Installing addon %s."},
    {18, "Checking file %s"},
    {19, "Game version %d.%02d required.\r\nYour current version is %d.%02d."},
    {20, "Warning: Error found in file %s (%08x!=%08x)"},
    {21, "Error found in file %s"},
    {23, "Update %s cannot be applied, error %s"},
    {24, "%s"},
    {25, "This application will update #APPNAME to version #VERSION.\nIt may take a long time to complete. There is no "
         "way to interrupt the updating process.\nTo uninstall the patch, you need to uninstall whole game and install "
         "it again."},
    {26, "Do you want to continue?"},
    {27, "Please be patient. This update may appear to take a long time to complete. It is updating and installing very "
         "large data."},
    {28, "You have no access rights to install the application."},
    {30, "Error found in file %s"},
    {31, "#APPNAME: Updating to version %s..."},
  };
  std::map<int, std::wstring> english = Messages(neutral);
  std::map<int, std::string> actual;
  for (auto& [id, text] : english)
    if (id < 32) actual[id] = Narrow(text, CP_UTF8);
  // Copied into strings so that the comparison is by content and not by pointer, and so that both
  // maps have the same type.
  std::map<int, std::string> wanted(expected.begin(), expected.end());
  EXPECT_EQ(actual, wanted);
}

// Messages of our own, in every language with their one placeholder.
TEST(ResourceLint, MessagesOfOurOwnAreThere)
{
  std::map<int, std::wstring> english = Messages(neutral);
  // Number of conversions by message id. Only English is read here; the comparison of languages
  // above carries the result over to the translations.
  const std::map<int, size_t> placeholders = {{40, 1}, {41, 2}, {42, 1}, {43, 1}, {44, 0}, {45, 1}, {60, 1}, {61, 1}, {62, 0}};
  for (auto& [id, count] : placeholders)
  {
    // Must come before english[id], which would insert an empty text for a missing id and hide the
    // gap.
    ASSERT_TRUE(english.count(id)) << "message " << id;
    EXPECT_EQ(Placeholders(english[id]).size(), count) << "message " << id;
  }
}

// --- Dialog 123 ----------------------------------------------------------------
// Read from the template: the controls change some of their styles when created.

class TemplateReader
{
public:
  // Walks the template front to back without copying it, so the data must outlive the reader. The
  // first read past the end clears _ok for good, and callers check Ok after a group of reads.
  TemplateReader(const BYTE* data, size_t size) : _data(data), _size(size) {}
  bool Ok() const { return _ok; }
  void Align()
  {
    // Rounds the offset up to a multiple of four: 5 becomes 8, and 8 stays 8. It counts from the
    // start of the template.
    _at = (_at + 3) & ~size_t(3);
  }
  uint16_t Word()
  {
    if (_at + 2 > _size)
    {
      _ok = false;
      return 0;
    }
    // Put together from single bytes, low byte first, so the position needs no particular
    // alignment.
    uint16_t v = (uint16_t)(_data[_at] | (_data[_at + 1] << 8));
    _at += 2;
    return v;
  }
  uint32_t Dword()
  {
    // The low word is read in a statement of its own, because the two calls in a single expression
    // could run in either order.
    uint32_t low = Word();
    return low | ((uint32_t)Word() << 16);
  }
  // A text, or "#n" for an ordinal.
  std::string TextOrOrdinal()
  {
    uint16_t first = Word();
    // 0xFFFF announces an ordinal in the next word: 0xFFFF, 130 gives "#130". A first word of zero
    // is an empty text.
    if (first == 0xFFFF) return "#" + std::to_string(Word());
    std::wstring text;
    for (uint16_t c = first; c != 0 && _ok; c = Word()) text.push_back((wchar_t)c);
    return Narrow(text, CP_UTF8);
  }

private:
  const BYTE* _data;
  size_t _size;
  size_t _at = 0;
  bool _ok = true;
};

struct ControlCase
{
  uint16_t _id;
  const char* _class; // "#n": a predefined class by its atom
  const char* _text;
  short _x, _y, _cx, _cy;
  // Extra bits in the template are allowed. SS_LEFT and BS_PUSHBUTTON are zero, so for those
  // controls only WS_CHILD and WS_VISIBLE are really tested.
  DWORD _style; // every bit it must have
};

TEST(ProgressDialogResource, LayoutAndControls)
{
  HRSRC info = FindResourceA(PatchModule(), MAKEINTRESOURCEA(IDD_PROGRESS), RT_DIALOG);
  ASSERT_NE(info, nullptr);
  TemplateReader r(static_cast<const BYTE*>(LockResource(LoadResource(PatchModule(), info))),
                   SizeofResource(PatchModule(), info));

  // The reads from here on follow the layout of a dialog template, so none can be dropped or
  // moved, even where the value is not used.
  DWORD style = r.Dword();
  r.Dword(); // extended style
  uint16_t count = r.Word();
  short x = (short)r.Word(), y = (short)r.Word(), cx = (short)r.Word(), cy = (short)r.Word();
  // DS_SETFONT also matters for the reading: only with it do the point size and font name follow
  // the title, where they are read below.
  EXPECT_EQ(style & (DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | DS_SETFONT),
            (DWORD)(DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | DS_SETFONT));
  EXPECT_EQ(style & WS_SYSMENU, 0u) << "no system menu";
  EXPECT_EQ(style & WS_VISIBLE, 0u) << "not visible when created";
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(cx, 346);
  EXPECT_EQ(cy, 174);
  EXPECT_EQ(r.TextOrOrdinal(), ""); // menu
  EXPECT_EQ(r.TextOrOrdinal(), ""); // class
  EXPECT_EQ(r.TextOrOrdinal(), "Updating...");
  EXPECT_EQ(r.Word(), 8);
  EXPECT_EQ(r.TextOrOrdinal(), "MS Sans Serif");

  // Compared by position, so the entries must stand in the order of the controls in the template.
  const ControlCase controls[] = {
    {IDC_ANIMATION, "SysAnimate32", "Animate1", 40, 0, 260, 26, ACS_CENTER | ACS_TRANSPARENT | ACS_AUTOPLAY},
    {IDC_STATUS, "#130", "Progress", 1, 30, 343, 8, SS_LEFT},
    {IDC_PROGRESS, "msctls_progress32", "", 1, 42, 304, 14, WS_BORDER},
    {IDC_PERCENT, "#130", "0 %", 313, 44, 31, 8, SS_LEFT},
    {IDC_LOG, "#129", "", 1, 58, 342, 99, ES_MULTILINE | ES_READONLY | WS_BORDER | WS_VSCROLL},
    {IDOK, "#128", "OK", 149, 160, 51, 12, BS_PUSHBUTTON},
  };
  // Stops the test on a different count, as the loop would otherwise read past the last control or
  // leave some unchecked.
  ASSERT_EQ(count, std::size(controls));
  for (const ControlCase& c : controls)
  {
    // Each control starts on a four-byte boundary, but the texts before it can end between two.
    // Without this step its fields would be read two bytes off.
    r.Align();
    DWORD itemStyle = r.Dword();
    r.Dword();
    short ix = (short)r.Word(), iy = (short)r.Word(), icx = (short)r.Word(), icy = (short)r.Word();
    uint16_t id = r.Word();
    std::string className = r.TextOrOrdinal();
    std::string text = r.TextOrOrdinal();
    uint16_t extra = r.Word();
    // extra counts bytes and Word consumes two, hence the step: 4 bytes of creation data are
    // skipped with two reads.
    for (uint16_t i = 0; i < extra; i += 2) r.Word();
    // A template cut short ends the test here, before zeros from failed reads are compared as if
    // they were fields.
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(id, c._id);
    // Window class names ignore case in Windows, so the spelling in the template may differ.
    EXPECT_STRCASEEQ(className.c_str(), c._class) << "control " << c._id;
    EXPECT_EQ(text, c._text) << "control " << c._id;
    // One comparison for all four numbers, so that a failure prints the whole rectangle.
    EXPECT_EQ((ix == c._x && iy == c._y && icx == c._cx && icy == c._cy), true)
      << "control " << c._id << " at " << ix << "," << iy << " " << icx << "x" << icy;
    EXPECT_EQ(itemStyle & (c._style | WS_CHILD | WS_VISIBLE), c._style | WS_CHILD | WS_VISIBLE) << "control " << c._id;
  }
}

TEST(ProgressClipResource, IsAnAviTheControlOpens)
{
  HRSRC info = FindResourceA(PatchModule(), MAKEINTRESOURCEA(IDR_PROGRESS_CLIP), "AVI");
  ASSERT_NE(info, nullptr);
  const char* data = static_cast<const char*>(LockResource(LoadResource(PatchModule(), info)));
  // Guarantees the 12 bytes read below. Bytes 4 to 7 hold the RIFF length, which changes with the
  // clip and is not checked.
  ASSERT_GE(SizeofResource(PatchModule(), info), 12u);
  EXPECT_EQ(std::string(data, 4), "RIFF");
  EXPECT_EQ(std::string(data + 8, 4), "AVI ");
}

TEST(VersionResource, NamesTheProgram)
{
  // The version functions take a file name, so the module's own path is looked up first. Then the
  // size, the data and the query must follow in that order.
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(PatchModule(), path, MAX_PATH), 0u);
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, info.data()));
  char* value = nullptr;
  UINT length = 0;
  // value points into info and is not freed separately, so info must live until the comparison.
  // The digits in the path name the language and code page of the string table and must match the
  // resource.
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\StringFileInfo\\000004b0\\OriginalFilename", (void**)&value, &length));
  EXPECT_STREQ(value, "KVSPatch.exe");
}
} // namespace
