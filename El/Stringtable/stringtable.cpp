/*
 * Keeps a process-wide list of named text tables, highest priority first, and answers a key from
 * the first table that holds it. A load offers the file to the external parser hook; when that
 * declines, the file runs through the preprocessor hook into memory and on to the CSV reader. Both
 * ways meet in LoadStringtableFromStream, which finds or makes the table. The language is read
 * while loading, so a later change of GLanguage leaves loaded texts as they are. Registered ids
 * hold copies of items, so they outlast their table until ClearStringtables.
 */
#include "El/Stringtable/stringtable.hpp"

#include "El/PreprocC/preprocC.hpp"
#include "El/QStream/qbstream.hpp"
#include "El/QStream/qstream.hpp"
#include "El/Stringtable/stringtableCsv.hpp"
#include "Es/Containers/smartPtr.hpp"
#include "Es/Framework/appFrame.hpp"
#include "Es/Framework/exitList.hpp"

#include <cstring>

namespace
{
const char SourcePath[] = "El\\Stringtable\\stringtable";

bool SameNoCase(const char* a, const char* b)
{
  return MapDetail::CompareNoCase(a, b) == 0;
}

// --- Tables --------------------------------------------------------------------------

class StringtableList
{
public:
  constexpr StringtableList() = default;
  ~StringtableList() { Clear(); }

  int Size() const { return _tables.Size(); }
  Stringtable& operator[](int i) const { return *_tables[i]; }

  int IndexOf(const char* name) const
  {
    for (int i = 0; i < _tables.Size(); i++)
      if (SameNoCase(_tables[i]->GetName(), name)) return i;
    return -1;
  }
  Stringtable* Find(const char* name) const
  {
    int i = IndexOf(name);
    return i >= 0 ? _tables[i].GetRef() : nullptr;
  }
  // After every table of the same or a higher priority; null without memory.
  Stringtable* Insert(const char* name, float priority)
  {
    // With priorities 2, 1, 0 a new table of priority 1 stops at the 0 and gets index 2, so tables
    // of equal priority answer in the order they were made.
    int at = 0;
    while (at < _tables.Size() && !(_tables[at]->GetPriority() < priority)) at++;
    // The new last slot is the gap; going down from it, each slot takes its lower neighbour until
    // the gap is at the wanted index. Only the owning pointers move, so addresses of tables handed
    // out earlier stay good.
    int last = _tables.Append();
    if (last < 0) return nullptr;
    for (int i = last; i > at; i--) _tables[i].Move(_tables[i - 1]);
    _tables[at] = new Stringtable(name, priority);
    return _tables[at].GetRef();
  }
  void Remove(int index) { _tables.Delete(index); }
  void Clear()
  {
    _tables.Clear();
    ids.Clear();
  }

  // An id is an index into this array, so items are appended or all dropped together; taking one
  // out would shift the ids after it.
  AutoArray<StringtableItem> ids;

private:
  AutoArray<OwnedPtr<Stringtable>> _tables;
};

// The tables and the registered ids. Exists from load; the first call puts
// its end on the exit list.
StringtableList& Tables()
{
  static constinit StringtableList tables;
  return tables;
}

// Destroyed only by the exit actions that their accessors register.
constinit LoadTimeObject<StringtableExtParserFunctions> DefaultExtParser;
constinit LoadTimeObject<CPreprocessorFunctions> TablePreprocessor;
constinit LoadTimeObject<RString> Language;

// The list order is the priority order, so the first hit wins. A miss empties *table, which keeps
// an old name in the caller's variable from surviving.
const StringtableItem* FindItem(const char* key, RString* table)
{
  for (int i = 0; i < Tables().Size(); i++)
  {
    const StringtableItem* item = Tables()[i].Find(key);
    if (!item) continue;
    if (table) *table = Tables()[i].GetName();
    return item;
  }
  if (table) *table = RString();
  return nullptr;
}

} // namespace

constinit StringtableExtParserFunctions* CurrentStringtableExtParserFunctions = &DefaultExtParser.object;
constinit PreprocessorFunctions* CurrentStringtablePreprocessorFunctions = &TablePreprocessor.object;
constinit RString& GLanguage = Language.object;

StringtableExtParserFunctions& DefaultStringtableExtParserFunctions()
{
  JoinExitList<DefaultExtParser>();
  return DefaultExtParser.object;
}

CPreprocessorFunctions& StringtablePreprocessorFunctions()
{
  JoinExitList<TablePreprocessor>();
  return TablePreprocessor.object;
}

void InitStringtableLanguage()
{
  JoinExitList<Language>();
}

void InitStringtables()
{
  Tables();
}

bool StringtableExtParserFunctions::OpenBankFile(QFBank&, const char*, QIFStreamB&)
{
  return false;
}

bool StringtableExtParserFunctions::OpenFile(const char*, QIFStreamB&)
{
  return false;
}

bool StringtableExtParserFunctions::Parse(QIStream&, Stringtable&, const char*)
{
  return false;
}

const StringtableItem* Stringtable::Find(const char* key) const
{
  const StringtableItem* item = _items.Get(key);
  return _items.IsNull(item) ? nullptr : item;
}

bool Stringtable::Add(const char* key, const char* text)
{
  if (Find(key))
  {
    ReportWarning("Item %s listed twice", key);
    return false;
  }
  StringtableItem item;
  item.key = key;
  item.text = text;
  return _items.Add(item) >= 0;
}

void Stringtable::Clear()
{
  _items.Clear(true);
}

void LoadStringtableFromStream(const char* table, QIStream& in, float priority, bool clear, bool external)
{
  Stringtable* target = Tables().Find(table);
  if (target)
  {
    // Only a report: the table keeps its old priority and place, and the load goes on. The 237 is
    // part of the reported text, which the tests compare.
    if (target->GetPriority() != priority) ReportAssertFailed(SourcePath, 237, "table.GetPriority() == priority");
    if (clear) target->Clear();
  }
  else
  {
    target = Tables().Insert(table, priority);
    if (!target) return;
  }
  if (external)
  {
    // False costs only a warning: clearing has been done by now, and texts the parser added before
    // it gave up stay.
    if (!CurrentStringtableExtParserFunctions->Parse(in, *target, GLanguage))
      ReportWarning("Unsupported language %s in stringtable", GLanguage.CStr());
    return;
  }
  ReadStringtableCsv(in, *target, GLanguage);
}

namespace
{
PreprocessorOptions TableOptions(const PreprocessorDefine* defines)
{
  PreprocessorOptions options;
  options.defines = defines;
  // The CSV reader takes the lines it gets as rows, so a marker line after the header would become
  // an item.
  options.lineMarkers = false;
  return options;
}

void LoadPreprocessed(const char* table, QOStrStream& out, float priority, bool clear)
{
  QIStrStream in;
  in.InitFromOStream(out);
  LoadStringtableFromStream(table, in, priority, clear, false);
}
} // namespace

bool LoadStringtable(const char* table, const char* fileName, float priority, bool clear,
                     const PreprocessorDefine* defines)
{
  {
    // The parser is asked before FileExist, so it may also answer for names that are no file. The
    // inner scope destroys the stream before the preprocessor opens the file.
    QIFStreamB in;
    if (CurrentStringtableExtParserFunctions->OpenFile(fileName, in))
    {
      LoadStringtableFromStream(table, in, priority, clear, true);
      return true;
    }
  }
  if (!FileExist(fileName)) return false;
  QOStrStream out;
  // All output is collected before the table is touched, so a preprocessor error leaves the table
  // as it was, even with clear set.
  if (!CurrentStringtablePreprocessorFunctions->PreprocessFile(out, fileName, TableOptions(defines)))
  {
    ReportFailure("Stringtable %s: preprocessor error", fileName);
    return false;
  }
  LoadPreprocessed(table, out, priority, clear);
  return true;
}

bool LoadStringtableFromBank(const char* table, QFBank& bank, const char* fileName, float priority, bool clear,
                             const PreprocessorDefine* defines)
{
  {
    QIFStreamB in;
    if (CurrentStringtableExtParserFunctions->OpenBankFile(bank, fileName, in))
    {
      LoadStringtableFromStream(table, in, priority, clear, true);
      return true;
    }
  }
  if (!bank.HasFile(fileName)) return false;
  QOStrStream out;
  if (!CurrentStringtablePreprocessorFunctions->PreprocessBankFile(out, bank, fileName, TableOptions(defines)))
  {
    ReportFailure("Stringtable %s: preprocessor error", fileName);
    return false;
  }
  LoadPreprocessed(table, out, priority, clear);
  return true;
}

void UnloadStringtable(const char* table)
{
  int i = Tables().IndexOf(table);
  if (i >= 0) Tables().Remove(i);
}

void ClearStringtables()
{
  Tables().Clear();
}

const Stringtable* FindStringtable(const char* table)
{
  return Tables().Find(table);
}

RString LocalizeString(const char* key)
{
  const StringtableItem* item = FindItem(key, nullptr);
  if (item) return item->text;
  ReportWarning("String %s not found", key);
  return RString("!!! MISSING STRING");
}

RString FindLocalizedString(const char* key)
{
  const StringtableItem* item = FindItem(key, nullptr);
  return item ? item->text : RString();
}

RString FindLocalizedString(const char* key, RString& table)
{
  const StringtableItem* item = FindItem(key, &table);
  return item ? item->text : RString();
}

RString LocalizeReference(const char* text)
{
  // text must not be null. "@k" looks up "k", and a lone "@" looks up the empty key.
  if (text[0] == '@') return LocalizeString(text + 1);
  return RString(text);
}

RString LocalizeReference(const char* text, RString& table)
{
  if (text[0] == '@') return FindLocalizedString(text + 1, table);
  table = RString();
  return RString(text);
}

int RegisterStringId(const char* key)
{
  const Stringtable* global = Tables().Find("Global");
  if (!global)
  {
    ReportWarning("Cannot register string %s - global stringtable not found", key);
    return -1;
  }
  const StringtableItem* item = global->Find(key);
  // The item is copied, so reloading or unloading the table later does not change the registered
  // text. The index from Add is the id.
  if (item) return Tables().ids.Add(*item);
  ReportWarning("Cannot register unknown string %s", key);
  StringtableItem missing;
  missing.key = key;
  missing.text = RString("Missing string ") + key;
  return Tables().ids.Add(missing);
}

RString LocalizeStringById(int id)
{
  // The lower bound also catches the -1 of a registration that failed.
  if (id >= 0 && id < Tables().ids.Size()) return Tables().ids[id].text;
  ReportWarning("String id %d is not registered", id);
  return RString("!!! UNREGISTERED STRING");
}

RString FormatLocalizedString(const AutoArray<LocalizedFormatItem>& items)
{
  if (items.Size() == 0)
  {
    ReportInternalFault(SourcePath, 503, "No localization format string");
    return RString();
  }
  // Keys are looked up before anything is formatted, so a missing key is reported even when the
  // format does not use that argument.
  AutoArray<RString> texts;
  for (int i = 0; i < items.Size(); i++)
    texts.Add(items[i].kind == LocalizedFormatItem::Key ? LocalizeString(items[i].text) : items[i].text);
  if (texts.Size() != items.Size()) return RString(); // no memory

  AutoArray<char> result;
  auto append = [&result](const char* text, size_t length) {
    for (size_t i = 0; i < length; i++) result.Add(text[i]);
  };
  int next = 1;
  for (const char* p = texts[0].CStr(); *p; p++)
  {
    if (*p != '%')
    {
      result.Add(*p);
      continue;
    }
    p++;
    // A lone "%" at the end gives nothing. Without the break the loop's p++ would step over the
    // terminator and read past the text.
    if (*p == 0) break;
    if (*p == '%')
      result.Add('%');
    else if (*p == 's')
    {
      if (next < texts.Size())
      {
        // Arguments are copied as they are, never scanned for "%": the argument "50%s" comes out
        // unchanged.
        const RString& argument = texts[next++];
        append(argument.CStr(), size_t(argument.GetLength()));
      }
    }
    else
      result.Add(*p);
  }
  if (result.Size() == 0) return RString();
  return RString(result.Data(), result.Size());
}
