/*
 * Lets the compiler check printf-style arguments against their format, and gives array lengths as
 * compile-time constants.
 */
#pragma once
// Compiler helpers shared by every library.

#if defined(__MINGW32__) || defined(__MINGW64__)
#define KV_PRINTF(fmtIndex, argIndex) __attribute__((format(gnu_printf, fmtIndex, argIndex)))
#else
#define KV_PRINTF(fmtIndex, argIndex) __attribute__((format(printf, fmtIndex, argIndex)))
#endif

template <class T, int N>
constexpr int lenof(const T (&)[N])
{
  return N;
}
