#pragma once
// LZO1X blocks read straight from an input stream: the coded block carries no
// length, so the decoder stops at the format's end marker and leaves the
// stream just behind it.

#include <cstddef>

class QIStream;

// Results; the values are the LZO library's codes.
enum LzoResult : int
{
  LzoOk = 0,
  LzoInputOverrun = -4,      // the stream ended before the end marker
  LzoOutputOverrun = -5,     // the block would not fit in the capacity
  LzoLookbehindOverrun = -6, // a match reaches before the block's start
};

// Decodes one block into output[0, capacity). produced is 0 unless the end
// marker is reached; then it is the number of bytes written. work is not used
// (it mirrors the library's decompressor call).
int LzoDecodeStream(QIStream& input, void* output, size_t capacity, size_t& produced, void* work = nullptr);
