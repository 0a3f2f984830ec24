#pragma once
// CRC-32 with polynomial 0x04C11DB7 fed most-significant bit first, start
// 0xFFFFFFFF. The register is kept un-inverted; callers invert the finished
// value (Result) themselves.

#include <cstddef>
#include <cstdint>

class CrcCalculator
{
public:
  CrcCalculator(); // builds the table; the register is set by Reset

  void Reset() { _value = 0xFFFFFFFFu; }
  // Returns the new register (not inverted); a length of 0 or below adds nothing.
  uint32_t Add(const void* data, ptrdiff_t length);
  void AddByte(int b) { _value = (_value << 8) ^ _table[((_value >> 24) ^ uint32_t(b)) & 0xFF]; }
  uint32_t Result() const { return ~_value; }
  // Finished CRC of one block; leaves the register untouched.
  uint32_t Compute(const void* data, ptrdiff_t length) const;

  uint32_t Value() const { return _value; }
  const uint32_t (&Table() const)[256] { return _table; }

private:
  // Entry i: i << 24 shifted left 8 times, reduced by the polynomial.
  uint32_t _table[256];
  uint32_t _value = 0xFFFFFFFFu; // defined even before the first Reset
};

// The register after adding the bytes: the step of CrcCalculator::Add.
uint32_t CrcUpdate(uint32_t crc, const void* data, size_t length);

// The engines behind CrcUpdate; all give the same register.
namespace CrcEngine
{
uint32_t Bytewise(uint32_t crc, const void* data, size_t length); // one table step per byte
uint32_t Sliced(uint32_t crc, const void* data, size_t length);   // 16 bytes a step
bool HasClmul();                                                  // this CPU folds with carry-less multiply
uint32_t Clmul(uint32_t crc, const void* data, size_t length);    // only when HasClmul()
} // namespace CrcEngine
