#pragma once
// A small C-style preprocessor: removes comments and line continuations,
// strips the indentation of every line, runs #include, #define, #undef,
// #ifdef, #ifndef, #else and #endif, and expands macros, __FILE__ and
// __LINE__. Text inside double quotes passes unchanged. Preproc is the
// engine; FilePreprocessor finds included files on disk (or in the mounted
// banks), BankPreprocessor inside one bank; CPreprocessorFunctions runs them
// as a preprocessor hook.

#include "El/ParamFile/preprocessor.hpp"
#include "El/PreprocC/preprocSymbols.hpp"
#include "Es/Containers/array.hpp"
#include "Es/Strings/rString.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

class QIStream;
class QIStreamDataSource;
class QOStream;
class QFBank;

// Token codes; a keyword is a token of its own, never an identifier.
enum PreprocToken : int
{
  PTInclude = 0,
  PTDefine = 1,
  PTIfdef = 2,
  PTIfndef = 3,
  PTElse = 4,
  PTEndif = 5,
  PTOpen = 6,          // (
  PTClose = 7,         // )
  PTComma = 8,         // ,
  PTHash = 9,          // #
  PTFileStart = 10,    // never read, only set
  PTLineFeed = 11,
  PTContinuation = 12, // backslash and line feed: the reader joins those
  PTLineComment = 13,  // //
  PTBlockComment = 14, // /*
  PTIdentifier = 15,
  PTChar = 16,         // any other single character
  PTEnd = 17,
  PTQuote = 18,        // "
  PTLess = 20,         // <
  PTGreater = 21,      // >
  PTPaste = 22,        // ##
  PTUndef = 23
};

// Error numbers of a run.
enum PreprocError : int
{
  PENone = 0,
  PEOpen = 1,            // a file did not open
  PEIncludeName = 2,     // #include without " or <
  PEParamList = 4,       // #define parameters not closed by )
  PEUnexpected = 6,      // #else or #endif outside a block
  PEUnknownDirective = 7,
  PEEndInArguments = 8,  // end of input inside a call's arguments
  PETooManyArguments = 9,
  PETooFewArguments = 10,
  PEMissingName = 11,    // #ifdef, #ifndef or #undef without a name
  PEUnterminated = 12,   // a block not ended by #endif
  PEExpansionTooLong = 13, // the run went beyond its budget (macros, includes or output)
  PEMacrosTooDeep = 14,  // macro calls nested too deep
  PEBlocksTooDeep = 15   // #ifdef and #ifndef blocks nested too deep
};

// A growable text that is always terminated; it may hold 0 bytes, which
// CStr () does not show.
class PreprocText
{
public:
  void Clear();
  void Append(char c);
  void Append(const char* text, int length);
  void Append(const PreprocText& text) { Append(text.CStr(), text.Length()); }
  const char* CStr() const { return _chars.Size() > 0 ? _chars.Data() : ""; }
  int Length() const { return _chars.Size() > 0 ? _chars.Size() - 1 : 0; }
  bool Is(const char* text) const;

private:
  AutoArray<char> _chars;
};

// The characters of one file being read.
class PreprocReader
{
public:
  static constexpr int PushBackSize = 10;

  explicit PreprocReader(QIStream& in) : _in(in) {}

  // The pushed-back character, else the stream's; -1 at the end.
  int GetRaw();
  // -1 is never pushed back (the end stays the end).
  void Unget(int c);
  // GetRaw without CRs, with a backslash before a line feed dropped together
  // with it; such joined lines are counted for TakeContinuations.
  int GetChar();
  // The joined lines not yet accounted for, and resets the count.
  int TakeContinuations();

private:
  QIStream& _in;
  int _pushed[PushBackSize] = {};
  int _pushedCount = 0;
  int _continuations = 0;
};

// One token from the reader: its code; text gets its characters.
int PreprocReadToken(PreprocReader& reader, PreprocText& text);

// Where expansions write: the run's output, or a text (a call's argument).
class PreprocSink
{
public:
  PreprocSink() = default;
  explicit PreprocSink(PreprocText* text) : _text(text) {}

  // Null for the run's output.
  PreprocText* Text() const { return _text; }

private:
  PreprocText* _text = nullptr;
};

// Macro calls and includes can multiply text at every level, so a run's
// work is bounded in proportion to what it reads. Work counts bytes of text:
// each byte written, each byte of a macro body read for an expansion, each
// byte the bodies give to arguments, each argument table a name is looked up
// in, and Preproc::ExpansionCost a call and each of its arguments. A run
// may spend floor, and perByte more for each byte of the files it opens (its
// includes counted); beyond that it fails with error 13.
struct PreprocBudget
{
  // A configuration made wholly of one-line macro classes spends about 60
  // for each of its bytes, one written mostly by hand about 4: the budget
  // holds either several times over.
  uint64_t floor = uint64_t(1) << 16;
  uint64_t perByte = 256;

  constexpr uint64_t For(uint64_t bytesRead) const { return floor + perByte * bytesRead; }
};

class Preproc
{
public:
  // Included files nest at most this deep; a deeper #include fails with
  // error 1 (a file that includes itself stops there).
  static constexpr int MaxIncludeDepth = 32;
  // Macro calls (in arguments and in bodies) and #ifdef or #ifndef blocks
  // (counted across included files) nest by recursion, at most this deep:
  // one level more fails the run, error 14 with "Macro %s nested too deep."
  // or error 15 with "Conditional blocks nested too deep.".
  static constexpr int MaxMacroDepth = 256;
  static constexpr int MaxBlockDepth = 256;
  // Work a call costs, and each of its arguments (a call that fails too).
  static constexpr uint64_t ExpansionCost = 16;
  // Beyond these a run fails with error 13 too.
  static constexpr int MaxIncludes = 1024;
  static constexpr size_t MaxOutputBytes = size_t(64) << 20;

  explicit Preproc(const PreprocBudget& budget = PreprocBudget()) : _budget(budget) {}
  Preproc(const Preproc&) = delete;
  Preproc& operator=(const Preproc&) = delete;
  virtual ~Preproc();

  // The whole run of one file into out; false with GetError () set. Also
  // used for every #include.
  bool Process(QOStream& out, const char* fileName);
  // An object-like macro; a null value is empty.
  void AddPredefined(const char* name, const char* value);

  int GetError() const { return _error.number; }
  // The work of the last run, and the bytes of the files it opened.
  uint64_t GetWork() const { return _work; }
  uint64_t GetBytesRead() const { return _bytesRead; }
  // The file being read when the error arose, and its line; false when no
  // file was open.
  bool GetErrorSource(RString& path, int& line) const;

protected:
  // Each line end read; nothing here.
  virtual void OnNewLine();
  // The stream of a file to read, or null; CloseInclude gets it back.
  virtual QIStream* OpenInclude(const char* name) = 0;
  virtual void CloseInclude(QIStream* in) = 0;
  // The file being read now and its line; false when none is.
  virtual bool CurrentSource(RString& path, int& line) const;

  // Writes to the run's output within its budget; false (and the run
  // stopped with error 13) past it or once the run is stopped.
  bool WriteOutput(const char* text, size_t length);
  bool WriteOutput(const char* text) { return WriteOutput(text, strlen(text)); }

private:
  enum ArgumentEnd
  {
    ArgumentComma,
    ArgumentClose,
    ArgumentError
  };

  // One level more of a nesting count, for its scope.
  class NestingLevel
  {
  public:
    explicit NestingLevel(int& count) : _count(count) { _count++; }
    ~NestingLevel() { _count--; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

  private:
    int& _count;
  };

  bool MainLoop(PreprocReader& reader, QOStream* out);
  bool Directive(int directive, PreprocReader& reader);
  bool Include(PreprocReader& reader);
  bool Define(PreprocReader& reader);
  bool Undef(PreprocReader& reader);
  bool IfDef(PreprocReader& reader, bool ifdef);
  // One branch of a block: true when it ended at #else or #endif.
  bool Branch(PreprocReader& reader, bool taken);

  bool ExpandIdentifier(PreprocReader& reader, PreprocSink out);
  bool Expand(PreprocReader& reader, PreprocSink out);
  // Writes text to the output or to an argument within the run's budget;
  // false once the run is stopped.
  bool Emit(PreprocSink& out, const char* text, int length);
  bool Emit(PreprocSink& out, const char* text);
  bool Emit(PreprocSink& out, const PreprocText& text) { return Emit(out, text.CStr(), text.Length()); }
  // Spends work; false (and error 13) past the budget, or once the run is
  // stopped.
  bool Spend(uint64_t work);
  // The macro to expand and its arguments; null when the name is no macro
  // (nothing read) or the call failed (read up to where it stopped). A call
  // nested deeper than MaxMacroDepth stops the run (nothing read).
  DefineSymb* FindCall(PreprocReader& reader, MacTableList*& args, bool& read);
  ArgumentEnd CollectArgument(PreprocReader& reader, PreprocText& text);

  void NextToken(PreprocReader& reader);
  void SkipWhiteSpace(PreprocReader& reader);
  // Line feeds inside, read up to "*/" or the end.
  int SkipBlockComment(PreprocReader& reader);
  void SkipLineComment(PreprocReader& reader);
  void CountLines(int lines);
  void WriteLineFeeds(int lines);
  void WriteToken();

  void SetError(int error);
  void ClearError() { SetError(PENone); }
  // The error ends the run: nothing more is written or expanded, and every
  // main loop returns false with it.
  void Stop(int error);

  struct ErrorState
  {
    int number = PENone;
    bool hasSource = false;
    RString source;
    int line = 0;
  };

  PreprocBudget _budget;
  QOStream* _out = nullptr;
  MacroTable _macros;
  MacTableList* _args = nullptr;
  int _token = PTFileStart;
  PreprocText _tokenText;
  int _line = 0;
  RString _fileName;
  ErrorState _error;
  int _depth = 0;  // files being read
  int _calls = 0;  // macro calls being collected or expanded
  int _blocks = 0; // conditional blocks being run
  uint64_t _work = 0;
  uint64_t _bytesRead = 0;
  int _includes = 0;
  size_t _outputBytes = 0;
  int _bodies = 0; // bodies being expanded
  int _stop = PENone;
};

// Included names resolve against the folder of the including file; files
// open through the mounted banks (or from disk).
class FilePreprocessor : public Preproc
{
public:
  explicit FilePreprocessor(bool lineMarkers) : _lineMarkers(lineMarkers) {}

protected:
  void OnNewLine() override;
  QIStream* OpenInclude(const char* name) override;
  void CloseInclude(QIStream* in) override;
  bool CurrentSource(RString& path, int& line) const override;

  // "\\x" stays, "\x" and "/x" lose the first character, anything else
  // follows the folder of the file being read.
  RString ResolvePath(const char* name) const;
  // Takes the opened file over: pushes its entry, writes its line marker and
  // gives the stream of its text (UTF-16 converted to UTF-8).
  QIStream* StartFile(const RString& path, QIStreamDataSource* file);

private:
  struct IncludeEntry
  {
    RString path;
    int32_t line = 0;
  };

  AutoArray<IncludeEntry> _includes;
  bool _lineMarkers;
};

// Every file comes from one bank.
class BankPreprocessor : public FilePreprocessor
{
public:
  BankPreprocessor(QFBank& bank, bool lineMarkers) : FilePreprocessor(lineMarkers), _bank(bank) {}

protected:
  QIStream* OpenInclude(const char* name) override;

private:
  QFBank& _bank;
};

// The hook: one run per call, its failure reported once.
class CPreprocessorFunctions : public PreprocessorFunctions
{
public:
  constexpr CPreprocessorFunctions() = default;

  bool PreprocessBankFile(QOStream& out, QFBank& bank, const char* name, const PreprocessorOptions& options) override;
  bool PreprocessFile(QOStream& out, const char* name, const PreprocessorOptions& options) override;
};

// The object the program points CurrentPreprocessorFunctions at; valid from
// load, and the first call puts its destructor on the exit list. The string
// tables have their own.
CPreprocessorFunctions& ConfigPreprocessorFunctions();
