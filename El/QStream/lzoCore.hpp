#pragma once
// The LZO1X instruction decoder over paged input. Src supplies the pages:
// bool Src::Refill(const uint8_t*& ip, const uint8_t*& end) is called when
// ip == end and moves to the next page (false: no more input).
// Internal to the stream library: include only from lzoDecode.cpp and tests.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace LzoCore
{
constexpr int Ok = 0;
constexpr int InputOverrun = -4;
constexpr int OutputOverrun = -5;
constexpr int LookbehindOverrun = -6;

// Copies 16 bytes; compiles to one unaligned load and store.
inline void Copy16(uint8_t* d, const uint8_t* s)
{
  memcpy(d, s, 16);
}

// Through a register: the source may overlap the destination.
inline void Move8(uint8_t* d, const uint8_t* s)
{
  uint64_t v;
  memcpy(&v, s, 8);
  memcpy(d, &v, 8);
}

// Decodes one block into out[0, capacity). produced is the number of bytes
// written, set only when the end marker is reached; ip is left after the last
// byte read.
template <class Src>
int Decode(Src& src, const uint8_t*& ipRef, const uint8_t*& endRef, uint8_t* out, size_t capacity,
           size_t& produced)
{
  const uint8_t* ip = ipRef;
  const uint8_t* end = endRef;
  uint8_t* op = out;
  uint8_t* const opEnd = out + capacity;
  size_t t = 0;
  const uint8_t* m = nullptr;
  int result = Ok;
  produced = 0;

// Next input byte into v; the page boundary is the only slow path.
#define LZO_NEXT(v)                                                                                              \
  do                                                                                                             \
  {                                                                                                              \
    if (ip == end && !src.Refill(ip, end)) goto inputOverrun;                                                  \
    (v) = *ip++;                                                                                                 \
  } while (0)

// A run of zero bytes adds 255 each; the first non-zero byte ends it. The
// length is not held against the capacity here: the end marker may carry
// any length. Only a length that would wrap stops.
#define LZO_LENGTH(v, base)                                                                                      \
  do                                                                                                             \
  {                                                                                                              \
    size_t b_;                                                                                                   \
    LZO_NEXT(b_);                                                                                                \
    while (b_ == 0)                                                                                              \
    {                                                                                                            \
      (v) += 255;                                                                                                \
      if ((v) > SIZE_MAX - 511) goto inputOverrun;                                                               \
      LZO_NEXT(b_);                                                                                              \
    }                                                                                                            \
    (v) += (base) + b_;                                                                                          \
  } while (0)

  // The first byte is only inspected unless it opens a literal run.
  if (ip == end && !src.Refill(ip, end)) goto inputOverrun;
  if (*ip > 17)
  {
    t = size_t(*ip++) - 17;
    if (t < 4) goto copyTrailing;
    goto copyLiterals;
  }

  for (;;)
  {
    LZO_NEXT(t);
    if (t >= 16) goto match;
    if (t == 0) LZO_LENGTH(t, 15);
    t += 3;

  copyLiterals:
    if (size_t(opEnd - op) < t) goto outputOverrun;
    if (size_t(end - ip) >= t + 15 && size_t(opEnd - op) >= t + 15)
    {
      // Whole chunks: the extra bytes stay inside the page and the block.
      uint8_t* const stop = op + t;
      do
      {
        Copy16(op, ip);
        op += 16;
        ip += 16;
      } while (op < stop);
      ip -= op - stop;
      op = stop;
    }
    else
    {
      while (t > 0)
      {
        if (ip == end && !src.Refill(ip, end)) goto inputOverrun;
        size_t n = size_t(end - ip) < t ? size_t(end - ip) : t;
        memcpy(op, ip, n);
        op += n;
        ip += n;
        t -= n;
      }
    }

    // After a run of 4 or more literals a short instruction is a 3-byte
    // match from 2049 to 3072 bytes back.
    LZO_NEXT(t);
    if (t < 16)
    {
      size_t b;
      LZO_NEXT(b);
      size_t dist = 1 + 0x0800 + (t >> 2) + (b << 2);
      if (size_t(op - out) < dist) goto lookbehindOverrun;
      if (size_t(opEnd - op) < 3) goto outputOverrun;
      m = op - dist;
      op[0] = m[0];
      op[1] = m[1];
      op[2] = m[2];
      op += 3;
      t &= 3;
      goto trailing;
    }

    for (;;)
    {
    match:
      size_t dist;
      size_t state;
      if (t >= 64)
      {
        // 3 to 8 bytes, up to 2048 back.
        size_t b;
        LZO_NEXT(b);
        dist = 1 + ((t >> 2) & 7) + (b << 3);
        state = t & 3;
        t = (t >> 5) + 1;
      }
      else if (t >= 32)
      {
        // Up to 16384 back.
        t &= 31;
        if (t == 0) LZO_LENGTH(t, 31);
        t += 2;
        size_t b0, b1;
        LZO_NEXT(b0);
        LZO_NEXT(b1);
        dist = 1 + (b0 >> 2) + (b1 << 6);
        state = b0 & 3;
      }
      else if (t >= 16)
      {
        // 16385 to 49151 back; distance 16384 is the end marker.
        size_t high = (t & 8) << 11;
        t &= 7;
        if (t == 0) LZO_LENGTH(t, 7);
        t += 2;
        size_t b0, b1;
        LZO_NEXT(b0);
        LZO_NEXT(b1);
        dist = high + (b0 >> 2) + (b1 << 6);
        if (dist == 0) goto endMarker;
        dist += 0x4000;
        state = b0 & 3;
      }
      else
      {
        // After a match's trailing literals: 2 bytes, up to 1024 back.
        size_t b;
        LZO_NEXT(b);
        dist = 1 + (t >> 2) + (b << 2);
        if (size_t(op - out) < dist) goto lookbehindOverrun;
        if (size_t(opEnd - op) < 2) goto outputOverrun;
        m = op - dist;
        op[0] = m[0];
        op[1] = m[1];
        op += 2;
        t &= 3;
        goto trailing;
      }

      if (size_t(op - out) < dist) goto lookbehindOverrun;
      if (size_t(opEnd - op) < t) goto outputOverrun;
      m = op - dist;
      if (size_t(opEnd - op) >= t + 16)
      {
        // Whole chunks: the extra bytes stay inside the block.
        uint8_t* const stop = op + t;
        if (dist >= 16)
        {
          do
          {
            Copy16(op, m);
            op += 16;
            m += 16;
          } while (op < stop);
        }
        else
        {
          // Each move keeps only the bytes it read from the written part,
          // which doubles the pattern behind op until 8-byte chunks can
          // follow.
          while (op - m < 8)
          {
            Move8(op, m);
            op += op - m;
          }
          while (op < stop)
          {
            Move8(op, m);
            op += 8;
            m += 8;
          }
        }
        op = stop;
      }
      else
      {
        // Near the end of the block: byte by byte.
        for (size_t i = 0; i < t; ++i) op[i] = m[i];
        op += t;
      }
      t = state;

    trailing:
      if (t == 0) break;
    copyTrailing:
      // 1 to 3 literals after a match; then always another match.
      if (size_t(opEnd - op) < t) goto outputOverrun;
      do
      {
        LZO_NEXT(*op);
        ++op;
      } while (--t > 0);
      LZO_NEXT(t);
    }
  }

endMarker:
  produced = size_t(op - out);
  result = Ok;
  goto done;
inputOverrun:
  result = InputOverrun;
  goto done;
outputOverrun:
  result = OutputOverrun;
  goto done;
lookbehindOverrun:
  result = LookbehindOverrun;
done:
  ipRef = ip;
  endRef = end;
  return result;

#undef LZO_NEXT
#undef LZO_LENGTH
}
} // namespace LzoCore
