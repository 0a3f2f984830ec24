/*
 * Implements text handles over shared, reference-counted blocks, plus formatting and bounded-copy
 * helpers. New blocks start with count 0 and SetBlock takes the first reference; copies share a
 * block until MakeMutable, called before in-place edits, gives a private one. An empty text may
 * have no block or a block that starts with 0, so comparisons go through CStr. The length is not
 * stored: GetLength scans to the terminator, so writing a 0 into a buffer shortens the text.
 */
#include "Es/Strings/rString.hpp"

#include <cstring>

namespace
{
// A block holding a copy of len characters and the terminator; count 0.
RString::Block* NewTextBlock(const char* text, int len)
{
  RString::Block* block = RString::Block::New(len + 1);
  char* data = block->Data();
  memcpy(data, text, size_t(len));
  data[len] = 0;
  return block;
}

// Cuts at size - 1 characters and terminates whatever vsnprintf left.
void FormatInto(char* buffer, int size, const char* format, va_list arg)
{
  // A negative result is an encoding failure that leaves the buffer contents unreliable, so the
  // text becomes empty.
  if (vsnprintf(buffer, size_t(size), format, arg) < 0) buffer[0] = 0;
  buffer[size - 1] = 0;
}
} // namespace

RString::RString(const char* text)
{
  if (!text || !*text) return;
  SetBlock(NewTextBlock(text, int(strlen(text))));
}

RString::RString(const char* text, int n)
{
  if (!text)
  {
    CreateBuffer(n);
    return;
  }
  if (!*text || n <= 0) return;
  Block* block = Block::New(n + 1);
  // Copying stops at the text's terminator and fills the rest with 0: "abc" with n = 8 has length
  // 3 in a 9-character block.
  strncpy(block->Data(), text, size_t(n));
  block->Data()[n] = 0;
  SetBlock(block);
}

RString::RString(const WChar16* text, unsigned codePage)
{
  // The first call only measures, and the -1 makes the count include the terminator. CreateBuffer
  // adds one more 0 behind it and turns a count of 0 into the empty string.
  int len = Platform::WideToMultiByte(codePage, text, -1, nullptr, 0);
  char* data = CreateBuffer(len);
  if (data && Platform::WideToMultiByte(codePage, text, -1, data, len) == 0) data[0] = 0;
}

RString::RString(const RString& src) : _data(src._data)
{
  if (_data) _data->AddRef();
}

RString& RString::operator=(const RString& src)
{
  SetBlock(src._data);
  return *this;
}

void RString::Free()
{
  Block* old = _data;
  _data = nullptr;
  if (old) old->Release();
}

void RString::SetBlock(Block* block)
{
  if (block) block->AddRef();
  Block* old = _data;
  _data = block;
  if (old) old->Release();
}

int RString::GetLength() const
{
  return _data ? int(strlen(_data->Data())) : 0;
}

bool RString::operator==(const RString& other) const
{
  return strcmp(CStr(), other.CStr()) == 0;
}

bool RString::operator==(const char* other) const
{
  return strcmp(CStr(), other ? other : "") == 0;
}

bool RString::IsLowerCase() const
{
  for (const char* c = CStr(); *c; c++)
  {
    if (*c >= 'A' && *c <= 'Z') return false;
  }
  return true;
}

int RString::Find(char c, int from) const
{
  if (!_data) return -1;
  const char* text = _data->Data();
  const char* found = strchr(text + from, c);
  return found ? int(found - text) : -1;
}

int RString::ReverseFind(char c) const
{
  if (!_data) return -1;
  const char* text = _data->Data();
  const char* found = strrchr(text, c);
  return found ? int(found - text) : -1;
}

int RString::FindSubstring(const char* s, int from) const
{
  if (!_data) return -1;
  const char* text = _data->Data();
  const char* found = strstr(text + from, s);
  return found ? int(found - text) : -1;
}

void RString::MakeMutable()
{
  if (!_data || _data->RefCounter() <= 1) return;
  RString copy(_data->Data());
  // The count is 2 here and falls to 1 when copy goes out of scope. A shared buffer holding ""
  // yields a copy without a block, so _data is null afterwards.
  SetBlock(copy._data);
}

char* RString::MutableData()
{
  MakeMutable();
  return _data ? _data->Data() : nullptr;
}

char* RString::CreateBuffer(int n)
{
  if (n <= 0)
  {
    Free();
    return nullptr;
  }
  Block* block = Block::New(n + 1);
  char* data = block->Data();
  data[0] = 0;
  data[n] = 0;
  SetBlock(block);
  return data;
}

void RString::Lower()
{
  // This also covers a missing block, since CStr then gives "". A text that gets past it has a
  // capital letter, so MakeMutable keeps _data non-null.
  if (IsLowerCase()) return;
  MakeMutable();
  for (char* c = _data->Data(); *c; c++)
  {
    if (*c >= 'A' && *c <= 'Z') *c = char(*c - 'A' + 'a');
  }
}

void RString::Upper()
{
  // A block holding "" must return here too: if it is shared, MakeMutable would leave _data null
  // for the loop.
  if (IsEmpty()) return;
  MakeMutable();
  for (char* c = _data->Data(); *c; c++)
  {
    if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
  }
}

RString RString::Substring(int from, int to) const
{
  int len = GetLength();
  if (from > len) from = len;
  if (to > len) to = len;
  if (from == 0 && to == len) return *this;
  if (to <= from) return RString();
  return RString(CStr() + from, to - from);
}

RString RString::Mid(int start, int n) const
{
  int len = GetLength();
  if (start > len || n == 0) return RString();
  // Comparing with len - start avoids overflow in start + n: length 5, start 2 and n = INT_MAX
  // give n = 3.
  if (n < 0 || n > len - start) n = len - start;
  return Substring(start, start + n);
}

RString operator+(const RString& a, const RString& b)
{
  return a + b.CStr();
}

RString operator+(const RString& a, const char* b)
{
  if (!b) b = "";
  int lenA = a.GetLength();
  int lenB = int(strlen(b));
  RString result;
  if (lenA + lenB == 0) return result;
  RString::Block* block = RString::Block::New(lenA + lenB + 1);
  char* data = block->Data();
  memcpy(data, a.CStr(), size_t(lenA));
  memcpy(data + lenA, b, size_t(lenB));
  data[lenA + lenB] = 0;
  result.SetBlock(block);
  return result;
}

RString Format(const char* format, ...)
{
  char buffer[1024];
  va_list arg;
  va_start(arg, format);
  FormatInto(buffer, sizeof(buffer), format, arg);
  va_end(arg);
  return RString(buffer);
}

RString FormatInt(int value)
{
  char buffer[256];
  snprintf(buffer, sizeof(buffer), "%d", value);
  return RString(buffer);
}

namespace
{
constexpr double KB = 1024.0;
constexpr double MB = 1024.0 * 1024.0;
constexpr double GB = 1024.0 * 1024.0 * 1024.0;

// The steps shared by both widths; false when the size needs gigabytes.
bool FormatBelowGB(uint64_t bytes, RString& text)
{
  // The limits follow the rounding of the formats: 1023487 bytes print as 999 KB, but 1023488
  // (999.5 KB) as 1.0 MB rather than 1000 KB. Likewise 9728 is 9.5 KB, where the decimal is
  // dropped and 10 KB is printed.
  if (bytes < 1000) text = Format("%d B", int(bytes));
  else if (bytes < 9728) text = Format("%.1f KB", double(bytes) / KB);
  else if (bytes < 1023488) text = Format("%.0f KB", double(bytes) / KB);
  else if (bytes < 9961472) text = Format("%.1f MB", double(bytes) / MB);
  else if (bytes < 1048051712) text = Format("%.0f MB", double(bytes) / MB);
  else return false;
  return true;
}
} // namespace

RString FormatByteSize(unsigned bytes)
{
  RString text;
  if (!FormatBelowGB(bytes, text)) text = Format("%.1f GB", double(bytes) / GB);
  return text;
}

RString FormatByteSize64(uint64_t bytes)
{
  RString text;
  if (FormatBelowGB(bytes, text)) return text;
  if (bytes < UINT64_C(10200547328)) return Format("%.1f GB", double(bytes) / GB);
  return Format("%.0f GB", double(bytes) / GB);
}

void FormatFixed(char* buffer, const char* format, ...)
{
  va_list arg;
  va_start(arg, format);
  FormatInto(buffer, 256, format, arg);
  va_end(arg);
}

void CopyBounded(char* dst, const char* src, int n)
{
  if (n <= 0) return;
  strncpy(dst, src ? src : "", size_t(n - 1));
  dst[n - 1] = 0;
}

void AppendBounded(char* dst, const char* src, int n)
{
  if (n <= 0) return;
  // strnlen keeps the scan inside n even when dst has no terminator.
  size_t len = strnlen(dst, size_t(n));
  if (len >= size_t(n - 1))
  {
    dst[n - 1] = 0;
    return;
  }
  // With n = 8 and five characters present, CopyBounded gets 3 and adds at most two, which leaves
  // room for the terminator.
  CopyBounded(dst + len, src, n - int(len));
}
