/*
 * Checks the string tables from single CSV fields up to whole files, through the public functions
 * and the reports they send. The base fixture empties the process-wide tables around each test and
 * captures reports; its Load feeds CSV text from memory straight to the loader. A second fixture
 * adds a temporary folder for the tests that go through the preprocessor, a bank or an external
 * parser. Many tests end by comparing the captured reports with an exact list, so an unexpected
 * warning fails them as well as a wrong text.
 */
#include "El/Stringtable/stringtable.hpp"

#include "El/PreprocC/preprocC.hpp"
#include "El/QStream/bankWriter.hpp"
#include "El/QStream/qbstream.hpp"
#include "El/QStream/qstream.hpp"
#include "El/Stringtable/stringtableCsv.hpp"
#include "Es/tests/support/captureAppFrame.hpp"
#include "Es/tests/support/tempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using Texts = std::vector<std::string>;

// As std::string the texts compare by content with literals and are printed when a check fails.
std::string Str(const RString& text)
{
  return text.CStr();
}

// Every test starts and ends with no tables and the language "en".
class Tables : public testing::Test
{
protected:
  // The tables belong to the process, so without clearing them a test would see what an earlier
  // one in the same run had loaded.
  Tables()
  {
    ClearStringtables();
    GLanguage = "en";
  }
  ~Tables() override
  {
    ClearStringtables();
    // Back to the empty text that the language has from load.
    GLanguage = RString();
  }

  // The text goes to the CSV reader without the preprocessor, so macros and comments are not
  // handled here. The stream reads from csv, which outlives it.
  void Load(const char* table, const std::string& csv, float priority = 0, bool clear = true)
  {
    QIStrStream in(csv.data(), csv.size());
    LoadStringtableFromStream(table, in, priority, clear, false);
  }

  // As a member it is built before the constructor's body and destroyed after the destructor's, so
  // it also captures what the clearing there may report.
  CaptureAppFrame frame;
};

// --- CSV fields ----------------------------------------------------------------------

struct FieldCase
{
  const char* row; // the row of key "k"; the table has one column, "en"
  std::string text;
};

class CsvField : public Tables, public testing::WithParamInterface<FieldCase>
{
};

TEST_P(CsvField, GivesTheText)
{
  // The tested row stands between a header and a second row; a field that ended in the wrong place
  // would swallow or split "last".
  Load("t", std::string("LANGUAGE,en\n") + GetParam().row + "\nlast,end\n");
  EXPECT_EQ(Str(FindLocalizedString("k")), GetParam().text);
  // Whatever the field held, the next row still reads.
  EXPECT_EQ(Str(FindLocalizedString("last")), "end");
  EXPECT_EQ(frame.Texts(), Texts{});
}

// An expected "" has two meanings here: "k," and "k" make an item with an empty text, while "  k
// ,x" stores the key "k  ", so the look-up of "k" misses. In the quoted rows a doubled quote gives
// one quote: in """word""" the first quote opens, the next two give one, and the last closes.
const FieldCase FieldCases[] = {
  {"k,plain", "plain"},
  {"k, \t\v\fleading", "leading"},
  {"k,trailing  ", "trailing  "},
  {"k,", ""},
  {"k", ""},
  {"  k  ,x", ""}, // the key keeps its trailing blanks
  {"k,one,two", "one"},
  {"k,\"quoted, with comma\"", "quoted, with comma"},
  {"k,\"say \"\"hi\"\"\"", "say \"hi\""},
  {"k,\"\"\"word\"\"\"", "\"word\""},
  {"k,\"\"", ""},
  {"k,\"two\nlines\r\nand CR\rend\"", "two\nlines\r\nand CR\rend"},
  {"k,\"a\"dropped,next", "a"},
  {"k,\"a\" \"b\"", "a"},
  {"k,mid\"quote\"", "mid\"quote\""},
  {"k, \"after blank\"", "after blank"},
};

INSTANTIATE_TEST_SUITE_P(Rules, CsvField, testing::ValuesIn(FieldCases));

TEST_F(Tables, EveryLineEndEndsARow)
{
  // In turn: CR LF, a lone CR, LF, CR LF, and the end of the text with no line end. A CR and the
  // LF after it count as one end.
  Load("t", "LANGUAGE,en\r\na,1\rb,2\nc,3\r\nd,4");
  EXPECT_EQ(Str(FindLocalizedString("a")), "1");
  EXPECT_EQ(Str(FindLocalizedString("b")), "2");
  EXPECT_EQ(Str(FindLocalizedString("c")), "3");
  EXPECT_EQ(Str(FindLocalizedString("d")), "4");
}

TEST_F(Tables, LongFieldIsCutToItsLimit)
{
  // The reader keeps 4095 characters of a field. The other 905 are read and dropped, so the next
  // comma is still found where it belongs.
  std::string text(5000, 'x');
  Load("t", "LANGUAGE,en\nk," + text + ",more\n" + std::string(5000, 'k') + ",\"" + text + "\"\nnext,1\n");
  EXPECT_EQ(Str(FindLocalizedString("k")), text.substr(0, 4095));
  // A long key is cut the same way.
  EXPECT_EQ(Str(FindLocalizedString(std::string(4095, 'k').c_str())), text.substr(0, 4095));
  EXPECT_EQ(Str(FindLocalizedString("next")), "1");
}

TEST_F(Tables, QuotedTextOpenAtTheEndRunsToTheEnd)
{
  // With no closing quote the line break and "x,y" belong to the text of "k", so no row "x" comes
  // into being.
  Load("t", "LANGUAGE,en\nk,\"open\nx,y");
  EXPECT_EQ(Str(FindLocalizedString("k")), "open\nx,y");
  EXPECT_EQ(Str(FindLocalizedString("x")), "");
}

// --- Header and rows -----------------------------------------------------------------

// A row that ends before the column of the language has nothing more to
// read: one pass over the text reads each field once, whatever the column.
TEST_F(Tables, RowThatEndsBeforeTheColumnIsNotReadOn)
{
  const int languages = 1000;
  std::string csv = "LANGUAGE";
  for (int i = 0; i < languages; i++) csv += ",l" + std::to_string(i);
  csv += "\n";
  // The header key and all 1000 names are read, because the wanted column is the last one.
  int fields = 1 + languages;
  for (int i = 0; i < 1000; i++) csv += "k" + std::to_string(i) + "\n";
  // One field for each row that holds nothing but its key. A reader that went on towards column
  // 999 would count up to a million more.
  fields += 1000;
  // Rows ending in a quoted line break, at CR LF and at a lone CR.
  csv += "q,\"x\ny\"\nr,1,2\r\ns\r";
  // "q" and its quoted text are 2 fields, "r,1,2" is 3 and "s" is 1.
  fields += 2 + 3 + 1;
  csv += "full";
  for (int i = 0; i < languages; i++) csv += ",t" + std::to_string(i);
  csv += "\nend";
  // "full" with its 1000 texts, then "end", which closes the text without a line end. The sum is
  // 1001 + 1000 + 6 + 1002 = 3009.
  fields += 1 + languages + 1;

  Stringtable table("t", 0);
  QIStrStream in(csv.data(), csv.size());
  // "L999" finds the header field "l999", since language names compare without regard to case.
  EXPECT_EQ(ReadStringtableCsv(in, table, "L999"), fields);
  // The thousand "k" rows and "q", "r", "s", "full" and "end".
  EXPECT_EQ(table.Count(), 1000 + 5);
  for (const char* key : {"k0", "k999", "q", "r", "s", "end"})
  {
    ASSERT_NE(table.Find(key), nullptr) << key;
    EXPECT_EQ(Str(table.Find(key)->text), "") << key;
  }
  ASSERT_NE(table.Find("full"), nullptr);
  EXPECT_EQ(Str(table.Find("full")->text), "t999");
  EXPECT_EQ(frame.Texts(), Texts{});
}

TEST_F(Tables, ColumnOfTheCurrentLanguage)
{
  // Matches "German" in the header and gives column 1, counted from 0: one text is passed over
  // before "Ja" is read.
  GLanguage = "GERMAN";
  Load("t", "LANGUAGE,English,German,French\nyes,Yes,Ja,Oui\nshort,only\n");
  EXPECT_EQ(Str(FindLocalizedString("yes")), "Ja");
  // A row shorter than the column still gives an item, with an empty text.
  RString table;
  // The empty text alone would also fit a missing key; the table name shows that the item is
  // there.
  EXPECT_EQ(Str(FindLocalizedString("short", table)), "");
  EXPECT_EQ(Str(table), "t");
  EXPECT_EQ(frame.Texts(), Texts{});
}

TEST_F(Tables, UnknownLanguageIsReportedAndTheFirstColumnUsed)
{
  // The header search stops at the empty field after English, so the reader warns and falls back
  // to column 0.
  GLanguage = "Czech";
  Load("t", "language,English,,German\nyes,Yes,x,Ja\n");
  EXPECT_EQ(Str(FindLocalizedString("yes")), "Yes");
  // An empty header field ends the list: German is not looked at.
  GLanguage = "German";
  Load("u", "language,English,,German\nyes,Yes,x,Ja\n");
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Warning),
            (Texts{"Unsupported language Czech in stringtable", "Unsupported language German in stringtable"}));
}

TEST_F(Tables, RowsBeforeTheHeaderAreIgnored)
{
  // Rows are dropped until one begins with the header word. The blanks before it do not matter, as
  // every field loses its leading blanks.
  Load("t", "junk,1\nk0,zero\n  LANGUAGE,en\nk,v\n");
  EXPECT_EQ(Str(FindLocalizedString("k0")), "");
  EXPECT_EQ(Str(FindLocalizedString("junk")), "");
  EXPECT_EQ(Str(FindLocalizedString("k")), "v");
}

TEST_F(Tables, WithoutAHeaderNothingLoads)
{
  // The whole first field must match, so "LANGUAGES" is no header. The reader then runs to the end
  // of the text and leaves the table empty, without a warning.
  Load("t", "k,v\nLANGUAGES,en\nk2,v2\n");
  EXPECT_EQ(Str(FindLocalizedString("k")), "");
  EXPECT_EQ(Str(FindLocalizedString("k2")), "");
  EXPECT_EQ(frame.Texts(), Texts{});
}

TEST_F(Tables, SecondHeaderRowIsAnItem)
{
  // Only the first such row is the header; after it the word is a key like any other.
  Load("t", "LANGUAGE,en\nLANGUAGE,second\nk,v\n");
  EXPECT_EQ(Str(FindLocalizedString("LANGUAGE")), "second");
  EXPECT_EQ(Str(FindLocalizedString("k")), "v");
}

TEST_F(Tables, CommentsAndEmptyKeysAreSkipped)
{
  // The second comment holds a quoted line break, so "k2,no" is part of it and no row. The row
  // ",empty", the empty line and the line of blanks all give an empty key.
  Load("t", "LANGUAGE,en\nCOMMENT,c1\ncomment,\"c2\nk2,no\"\n,empty\n\n   \nk,v\n");
  EXPECT_EQ(Str(FindLocalizedString("comment")), "");
  EXPECT_EQ(Str(FindLocalizedString("k2")), "");
  EXPECT_EQ(Str(FindLocalizedString("")), "");
  EXPECT_EQ(Str(FindLocalizedString("k")), "v");
}

TEST_F(Tables, LineBreakInAColumnNotLoadedStaysInItsRow)
{
  // For "en" the German texts are not wanted, but the rest of the row is still skipped field by
  // field. Skipping to the next line end instead would make an item of "k2".
  Load("t", "LANGUAGE,en,de\nk,one,\"zwei\nk2,drei\"\nk3,three,drei\n");
  EXPECT_EQ(Str(FindLocalizedString("k")), "one");
  EXPECT_EQ(Str(FindLocalizedString("k2")), "");
  EXPECT_EQ(Str(FindLocalizedString("k3")), "three");
}

TEST_F(Tables, KeyListedTwiceKeepsTheFirstText)
{
  Load("t", "LANGUAGE,en\nk,first\nK,second\n");
  EXPECT_EQ(Str(FindLocalizedString("k")), "first");
  // The warning gives the key as the rejected row spells it.
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Warning), Texts{"Item K listed twice"});
}

TEST_F(Tables, KeysIgnoreCase)
{
  Load("t", "LANGUAGE,en\nStr_Yes,Yes\n");
  EXPECT_EQ(Str(LocalizeString("STR_YES")), "Yes");
  EXPECT_EQ(Str(LocalizeString("str_yes")), "Yes");
}

// --- Tables and priorities -----------------------------------------------------------

TEST_F(Tables, HigherPriorityAnswersFirstAndEqualsInLoadOrder)
{
  // Loaded out of order on purpose: the list becomes high, first, second, low. "k" is in all four,
  // and each of the other keys shows which table answers when those before it lack the key.
  Load("low", "LANGUAGE,en\nk,low\nonly,low\n", 0);
  Load("high", "LANGUAGE,en\nk,high\n", 2);
  Load("first", "LANGUAGE,en\nk,first\nm,first\n", 1);
  Load("second", "LANGUAGE,en\nk,second\nm,second\nn,second\n", 1);
  RString table;
  EXPECT_EQ(Str(FindLocalizedString("k", table)), "high");
  EXPECT_EQ(Str(table), "high");
  EXPECT_EQ(Str(FindLocalizedString("m", table)), "first");
  EXPECT_EQ(Str(table), "first");
  EXPECT_EQ(Str(FindLocalizedString("n", table)), "second");
  EXPECT_EQ(Str(FindLocalizedString("only", table)), "low");
  EXPECT_EQ(Str(table), "low");
  EXPECT_EQ(Str(FindLocalizedString("none", table)), "");
  EXPECT_EQ(Str(table), "");

  // Table names ignore case too. With "high" gone, "first" is next in line, and unloading an
  // unknown name changes nothing.
  UnloadStringtable("HIGH");
  EXPECT_EQ(Str(FindLocalizedString("k")), "first");
  UnloadStringtable("none");
  EXPECT_EQ(Str(FindLocalizedString("k")), "first");
  EXPECT_EQ(frame.Texts(), Texts{});
}

TEST_F(Tables, LoadingAgainWithTheClearFlagReplacesTheTexts)
{
  Load("t", "LANGUAGE,en\nold,1\nk,old\n");
  // "T" is the same table as "t". It is emptied first, so "k" takes its new text without the
  // warning about a key listed twice.
  Load("T", "LANGUAGE,en\nnew,2\nk,new\n", 0, true);
  EXPECT_EQ(Str(FindLocalizedString("old")), "");
  EXPECT_EQ(Str(FindLocalizedString("k")), "new");
  EXPECT_EQ(frame.Texts(), Texts{});
}

TEST_F(Tables, LoadingAgainWithoutTheClearFlagAddsMissingKeys)
{
  Load("t", "LANGUAGE,en\nold,1\nk,old\n");
  // Without clearing, "old" stays, "new" is added, and the second "k" is refused with a warning.
  Load("t", "LANGUAGE,en\nnew,2\nk,new\n", 0, false);
  EXPECT_EQ(Str(FindLocalizedString("old")), "1");
  EXPECT_EQ(Str(FindLocalizedString("new")), "2");
  EXPECT_EQ(Str(FindLocalizedString("k")), "old");
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Warning), Texts{"Item k listed twice"});
}

TEST_F(Tables, LoadingAgainWithAnotherPriorityIsAFailedCheck)
{
  Load("t", "LANGUAGE,en\nk,1\n", 1);
  Load("t", "LANGUAGE,en\nm,2\n", 3);
  // The 237 is fixed text in the report and not the place of the check, so moving code does not
  // change the message.
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Failure),
            Texts{"El\\Stringtable\\stringtable(237) : Assertion failed 'table.GetPriority() == priority'"});
  // The table keeps its place and takes the texts.
  EXPECT_EQ(Str(FindLocalizedString("m")), "2");
}

TEST_F(Tables, MissingStringIsReported)
{
  EXPECT_EQ(Str(LocalizeString("nope")), "!!! MISSING STRING");
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Warning), Texts{"String nope not found"});
}

TEST_F(Tables, References)
{
  Load("t", "LANGUAGE,en\nk,text\n");
  // A name that no look-up would give, so the checks show that the variable is overwritten.
  RString table = "stale";
  EXPECT_EQ(Str(LocalizeReference("@k")), "text");
  EXPECT_EQ(Str(LocalizeReference("plain @k")), "plain @k");
  EXPECT_EQ(Str(LocalizeReference("@k", table)), "text");
  EXPECT_EQ(Str(table), "t");
  EXPECT_EQ(Str(LocalizeReference("plain", table)), "plain");
  EXPECT_EQ(Str(table), "");
  EXPECT_EQ(Str(LocalizeReference("@none", table)), "");
  EXPECT_EQ(Str(table), "");
  // Up to here the only missing key went through the form that names the table, which does not
  // warn. The one-argument form below does.
  EXPECT_EQ(frame.Texts(), Texts{});
  EXPECT_EQ(Str(LocalizeReference("@none")), "!!! MISSING STRING");
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Warning), Texts{"String none not found"});
}

// --- Registered ids ------------------------------------------------------------------

TEST_F(Tables, RegisterWithoutTheGlobalTable)
{
  // The key exists, but ids are taken from the table "Global" alone.
  Load("other", "LANGUAGE,en\nk,v\n");
  EXPECT_EQ(RegisterStringId("k"), -1);
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Warning), Texts{"Cannot register string k - global stringtable not found"});
}

TEST_F(Tables, RegisteredIds)
{
  // The registry asks for "Global", and this table is found because names ignore case.
  Load("global", "LANGUAGE,en\nk,text\n");
  // Its higher priority does not help: "m" is missing from the global table, so its id gets the
  // substitute text.
  Load("other", "LANGUAGE,en\nm,other\n", 1);
  int k = RegisterStringId("K");
  int again = RegisterStringId("k");
  int m = RegisterStringId("m");
  EXPECT_EQ(k, 0);
  EXPECT_EQ(again, 1);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(Str(LocalizeStringById(k)), "text");
  EXPECT_EQ(Str(LocalizeStringById(again)), "text");
  EXPECT_EQ(Str(LocalizeStringById(m)), "Missing string m");
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Warning), Texts{"Cannot register unknown string m"});
  // Drops the warning about "m", so that the last check sees only the reports of invalid ids.
  frame.Clear();
  EXPECT_EQ(Str(LocalizeStringById(3)), "!!! UNREGISTERED STRING");
  EXPECT_EQ(Str(LocalizeStringById(-1)), "!!! UNREGISTERED STRING");
  // Clears the ids along with the tables, so id 0, valid a moment ago, is now out of range.
  ClearStringtables();
  EXPECT_EQ(Str(LocalizeStringById(0)), "!!! UNREGISTERED STRING");
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Warning),
            (Texts{"String id 3 is not registered", "String id -1 is not registered",
                   "String id 0 is not registered"}));
}

// --- Formatting ----------------------------------------------------------------------

LocalizedFormatItem Item(const char* text, int kind = LocalizedFormatItem::Text)
{
  LocalizedFormatItem item;
  item.text = text;
  item.kind = kind;
  return item;
}

struct FormatCase
{
  std::vector<LocalizedFormatItem> items;
  std::string text;
};

class FormatList : public Tables, public testing::WithParamInterface<FormatCase>
{
};

TEST_P(FormatList, GivesTheText)
{
  // Gives the texts for the items of kind Key. The items of kind Text do not touch the table.
  Load("t", "LANGUAGE,en\nfmt,\"%s of %s\"\nword,Word\n");
  AutoArray<LocalizedFormatItem> items;
  for (const LocalizedFormatItem& item : GetParam().items) items.Add(item);
  EXPECT_EQ(Str(FormatLocalizedString(items)), GetParam().text);
  EXPECT_EQ(frame.Texts(), Texts{});
}

// "%d%%" gives "d" and "%" and uses no argument. "%x%-%s" gives "x" and "-", and nothing for "%s",
// as no argument is left. In the row with "fmt" the format and the first argument are looked up,
// while the last "word" is plain text and stays in lower case.
const FormatCase FormatCases[] = {
  {{Item("%d%%"), Item("x"), Item("y")}, "d%"},
  {{Item("a %s b %s c"), Item("1"), Item("2")}, "a 1 b 2 c"},
  {{Item("%s%s%s"), Item("1")}, "1"},
  {{Item("100%")}, "100"},
  {{Item("%x%-%s")}, "x-"},
  {{Item("fmt", LocalizedFormatItem::Key), Item("word", LocalizedFormatItem::Key), Item("word")}, "Word of word"},
  {{Item("%s"), Item("50%s")}, "50%s"},
  {{Item("")}, ""},
};

INSTANTIATE_TEST_SUITE_P(Lists, FormatList, testing::ValuesIn(FormatCases));

TEST_F(Tables, FormatOfAnEmptyListIsAFault)
{
  AutoArray<LocalizedFormatItem> items;
  EXPECT_EQ(Str(FormatLocalizedString(items)), "");
  // As with the 237 above, the 503 is a constant of the message.
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Failure),
            Texts{"El\\Stringtable\\stringtable(503) : No localization format string"});
}

// --- Files through the preprocessor --------------------------------------------------

class TableFiles : public Tables
{
protected:
  TableFiles() : _folder(_dir.Path()) {}

  void Write(const std::string& name, const std::string& text)
  {
    // Binary mode keeps the line ends as the test wrote them, on Windows too.
    std::ofstream out(_dir.Path() / name, std::ios::binary | std::ios::trunc);
    out << text;
  }

  // Must be declared before _folder, which is built from its path and destroyed before it.
  TempDir _dir;
  CurrentFolder _folder;
};

TEST_F(TableFiles, FilePassesThePreprocessorOutsideQuotes)
{
  Write("t.csv", "// The texts\n"
                 "#define NAME World\n"
                 "LANGUAGE,en\n"
                 "  hello, Hello NAME /* greeting */\n"
                 "quoted,\"NAME // and /* kept */\n  indented\"\n"
                 "#ifdef NAME\n"
                 "defined,yes\n"
                 "#endif\n");
  EXPECT_TRUE(LoadStringtable("t", "t.csv", 0, true));
  // The blank before the comment stays, as the reader keeps trailing blanks.
  EXPECT_EQ(Str(FindLocalizedString("hello")), "Hello World ");
  // Inside quotes neither macros nor comment signs count, and the second line keeps its
  // indentation.
  EXPECT_EQ(Str(FindLocalizedString("quoted")), "NAME // and /* kept */\n  indented");
  EXPECT_EQ(Str(FindLocalizedString("defined")), "yes");
  EXPECT_EQ(frame.Texts(), Texts{});
}

TEST_F(TableFiles, PredefinedMacrosReachTheFile)
{
  Write("t.csv", "LANGUAGE,en\nk,APP\n");
  // The pair of null pointers ends the list.
  const PreprocessorDefine defines[] = {{"APP", "Korvane"}, {nullptr, nullptr}};
  EXPECT_TRUE(LoadStringtable("t", "t.csv", 0, true, defines));
  EXPECT_EQ(Str(FindLocalizedString("k")), "Korvane");
}

TEST_F(TableFiles, MissingFileIsFalseWithoutAReport)
{
  EXPECT_FALSE(LoadStringtable("t", "none.csv", 0, true));
  EXPECT_EQ(frame.Texts(), Texts{});
}

TEST_F(TableFiles, PreprocessorErrorIsReportedAndNothingLoads)
{
  // The bad directive comes after a good row. That row must not load either, as the table is only
  // touched once the whole file has passed.
  Write("t.csv", "LANGUAGE,en\nk,v\n#bogus\n");
  EXPECT_FALSE(LoadStringtable("t", "t.csv", 0, true));
  EXPECT_EQ(Str(FindLocalizedString("k")), "");
  EXPECT_EQ(frame.Texts(), (Texts{"Preprocessor failed on file t.csv - error 7 (source t.csv, line 3).",
                                  "Stringtable t.csv: preprocessor error"}));
  // Of the two reports only the loader's own is of the kind Failure.
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Failure), Texts{"Stringtable t.csv: preprocessor error"});
}

TEST_F(TableFiles, Utf16FileIsReadAsUtf8)
{
  // "LANGUAGE,en\nk,Ü\n" as UTF-16 little-endian with its mark.
  std::string utf8 = "LANGUAGE,en\nk,";
  std::string bytes = "\xff\xfe";
  // Each of these characters is ASCII, so its UTF-16 unit is the byte itself followed by a zero.
  for (char c : utf8) bytes += std::string{c, '\0'};
  // The length is given because the literal holds zeros, which would otherwise end it early.
  // U+00DC is the bytes DC 00 here and C3 9C in UTF-8.
  bytes += std::string("\xdc\x00\n\x00", 4);
  Write("t.csv", bytes);
  EXPECT_TRUE(LoadStringtable("t", "t.csv", 0, true));
  EXPECT_EQ(Str(FindLocalizedString("k")), "\xc3\x9c");
}

TEST_F(TableFiles, BankEntry)
{
  BankWriter writer;
  const std::string csv = "#define X from bank\nLANGUAGE,en\nk,X\n";
  ASSERT_TRUE(writer.AddPacked("texts.csv", csv.data(), csv.size()));
  ASSERT_TRUE(writer.WriteFile("data.zbk"));
  RefPtr<QFBank> bank(new QFBank);
  ASSERT_TRUE(bank->Open("data"));
  // Drops anything reported while the bank was written and opened; the last check is about the two
  // loads.
  frame.Clear();
  EXPECT_TRUE(LoadStringtableFromBank("t", *bank, "texts.csv", 0, true));
  EXPECT_EQ(Str(FindLocalizedString("k")), "from bank");
  EXPECT_FALSE(LoadStringtableFromBank("t", *bank, "none.csv", 0, true));
  EXPECT_EQ(frame.Texts(), Texts{});
}

// Reads files named "*.ext" itself: one item per line, key and text.
class LineParser : public StringtableExtParserFunctions
{
public:
  // Takes the hook over for its own lifetime and then gives back the former parser. Copying is
  // deleted because a copy's destructor would put the old parser back too early.
  LineParser() : _previous(CurrentStringtableExtParserFunctions) { CurrentStringtableExtParserFunctions = this; }
  ~LineParser() override { CurrentStringtableExtParserFunctions = _previous; }
  LineParser(const LineParser&) = delete;
  LineParser& operator=(const LineParser&) = delete;

  bool OpenFile(const char* name, QIFStreamB& in) override
  {
    std::string text = name;
    // The length is checked first: for a shorter name size() - 4 would wrap round and substr would
    // throw.
    if (text.size() < 4 || text.substr(text.size() - 4) != ".ext") return false;
    in.Open(name);
    return true;
  }
  bool Parse(QIStream& in, Stringtable& table, const char* language) override
  {
    languages.push_back(language);
    if (fail) return false;
    char line[256];
    while (in.ReadLine(line, sizeof(line)))
    {
      std::string text = line;
      size_t blank = text.find(' ');
      // Splits at the first blank, so "k text of k" gives the key "k" and the text "text of k". A
      // line without a blank is passed over.
      if (blank != std::string::npos) table.Add(text.substr(0, blank).c_str(), text.substr(blank + 1).c_str());
    }
    return true;
  }

  bool fail = false;
  std::vector<std::string> languages;

private:
  StringtableExtParserFunctions* _previous;
};

TEST_F(TableFiles, ExternalParserTakesTheFilesItOpens)
{
  LineParser parser;
  Write("t.ext", "k text of k\nm m\n");
  Write("t.csv", "LANGUAGE,en\nc,csv\n");
  EXPECT_TRUE(LoadStringtable("t", "t.ext", 0, true));
  EXPECT_EQ(Str(FindLocalizedString("k")), "text of k");
  EXPECT_TRUE(LoadStringtable("t", "t.csv", 0, false));
  EXPECT_EQ(Str(FindLocalizedString("c")), "csv");
  // A single entry: the parser declined "t.csv", which went to the CSV reader instead.
  EXPECT_EQ(parser.languages, std::vector<std::string>{"en"});
  EXPECT_EQ(frame.Texts(), Texts{});

  parser.fail = true;
  GLanguage = "de";
  // Still true, because the parser took the file; its failure shows only as the warning.
  EXPECT_TRUE(LoadStringtable("t", "t.ext", 0, false));
  EXPECT_EQ(frame.Texts(CaptureAppFrame::Warning), Texts{"Unsupported language de in stringtable"});
}

// --- The largest tables ----------------------------------------------------------------

const char* const Languages[] = {"English", "Czech", "German", "French", "Italian", "Spanish"};
// In UTF-8, as the uninstaller's tables are.
const char* const ItemWords[] = {"Item",  "P\xc5\x99" "edm\xc4\x9bt", "Gegenstand",
                                 "Objet", "Oggetto", "Art\xc3\xad" "culo"};

// The text of an item row in a language.
std::string ItemText(int row, int language)
{
  // The comma and the quotes force the table to quote this text and double its inner quotes.
  return std::string(ItemWords[language]) + " " + std::to_string(row) + ", \"" + Languages[language] + "\"";
}

// A table of the size a game ships, several thousand rows in six languages:
// a macro makes some of the rows, others name the game through macros
// outside quotes, the rest are long quoted texts; comments between.
std::string LargeTable(int rows)
{
  std::string text = "// The game's texts.\n"
                     "#define GAME Example Tactics\n"
                     "#define EDITION Gold Edition\n"
                     "#define ROW(key,en,cs,de,fr,it,es) STR_##key,en,cs,de,fr,it,es\n"
                     "LANGUAGE,English,Czech,German,French,Italian,Spanish\n";
  for (int row = 0; row < rows; row++)
  {
    std::string n = std::to_string(row);
    // These rows give no items, so they do not count towards the number of rows.
    if (row % 50 == 0) text += "COMMENT,\"Section " + n + "\"\n// Texts from " + n + " on\n";
    switch (row % 3)
    {
      case 0:
        text += "ROW(item_" + n;
        for (int l = 0; l < 6; l++)
        {
          std::string quoted = ItemText(row, l);
          // Doubles every quote. The search goes on two characters further, behind the new pair;
          // one further would find the same quote again without end.
          for (size_t at = quoted.find('"'); at != std::string::npos; at = quoted.find('"', at + 2))
            quoted.insert(at, 1, '"');
          text += ", \"" + quoted + "\"";
        }
        text += ")\n";
        break;
      case 1: text += "STR_name_" + n + ",GAME " + n + ",GAME " + n + ",GAME,GAME,GAME,GAME EDITION\n"; break;
      default:
        text += "STR_text_" + n;
        for (const char* language : Languages)
          text += ",\"A longer text of row " + n + " in " + language + ", with a comma and \"\"quotes\"\".\"";
        text += "\n";
    }
  }
  return text;
}

TEST_F(TableFiles, LargestTablePassesWithinAQuarterOfItsBudget)
{
  const int rows = 6000;
  const std::string text = LargeTable(rows);
  Write("texts.csv", text);
  {
    // A run of its own, outside the loader, because the byte and work counters are read from the
    // preprocessor object.
    FilePreprocessor preprocessor(false);
    QOStrStream out;
    ASSERT_TRUE(preprocessor.Process(out, "texts.csv"));
    EXPECT_EQ(preprocessor.GetBytesRead(), text.size());
    EXPECT_LE(preprocessor.GetWork(), PreprocBudget().For(text.size()) / 4);
  }
  // The last column.
  GLanguage = "Spanish";
  // Spanish is column 5, so the reader passes five texts in each row before the one it wants.
  ASSERT_TRUE(LoadStringtable("global", "texts.csv", 0, true));
  EXPECT_EQ(FindStringtable("global")->Count(), rows);
  // One key of each kind of row: 4998 leaves 0 when divided by 3 and comes from the macro, 4999
  // leaves 1 and names the game, 5 leaves 2 and is a long text.
  EXPECT_EQ(Str(FindLocalizedString("STR_item_4998")), ItemText(4998, 5));
  EXPECT_EQ(Str(FindLocalizedString("STR_name_4999")), "Example Tactics Gold Edition");
  EXPECT_EQ(Str(FindLocalizedString("STR_text_5")), "A longer text of row 5 in Spanish, with a comma and \"quotes\".");
  EXPECT_EQ(frame.Texts(), Texts{});
}
} // namespace
