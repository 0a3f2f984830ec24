#pragma once
// Conversions between the log's UTF-16 arguments and the ANSI code page that
// the configuration and shell functions take.

#include "Es/Platform/platform.hpp"
#include "Es/Strings/rString.hpp"
#include "Es/Strings/rWString.hpp"

// The text in the ANSI code page when every character has a form there
// (converted back it gives the same units); false otherwise, with *ansi
// empty. A character without a form would become '?' and name something
// else.
bool WideToAnsiExact(const WChar16* text, RString* ansi);

// The same the other way: the text in UTF-16 when it converts back to the
// same bytes; false otherwise, with *wide empty.
bool AnsiToWideExact(const char* text, RWString* wide);
