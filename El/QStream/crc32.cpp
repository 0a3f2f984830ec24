/*
 * Computes a CRC-32 register, most significant bit first, by three interchangeable routes.
 * CrcUpdate picks carry-less multiplication for 64 bytes or more on a CPU that has it, and
 * otherwise table lookups of 16 bytes a step with a bytewise tail. The engines take and return the
 * raw register, so a message may be fed in pieces; CrcCalculator adds the start value and the
 * final inversion.
 */
#include "El/QStream/crc32.hpp"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_CRC_X86 1
#endif

namespace
{
constexpr uint32_t Polynomial = 0x04C11DB7u;

constexpr uint32_t TableEntry(uint32_t i)
{
  // For i = 1, seven shifts bring the bit to the top and the eighth replaces it by the polynomial,
  // so the entry is 0x04C11DB7.
  uint32_t c = i << 24;
  for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ Polynomial : c << 1;
  return c;
}

// slice[k][i]: the register after byte i followed by k zero bytes, from 0.
struct SliceTables
{
  uint32_t slice[16][256];

  constexpr SliceTables() : slice{}
  {
    for (uint32_t i = 0; i < 256; ++i) slice[0][i] = TableEntry(i);
    for (int k = 1; k < 16; ++k)
      for (uint32_t i = 0; i < 256; ++i)
      {
        uint32_t c = slice[k - 1][i];
        // Feeds one more zero byte to the register of the previous table, which is why table k
        // needs table k - 1 finished.
        slice[k][i] = (c << 8) ^ slice[0][c >> 24];
      }
  }
};

constexpr SliceTables Tables;

inline uint32_t LoadBE32(const uint8_t* p)
{
  // Built from single bytes, so p needs no alignment and the host byte order doesn't matter.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

#ifdef KV_CRC_X86
// x^n mod P, for the folding constants.
constexpr uint64_t XPowMod(int n)
{
  // Remainder after n doublings; the first reduction comes at n = 32 and gives 0x04C11DB7.
  uint64_t r = 1;
  for (int i = 0; i < n; ++i)
  {
    r <<= 1;
    if (r & 0x100000000ull) r ^= 0x100000000ull | Polynomial;
  }
  return r;
}

// A 128-bit lane holds 16 message bytes, the first byte in the top bits, so
// that bit i is the coefficient of x^i. Moving a lane forward by n bits is
// hi * (x^(n+64) mod P) + lo * (x^n mod P): at most 95 bits, no reduction.
__attribute__((target("pclmul,ssse3"))) inline __m128i Fold(__m128i x, __m128i k)
{
  // Selector 0x11 multiplies the two high halves and 0x00 the two low ones, so k must hold
  // x^(n+64) above x^n.
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00));
}

__attribute__((target("pclmul,ssse3"))) inline __m128i LoadLane(const uint8_t* p, __m128i swap)
{
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
}
#endif
} // namespace

namespace CrcEngine
{
uint32_t Bytewise(uint32_t crc, const void* data, size_t length)
{
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const uint32_t* t = Tables.slice[0];
  // Both operands of the index are below 256, so it needs no mask.
  for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ t[(crc >> 24) ^ p[i]];
  return crc;
}

uint32_t Sliced(uint32_t crc, const void* data, size_t length)
{
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const auto& s = Tables.slice;
  for (; length >= 16; length -= 16, p += 16)
  {
    uint32_t a = crc ^ LoadBE32(p);
    uint32_t b = LoadBE32(p + 4), c = LoadBE32(p + 8), d = LoadBE32(p + 12);
    // The CRC is linear, so each byte's share can be looked up alone and combined by XOR. The
    // first byte has 15 bytes after it and uses slice[15]; the last uses slice[0].
    crc = s[15][a >> 24] ^ s[14][(a >> 16) & 0xFF] ^ s[13][(a >> 8) & 0xFF] ^ s[12][a & 0xFF] ^
          s[11][b >> 24] ^ s[10][(b >> 16) & 0xFF] ^ s[9][(b >> 8) & 0xFF] ^ s[8][b & 0xFF] ^
          s[7][c >> 24] ^ s[6][(c >> 16) & 0xFF] ^ s[5][(c >> 8) & 0xFF] ^ s[4][c & 0xFF] ^
          s[3][d >> 24] ^ s[2][(d >> 16) & 0xFF] ^ s[1][(d >> 8) & 0xFF] ^ s[0][d & 0xFF];
  }
  return Bytewise(crc, p, length);
}

#ifdef KV_CRC_X86
bool HasClmul()
{
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  }();
  return has;
}

__attribute__((target("pclmul,ssse3"))) uint32_t Clmul(uint32_t crc, const void* data, size_t length)
{
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // The four starting lanes need 64 bytes.
  if (length < 64) return Sliced(crc, p, length);

  const __m128i swap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // Four lanes advance together, so each one moves 64 bytes, or 512 bits, per round; k128 moves a
  // lane by its own 16 bytes.
  const __m128i k512 = _mm_set_epi64x(int64_t(XPowMod(512 + 64)), int64_t(XPowMod(512)));
  const __m128i k128 = _mm_set_epi64x(int64_t(XPowMod(128 + 64)), int64_t(XPowMod(128)));

  // The register joins the message as its first 32 bits.
  __m128i x0 = _mm_xor_si128(LoadLane(p, swap), _mm_set_epi32(int(crc), 0, 0, 0));
  __m128i x1 = LoadLane(p + 16, swap);
  __m128i x2 = LoadLane(p + 32, swap);
  __m128i x3 = LoadLane(p + 48, swap);
  p += 64;
  length -= 64;
  // For 150 bytes: 64 fill the lanes, one round takes 64, one single fold below takes 16, and 6
  // are left for Sliced.
  for (; length >= 64; length -= 64, p += 64)
  {
    x0 = _mm_xor_si128(Fold(x0, k512), LoadLane(p, swap));
    x1 = _mm_xor_si128(Fold(x1, k512), LoadLane(p + 16, swap));
    x2 = _mm_xor_si128(Fold(x2, k512), LoadLane(p + 32, swap));
    x3 = _mm_xor_si128(Fold(x3, k512), LoadLane(p + 48, swap));
  }
  // x0 holds the earliest bytes, so it is moved 16 bytes forward onto x1, and the sum in turn onto
  // x2 and x3.
  __m128i x = _mm_xor_si128(Fold(x0, k128), x1);
  x = _mm_xor_si128(Fold(x, k128), x2);
  x = _mm_xor_si128(Fold(x, k128), x3);
  for (; length >= 16; length -= 16, p += 16) x = _mm_xor_si128(Fold(x, k128), LoadLane(p, swap));

  // x is congruent to the message so far; its CRC from 0 is the register.
  alignas(16) uint8_t lane[16];
  // Swapped back to message order, since Sliced reads the first byte as the highest.
  _mm_store_si128(reinterpret_cast<__m128i*>(lane), _mm_shuffle_epi8(x, swap));
  return Sliced(Sliced(0, lane, 16), p, length);
}
#else
bool HasClmul()
{
  return false;
}

uint32_t Clmul(uint32_t crc, const void* data, size_t length)
{
  return Sliced(crc, data, length);
}
#endif
} // namespace CrcEngine

uint32_t CrcUpdate(uint32_t crc, const void* data, size_t length)
{
  if (length >= 64 && CrcEngine::HasClmul()) return CrcEngine::Clmul(crc, data, length);
  return CrcEngine::Sliced(crc, data, length);
}

CrcCalculator::CrcCalculator()
{
  for (uint32_t i = 0; i < 256; ++i) _table[i] = TableEntry(i);
}

uint32_t CrcCalculator::Add(const void* data, ptrdiff_t length)
{
  // Tested while still signed; a negative length cast to size_t would become a huge count.
  if (length > 0) _value = CrcUpdate(_value, data, size_t(length));
  return _value;
}

uint32_t CrcCalculator::Compute(const void* data, ptrdiff_t length) const
{
  // Equals the result for an empty message, as ~0xFFFFFFFF is 0.
  if (length <= 0) return 0;
  return ~CrcUpdate(0xFFFFFFFFu, data, size_t(length));
}
