#pragma once
// Localised texts. A CSV file (one column per language, after the C-style
// preprocessor) loads its column for the current language into a named
// table; a look-up by key asks the tables in order of priority. Every report
// goes through the output hook; nothing here stops the program.

#include "El/ParamFile/preprocessor.hpp"
#include "Es/Containers/array.hpp"
#include "Es/Containers/mapStringToClass.hpp"
#include "Es/Strings/rString.hpp"

class QIStream;
class QIFStreamB;
class QFBank;
class CPreprocessorFunctions;

struct StringtableItem
{
  RString key;
  RString text;

  const char* GetKey() const { return key.CStr(); }
};

// One named table: keys without regard to case.
class Stringtable
{
public:
  Stringtable(const char* name, float priority) : _name(name), _priority(priority) {}
  virtual ~Stringtable() = default;
  Stringtable(const Stringtable&) = delete;
  Stringtable& operator=(const Stringtable&) = delete;

  const RString& GetName() const { return _name; }
  float GetPriority() const { return _priority; }
  int Count() const { return _items.NItems(); }

  // Null when the key is not there.
  const StringtableItem* Find(const char* key) const;
  // A key already there keeps its first text: the warning "Item %s listed
  // twice" and false.
  bool Add(const char* key, const char* text);
  void Clear();
  // func (const StringtableItem&) for every item, in no particular order.
  template <class Func>
  void ForEachItem(Func func) const
  {
    const_cast<Map&>(_items).ForEach([&func](StringtableItem* item, Map*, int) { func(*item); }, 0);
  }

private:
  using Map = MapStringToClass<StringtableItem, AutoArray<StringtableItem>, MapClassTraitsNoCase<StringtableItem>>;

  // No buckets until the first item.
  Map _items{0};
  RString _name;
  float _priority;
};

// A parser that may take the reading of a table file over. The default
// declines everything.
class StringtableExtParserFunctions
{
public:
  constexpr StringtableExtParserFunctions() = default;
  virtual ~StringtableExtParserFunctions() = default;

  // Opens the file into in; true when this parser reads it.
  virtual bool OpenBankFile(QFBank& bank, const char* name, QIFStreamB& in);
  virtual bool OpenFile(const char* name, QIFStreamB& in);
  // The table's texts in the language from in; false when it cannot.
  virtual bool Parse(QIStream& in, Stringtable& table, const char* language);
};

// Valid from load: constant-initialised, never cleared.
extern StringtableExtParserFunctions* CurrentStringtableExtParserFunctions;
// The preprocessor that table files pass through: from load, a C-style
// preprocessor of the tables' own (not the configuration library's hook).
extern PreprocessorFunctions* CurrentStringtablePreprocessorFunctions;
// The language whose column loads, compared with the header without regard
// to case; set by the program. Empty from load.
extern RString& GLanguage;

// The objects the two hook pointers first point at; the first call of each
// puts its destructor on the exit list.
StringtableExtParserFunctions& DefaultStringtableExtParserFunctions();
CPreprocessorFunctions& StringtablePreprocessorFunctions();
// Start-up: the release of GLanguage joins the exit list now; never otherwise.
void InitStringtableLanguage();
// Start-up: the end of the table list and the id registry (both empty) joins
// the exit list now; otherwise their first use does so.
void InitStringtables();

// The file's column for the current language into the table (made when no
// table has that name); false when the file does not exist (no report) or
// the preprocessor failed. clear empties the table first; without it only
// keys the table lacks are added. defines: predefined macros, or null.
bool LoadStringtable(const char* table, const char* fileName, float priority, bool clear,
                     const PreprocessorDefine* defines = nullptr);
// The same with an entry of the bank.
bool LoadStringtableFromBank(const char* table, QFBank& bank, const char* fileName, float priority, bool clear,
                             const PreprocessorDefine* defines = nullptr);
// The CSV text (or, when external, the external parser) of the stream into
// the table.
void LoadStringtableFromStream(const char* table, QIStream& in, float priority, bool clear, bool external);
// The first table of that name goes; an unknown name changes nothing.
void UnloadStringtable(const char* table);
// Removes every table and every registered id.
void ClearStringtables();
// The first table of that name (any case), or null.
const Stringtable* FindStringtable(const char* table);

// The text of the key from the first table that holds it; else the warning
// "String %s not found" and "!!! MISSING STRING".
RString LocalizeString(const char* key);
// Without a warning: empty when no table holds the key.
RString FindLocalizedString(const char* key);
// Also names the table that held it (empty when none did).
RString FindLocalizedString(const char* key, RString& table);
// A text that starts with '@' gives the text of the key after it
// (LocalizeString); any other text gives itself.
RString LocalizeReference(const char* text);
// The same without a warning, naming the table (empty for a plain text or a
// missing key).
RString LocalizeReference(const char* text, RString& table);

// An id for the key of the table "Global", or -1 when there is no such
// table. Every call appends: a key registered twice has two ids. An unknown
// key gets the text "Missing string <key>".
int RegisterStringId(const char* key);
// The registered text; else the warning "String id %d is not registered"
// and "!!! UNREGISTERED STRING".
RString LocalizeStringById(int id);

struct LocalizedFormatItem
{
  enum Kind
  {
    Text = 0,
    Key = 1 // looked up with LocalizeString
  };
  RString text;
  int kind = Text;
};

// The first item is the format, the others its arguments: "%s" takes the
// next argument (nothing once they are used up), "%%" gives "%", and "%"
// before any other character gives nothing but that character. An empty
// list is an internal fault and gives "".
RString FormatLocalizedString(const AutoArray<LocalizedFormatItem>& items);
