// Macros of the C-style preprocessor: #define, predefined macros, calls and
// their arguments, # and ##, __FILE__ and __LINE__.

#include "El/PreprocC/preprocC.hpp"

#include "El/QStream/qstream.hpp"
#include "Es/Framework/appFrame.hpp"

#include <cstring>

// --- Symbols -------------------------------------------------------------------------

Symbol::Symbol(const char* name) : _name(name ? name : "00NULL00") {}

Symbol::~Symbol() = default;

MacroParam::MacroParam(const char* name, const char* value) : Symbol(name), _value(value) {}

DefineSymb::DefineSymb(const char* name, const char* body) : MacroParam(name, body) {}

void DefineSymb::AddParam(const char* name, int index)
{
  _params.Add(new MacroParam(name));
  _params.Add(new MacroParam(FormatInt(index), name));
}

const char* DefineSymb::ParamName(int index) const
{
  const MacroParam* param = _params.Find(FormatInt(index));
  return MacroParamTable::IsNotFound(param) ? nullptr : param->Value();
}

DefineSymb& NotFoundMacro()
{
  static DefineSymb macro(nullptr);
  return macro;
}

MacroParam& NotFoundMacroParam()
{
  static MacroParam param(nullptr);
  return param;
}

// --- Definitions ---------------------------------------------------------------------

void Preproc::AddPredefined(const char* name, const char* value)
{
  auto* macro = new DefineSymb(name, value);
  macro->LowerBusy();
  _macros.Add(macro);
}

bool Preproc::Define(PreprocReader& reader)
{
  // Nothing expands while a definition is read, so the macro joins the
  // table once it is complete; a definition that fails ends the run.
  auto* macro = new DefineSymb(_tokenText.CStr());
  NextToken(reader);
  // Only a "(" right after the name opens a parameter list.
  if (_token == PTOpen)
  {
    macro->SetHasParamList();
    SkipWhiteSpace(reader);
    NextToken(reader);
    for (int i = 0; _token == PTIdentifier; i++)
    {
      macro->AddParam(_tokenText.CStr(), i);
      SkipWhiteSpace(reader);
      NextToken(reader);
      if (_token == PTComma)
      {
        SkipWhiteSpace(reader);
        NextToken(reader);
      }
    }
    if (_token != PTClose)
    {
      delete macro;
      SetError(PEParamList);
      return false;
    }
    SkipWhiteSpace(reader);
    NextToken(reader);
  }
  if (_token == PTChar && _tokenText.Is(" "))
  {
    SkipWhiteSpace(reader);
    NextToken(reader);
  }
  PreprocText body;
  while (_token != PTLineFeed && _token != PTEnd)
  {
    if (_token == PTLineComment)
      SkipLineComment(reader);
    else if (_token == PTBlockComment)
    {
      int lines = SkipBlockComment(reader);
      CountLines(lines);
      WriteLineFeeds(lines);
    }
    else
      body.Append(_tokenText);
    NextToken(reader);
  }
  macro->SetValue(body.CStr());
  macro->LowerBusy();
  _macros.Add(macro);
  return true;
}

// --- Expansion -----------------------------------------------------------------------

bool Preproc::Emit(PreprocSink& out, const char* text, int length)
{
  if (_stop != PENone) return false;
  if (length <= 0) return true;
  if (!out.Text()) return WriteOutput(text, size_t(length));
  // An argument holds text of the input, unless bodies multiply it.
  if (_bodies > 0 && !Spend(uint64_t(length))) return false;
  out.Text()->Append(text, length);
  return true;
}

bool Preproc::Emit(PreprocSink& out, const char* text)
{
  return Emit(out, text, int(strlen(text)));
}

bool Preproc::ExpandIdentifier(PreprocReader& reader, PreprocSink out)
{
  // The answer tells of this call alone: an error that an earlier call left
  // in the error number does not fail it.
  ErrorState earlier = _error;
  _error = ErrorState();
  Expand(reader, out);
  bool ok = _error.number == PENone;
  if (ok) _error = earlier;
  return ok;
}

bool Preproc::Expand(PreprocReader& reader, PreprocSink out)
{
  if (_tokenText.CStr()[0] == '_')
  {
    if (_tokenText.Is("__FILE__"))
    {
      Emit(out, "\"");
      Emit(out, _fileName.CStr());
      Emit(out, "\"");
      NextToken(reader);
      return true;
    }
    if (_tokenText.Is("__LINE__"))
    {
      Emit(out, FormatInt(_line).CStr());
      NextToken(reader);
      return true;
    }
  }
  for (MacTableList* table = _args; table; table = table->next)
  {
    // Calls nested deep make every name a look-up in each of their tables.
    if (!Spend(1)) return false;
    const MacroParam* arg = table->args.Find(_tokenText.CStr());
    if (!MacroParamTable::IsNotFound(arg))
    {
      Emit(out, arg->Value());
      NextToken(reader);
      return true;
    }
  }
  // Arguments and bodies expand by recursion: FindCall bounds its depth.
  NestingLevel level(_calls);
  MacTableList* args = nullptr;
  bool read = false;
  DefineSymb* macro = FindCall(reader, args, read);
  if (!macro)
  {
    // A failed call leaves the token it stopped at current, to be read as
    // any token there is: a line end still starts a line (with its
    // directive), a double quote still opens a string.
    if (!read)
    {
      Emit(out, _tokenText);
      NextToken(reader);
    }
    return _error.number == PENone;
  }
  const char* body = macro->Value();
  const size_t bodyLength = strlen(body);
  if (!Spend(bodyLength))
  {
    delete args;
    return false;
  }
  if (args)
  {
    args->next = _args;
    _args = args;
  }
  macro->RaiseBusy();
  int token = _token;
  PreprocText tokenText = _tokenText;
  _bodies++;
  {
    QIStrStream in(body, bodyLength);
    PreprocReader bodyReader(in);
    NextToken(bodyReader);
    int previous = PTChar;
    bool inString = false;
    while (_token != PTEnd && _stop == PENone)
    {
      if (inString || _token == PTQuote)
      {
        if (_token == PTQuote) inString = !inString;
        Emit(out, _tokenText);
      }
      else if (_token == PTIdentifier)
      {
        // The recursion leaves the token after the name current.
        bool quoted = previous == PTHash;
        if (quoted) Emit(out, "\"");
        Expand(bodyReader, out);
        if (quoted) Emit(out, "\"");
        previous = PTIdentifier;
        continue;
      }
      else if (_token != PTHash && _token != PTPaste)
        Emit(out, _tokenText);
      previous = _token;
      NextToken(bodyReader);
    }
  }
  _bodies--;
  _token = token;
  _tokenText = tokenText;
  macro->LowerBusy();
  if (args)
  {
    _args = args->next;
    delete args;
  }
  return _error.number == PENone;
}

DefineSymb* Preproc::FindCall(PreprocReader& reader, MacTableList*& args, bool& read)
{
  args = nullptr;
  read = false;
  DefineSymb* macro = _macros.Find(_tokenText.CStr());
  if (MacroTable::IsNotFound(macro) || macro->IsBusy()) return nullptr;
  if (_calls > MaxMacroDepth)
  {
    ReportError("Macro %s nested too deep.", macro->Name());
    Stop(PEMacrosTooDeep);
    return nullptr;
  }
  read = true;
  if (!Spend(ExpansionCost)) return nullptr;
  NextToken(reader);
  if (!macro->HasParamList()) return macro;
  if (_token != PTOpen)
  {
    SetError(PETooFewArguments);
    return nullptr;
  }
  NextToken(reader);
  int count = 0;
  if (_token == PTClose)
    NextToken(reader);
  else
  {
    args = new MacTableList;
    for (;; count++)
    {
      if (!Spend(ExpansionCost))
      {
        delete args;
        args = nullptr;
        return nullptr;
      }
      PreprocText text;
      ArgumentEnd end = CollectArgument(reader, text);
      const char* name = macro->ParamName(count);
      if (!name)
      {
        SetError(PETooManyArguments);
        delete args;
        args = nullptr;
        return nullptr;
      }
      args->args.Add(new MacroParam(name, text.CStr()));
      if (end != ArgumentComma)
      {
        count++;
        break;
      }
    }
  }
  if (macro->ParamName(count))
  {
    SetError(PETooFewArguments);
    delete args;
    args = nullptr;
    return nullptr;
  }
  return macro;
}

Preproc::ArgumentEnd Preproc::CollectArgument(PreprocReader& reader, PreprocText& text)
{
  int depth = 0;
  bool inString = false;
  for (;;)
  {
    switch (_token)
    {
      case PTOpen:
        text.Append(_tokenText);
        if (!inString) depth++;
        break;
      case PTClose:
        if (!inString && --depth < 0)
        {
          NextToken(reader);
          return ArgumentClose;
        }
        text.Append(_tokenText);
        break;
      case PTComma:
        if (depth == 0 && !inString)
        {
          NextToken(reader);
          return ArgumentComma;
        }
        text.Append(_tokenText);
        break;
      case PTIdentifier:
        if (inString)
        {
          text.Append(_tokenText);
          break;
        }
        // Macros in an argument expand before the call's body does.
        if (!ExpandIdentifier(reader, PreprocSink(&text))) return ArgumentError;
        continue;
      case PTEnd: SetError(PEEndInArguments); return ArgumentError;
      case PTQuote:
        text.Append(_tokenText);
        inString = !inString;
        break;
      default:
        // Comments are not recognised inside argument lists.
        text.Append(_tokenText);
        break;
    }
    NextToken(reader);
  }
}
