/*
 * Looks up a value in a version resource block by a backslash-separated path of keys. The search
 * starts at the root node and descends one level per path part, reading each node's bounds before
 * its key is compared. A part without a match, or a malformed node met on the way, ends the search
 * with the default result. A found value points into the caller's block, which must outlive it.
 */
#include "KVSPatch/versionResource.hpp"

#include <cstring>

namespace
{
uint16_t Word(const uint8_t* at)
{
  return uint16_t(at[0] | (at[1] << 8));
}

size_t Aligned(size_t offset)
{
  return (offset + 3) & ~size_t(3);
}

char LowerAscii(char c)
{
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// One node within [0, limit) of the block.
struct Node
{
  size_t _start = 0;
  size_t _end = 0;      // after its length
  size_t _key = 0;      // its first key unit
  size_t _keyUnits = 0; // before the zero unit
  size_t _value = 0;
  size_t _valueBytes = 0; // cut at its end
  bool _text = false;
  size_t _children = 0;
};

// Each node must lie wholly within limit, its parent's end, so nested lengths cannot lead a read
// outside the block.
bool ReadNode(const uint8_t* block, size_t start, size_t limit, Node& node)
{
  if (start > limit || limit - start < 6) return false;
  size_t length = Word(block + start);
  if (length < 6 || length > limit - start) return false;
  node._start = start;
  node._end = start + length;
  size_t valueLength = Word(block + start + 2);
  node._text = Word(block + start + 4) != 0;
  node._key = start + 6;
  size_t at = node._key;
  while (at + 2 <= node._end && Word(block + at) != 0) at += 2;
  if (at + 2 > node._end) return false;
  node._keyUnits = (at - node._key) / 2;
  // Padding counts from the node's start: a three-unit key ends at offset 14 with its zero, so the
  // value begins at 16.
  size_t value = start + Aligned(at + 2 - start);
  // The length field counts 16-bit units for text and bytes for binary data.
  size_t valueBytes = valueLength * (node._text ? 2 : 1);
  node._children = value + Aligned(valueBytes);
  node._value = value < node._end ? value : node._end;
  size_t room = node._end - node._value;
  node._valueBytes = valueBytes < room ? valueBytes : room;
  return true;
}

bool KeyIs(const uint8_t* block, const Node& node, const char* key, size_t length)
{
  if (node._keyUnits != length) return false;
  for (size_t i = 0; i < length; ++i)
  {
    uint16_t unit = Word(block + node._key + 2 * i);
    // Units past ASCII are refused before the cast, which would otherwise turn 0x0141 into 'A'.
    if (unit >= 0x80 || LowerAscii(char(unit)) != LowerAscii(key[i])) return false;
  }
  return true;
}
} // namespace

VersionResourceValue FindVersionValue(const uint8_t* block, size_t size, const char* path)
{
  VersionResourceValue value;
  if (!block || !path) return value;
  // The 16-bit layout has its key where this one has the type.
  if (size >= 6 && block[4] >= ' ') return value;
  Node node;
  if (!ReadNode(block, 0, size, node)) return value;
  const char* at = path;
  for (;;)
  {
    while (*at == '\\') ++at;
    if (!*at) break;
    const char* end = strchr(at, '\\');
    size_t length = end ? size_t(end - at) : strlen(at);
    bool found = false;
    for (size_t child = node._children; child < node._end;)
    {
      Node candidate;
      if (!ReadNode(block, child, node._end, candidate)) return value;
      if (KeyIs(block, candidate, at, length))
      {
        node = candidate;
        found = true;
        break;
      }
      // ReadNode has refused lengths below 6, so each step advances at least 8 bytes and the loop
      // ends.
      child += Aligned(Word(block + child));
    }
    if (!found) return value;
    at += length;
  }
  value._found = true;
  value._text = node._text;
  value._data = block + node._value;
  value._size = node._valueBytes;
  if (value._text)
  {
    // Text ends before its first zero unit, and the size stays in bytes.
    size_t units = 0;
    while (2 * units + 2 <= value._size && Word(value._data + 2 * units) != 0) ++units;
    value._size = 2 * units;
  }
  return value;
}
