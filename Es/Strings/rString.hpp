#pragma once
// RString: pointer-sized handle to a shared, reference-counted, copy-on-write
// text block. Stored by value everywhere, including arrays that move their
// elements with memcpy, so it must stay one plain pointer.

#include "Es/Containers/compactBuf.hpp"
#include "Es/Platform/platform.hpp"
#include "Es/common.hpp"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

class RString
{
public:
  using Block = compactBuf<char>;

  constexpr RString() = default;
  // Null or "" gives the empty string.
  RString(const char* text);
  // A null text with n > 0 makes a writable buffer (CreateBuffer (n));
  // otherwise n characters as strncpy copies them, then a 0 at index n.
  RString(const char* text, int n);
  // Converts a zero-terminated UTF-16 text to the code page.
  RString(const WChar16* text, unsigned codePage);
  RString(const RString& src);
  RString& operator=(const RString& src);
  ~RString() { Free(); }

  // Drops the reference and becomes empty.
  void Free();
  // Takes a reference to block (may be null) before dropping the old one,
  // so setting the current block again is safe.
  void SetBlock(Block* block);
  Block* GetBlock() const { return _data; }

  const char* CStr() const { return _data ? _data->Data() : ""; }
  operator const char*() const { return CStr(); }
  int GetLength() const;
  bool IsEmpty() const { return !_data || _data->Data()[0] == 0; }
  // No range check: i must lie within the text or at its terminator.
  char operator[](int i) const { return CStr()[i]; }
  int GetRefCount() const { return _data ? _data->RefCounter() : 0; }
  bool operator==(const RString& other) const;
  bool operator==(const char* other) const;

  // True when no character is in 'A'..'Z'.
  bool IsLowerCase() const;
  // Index from the start of the text, -1 when not found; from must not exceed
  // the length.
  int Find(char c, int from = 0) const;
  int ReverseFind(char c) const;
  int FindSubstring(const char* s, int from = 0) const;

  // Gives a shared block up for a private copy of the text (spare capacity of
  // a buffer is lost). Reads the count without synchronisation.
  void MakeMutable();
  // Writable characters of a private block; null when there is no block.
  char* MutableData();
  // A new private block of n + 1 characters holding the empty text; n <= 0
  // gives the empty string. Returns the characters (null when empty).
  char* CreateBuffer(int n);
  void Lower();
  void Upper();

  // [from, to) after clamping both to the length; the whole text shares the
  // block. from must not be negative.
  RString Substring(int from, int to) const;
  // n characters from start; n < 0 or past the end means up to the end.
  RString Mid(int start, int n) const;

private:
  Block* _data = nullptr;
};

static_assert(sizeof(RString) == sizeof(void*), "RString is one pointer");

RString operator+(const RString& a, const RString& b);
RString operator+(const RString& a, const char* b);

// printf-style, at most 1023 characters (longer output is cut).
RString Format(const char* format, ...) KV_PRINTF(1, 2);
RString FormatInt(int value);
// Short size texts: "999 B", "9.5 KB", "10 KB", "1.0 MB", "4.0 GB".
RString FormatByteSize(unsigned bytes);
RString FormatByteSize64(uint64_t bytes);
// printf-style into a caller buffer of at least 256 bytes, at most 255
// characters, always terminated.
void FormatFixed(char* buffer, const char* format, ...) KV_PRINTF(2, 3);

// Copies at most n - 1 characters (strncpy, padding with 0) and terminates
// the result; nothing when n <= 0.
void CopyBounded(char* dst, const char* src, int n);
// Appends to the text in a buffer of n bytes, at most up to n - 1 characters
// in all; the result is terminated.
void AppendBounded(char* dst, const char* src, int n);

// A text buffer of N bytes inside its owner: no heap, every write bounded.
template <int N>
class FixedText
{
  static_assert(N >= 2);

public:
  FixedText()
  {
    _text[0] = 0;
    _text[N - 1] = 0;
  }

  void Assign(const char* text) { CopyBounded(_text, text, N); }
  void Append(const char* text) { AppendBounded(_text, text, N); }
  void Format(const char* format, va_list arg) KV_PRINTF(2, 0)
  {
    if (vsnprintf(_text, N, format, arg) < 0) _text[0] = 0;
    _text[N - 1] = 0;
  }

  const char* CStr() const { return _text; }
  operator const char*() const { return _text; }

private:
  char _text[N];
};
