/*
 * Turns a file into preprocessed text in one pass over its tokens, reading included files by
 * recursion. Process opens a file through the virtual OpenInclude and hands its reader to
 * MainLoop; #include re-enters Process, and each branch of a conditional block runs a nested
 * MainLoop. They share one token of lookahead in _token and _tokenText: a directive's method
 * starts with its first token already read and, on success, leaves the next one there. Failures
 * return false with the number in _error, and once _stop is set no more output or work is
 * accepted. Predefined macros must be added before Process runs.
 */
#include "El/PreprocC/preprocC.hpp"

#include "El/QStream/qbstream.hpp"
#include "El/QStream/qstream.hpp"
#include "Es/Framework/appFrame.hpp"
#include "Es/Framework/exitList.hpp"

#include <cstring>
#include <string_view>

namespace
{
const char SourcePath[] = "El\\PreprocC\\preprocC";

bool IsIdentifierStart(int c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsIdentifierChar(int c)
{
  return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}

struct Keyword
{
  std::string_view text;
  int code;
};

// Directive names stand here without their '#', so a word like define is a keyword wherever it
// appears. In ordinary text MainLoop just copies it out, but it can never name a macro in #ifdef
// or #undef.
constexpr Keyword Keywords[] = {
  {"include", PTInclude}, {"define", PTDefine}, {"ifdef", PTIfdef}, {"ifndef", PTIfndef}, {"else", PTElse},
  {"endif", PTEndif},     {"(", PTOpen},        {")", PTClose},     {",", PTComma},       {"#", PTHash},
  {"\n", PTLineFeed},     {"//", PTLineComment}, {"/*", PTBlockComment}, {"\\\n", PTContinuation},
  {"\"", PTQuote},        {"<", PTLess},        {">", PTGreater},   {"##", PTPaste},      {"undef", PTUndef},
};

// The codes of the table's one-character texts by character, PTChar for
// the others.
struct CharCodes
{
  constexpr CharCodes()
  {
    for (int& code : codes) code = PTChar;
    for (const Keyword& keyword : Keywords)
      if (keyword.text.size() == 1) codes[static_cast<unsigned char>(keyword.text[0])] = keyword.code;
  }
  int codes[256] = {};
};

constexpr CharCodes SingleCharCodes;

// The code of a text in the keyword table; PTChar when it is not there.
int KeywordCode(const PreprocText& text)
{
  // Every token is looked up, most of them one character long.
  if (text.Length() == 1) return SingleCharCodes.codes[static_cast<unsigned char>(text.CStr()[0])];
  const std::string_view token(text.CStr(), size_t(text.Length()));
  for (const Keyword& keyword : Keywords)
    if (token == keyword.text) return keyword.code;
  return PTChar;
}
} // namespace

// --- Texts and characters ------------------------------------------------------------

void PreprocText::Clear()
{
  // Keeps the terminator once there is storage, so a cleared text has size 1 and length 0. A text
  // that never held anything stays at size 0, which Length and CStr also treat as empty.
  if (_chars.Size() > 0) _chars.Resize(1);
  if (_chars.Size() > 0) _chars[0] = 0;
}

void PreprocText::Append(char c)
{
  // An empty array first gets its terminator. Then a new 0 goes on the end and c replaces the old
  // one: "ab" has size 3, grows to 4, and c lands at index 2.
  if (_chars.Size() == 0 && _chars.Add(0) < 0) return;
  if (_chars.Add(0) < 0) return;
  _chars[_chars.Size() - 2] = c;
}

void PreprocText::Append(const char* text, int length)
{
  if (length <= 0) return;
  int old = Length();
  _chars.Resize(old + length + 1);
  if (_chars.Size() != old + length + 1) return; // no memory: unchanged
  memcpy(_chars.Data() + old, text, size_t(length));
  _chars[old + length] = 0;
}

bool PreprocText::Is(const char* text) const
{
  // Lengths are compared first, so a text with a 0 byte inside does not match its shorter visible
  // part.
  size_t length = strlen(text);
  return size_t(Length()) == length && memcmp(CStr(), text, length) == 0;
}

int PreprocReader::GetRaw()
{
  // Last in, first out: a caller that returns two characters must push the later one first.
  if (_pushedCount > 0) return _pushed[--_pushedCount];
  return _in.Get();
}

void PreprocReader::Unget(int c)
{
  // The lexer pushes back at most two characters; the stack never fills.
  if (c < 0 || _pushedCount >= PushBackSize) return;
  _pushed[_pushedCount++] = c;
}

int PreprocReader::GetChar()
{
  for (;;)
  {
    int c = GetRaw();
    if (c == '\r') continue;
    if (c != '\\') return c;
    int next;
    // CRs between the backslash and the line feed are skipped, so lines ending in CR LF join just
    // like those ending in LF.
    do
      next = GetRaw();
    while (next == '\r');
    if (next == '\n')
    {
      _continuations++;
      continue;
    }
    Unget(next);
    return c;
  }
}

int PreprocReader::TakeContinuations()
{
  int n = _continuations;
  _continuations = 0;
  return n;
}

int PreprocReadToken(PreprocReader& reader, PreprocText& text)
{
  text.Clear();
  int c = reader.GetChar();
  if (c < 0) return PTEnd;
  text.Append(char(c));
  if (IsIdentifierStart(c))
  {
    for (c = reader.GetChar(); IsIdentifierChar(c); c = reader.GetChar()) text.Append(char(c));
    // The character that ended the word belongs to the next token. At the end of input c is -1,
    // which Unget ignores, so the next read meets the end again.
    reader.Unget(c);
    int code = KeywordCode(text);
    // PTChar here only means the word is not a keyword, so even a one-letter name becomes an
    // identifier.
    return code == PTChar ? PTIdentifier : code;
  }
  if (c == '#')
  {
    int next = reader.GetChar();
    if (next == '#')
    {
      text.Append('#');
      return PTPaste;
    }
    reader.Unget(next);
    return PTHash;
  }
  // These may start a two-character token, so one more character is tried. "//" matches the table
  // and is consumed whole; for "/5" the lookup fails, the text goes back to "/" and the 5 is
  // pushed back.
  if (c == '/' || c == '\\')
  {
    int next = reader.GetChar();
    if (next >= 0 && !IsIdentifierStart(next))
    {
      text.Append(char(next));
      int code = KeywordCode(text);
      if (code != PTChar) return code;
      text.Clear();
      text.Append(char(c));
    }
    reader.Unget(next);
    return PTChar;
  }
  return KeywordCode(text);
}

// --- The engine ----------------------------------------------------------------------

Preproc::~Preproc()
{
  // next is saved before the delete because it lives inside the table being freed.
  while (_args)
  {
    MacTableList* next = _args->next;
    delete _args;
    _args = next;
  }
}

void Preproc::OnNewLine() {}

bool Preproc::CurrentSource(RString&, int&) const
{
  return false;
}

bool Preproc::GetErrorSource(RString& path, int& line) const
{
  if (!_error.hasSource) return false;
  path = _error.source;
  line = _error.line;
  return true;
}

void Preproc::SetError(int error)
{
  _error.number = error;
  // Kept now: the file may be closed by the time the run reports.
  _error.hasSource = error != PENone && CurrentSource(_error.source, _error.line);
}

void Preproc::Stop(int error)
{
  // The first reason to stop wins, and SetError puts it back even if another error number was
  // recorded since.
  if (_stop == PENone) _stop = error;
  SetError(_stop);
}

bool Preproc::Spend(uint64_t work)
{
  if (_stop != PENone) return false;
  // The allowance grows as files open: with the default budget, 100 bytes read allow 65536 + 256 *
  // 100 = 91136 units of work.
  uint64_t budget = _budget.For(_bytesRead);
  // _work never exceeds the allowance, which does not shrink during a run, so the subtraction
  // cannot wrap; adding work to _work first could overflow.
  if (work > budget - _work)
  {
    Stop(PEExpansionTooLong);
    return false;
  }
  _work += work;
  return true;
}

bool Preproc::WriteOutput(const char* text, size_t length)
{
  if (_stop != PENone) return false;
  if (length == 0) return true;
  if (length > MaxOutputBytes - _outputBytes)
  {
    Stop(PEExpansionTooLong);
    return false;
  }
  if (!Spend(length)) return false;
  _outputBytes += length;
  _out->Write(text, length);
  return true;
}

void Preproc::NextToken(PreprocReader& reader)
{
  _token = PreprocReadToken(reader, _tokenText);
  // A line feed counts as soon as it is read, so _line already names the following line while that
  // token is still waiting to be handled.
  if (_token == PTLineFeed) CountLines(1);
}

void Preproc::CountLines(int lines)
{
  // Every line end the line number counts reaches OnNewLine, so that line
  // markers and error reports name the same lines as __LINE__.
  for (int i = 0; i < lines; i++)
  {
    _line++;
    OnNewLine();
  }
}

void Preproc::WriteLineFeeds(int lines)
{
  for (int i = 0; i < lines; i++)
    if (!WriteOutput("\n", 1)) return;
}

void Preproc::WriteToken()
{
  WriteOutput(_tokenText.CStr(), size_t(_tokenText.Length()));
}

void Preproc::SkipWhiteSpace(PreprocReader& reader)
{
  for (;;)
  {
    int c = reader.GetRaw();
    if (c < 0) return;
    // The line feed must stay, since it is the token that ends the line and lets the next one
    // start with a directive.
    if (c == '\n' || c > ' ')
    {
      reader.Unget(c);
      return;
    }
  }
}

int Preproc::SkipBlockComment(PreprocReader& reader)
{
  int lines = 0;
  int previous = 0;
  for (;;)
  {
    int c = reader.GetRaw();
    if (c < 0) break;
    if (c == '\n') lines++;
    if (previous == '*' && c == '/') break;
    previous = c;
  }
  return lines;
}

void Preproc::SkipLineComment(PreprocReader& reader)
{
  for (;;)
  {
    // Raw reading means a backslash at the end of the line does not carry the comment on to the
    // next one.
    int c = reader.GetRaw();
    if (c < 0) return;
    if (c == '\n')
    {
      reader.Unget(c);
      return;
    }
  }
}

bool Preproc::Process(QOStream& out, const char* fileName)
{
  // Only the outermost call resets the counters, so all included files draw on one budget. The
  // macros are left alone, which keeps the predefined ones.
  if (_depth == 0)
  {
    _work = 0;
    _bytesRead = 0;
    _includes = 0;
    _outputBytes = 0;
    _stop = PENone;
  }
  _out = &out;
  _line = 0;
  ClearError();
  _fileName = fileName;
  // The outermost file runs at depth 0, so 32 files can be open at once and the 33rd fails before
  // it is opened.
  if (_depth >= MaxIncludeDepth)
  {
    ReportError("Include file %s nested too deep.", fileName);
    SetError(PEOpen);
    return false;
  }
  QIStream* in = OpenInclude(fileName);
  if (!in)
  {
    ReportWarning("Cannot include file %s", fileName);
    SetError(PEOpen);
    return false;
  }
  _bytesRead += in->Remaining();
  _token = PTFileStart;
  _tokenText.Clear();
  OnNewLine();
  bool ok;
  {
    // The reader refers to the stream, so its scope ends before CloseInclude deletes the stream.
    PreprocReader reader(*in);
    _depth++;
    ok = MainLoop(reader, _out);
    _depth--;
  }
  CloseInclude(in);
  // CloseInclude may write a line marker and run out of budget after MainLoop succeeded; that stop
  // is caught here.
  if (ok && _stop != PENone)
  {
    SetError(_stop);
    return false;
  }
  return ok;
}

bool Preproc::MainLoop(PreprocReader& reader, QOStream* out)
{
  bool inString = false;
  for (;;)
  {
    if (_stop != PENone)
    {
      SetError(_stop);
      return false;
    }
    if (_token == PTEnd) return true;
    // Inside quotes tokens are copied without expansion, comment or directive handling. A doubled
    // quote closes and reopens the string, so both characters pass through.
    if (inString || _token == PTQuote)
    {
      if (_token == PTQuote) inString = !inString;
      if (out) WriteToken();
      NextToken(reader);
      continue;
    }
    switch (_token)
    {
      case PTFileStart:
      case PTLineFeed:
      {
        bool atLineFeed = _token == PTLineFeed;
        if (out)
        {
          // Joined lines get their line feeds back at the end of the whole line. Text split once
          // by a backslash yields one extra feed here plus its own below: two for two source
          // lines.
          int joined = reader.TakeContinuations();
          CountLines(joined);
          WriteLineFeeds(joined);
        }
        SkipWhiteSpace(reader);
        NextToken(reader);
        if (out && atLineFeed) WriteLineFeeds(1);
        // Only a '#' that is first on its line, after any indentation, starts a directive;
        // elsewhere it is copied as text.
        if (_token != PTHash) continue;
        // The directive name follows the '#' directly.
        NextToken(reader);
        SkipWhiteSpace(reader);
        switch (_token)
        {
          case PTInclude:
          case PTDefine:
          case PTIfdef:
          case PTIfndef:
          case PTUndef:
            // In a skipped branch the line is skipped like text.
            if (out)
            {
              int directive = _token;
              NextToken(reader);
              if (!Directive(directive, reader)) return false;
            }
            continue;
          // This error doubles as the signal that a branch has ended: Branch clears it, and IfDef
          // reads _token to see which of the two it was. Outside any block it stands as a real
          // error.
          case PTElse:
          case PTEndif: SetError(PEUnexpected); return false;
          // Reached in skipped branches too, so an unknown directive fails the run even there. A
          // space after the '#' also ends up here, as the token is then the space.
          default: SetError(PEUnknownDirective); return false;
        }
      }
      case PTBlockComment:
      {
        // Feeds inside the comment are counted and written out, so the text after it keeps its
        // line position.
        int lines = SkipBlockComment(reader);
        CountLines(lines);
        if (out) WriteLineFeeds(lines);
        NextToken(reader);
        continue;
      }
      case PTLineComment:
        SkipLineComment(reader);
        NextToken(reader);
        continue;
      case PTIdentifier:
        // A failed call is recorded in the error number and the run goes
        // on, unless it stopped the run.
        if (out)
          ExpandIdentifier(reader, PreprocSink());
        else
          NextToken(reader);
        continue;
      default:
        if (out) WriteToken();
        NextToken(reader);
        continue;
    }
  }
}

bool Preproc::Directive(int directive, PreprocReader& reader)
{
  switch (directive)
  {
    case PTInclude: return Include(reader);
    case PTDefine: return Define(reader);
    case PTIfdef: return IfDef(reader, true);
    case PTIfndef: return IfDef(reader, false);
    default: return Undef(reader);
  }
}

bool Preproc::Include(PreprocReader& reader)
{
  int close;
  if (_token == PTQuote)
    close = '"';
  else if (_token == PTLess)
    close = '>';
  else
  {
    SetError(PEIncludeName);
    return false;
  }
  PreprocText name;
  for (;;)
  {
    // The name is read raw, so backslashes and "//" in a path are kept as they are.
    int c = reader.GetRaw();
    if (c < 0) break;
    if (c == close)
    {
      reader.Unget(c);
      break;
    }
    name.Append(char(c));
  }
  // A file may include another more than once: the run's budget bounds the
  // tree, the depth limit only its height.
  if (_includes >= MaxIncludes)
  {
    Stop(PEExpansionTooLong);
    return false;
  }
  _includes++;
  int line = _line;
  RString fileName = _fileName;
  if (!Process(*_out, name.CStr())) return false;
  // Process left _token at the included file's end, so reading resumes here from this file's own
  // reader.
  NextToken(reader); // the closing character
  // Must come before the next NextToken, which may read this line's feed and count it.
  _line = line;
  _fileName = fileName;
  NextToken(reader);
  return true;
}

bool Preproc::Undef(PreprocReader& reader)
{
  if (_token != PTIdentifier)
  {
    SetError(PEMissingName);
    return false;
  }
  _macros.Remove(_tokenText.CStr());
  NextToken(reader);
  return true;
}

bool Preproc::IfDef(PreprocReader& reader, bool ifdef)
{
  if (_token != PTIdentifier)
  {
    SetError(PEMissingName);
    return false;
  }
  // A block inside a taken branch is a level of recursion.
  if (_blocks >= MaxBlockDepth)
  {
    ReportError("Conditional blocks nested too deep.");
    SetError(PEBlocksTooDeep);
    return false;
  }
  NestingLevel level(_blocks);
  bool defined = !MacroTable::IsNotFound(_macros.Find(_tokenText.CStr()));
  NextToken(reader);
  // For #ifndef on an undefined name both sides are false, so the branch is taken.
  bool taken = defined == ifdef;
  if (!Branch(reader, taken)) return false;
  if (_token == PTElse)
  {
    NextToken(reader);
    if (!Branch(reader, !taken)) return false;
  }
  if (_token == PTEndif)
  {
    NextToken(reader);
    return true;
  }
  // Also reached by a second #else in the same block, since only #endif is accepted by now.
  SetError(PEUnterminated);
  return false;
}

bool Preproc::Branch(PreprocReader& reader, bool taken)
{
  // Nested blocks of a skipped branch are not counted: its first #else or
  // #endif ends it.
  if (MainLoop(reader, taken ? _out : nullptr))
  {
    // MainLoop returns true only at the end of input, which here means the block was never closed.
    SetError(PEUnterminated);
    return false;
  }
  if (_error.number != PEUnexpected) return false;
  ClearError();
  return true;
}

// --- Files ---------------------------------------------------------------------------

void FilePreprocessor::OnNewLine()
{
  if (_includes.Size() > 0) _includes[_includes.Size() - 1].line++;
}

bool FilePreprocessor::CurrentSource(RString& path, int& line) const
{
  if (_includes.Size() == 0) return false;
  const IncludeEntry& top = _includes[_includes.Size() - 1];
  path = top.path;
  line = top.line;
  return true;
}

RString FilePreprocessor::ResolvePath(const char* name) const
{
  RString folder;
  if (_includes.Size() > 0)
  {
    const RString& path = _includes[_includes.Size() - 1].path;
    int end = path.ReverseFind('\\');
    if (end < 0) end = path.ReverseFind('/');
    if (end >= 0) folder = path.Substring(0, end + 1);
  }
  if (name[0] == 0)
  {
    ReportAssertFailed(SourcePath, 42, "filename.GetLength() > 0");
    return RString();
  }
  if (name[0] == '\\' && name[1] == '\\') return RString(name);
  if (name[0] == '\\' || name[0] == '/') return RString(name + 1);
  return folder + name;
}

QIStream* FilePreprocessor::StartFile(const RString& path, QIStreamDataSource* file)
{
  IncludeEntry entry;
  entry.path = path;
  // Pushed before the marker is written, so an error raised by that write is reported against this
  // file.
  _includes.Add(entry);
  QIStream* text = ReadTextWithBom(*file, nullptr);
  // When the text comes back as a different stream, the opened file is freed here, because the
  // caller receives and later closes only text.
  if (text != file) delete file;
  if (_lineMarkers)
  {
    WriteOutput("#line 1 \"");
    WriteOutput(path.CStr(), size_t(path.GetLength()));
    WriteOutput("\"\n");
  }
  return text;
}

QIStream* FilePreprocessor::OpenInclude(const char* name)
{
  RString path = ResolvePath(name);
  if (!FileExist(path))
  {
    ReportError("Include file %s not found.", path.CStr());
    return nullptr;
  }
  auto* file = new QIFStreamB;
  file->Open(path);
  file->ReadAhead(QFileSizeRest);
  return StartFile(path, file);
}

QIStream* BankPreprocessor::OpenInclude(const char* name)
{
  RString path = ResolvePath(name);
  // Overriding this one step sends the outermost file and every include to the bank, while path
  // rules, markers and closing stay shared.
  if (!_bank.HasFile(path))
  {
    ReportError("Include file %s not found.", path.CStr());
    return nullptr;
  }
  auto* file = new QIFStreamB;
  file->OpenFromBank(&_bank, path);
  return StartFile(path, file);
}

void FilePreprocessor::CloseInclude(QIStream* in)
{
  delete in;
  int n = _includes.Size();
  if (n == 0) return;
  if (_lineMarkers && n >= 2)
  {
    const IncludeEntry& below = _includes[n - 2];
    WriteOutput("#line ");
    WriteOutput(FormatInt(below.line).CStr());
    WriteOutput(" \"");
    WriteOutput(below.path.CStr(), size_t(below.path.GetLength()));
    WriteOutput("\"\n");
  }
  // Removed last: below refers into this array, and the marker's errors still need a current
  // source.
  _includes.Delete(n - 1);
}

// --- The hook ------------------------------------------------------------------------

namespace
{
void SetUp(Preproc& preprocessor, const PreprocessorOptions& options)
{
  if (!options.defines) return;
  // The list ends at the entry whose name is null, so a caller must supply that entry.
  for (const PreprocessorDefine* define = options.defines; define->name; define++)
    preprocessor.AddPredefined(define->name, define->value);
}

bool Run(Preproc& preprocessor, QOStream& out, const char* name)
{
  if (preprocessor.Process(out, name)) return true;
  RString source;
  int line = 0;
  // The error may lie in an included file, so its source and line are reported beside the name
  // that was asked for.
  if (preprocessor.GetErrorSource(source, line))
    ReportError("Preprocessor failed on file %s - error %d (source %s, line %d).", name, preprocessor.GetError(),
                source.CStr(), line);
  else
    ReportError("Preprocessor failed on file %s - error %d.", name, preprocessor.GetError());
  return false;
}
} // namespace

namespace
{
// Destroyed only by the exit action that ConfigPreprocessorFunctions registers.
constinit LoadTimeObject<CPreprocessorFunctions> ConfigPreprocessor;
} // namespace

CPreprocessorFunctions& ConfigPreprocessorFunctions()
{
  JoinExitList<ConfigPreprocessor>();
  return ConfigPreprocessor.object;
}

bool CPreprocessorFunctions::PreprocessFile(QOStream& out, const char* name, const PreprocessorOptions& options)
{
  // A new engine for each call keeps macros and errors of one run out of the next.
  FilePreprocessor preprocessor(options.lineMarkers);
  SetUp(preprocessor, options);
  return Run(preprocessor, out, name);
}

bool CPreprocessorFunctions::PreprocessBankFile(QOStream& out, QFBank& bank, const char* name,
                                                const PreprocessorOptions& options)
{
  BankPreprocessor preprocessor(bank, options.lineMarkers);
  SetUp(preprocessor, options);
  return Run(preprocessor, out, name);
}
