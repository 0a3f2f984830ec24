#pragma once
// The text form of a configuration: a lexer over an input stream and the
// parsers that build a tree from it class by class. Every message names the
// stream's source file and line ("File %s, line %d: %s").

#include "El/ParamFile/paramFile.hpp"
#include "Es/Containers/array.hpp"
#include "Es/Memory/memAlloc.hpp"

#include <cstdarg>

class QIStream;

// Words of up to 1023 characters stay inside the buffer; longer ones move to
// the heap.
using ConfigWordBuffer = AutoArray<char, MemAllocInline<1024>>;

// Result codes of the body parsers.
enum ConfigParseResult
{
  ConfigParseOK = 0,
  ConfigParseReadError = 2,
  ConfigParseSyntaxError = 3
};

// One word up to a delimiter (left unread) or a quoted string ("" is one
// quote, "a" \n "b" joins with a line feed). True for a quoted string and
// for a non-empty plain word; quoted tells which it was.
bool ConfigGetWord(QIStream& in, ConfigWordBuffer& word, const char* delimiters, bool* quoted = nullptr);
// Letters, digits and '_' after white space; may be empty.
void ConfigGetAlphaWord(QIStream& in, ConfigWordBuffer& word);
// After a '#': a "line N file" directive sets the stream's source line so
// that the next line is line N. False for any other directive.
bool ConfigLineDirective(QIStream& in);

// "File %s, line %d: %s" through ReportError / ReportWarning.
void ConfigError(QIStream& in, const char* format, ...) KV_PRINTF(2, 3);
void ConfigWarning(QIStream& in, const char* format, ...) KV_PRINTF(2, 3);

// The entries of cls up to its closing '}' (the root: up to the end of the
// data). The file's evaluator serves enum, __EVAL and __EXEC.
int ParseClassBody(QIStream& in, ParamClass& cls, ParamFile& file);
// One "{...}" array value into the element list.
int ParseArray(QIStream& in, ParamRawArray& list, ParamFile& file);
// One string member "Line1", "Line2", ... per blank-separated word.
void ParseConfigList(ParamFile& file, QIStream& in, int a, int b);

namespace ParamParserDetail
{
// Classes and arrays nest at most this deep; deeper text is a syntax error
// rather than a stack overflow.
constexpr int MaxNesting = 128;
// Parses the root body; rootClosed tells whether a '}' ended it.
int ParseRootBody(QIStream& in, ParamFile& file, bool& rootClosed);
} // namespace ParamParserDetail
