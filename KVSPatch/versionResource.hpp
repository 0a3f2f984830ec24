#pragma once
// Values of an executable's version resource (VS_VERSIONINFO), read from its
// bytes as the system's version functions read them, so that the patcher
// needs no version library: nodes of a length, a value length, a type (1:
// text, 0: bytes) and a UTF-16 key, each part four-byte aligned from its
// node's start, children after the value. Any thread.

#include <cstddef>
#include <cstdint>

struct VersionResourceValue
{
  bool _found = false;
  bool _text = false;             // UTF-16 units; else bytes
  const uint8_t* _data = nullptr; // into the block
  size_t _size = 0;               // bytes; a text's up to its first zero unit
};

// The value at path, keys separated by '\' as the system's query takes them
// ("\StringFileInfo\040904b0\FileVersion"; empty parts skipped, "" or "\"
// the root's own), keys compared with ASCII letters without case, the first
// child of a key taken. A value that runs past its node is cut there (some
// tools count a text's length in bytes). Not found: no such key, a block
// that breaks on the way to it (a node shorter than its header or longer
// than what holds it, a key without its end), and a block in the 16-bit
// layout (no type field: its key's first byte where the type is).
VersionResourceValue FindVersionValue(const uint8_t* block, size_t size, const char* path);
