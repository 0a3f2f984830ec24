#pragma once
// RWString: the UTF-16 counterpart of RString. One pointer to a shared,
// reference-counted block of 16-bit units (size counts the terminator); null
// is the empty string. Stored by value in arrays that move it by its bytes.

#include "Es/Containers/compactBuf.hpp"
#include "Es/Platform/platform.hpp"
#include "Es/Strings/rString.hpp"

class RWString
{
public:
  using Block = compactBuf<WChar16>;

  constexpr RWString() = default;
  // Null or an empty text gives the empty string.
  RWString(const WChar16* text);
  RWString(const RWString& src);
  RWString& operator=(const RWString& src);
  ~RWString() { Free(); }

  void Free();

  // Never null: the empty string reads as a static empty text.
  const WChar16* CStr() const { return _data ? _data->Data() : u""; }
  operator const WChar16*() const { return CStr(); }

private:
  // Takes a reference to block before dropping the old one (self-assignment).
  void SetBlock(Block* block);

  Block* _data = nullptr;
};

static_assert(sizeof(RWString) == sizeof(void*), "RWString is one pointer");

// UTF-8 to UTF-16 as MultiByteToWideChar converts it (invalid sequences
// included). The empty string when the text is empty or cannot be converted.
RWString Utf8ToWide(RString text);
