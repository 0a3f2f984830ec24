#pragma once
// Conversions between the log's UTF-16 arguments and the ANSI code page that
// the configuration and shell functions take.

#include "Es/Platform/platform.hpp"
#include "Es/Strings/rString.hpp"

// The text in the ANSI code page when every character has a form there
// (converted back it gives the same units); false otherwise, with *ansi
// empty. A character without a form would become '?' and name something
// else.
bool WideToAnsiExact(const WChar16* text, RString* ansi);
