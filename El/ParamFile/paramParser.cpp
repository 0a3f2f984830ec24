/*
 * Turns configuration text into a tree of entries by recursive descent, straight from the
 * character stream. The lexer functions cut words and leave the character that ended them unread,
 * so the parser can judge it. ClassBody picks a statement by its first word, and each statement
 * builds its entry in full before AddParsed checks it for a duplicate and hands it to the class.
 * Enum and exec statements go to the file's evaluator at once, so it must be set before parsing
 * starts for them to have an effect. Line directives may stand between statements, between array
 * elements and after a word at a line end.
 */
#include "El/ParamFile/paramParser.hpp"

#include "El/ParamFile/paramArray.hpp"
#include "El/ParamFile/paramValue.hpp"
#include "El/QStream/qstream.hpp"
#include "Es/Framework/appFrame.hpp"
#include "Es/Strings/strFunctions.hpp"

#include <cstring>

using ParamParserDetail::MaxNesting;

namespace
{
using Word = ConfigWordBuffer;

// Takes an int so that the negative end-of-data value is not white, which is what ends the
// skipping loops at the end of the data.
bool IsWhite(int c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Digits count from the first character on, so a name may begin with one.
bool IsAlpha(int c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A 0 byte of the data is never a delimiter (strchr would find the
// terminator).
bool IsDelimiter(int c, const char* delimiters)
{
  return c > 0 && strchr(delimiters, c) != nullptr;
}

// The character just read is read again; the end of the data stays.
void PushBack(QIStream& in, int c)
{
  // Get did not move past a character at the end of the data, so there is nothing to step back
  // over.
  if (c >= 0) in.SeekG(in.TellG() - 1);
}

void SkipWhite(QIStream& in)
{
  int c;
  do
    c = in.Get();
  while (IsWhite(c));
  PushBack(in, c);
}

// The first character that is neither white space nor ';' stays unread.
void SkipWhiteAndSemicolons(QIStream& in)
{
  int c;
  do
    c = in.Get();
  while (IsWhite(c) || c == ';');
  PushBack(in, c);
}

int GetAfterWhite(QIStream& in)
{
  int c;
  do
    c = in.Get();
  while (IsWhite(c));
  return c;
}

void Start(Word& word) { word.Resize(0); }
void Append(Word& word, int c) { word.Add(char(c)); }

// Terminates the text (the terminator is part of the buffer afterwards).
const char* Finish(Word& word)
{
  // The size now counts the terminator: "abc" has size 4 and an empty word size 1, which is what
  // IsEmpty tests. Size 0 means that there was no room even for the terminator.
  word.Add(0);
  return word.Size() > 0 ? word.Data() : "";
}

// The unterminated text read so far, terminated for a message.
class SoFar
{
public:
  // Adds a terminator that the destructor takes off again, so "ab" goes from size 2 to 3 and back.
  // The object must leave its scope before the next Append, or the terminator would end up inside
  // the word.
  explicit SoFar(Word& word) : _word(word), _size(word.Size()) { word.Add(0); }
  ~SoFar() { _word.Resize(_size); }
  SoFar(const SoFar&) = delete;
  SoFar& operator=(const SoFar&) = delete;
  const char* Text() const { return _word.Size() > _size ? _word.Data() : ""; }

private:
  Word& _word;
  int _size;
};

const char* Text(const Word& word)
{
  return word.Size() > 0 ? word.Data() : "";
}

bool IsEmpty(const Word& word)
{
  // A word that begins with a 0 byte counts as empty too.
  return word.Size() <= 1 || word[0] == 0;
}

void ConfigReport(QIStream& in, bool error, const char* format, va_list arg)
{
  FixedText<512> message;
  message.Format(format, arg);
  // Asked at the time of the report, so the place is where the reader stands now and not where the
  // word began.
  QIStreamSourceLine where = in.GetSourceLine();
  if (error)
    ReportError("File %s, line %d: %s", where.file.CStr(), where.line, message.CStr());
  else
    ReportWarning("File %s, line %d: %s", where.file.CStr(), where.line, message.CStr());
}

// --- Values -------------------------------------------------------------------

using StringValue = ParamValueSpec<ParamRawValue>;
using FloatValue = ParamValueSpec<ParamRawValueFloat>;
using IntValue = ParamValueSpec<ParamRawValueInt>;
using ExpressionValue = ParamValueSpec<ParamRawValueExpression>;

// The kind tells which one of the three value fields holds the result; the other two keep their
// defaults.
struct ScannedWord
{
  enum Kind
  {
    String,
    Int,
    Float
  } kind = String;
  RStringB text;
  int32_t intValue = 0;
  float floatValue = 0;
};

// An unquoted word: the __EVAL step, then an integer, a float or a text.
ScannedWord ScanWord(ParamFile& file, const char* word)
{
  ScannedWord result;
  // Declared outside the block because word points into it for the scans below.
  RString evaluated;
  // Only the text after the six characters goes to the evaluator, and its answer is scanned like a
  // written word: if "__EVAL(1+2)" gives "3", the result is an integer.
  if (strncmp(word, "__EVAL", 6) == 0)
  {
    Evaluator* evaluator = file.GetEvaluator();
    if (evaluator) evaluated = evaluator->EvaluateString(word + 6);
    word = evaluated.CStr();
  }
  bool ok;
  // The integer is tried first, since a word such as 12 would also scan as a float.
  result.intValue = ScanInt(word, ok);
  if (ok)
  {
    result.kind = ScannedWord::Int;
    return result;
  }
  result.floatValue = ScanFloat(word, ok);
  if (ok)
  {
    result.kind = ScannedWord::Float;
    return result;
  }
  result.text = RStringB(word);
  return result;
}

// The expression mark is tested before the quotes, so @"x" stays an expression, whose text is
// stored here without being evaluated. A quoted "12" stays a string, while a bare 12 becomes an
// integer. The caller owns the new entry.
ParamEntry* NewValue(ParamFile& file, const RStringB& name, const char* word, bool quoted, bool expression)
{
  if (expression)
  {
    auto* value = new ExpressionValue(name);
    value->GetRawValue()._text = RStringB(word);
    return value;
  }
  if (!quoted)
  {
    ScannedWord scanned = ScanWord(file, word);
    if (scanned.kind == ScannedWord::Int) return new IntValue(name, ParamRawValueInt{scanned.intValue});
    if (scanned.kind == ScannedWord::Float) return new FloatValue(name, ParamRawValueFloat{scanned.floatValue});
    auto* value = new StringValue(name);
    value->GetRawValue()._text = scanned.text;
    return value;
  }
  auto* value = new StringValue(name);
  value->GetRawValue()._text = RStringB(word);
  return value;
}

// Makes the same choices in the same order as NewValue, so a word gets the same kind in an array
// as it does as a member.
IParamArrayValue* NewElement(ParamFile& file, const char* word, bool quoted, bool expression)
{
  if (expression)
  {
    ParamRawValueExpression value;
    value._text = RStringB(word);
    return new ParamArrayValueSpec<ParamRawValueExpression>(value);
  }
  if (!quoted)
  {
    ScannedWord scanned = ScanWord(file, word);
    if (scanned.kind == ScannedWord::Int)
      return new ParamArrayValueSpec<ParamRawValueInt>(ParamRawValueInt{scanned.intValue});
    if (scanned.kind == ScannedWord::Float)
      return new ParamArrayValueSpec<ParamRawValueFloat>(ParamRawValueFloat{scanned.floatValue});
    ParamRawValue value;
    value._text = scanned.text;
    return new ParamArrayValueSpec<ParamRawValue>(value);
  }
  ParamRawValue value;
  value._text = RStringB(word);
  return new ParamArrayValueSpec<ParamRawValue>(value);
}

// --- Parsers ------------------------------------------------------------------

// The names of a class whose body is being parsed, so that the duplicate
// check of a member does not scan all the members before it: a small class
// is scanned, a larger one hashed (by the same case rule as FindIndex).
class BodyNames
{
public:
  explicit BodyNames(ParamClass& cls) : _cls(cls) {}
  BodyNames(const BodyNames&) = delete;
  BodyNames& operator=(const BodyNames&) = delete;

  // Scans through FindIndex while the class has fewer than 16 entries or no table can be made. The
  // first call after that builds the table from the entries already there. Probing goes from slot
  // to slot and ends at a free one, which the limit of half full guarantees.
  bool Contains(const char* name)
  {
    if (_slots.Size() == 0 && (_cls.GetEntryCount() < HashFrom || !Rebuild())) return _cls.FindIndex(name) >= 0;
    unsigned hash = HashTextNoCase(name);
    for (int i = Home(hash); _slots[i].position >= 0; i = (i + 1) & (_slots.Size() - 1))
      if (_slots[i].hash == hash && ArrayDetail::EqualNoCase(NameAt(_slots[i].position), name)) return true;
    return false;
  }

  // Appends an entry whose name is not there yet.
  void Append(ParamEntry* entry)
  {
    // The hash is taken before the entry is handed to the class.
    unsigned hash = HashTextNoCase(entry->GetName().CStr());
    int position = _cls.AppendLoaded(entry);
    // Without a table there is nothing to update, because Contains later builds it from the class
    // itself. With 64 slots the 33rd name makes 66 > 64, and Rebuild then counts 33 entries and
    // takes 256 slots.
    if (position < 0 || _slots.Size() == 0) return;
    // At most half full, so that a miss ends soon.
    if (int64_t(_used + 1) * 2 > _slots.Size())
      Rebuild();
    else
      Insert(hash, position);
  }

private:
  // A negative position marks a free slot. Slots hold positions and not pointers, so entries must
  // not be removed or reordered while the table is in use.
  struct Slot
  {
    int32_t position = -1;
    unsigned hash = 0;
  };

  static constexpr int HashFrom = 16;

  const char* NameAt(int position) const { return _cls.PeekEntry(position)->GetName().CStr(); }

  // Fibonacci hashing spreads the bits of the text hash over the table.
  int Home(unsigned hash) const { return int((hash * 2654435769u) >> (32 - _bits)); }

  void Insert(unsigned hash, int position)
  {
    // Needs at least one free slot, or the probe would not end. The mask wraps the index only
    // because the size is a power of two.
    int i = Home(hash);
    while (_slots[i].position >= 0) i = (i + 1) & (_slots.Size() - 1);
    _slots[i].position = position;
    _slots[i].hash = hash;
    _used++;
  }

  // A table for every entry of the class, a quarter full; false (and no
  // table, so the class is scanned) when there is no room for one.
  bool Rebuild()
  {
    const int count = _cls.GetEntryCount();
    // The smallest power of two, from 16 up, that is at least four times the count: 16 entries
    // give 64 slots and 17 give 128.
    int bits = 4;
    while (bits < 30 && (int64_t(1) << bits) < int64_t(count) * 4) bits++;
    // Cleared first, so that Resize makes each slot anew as a free one and no old position
    // survives.
    _slots.Clear();
    _used = 0;
    _slots.Realloc(1 << bits);
    _slots.Resize(1 << bits);
    // The second test matters when bits stopped at 30: the table must still be at most half full.
    if (_slots.Size() != (1 << bits) || int64_t(count) * 2 > _slots.Size())
    {
      _slots.Clear();
      return false;
    }
    // Set before the first Insert, since Home shifts by 32 - _bits; the range 4 to 30 keeps that
    // shift valid.
    _bits = bits;
    for (int i = 0; i < count; i++) Insert(HashTextNoCase(NameAt(i)), i);
    return true;
  }

  ParamClass& _cls;
  AutoArray<Slot> _slots;
  int _bits = 0;
  int _used = 0;
};

// Both word buffers serve every level of one parse, so that deep nesting
// costs little stack.
class Parser
{
public:
  Parser(QIStream& in, ParamFile& file) : _in(in), _file(file) {}

  int ClassBody(ParamClass& cls, int depth, bool* rootClosed = nullptr);
  int Array(ParamRawArray& list, int depth);

private:
  // Adds the entry, or reports and drops a duplicate.
  void AddParsed(ParamClass& cls, BodyNames& names, ParamEntry* entry);
  int ClassStatement(ParamClass& cls, BodyNames& names, int depth);
  int DeleteStatement(ParamClass& cls, BodyNames& names);
  int EnumStatement(ParamClass& cls);
  int ExecStatement(ParamClass& cls);
  int Member(ParamClass& cls, BodyNames& names, int depth);

  QIStream& _in;
  ParamFile& _file;
  // The next word read overwrites it, at any level, so a statement copies its name into a string
  // before it reads on.
  Word _name;
  Word _word;
};

// Takes ownership of the entry. A duplicate is reported but does not stop the parse: the first
// definition stays and the later one is deleted.
void Parser::AddParsed(ParamClass& cls, BodyNames& names, ParamEntry* entry)
{
  if (names.Contains(entry->GetName().CStr()))
  {
    ConfigError(_in, "%s: Member already defined.", GetContext(cls, entry->GetName().CStr()).CStr());
    // Deleting a class drops its base and parent links.
    delete entry;
    return;
  }
  // Only a value sets the mode: a class or an array of that name would
  // report that it has no integer and reset the mode to 0.
  bool value = !entry->IsClass() && !entry->IsArray();
  if (value && strcmp(entry->GetName().CStr(), ParamAccessName().CStr()) == 0)
  {
    // ParseStream sets the file on the tree only after the whole parse, but this value is read
    // now.
    entry->SetFile(&_file);
    cls.SetAccessMode(entry->GetInt());
  }
  names.Append(entry);
}

int Parser::ClassBody(ParamClass& cls, int depth, bool* rootClosed)
{
  // The root has depth 0, and classes and arrays share the count. The limit bounds the recursion
  // and with it the stack that nested input can use.
  if (depth > MaxNesting)
  {
    ConfigError(_in, "%s: Classes and arrays nested too deep", GetContext(cls).CStr());
    return ConfigParseSyntaxError;
  }
  BodyNames names(cls);
  for (;;)
  {
    int c = GetAfterWhite(_in);
    // Tested before the end of the data, so that a failed read does not pass for a normal end.
    if (_in.Fail())
    {
      ConfigError(_in, "%s: File read error", GetContext(cls).CStr());
      return ConfigParseReadError;
    }
    if (c < 0)
    {
      // Only a class without a parent, the root, may end with the data; every other class needs
      // its '}'.
      if (!cls.GetParentClass()) return ConfigParseOK;
      ConfigError(_in, "%s: Missing '}'", GetContext(cls).CStr());
      return ConfigParseSyntaxError;
    }
    if (c == '#')
    {
      if (!ConfigLineDirective(_in))
      {
        ConfigError(_in, "%s: Wrong # directive", GetContext(cls).CStr());
        return ConfigParseSyntaxError;
      }
      continue;
    }
    if (c == '}')
    {
      // Makes the ';' after '}' optional. At root level it also moves the reader past trailing
      // blanks, so that ParseStream can test for the end of the data.
      SkipWhiteAndSemicolons(_in);
      cls.Compact();
      cls.ResolveAccess();
      if (rootClosed) *rootClosed = true;
      return ConfigParseOK;
    }
    PushBack(_in, c);
    ConfigGetAlphaWord(_in, _name);
    const char* keyword = Text(_name);
    int result;
    // Keywords match as whole words and with letter case, so "classes" or "Class" begins a member.
    // A stray character gives an empty word and also goes to Member, which reports that '=' is
    // missing; the second ';' in "a=1;;" ends that way.
    if (strcmp(keyword, "delete") == 0)
      result = DeleteStatement(cls, names);
    else if (strcmp(keyword, "class") == 0)
      result = ClassStatement(cls, names, depth);
    else if (strcmp(keyword, "enum") == 0)
      result = EnumStatement(cls);
    else if (strcmp(keyword, "__EXEC") == 0)
      result = ExecStatement(cls);
    else
      result = Member(cls, names, depth);
    if (result != ConfigParseOK) return result;
  }
}

int Parser::DeleteStatement(ParamClass& cls, BodyNames& names)
{
  ConfigGetAlphaWord(_in, _name);
  RStringB name(Text(_name));
  int c = GetAfterWhite(_in);
  if (c != ';')
  {
    ConfigError(_in, "%s: '%c' encountered instead of ';'", GetContext(cls, name.CStr()).CStr(), c);
    return ConfigParseSyntaxError;
  }
  // The deletion is an entry of its own and passes the same duplicate check, so one body cannot
  // both define and delete a name.
  auto* entry = new ParamClassDelete(name);
  entry->SetParent(&cls);
  AddParsed(cls, names, entry);
  return ConfigParseOK;
}

// Reads "class A;", "class A {...};" or "class A : B {...};". Until AddParsed takes the new class,
// this method owns it and deletes it on each failure.
int Parser::ClassStatement(ParamClass& cls, BodyNames& names, int depth)
{
  ConfigGetAlphaWord(_in, _name);
  RStringB name(Text(_name));
  int c = GetAfterWhite(_in);
  if (c == ';')
  {
    auto* entry = new ParamClassDecl(name);
    entry->SetParent(&cls);
    AddParsed(cls, names, entry);
    return ConfigParseOK;
  }
  auto* created = new ParamClass(name);
  // Set before the body is parsed, because ClassBody takes a class without a parent for the root
  // and would accept a missing '}'.
  created->SetParent(&cls);
  if (c == ':')
  {
    ConfigGetAlphaWord(_in, _name);
    const char* baseName = Text(_name);
    // The search starts at the enclosing class, which does not hold the new class yet, so a class
    // cannot find itself as its base. The base must already stand in the tree at this point.
    ParamEntryHandle base = cls.FindCore(baseName, true, true, *DefaultVisibleTest);
    if (!base.entry)
    {
      ConfigError(_in, "%s: Undefined base class '%s'", GetContext(cls, name.CStr()).CStr(), baseName);
      delete created;
      return ConfigParseSyntaxError;
    }
    // A value or an array of that name is found as well, but cannot serve as a base.
    ParamClass* baseClass = base.entry->IsClass() ? base.entry->GetClassInterface() : nullptr;
    if (!baseClass)
    {
      ConfigError(_in, "%s: '%s' is not class", GetContext(cls, name.CStr()).CStr(), baseName);
      delete created;
      return ConfigParseSyntaxError;
    }
    created->SetBase(baseClass);
    c = GetAfterWhite(_in);
  }
  if (c != '{')
  {
    ConfigError(_in, "%s: '%c' encountered instead of '{'", GetContext(cls, name.CStr()).CStr(), c);
    delete created;
    return ConfigParseSyntaxError;
  }
  int result = ClassBody(*created, depth + 1);
  if (result != ConfigParseOK)
  {
    delete created;
    return result;
  }
  // Added only when its body is complete, so a faulty class leaves no half-filled entry behind. A
  // duplicate class is still read to its end, which keeps the reader in step with the text.
  AddParsed(cls, names, created);
  return ConfigParseOK;
}

int Parser::EnumStatement(ParamClass& cls)
{
  int c = GetAfterWhite(_in);
  if (c != '{')
  {
    ConfigError(_in, "%s: '%c' encountered instead of '{'", GetContext(cls).CStr(), c);
    return ConfigParseSyntaxError;
  }
  // Names without a value count on from the one before: "enum { A, B = 5, C };" defines A as 0, B
  // as 5 and C as 6.
  int32_t counter = 0;
  do
  {
    ConfigGetAlphaWord(_in, _name);
    c = GetAfterWhite(_in);
    if (c == '=')
    {
      SkipWhite(_in);
      ConfigGetWord(_in, _word, ",}");
      // Takes the character that ended the value, which the loop and the final test then judge.
      // Each name is defined as soon as it is read, so the names before an error stay defined.
      c = _in.Get();
      Evaluator* evaluator = _file.GetEvaluator();
      counter = ParamValueDetail::RoundToInt(evaluator ? evaluator->EvaluateEnumValue(Text(_word)) : 0.0f);
    }
    if (Evaluator* evaluator = _file.GetEvaluator()) evaluator->DefineEnumValue(Text(_name), float(counter), 1, 1);
    // Wraps instead of overflowing after the largest value.
    counter = int32_t(uint32_t(counter) + 1u);
  } while (c == ',');
  if (c != '}')
  {
    ConfigError(_in, "%s: '%c' encountered instead of '}'", GetContext(cls).CStr(), c);
    return ConfigParseSyntaxError;
  }
  SkipWhiteAndSemicolons(_in);
  return ConfigParseOK;
}

int Parser::ExecStatement(ParamClass& cls)
{
  int c = GetAfterWhite(_in);
  if (c != '(')
  {
    ConfigError(_in, "%s: '%c' encountered instead of '('", GetContext(cls).CStr(), c);
    return ConfigParseSyntaxError;
  }
  // The text ends at the first ')', which the word reader leaves for the next Get.
  ConfigGetWord(_in, _word, ")");
  c = _in.Get();
  if (c != ')')
  {
    ConfigError(_in, "%s: '%c' encountered instead of ')'", GetContext(cls).CStr(), c);
    return ConfigParseSyntaxError;
  }
  // Skips single characters only, so _word still holds the text for Execute.
  SkipWhiteAndSemicolons(_in);
  if (Evaluator* evaluator = _file.GetEvaluator()) evaluator->Execute(Text(_word));
  return ConfigParseOK;
}

int Parser::Member(ParamClass& cls, BodyNames& names, int depth)
{
  // Copied, since _name is reused while an array or value is read.
  RStringB name(Text(_name));
  RString path = GetContext(cls, name.CStr());
  // Read without skipping blanks, so '[' must follow the name directly; "a []" takes the value
  // branch below and fails there for want of '='.
  int c = _in.Get();
  if (c == '[')
  {
    c = GetAfterWhite(_in);
    if (c != ']')
    {
      ConfigError(_in, "Config: %s: '%c' encountered instead of ']'", path.CStr(), c);
      return ConfigParseSyntaxError;
    }
    c = GetAfterWhite(_in);
    if (c != '=')
    {
      ConfigError(_in, "Config: %s: '%c' encountered instead of '='", path.CStr(), c);
      return ConfigParseSyntaxError;
    }
    auto* array = new ParamArray(name);
    int result = Array(*array, depth + 1);
    if (result != ConfigParseOK)
    {
      delete array;
      return result;
    }
    // The ';' after an array is required, while a single value can do without it at the price of a
    // warning.
    c = GetAfterWhite(_in);
    if (c != ';')
    {
      ConfigError(_in, "%s: '%c' encountered instead of ';'", path.CStr(), c);
      delete array;
      return ConfigParseSyntaxError;
    }
    AddParsed(cls, names, array);
    return ConfigParseOK;
  }
  PushBack(_in, c);
  c = GetAfterWhite(_in);
  if (c != '=')
  {
    // Reads the rest of the line only to show it in the warning; the parse ends here in any case.
    ConfigGetWord(_in, _word, "\n");
    ReportWarning("Error context %s", Text(_word));
    ConfigError(_in, "'%s': '%c' encountered instead of '='", path.CStr(), c);
    return ConfigParseSyntaxError;
  }
  c = GetAfterWhite(_in);
  bool expression = c == '@';
  if (!expression) PushBack(_in, c);
  bool quoted = false;
  // Line ends are delimiters here, so an unquoted value stops at its line and a missing ';' can be
  // noticed. Blank lines before the value are still skipped, so it may begin on a later line.
  ConfigGetWord(_in, _word, ";}\n\r", &quoted);
  c = _in.Get();
  if (c == '}')
  {
    // Given back for ClassBody, which needs it to close the class, as in "class A { x = 1 }".
    PushBack(_in, c);
    ConfigWarning(_in, "'%s': Missing ';' prior '}'", path.CStr());
  }
  else if (c == '\n' || c == '\r')
  {
    ConfigWarning(_in, "'%s': Missing ';' at the end of line", path.CStr());
  }
  else if (c != ';')
  {
    // An unquoted word stops only at a delimiter or at the end of the data, so only the end of the
    // data gets here and is an error.
    if (!quoted)
    {
      ConfigError(_in, "'%s': '%c' encountered instead of ';'", path.CStr(), c);
      return ConfigParseSyntaxError;
    }
    // After the closing quote the reader has skipped the line end too, so this is the first
    // character of what follows. With a = "x" on one line and b = 2; on the next, it is the b,
    // which must be given back.
    PushBack(_in, c);
    ConfigWarning(_in, "'%s': Missing ';' at the end of line", path.CStr());
  }
  AddParsed(cls, names, NewValue(_file, name, Text(_word), quoted, expression));
  return ConfigParseOK;
}

int Parser::Array(ParamRawArray& list, int depth)
{
  int c = GetAfterWhite(_in);
  if (c != '{')
  {
    ConfigError(_in, "Config: '%c' encountered instead of '{'", c);
    return ConfigParseSyntaxError;
  }
  // Tested before the elements are read; the depth goes on from the class that holds the array.
  if (depth > MaxNesting)
  {
    ConfigError(_in, "Config: Classes and arrays nested too deep");
    return ConfigParseSyntaxError;
  }
  for (;;)
  {
    // Looks at the first character without using it up, since a nested array and the word reader
    // each expect to read it themselves.
    SkipWhite(_in);
    c = _in.Get();
    PushBack(_in, c);
    int separator;
    if (c == '{')
    {
      // The counted pointer frees the nested array when its parse fails.
      RefPtr<ParamArrayValueArray> nested(new ParamArrayValueArray);
      int result = Array(*nested, depth + 1);
      if (result != ConfigParseOK) return result;
      list.AddElement(nested.GetRef());
      separator = _in.Get();
    }
    else if (c == '#')
    {
      // The '#' was only looked at, and ConfigLineDirective expects it to be read. No separator is
      // needed after a directive.
      _in.Get();
      if (!ConfigLineDirective(_in))
      {
        ConfigError(_in, "Config: Wrong # directive");
        return ConfigParseSyntaxError;
      }
      continue;
    }
    else
    {
      bool expression = c == '@';
      if (expression) _in.Get();
      bool quoted = false;
      ConfigGetWord(_in, _word, ",;}", &quoted);
      // An empty word counts before a separator but not before '}': "{1,,2}" has three elements,
      // "{1,2,}" has two and "{}" has none.
      separator = _in.Get();
      // A quoted empty text is an element also before '}', so that the
      // writer's @"" reads back.
      if (separator == ',' || separator == ';' || quoted || !IsEmpty(_word))
        list.AddElement(NewElement(_file, Text(_word), quoted, expression));
      if (separator == ';') ConfigWarning(_in, "Config: ';' used as a separator in the array");
    }
    while (IsWhite(separator)) separator = _in.Get();
    if (separator < 0)
    {
      ConfigError(_in, "EOF encountered.");
      return ConfigParseSyntaxError;
    }
    if (separator == ',' || separator == ';') continue;
    if (separator == '}')
    {
      // Leaves the reader at the next character that is not blank, which an enclosing array reads
      // as its separator.
      SkipWhite(_in);
      list.CompactElements();
      return ConfigParseOK;
    }
    ConfigError(_in, "Config: '%c' encountered instead of ','", separator);
    return ConfigParseSyntaxError;
  }
}
} // namespace

// --- Lexer --------------------------------------------------------------------

void ConfigError(QIStream& in, const char* format, ...)
{
  // Only reports; the caller decides whether the parse goes on.
  va_list arg;
  va_start(arg, format);
  ConfigReport(in, true, format, arg);
  va_end(arg);
}

void ConfigWarning(QIStream& in, const char* format, ...)
{
  va_list arg;
  va_start(arg, format);
  ConfigReport(in, false, format, arg);
  va_end(arg);
}

// Reads a quoted or a plain word and leaves the character after it unread. The result is true for
// any quoted word, even an empty one, and for a plain word only when it has text.
bool ConfigGetWord(QIStream& in, ConfigWordBuffer& word, const char* delimiters, bool* quoted)
{
  Start(word);
  SkipWhite(in);
  int c = in.Get();
  if (c == '"')
  {
    if (quoted) *quoted = true;
    for (;;)
    {
      c = in.Get();
      // The end of the data inside the quotes ends the word.
      if (c < 0) break;
      if (c == '"')
      {
        // Two quotes in a row stand for one: "a""b" reads as a"b.
        c = in.Get();
        if (c == '"')
        {
          Append(word, '"');
          continue;
        }
        PushBack(in, c);
        // A closing quote may be followed by \n and another quoted part, which joins both with a
        // line end: "a" \n "b" is one word of two lines. Without the backslash the word is
        // complete, and the blanks after it are already passed.
        c = GetAfterWhite(in);
        if (c != '\\')
        {
          PushBack(in, c);
          break;
        }
        c = in.Get();
        if (c < 0) break;
        // Another letter is reported, but reading goes on as if it were n.
        if (c != 'n')
        {
          SoFar text(word);
          ConfigError(in, "Config: Unsupported escape sequence \\%c after %s", c, text.Text());
        }
        c = GetAfterWhite(in);
        if (c < 0) break;
        if (c != '"')
        {
          SoFar text(word);
          ConfigError(in, "Config: '\"' expected after %s", text.Text());
        }
        Append(word, '\n');
        continue;
      }
      // A line end inside the quotes is reported and still becomes part of the text.
      if (c == '\n' || c == '\r')
      {
        SoFar text(word);
        ConfigError(in, "Config: End of line encountered after %s", text.Text());
      }
      Append(word, c);
    }
    Finish(word);
    return true;
  }
  if (quoted) *quoted = false;
  for (;; c = in.Get())
  {
    if (c < 0) break;
    if (IsDelimiter(c, delimiters))
    {
      PushBack(in, c);
      break;
    }
    // Reached only when line ends are not delimiters, as in arrays, enum values and exec texts;
    // the delimiter test above takes them otherwise.
    if (c == '\n' || c == '\r')
    {
      // The line ended inside the word: only a delimiter, after line
      // directives, may follow.
      for (;;)
      {
        c = GetAfterWhite(in);
        if (c == '#')
        {
          if (!ConfigLineDirective(in))
          {
            ConfigError(in, "Config: Wrong # directive");
            // Callers use the buffer without looking at the result, so it must be terminated on
            // this path too.
            Finish(word);
            return false;
          }
          continue;
        }
        if (c < 0) break;
        if (IsDelimiter(c, delimiters))
        {
          PushBack(in, c);
          break;
        }
        SoFar text(word);
        ConfigError(in, "Config: '%c' after %s", c, text.Text());
        break;
      }
      break;
    }
    // Blanks inside a plain word stay, so red car is one word where a blank is no delimiter; only
    // those at the end are cut off below.
    Append(word, c);
  }
  while (word.Size() > 0 && IsWhite(static_cast<unsigned char>(word[word.Size() - 1]))) word.Resize(word.Size() - 1);
  Finish(word);
  return !IsEmpty(word);
}

// May give an empty word, when the first character after the blanks is no letter, digit or '_'.
// That character stays unread for the caller to report.
void ConfigGetAlphaWord(QIStream& in, ConfigWordBuffer& word)
{
  Start(word);
  SkipWhite(in);
  int c;
  while (IsAlpha(c = in.Get())) Append(word, c);
  PushBack(in, c);
  Finish(word);
}

bool ConfigLineDirective(QIStream& in)
{
  // A buffer of its own, because ConfigGetWord calls this while the caller's word is only half
  // read.
  Word word;
  ConfigGetAlphaWord(in, word);
  if (strcmp(Text(word), "line") != 0) return false;
  ConfigGetWord(in, word, " \n\r");
  bool ok;
  int line = ScanInt(Text(word), ok);
  if (!ok) return false;
  // The rest of the line as it stands: the line end stays unread, so that
  // the next line is counted only after the new number is set.
  Start(word);
  int c;
  do
    c = in.Get();
  while (c == ' ' || c == '\t');
  for (; c >= 0 && c != '\n' && c != '\r'; c = in.Get()) Append(word, c);
  PushBack(in, c);
  while (word.Size() > 0 && IsWhite(static_cast<unsigned char>(word[word.Size() - 1]))) word.Resize(word.Size() - 1);
  Finish(word);
  const char* name = Text(word);
  RString file;
  if (name[0] == '"')
  {
    // Takes what stands between the quotes and ignores the rest of the line; without a closing
    // quote the whole rest is the name.
    const char* end = strchr(name + 1, '"');
    file = end ? RString(name + 1, int(end - name - 1)) : RString(name + 1);
  }
  else
  {
    file = RString(name);
  }
  // "#line N" alone keeps the current file.
  if (file.IsEmpty()) file = in.GetSourceLine().file;
  in.SetSourceLine(file, int(uint32_t(line) - 1u));
  return true;
}

// --- Parsers ------------------------------------------------------------------

int ParseClassBody(QIStream& in, ParamClass& cls, ParamFile& file)
{
  // The opening '{' must already be read. A class with a parent needs its '}', while one without
  // may end with the data.
  Parser parser(in, file);
  return parser.ClassBody(cls, 0);
}

int ParseArray(QIStream& in, ParamRawArray& list, ParamFile& file)
{
  Parser parser(in, file);
  // Array reads the '{' itself. Depth 1 is what an array member of the root would get.
  return parser.Array(list, 1);
}

namespace ParamParserDetail
{
int ParseRootBody(QIStream& in, ParamFile& file, bool& rootClosed)
{
  // Becomes true only when a '}' ended the body, so the caller can tell that from the end of the
  // data.
  rootClosed = false;
  Parser parser(in, file);
  return parser.ClassBody(file, 0, &rootClosed);
}
} // namespace ParamParserDetail

void ParseConfigList(ParamFile& file, QIStream& in, int a, int b)
{
  file.SetEvaluator(CurrentEvaluatorFunctions->CreateEvaluator(a, b, 1));
  Word word;
  BodyNames names(file);
  // Counts from 1 on each call, and a word whose name is taken uses up its number. With Line1
  // already present, "red green" reports red as a duplicate and adds green as Line2.
  int counter = 1;
  for (;;)
  {
    // Blanks and empty lines before a word are passed here, so they give no empty entries.
    int c = GetAfterWhite(in);
    if (c < 0 || in.Fail())
    {
      file.Compact();
      file.SetSource(new ParamClassOwnerNoUnload(RStringB()), true);
      return;
    }
    PushBack(in, c);
    bool quoted = false;
    ConfigGetWord(in, word, " \t\r\n", &quoted);
    // After a quoted word the reader has already passed the blanks and left
    // the next word's first character unread: skipping it would lose it.
    if (!quoted) in.Get();
    char name[256];
    FormatFixed(name, "Line%d", counter++);
    // Words are stored as strings without a scan, so 12 stays the text "12".
    auto* value = new StringValue(RStringB(name));
    value->GetRawValue()._text = RStringB(Text(word));
    if (names.Contains(name))
    {
      ConfigError(in, "%s: Member already defined.", GetContext(file, name).CStr());
      delete value;
      continue;
    }
    names.Append(value);
  }
}
