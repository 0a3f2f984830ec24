#pragma once
// Typed access to the registry. Every key opens in the 32-bit view, the one
// the shipping program sees, so that every build reads and writes the same
// keys. Worker thread; nothing here shows or logs anything.

#include "Es/Strings/rString.hpp"
#include "Setup/Common/winHandles.hpp"

#include <cstdint>

#include <windows.h>

// root\path opened with access; empty when it cannot be opened.
UniqueRegKey OpenRegistryKey(HKEY root, const char* path, REGSAM access = KEY_READ);
// root\path created or opened (no class, no options); empty on failure.
UniqueRegKey CreateRegistryKey(HKEY root, const char* path, REGSAM access = KEY_WRITE);

// A REG_SZ or REG_EXPAND_SZ value (name null or empty: the default value) of
// fewer than maxBytes characters, cut at its first terminator. False for a
// missing value, another type or a longer text.
bool ReadRegistryText(HKEY key, const char* name, int maxBytes, RString* text);
// A REG_DWORD of exactly 4 bytes; false for anything else.
bool ReadRegistryDword(HKEY key, const char* name, uint32_t* value);

// REG_SZ, its length counting the terminator, and REG_DWORD.
bool WriteRegistryText(HKEY key, const char* name, const char* text);
bool WriteRegistryDword(HKEY key, const char* name, uint32_t value);
