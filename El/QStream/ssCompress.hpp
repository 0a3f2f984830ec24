#pragma once
// LZSS block coder: a 4096-byte ring, matches of 3 to 18 bytes, and a
// trailing 32-bit sum of the produced bytes. The coded data has no length of
// its own: the decoder is told how many bytes to produce.

#include "El/QStream/qstream.hpp"

#include <cstdint>

// The working object that the encoder and the decoders share: the ring (with
// 17 bytes mirroring its start, so that a compare may run past the end) and
// the match finder's trees.
struct LzssWork
{
  static constexpr int RingSize = 4096;
  static constexpr int MaxMatch = 18;
  static constexpr int MinMatch = 3;
  static constexpr int None = RingSize; // no node
  // Roots, one per first byte, are the right links of nodes None + 1 + byte.
  static constexpr int NodeCount = RingSize + 1 + 256;

  uint8_t ring[RingSize + MaxMatch - 1];
  int32_t parent[NodeCount];
  int32_t left[NodeCount];
  int32_t right[NodeCount];
  int matchPosition;
  int matchLength;
};

// Codes the rest of the input; returns the output position after the sum.
// An empty input writes nothing.
QFileSize LzssEncode(QOStream& output, QIStream& input);
QFileSize LzssEncodeBlock(QOStream& output, const void* data, size_t size);

// Each decoder produces exactly n bytes, then checks the sum. n below 1 reads
// nothing and succeeds. A failure is reported and gives false; a destination
// block then holds the bytes produced so far.
bool LzssDecode(LzssWork& work, void* destination, int n, QIStream& input);
bool LzssDecodeToStream(LzssWork& work, QOStream& output, int n, QIStream& input);
bool LzssSkip(LzssWork& work, int n, QIStream& input);
bool LzssDecodeMemory(LzssWork& work, void* destination, int n, const void* source, size_t sourceLength);
